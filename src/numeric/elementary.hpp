// The library's own elementary functions, correctly rounded: each answers
// the double nearest to the exact value (ties to even), and every platform
// answers the same bits whatever its C runtime or its processor. What backs
// "correctly rounded" (internal.hpp says it in full): for the one-argument
// functions, every listed hard case checked against MPFR and a last step far
// more accurate than the published worst cases need; for every argument
// beyond the lists, and for atan2 and pow, a counting argument, not a proof.
// They assume the environment the library's entry points set
// (src/bridge/fp_guard.hpp): round to nearest, ties to even; subnormals
// kept (no FTZ or DAZ in MXCSR on x86-64; FPCR's FZ, FIZ and AH clear on
// arm64); traps masked.
// Special values (NaN, infinities, zeros, overflow) follow the C standard's
// Annex F. The rules call these instead of <cmath>'s. No Ruby in this file.
#pragma once

#ifdef KADRO_NUMERIC_COUNTERS
#include <cstdint>
#include <cstdio>
#endif

namespace numeric {

double sin(double x) noexcept;
double cos(double x) noexcept;
double tan(double x) noexcept;
double atan(double x) noexcept;
double atan2(double y, double x) noexcept;
double exp(double x) noexcept;
double log(double x) noexcept;
double log2(double x) noexcept;
double pow(double x, double y) noexcept;

// Which step answered, counted only in a build with KADRO_NUMERIC_COUNTERS
// (tools/check-numeric and the benchmarks; never the library's own build).
enum Function { kSin, kCos, kTan, kAtan, kAtan2, kExp, kLog, kLog2, kPow, kFunctionCount };
enum Step {
  kCalls,          // every call
  kExactOrTiny,    // answered exactly or by the tiny-argument rule
  kAccurateStep,   // the fast path's test failed: the double-double step ran
  kLastStep,       // its test failed too (or the answer is subnormal): the 256-bit step ran
  kLastUnsure,     // the 256-bit step's own test failed (none known)
  kStepCount
};

#ifdef KADRO_NUMERIC_COUNTERS
std::uint64_t step_count(Function f, Step s) noexcept;
void reset_step_counts() noexcept;
// The last step's rounding test, 2^-bits of the value (kBig*ErrBits in internal.hpp).
int last_step_err_bits(Function f) noexcept;
void print_step_counts(std::FILE* out) noexcept;
#endif

}  // namespace numeric
