// The nine elementary functions of src/numeric beside the C library's on the
// same seeded random arguments: nanoseconds per call (thread CPU time, best
// of 31 passes over 4096 arguments), and, from a build with
// KADRO_NUMERIC_COUNTERS, how often each slower step ran per million calls.
//   bench/numeric/run   (make bench runs it)
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "numeric/elementary.hpp"

namespace {

// Compares two implementations of each function through one table of cases, in one of two modes.
// By default main times both with best_ns and prints their ratio; with --counts it runs only the
// numeric:: side and prints step counters. Arguments are drawn before any timing from this single
// generator state, so a mode repeats the same arguments on each run, but adding or reordering
// cases shifts the arguments of those that follow.
std::uint64_t seed = 12345;
// Steps the shared state and mixes it, then keeps the top 53 bits, as many as a double holds
// exactly. Scaling by 2^-53 gives a fraction in [0, 1): 0.5 on [-4, 4] yields 0. When a equals b
// the answer is a, yet a draw is still consumed.
double uniform(double a, double b) {
  std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return a + (b - a) * ((z >> 11) * 0x1p-53);
}

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Both pointers take two doubles so that one-argument functions fit the same table and ignore the
// second. Equal y bounds mark such a function when the range is printed. With log_x, xlo must be
// positive because its logarithm is taken.
struct Case {
  const char* name;
  numeric::Function id;
  double (*ours)(double, double);
  double (*libc)(double, double);
  double xlo, xhi, ylo, yhi;
  bool log_x;  // x log-uniform
};

// Writing each sum to a volatile keeps the compiler from discarding the calls as unused.
volatile double sink;

constexpr int kArgs = 4096;
constexpr int kPasses = 31;

// Both vectors must hold at least kArgs elements. The minimum is kept because interruptions and
// cold caches only add time. A best pass of 40.96 microseconds gives 10 ns per call, loop and
// addition included.
double best_ns(double (*f)(double, double), const std::vector<double>& x, const std::vector<double>& y) {
  double best = 1e30;
  for (int pass = 0; pass < kPasses; ++pass) {
    double sum = 0.0;
    const double t0 = thread_seconds();
    for (int i = 0; i < kArgs; ++i) sum += f(x[i], y[i]);
    const double t = thread_seconds() - t0;
    sink = sum;
    if (t < best) best = t;
  }
  return best * 1e9 / kArgs;
}

}  // namespace

int main(int argc, char** argv) {
  const bool counts = argc > 1 && std::strcmp(argv[1], "--counts") == 0;
  const Case cases[] = {
      {"sin", numeric::kSin, [](double x, double) { return numeric::sin(x); }, [](double x, double) { return std::sin(x); }, -4, 4, 0, 0, false},
      {"cos", numeric::kCos, [](double x, double) { return numeric::cos(x); }, [](double x, double) { return std::cos(x); }, -4, 4, 0, 0, false},
      {"tan", numeric::kTan, [](double x, double) { return numeric::tan(x); }, [](double x, double) { return std::tan(x); }, -1.6, 1.6, 0, 0, false},
      {"atan", numeric::kAtan, [](double x, double) { return numeric::atan(x); }, [](double x, double) { return std::atan(x); }, -3, 3, 0, 0, false},
      {"atan2", numeric::kAtan2, [](double y, double x) { return numeric::atan2(y, x); }, [](double y, double x) { return std::atan2(y, x); }, -100, 100, -100, 100, false},
      {"exp", numeric::kExp, [](double x, double) { return numeric::exp(x); }, [](double x, double) { return std::exp(x); }, -700, 700, 0, 0, false},
      {"log", numeric::kLog, [](double x, double) { return numeric::log(x); }, [](double x, double) { return std::log(x); }, 1e-300, 1e300, 0, 0, true},
      {"log2", numeric::kLog2, [](double x, double) { return numeric::log2(x); }, [](double x, double) { return std::log2(x); }, 1e-300, 1e300, 0, 0, true},
      {"pow", numeric::kPow, [](double x, double y) { return numeric::pow(x, y); }, [](double x, double y) { return std::pow(x, y); }, 1e-5, 1e5, -60, 60, true},
  };
  if (!counts) {
    std::printf("%-6s %10s %10s %7s   arguments\n", "", "ns kadro", "ns libc", "ratio");
  } else {
    std::printf("\n%-6s %14s %14s %14s   per million calls, 10^6 arguments\n", "", "exact/tiny", "accurate step", "last step");
  }
  for (const Case& c : cases) {
    const int n = counts ? 1000000 : kArgs;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      // Drawing the logarithm uniformly gives each decade an equal share; a plain draw up to 1e300
      // would almost never produce a small argument. For pow, a middle draw gives about 1.
      x[i] = c.log_x ? std::exp(uniform(std::log(c.xlo), std::log(c.xhi))) : uniform(c.xlo, c.xhi);
      y[i] = uniform(c.ylo, c.yhi);
    }
    if (counts) {
#ifdef KADRO_NUMERIC_COUNTERS
      numeric::reset_step_counts();
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum += c.ours(x[i], y[i]);
      sink = sum;
      // Scales by the calls actually recorded: with 1000000 calls the factor is 1.
      const double per = 1e6 / numeric::step_count(c.id, numeric::kCalls);
      std::printf("%-6s %14.0f %14.0f %14.1f\n", c.name, numeric::step_count(c.id, numeric::kExactOrTiny) * per,
                  numeric::step_count(c.id, numeric::kAccurateStep) * per, numeric::step_count(c.id, numeric::kLastStep) * per);
#endif
      continue;
    }
    const double ours = best_ns(c.ours, x, y);
    const double libc = best_ns(c.libc, x, y);
    char range[64];
    if (c.ylo == c.yhi) {
      std::snprintf(range, sizeof range, "x in [%g, %g]%s", c.xlo, c.xhi, c.log_x ? " log-uniform" : "");
    } else {
      std::snprintf(range, sizeof range, "[%g, %g] x [%g, %g]%s", c.xlo, c.xhi, c.ylo, c.yhi, c.log_x ? ", x log-uniform" : "");
    }
    // A ratio above 1 means the C library was faster: 12 ns against 8 prints 1.50.
    std::printf("%-6s %10.1f %10.1f %7.2f   %s\n", c.name, ours, libc, ours / libc, range);
  }
  return 0;
}
