// The floating-point guard of every module function: guarded<m_name> has
// m_name's signature and runs it in the library's floating-point environment
// (round to nearest, subnormals kept, no traps), whatever the calling thread
// had set, and gives the caller's environment back on every way out.
#pragma once

#include <ruby.h>

#include <cstddef>
#include <type_traits>
#include <utility>

#include "bridge/fp_env.hpp"

namespace bridge {

// The caller's environment while a module function that switched runs its
// own code, for the calls into Ruby objects that run in it (bridge.cpp); the
// library's own value while any Ruby code runs and between calls, so
// nothing is kept from one call to the next.
fp_env::Reg callers_env() noexcept;
void set_callers_env(fp_env::Reg env) noexcept;

namespace fp_guard {

// The arguments of one call, on the stack, where the collector sees them.
template <std::size_t N>
struct Packed {
  VALUE self;
  VALUE argv[N == 0 ? 1 : N];
};

template <auto Fn, std::size_t... I>
VALUE unpack_and_call(VALUE packed, std::index_sequence<I...>) {
  const auto* p = reinterpret_cast<const Packed<sizeof...(I)>*>(packed);
  return Fn(p->self, p->argv[I]...);
}

template <auto Fn, std::size_t N>
VALUE trampoline(VALUE packed) {
  return unpack_and_call<Fn>(packed, std::make_index_sequence<N>{});
}

// The slow path: the caller has another environment. The call runs under
// rb_protect, so that a raise (a TypeError of a conversion, what a Hash
// subclass's method raises) or a jump that passes through (throw, kill,
// exit) comes back here first: the caller's environment and the outer
// callers_env value are put back, then the jump goes on. Kept out of line,
// so that the common case stays a read, a compare and a jump.
template <auto Fn, typename... Args>
[[gnu::noinline, gnu::cold]] VALUE switched_call(fp_env::Reg caller, VALUE self, Args... args) {
  Packed<sizeof...(Args)> packed{self, {args...}};
  const fp_env::Reg outer = callers_env();
  set_callers_env(caller);
  fp_env::enter_library(caller);
  int state = 0;
  const VALUE answer = rb_protect(trampoline<Fn, sizeof...(Args)>, reinterpret_cast<VALUE>(&packed), &state);
  fp_env::enter(caller);
  set_callers_env(outer);
  if (state != 0) rb_jump_tag(state);
  return answer;
}

template <auto Fn, typename Sig>
struct Guard;

template <auto Fn, typename... Args>
struct Guard<Fn, VALUE (*)(VALUE, Args...)> {
  static_assert((std::is_same_v<Args, VALUE> && ...), "module functions take VALUEs");

  // The common case costs one read of the control register and a compare.
  static VALUE call(VALUE self, Args... args) {
    const fp_env::Reg caller = fp_env::read();
    if (fp_env::is_library(caller)) return Fn(self, args...);
    return switched_call<Fn>(caller, self, args...);
  }
};

}  // namespace fp_guard

// guarded<photo::m_lens_shift> is a function of m_lens_shift's own type, so
// a registration line keeps its literal arity and an uncast pointer.
#ifndef KADRO_NO_FP_GUARD
template <auto Fn>
constexpr auto guarded = &fp_guard::Guard<Fn, decltype(Fn)>::call;
#else
// No guard: only the benchmark that times the guard builds this
// (bench/guard, CMake's KADRO_FP_GUARD=OFF); it fails the suite.
template <auto Fn>
constexpr auto guarded = Fn;
#endif

}  // namespace bridge
