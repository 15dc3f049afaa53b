// sin, cos and tan, correctly rounded: x reduced modulo pi/2 (Cody and
// Waite's reduction below 2^20, Payne and Hanek's above), then the fast
// path (a table of sin and cos at j/64 and short series), the accurate step
// (series in double-double) and the last step (256-bit series). The steps,
// the shared rounding tests and the environment: internal.hpp. No Ruby here.
#include "numeric/internal.hpp"  // first: its guard covers everything below

namespace numeric {
namespace {

// The bounds the rounding tests use (budgets beside sin_cos_fast, div_fast,
// sin_cos and trig).
constexpr double kFastTrigErr = 0x1p-63;  // sin_cos_fast
constexpr double kFastTanErr = 0x1p-62;   // its quotient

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
  const DD r2 = two_sum(r1, KADRO_NUMERIC_MINUS(kd * kHalfPiB));
  const DD r3 = two_sum(r2.hi, KADRO_NUMERIC_MINUS(kd * kHalfPiC));  // k * kHalfPiC is exact too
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

// The accurate step's error budget, relative to sin r and cos r (r from
// reduce, |r| <= pi/4):
//   r: 2^-105 of itself (Cody and Waite) or 2^-104 (Payne and Hanek) ..... 2^-104
//   r^2: r's error twice, the product .................................. 2^-102.4 of r^2
//   sin: the series' Horner steps, each product and sum 2^-104, earlier
//     ones shrunk by r^2 / 20 < 0.031; r^2's error times r^2 / 6 < 0.11;
//     the terms left out 2^-110; r's error; the product r ps ............ 2^-101.8
//   cos: the same steps; r^2's error times (r^2 / 2) / cos r < 0.44; r's
//     error times r tan r < 0.79 ......................................... 2^-101.9
//   total, sin and cos .................................................. 2^-101.8
//   tan: the quotient of the two, div's 2^-103 ........................... 2^-100.5
//   the rounding test uses kAccurateErr = 2^-92
//   measured (bounds.cpp): sin 2^-104.6, cos 2^-104.2, tan 2^-104.0
SinCos sin_cos(DD r) noexcept {
  const DD r2 = mul(r, r);
  DD ps = series_coefficient(kSinDegree);
  for (int n = kSinDegree - 2; n >= 1; n -= 2) ps = add(mul(ps, r2), series_coefficient(n));
  DD pc = series_coefficient(kCosDegree);
  for (int n = kCosDegree - 2; n >= 0; n -= 2) pc = add(mul(pc, r2), series_coefficient(n));
  return SinCos{mul(r, ps), pc};
}

// sin r and cos r for |r| <= pi/4 (r.lo included).
// Error budget, relative to the answer:
//   cos t - 1 errs by up to 1.5 2^-52 of itself (t2 and two sums rounded),
//     and S (cos t - 1) is at most 2^-14 of the answer (at j = 1, r near
//     1/128, where S cos t and C sin t nearly halve each other) ....... 2^-65.4
//   the other roundings and the terms left out (worked out below) ........ 2^-67
//   total ................................................................ 2^-64.97
//   the rounding test uses kFastTrigErr = 2^-63: a margin of 3.9 over the
//     analysis (not 4)
//   measured (make check-numeric's bounds, with reduced arguments at the
//     cells' edges): 2^-65.7; an outside search found 2^-65.12
struct SinCosFast {
  DD s, c;
};

// Only the values asked for are computed (the other is left zero).
KADRO_NUMERIC_INLINE SinCosFast sin_cos_fast(DD r, bool want_sin, bool want_cos) noexcept {
  // |r| = a + t with a = j/64 nearest, |t| <= 1/128; a - |r.hi| is exact.
  const bool negative = r.hi < 0.0;
  const double ar = negative ? KADRO_NUMERIC_MINUS(r.hi) : r.hi;
  int j;
  const double th = ar - nearest_whole(ar * 64.0, &j) / 64.0;
  const double tl = negative ? KADRO_NUMERIC_MINUS(r.lo) : r.lo;

  // cos t - 1 and sin t - th; the next terms are below 2^-74 of each.
  const double t2 = th * th;
  const double cm1 = KADRO_NUMERIC_MINUS(0.5 * t2 + th * tl) +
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
    const DD cs = two_sum(ca.hi, KADRO_NUMERIC_MINUS(pc.hi));
    out.c = fast_two_sum(cs.hi, cs.lo + (KADRO_NUMERIC_MINUS(pc.lo) + (ca.lo + (ca.hi * cm1 - (sa.hi * sm + sa.lo * th)))));
  }
  return out;
}

// a / b for double-doubles: the sum of their relative errors plus 2^-100.
// For tan: sin's and cos's 2^-64.97 each, so 2^-63.97 in all; the rounding
// test uses kFastTanErr = 2^-62 (a margin of 3.9); measured 2^-65.6.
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
  if (settled(v.hi, v.lo, abs_of(v.hi) * err_rel, &out)) return negative ? KADRO_NUMERIC_MINUS(out) : out;

  const SinCos sc = sin_cos(red.r);
  const DD a = f == Trig::kTan ? (red.q % 2 == 0 ? div(sc.s, sc.c) : div(sc.c, sc.s)) : use_sin ? sc.s : sc.c;
  if (accurate(function_of(f), a, &out)) return negative ? KADRO_NUMERIC_MINUS(out) : out;

  // The last step's budget, relative to the answer: r errs by less than
  // 2^-252 of itself (big_reduce); sin and cos add 2^-250 (big_sin_cos):
  // 2^-249.6; tan's quotient adds both and div's 2^-250: 2^-248.1. The
  // rounding test uses 2^-kBigTrigErrBits = 2^-240; measured (bounds.cpp):
  // sin and cos 2^-253.4, tan 2^-252.7.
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

}  // namespace numeric
