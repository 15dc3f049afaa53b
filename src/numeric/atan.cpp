// atan and atan2, correctly rounded: both reduced to K + s atan(a / b) with
// 0 < a <= b, then the fast path (a table of atan at j/128 and a short
// series), the accurate step (atan at j/64 and a series in double-double)
// and the last step (256-bit, by Newton's steps on sin and cos); atan2's
// tiny quotients and special values apart. The steps, the shared rounding
// tests and the environment: internal.hpp. No Ruby here.
#include "numeric/internal.hpp"  // first: its guard covers everything below

namespace numeric {
namespace {

// The bounds the rounding tests use (budgets beside atan_ratio_fast,
// atan_unit and atan_ratio_rest).
constexpr double kFastAtanErr = 0x1p-65;
// atan2's fast path takes arguments at most this many binades apart: beyond,
// |y / x| < 2^-600 and the answer is y / x, pi or pi/2 rounded (tiny_quotient
// holds below 2^-60); within, the smaller argument scaled by the larger's
// power of two stays normal (at least 2^-601, far above 2^-1022), as
// atan_ratio_fast needs.
constexpr int kAtan2Binades = 600;

// ---- atan -----------------------------------------------------------------------

constexpr int kAtanDegree = 15;  // |u| <= 2^-7: the next term is below 2^-112 of the sum

// atan(y) for y in [0, 1]: the accurate step, for y = a / b (div, 2^-103).
// Error budget, relative to atan y (at least y / 1.28):
//   y's own error, 2^-103 of y ............................................ 2^-102.6
//   u = (y - c) / (1 + y c): four operations, 2^-102 of u, and |u| is at
//     most atan y (j >= 1; with j = 0, u = y exactly) ..................... 2^-102
//   the series: the terms left out 2^-112; Horner's steps in u^2 < 2^-14
//     and the product u p, 2^-103 of u ..................................... 2^-103
//   atan c from the table (2^-106 of it, at most twice atan y); the sum .. 2^-105, 2^-104
//   total ................................................................. 2^-100.6
//   K + s t in atan_ratio_rest (K within 2^-107, no cancellation beyond a
//     factor 2, one sum) ..................................................... 2^-100.4
//   the rounding test uses kAccurateErr = 2^-92
//   measured (bounds.cpp, atan_unit): 2^-104.9
DD atan_unit(DD y) noexcept {
  // atan(y) = atan(c) + atan(u), c = j / 64 nearest, u = (y - c) / (1 + y c).
  const int j = nearest_int(y.hi * 64.0);
  const double c = j / 64.0;  // kAtanTable's entry 2 j
  const DD u = div(add(y, KADRO_NUMERIC_MINUS(c)), add(mul(y, c), 1.0));
  const DD u2 = mul(u, u);
  DD p = kInverse[kAtanDegree];
  if ((kAtanDegree / 2) % 2 != 0) p = neg(p);
  for (int n = kAtanDegree - 2; n >= 1; n -= 2) {
    p = add(mul(p, u2), (n / 2) % 2 == 0 ? kInverse[n] : neg(kInverse[n]));
  }
  return add(kAtanTable[2 * j], mul(u, p));
}

// atan's and atan2's fast path: K + s atan(a / b) for 0 < a <= b, both
// scaled by one power of two so that b lies in [1, 2) and a is normal (so a
// >= 2^-601 here), with (K, s) the angle's case (kAtanCases). No branch,
// one division.
// Error budget, relative to the answer (each term worked out beside its part):
//   U = N / D: its roundings, 2^-100 of U plus 2^-108 ....................... 2^-99
//   the series: the next term; ul's terms left out; ul's roundings
//     .............................................................. 2^-82.5, 2^-82, 2^-103
//   the tail -U^3/3 + ..., 6.76 roundings of itself ........................ 2^-67.65
//   K + s atan c: the table, K, the low words' sum (at most 2.01 times the
//     answer); the sums with uh and the low words ................. 2^-104, 2^-104
//   total ................................................................. 2^-67.6
//   the rounding test uses kFastAtanErr = 2^-65: a margin of 2^2.6
//   measured (make check-numeric's bounds, atan's and atan2's): 2^-69.0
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
  const DD n1 = two_sum(sa, KADRO_NUMERIC_MINUS(c * bs.hi));
  const DD n2 = two_sum(n1.hi, KADRO_NUMERIC_MINUS(c * bs.lo));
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
  // The last step's budget, relative to the answer: big_atan_ratio 2^-245;
  // pi/2 - t, pi - t and pi/2 + t for t <= pi/4 cancel less than a factor 2,
  // pi/2 within 2^-255: 2^-244. The rounding test uses 2^-kBigAtanErrBits =
  // 2^-240; measured (bounds.cpp, atan): 2^-254.0.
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
  if ((static_cast<std::uint64_t>(n) & 1) != 0) return d;  // n odd: d is no tie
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
// subnormal, and arguments more than kAtan2Binades apart.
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
  // pi - t and pi/2 - t for t < 2^-kAtan2Binades round as pi and pi/2 (their low
  // parts are far from half an ulp).
  const int ex = exponent_of(ax);
  const int ey = exponent_of(ay);
  if (ey - ex < -kAtan2Binades) {
    count(kAtan2, kExactOrTiny);
    return x_left ? with_sign_of(kPi.hi, y) : tiny_quotient(y, x);
  }
  if (ey - ex > kAtan2Binades) return with_sign_of(kHalfPi.hi, y);

  // A subnormal: both scaled by the larger one's power of two (exact), as in atan2.
  const bool steep = ay > ax;
  const int eb = steep ? ey : ex;
  return atan_ratio(kAtan2, scale2(steep ? ax : ay, -eb), scale2(steep ? ay : ax, -eb), (steep ? 1 : 0) + (x_left ? 2 : 0), y);
}

}  // namespace

double atan2(double y, double x) noexcept {
  count(kAtan2, kCalls);
  // a = min(|x|, |y|), b = max: both normal and finite and at most kAtan2Binades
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
  if (KADRO_NUMERIC_LIKELY(ea != 0 && eb != 2047 && eb - ea <= kAtan2Binades)) {
    const std::uint64_t shift = (eb - 1023) << 52;  // modulo 2^64
    const int k = (steep ? 1 : 0) + static_cast<int>(bits_of(x) >> 63) * 2;
    return atan_ratio(kAtan2, from_bits(ba - shift), from_bits(bb - shift), k, y);
  }
  return atan2_special(y, x);
}

}  // namespace numeric
