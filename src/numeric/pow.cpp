// pow, correctly rounded: special values and exact answers (pow_exact),
// then e^(y ln x) by the fast path (pow_log_fast, then exp_fast), the
// accurate step (log_dd and exp_parts in double-double) and the last step
// (256-bit). The steps, the shared rounding tests and the environment:
// internal.hpp. No Ruby here.
#include "numeric/internal.hpp"  // first: its guard covers everything below

namespace numeric {
namespace {

// The bound the fast path's rounding test uses for pow_log_fast (budgets
// beside pow_log_fast, pow_positive and pow_slow; the last step's,
// kBigPowErrBits, in internal.hpp).
constexpr double kFastPowLogErr = 0x1p-72;

// ln x = hi + lo (normalised) for finite x > 0, for pow, where the error is
// multiplied by |y ln x| up to 2^9.5. As log_fast, with r^3/3 taken to
// 2^-70 of itself and the series to r^10/10.
// Error budget, relative to ln x (|r| at most 1.05 |ln x|; each term worked
// out beside its part):
//   the terms left out (rl rh^3 the largest) ............................ 2^-76 of r
//   rh^3 / 3 (2^-75 of itself, below 2^-15.6 of r) ....................... 2^-90 of r
//   the tail rh^4 (...), six roundings .................................. 2^-75.8 of r
//   the low words' five sums .............................................. 2^-75.8
//   total ................................................................. 2^-74.2
//   the rounding test uses kFastPowLogErr = 2^-72 (times |y ln x|, in
//     pow_positive): a margin of 2^2.2
//   measured (make check-numeric's bounds): 2^-76.9
KADRO_NUMERIC_INLINE DD pow_log_fast(double x) noexcept {
  // ln(1 + r) = rh - rh^2/2 + rh^3/3 - rh^4 (1/4 - rh/5 + ... + rh^6/10)
  // + rl (1 - rh + rh^2), |r| < 2^-7.8, |rl| <= 2^-53 |rh|; the terms left
  // out are below 2^-76 of r (rl rh^3 the largest), and |r| is at most 1.05
  // times |ln x| (the table's ln c is at least kLogTableRatio |r| or zero:
  // internal.hpp).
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

// n 2^e rounded to the nearest double once, ties to even, subnormal and
// infinite answers included.
double round_scaled(std::uint64_t n, int e) noexcept {
  if (n == 0) return 0.0;
  const int top = e + 64 - __builtin_clzll(n);  // n 2^e < 2^top
  if (top > 1024) return kInf;
  const int lsb = top - 53 < -1074 ? -1074 : top - 53;  // weight of the last bit kept
  if (lsb <= e) return scale2(static_cast<double>(n), e);  // at most 53 bits: exact
  const int drop = lsb - e;
  if (drop > 64) return 0.0;  // n < 2^64: below half of 2^-1074
  const std::uint64_t kept = drop == 64 ? 0 : n >> drop;
  const std::uint64_t rest = drop == 64 ? n : n & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  const std::uint64_t q = kept + ((rest > half || (rest == half && (kept & 1) != 0)) ? 1 : 0);
  return scale2(static_cast<double>(q), lsb);  // q <= 2^53: exact, or infinity past the top
}

}  // namespace

// x^y for finite x > 0, when the exact answer is a dyadic number of at most
// 64 significant bits, rounded once, ties to even, subnormal answers
// included; false otherwise. x = odd 2^e2. When odd is 1 (x a power of two)
// x^y = 2^(e2 y), dyadic exactly when e2 y is whole, for any y: e2 y is
// tested whole exactly (e2 y = p.hi + p.lo by Dekker's product). 2^-1075,
// halfway between 0 and 2^-1074, comes from e2 y = -1075, also with y not a
// whole number of 1/64ths: e2 = +-128, +-256, +-512, +-640 or -1024 and y =
// -1075 / e2. Otherwise x^y is dyadic only when y >= 1 and x^(1/2^j) is
// exact for y's denominator 2^j; then odd^y needs 2 or more bits per factor,
// so y > 63 never fits, and neither can it lie on a midpoint (54 significant
// bits), and y needs 64 y whole (six square roots of a 53-bit odd number
// leave 1). These are the only arguments whose answer can be exactly a
// double or halfway between two. No rounding test can settle a halfway
// answer; an exact one may pass the other steps' tests too (pow(2^128,
// 0x1.8p-6) = 8 does in the fast path), and is then the same double.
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
  if (odd == 1) {
    // |y| >= 2^53 is whole, and so is e2 y: far beyond the range, or 0 for
    // x = 1 (pow_general's x = -1; e2 = 0), whose answer is 1.
    double ey = e2 * y;
    if (abs_of(y) < 0x1p53) {
      // |e2| <= 1074, |y| < 2^53: exact, unless e2 y is so small that the
      // low word underflows; then e2 y, nonzero below 1, is no whole number
      // and p.hi says so.
      const DD p = two_prod(static_cast<double>(e2), y);
      if (!is_whole(p.hi) || !is_whole(p.lo)) return false;
      ey = p.hi;  // p.lo is 0, or e2 y is beyond 2^53 and the answer infinite or 0 either way
    }
    if (ey > 1023.0) {
      *out = kInf;
    } else if (ey >= -1074.0) {
      *out = scale2(1.0, static_cast<int>(ey));
    } else {
      *out = 0.0;  // 2^-1075 is halfway to 2^-1074 and goes to the even 0
    }
    return true;
  }
  // Square roots while y is not whole: exact only when e2 is even and odd a square.
  constexpr int kMaxRoots = 6;  // an odd number below 2^53 whose 64th root is whole is 1
  for (int j = 0; !is_whole(y); ++j) {
    if (j == kMaxRoots || (e2 & 1) != 0) return false;
    const std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(odd)));  // exact for a square
    if (r * r != odd) return false;
    odd = r;
    e2 /= 2;
    y *= 2.0;
  }
  if (y < 1.0 || y > 63.0) return false;
  const double ey = e2 * y;  // exact: |e2| <= 1074, y <= 63
  std::uint64_t q = 1;
  for (int i = 0; i < static_cast<int>(y); ++i) {
    if (q > ~std::uint64_t{0} / odd) return false;  // more than 64 bits
    q *= odd;
  }
  *out = round_scaled(q, static_cast<int>(ey));
  return true;
}

namespace {

// x^y after the fast path's rounding test failed: the accurate step, then the last.
KADRO_NUMERIC_COLD double pow_slow(double ax, double y) noexcept {
  // A power of two: 2^(e y) may be exact or halfway with 64 y not whole
  // (pow_exact). An exact answer may have passed the fast path's test
  // already (the same double); a halfway one cannot, and the only halfway
  // power of two, 2^-1075 (e y = -1075), has |y ln x| = 745.1, beyond
  // kPowFastExp: it always comes here, so pow_exact is asked here only.
  double exact;
  if ((bits_of(ax) & ((std::uint64_t{1} << 52) - 1)) == 0 && pow_exact(ax, y, &exact)) {
    count(kPow, kExactOrTiny);
    return exact;
  }
  const DD p = mul(log_dd(log_parts(ax)), y);
  if (p.hi > kExpOverflow) return kInf;  // p errs by 2^-100 of itself: far inside the margins
  if (p.hi < kExpUnderflow) return 0.0;
  // Error budget, relative to x^y: exp_parts' 2^-100.2, plus p's absolute
  // error, a relative one of e^p: ln x's 2^-100.2 (log_dd) and the
  // product's 2^-104, times |p|. Total below 2^-100 (1 + |p|); the test
  // uses kAccurateErr (1 + |p|), 2^-92 (1 + |p|).
  const Scaled e = exp_parts(p);
  count(kPow, kAccurateStep);
  const double err = e.m.hi * (kAccurateErr + abs_of(p.hi) * kAccurateErr);
  double out;
  if (scales_exactly(e.k) && settled(e.m.hi, e.m.lo, err, &out)) return out * pow2(e.k);
  // The last step's budget, relative to x^y: y ln|x| errs by less than
  // 2^-242 of itself (big_log 2^-243, the product 2^-254), and |y ln x| is
  // below 746 here: an absolute error below 2^-232.46, to which big_exp's
  // 2^-242.4 adds: 2^-232.4. The rounding test uses 2^-kBigPowErrBits =
  // 2^-230 (a margin of 2^2.4); measured (bounds.cpp): 2^-244.8.
  return last_step(kPow, big_exp(mul(big_log(ax, nullptr, nullptr), big_of(y))), kBigPowErrBits);
}

// x^y for finite x > 0, x != 1, finite y != 0 with |y| <= 2^64, when
// pow_exact has declined, or was not asked and x^y is exact only if x is a
// power of two (pow_slow asks it then).
KADRO_NUMERIC_INLINE double pow_positive(double x, double y) noexcept {
  const DD l = pow_log_fast(x);
  // y ln x = ph + pl: Dekker's product, its low word off the path to exp_fast.
  const double ph = l.hi * y;
  if (KADRO_NUMERIC_LIKELY(abs_of(ph) < kPowFastExp)) {
    const DD pp = two_prod(l.hi, y);
    const double pl = pp.lo + l.lo * y;
    // Error budget, relative to x^y:
    //   exp_fast ........................................................ 2^-67.8
    //   the exponent's absolute error, a relative one of e^(y ln x): ln
    //     x's 2^-74.2 (pow_log_fast), the product's 2^-104 and pl's
    //     2^-106, times |y ln x| ..................................... 2^-74.2 |ph|
    //   total .................................... 2^-67.8 + 2^-74.2 |ph|
    //   the rounding test uses kFastExpErr + kFastPowLogErr |ph| = 2^-64 +
    //     2^-72 |ph|: a margin of 2^2.2 or more (2^3.8 and 2^2.2 on the terms)
    //   measured (bounds.cpp), each part alone, not composed: exp_fast
    //     2^-68.8, pow_log_fast 2^-76.9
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
  // not whole: no special value, and no exact answer unless x is a power of
  // two (pow_slow asks pow_exact then: no halfway answer passes the fast
  // path's test, and the only one, 2^-1075, always reaches pow_slow). The
  // rest out of line, so that this path needs no stack frame.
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
  if (pow_exact(ax, y, &magnitude)) {
    count(kPow, kExactOrTiny);  // exact, or rounded once from the exact value
  } else if (abs_of(y) > 0x1p64) {
    magnitude = (ax > 1.0) == (y > 0.0) ? kInf : 0.0;  // |y ln|x|| > 2^11 for any |x| != 1
  } else {
    magnitude = pow_positive(ax, y);
  }
  return negate ? KADRO_NUMERIC_MINUS(magnitude) : magnitude;
}

}  // namespace

}  // namespace numeric
