// exp, correctly rounded: the fast path (exp_fast, in internal.hpp, which
// pow shares), the accurate step (exp_parts: Taylor's series of r / 2^8 in
// double-double, squared back) and the last step (big_exp, 256-bit). The
// steps, the shared rounding tests and the environment: internal.hpp. No
// Ruby here.
#include "numeric/internal.hpp"  // first: its guard covers everything below

namespace numeric {

// The last step, big_exp (internal.hpp), relative to e^x: k ln2 to |k|
// 2^-255 (2^-244), the series and the twelve squarings 2^-243: 2^-244 +
// 2^-243 = 2^-242.4 in all; the rounding test uses 2^-kBigExpErrBits =
// 2^-240, a margin of 2^2.4; measured (bounds.cpp): 2^-245.1. The fast
// path's budget is beside exp_fast, the accurate step's beside exp_parts
// (internal.hpp).
double exp(double x) noexcept {
  count(kExp, kCalls);
  // 2^-54 <= |x| < kExpFastHigh in one test of the bits (a NaN's are above),
  // and x > kExpFastLow: the fast path's range, where answers are normal and
  // scaling is exact.
  const std::uint64_t ab = bits_of(x) & ~kSignBit;
  if (KADRO_NUMERIC_LIKELY(ab - bits_of(0x1p-54) < bits_of(kExpFastHigh) - bits_of(0x1p-54))) {
    if (KADRO_NUMERIC_LIKELY(x > kExpFastLow)) {
      const FastExp f = exp_fast(x, 0.0);
      double out;
      if (settled(f.hi, f.lo, f.hi * kFastExpErr, &out)) return out * pow2(f.k);
    }
  } else {
    if (is_nan(x)) return x + x;
    if (x > kExpOverflow) return kInf;
    if (x < kExpUnderflow) return 0.0;
    // |x| < 2^-54: e^x lies between 1 and 1 + x + x^2, nearer 1 than the
    // halfway points 1 + 2^-53 and 1 - 2^-54 on either side.
    if (abs_of(x) < 0x1p-54) {
      count(kExp, kExactOrTiny);
      return 1.0;
    }
  }
  const Scaled e = exp_parts(DD{x, 0.0});
  double out;
  if (scales_exactly(e.k) && accurate(kExp, e.m, &out)) return out * pow2(e.k);
  return last_step(kExp, big_exp(big_of(x)), kBigExpErrBits);
}

}  // namespace numeric
