// Correctly rounded sin, cos, tan, atan, atan2, exp, log, log2 and pow:
// the double nearest the exact value, ties to even, subnormals included.
//
// Each function takes up to three steps, Ziv's strategy:
//   1. a fast path, table-driven, leading terms exact in double-double and the
//      small tail in doubles, relative error below 2^-64 or so (each bound
//      beside it); when every value within that bound of the result rounds to
//      one double (the rounding test), that double is the answer;
//   2. when not (about one call in 2^10 or fewer), an accurate step that
//      reduces exactly and evaluates in double-double, error below 2^-96,
//      with its own rounding test of the double-double rounded once;
//   3. when that fails too, or the answer is subnormal, a last step in 256-bit
//      arithmetic (big_float.hpp), error below 2^-230, rounded once directly to
//      the final double. The hardest cases known for binary64 need about 207
//      correct bits (pow), the others fewer than 140.
// Answers that are exact, or exactly halfway between two doubles, come only
// from pow (found and rounded once by pow_exact) and atan2's tiny quotients
// (tiny_quotient); tiny arguments of exp, sin, cos, tan and atan are answered
// by the sign of the neglected term. tools/check-numeric compares every
// function with MPFR on the published hard cases, the special values, the
// method boundaries and random arguments. Only IEEE +, -, *, /, sqrt and
// integer operations are used: nothing depends on the platform's libm. No
// Ruby in this file.
#if defined(__clang__)
// Clang honours this (GCC ignores it in C++ and warns): no fused multiply-add
// may change a rounding here, beside -ffp-contract=off on every build.
#pragma STDC FP_CONTRACT OFF
#endif

#include "numeric/elementary.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "numeric/big_float.hpp"
#include "numeric/double_double.hpp"

namespace numeric {
namespace {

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

std::uint64_t bits_of(double x) noexcept {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double from_bits(std::uint64_t b) noexcept {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

bool is_nan(double x) noexcept { return x != x; }
bool negative_sign(double x) noexcept { return (bits_of(x) >> 63) != 0; }
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
// magnitude (a double >= +0) with the sign of `sign`, by the sign bit.
double with_sign_of(double magnitude, double sign) noexcept {
  return from_bits(bits_of(magnitude) | (bits_of(sign) & kSignBit));
}
double abs_of(double x) noexcept { return from_bits(bits_of(x) & ~kSignBit); }

// 2^n for -1022 <= n <= 1023.
double pow2(int n) noexcept { return from_bits(static_cast<std::uint64_t>(n + 1023) << 52); }

// x * 2^n, exact when the answer is a normal double (steps of at most 2^1000).
double scale2(double x, int n) noexcept {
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
int exponent_of(double x) noexcept {
  const int biased = static_cast<int>((bits_of(x) >> 52) & 0x7FF);
  if (biased != 0) return biased - 1023;
  return exponent_of(x * 0x1p54) - 54;
}

// Whether a finite x is a whole number; doubles of 2^52 and up all are.
bool is_whole(double x) noexcept {
  const double a = abs_of(x);
  if (a >= 0x1p52) return true;
  return static_cast<double>(static_cast<std::int64_t>(a)) == a;
}

bool is_odd_whole(double x) noexcept {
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
double nearest_whole(double t, int* n) noexcept {
  constexpr double kShifter = 0x1.8p52;
  const double s = t + kShifter;
  *n = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_of(s)));
  return s - kShifter;  // exact
}

// The same, as an int only.
int nearest_int(double t) noexcept {
  int n;
  nearest_whole(t, &n);
  return n;
}

// ---- Ziv's rounding test --------------------------------------------------------

// Relative error bounds of the fast paths, with a margin of at least 4 over
// the error worked out for each.
constexpr double kFastExpErr = 0x1p-64;
constexpr double kFastLogErr = 0x1p-64;
constexpr double kFastPowLogErr = 0x1p-72;  // pow_log_fast
constexpr double kFastTrigErr = 0x1p-63;  // sin_cos_fast: 2^-65
constexpr double kFastTanErr = 0x1p-62;   // its quotient: 2^-64
constexpr double kFastAtanErr = 0x1p-65;

// Whether every value within `err` of hi + lo rounds to one double, *out.
// (Rounding is monotonic, so the two ends decide; err is far above the
// rounding of lo - err and lo + err themselves. hi + lo need not be
// normalised: with |lo| below 2^-16 |hi|, as the fast paths leave it, those
// roundings are below 2^-69 |hi|, and every err here is 2^-65 |hi| or more
// with a margin of 4; the accurate step's are normalised. The sign of err
// does not matter.)
bool settled(double hi, double lo, double err, double* out) noexcept {
  const double a = hi + (lo - err);
  const double b = hi + (lo + err);
  if (a != b) return false;
  *out = a;
  return true;
}

// ---- exp ------------------------------------------------------------------------

// exp(x) = m * 2^k, m within [0.7, 1.42].
struct Scaled {
  DD m;
  int k;
};

constexpr int kExpHalvings = 8;  // r / 2^8 keeps the Taylor series short
constexpr int kExpDegree = 10;   // |r / 2^8| < 2^-9.5: the next term is below 2^-120 of the sum

// For |x.hi| below 746.
Scaled exp_parts(DD x) noexcept {
  // x = k ln2 + r, |r| <= ln2 / 2; k * kLn2A is exact, so r is exact to ~2^-150.
  const double t = x.hi * kInvLn2.hi;
  const int k = nearest_int(t);
  const double kd = k;
  DD r = add(two_sum(x.hi, -(kd * kLn2A)), x.lo);
  r = add(r, neg(two_prod(kd, kLn2B)));
  r = add(r, -(kd * kLn2C));

  // expm1(s) for s = r / 2^8 by Taylor's series, then expm1(2s) = e (2 + e), eight times.
  const double shrink = 0x1p-8;
  const DD s{r.hi * shrink, r.lo * shrink};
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

LogParts log_parts(double x) noexcept {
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
DD log_dd(const LogParts& parts) noexcept {
  if (parts.e == 0) return parts.lm;
  const double ed = parts.e;
  DD l = add(DD{ed * kLn2A, 0.0}, two_prod(ed, kLn2B));
  l = add(l, ed * kLn2C);
  return add(l, parts.lm);
}

// ---- sin, cos, tan --------------------------------------------------------------

// x = q pi/2 + r (mod 2 pi), |r| <= pi/4.
struct Reduced {
  DD r;
  int q;
};

constexpr int kProductWords = 10;  // a 53-bit mantissa times eight words of 2/pi
constexpr int kWindowWords = 8;    // words of 2/pi used: enough for 2^-169

// The 32 bits of `p` from bit `pos` up (bits outside p read as zero).
std::uint32_t bits32(const std::uint32_t (&p)[kProductWords], int pos) noexcept {
  if (pos <= -32 || pos >= 32 * kProductWords) return 0;
  const int limb = pos >= 0 ? pos / 32 : -1;
  const int off = pos - 32 * limb;
  const std::uint64_t lo = limb >= 0 ? p[limb] : 0;
  const std::uint64_t hi = limb + 1 < kProductWords ? p[limb + 1] : 0;
  return static_cast<std::uint32_t>(((hi << 32) | lo) >> off);
}

// Cody and Waite's reduction for |x| below 2^20: k * kHalfPiA, k * kHalfPiB
// and k * kHalfPiC are exact, and so are the subtractions; k * kHalfPiD
// rounds within 2^-137 and pi/2 beyond it is below 2^-157: r is exact to
// 2^-135, 2^-105 of itself when it is not below 2^-30 (false otherwise, and
// Payne and Hanek's reduction takes over).
KADRO_NUMERIC_INLINE bool reduce_small(double x, Reduced* out) noexcept {
  const double t = x * kTwoByPi;
  int k;
  const double kd = nearest_whole(t, &k);
  const double r1 = x - kd * kHalfPiA;  // Sterbenz: x and k * kHalfPiA are within a factor 2
  const DD r2 = two_sum(r1, -(kd * kHalfPiB));
  const DD r3 = two_sum(r2.hi, -(kd * kHalfPiC));  // k * kHalfPiC is exact too
  const DD r = fast_two_sum(r3.hi, r3.lo + (r2.lo - kd * kHalfPiD));
  if (abs_of(r.hi) < 0x1p-30) return false;
  *out = Reduced{r, k & 3};
  return true;
}

// Payne and Hanek's reduction: x * 2/pi modulo 4, from the bits of 2/pi
// that matter for x's exponent, in integer arithmetic.
Reduced reduce(double x) noexcept {
  const double ax = abs_of(x);
  if (ax <= kQuarterPi) return Reduced{DD{x, 0.0}, 0};
  Reduced small;
  if (ax < 0x1p20 && reduce_small(x, &small)) return small;

  // ax = mant * 2^exp2, mant a 53-bit whole number (ax is normal here).
  const std::uint64_t b = bits_of(ax);
  const std::uint64_t mant = (b & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int exp2 = static_cast<int>(b >> 52) - 1075;

  // Words of 2/pi whose every product bit is a multiple of 4 are skipped.
  const int first = exp2 >= 34 ? (exp2 - 34) / 32 + 1 : 0;
  std::uint32_t prod[kProductWords] = {};
  const std::uint32_t mant_words[2] = {static_cast<std::uint32_t>(mant),
                                       static_cast<std::uint32_t>(mant >> 32)};
  for (int a = 0; a < 2; ++a) {
    std::uint64_t carry = 0;
    for (int k = 0; k < kWindowWords; ++k) {
      const std::uint64_t w = kTwoOverPi[first + kWindowWords - 1 - k];  // little-endian order
      const std::uint64_t t = w * mant_words[a] + prod[k + a] + carry;
      prod[k + a] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    prod[kWindowWords + a] = static_cast<std::uint32_t>(carry);
  }

  // The binary point of ax * 2/pi lies `point` bits up in prod.
  const int point = 32 * (first + kWindowWords) - exp2;
  int q = static_cast<int>(bits32(prod, point) & 3);
  // The fraction's 192 bits, most significant word first. From a half up it
  // is replaced by 1 - fraction (two's complement, exact) and q moves up one,
  // before any rounding: 1 - fraction may be as small as 2^-62, and computed
  // in doubles it would keep only the bits left over from the leading ones.
  std::uint32_t frac[6];
  for (int i = 0; i < 6; ++i) frac[i] = bits32(prod, point - 32 * (i + 1));
  bool flip = false;
  if ((frac[0] >> 31) != 0) {
    std::uint64_t borrow = 0;
    for (int i = 5; i >= 0; --i) {
      const std::uint64_t t = std::uint64_t{0} - frac[i] - borrow;
      frac[i] = static_cast<std::uint32_t>(t);
      borrow = (t >> 32) != 0 ? 1 : 0;
    }
    q += 1;
    flip = true;
  }
  DD f{0.0, 0.0};
  for (int i = 0; i < 6; ++i) f = add(f, scale2(static_cast<double>(frac[i]), -32 * (i + 1)));
  // The 192 bits of the window err by less than 2^-170 (the bits of 2/pi
  // beyond it); the fraction is at least 2^-62 (the closest a double comes
  // to a multiple of pi/2), so f errs by less than 2^-106 of itself, and r
  // by less than 2^-104 after the product with pi/2.
  DD r = mul(f, kHalfPi);
  if (flip) r = neg(r);
  if (negative_sign(x)) {
    r = neg(r);
    q = -q;
  }
  return Reduced{r, q & 3};
}

constexpr int kSinDegree = 27;  // |r| <= pi/4: the next term is below 2^-110 of the sum
constexpr int kCosDegree = 28;

struct SinCos {
  DD s, c;
};

// Coefficient (-1)^(n/2) / n! of the sine or cosine series.
DD series_coefficient(int n) noexcept {
  return (n / 2) % 2 == 0 ? kInvFactorial[n] : neg(kInvFactorial[n]);
}

SinCos sin_cos(DD r) noexcept {
  const DD r2 = mul(r, r);
  DD ps = series_coefficient(kSinDegree);
  for (int n = kSinDegree - 2; n >= 1; n -= 2) ps = add(mul(ps, r2), series_coefficient(n));
  DD pc = series_coefficient(kCosDegree);
  for (int n = kCosDegree - 2; n >= 0; n -= 2) pc = add(mul(pc, r2), series_coefficient(n));
  return SinCos{mul(r, ps), pc};
}

// ---- atan -----------------------------------------------------------------------

constexpr int kAtanDegree = 15;  // |u| <= 2^-7: the next term is below 2^-112 of the sum

// atan(y) for y in [0, 1].
DD atan_unit(DD y) noexcept {
  // atan(y) = atan(c) + atan(u), c = j / 64 nearest, u = (y - c) / (1 + y c).
  const int j = nearest_int(y.hi * 64.0);
  const double c = j / 64.0;  // kAtanTable's entry 2 j
  const DD u = div(add(y, -c), add(mul(y, c), 1.0));
  const DD u2 = mul(u, u);
  DD p = kInverse[kAtanDegree];
  if ((kAtanDegree / 2) % 2 != 0) p = neg(p);
  for (int n = kAtanDegree - 2; n >= 1; n -= 2) {
    p = add(mul(p, u2), (n / 2) % 2 == 0 ? kInverse[n] : neg(kInverse[n]));
  }
  return add(kAtanTable[2 * j], mul(u, p));
}

// ---- Fast paths -----------------------------------------------------------------

// exp(xh + xl) = (hi + lo) 2^k, relative error below 2^-67 (a few roundings
// below 2^-70 each, beside each part), for |xh| <= 708.
struct FastExp {
  double hi, lo;
  int k;
};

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

// ln(1 + r) = rh - q/2 + rest, for log_fast and log2_fast (q as in Square,
// q_lo in `rest`).
struct Log1pParts {
  double q, rest;
};

KADRO_NUMERIC_INLINE Log1pParts log1p_parts(const LogReduced& red) noexcept {
  // ln(1 + r) = r - r^2/2 + r^3/3 - ... to r^9/9: the next term is below
  // 2^-73 of r. rl enters as rl (1 - rh + rh^2), its next term below 2^-75
  // of r. The tail rh^3 (1/3 - rh/4 + ...), below 2^-17.2 of r, errs by
  // less than 5.5 roundings, 2^-50.5 of itself: 2^-67.8 of r (rh2 is rh^2
  // rounded); the sum `rest`, below 2^-17 of r, adds three roundings below
  // 2^-70 of r.
  const double rh = red.rh;
  const Square sq = square_of(rh);
  const double rh2 = sq.rh2;
  const double poly = (kInverse[3].hi - rh * kInverse[4].hi) +
                      rh2 * ((kInverse[5].hi - rh * kInverse[6].hi) +
                             rh2 * ((kInverse[7].hi - rh * kInverse[8].hi) + rh2 * kInverse[9].hi));
  const double tail = (rh2 * rh) * poly;
  const double corr = red.rl * ((1.0 - rh) + rh2);
  return Log1pParts{sq.q, (corr - 0.5 * sq.q_lo) + tail};
}

// ln x for finite x > 0, relative error below 2^-67 (the rounding test uses
// 2^-64). No division and no branch beyond the subnormal one: the cost is
// in the dependent chain, kept short.
DD log_fast(double x) noexcept {
  const LogReduced red = log_reduce(x);
  const Log1pParts lp = log1p_parts(red);
  // ln x = e ln2 + ln c + rh - q/2 + rest. e kLn2A + lc_hi is exact: both
  // are multiples of 2^-42 below 2^10. Its sums with rh and -q/2 are exact
  // without two_sum: the table's ln c, when not zero, is at least 1.97 times
  // any r of its interval (the generator's intervals, checked by
  // tools/check-numeric/bounds.cpp), and e ln2 + ln c is at least 0.34 when
  // e != 0; so |e kLn2A + lc_hi| >= |rh| or it is zero, and then |s1.hi| >=
  // |q| / 2. The low words, below 2^-17 of r or 2^-42 (whichever is larger),
  // add roundings below 2^-70 of the answer, which is at least r / 1.15 or
  // 2^-8 (e = 0) or 0.34 (e != 0). e kLn2B rounds within 2^-85 of e ln2 and
  // kLn2C left out is below 2^-92 of it; lc_lo is ln c to 2^-96. In all,
  // below 2^-67.
  const double ed = red.e;
  const DD s1 = fast_two_sum(ed * kLn2A + red.entry->lc_hi, red.rh);
  const DD s2 = fast_two_sum(s1.hi, -0.5 * lp.q);
  const double low = (s1.lo + s2.lo + (red.entry->lc_lo + ed * kLn2B)) + lp.rest;
  return DD{s2.hi, low};  // |low| < 2^-16 |s2.hi|, as the rounding test takes it
}

// log2 x for finite x > 0, relative error below 2^-67, as log_fast: e +
// log2 c + (rh - q/2 + rest) / ln2. rh - q/2 = sh + sl exactly (|q|/2 <
// |rh|). sh / ln2 = is.hi ss.hi (exact; is = 1 / ln2 and ss = sh split by
// bits) + is.hi ss.lo + is.lo sh, the latter below 2^-24 of it and rounded
// within 2^-76; sl + rest (below 2^-17 of r) and its product with
// kInvLn2.hi add roundings below 2^-70 of the answer, as do the low words'
// sums. e + l2_hi is exact
// (multiples of 2^-42 below 2^11), and at least 1.9 times |is.hi ss.hi| or
// zero, as in log_fast (log2 c and that are ln c and rh - q/2 times the same
// 1 / ln2). Whole powers of two come out exact.
DD log2_fast(double x) noexcept {
  const LogReduced red = log_reduce(x);
  const Log1pParts lp = log1p_parts(red);
  const DD sh = fast_two_sum(red.rh, -0.5 * lp.q);
  const double v = sh.lo + lp.rest;
  const DD is = split_bits(kInvLn2);
  const DD ss = split_bits(sh.hi);
  const double p_lo = is.hi * ss.lo + is.lo * sh.hi;
  const DD s1 = fast_two_sum(static_cast<double>(red.e) + red.entry->l2_hi, is.hi * ss.hi);
  const double low = (s1.lo + red.entry->l2_lo) + (p_lo + kInvLn2.hi * v);
  return DD{s1.hi, low};  // as log_fast's
}

// ln x = hi + lo (normalised) for finite x > 0, relative error below 2^-74,
// for pow, where the error is multiplied by |y ln x| up to 2^9.5. As
// log_fast, with r^3/3 taken to 2^-70 of itself and the series to r^10/10.
KADRO_NUMERIC_INLINE DD pow_log_fast(double x) noexcept {
  // ln(1 + r) = rh - rh^2/2 + rh^3/3 - rh^4 (1/4 - rh/5 + ... + rh^6/10)
  // + rl (1 - rh + rh^2), |r| < 2^-7.8, |rl| <= 2^-53 |rh|; the terms left
  // out are below 2^-76 of r (rl rh^3 the largest), and |r| is at most 1.05
  // times |ln x| (the table's ln c is at least 1.97 |r| or zero).
  const LogReduced red = log_reduce(x);
  const double rh = red.rh;
  const Square sq = square_of(rh);
  const DD rs = sq.rs;
  const double q = sq.q;
  const double q_lo = sq.q_lo;
  const double rh2 = sq.rh2;
  // rh^3 = c3 + c3_lo within 2^-75 of it: c3 = rh rh2 rounded; rh rh2 - c3
  // from the bit splits (rs.hi bs.hi - c3 is exact, 28 bits; the other
  // products, below 2^-23 of c3, round within 2^-76 of it); rh (rh^2 -
  // rh2) with rh^2 - rh2 = (q - rh2) + q_lo (Sterbenz: exact).
  const DD bs = split_bits(rh2);
  const double c3 = rh * rh2;
  const double c3_lo = ((rs.hi * bs.hi - c3) + (rs.hi * bs.lo + rs.lo * bs.hi)) +
                       (rs.lo * bs.lo + rh * ((q - rh2) + q_lo));
  // rh^3 / 3 = t3 + t3_lo: t3 exact (split by bits), t3_lo below 2^-23 of
  // it, rounded within 2^-75 of it; 1/3 to 2^-78 (ts.lo's rounding).
  const DD cs = split_bits(c3);
  const DD ts = split_bits(kInverse[3]);
  const double t3 = cs.hi * ts.hi;
  const double t3_lo = cs.hi * ts.lo + (cs.lo + c3_lo) * kInverse[3].hi;
  // rh^4 (...), below 2^-25.4 of r, errs by less than 6 roundings (2^-50.4
  // of itself, 2^-75.8 of r).
  const double poly = (-kInverse[4].hi + rh * kInverse[5].hi) +
                      rh2 * ((-kInverse[6].hi + rh * kInverse[7].hi) +
                             rh2 * ((-kInverse[8].hi + rh * kInverse[9].hi) - rh2 * kInverse[10].hi));
  const double tail = (rh2 * rh2) * poly;
  const double corr = red.rl * ((1.0 - rh) + rh2);
  // The sums: e kLn2A + lc_hi exact, then rh, -q/2 + t3 (|q|/2 > |t3|) and
  // -q/2 + t3 added exactly as in log_fast; the low words (each below 2^-25
  // of r or 2^-52 of ln x) add five roundings, within 2^-75.8 of ln x.
  const double ed = red.e;
  const DD s1 = fast_two_sum(ed * kLn2A + red.entry->lc_hi, rh);
  const DD m1 = fast_two_sum(-0.5 * q, t3);
  const DD s2 = fast_two_sum(s1.hi, m1.hi);
  // (s2.lo, which comes last, is added last.)
  const double small = ((corr - 0.5 * q_lo) + t3_lo) + tail;
  const double words = (s1.lo + m1.lo) + (red.entry->lc_lo + ed * kLn2B);
  return fast_two_sum(s2.hi, (small + words) + s2.lo);
}

// sin r and cos r for |r| <= pi/4 (r.lo included), relative error below
// 2^-65. The largest part: cos t - 1 errs by up to 1.5 2^-52 of itself (t2
// and two sums rounded), and S (cos t - 1) is at most 2^-14 of the answer
// (at j = 1, r near 1/128, where S cos t and C sin t nearly halve each
// other), so 2^-65.4; the other roundings add less than 2^-67.
struct SinCosFast {
  DD s, c;
};

// Only the values asked for are computed (the other is left zero).
KADRO_NUMERIC_INLINE SinCosFast sin_cos_fast(DD r, bool want_sin, bool want_cos) noexcept {
  // |r| = a + t with a = j/64 nearest, |t| <= 1/128; a - |r.hi| is exact.
  const bool negative = r.hi < 0.0;
  const double ar = negative ? -r.hi : r.hi;
  int j;
  const double th = ar - nearest_whole(ar * 64.0, &j) / 64.0;
  const double tl = negative ? -r.lo : r.lo;

  // cos t - 1 and sin t - th; the next terms are below 2^-74 of each.
  const double t2 = th * th;
  const double cm1 = -(0.5 * t2 + th * tl) +
                     t2 * t2 * (kInvFactorial[4].hi + t2 * (-kInvFactorial[6].hi + t2 * kInvFactorial[8].hi));
  const double sm = tl + th * t2 * (-kInvFactorial[3].hi + t2 * (kInvFactorial[5].hi - t2 * kInvFactorial[7].hi));

  // sin(a + t) = S cos t + C sin t, cos(a + t) = C cos t - S sin t
  const DD sa = kSinTable[j];
  const DD ca = kCosTable[j];
  SinCosFast out{{0.0, 0.0}, {0.0, 0.0}};
  if (want_sin) {
    const DD ps = two_prod(ca.hi, th);
    const DD ss = two_sum(sa.hi, ps.hi);
    out.s = fast_two_sum(ss.hi, ss.lo + (ps.lo + (sa.lo + (sa.hi * cm1 + (ca.hi * sm + ca.lo * th)))));
    if (negative) out.s = neg(out.s);
  }
  if (want_cos) {
    const DD pc = two_prod(sa.hi, th);
    const DD cs = two_sum(ca.hi, -pc.hi);
    out.c = fast_two_sum(cs.hi, cs.lo + (-pc.lo + (ca.lo + (ca.hi * cm1 - (sa.hi * sm + sa.lo * th)))));
  }
  return out;
}

// a / b for double-doubles: the sum of their relative errors plus 2^-100.
KADRO_NUMERIC_INLINE DD div_fast(DD a, DD b) noexcept {
  // One division: qh = a.hi / b.hi within 2^-52; the remainder a.hi - qh
  // b.hi is exact (Dekker's product, then Sterbenz), and ql follows within
  // 2^-51 of q - qh.
  const double inv = 1.0 / b.hi;
  const double qh = a.hi * inv;
  const DD p = two_prod(qh, b.hi);
  const double ql = (((a.hi - p.hi) - p.lo) + a.lo - qh * b.lo) * inv;
  return fast_two_sum(qh, ql);
}

// atan's and atan2's fast path: K + s atan(a / b) for 0 < a <= b, both
// scaled by one power of two so that b lies in [1, 2) and a is normal (so a
// >= 2^-601 here), with (K, s) the angle's case (kAtanCases). Relative error
// below 2^-67.5 (worked out beside each part), no branch, one division.
struct AtanCase {
  DD k;
  double s;
};

// Case steep + 2 * x_left (|y| > |x|, x < 0): t, pi/2 - t, pi - t, pi/2 + t.
constexpr AtanCase kAtanCases[4] = {{{0.0, 0.0}, 1.0}, {kHalfPi, -1.0}, {kPi, -1.0}, {kHalfPi, 1.0}};

KADRO_NUMERIC_INLINE DD atan_ratio_fast(double a, double b, int k) noexcept {
  // q = a / b, c = j / 128 near q: atan q = atan c + atan u, u = (q - c) /
  // (1 + q c) = (a - c b) / (b + c a). j comes without a division: r =
  // kAtanRecip[b's first 8 fraction bits] is within 2^-9 of 1 / b (the
  // generator checks it), so qa = a r (rounded) is within 2^-8.99 q of q,
  // and the shifter rounds qa to a multiple of 1/128 (j = 0 .. 128; qa <
  // 1 + 2^-8): |q - c| <= 2^-8 + 2^-8.99 q. Over q in [0, 1] and the c each
  // q can get, |u| <= 2^-7.91 (widest near q = 0.24) and |u| <= 1.004 atan q
  // (where j = 1 starts); j >= 1 only for q > 2^-8.01.
  constexpr double kShifter = 0x1.8p45;  // its ulp is 1/128
  const double qa = a * kAtanRecip[(bits_of(b) >> 44) & 0xFF];
  const double cs = qa + kShifter;
  const int j = static_cast<int>(bits_of(cs) & 0xFF);
  const double c = cs - kShifter;  // exact
  const AtanCase ks = kAtanCases[k];

  // D = b + c a = dh + dl, dh rounded for the division. c has at most 8
  // significant bits, so c times a's 26-bit halves is exact; b - dh is exact
  // (Sterbenz: b <= dh <= 2b), and so is its sum with c ah (with c != 0,
  // a > 2^-8.01: both are multiples of 2^-52 and the sum is below 2^-24);
  // adding c al (|dl| <= 2^-51) rounds within 2^-104. With c = 0 all is
  // exact. D >= 1.
  const double dh = b + c * a;
  const double inv = 1.0 / dh;
  const DD as = split(a);
  const double dl = ((b - dh) + c * as.hi) + c * as.lo;

  // N = s (a - c b) = nh + nl, from s a and s b (exact): b's halves times c
  // are exact, and so are the two sums; nl rounds within 2^-111 (with c != 0
  // both low words are below 2^-59; with c = 0, nl = 0). The sign s rides in
  // the numerator: U = N / D = s u, and its series comes out signed.
  const double sa = ks.s * a;
  const DD bs = split(ks.s * b);
  const DD n1 = two_sum(sa, -(c * bs.hi));
  const DD n2 = two_sum(n1.hi, -(c * bs.lo));
  const double nh = n2.hi;
  const double nl = n2.lo + n1.lo;

  // U = uh + ul: uh = nh / dh within 2^-52 of itself (two roundings); the
  // remainder nh - uh dh is exact (Dekker's product, then Sterbenz). N - uh D
  // is below 2^-52 |nh| + 2^-57, its three roundings add 2^-53 of that each,
  // and ul = that / dh errs by 2^-52 of itself: with |nh| <= 4 |U| (D < 4),
  // U is within 2^-100 of itself plus 2^-108, 2^-99 of the answer (which is
  // at least 2^-8.01 when c != 0; with c = 0 the 2^-108 is not there).
  const double uh = nh * inv;
  const DD pu = two_prod(uh, dh);
  const double ul = ((((nh - pu.hi) - pu.lo) + nl) - uh * dl) * inv;

  // atan U = U - U^3/3 + U^5/5 - U^7/7 + U^9/9: the next term is below
  // 2^-82.5 of |U|. The series runs on uh (Estrin's order); ul enters as ul
  // (1 - uh^2), two roundings below 2^-103 of |U|, leaving out uh^4 ul,
  // below 2^-82 of |U|. The tail -U^3/3 + ..., below 2^-17.42 |U|, takes at
  // most 6.76 roundings of 2^-53 of itself: u2, u3, u3 p, 1/3 as a double
  // (0.76), p's two sums and the last sum below: 2^-67.66 of |U|, so below
  // 2^-67.65 of atan q.
  const double u2 = uh * uh;
  const double u4 = u2 * u2;
  const double p = (-kInverse[3].hi + u2 * kInverse[5].hi) + u4 * (-kInverse[7].hi + u2 * kInverse[9].hi);
  const double tail = (uh * u2) * p;

  // K + s atan c + U: K + s atan c as b1 + blo (the table within 2^-106 of
  // atan c, K within 2^-107, the low words' sum within 2^-105) is at most
  // 2.01 times the answer: with K = 0 it is atan c <= 2.01 atan q, otherwise
  // it is at least pi/4 and |U| <= 2^-7.9. Its sum with uh is exact
  // (two_sum), the low words (below 2^-51 of the answer) add roundings below
  // 2^-104 of it. In all below 2^-67.6 of the answer.
  const DD aj = kAtanTable[j];
  const DD b1 = two_sum(ks.k.hi, ks.s * aj.hi);
  const double blo = b1.lo + (ks.k.lo + ks.s * aj.lo);
  const DD f1 = two_sum(b1.hi, uh);
  return DD{f1.hi, ((f1.lo + blo) + (ul - u2 * ul)) + tail};  // below 2^-16 |f1.hi|, as the rounding test takes it
}

// n 2^e rounded to the nearest double once, ties to even, subnormal and
// infinite answers included.
double round_scaled(std::uint64_t n, int e) noexcept {
  if (n == 0) return 0.0;
  const int top = e + 64 - __builtin_clzll(n);  // n 2^e < 2^top
  if (top > 1024) return kInf;
  const int lsb = top - 53 < -1074 ? -1074 : top - 53;  // weight of the last bit kept
  if (lsb <= e) return scale2(static_cast<double>(n), e);  // at most 53 bits: exact
  const int drop = lsb - e;
  if (drop > 64) return 0.0;  // below a quarter of 2^-1074
  const std::uint64_t kept = drop == 64 ? 0 : n >> drop;
  const std::uint64_t rest = drop == 64 ? n : n & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  const std::uint64_t q = kept + ((rest > half || (rest == half && (kept & 1) != 0)) ? 1 : 0);
  return scale2(static_cast<double>(q), lsb);  // q <= 2^53: exact, or infinity past the top
}

// x^y for finite x > 0 and y a whole number of 1/64ths, when the exact
// answer is a dyadic number of at most 64 significant bits, rounded once,
// ties to even, subnormal answers included; false otherwise. x = odd 2^e2:
// x^y is dyadic only when odd is 1 (a power of two), or y >= 1 and
// x^(1/2^j) is exact for y's denominator 2^j; then odd^y needs 2 or more
// bits per factor, so y > 63 with odd > 1 never fits, and neither can it
// lie on a midpoint (54 significant bits). These are the only arguments
// whose answer can be exactly a double or halfway between two, where the
// other steps' rounding tests could never settle.
bool pow_exact(double x, double y, double* out) noexcept {
  const std::uint64_t b = bits_of(x);
  const int biased = static_cast<int>(b >> 52);
  std::uint64_t odd = b & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) odd |= std::uint64_t{1} << 52;
  int e2 = (biased != 0 ? biased : 1) - 1075;
  while ((odd & 1) == 0) {
    odd >>= 1;
    ++e2;
  }
  // Square roots while y is not whole: exact only when e2 is even and odd a square.
  constexpr int kMaxRoots = 6;  // y * 64 is whole
  for (int j = 0; !is_whole(y); ++j) {
    if (j == kMaxRoots || (e2 & 1) != 0) return false;
    const std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(odd)));  // exact for a square
    if (r * r != odd) return false;
    odd = r;
    e2 /= 2;
    y *= 2.0;
  }
  const double ey = e2 * y;  // exact below 2^53; beyond it the answer overflows or vanishes
  if (odd == 1) {
    if (ey > 1023.0) {
      *out = kInf;
    } else if (ey >= -1074.0) {
      *out = scale2(1.0, static_cast<int>(ey));
    } else {
      *out = 0.0;  // 2^-1075 is halfway to 2^-1074 and goes to the even 0
    }
    return true;
  }
  if (y < 1.0 || y > 63.0) return false;
  std::uint64_t q = 1;
  for (int i = 0; i < static_cast<int>(y); ++i) {
    if (q > ~std::uint64_t{0} / odd) return false;  // more than 64 bits
    q *= odd;
  }
  *out = round_scaled(q, static_cast<int>(ey));
  return true;
}

// ---- The last step: 256-bit arithmetic (big_float.hpp) ----------------------------

// Relative error bounds of the last step's results, as powers of two (worked
// out beside each function below, with a margin). The hardest cases of the
// published lists need about 53 + 1 + 153 = 207 correct bits (pow), all
// others fewer than 140.
constexpr int kBigExpErrBits = 240;
constexpr int kBigLogErrBits = 240;
constexpr int kBigTrigErrBits = 240;
constexpr int kBigAtanErrBits = 240;
constexpr int kBigPowErrBits = 230;

Big big_ln2() noexcept { return Big{1, 0, {kLn2Limbs[0], kLn2Limbs[1], kLn2Limbs[2], kLn2Limbs[3]}}; }
Big big_half_pi() noexcept {
  return Big{1, 1, {kHalfPiLimbs[0], kHalfPiLimbs[1], kHalfPiLimbs[2], kHalfPiLimbs[3]}};
}
Big big_one() noexcept { return big_of(1.0); }
Big big_of_dd(DD a) noexcept { return add(big_of(a.hi), big_of(a.lo)); }

// a rounded to the nearest double, ties to even, subnormal and infinite
// answers included: one rounding of the 256-bit value.
double round_nearest(const Big& a) noexcept {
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
  return a.sign < 0 ? -v : v;
}

// Ziv's test for the last step: whether every value within 2^-err_bits of
// |a| of a rounds to one double, *out (the rounding of a either way).
bool big_settled(const Big& a, int err_bits, double* out) noexcept {
  *out = round_nearest(a);
  if (is_zero(a)) return true;
  const Big err{1, a.exp - err_bits + 1, {std::uint64_t{1} << 63, 0, 0, 0}};  // 2^(exp - err_bits) >= that
  const double lo = round_nearest(sub(a, err));
  const double hi = round_nearest(add(a, err));
  return bits_of(lo) == bits_of(hi);
}

// e^x for |x| < 2^11. x = k ln2 + r (k ln2 errs by |k| 2^-255, under 2^-244),
// s = r / 2^12, |s| < 2^-13: expm1(s) by Taylor's series to s^17/17! (the
// rest is below 2^-280 of it), nested so that each of its 16 steps adds
// under 2^-252; then expm1(2s) = e (2 + e) twelve times, each adding two
// operations' error to e's: below 2^-243 of e^x in all, to which the error
// of x itself adds (an absolute error d of x is a relative one of e^x).
Big big_exp(const Big& x) noexcept {
  const double xd = round_nearest(x);
  const int k = nearest_int(xd * kInvLn2.hi);
  const Big r = sub(x, mul(big_of(static_cast<double>(k)), big_ln2()));
  const Big s = scale(r, -12);
  const Big one = big_one();
  Big p = one;
  for (int n = 17; n >= 2; --n) p = add(one, div_small(mul(s, p), static_cast<std::uint64_t>(n)));
  Big e = mul(s, p);
  for (int i = 0; i < 12; ++i) e = mul(e, add(e, big_of(2.0)));
  return scale(add(one, e), k);
}

// ln m for m in [sqrt(1/2), sqrt(2)): 2 atanh z, z = (m - 1) / (m + 1)
// (m - 1 and m + 1 exact, z within 2^-250 of itself), |z| < 0.172: the
// series to z^105/105 leaves less than 2^-268 of it; 52 nested steps of
// three operations each, every step's error shrunk by z^2 < 2^-5 on the way
// out: below 2^-248 of ln m.
Big big_log_mantissa(double m) noexcept {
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
Big big_log(double x, int* e_out, Big* lm_out) noexcept {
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

// x = q pi/2 + r (mod 2 pi), |r| <= pi/4, r to 256 bits. Payne and Hanek's
// reduction with 384 bits of 2/pi from the one whose product bits are worth
// 2 and 1: the bits beyond err by less than 2^-329 in the fraction, which
// is at least 2^-62 (see reduce): r errs by less than 2^-252 of itself
// after the truncation to 256 bits and the product with pi/2 (itself
// within 2^-255).
struct BigReduced {
  Big r;
  int q;
};

std::uint64_t two_over_pi_bits(int start) noexcept {  // bits start .. start + 63 (bit 1 is worth 1/2)
  const int z = start - 1;
  U128 v = 0;  // three words from the one holding `start`
  for (int i = 0; i < 3; ++i) {
    const int word = z / 32 + i;
    v = (v << 32) | (word < 56 ? kTwoOverPi[word] : 0);
  }
  return static_cast<std::uint64_t>(v >> (32 - z % 32));
}

BigReduced big_reduce(double x) noexcept {
  const double ax = abs_of(x);
  if (ax <= kQuarterPi) return BigReduced{big_of(x), 0};
  const std::uint64_t b = bits_of(ax);
  const std::uint64_t mant = (b & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int exp2 = static_cast<int>(b >> 52) - 1075;  // ax = mant 2^exp2
  // bits of 2/pi before `first` give multiples of 4
  const int first = exp2 - 1 > 1 ? exp2 - 1 : 1;
  constexpr int kWords = 6;
  std::uint64_t w[kWords];  // most significant first
  for (int i = 0; i < kWords; ++i) w[i] = two_over_pi_bits(first + 64 * i);
  // p = mant * w, little-endian words
  std::uint64_t p[kWords + 1];
  std::uint64_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    const U128 t = static_cast<U128>(mant) * w[kWords - 1 - i] + carry;
    p[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  p[kWords] = carry;
  // ax 2/pi = p 2^(exp2 - first - 383) mod 4: the binary point is `point` bits up.
  const int point = first + 64 * kWords - 1 - exp2;
  auto bit = [&](int pos) { return static_cast<int>((p[pos / 64] >> (pos % 64)) & 1); };
  int q = bit(point) + 2 * bit(point + 1);
  // fraction: bits 0 .. point - 1 of p
  const int words = (point + 63) / 64;
  std::uint64_t f[kWords + 1];
  for (int i = 0; i < words; ++i) f[i] = p[i];
  if (point % 64 != 0) f[words - 1] &= (std::uint64_t{1} << (point % 64)) - 1;
  int sign = 1;
  if (bit(point - 1) != 0) {  // from a half up: 1 - fraction, exactly
    std::uint64_t borrow = 0;
    for (int i = 0; i < words; ++i) {
      const std::uint64_t t = f[i];
      f[i] = 0 - t - borrow;
      borrow = (t != 0 || borrow != 0) ? 1 : 0;
    }
    if (point % 64 != 0) f[words - 1] &= (std::uint64_t{1} << (point % 64)) - 1;
    q += 1;
    sign = -1;
  }
  std::uint64_t be[kWords + 1];  // most significant first
  for (int i = 0; i < words; ++i) be[i] = f[words - 1 - i];
  Big r = mul(make_big(sign, 64 * words - point, be, words), big_half_pi());
  if (negative_sign(x)) {
    r = neg(r);
    q = -q;
  }
  return BigReduced{r, q & 3};
}

// sin r and cos r for |r| <= 0.8 by Taylor's series to r^55/55! and
// r^56/56! (the rest is below 2^-265 of each), nested: each of the 28 steps
// adds three operations' error, shrunk by r^2/6 < 0.11 on the way out, and
// the input's relative error d adds d to sin and d r^2 to cos: below 2^-250
// of each beyond r's own error.
void big_sin_cos(const Big& r, Big* s, Big* c) noexcept {
  const Big one = big_one();
  const Big r2 = mul(r, r);
  Big p = one;
  for (int n = 27; n >= 1; --n) p = sub(one, div_small(mul(p, r2), static_cast<std::uint64_t>(2 * n * (2 * n + 1))));
  *s = mul(r, p);
  p = one;
  for (int n = 28; n >= 1; --n) p = sub(one, div_small(mul(p, r2), static_cast<std::uint64_t>((2 * n - 1) * 2 * n)));
  *c = p;
}

// atan(y / x) for 0 < y <= x (exact 256-bit values) from t0, a double-double
// near it. With y = rho sin t, x = rho cos t, s = sin t0 and c = cos t0:
// y c - x s = rho sin(t - t0) and x c + y s = rho cos(t - t0), so the angle
// left is atan(u), u their quotient, and atan u = u - u^3/3 + u^5/5 leaves
// less than u^7/7 < 2^-280 of t once |u| < 2^-40 t (t0 is the accurate
// step's value, within 2^-96 of t: one round). y c and x s err by less than
// 2^-249 of rho sin t and rho sin t0 < 2 rho sin t, so u errs by less than
// 2^-246 sin t: the answer by less than 2^-245 of itself.
Big big_atan_ratio(const Big& y, const Big& x, DD t0) noexcept {
  Big t = big_of_dd(t0);
  for (int round = 0; round < 3; ++round) {
    Big s, c;
    big_sin_cos(t, &s, &c);
    const Big u = div(sub(mul(y, c), mul(x, s)), add(mul(x, c), mul(y, s)));
    const Big u2 = mul(u, u);
    // u (1 - u^2 (1/3 - u^2 / 5))
    const Big inner = sub(div_small(big_one(), 3), div_small(u2, 5));
    t = add(t, mul(u, sub(big_one(), mul(u2, inner))));
    if (is_zero(u) || u.exp < t.exp - 40) break;  // |u| < 2^-40 |t|: done
  }
  return t;
}

}  // namespace

// ---- The functions --------------------------------------------------------------

namespace {

// Relative error bound of the accurate (double-double) step, checked by its
// own rounding test: each double-double operation errs by less than 2^-104
// of its result (Dekker's and Knuth's exact products and sums, one final
// rounding of the low word), the longest chain (the sine and cosine series
// after the reduction, 2^-104 of r) has fewer than 40 operations whose
// errors are not shrunk by a small factor on the way out, and no step
// cancels more than a factor 2 (the ranges are kept so): below 2^-96, and
// the test uses 2^-92. A value whose test fails goes on to the last step.
constexpr double kAccurateErr = 0x1p-92;

}  // namespace

#ifdef KADRO_NUMERIC_COUNTERS
namespace {
const char* const kFunctionNames[kFunctionCount] = {"sin", "cos", "tan", "atan", "atan2", "exp", "log", "log2", "pow"};
std::uint64_t g_counts[kFunctionCount][kStepCount];
void count(Function f, Step s) noexcept { ++g_counts[f][s]; }
}  // namespace

std::uint64_t step_count(Function f, Step s) noexcept { return g_counts[f][s]; }
void reset_step_counts() noexcept { std::memset(g_counts, 0, sizeof g_counts); }
void print_step_counts(std::FILE* out) noexcept {
  std::fprintf(out, "%-6s %12s %12s %12s %12s %12s\n", "", "calls", "exact/tiny", "accurate", "last step", "last unsure");
  for (int f = 0; f < kFunctionCount; ++f) {
    std::fprintf(out, "%-6s", kFunctionNames[f]);
    for (int s = 0; s < kStepCount; ++s) std::fprintf(out, " %12llu", static_cast<unsigned long long>(g_counts[f][s]));
    std::fprintf(out, "\n");
  }
}
#else
namespace {
void count(Function, Step) noexcept {}
}  // namespace
#endif

namespace {

// The rounding of the last step's value, counted when its test fails (no
// argument of the published lists comes near).
double last_step(Function f, const Big& v, int err_bits) noexcept {
  count(f, kLastStep);
  double out;
  if (!big_settled(v, err_bits, &out)) count(f, kLastUnsure);
  return out;
}

// The accurate step's value hi + lo, rounded once when its test settles.
bool accurate(Function f, DD v, double* out) noexcept {
  count(f, kAccurateStep);
  return settled(v.hi, v.lo, abs_of(v.hi) * kAccurateErr, out);
}

}  // namespace

double exp(double x) noexcept {
  count(kExp, kCalls);
  // 2^-54 <= |x| < 709 in one test of the bits (a NaN's are above), and x >
  // -707: the fast path's range, where answers are normal and scaling is exact.
  const std::uint64_t ab = bits_of(x) & ~kSignBit;
  if (KADRO_NUMERIC_LIKELY(ab - bits_of(0x1p-54) < bits_of(709.0) - bits_of(0x1p-54))) {
    if (KADRO_NUMERIC_LIKELY(x > -707.0)) {
      const FastExp f = exp_fast(x, 0.0);
      double out;
      if (settled(f.hi, f.lo, f.hi * kFastExpErr, &out)) return out * pow2(f.k);
    }
  } else {
    if (is_nan(x)) return x + x;
    if (x > 710.0) return kInf;
    if (x < -746.0) return 0.0;
    // |x| < 2^-54: e^x lies between 1 and 1 + x + x^2, nearer 1 than the
    // halfway points 1 + 2^-53 and 1 - 2^-54 on either side.
    if (abs_of(x) < 0x1p-54) {
      count(kExp, kExactOrTiny);
      return 1.0;
    }
  }
  const Scaled e = exp_parts(DD{x, 0.0});
  double out;
  if (e.k >= -1021 && e.k <= 1023 && accurate(kExp, e.m, &out)) return out * pow2(e.k);  // normal: exact
  return last_step(kExp, big_exp(big_of(x)), kBigExpErrBits);
}

namespace {

KADRO_NUMERIC_COLD double log_slow(double x) noexcept {
  double out;
  if (accurate(kLog, log_dd(log_parts(x)), &out)) return out;
  return last_step(kLog, big_log(x, nullptr, nullptr), kBigLogErrBits);
}

KADRO_NUMERIC_COLD double log2_slow(double x) noexcept {
  const LogParts parts = log_parts(x);
  double out;
  if (accurate(kLog2, add(mul(parts.lm, kInvLn2), static_cast<double>(parts.e)), &out)) return out;
  // e + ln m / ln 2: |ln m / ln 2| <= 1/2, so no cancellation beyond a factor 2.
  int be;
  Big blm;
  big_log(x, &be, &blm);
  const Big v = add(big_of(static_cast<double>(be)), div(blm, big_ln2()));
  return last_step(kLog2, v, kBigLogErrBits);
}

}  // namespace

double log(double x) noexcept {
  count(kLog, kCalls);
  // Positive normal x in one test of the bits; the others here.
  if (!KADRO_NUMERIC_LIKELY(bits_of(x) - bits_of(0x1p-1022) < bits_of(kInf) - bits_of(0x1p-1022))) {
    if (is_nan(x)) return x + x;
    if (x < 0.0) return (x - x) / (x - x);  // NaN
    if (x == 0.0) return -kInf;
    if (x == kInf) return x;
  }
  const DD f = log_fast(x);
  double out;
  if (KADRO_NUMERIC_LIKELY(settled(f.hi, f.lo, f.hi * kFastLogErr, &out))) return out;
  return log_slow(x);
}

double log2(double x) noexcept {
  count(kLog2, kCalls);
  if (!KADRO_NUMERIC_LIKELY(bits_of(x) - bits_of(0x1p-1022) < bits_of(kInf) - bits_of(0x1p-1022))) {  // as log's
    if (is_nan(x)) return x + x;
    if (x < 0.0) return (x - x) / (x - x);
    if (x == 0.0) return -kInf;
    if (x == kInf) return x;
  }
  const DD f = log2_fast(x);
  double out;
  if (KADRO_NUMERIC_LIKELY(settled(f.hi, f.lo, f.hi * kFastLogErr, &out))) return out;
  return log2_slow(x);
}

namespace {

// x^y after the fast path's rounding test failed: the accurate step, then the last.
KADRO_NUMERIC_COLD double pow_slow(double ax, double y) noexcept {
  const DD p = mul(log_dd(log_parts(ax)), y);
  if (p.hi > 710.0) return kInf;
  if (p.hi < -746.0) return 0.0;
  // The exponent's error (2^-96 of it) is an absolute error of e^p's logarithm.
  const Scaled e = exp_parts(p);
  count(kPow, kAccurateStep);
  const double err = e.m.hi * (kAccurateErr + abs_of(p.hi) * kAccurateErr);
  double out;
  if (e.k >= -1021 && e.k <= 1023 && settled(e.m.hi, e.m.lo, err, &out)) return out * pow2(e.k);
  // y ln|x| errs by less than 2^-242 of itself, at most 2^10: an
  // absolute error below 2^-232, to which e^'s 2^-243 adds.
  return last_step(kPow, big_exp(mul(big_log(ax, nullptr, nullptr), big_of(y))), kBigPowErrBits);
}

// x^y for finite x > 0, x != 1, finite y != 0 with |y| <= 2^64, when x^y is
// not exact (pow_exact has declined or was not asked).
KADRO_NUMERIC_INLINE double pow_positive(double x, double y) noexcept {
  const DD l = pow_log_fast(x);
  // y ln x = ph + pl: Dekker's product, its low word off the path to exp_fast.
  const double ph = l.hi * y;
  if (KADRO_NUMERIC_LIKELY(abs_of(ph) < 706.0)) {
    const DD pp = two_prod(l.hi, y);
    const double pl = pp.lo + l.lo * y;
    // The error of ln x (2^-74 of it, the test uses 2^-72) is an absolute
    // error of the exponent y ln x (the product adds 2^-104 of it), a
    // relative one of e^.
    const FastExp f = exp_fast(ph, pl);
    const double err = f.hi * (kFastExpErr + abs_of(ph) * kFastPowLogErr);
    double out;
    if (KADRO_NUMERIC_LIKELY(settled(f.hi, f.lo, err, &out))) return out * pow2(f.k);
  }
  return pow_slow(x, y);
}

// Every other case: special values, negative or subnormal x, exact answers.
KADRO_NUMERIC_COLD double pow_general(double x, double y) noexcept;

}  // namespace

double pow(double x, double y) noexcept {
  count(kPow, kCalls);
  // Positive normal x other than 1, finite y with 0 < |y| <= 2^64 and y 64
  // not whole: no special value, no exact answer. The rest out of line, so
  // that this path needs no stack frame.
  if (KADRO_NUMERIC_LIKELY(bits_of(x) - bits_of(0x1p-1022) < bits_of(kInf) - bits_of(0x1p-1022) && x != 1.0 &&
                           abs_of(y) <= 0x1p64 && y != 0.0 && !is_whole(y * 64.0))) {
    return pow_positive(x, y);
  }
  return pow_general(x, y);
}

namespace {

double pow_general(double x, double y) noexcept {
  if (y == 0.0 || x == 1.0) return 1.0;
  if (is_nan(x) || is_nan(y)) return x + y;
  const double ax = abs_of(x);
  const bool y_odd = is_odd_whole(y);

  // Infinite y
  if (abs_of(y) == kInf) {
    if (ax == 1.0) return 1.0;  // x = -1
    return (ax > 1.0) == (y > 0.0) ? kInf : 0.0;
  }
  // Zero or infinite x
  if (x == 0.0 || ax == kInf) {
    const bool large = (x == 0.0) == (y < 0.0);  // the answer is infinite
    const double magnitude = large ? kInf : 0.0;
    return y_odd ? with_sign_of(magnitude, x) : magnitude;
  }
  // Negative x: whole y only
  if (x < 0.0 && !is_whole(y)) return (x - x) / (x - x);  // NaN
  const bool negate = x < 0.0 && y_odd;

  // y ln|x|, then exp
  double magnitude;
  if (is_whole(y * 64.0) && pow_exact(ax, y, &magnitude)) {
    count(kPow, kExactOrTiny);  // exact, or rounded once from the exact value
  } else if (abs_of(y) > 0x1p64) {
    magnitude = (ax > 1.0) == (y > 0.0) ? kInf : 0.0;  // |y ln|x|| > 2^11 for any |x| != 1
  } else {
    magnitude = pow_positive(ax, y);
  }
  return negate ? -magnitude : magnitude;
}

}  // namespace

namespace {

// sin, cos or tan of x, whose reduction is `red`: quadrant q picks the value.
enum class Trig { kSin, kCos, kTan };

Function function_of(Trig f) noexcept { return f == Trig::kSin ? kSin : f == Trig::kCos ? kCos : kTan; }

// The value before the quadrant's sign, and that sign.
bool trig_negative(Trig f, int q) noexcept {
  return f == Trig::kTan ? q % 2 != 0 : f == Trig::kSin ? q >= 2 : q == 1 || q == 2;
}

// (A template: each function gets its own copy, without the tests of f.)
template <Trig f>
double trig(double x) noexcept {
  const Reduced red = reduce(x);
  const bool negative = trig_negative(f, red.q);
  const bool use_sin = (f == Trig::kSin) == (red.q % 2 == 0);
  const SinCosFast fast = sin_cos_fast(red.r, f == Trig::kTan || use_sin, f == Trig::kTan || !use_sin);
  DD v;  // the fast value, before the sign of the quadrant
  double err_rel = kFastTrigErr;
  if (f == Trig::kTan) {
    v = red.q % 2 == 0 ? div_fast(fast.s, fast.c) : div_fast(fast.c, fast.s);
    err_rel = kFastTanErr;
  } else {
    v = use_sin ? fast.s : fast.c;
  }
  double out;
  if (settled(v.hi, v.lo, abs_of(v.hi) * err_rel, &out)) return negative ? -out : out;

  const SinCos sc = sin_cos(red.r);
  const DD a = f == Trig::kTan ? (red.q % 2 == 0 ? div(sc.s, sc.c) : div(sc.c, sc.s)) : use_sin ? sc.s : sc.c;
  if (accurate(function_of(f), a, &out)) return negative ? -out : out;

  // r errs by less than 2^-252 of itself; sin and cos add 2^-250, the quotient 2^-249.
  const BigReduced br = big_reduce(x);
  Big s, c;
  big_sin_cos(br.r, &s, &c);
  const bool big_sin = (f == Trig::kSin) == (br.q % 2 == 0);
  Big b = f == Trig::kTan ? (br.q % 2 == 0 ? div(s, c) : div(c, s)) : big_sin ? s : c;
  if (trig_negative(f, br.q)) b = neg(b);
  return last_step(function_of(f), b, kBigTrigErrBits);
}

}  // namespace

double sin(double x) noexcept {
  count(kSin, kCalls);
  if (abs_of(x) == kInf || is_nan(x)) return x - x;
  // |x| < 2^-26: sin x lies between x - x^3/6 and x, and x^3/6 < 2^-54.5 |x|
  // is less than half the gap below |x| (at least 2^-54 |x|): x itself.
  if (abs_of(x) < 0x1p-26) {
    count(kSin, kExactOrTiny);
    return x;
  }
  return trig<Trig::kSin>(x);
}

double cos(double x) noexcept {
  count(kCos, kCalls);
  if (abs_of(x) == kInf || is_nan(x)) return x - x;
  // |x| < 2^-27: cos x lies between 1 - x^2/2 > 1 - 2^-55 and 1: nearer 1
  // than the halfway point 1 - 2^-54.
  if (abs_of(x) < 0x1p-27) {
    count(kCos, kExactOrTiny);
    return 1.0;
  }
  return trig<Trig::kCos>(x);
}

double tan(double x) noexcept {
  count(kTan, kCalls);
  if (abs_of(x) == kInf || is_nan(x)) return x - x;
  // |x| < 2^-27: tan x lies between x and x + x^3/2.9, and x^3/2.9 < 2^-55.5 |x|
  // is less than half the gap above |x| (at least 2^-54 |x|): x itself.
  if (abs_of(x) < 0x1p-27) {
    count(kTan, kExactOrTiny);
    return x;
  }
  return trig<Trig::kTan>(x);
}

namespace {

// atan(ay / ax) in [0, pi/4] for 0 < ay <= ax, from t0, a double-double
// near it, to 256 bits.
Big big_atan_unit(double ay, double ax, DD t0) noexcept { return big_atan_ratio(big_of(ay), big_of(ax), t0); }

// The accurate and last steps of K + s atan(a / b), after the fast path's
// test failed (a, b and the case k as for atan_ratio_fast), signed like `sign`.
KADRO_NUMERIC_COLD double atan_ratio_rest(Function fn, double a, double b, int k, double sign) noexcept {
  const DD t = atan_unit(div(DD{a, 0.0}, DD{b, 0.0}));
  const AtanCase ks = kAtanCases[k];
  double out;
  if (accurate(fn, add(ks.k, DD{ks.s * t.hi, ks.s * t.lo}), &out)) return with_sign_of(out, sign);
  // pi/2 - t, pi - t and pi/2 + t for t <= pi/4 cancel less than a factor 2.
  Big v = big_atan_unit(a, b, t);
  if (k == 1) v = sub(big_half_pi(), v);
  if (k == 2) v = sub(scale(big_half_pi(), 1), v);
  if (k == 3) v = add(big_half_pi(), v);
  if (negative_sign(sign)) v = neg(v);
  return last_step(fn, v, kBigAtanErrBits);
}

// K + s atan(a / b), signed like `sign`: the fast path, then the others.
KADRO_NUMERIC_INLINE double atan_ratio(Function fn, double a, double b, int k, double sign) noexcept {
  const DD f = atan_ratio_fast(a, b, k);
  double out;
  if (KADRO_NUMERIC_LIKELY(settled(f.hi, f.lo, f.hi * kFastAtanErr, &out))) return with_sign_of(out, sign);
  return atan_ratio_rest(fn, a, b, k, sign);
}

}  // namespace

double atan(double x) noexcept {
  count(kAtan, kCalls);
  // 2^-27 <= |x| <= 2^60 in one test of the bits (a NaN's are above): atan
  // |x| = atan(a / b) with a = min(|x|, 1), b = max(|x|, 1), both times the
  // power of two that brings b into [1, 2) (through the exponent fields:
  // exact), and pi/2 - that when |x| > 1.
  const std::uint64_t ab = bits_of(x) & ~kSignBit;
  if (KADRO_NUMERIC_LIKELY(ab - bits_of(0x1p-27) <= bits_of(0x1p60) - bits_of(0x1p-27))) {
    // (GCC makes two paths here, one for each side of 1, with a branch:
    // faster in the bench, random |x| in [0, 3], than a select by a mask)
    const std::uint64_t one = bits_of(1.0);
    const bool steep = ab > one;
    const std::uint64_t ba = steep ? one : ab;
    const std::uint64_t bb = steep ? ab : one;
    const std::uint64_t shift = bb - (bb & ((std::uint64_t{1} << 52) - 1)) - one;  // (exponent of b) << 52
    return atan_ratio(kAtan, from_bits(ba - shift), from_bits(bb - shift), steep ? 1 : 0, x);
  }
  if (is_nan(x)) return x + x;
  // |x| < 2^-27: atan x lies between x - x^3/3 and x, as for sin.
  if (ab < bits_of(0x1p-27)) {
    count(kAtan, kExactOrTiny);
    return x;
  }
  // pi/2 - 1/x rounds to the double nearest pi/2 beyond 2^60.
  return with_sign_of(kHalfPi.hi, x);
}

namespace {

// y / x rounded as atan2 must round it when |y / x| < 2^-60: atan2 is
// y/x - (y/x)^3/3 + ..., whose difference from y/x is smaller than any
// nonzero distance from y/x to a halfway point between doubles (those are
// at least 2^-108 of y/x away, y/x being a quotient of doubles), and is
// toward zero. So the answer is y/x rounded once (IEEE division), except
// when y/x is exactly halfway, which happens only below 2^-1021 (a halfway
// point above has 54 significant bits, one more than a product of a double
// and y/x could leave): there the answer is the neighbour toward zero.
double tiny_quotient(double y, double x) noexcept {
  const double d = y / x;
  const double ad = abs_of(d);
  if (ad >= 0x1p-1021 || ad == 0.0) return d;
  // d = n 2^-1074; a tie went to the even n: was y/x = (n - 1/2) 2^-1074?
  const double n = scale2(ad, 1074);  // whole, exact
  if (std::fmod(n, 2.0) != 0.0) return d;
  const int ex = exponent_of(x);
  const double sx = scale2(abs_of(x), 52 - ex);    // x's 53-bit whole mantissa
  const double sy = scale2(abs_of(y), 1127 - ex);  // y / x 2^1075 sx, below 2^107: exact
  if (sy >= 0x1p107 || !is_whole(sy)) return d;
  // (2n - 1) sx == sy in whole numbers; sy = hi 2^53 + lo exactly
  const U128 lhs = static_cast<U128>(2 * static_cast<std::uint64_t>(n) - 1) * static_cast<std::uint64_t>(sx);
  const double sy_hi = static_cast<double>(static_cast<std::uint64_t>(sy * 0x1p-53));  // floor, exact
  const U128 rhs = (static_cast<U128>(static_cast<std::uint64_t>(sy_hi)) << 53) +
                   static_cast<std::uint64_t>(sy - sy_hi * 0x1p53);
  if (lhs == rhs) return with_sign_of((n - 1.0) * 0x1p-1074, d);
  return d;
}

}  // namespace

namespace {

// atan2 away from its fast path's range: NaNs, zeros, infinities, a
// subnormal, and arguments more than 600 binades apart.
KADRO_NUMERIC_COLD double atan2_special(double y, double x) noexcept {
  if (is_nan(x) || is_nan(y)) return x + y;
  const bool x_left = negative_sign(x);  // x < 0, or x is -0
  // Zeros and infinities, as Annex F lists them
  if (y == 0.0) return x_left ? with_sign_of(kPi.hi, y) : y;
  if (x == 0.0) return with_sign_of(kHalfPi.hi, y);
  const double ax = abs_of(x);
  const double ay = abs_of(y);
  if (ay == kInf) {
    if (ax != kInf) return with_sign_of(kHalfPi.hi, y);
    return with_sign_of(x_left ? mul(kPi, 0.75).hi : kPi.hi * 0.25, y);
  }
  if (ax == kInf) return x_left ? with_sign_of(kPi.hi, y) : with_sign_of(0.0, y);

  // Far from the axes' angles the answer is y / x, pi or pi/2 after rounding:
  // pi - t and pi/2 - t for t < 2^-600 round as pi and pi/2 (their low
  // parts are far from half an ulp).
  const int ex = exponent_of(ax);
  const int ey = exponent_of(ay);
  if (ey - ex < -600) {
    count(kAtan2, kExactOrTiny);
    return x_left ? with_sign_of(kPi.hi, y) : tiny_quotient(y, x);
  }
  if (ey - ex > 600) return with_sign_of(kHalfPi.hi, y);

  // A subnormal: both scaled by the larger one's power of two (exact), as in atan2.
  const bool steep = ay > ax;
  const int eb = steep ? ey : ex;
  return atan_ratio(kAtan2, scale2(steep ? ax : ay, -eb), scale2(steep ? ay : ax, -eb), (steep ? 1 : 0) + (x_left ? 2 : 0), y);
}

}  // namespace

double atan2(double y, double x) noexcept {
  count(kAtan2, kCalls);
  // a = min(|x|, |y|), b = max: both normal and finite and at most 600
  // binades apart, in one test of the exponent fields (NaNs and infinities
  // have 2047, zeros and subnormals 0). Then atan2 = K + s atan(a / b) with
  // both scaled through their exponent fields (exact) so that b lies in
  // [1, 2), and (K, s) picked by |y| > |x| and x < 0: no branch on the
  // arguments.
  const std::uint64_t bx = bits_of(x) & ~kSignBit;
  const std::uint64_t by = bits_of(y) & ~kSignBit;
  const bool steep = by > bx;
  const std::uint64_t ba = steep ? bx : by;
  const std::uint64_t bb = steep ? by : bx;
  const std::uint64_t ea = ba >> 52;
  const std::uint64_t eb = bb >> 52;
  if (KADRO_NUMERIC_LIKELY(ea != 0 && eb != 2047 && eb - ea <= 600)) {
    const std::uint64_t shift = (eb - 1023) << 52;  // modulo 2^64
    const int k = (steep ? 1 : 0) + static_cast<int>(bits_of(x) >> 63) * 2;
    return atan_ratio(kAtan2, from_bits(ba - shift), from_bits(bb - shift), k, y);
  }
  return atan2_special(y, x);
}

}  // namespace numeric
