// The library's own elementary functions, correctly rounded: each answers
// the double nearest to the exact value (ties to even), and every platform
// answers the same bits whatever its C runtime or its processor.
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
void print_step_counts(std::FILE* out) noexcept;
#endif

}  // namespace numeric
