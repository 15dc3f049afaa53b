// What the nine elementary functions of src/numeric share, for their own
// files only (trig.cpp, atan.cpp, exp.cpp, log.cpp, pow.cpp; counters.cpp):
// the environment they assume, the guard against compiler flags that would
// change their answers, bit helpers, Ziv's rounding test, the accurate and
// last steps' common parts, the exp and log kernels that pow reuses, and
// the 256-bit sine and cosine that atan's last step reuses. Everything here
// is inline (the fast paths' pieces forced inline): each function's file is
// one translation unit with its whole hot path in it.
//
// Each function takes up to three steps, Ziv's strategy:
//   1. a fast path, table-driven, leading terms exact in double-double and the
//      small tail in doubles, with a relative error bound worked out in the
//      error-budget block beside it (the tests use 2^-62 to 2^-72);
//      when every value within that bound of the result rounds to one double
//      (the rounding test, settled()), that double is the answer;
//   2. when not (from 2 to 2 790 calls in a million of `make bench`'s
//      arguments, which counts them: log the fewest, tan the most),
//      an accurate step that reduces exactly and evaluates in double-double,
//      tested with kAccurateErr (below), the double-double rounded once;
//   3. when that fails too, or the answer is subnormal, a last step in 256-bit
//      arithmetic (big_float.hpp), relative error below 2^-242.4 (exp's;
//      2^-243 or less for the others, 2^-232.4 for pow; the tests use
//      2^-240 and 2^-230), rounded once directly to the final double.
// What the last step rests on. Its rounding test (big_settled) takes a
// half-width between 2^-240 and 2^-239 of the value (2^-230 and 2^-229 for
// pow), so it settles every argument whose exact value lies farther than
// that plus the step's own error from a midpoint between two doubles: at
// most 2^-239 + 2^-242.4 = 2^-238.87 of itself (exp, the largest budget of
// the one-argument functions; atan2 2^-239 + 2^-244 = 2^-238.96), and
// 2^-229 + 2^-232.4 = 2^-228.87 for pow. Measured: the hardest case of the
// lists in ../shared/numeric-worst-cases (about half of each list published
// by the CORE-MATH project, with Lefevre's data) needs 117.2 correct bits
// to round to nearest for the one-argument functions (atan; sin 113.1, cos
// 108.4, tan 111.8, exp 112.3, log 114.6, log2 108.8), 150.7 for atan2 and
// 122.6 for pow, subnormal answers included (tools/check-numeric prints
// these, from MPFR at 400 bits, and fails within 8 bits of the last
// step's). The lists count the identical bits after the round bit for
// directed rounding too: pow.wc's 153 is a value just beside a double,
// which round to nearest decides with 54 bits. Beyond the lists, correct
// rounding for every argument rests on a counting argument, not a proof: if
// a value's bits past the 54th behave as random, it lies within 2^-k of
// itself from a midpoint with probability below 2^-(k-54), so over fewer
// than 2^128 pairs of doubles about 2^-46.9 arguments are expected to fail
// for pow (k = 228.87) and 2^-57.0 for atan2 (k = 238.96), and over fewer
// than 2^64 arguments 2^-120.9 for each of the others (k = 238.87 or more).
// How much of each one-argument function's range the lists' searches
// cover is for their publications to say; for atan2 and pow, with 2^128
// pairs, no search is exhaustive. A last step whose test fails is counted
// (kLastUnsure) and its rounding answered anyway; tools/check-numeric fails
// on any count.
//
// A halfway answer can pass no rounding test (an exact one can, when the
// test's bound is small enough: pow(2^128, 0x1.8p-6) = 8 settles in the
// fast path), so halfway answers are found apart: pow's by pow_exact
// (pow.cpp), which answers its exact ones too, atan2's tiny quotients by
// tiny_quotient (atan.cpp). tools/check-numeric compares every function
// with MPFR on the lists' hard cases, the special values, the method
// boundaries and random arguments, and measures each step's error against
// its bound (tools/check-numeric/bounds.cpp). Only IEEE +, -, *, /, sqrt and integer
// operations are used: nothing depends on the platform's libm. No Ruby here.
#pragma once

// ---- The environment ---------------------------------------------------------------
// Inside, every function assumes IEEE binary64 arithmetic in round to
// nearest, ties to even, with subnormals kept: no flush to zero of results
// and no denormals-are-zero on operands (MXCSR's FTZ and DAZ clear on
// x86-64; FPCR's FZ, FIZ and AH clear on arm64), and floating-point traps
// masked. The library's entry points ensure it around every call into the
// rules (src/bridge/fp_guard.hpp), and only the rules below those entry
// points call these functions in the library. Another rounding mode gives
// other, unchecked answers; FTZ or DAZ loses the subnormal answers and the
// scaled arguments of exp, log and atan2. The status flags are neither read
// nor kept.
//
// ---- The compiler ------------------------------------------------------------------
// Every result keeps the grouping and the roundings written in the source:
// no fused multiply-add (one rounding in place of two breaks the exact
// products and sums), no reassociation, no reciprocal in place of a
// division, no dropped zero or NaN test, no excess precision. The project
// builds with -ffp-contract=off; beside it, this header, which each file
// includes first, guards a build given other flags, with GCC or clang:
//   - stopped with an #error: x87 evaluation, and the flags that define a
//     macro: -ffast-math and -ffinite-math-only for both compilers, and for
//     GCC also -fassociative-math, -freciprocal-math and -fno-signed-zeros
//     (and -funsafe-math-optimizations, which sets these three);
//   - undone by pragmas: GCC's optimize("fp-contract=off") turns contraction
//     off in every function defined after it, its default
//     -ffp-contract=fast included; for clang, float_control(precise, on)
//     undoes for the rest of the file what clang 14 shows in no macro
//     (-funsafe-math-optimizations and its parts -fassociative-math,
//     -freciprocal-math and -fno-signed-zeros), with every negation of a
//     computed double written KADRO_NUMERIC_MINUS (below), and contract(off)
//     and reassociate(off) come after it (precise turns contraction back on).
//     Clang before 16 has float_control for x86 targets only: for arm64 it
//     keeps contract(off) and reassociate(off) alone, so those flags are not
//     undone there (make check-numeric-march builds for x86-64 only).
// make check-numeric-march builds these files with such flags and checks
// the answers, or that the build stops. Not guarded: clang given
// -ffp-contract=fast explicitly, which by its documentation fuses whatever
// the pragmas say (inside a function as well) and shows in no macro;
// test/cpp/fp_contract_test.cpp, whose probes take the same flags, fails in
// such a build when its tests run.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) || \
    defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error "src/numeric must not be built with -ffast-math or its parts (-ffinite-math-only, -fassociative-math, -freciprocal-math, -fno-signed-zeros): they change the answers"
#endif
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "src/numeric needs double arithmetic evaluated in double (FLT_EVAL_METHOD 0: SSE2 on x86, not x87)"
#endif
#if defined(__clang__)
// Clang before 16 takes float_control only for x86 targets (on arm64 it is
// ignored with a warning, an error under the project's -Werror).
#if defined(__x86_64__) || defined(__i386__) || __clang_major__ >= 16
#pragma float_control(precise, on)
#endif
#pragma clang fp contract(off)
#pragma clang fp reassociate(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
// -x for a computed double. Clang 14 gives its unary minus the command
// line's fast-math flags whatever the pragmas say, and passes them on to the
// product or sum it folds the negation into (-(a b) into (-a) b, which may
// then be reassociated): -1.0 * x takes the pragmas' flags, and folds back
// to the same negation. GCC keeps -x, the same instructions.
#if defined(__clang__)
#define KADRO_NUMERIC_MINUS(x) (-1.0 * (x))
#else
#define KADRO_NUMERIC_MINUS(x) (-(x))
#endif
// What double_double.hpp and big_float.hpp check for: included without this
// header first, their code would be built without the guard.
#define KADRO_NUMERIC_GUARDED 1

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "numeric/big_float.hpp"
#include "numeric/double_double.hpp"
#include "numeric/elementary.hpp"

namespace numeric {

// An entry of log's table (kLogFastTable): 1 / c, ln c = lc_hi + lc_lo and
// log2 c = l2_hi + l2_lo.
struct LogEntry {
  double inv, lc_hi, lc_lo, l2_hi, l2_lo;
};

#include "numeric/tables.inc"

// For the small pieces the fast paths share: a call, with its arguments and
// results through memory, would cost as much as the piece.
// KADRO_NUMERIC_LIKELY marks the fast paths' tests, so that the compiler
// lays the fast path out straight.
#if defined(__GNUC__)
#define KADRO_NUMERIC_INLINE inline __attribute__((always_inline))
#define KADRO_NUMERIC_LIKELY(c) __builtin_expect(!!(c), 1)
#define KADRO_NUMERIC_COLD __attribute__((noinline, cold))
#else
#define KADRO_NUMERIC_COLD
#define KADRO_NUMERIC_INLINE inline
#define KADRO_NUMERIC_LIKELY(c) (c)
#endif
// KADRO_NUMERIC_COLD keeps the slower steps out of line, so that the fast
// paths need no stack frame of their own.

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;  // the double nearest pi / 4
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;      // where log's mantissa range splits

// ---- Bits -----------------------------------------------------------------------

inline std::uint64_t bits_of(double x) noexcept {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) noexcept {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

inline bool is_nan(double x) noexcept { return x != x; }
inline bool negative_sign(double x) noexcept { return (bits_of(x) >> 63) != 0; }
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
// magnitude (a double >= +0) with the sign of `sign`, by the sign bit.
inline double with_sign_of(double magnitude, double sign) noexcept {
  return from_bits(bits_of(magnitude) | (bits_of(sign) & kSignBit));
}
inline double abs_of(double x) noexcept { return from_bits(bits_of(x) & ~kSignBit); }

// 2^n for -1022 <= n <= 1023.
inline double pow2(int n) noexcept { return from_bits(static_cast<std::uint64_t>(n + 1023) << 52); }

// x * 2^n, exact when the answer is a normal double (steps of at most 2^1000).
inline double scale2(double x, int n) noexcept {
  while (n > 1000) {
    x *= pow2(1000);
    n -= 1000;
  }
  while (n < -1000) {
    x *= pow2(-1000);
    n += 1000;
  }
  return x * pow2(n);
}

// floor(log2 |x|) for finite nonzero x, subnormals included.
inline int exponent_of(double x) noexcept {
  const int biased = static_cast<int>((bits_of(x) >> 52) & 0x7FF);
  if (biased != 0) return biased - 1023;
  return exponent_of(x * 0x1p54) - 54;
}

// Whether a finite x is a whole number; doubles of 2^52 and up all are.
inline bool is_whole(double x) noexcept {
  const double a = abs_of(x);
  if (a >= 0x1p52) return true;
  return static_cast<double>(static_cast<std::int64_t>(a)) == a;
}

inline bool is_odd_whole(double x) noexcept {
  const double a = abs_of(x);
  if (a >= 0x1p53 || !is_whole(a)) return false;
  return (static_cast<std::int64_t>(a) & 1) != 0;
}

// The whole number nearest to t (ties to even), |t| < 2^31, as a double and
// in *n, in one addition: t + 1.5 2^52 lies in [2^52, 2^53), where doubles
// are the whole numbers, so it is t rounded once (a t just below a half never
// becomes the half, as t + 0.5 would round it), and its low 32 bits are n in
// two's complement. Table indices and reductions thus stay in the ranges
// their series were built for; at a tie either neighbour would serve.
inline double nearest_whole(double t, int* n) noexcept {
  constexpr double kShifter = 0x1.8p52;
  const double s = t + kShifter;
  *n = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_of(s)));
  return s - kShifter;  // exact
}

// The same, as an int only.
inline int nearest_int(double t) noexcept {
  int n;
  nearest_whole(t, &n);
  return n;
}

// ---- exp's and pow's thresholds -----------------------------------------------------
// From ln(2^1024) = 709.78 (above it e^x overflows), ln(2^-1075) = -745.13
// (below it e^x is under half of 2^-1074 and rounds to 0) and the ranges of
// exp_fast (its table index n = 128 x / ln2 within 2^18, its scale 2^k with
// k <= 1023) and of a normal answer (k >= -1021). Between a threshold and
// the value it is derived from, the slower steps round (round_nearest gives
// infinity, 0 and subnormals).
constexpr double kExpOverflow = 710.0;    // x > 710: e^x rounds to infinity
constexpr double kExpUnderflow = -746.0;  // x < -746: e^x rounds to 0
constexpr double kExpFastHigh = 709.0;    // exp_fast below it: 709 / ln2 = 1022.9, k <= 1023
constexpr double kExpFastLow = -707.0;    // and above it: -707 / ln2 = -1020.0, answer at least 2^-1021
// pow's fast path below |y ln x| = 706: the exponent's rounded high word
// (within 2^-43 of y ln x) stays inside exp_fast's range on both sides with
// a unit to spare, and so does its low word's sum.
constexpr double kPowFastExp = 706.0;

// ---- Ziv's rounding test --------------------------------------------------------

// Whether every value within `err` of hi + lo rounds to one double, *out.
// (Rounding is monotonic, so the two ends decide; err is far above the
// rounding of lo - err and lo + err themselves. hi + lo need not be
// normalised: with |lo| below 2^-16 |hi|, as the fast paths leave it, those
// roundings are below 2^-69 |hi|, and every err here is 2^-65 |hi| or more,
// a factor 16 above them; the accurate step's are normalised. The sign of err
// does not matter.)
inline bool settled(double hi, double lo, double err, double* out) noexcept {
  const double a = hi + (lo - err);
  const double b = hi + (lo + err);
  if (a != b) return false;
  *out = a;
  return true;
}

// The relative error bound every accurate (double-double) step's rounding
// test uses. Each function's own budget stands beside its accurate step
// (exp_parts and log_dd below; trig.cpp, atan.cpp, log.cpp, pow.cpp), from
// this premise: each double-double operation of double_double.hpp errs by
// less than 2^-104 of its result (Dekker's and Knuth's exact products and
// sums, one final rounding of the low word; div, three quotient digits,
// 2^-103). The budgets run from 2^-101.8 (sin, cos) to 2^-100.0 (pow's,
// per unit of 1 + |y ln x|, its test's scale), so 2^-92 leaves a margin of
// 2^8 or more; the largest error measured (make check-numeric's bounds) is
// 2^-104.0 (tan). A value whose test fails goes on to the last step.
constexpr double kAccurateErr = 0x1p-92;

// ---- Counters ------------------------------------------------------------------------

// Which step answered, counted only in a build with KADRO_NUMERIC_COUNTERS
// (counters.cpp holds the counts).
#ifdef KADRO_NUMERIC_COUNTERS
extern std::uint64_t g_step_counts[kFunctionCount][kStepCount];
inline void count(Function f, Step s) noexcept { ++g_step_counts[f][s]; }
#else
inline void count(Function, Step) noexcept {}
#endif

// The accurate step's value hi + lo, rounded once when its test settles.
inline bool accurate(Function f, DD v, double* out) noexcept {
  count(f, kAccurateStep);
  return settled(v.hi, v.lo, abs_of(v.hi) * kAccurateErr, out);
}

// ---- exp ------------------------------------------------------------------------

// exp(x) = m * 2^k, m within [0.7, 1.42].
struct Scaled {
  DD m;
  int k;
};

// Whether m 2^k, m a double rounded from within [0.7, 1.42], is a normal
// double for that m, so that out * pow2(k) is exact: k from -1021 (0.7
// 2^-1021 > 2^-1022) to 1023 (1.42 2^1023 < 2^1024, and pow2's top).
inline bool scales_exactly(int k) noexcept { return k >= -1021 && k <= 1023; }

constexpr int kExpHalvings = 8;  // r / 2^8 keeps the Taylor series short
constexpr double kExpShrink = 1.0 / (1 << kExpHalvings);
constexpr int kExpDegree = 10;   // |r / 2^8| < 2^-9.5: the next term is below 2^-120 of the sum

// For |x.hi| below 746 (kExpUnderflow's and kExpOverflow's range).
// Error budget, relative to e^x (as m 2^k), for exp's and pow's accurate steps:
//   r = x - k ln2 (three parts of ln2, the last product rounded) ..... 2^-150 absolute
//   the series' first term left out (s^11 / 11!) ...................... 2^-120
//   the series by Horner's rule: each step's product and sum (2^-104
//     each), the earlier ones shrunk by |s| < 2^-9.5 on the way out,
//     then e = p s ...................................................... 2^-102.6 of e
//   eight squarings e (2 + e): two operations each (2^-103 of e per
//     step), the error so far times 1 + e / (2 + e) (a product of 1.4 at
//     most over the eight) ............................................. 2^-99.2 of e
//   1 + e: e's error times |e| / |1 + e| <= 0.42, one sum ............... 2^-100.3
//   total ............................................................... 2^-100.2
//   the rounding test uses kAccurateErr = 2^-92 (pow: times 1 + |y ln x|)
//   measured (bounds.cpp, exp): 2^-104.8
inline Scaled exp_parts(DD x) noexcept {
  // x = k ln2 + r, |r| <= ln2 / 2; k * kLn2A is exact, so r is exact to ~2^-150.
  const double t = x.hi * kInvLn2.hi;
  const int k = nearest_int(t);
  const double kd = k;
  DD r = add(two_sum(x.hi, KADRO_NUMERIC_MINUS(kd * kLn2A)), x.lo);
  r = add(r, neg(two_prod(kd, kLn2B)));
  r = add(r, KADRO_NUMERIC_MINUS(kd * kLn2C));

  // expm1(s) for s = r / 2^8 by Taylor's series, then expm1(2s) = e (2 + e), eight times.
  const DD s{r.hi * kExpShrink, r.lo * kExpShrink};
  DD p = kInvFactorial[kExpDegree];
  for (int n = kExpDegree - 1; n >= 1; --n) p = add(mul(p, s), kInvFactorial[n]);
  DD e = mul(p, s);
  for (int i = 0; i < kExpHalvings; ++i) e = mul(e, add(e, 2.0));
  return Scaled{add(e, 1.0), k};
}

// ---- log ------------------------------------------------------------------------

// ln x = e ln2 + lm, for finite x > 0.
struct LogParts {
  int e;
  DD lm;
};

constexpr int kLogTableLow = -38;  // kLogTable[0] is ln(1 + kLogTableLow / 128)
constexpr int kAtanhDegree = 13;   // |z| < 2^-8.5: the next term is below 2^-119 of the sum

inline LogParts log_parts(double x) noexcept {
  // x = m * 2^e with m in [sqrt(1/2), sqrt(2))
  int e = exponent_of(x);
  double m = scale2(x, -e);
  if (m >= kSqrt2) {
    m *= 0.5;
    e += 1;
  }

  // m = c (1 + ...) with c = 1 + j / 128 nearest; ln(m / c) = 2 atanh(z),
  // z = (m - c) / (m + c), |z| < 2^-8.5. m - c is exact.
  const double jd = (m - 1.0) * 128.0;
  const int j = nearest_int(jd);
  const double c = 1.0 + j / 128.0;
  const DD z = div(DD{m - c, 0.0}, two_sum(m, c));
  const DD z2 = mul(z, z);
  DD p = kInverse[kAtanhDegree];
  for (int n = kAtanhDegree - 2; n >= 1; n -= 2) p = add(mul(p, z2), kInverse[n]);
  const DD atanh2 = mul(mul(z, p), 2.0);
  return LogParts{e, add(kLogTable[j - kLogTableLow], atanh2)};
}

// e ln2 + lm; e ln2 is exact to ~2^-150.
// Error budget of log_parts and log_dd (log's and pow's accurate step),
// relative to ln x:
//   z = (m - c) / (m + c): m - c and m + c exact, the division .......... 2^-103 of z
//   z^2 ............................................................... 2^-101.7 of z^2
//   the series in z^2 (|z^2| < 2^-17): the term left out 2^-119, each
//     step's error shrunk by z^2 but the last sum's ..................... 2^-103.9 of p
//   2 z p: z's, p's and the product's ................................... 2^-101.9 of it
//   lm = ln c (the table, 2^-106) + 2 z p: at most a factor 2 of
//     cancellation (|ln c| <= 2 |lm| at j = +-1), one sum ............... 2^-100.7 of lm
//   e ln2 + lm, e != 0: |lm| <= ln2 / 2 <= |e ln2| / 2, e ln2 to 2^-150,
//     three sums ......................................................... 2^-100.2
//   total ............................................................... 2^-100.2
//   the rounding test uses kAccurateErr = 2^-92
//   measured (bounds.cpp, log): 2^-104.9
inline DD log_dd(const LogParts& parts) noexcept {
  if (parts.e == 0) return parts.lm;
  const double ed = parts.e;
  DD l = add(DD{ed * kLn2A, 0.0}, two_prod(ed, kLn2B));
  l = add(l, ed * kLn2C);
  return add(l, parts.lm);
}

// ---- Fast paths -----------------------------------------------------------------

// exp(xh + xl) = (hi + lo) 2^k for kExpFastLow < xh < kExpFastHigh (-707
// and 709, exp's range for it; pow's |xh| < kPowFastExp = 706 lies inside)
// and |xl| below 2^-42.
// Error budget, relative to the exact value (each term worked out beside its
// part below):
//   ln2/128 beyond its three parts, times |n| < 2^18 ..................... 2^-112
//   c = (xl - n C) - n B rounded; n C rounded ...................... 2^-78, 2^-113
//   q: the polynomial's next term; its roundings ................... 2^-72, 2^-70
//   c^3/6 and c^2 q / 2 left out ................................. 2^-77.6, 2^-70
//   cc and c q rounded; tj.lo c left out ......................... 2^-87, 2^-78
//   T r0's low products (th al + tl r0) rounded .......................... 2^-85
//   the rest's sums in doubles ........................................... 2^-69
//   total ................................................................ 2^-67.8
//   the rounding test uses kFastExpErr = 2^-64: a margin of 2^3.8
//   measured (make check-numeric's bounds, with and without xl): 2^-68.8
struct FastExp {
  double hi, lo;
  int k;
};

// The bound exp's and pow's rounding tests take for exp_fast (below).
constexpr double kFastExpErr = 0x1p-64;

KADRO_NUMERIC_INLINE FastExp exp_fast(double xh, double xl) noexcept {
  // x = n ln2/128 + r0 + c, |r0| <= ln2/256 (a little more when t rounds
  // across a half). n * kLn2By128A and n * kLn2By128B are exact for |n| <
  // 2^18, and so is r0 = xh - n kLn2By128A (Sterbenz: within a factor 2, or
  // n = 0). c = (xl - n kLn2By128C) - n kLn2By128B, below 2^-25.6 (xl is
  // below 2^-42), rounds within 2^-78; n kLn2By128C within 2^-113, and
  // ln2/128 beyond the three parts is below 2^-130. No two_sum on the way
  // to the polynomial: c is carried beside it.
  const double t = xh * k128ByLn2;
  int n;
  const double nd = nearest_whole(t, &n);
  const double r0 = xh - nd * kLn2By128A;
  const double c = (xl - nd * kLn2By128C) - nd * kLn2By128B;

  // e^r0 = 1 + r0 + q, q = r0^2/2 + ... + r0^6/720, the next term below
  // 2^-72; the polynomial in Estrin's order (shorter chains than Horner's,
  // the same roundings to within a term's): q, below 2^-18, rounds within
  // 2^-70. e^c = 1 + c + c^2/2 (c^3/6 is below 2^-77.6), so e^(r0 + c) =
  // 1 + r0 + q + c + c r0 + c^2/2 (1 + r0) + c q, leaving out c^2 q / 2,
  // below 2^-70; cc, the terms of c with r0 (below 2^-34), rounds within
  // 2^-87, and c q, below 2^-43, is taken after q.
  const double rh2 = r0 * r0;
  const double q = rh2 * ((kInvFactorial[2].hi + r0 * kInvFactorial[3].hi) +
                          rh2 * ((kInvFactorial[4].hi + r0 * kInvFactorial[5].hi) + rh2 * kInvFactorial[6].hi));
  const double cc = c * (r0 + 0.5 * c * (1.0 + r0));

  // 2^(j/128) e^r = T + T r0 + T (q + c + cc) + tj.lo (1 + r0), n = 128 k +
  // j, T = tj.hi in [1, 2) (tj.lo c is below 2^-78). T r0 = th ah + (th al
  // + tl r0) with T = th + tl and r0 = ah + al split by bits: th ah is
  // exact and added to T exactly (|T r0| < 2^-7.5 < T); th al + tl r0,
  // below 2^-32, rounds within 2^-85. The rest, below 2^-17, in doubles
  // (roundings below 2^-69).
  const int j = n & 127;
  const DD tj = kExp2Table[j];
  const DD ts = split_bits(tj.hi);
  const DD rs = split_bits(r0);
  const double p_lo = ts.hi * rs.lo + ts.lo * r0;
  const DD s0 = fast_two_sum(tj.hi, ts.hi * rs.hi);
  // (hi and lo are left as they are: the rounding test takes them so. The
  // words that come last are added last: T's product, then nothing.)
  const double early = (s0.lo + p_lo) + tj.lo * (1.0 + r0);
  return FastExp{s0.hi, early + tj.hi * ((q + c) + (cc + c * q)), (n - j) / 128};
}

// log's and log2's fast paths: x = m 2^e, finite, > 0; ln m = ln c +
// ln(1 + r), c from a table entry, r = rh + rl exactly.
struct LogReduced {
  int e;
  const LogEntry* entry;
  double rh, rl;  // |rl| <= 2^-53 |rh|, |r| < 2^-7.8
};

// The table's ln c and log2 c, when not zero (c = 1), are at least
// kLogTableRatio times any |r| of their entry's interval of m
// (tools/check-numeric/bounds.cpp checks it on every entry; the table has
// 1.973). What rests on it: pow_log_fast's |r| <= 1.05 |ln x|, since with e =
// 0 |ln x| >= |ln c| - |ln(1 + r)| >= (kLogTableRatio - 1 - 2^-8.8) |r|
// (|ln(1 + r)| <= (1 + |r| / 2) |r|), and 1 / 1.05 + 1 + 2^-8.8 = 1.955; and
// the sums of log_fast and log2_fast without two_sum, which need a ratio of
// 1 or more. (With e != 0, |e ln2 + ln c| >= 0.34 is far above |r|.)
constexpr double kLogTableRatio = 1.96;

KADRO_NUMERIC_INLINE LogReduced log_reduce(double x) noexcept {
  std::uint64_t b = bits_of(x);
  int e = static_cast<int>(b >> 52) - 1023;
  if (e == -1023) {  // subnormal: scaled up first (exact)
    b = bits_of(x * 0x1p54);
    e = static_cast<int>(b >> 52) - 1077;
  }
  // t = the mantissa's first 7 fraction bits rounded (0 .. 128); from t =
  // kLogFastSplit on, m is the mantissa halved, in [0.705, 1), and e one
  // more, so that |ln m| <= 0.35 and e ln2 (when e != 0) is at least twice it.
  const std::uint64_t frac = b & ((std::uint64_t{1} << 52) - 1);
  const int t = static_cast<int>((frac + (std::uint64_t{1} << 44)) >> 45);
  const bool upper = t >= kLogFastSplit;
  const std::uint64_t mb = frac | (static_cast<std::uint64_t>(upper ? 1022 : 1023) << 52);
  // r = m inv - 1 exactly, |r| < 2^-7.8 (the generator checks it), m = mh +
  // ml: mh keeps 42 significant bits and inv has 11, so mh inv is exact,
  // and so is mh inv - 1 (Sterbenz: mh inv is within 2^-7 of 1); ml has 11
  // bits, so ml inv is exact too. fast_two_sum adds them exactly: mh inv -
  // 1 is a multiple of 2^-52 and ml inv one of 2^-63 below 2^-41; so either
  // |mh inv - 1| >= 2^-41 > |ml inv|, or the sum, below 2^-39, has at most
  // 24 bits and is exact.
  const double m = from_bits(mb);
  const double mh = from_bits(mb & ~std::uint64_t{0x7FF});
  const LogEntry* en = &kLogFastTable[t];
  const DD r = fast_two_sum(mh * en->inv - 1.0, (m - mh) * en->inv);
  return LogReduced{e + (upper ? 1 : 0), en, r.hi, r.lo};
}

// rh^2 for the logarithms' series: q = ah^2 from rh = ah + al (`rs`) split
// by bits, exact (52 bits); q_lo = al (2 ah + al) = rh^2 - q, within 2^-76
// of rh^2; rh2 = rh^2 rounded, for the terms that need no more.
struct Square {
  DD rs;
  double q, q_lo, rh2;
};

KADRO_NUMERIC_INLINE Square square_of(double rh) noexcept {
  const DD rs = split_bits(rh);
  return Square{rs, rs.hi * rs.hi, rs.lo * (rs.hi + rh), rh * rh};
}

// ---- The last step: 256-bit arithmetic (big_float.hpp) ----------------------------

inline Big big_ln2() noexcept { return Big{1, 0, {kLn2Limbs[0], kLn2Limbs[1], kLn2Limbs[2], kLn2Limbs[3]}}; }
inline Big big_half_pi() noexcept {
  return Big{1, 1, {kHalfPiLimbs[0], kHalfPiLimbs[1], kHalfPiLimbs[2], kHalfPiLimbs[3]}};
}
inline Big big_one() noexcept { return big_of(1.0); }
inline Big big_of_dd(DD a) noexcept { return add(big_of(a.hi), big_of(a.lo)); }

// a rounded to the nearest double, ties to even, subnormal and infinite
// answers included: one rounding of the 256-bit value.
inline double round_nearest(const Big& a) noexcept {
  if (is_zero(a)) return a.sign < 0 ? -0.0 : 0.0;
  double v;
  if (a.exp > 1024) {
    v = kInf;
  } else {
    const int lsb = a.exp - 53 < -1074 ? -1074 : a.exp - 53;  // weight of the last bit kept
    const int kept = a.exp - lsb;                           // at most 53
    std::uint64_t n = 0;
    bool half = false;
    bool sticky = a.m[1] != 0 || a.m[2] != 0 || a.m[3] != 0;
    if (kept >= 1) {
      n = a.m[0] >> (64 - kept);
      half = ((a.m[0] >> (63 - kept)) & 1) != 0;
      sticky = sticky || (a.m[0] << (kept + 1)) != 0;
    } else if (kept == 0) {
      half = true;  // the leading bit is the half
      sticky = sticky || (a.m[0] << 1) != 0;
    } else {
      sticky = true;
    }
    if (half && (sticky || (n & 1) != 0)) ++n;
    v = scale2(static_cast<double>(n), lsb);  // exact: n <= 2^53, or infinity past the top
  }
  return a.sign < 0 ? KADRO_NUMERIC_MINUS(v) : v;
}

// Ziv's test for the last step: whether every value within 2^-err_bits of
// |a| of a rounds to one double, *out (the rounding of a either way).
inline bool big_settled(const Big& a, int err_bits, double* out) noexcept {
  *out = round_nearest(a);
  if (is_zero(a)) return true;
  const Big err{1, a.exp - err_bits + 1, {std::uint64_t{1} << 63, 0, 0, 0}};  // 2^(exp - err_bits) >= that
  const double lo = round_nearest(sub(a, err));
  const double hi = round_nearest(add(a, err));
  return bits_of(lo) == bits_of(hi);
}

// The last steps' rounding tests: 2^-bits of the value (each budget stands
// beside its step; tools/check-numeric fails when a listed hard case needs
// within 8 bits of these).
constexpr int kBigTrigErrBits = 240;  // sin, cos, tan
constexpr int kBigAtanErrBits = 240;  // atan, atan2
constexpr int kBigExpErrBits = 240;
constexpr int kBigLogErrBits = 240;  // log, log2
constexpr int kBigPowErrBits = 230;
// The same for each function, in the order sin, cos, tan, atan, atan2, exp,
// log, log2, pow (numeric::Function's).
constexpr int kBigErrBits[9] = {kBigTrigErrBits, kBigTrigErrBits, kBigTrigErrBits, kBigAtanErrBits, kBigAtanErrBits,
                                kBigExpErrBits,  kBigLogErrBits,  kBigLogErrBits,  kBigPowErrBits};

// The rounding of the last step's value, counted when its test fails (no
// argument of the lists comes near).
inline double last_step(Function f, const Big& v, int err_bits) noexcept {
  count(f, kLastStep);
  double out;
  if (!big_settled(v, err_bits, &out)) count(f, kLastUnsure);
  return out;
}

// e^x for |x| below 746 (exp's and pow's last steps). x = k ln2 + r (k ln2
// errs by |k| 2^-255, under 2^-244), s = r / 2^12, |s| < 2^-13: expm1(s) by
// Taylor's series to s^17/17! (the rest is below 2^-280 of it), nested so
// that each of its 16 steps adds under 2^-252; then expm1(2s) = e (2 + e)
// twelve times, each adding two operations' error to e's: below 2^-243 of
// e^x, and with k ln2's 2^-244, below 2^-242.4 in all, to which the error
// of x itself adds (an absolute error d of x is a relative one of e^x).
constexpr int kBigExpHalvings = 12;  // s = r / 2^12, and twelve squarings
inline Big big_exp(const Big& x) noexcept {
  const double xd = round_nearest(x);
  const int k = nearest_int(xd * kInvLn2.hi);
  const Big r = sub(x, mul(big_of(static_cast<double>(k)), big_ln2()));
  const Big s = scale(r, -kBigExpHalvings);
  const Big one = big_one();
  Big p = one;
  for (int n = 17; n >= 2; --n) p = add(one, div_small(mul(s, p), static_cast<std::uint64_t>(n)));
  Big e = mul(s, p);
  for (int i = 0; i < kBigExpHalvings; ++i) e = mul(e, add(e, big_of(2.0)));
  return scale(add(one, e), k);
}

// ln m for m in [sqrt(1/2), sqrt(2)): 2 atanh z, z = (m - 1) / (m + 1)
// (m - 1 and m + 1 exact, z within 2^-250 of itself), |z| < 0.172: the
// series to z^105/105 leaves less than 2^-268 of it; 52 nested steps of
// three operations each, every step's error shrunk by z^2 < 2^-5 on the way
// out: below 2^-248 of ln m.
inline Big big_log_mantissa(double m) noexcept {
  const Big one = big_one();
  const Big z = div(big_of(m - 1.0), add(big_of(m), one));
  const Big z2 = mul(z, z);
  constexpr int kTerms = 52;
  Big p = div_small(one, 2 * kTerms + 1);
  for (int j = kTerms - 1; j >= 0; --j) p = add(mul(p, z2), div_small(one, static_cast<std::uint64_t>(2 * j + 1)));
  return scale(mul(z, p), 1);
}

// ln x for finite x > 0 as e ln2 + ln m: e ln2 errs by |e| 2^-255 < 2^-244
// and |ln m| <= ln2 / 2 <= |e ln2| / 2 when e != 0, so the sum keeps a
// relative error below 2^-243.
inline Big big_log(double x, int* e_out, Big* lm_out) noexcept {
  int e = exponent_of(x);
  double m = scale2(x, -e);
  if (m >= kSqrt2) {
    m *= 0.5;
    e += 1;
  }
  const Big lm = big_log_mantissa(m);
  if (e_out) *e_out = e;
  if (lm_out) *lm_out = lm;
  if (e == 0) return lm;
  return add(mul(big_of(static_cast<double>(e)), big_ln2()), lm);
}

// sin r and cos r for |r| <= 0.8 by Taylor's series to r^55/55! and
// r^56/56! (the rest is below 2^-265 of each), nested: each of the 28 steps
// adds three operations' error, shrunk by r^2/6 < 0.11 on the way out, and
// the input's relative error d adds d to sin and d r^2 to cos: below 2^-250
// of each beyond r's own error.
inline void big_sin_cos(const Big& r, Big* s, Big* c) noexcept {
  const Big one = big_one();
  const Big r2 = mul(r, r);
  Big p = one;
  for (int n = 27; n >= 1; --n) p = sub(one, div_small(mul(p, r2), static_cast<std::uint64_t>(2 * n * (2 * n + 1))));
  *s = mul(r, p);
  p = one;
  for (int n = 28; n >= 1; --n) p = sub(one, div_small(mul(p, r2), static_cast<std::uint64_t>((2 * n - 1) * 2 * n)));
  *c = p;
}

// x^y exactly when x^y is a double or halfway between two (pow.cpp).
bool pow_exact(double x, double y, double* out) noexcept;

}  // namespace numeric
