// Correctly rounded sin, cos, tan, atan, atan2, exp, log, log2 and pow.
//
// Each function first tries a fast path: table-driven, with the leading
// terms exact in double-double and the small tail in doubles, relative error
// below about 2^-66. When every value within a safe bound of that result
// rounds to the same double (Ziv's test), that double is the answer. When not
// (about one call in 2^10), the accurate path reduces exactly, evaluates in
// double-double with an error below about 2^-98 and rounds once. The answer
// is the nearest double unless the exact value lies within 2^-98 of the
// midpoint between two doubles without being on it: no argument tried so far
// comes near (tools/check-numeric compares with MPFR). Answers exactly on a
// midpoint come only from pow, where x^y is exact: those are computed
// exactly. Only IEEE +, -, *, /, sqrt and integer operations are used:
// nothing depends on the platform's libm. No Ruby in this file.
#include "numeric/elementary.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "numeric/double_double.hpp"

namespace numeric {
namespace {

#include "numeric/tables.inc"

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;  // the double nearest pi / 4
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;      // where log's mantissa range splits
constexpr double kTiny = 0x1p-500;  // below this, x - x^3/3 and x round to the same double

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
double with_sign_of(double magnitude, double sign) noexcept {
  return negative_sign(sign) ? -magnitude : magnitude;
}
double abs_of(double x) noexcept { return from_bits(bits_of(x) & ~(std::uint64_t{1} << 63)); }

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

// ---- Ziv's rounding test --------------------------------------------------------

// Relative error bounds of the fast paths, with a margin of at least 4 over
// the error worked out for each.
constexpr double kFastExpErr = 0x1p-64;
constexpr double kFastLogErr = 0x1p-64;
constexpr double kFastTrigErr = 0x1p-63;
constexpr double kFastTanErr = 0x1p-62;
constexpr double kFastAtanErr = 0x1p-63;

// Whether every value within `err` of hi + lo rounds to one double, *out.
// (Rounding is monotonic, so the two ends decide; err is far above the
// rounding of lo - err and lo + err themselves.)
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
  const int k = static_cast<int>(t < 0.0 ? t - 0.5 : t + 0.5);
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

// (m.hi + m.lo) * 2^k rounded once, subnormal answers included.
double scale_round(DD m, int k) noexcept {
  if (k > 1023) return (m.hi * pow2(1023)) * pow2(k - 1023);  // infinity unless m < 1
  if (k >= -1021) return m.hi * pow2(k);                      // normal: exact
  // Subnormal or nearly: count in units of 2^-1074 and round hi + lo to a
  // whole number of them, ties to even.
  const double t = scale2(m.hi, k + 1074);
  const double l = scale2(m.lo, k + 1074);
  if (t >= 0x1p52) return t * 0x1p-1074;  // normal after all: exact
  double n = static_cast<double>(static_cast<std::int64_t>(t));
  const double f = t - n;  // exact
  // Only a tie of t leaves the decision to l: otherwise |f - 1/2| >= ulp(t) > |l|.
  const bool odd = (static_cast<std::int64_t>(n) & 1) != 0;
  if (f > 0.5 || (f == 0.5 && (l > 0.0 || (l == 0.0 && odd)))) n += 1.0;
  return n * 0x1p-1074;  // exact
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
  const int j = static_cast<int>(jd < 0.0 ? jd - 0.5 : jd + 0.5);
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

// Cody and Waite's reduction for |x| below 2^20: k * kHalfPiA and
// k * kHalfPiB are exact, and so are the subtractions; r is exact to about
// 2^-140. False when r is below 2^-30, where that is too little.
bool reduce_small(double x, Reduced* out) noexcept {
  const double t = x * kTwoByPi;
  const int k = static_cast<int>(t < 0.0 ? t - 0.5 : t + 0.5);
  const double kd = k;
  const double r1 = x - kd * kHalfPiA;  // Sterbenz: x and k * kHalfPiA are within a factor 2
  const DD r2 = two_sum(r1, -(kd * kHalfPiB));
  const DD p3 = two_prod(kd, kHalfPiC);
  const DD r3 = two_sum(r2.hi, -p3.hi);
  const DD r = fast_two_sum(r3.hi, r3.lo + ((r2.lo - p3.lo) - kd * kHalfPiD));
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
  DD f{0.0, 0.0};
  for (int i = 5; i >= 0; --i) {
    const double word = bits32(prod, point - 32 * (i + 1));
    f = add(f, scale2(word, -32 * (i + 1)));
  }
  if (f.hi >= 0.5) {
    f = add(f, -1.0);
    q += 1;
  }
  DD r = mul(f, kHalfPi);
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
  const int j = static_cast<int>(y.hi * 64.0 + 0.5);
  const double c = j / 64.0;
  const DD u = div(add(y, -c), add(mul(y, c), 1.0));
  const DD u2 = mul(u, u);
  DD p = kInverse[kAtanDegree];
  if ((kAtanDegree / 2) % 2 != 0) p = neg(p);
  for (int n = kAtanDegree - 2; n >= 1; n -= 2) {
    p = add(mul(p, u2), (n / 2) % 2 == 0 ? kInverse[n] : neg(kInverse[n]));
  }
  return add(kAtanTable[j], mul(u, p));
}

// ---- Fast paths -----------------------------------------------------------------

// exp(xh + xl) = (hi + lo) 2^k, relative error below 2^-68, for |xh| <= 708.
struct FastExp {
  double hi, lo;
  int k;
};

FastExp exp_fast(double xh, double xl) noexcept {
  // x = n ln2/128 + r, |r| <= ln2/256; n * kLn2By128A is exact for |n| < 2^18.
  const double t = xh * k128ByLn2;
  const int n = static_cast<int>(t < 0.0 ? t - 0.5 : t + 0.5);
  const double nd = n;
  const DD r0 = two_sum(xh, -(nd * kLn2By128A));
  const DD pb = two_prod(nd, kLn2By128B);
  const DD r1 = two_sum(r0.hi, -pb.hi);
  const double rh = r1.hi;
  const double rl = r1.lo + ((r0.lo - pb.lo) + (xl - nd * kLn2By128C));

  // e^r = 1 + rh + (rl + rh rl + rh^2/2 + ... + rh^6/720); the next term is below 2^-72.
  const double q = rh * rh *
                       (kInvFactorial[2].hi +
                        rh * (kInvFactorial[3].hi +
                              rh * (kInvFactorial[4].hi + rh * (kInvFactorial[5].hi + rh * kInvFactorial[6].hi)))) +
                   rh * rl;
  const DD u = fast_two_sum(1.0, rh);
  const double v = u.lo + (rl + q);

  // 2^(j/128) e^r, n = 128 k + j
  const int j = n & 127;
  const DD tj = kExp2Table[j];
  const DD p = two_prod(tj.hi, u.hi);
  const DD s = fast_two_sum(p.hi, p.lo + (tj.hi * v + tj.lo * u.hi));
  return FastExp{s.hi, s.lo, (n - j) / 128};
}

// ln m = hi + lo for m in [sqrt(1/2), sqrt(2)), relative error below 2^-68
// (absolute when m is 1); j as in log_parts.
DD log_m_fast(double m, int j) noexcept {
  // ln m = ln c + 2 atanh z, z = (m - c) / (m + c), |z| < 2^-8.5; m - c is exact.
  const double c = 1.0 + j / 128.0;
  const double num = m - c;
  const DD den = two_sum(m, c);
  const double zh = num / den.hi;
  const DD pz = two_prod(zh, den.hi);
  const double zl = (((num - pz.hi) - pz.lo) - zh * den.lo) / den.hi;
  // 2 atanh z = 2z + 2z^3/3 + 2z^5/5 + 2z^7/7; the next term is below 2^-71 of it.
  const double z2 = zh * zh;
  const double tail = 2.0 * zl + 2.0 * zh * z2 * (kInverse[3].hi + z2 * (kInverse[5].hi + z2 * kInverse[7].hi));
  const DD lc = kLogTable[j - kLogTableLow];
  const DD s = two_sum(lc.hi, 2.0 * zh);
  return fast_two_sum(s.hi, s.lo + (lc.lo + tail));
}

// ln x for finite x > 0: e ln2 + ln m, relative error below 2^-68.
DD log_fast(double x) noexcept {
  int e = exponent_of(x);
  double m = scale2(x, -e);
  if (m >= kSqrt2) {
    m *= 0.5;
    e += 1;
  }
  const double jd = (m - 1.0) * 128.0;
  const DD lm = log_m_fast(m, static_cast<int>(jd < 0.0 ? jd - 0.5 : jd + 0.5));
  if (e == 0) return lm;
  const double ed = e;
  const DD s = two_sum(ed * kLn2A, lm.hi);  // e * kLn2A is exact
  return fast_two_sum(s.hi, s.lo + (lm.lo + ed * kLn2B));
}

// sin r and cos r for |r| <= pi/4 (r.lo included), relative error below 2^-66.
struct SinCosFast {
  DD s, c;
};

SinCosFast sin_cos_fast(DD r) noexcept {
  // |r| = a + t with a = j/64 nearest, |t| <= 1/128; a - |r.hi| is exact.
  const bool negative = r.hi < 0.0;
  const double ar = negative ? -r.hi : r.hi;
  const int j = static_cast<int>(ar * 64.0 + 0.5);
  const double th = ar - j / 64.0;
  const double tl = negative ? -r.lo : r.lo;

  // cos t - 1 and sin t - th; the next terms are below 2^-74 of each.
  const double t2 = th * th;
  const double cm1 = -(0.5 * t2 + th * tl) +
                     t2 * t2 * (kInvFactorial[4].hi + t2 * (-kInvFactorial[6].hi + t2 * kInvFactorial[8].hi));
  const double sm = tl + th * t2 * (-kInvFactorial[3].hi + t2 * (kInvFactorial[5].hi - t2 * kInvFactorial[7].hi));

  // sin(a + t) = S cos t + C sin t, cos(a + t) = C cos t - S sin t
  const DD sa = kSinTable[j];
  const DD ca = kCosTable[j];
  const DD ps = two_prod(ca.hi, th);
  const DD ss = two_sum(sa.hi, ps.hi);
  DD sin_r = fast_two_sum(ss.hi, ss.lo + (ps.lo + (sa.lo + (sa.hi * cm1 + (ca.hi * sm + ca.lo * th)))));
  const DD pc = two_prod(sa.hi, th);
  const DD cs = two_sum(ca.hi, -pc.hi);
  const DD cos_r = fast_two_sum(cs.hi, cs.lo + (-pc.lo + (ca.lo + (ca.hi * cm1 - (sa.hi * sm + sa.lo * th)))));
  if (negative) sin_r = neg(sin_r);
  return SinCosFast{sin_r, cos_r};
}

// a / b for double-doubles of about 2^-66 each: the same bound plus 2^-100.
DD div_fast(DD a, DD b) noexcept {
  const double qh = a.hi / b.hi;
  const DD p = two_prod(qh, b.hi);
  const double ql = (((a.hi - p.hi) - p.lo) + a.lo - qh * b.lo) / b.hi;
  return fast_two_sum(qh, ql);
}

// atan(y) for y = yh + yl in [0, 1], relative error below 2^-68.
DD atan_unit_fast(double yh, double yl) noexcept {
  // atan(y) = atan(c) + atan(u), c = j/64 nearest, u = (y - c) / (1 + y c), |u| <= 2^-7.
  const int j = static_cast<int>(yh * 64.0 + 0.5);
  const double c = j / 64.0;
  const double num = yh - c;  // exact
  const DD yc = two_prod(yh, c);
  const DD den = fast_two_sum(1.0, yc.hi);
  const double den_lo = den.lo + (yc.lo + yl * c);
  const double uh = (num + yl) / den.hi;
  const DD pu = two_prod(uh, den.hi);
  const double ul = ((((num - pu.hi) - pu.lo) + yl) - uh * den_lo) / den.hi;
  // atan u = u - u^3/3 + ... + u^9/9; the next term is below 2^-73 of it.
  const double u2 = uh * uh;
  const double tail =
      ul + uh * u2 * (-kInverse[3].hi + u2 * (kInverse[5].hi + u2 * (-kInverse[7].hi + u2 * kInverse[9].hi)));
  const DD aj = kAtanTable[j];
  const DD s = two_sum(aj.hi, uh);
  return fast_two_sum(s.hi, s.lo + (aj.lo + tail));
}

// pi/2 - a and pi - a for a double-double a.
DD half_pi_minus(DD a) noexcept {
  const DD s = two_sum(kHalfPi.hi, -a.hi);
  return fast_two_sum(s.hi, s.lo + (kHalfPi.lo - a.lo));
}

DD pi_minus(DD a) noexcept {
  const DD s = two_sum(kPi.hi, -a.hi);
  return fast_two_sum(s.hi, s.lo + (kPi.lo - a.lo));
}

// x^y for x > 0 and whole y when the exact answer has at most 63 significant
// bits and is a normal double (or x is a power of two), rounded once, ties to
// even. These are the only arguments whose answer can be exactly halfway
// between two doubles, where the paths above could round either way.
bool pow_exact(double x, double y, double* out) noexcept {
  // x = odd * 2^e2
  const std::uint64_t b = bits_of(x);
  const int biased = static_cast<int>(b >> 52);
  if (biased == 0) return false;  // subnormal x: leave it to the general path
  std::uint64_t odd = (b & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  int e2 = biased - 1075;
  while ((odd & 1) == 0) {
    odd >>= 1;
    ++e2;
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
  if (y < 2.0 || y > 63.0) return false;
  std::uint64_t q = 1;
  for (int i = 0; i < static_cast<int>(y); ++i) {
    if (q > (std::uint64_t{1} << 63) / odd) return false;  // more than 63 bits
    q *= odd;
  }
  // (double)q is the one rounding; the scaling is exact while the answer is normal.
  const double r = scale2(static_cast<double>(q), static_cast<int>(ey));
  if (!(r >= 0x1p-1022 && r < kInf)) return false;
  *out = r;
  return true;
}

// x^y when 64 y is whole: x^y = (x^(1/2^j))^(2^j y) while x is a perfect
// square, then as above. (sqrt is correctly rounded by IEEE 754, so an exact
// root is found exactly.)
bool pow_exact_root(double x, double y, double* out) noexcept {
  constexpr int kMaxRoots = 6;  // 2^6 = 64
  for (int j = 0; j <= kMaxRoots; ++j) {
    if (is_whole(y)) return pow_exact(x, y, out);
    if (x < 0x1p-900) return false;  // two_prod below would underflow
    const double r = std::sqrt(x);
    const DD square = two_prod(r, r);
    if (square.hi != x || square.lo != 0.0) return false;
    x = r;
    y *= 2.0;
  }
  return false;
}

}  // namespace

// ---- The functions --------------------------------------------------------------

double exp(double x) noexcept {
  if (is_nan(x)) return x + x;
  if (x > 710.0) return kInf;
  if (x < -746.0) return 0.0;
  if (abs_of(x) < 0x1p-60) return 1.0;  // 1 + x rounds to 1
  if (x > -707.0 && x < 709.0) {        // normal answers: scaling is exact
    const FastExp f = exp_fast(x, 0.0);
    double out;
    if (settled(f.hi, f.lo, f.hi * kFastExpErr, &out)) return out * pow2(f.k);
  }
  const Scaled e = exp_parts(DD{x, 0.0});
  return scale_round(e.m, e.k);
}

double log(double x) noexcept {
  if (is_nan(x)) return x + x;
  if (x < 0.0) return (x - x) / (x - x);  // NaN
  if (x == 0.0) return -kInf;
  if (x == kInf) return x;
  const DD f = log_fast(x);
  double out;
  if (settled(f.hi, f.lo, abs_of(f.hi) * kFastLogErr, &out)) return out;
  return log_dd(log_parts(x)).hi;
}

double log2(double x) noexcept {
  if (is_nan(x)) return x + x;
  if (x < 0.0) return (x - x) / (x - x);
  if (x == 0.0) return -kInf;
  if (x == kInf) return x;
  // e + ln m / ln2: whole powers of two come out exact.
  int e = exponent_of(x);
  double m = scale2(x, -e);
  if (m >= kSqrt2) {
    m *= 0.5;
    e += 1;
  }
  const double jd = (m - 1.0) * 128.0;
  const DD lm = log_m_fast(m, static_cast<int>(jd < 0.0 ? jd - 0.5 : jd + 0.5));
  const DD p = two_prod(lm.hi, kInvLn2.hi);
  const DD s = two_sum(static_cast<double>(e), p.hi);
  const DD f = fast_two_sum(s.hi, s.lo + (p.lo + (lm.hi * kInvLn2.lo + lm.lo * kInvLn2.hi)));
  double out;
  if (settled(f.hi, f.lo, abs_of(f.hi) * kFastLogErr, &out)) return out;
  const LogParts parts = log_parts(x);
  return add(mul(parts.lm, kInvLn2), static_cast<double>(parts.e)).hi;
}

double pow(double x, double y) noexcept {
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
  if (is_whole(y * 64.0) && pow_exact_root(ax, y, &magnitude)) {
    // exact, or rounded once from the exact value
  } else if (abs_of(y) > 0x1p64) {
    magnitude = (ax > 1.0) == (y > 0.0) ? kInf : 0.0;  // |y ln|x|| > 2^11 for any |x| != 1
  } else {
    const DD lf = log_fast(ax);
    const DD pf = mul(lf, y);
    bool done = false;
    if (abs_of(pf.hi) < 706.0) {
      // The error of ln|x| grows by |y ln|x|| in the exponent.
      const FastExp f = exp_fast(pf.hi, pf.lo);
      const double err = f.hi * (kFastExpErr + abs_of(pf.hi) * kFastLogErr);
      done = settled(f.hi, f.lo, err, &magnitude);
      if (done) magnitude *= pow2(f.k);
    }
    if (!done) {
      const DD p = mul(log_dd(log_parts(ax)), y);
      if (p.hi > 710.0) {
        magnitude = kInf;
      } else if (p.hi < -746.0) {
        magnitude = 0.0;
      } else {
        const Scaled e = exp_parts(p);
        magnitude = scale_round(e.m, e.k);
      }
    }
  }
  return negate ? -magnitude : magnitude;
}

// sin, cos or tan of x, whose reduction is `red`: quadrant q picks the value.
enum class Trig { kSin, kCos, kTan };

double trig_value(Trig f, const DD& s, const DD& c, int q) noexcept {
  switch (f) {
    case Trig::kSin: return q == 0 ? s.hi : q == 1 ? c.hi : q == 2 ? -s.hi : -c.hi;
    case Trig::kCos: return q == 0 ? c.hi : q == 1 ? -s.hi : q == 2 ? -c.hi : s.hi;
    default: return q % 2 == 0 ? div(s, c).hi : -div(c, s).hi;
  }
}

double trig(Trig f, double x) noexcept {
  const Reduced red = reduce(x);
  const SinCosFast fast = sin_cos_fast(red.r);
  DD v;  // the fast value, before the sign of the quadrant
  double err_rel = kFastTrigErr;
  if (f == Trig::kTan) {
    v = red.q % 2 == 0 ? div_fast(fast.s, fast.c) : div_fast(fast.c, fast.s);
    err_rel = kFastTanErr;
  } else {
    v = (f == Trig::kSin) == (red.q % 2 == 0) ? fast.s : fast.c;
  }
  double out;
  if (settled(v.hi, v.lo, abs_of(v.hi) * err_rel, &out)) {
    const bool negative = f == Trig::kTan ? red.q % 2 != 0
                        : f == Trig::kSin ? red.q >= 2
                                          : red.q == 1 || red.q == 2;
    return negative ? -out : out;
  }
  const SinCos sc = sin_cos(red.r);
  return trig_value(f, sc.s, sc.c, red.q);
}

double sin(double x) noexcept {
  if (abs_of(x) == kInf || is_nan(x)) return x - x;
  if (abs_of(x) < kTiny) return x;
  return trig(Trig::kSin, x);
}

double cos(double x) noexcept {
  if (abs_of(x) == kInf || is_nan(x)) return x - x;
  return trig(Trig::kCos, x);
}

double tan(double x) noexcept {
  if (abs_of(x) == kInf || is_nan(x)) return x - x;
  if (abs_of(x) < kTiny) return x;
  return trig(Trig::kTan, x);
}

double atan(double x) noexcept {
  if (is_nan(x)) return x + x;
  const double ax = abs_of(x);
  if (ax < kTiny) return x;
  // pi/2 - 1/x rounds to the double nearest pi/2 beyond 2^60.
  if (ax > 0x1p60) return with_sign_of(kHalfPi.hi, x);
  DD f;
  if (ax <= 1.0) {
    f = atan_unit_fast(ax, 0.0);
  } else {
    const DD inv = div_fast(DD{1.0, 0.0}, DD{ax, 0.0});
    f = half_pi_minus(atan_unit_fast(inv.hi, inv.lo));
  }
  double out;
  if (settled(f.hi, f.lo, f.hi * kFastAtanErr, &out)) return with_sign_of(out, x);
  const DD a = ax <= 1.0 ? atan_unit(DD{ax, 0.0})
                         : add(kHalfPi, neg(atan_unit(div(DD{1.0, 0.0}, DD{ax, 0.0}))));
  return with_sign_of(a.hi, x);
}

double atan2(double y, double x) noexcept {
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

  // Far from the axes' angles the answer is y / x, pi or pi/2 after rounding.
  const int ex = exponent_of(ax);
  const int ey = exponent_of(ay);
  if (ey - ex < -600) return x_left ? with_sign_of(kPi.hi, y) : y / x;
  if (ey - ex > 600) return with_sign_of(kHalfPi.hi, y);

  // Both scaled by 2^-ex (exact), then the angle of the smaller ratio.
  const double sx = scale2(ax, -ex);
  const double sy = scale2(ay, -ex);
  const bool steep = sy > sx;
  const DD q = steep ? div_fast(DD{sx, 0.0}, DD{sy, 0.0}) : div_fast(DD{sy, 0.0}, DD{sx, 0.0});
  DD f = atan_unit_fast(q.hi, q.lo);
  if (steep) f = half_pi_minus(f);
  if (x_left) f = pi_minus(f);
  double out;
  if (settled(f.hi, f.lo, f.hi * kFastAtanErr, &out)) return with_sign_of(out, y);

  DD a = !steep ? atan_unit(div(DD{sy, 0.0}, DD{sx, 0.0}))
                : add(kHalfPi, neg(atan_unit(div(DD{sx, 0.0}, DD{sy, 0.0}))));
  if (x_left) a = add(kPi, neg(a));
  return with_sign_of(a.hi, y);
}

}  // namespace numeric
