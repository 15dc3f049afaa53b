// Double-double arithmetic: a value held as the unevaluated sum of two
// doubles, about 106 bits. Only basic IEEE operations in round-to-nearest,
// so the results are the same on every platform, provided every operation
// keeps its own rounding: no fused multiply-add, no reassociation. That is
// numeric/internal.hpp's guard (its pragmas and #errors, see there), which
// must come first: this header stops the build without it. No Ruby in this
// file.
#pragma once

#ifndef KADRO_NUMERIC_GUARDED
#error "include numeric/internal.hpp first: its guard keeps this header's roundings"
#endif

#include <cstdint>
#include <cstring>

namespace numeric {

// hi + lo with |lo| at most half an ulp of hi.
struct DD {
  double hi, lo;
};

// s.hi + s.lo == a + b exactly.
inline DD two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return DD{s, (a - (s - bb)) + (b - bb)};
}

// The same when |a| >= |b| or a is zero.
inline DD fast_two_sum(double a, double b) noexcept {
  const double s = a + b;
  return DD{s, b - (s - a)};
}

// Veltkamp's split: hi holds the top 26 bits of a, hi + lo == a.
inline DD split(double a) noexcept {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double c = kSplitter * a;
  const double hi = c - (c - a);
  return DD{hi, a - hi};
}

// a = hi + lo exactly, hi being a's leading 26 significant bits (the others
// cleared: integer operations only) and lo the rest, 27 bits at most and
// below 2^-25 |a|. The product of two such hi parts is exact (52 bits), and
// so is that of a hi part and a lo part (53 bits); for finite normal a.
inline DD split_bits(double a) noexcept {
  std::uint64_t b;
  std::memcpy(&b, &a, sizeof b);
  b &= ~((std::uint64_t{1} << 27) - 1);
  double hi;
  std::memcpy(&hi, &b, sizeof hi);
  return DD{hi, a - hi};
}

// The same for a double-double constant: hi the leading 26 bits of a.hi,
// lo the rest of a.hi plus a.lo, rounded: within 2^-78 of a (|a.lo| at most
// half an ulp of a.hi).
inline DD split_bits(DD a) noexcept {
  const DD s = split_bits(a.hi);
  return DD{s.hi, s.lo + a.lo};
}

// p.hi + p.lo == a * b exactly (Dekker), for |a|, |b| below 2^995 and a
// product that does not underflow.
inline DD two_prod(double a, double b) noexcept {
  const double p = a * b;
  const DD as = split(a);
  const DD bs = split(b);
  return DD{p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
}

inline DD neg(DD x) noexcept { return DD{KADRO_NUMERIC_MINUS(x.hi), KADRO_NUMERIC_MINUS(x.lo)}; }

inline DD add(DD x, DD y) noexcept {
  DD s = two_sum(x.hi, y.hi);
  const DD t = two_sum(x.lo, y.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

inline DD add(DD x, double y) noexcept {
  const DD s = two_sum(x.hi, y);
  return fast_two_sum(s.hi, s.lo + x.lo);
}

inline DD mul(DD x, DD y) noexcept {
  const DD p = two_prod(x.hi, y.hi);
  return fast_two_sum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

inline DD mul(DD x, double y) noexcept {
  const DD p = two_prod(x.hi, y);
  return fast_two_sum(p.hi, p.lo + x.lo * y);
}

// Long division, three quotient digits.
inline DD div(DD x, DD y) noexcept {
  const double q1 = x.hi / y.hi;
  DD r = add(x, neg(mul(y, q1)));
  const double q2 = r.hi / y.hi;
  r = add(r, neg(mul(y, q2)));
  const double q3 = r.hi / y.hi;
  return add(fast_two_sum(q1, q2), q3);
}

}  // namespace numeric
