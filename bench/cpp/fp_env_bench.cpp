// The floating-point guard of every module function, apart from Ruby: the
// check that every call pays (read the control register, compare), and the
// switch to the library's environment and back that a call made from another
// environment pays on top of it (besides its rb_protect, timed from Ruby).
#include <benchmark/benchmark.h>

#include "bridge/fp_env.hpp"

namespace {

namespace fp_env = bridge::fp_env;

void BM_fp_env_check(benchmark::State& state) {
  for (auto _ : state) {
    bool library = fp_env::is_library(fp_env::read());
    benchmark::DoNotOptimize(library);
  }
}
BENCHMARK(BM_fp_env_check);

// A call with and without the check in front of it, as the guard makes it
// (bridge::guarded<f>: read, compare, jump to f): the difference is what a
// call from the default environment pays.
[[gnu::noinline]] double callee(double x) {
  benchmark::DoNotOptimize(x);
  return x;
}
[[gnu::noinline]] double callee_checked(double x) {
  if (fp_env::is_library(fp_env::read())) return callee(x);
  return 0.0;
}

void BM_fp_env_call_plain(benchmark::State& state) {
  double x = 1.0;
  for (auto _ : state) benchmark::DoNotOptimize(callee(x));
}
BENCHMARK(BM_fp_env_call_plain);

void BM_fp_env_call_checked(benchmark::State& state) {
  double x = 1.0;
  for (auto _ : state) benchmark::DoNotOptimize(callee_checked(x));
}
BENCHMARK(BM_fp_env_call_checked);

// From another environment: flush-to-zero set (FTZ and DAZ, or FZ on arm64).
#if defined(__x86_64__) || defined(_M_X64)
constexpr fp_env::Reg kFlushBits = 0x8040;
#else
constexpr fp_env::Reg kFlushBits = fp_env::Reg{1} << 24;
#endif

void BM_fp_env_switch(benchmark::State& state) {
  const fp_env::Reg before = fp_env::read();
  fp_env::write(before | kFlushBits);
  for (auto _ : state) {
    const fp_env::Reg caller = fp_env::read();
    if (!fp_env::is_library(caller)) {
      fp_env::enter_library(caller);
      fp_env::enter(caller);
    }
  }
  fp_env::write(before);
}
BENCHMARK(BM_fp_env_switch);

}  // namespace
