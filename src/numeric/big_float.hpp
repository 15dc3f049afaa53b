// A small binary floating-point number of fixed size for the last step of
// the elementary functions: sign, exponent and a 256-bit mantissa, value
// sign * 0.m * 2^exp with m's top bit set (or m all zero for zero). Every
// operation truncates its exact result to 256 bits, so each add, mul and
// div_small errs by less than 2^-254 of its result (the one normalising shift
// after a truncation to 256 + 64 bits costs at most one more bit); recip
// errs by less than 2^-250. Only integer operations: the same bits on every
// platform. unsigned __int128 is a GCC and Clang extension (x86-64, aarch64,
// MinGW-w64). Included by numeric/internal.hpp, whose guard must come
// first (this header stops the build without it). No Ruby in this file.
#pragma once

#ifndef KADRO_NUMERIC_GUARDED
#error "include numeric/internal.hpp first: its guard keeps this header's roundings"
#endif

#include <cstdint>
#include <cstring>

namespace numeric {

__extension__ typedef unsigned __int128 U128;

constexpr int kLimbs = 4;  // 256 bits

struct Big {
  int sign;                 // 1 or -1
  int exp;                  // value = sign * 0.m * 2^exp
  std::uint64_t m[kLimbs];  // most significant first
};

inline bool is_zero(const Big& a) noexcept { return a.m[0] == 0; }

inline Big big_zero() noexcept { return Big{1, 0, {0, 0, 0, 0}}; }

// The value 0.buf * 2^exp (buf most significant first, n limbs), normalised and truncated.
inline Big make_big(int sign, int exp, const std::uint64_t* buf, int n) noexcept {
  int lead = 0;
  while (lead < n && buf[lead] == 0) ++lead;
  if (lead == n) return big_zero();
  const int s = __builtin_clzll(buf[lead]);
  Big r;
  r.sign = sign;
  r.exp = exp - 64 * lead - s;
  for (int i = 0; i < kLimbs; ++i) {
    const int src = lead + i;
    const std::uint64_t hi = src < n ? buf[src] : 0;
    const std::uint64_t lo = src + 1 < n ? buf[src + 1] : 0;
    r.m[i] = s != 0 ? (hi << s) | (lo >> (64 - s)) : hi;
  }
  return r;
}

// Exact.
inline Big big_of(double x) noexcept {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  const int sign = (b >> 63) != 0 ? -1 : 1;
  const int biased = static_cast<int>((b >> 52) & 0x7FF);
  std::uint64_t mant = b & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) mant |= std::uint64_t{1} << 52;
  if (mant == 0) return big_zero();
  const int e2 = (biased != 0 ? biased : 1) - 1075;  // x = mant * 2^e2
  const int s = __builtin_clzll(mant);
  return Big{sign, e2 + 64 - s, {mant << s, 0, 0, 0}};
}

inline Big neg(Big a) noexcept {
  a.sign = -a.sign;
  return a;
}

// |a| against |b|: -1, 0 or 1 (both nonzero).
inline int compare_magnitude(const Big& a, const Big& b) noexcept {
  if (a.exp != b.exp) return a.exp > b.exp ? 1 : -1;
  for (int i = 0; i < kLimbs; ++i) {
    if (a.m[i] != b.m[i]) return a.m[i] > b.m[i] ? 1 : -1;
  }
  return 0;
}

inline Big add(const Big& a, const Big& b) noexcept {
  if (is_zero(a)) return b;
  if (is_zero(b)) return a;
  const bool a_larger = compare_magnitude(a, b) >= 0;
  const Big& x = a_larger ? a : b;
  const Big& y = a_larger ? b : a;
  // One limb above x for the carry, x, one guard limb; y aligned to x.
  constexpr int kW = kLimbs + 2;
  std::uint64_t xb[kW] = {};
  std::uint64_t yb[kW] = {};
  for (int i = 0; i < kLimbs; ++i) xb[1 + i] = x.m[i];
  const int shift = x.exp - y.exp;
  if (shift < 64 * (kW - 1)) {
    const int ls = shift / 64;
    const int bs = shift % 64;
    for (int i = 0; i < kLimbs; ++i) {
      const int d = 1 + i + ls;
      if (d < kW) yb[d] |= bs != 0 ? y.m[i] >> bs : y.m[i];
      if (bs != 0 && d + 1 < kW) yb[d + 1] |= y.m[i] << (64 - bs);
    }
  }
  if (x.sign == y.sign) {
    std::uint64_t carry = 0;
    for (int i = kW - 1; i >= 0; --i) {
      const U128 t = static_cast<U128>(xb[i]) + yb[i] + carry;
      xb[i] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
  } else {
    std::uint64_t borrow = 0;
    for (int i = kW - 1; i >= 0; --i) {
      const std::uint64_t yi = yb[i] + borrow;
      const std::uint64_t next = (yi < borrow || xb[i] < yi) ? 1 : 0;
      xb[i] -= yi;
      borrow = next;
    }
  }
  return make_big(x.sign, x.exp + 64, xb, kW);
}

inline Big sub(const Big& a, const Big& b) noexcept { return add(a, neg(b)); }

inline Big mul(const Big& a, const Big& b) noexcept {
  if (is_zero(a) || is_zero(b)) return big_zero();
  std::uint64_t p[2 * kLimbs] = {};
  for (int i = kLimbs - 1; i >= 0; --i) {
    std::uint64_t carry = 0;
    for (int j = kLimbs - 1; j >= 0; --j) {
      const U128 t = static_cast<U128>(a.m[i]) * b.m[j] + p[i + j + 1] + carry;
      p[i + j + 1] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    p[i] = carry;
  }
  return make_big(a.sign * b.sign, a.exp + b.exp, p, 2 * kLimbs);
}

// a / d for a whole d >= 1.
inline Big div_small(const Big& a, std::uint64_t d) noexcept {
  if (is_zero(a)) return a;
  std::uint64_t q[kLimbs + 1];
  U128 rem = 0;
  for (int i = 0; i <= kLimbs; ++i) {
    const U128 cur = (rem << 64) | (i < kLimbs ? a.m[i] : 0);
    q[i] = static_cast<std::uint64_t>(cur / d);
    rem = cur % d;
  }
  return make_big(a.sign, a.exp, q, kLimbs + 1);
}

inline Big scale(Big a, int n) noexcept {
  if (!is_zero(a)) a.exp += n;
  return a;
}

// 1 / d by Newton's iteration x += x (1 - d x) from a 53-bit start: the
// error squares each time (2^-52, 2^-104, 2^-208), then the truncations of
// the last iteration leave it below 2^-250.
inline Big recip(const Big& d) noexcept {
  Big dn = d;
  dn.sign = 1;
  dn.exp = 0;  // in [1/2, 1)
  const double top = static_cast<double>(dn.m[0] >> 11) * 0x1p-53;
  Big x = big_of(1.0 / top);
  const Big one = big_of(1.0);
  for (int i = 0; i < 3; ++i) x = add(x, mul(x, sub(one, mul(dn, x))));
  x.exp -= d.exp;
  x.sign = d.sign;
  return x;
}

inline Big div(const Big& a, const Big& b) noexcept { return mul(a, recip(b)); }

}  // namespace numeric
