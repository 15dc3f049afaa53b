// log and log2, correctly rounded: x = m 2^e, m = c (1 + r) with c from a
// table, then the fast path (ln(1 + r) by a short series), the accurate step
// (log_parts in internal.hpp, atanh series in double-double) and the last
// step (256-bit atanh series). The steps, the shared rounding tests and the
// environment: internal.hpp. No Ruby here.
#include "numeric/internal.hpp"  // first: its guard covers everything below

namespace numeric {
namespace {

// The bound log_fast's and log2_fast's rounding tests use (budgets beside
// them; the last step's, kBigLogErrBits, in internal.hpp, budget at log_slow).
constexpr double kFastLogErr = 0x1p-64;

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

// ln x for finite x > 0. No division and no branch beyond the subnormal
// one: the cost is in the dependent chain, kept short.
// Error budget, relative to ln x (terms worked out here and in log1p_parts;
// ln x is at least r / 1.15, so a term of r counts 1.15 times):
//   the series' next term; rl's next term ...................... 2^-73, 2^-75 of r
//   the tail rh^3 (...), 5.5 roundings of itself ..................... 2^-67.8 of r
//   `rest`'s three sums .............................................. 2^-68.4 of r
//   together, times 1.15 ............................................. 2^-66.6
//   the low words' three sums and e kLn2B, 2^-70 each ................... 2^-68
//   e kLn2B rounded, kLn2C left out, lc_lo ................... 2^-85, 2^-92, 2^-96
//   total ................................................................ 2^-66.1
//   the rounding test uses kFastLogErr = 2^-64: a margin of 2^2.1
//   measured (make check-numeric's bounds, log_fast and log2_fast): 2^-68.7
DD log_fast(double x) noexcept {
  const LogReduced red = log_reduce(x);
  const Log1pParts lp = log1p_parts(red);
  // ln x = e ln2 + ln c + rh - q/2 + rest. e kLn2A + lc_hi is exact: both
  // are multiples of 2^-42 below 2^10. Its sums with rh and -q/2 are exact
  // without two_sum: the table's ln c, when not zero, is at least
  // kLogTableRatio (1.96, internal.hpp) times any r of its interval, and e
  // ln2 + ln c is at least 0.34 when e != 0; so |e kLn2A + lc_hi| >= |rh| or
  // it is zero, and then |s1.hi| >= |q| / 2. The low words, below 2^-17 of r or 2^-42 (whichever is larger),
  // add roundings below 2^-70 of the answer, which is at least r / 1.15 or
  // 2^-8 (e = 0) or 0.34 (e != 0). e kLn2B rounds within 2^-85 of e ln2 and
  // kLn2C left out is below 2^-92 of it; lc_lo is ln c to 2^-96. In all,
  // below 2^-66.1 (the budget above).
  const double ed = red.e;
  const DD s1 = fast_two_sum(ed * kLn2A + red.entry->lc_hi, red.rh);
  const DD s2 = fast_two_sum(s1.hi, -0.5 * lp.q);
  const double low = (s1.lo + s2.lo + (red.entry->lc_lo + ed * kLn2B)) + lp.rest;
  return DD{s2.hi, low};  // |low| < 2^-16 |s2.hi|, as the rounding test takes it
}

// log2 x for finite x > 0: e + log2 c + (rh - q/2 + rest) / ln2. rh - q/2
// = sh + sl exactly (|q|/2 < |rh|). sh / ln2 = is.hi ss.hi (exact; is = 1 /
// ln2 and ss = sh split by bits) + is.hi ss.lo + is.lo sh, the latter below
// 2^-24 of it and rounded within 2^-76; v = sl + rest (below 2^-17 of r)
// and its product with kInvLn2.hi add roundings below 2^-70 of the answer,
// as do the low words' sums. e + l2_hi is exact (multiples of 2^-42 below
// 2^11), and at least 1.95 times |is.hi ss.hi| or zero, as in log_fast
// (log2 c and that are ln c and rh - q/2 times the same 1 / ln2:
// kLogTableRatio, 1.96, over |rh - q/2| <= (1 + 2^-8.8) |r|). Whole powers
// of two come out exact.
// Error budget, relative to log2 x (the terms of r keep their shares of the
// answer through the product by 1 / ln2):
//   the series' and rl's next terms, the tail, `rest`'s sums, as in
//     log_fast, times 1.15 .............................................. 2^-66.6
//   p_lo's rounding; 1 / ln2 split within 2^-78 ................ 2^-76, 2^-78
//   v's sum, its product with kInvLn2.hi, its sum with p_lo and low's
//     last sum, 2^-70 each; kInvLn2.lo v left out, 2^-72 ............. 2^-67.8
//   l2_lo: log2 c to 2^-96 ............................................... 2^-96
//   total ................................................................ 2^-66.1
//   the rounding test uses kFastLogErr = 2^-64: a margin of 2^2.1
//   measured (make check-numeric's bounds, log_fast and log2_fast): 2^-68.7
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

}  // namespace

namespace {

// The accurate step: log_dd(log_parts(x)), budget in internal.hpp (2^-100.2,
// test kAccurateErr = 2^-92, measured 2^-104.9).
// The last step, big_log (internal.hpp), relative to ln x:
//   e ln2: |e| times ln2's 2^-255 ...................................... 2^-244
//   ln m: the series' rest 2^-268, its steps .......................... 2^-248
//   e ln2 + ln m, no cancellation beyond a factor 2 .................... 2^-243
//   the rounding test uses 2^-kBigLogErrBits = 2^-240
//   measured (bounds.cpp): 2^-253.3
KADRO_NUMERIC_COLD double log_slow(double x) noexcept {
  double out;
  if (accurate(kLog, log_dd(log_parts(x)), &out)) return out;
  return last_step(kLog, big_log(x, nullptr, nullptr), kBigLogErrBits);
}

// The accurate step, relative to log2 x: ln m from log_parts (2^-100.7, the
// budget in internal.hpp), times 1 / ln2 (the product 2^-104, the constant
// 2^-107), plus e: |ln m / ln2| <= 1/2 <= |e| / 2 when e != 0, so no
// cancellation beyond a factor 2, one sum 2^-104. Total 2^-100.4; the test
// uses kAccurateErr = 2^-92; measured 2^-104.5.
// The last step, relative to log2 x: ln m 2^-248, its quotient by ln2
// (recip 2^-250, mul 2^-254), plus e within a factor 2: 2^-246. The test
// uses 2^-240; measured 2^-253.2.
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

}  // namespace numeric
