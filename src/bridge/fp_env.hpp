// The thread's floating-point control register, read and written: MXCSR on
// x86-64, FPCR on arm64. The library computes in one environment (round to
// nearest, subnormals kept, no exception traps); the caller may have set
// another. No Ruby in this file; fp_guard.hpp uses it at the boundary.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#error "fp_env.hpp: no floating-point control register known for this processor"
#endif

namespace bridge::fp_env {

// The register's whole value (control bits, and on x86-64 the sticky
// exception flags that share the register).
using Reg = std::uint64_t;

#if defined(__x86_64__) || defined(_M_X64)

// MXCSR: flags in bits 0-5, DAZ bit 6, exception masks 7-12, rounding
// control 13-14, FTZ bit 15 (Intel SDM vol. 1, 10.2.3).
constexpr Reg kFlags = 0x003F;    // sticky exception flags: not part of the environment
constexpr Reg kControl = 0xFFC0;  // DAZ, the six masks, RC, FTZ
constexpr Reg kLibrary = 0x1F80;  // all exceptions masked, RC = nearest, FTZ = DAZ = 0 (the reset value)

inline Reg read() noexcept { return _mm_getcsr(); }
inline void write(Reg r) noexcept { _mm_setcsr(static_cast<unsigned int>(r)); }

#else

// FPCR (Arm ARM, C5.2): FIZ bit 0, AH bit 1, trap enables 8-12 and 15, FZ16
// bit 19, RMode 22-23, FZ bit 24, DN bit 25. The sticky flags live in FPSR,
// which the library never touches. Bits outside the mask are left alone.
constexpr Reg kFlags = 0;
constexpr Reg kControl = 0x03C89F03;  // FIZ AH IOE DZE OFE UFE IXE IDE FZ16 RMode FZ DN
constexpr Reg kLibrary = 0;           // all clear: nearest, no flushing, no traps (the reset value)

inline Reg read() noexcept {
  Reg r;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(r));
  return r;
}
inline void write(Reg r) noexcept { __asm__ __volatile__("msr fpcr, %0" : : "r"(r)); }

#endif

// True when `r` sets the library's environment.
inline bool is_library(Reg r) noexcept { return (r & kControl) == kLibrary; }

// `current` with the control bits of `env`: its sticky flags (x86-64) stay
// as they are, so switching keeps every flag raised so far.
inline Reg with_control_of(Reg current, Reg env) noexcept { return (current & ~kControl) | (env & kControl); }

// Switches to the library's environment from `current` (the register now).
inline void enter_library(Reg current) noexcept { write(with_control_of(current, kLibrary)); }

// Switches back to `env`'s control bits, keeping the flags raised meanwhile.
inline void enter(Reg env) noexcept { write(with_control_of(read(), env)); }

// Back in the library's environment after Ruby code that may have switched
// it: a read and a compare, and a write only when something changed.
inline void reenter_library() noexcept {
  const Reg now = read();
  if (!is_library(now)) enter_library(now);
}

}  // namespace bridge::fp_env
