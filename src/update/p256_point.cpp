// The curve equation of P-256 over 256-bit numbers held as eight 32-bit limbs.
// Multiplication is shift-and-add modulo p: slow next to a real field
// implementation, but it runs three times per check. No Ruby in this file.
#include "update/p256_point.hpp"

#include <cstddef>

namespace update {
namespace sig {
namespace {

constexpr std::size_t kLimbs = 8;
constexpr unsigned kLimbBits = 32;

// Limb 0 is the least significant.
struct U256 {
  std::uint32_t w[kLimbs];
};

// The field prime p = 2^256 - 2^224 + 2^192 + 2^96 - 1.
constexpr U256 kP = {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000,
                      0x00000001, 0xFFFFFFFF}};
// The curve constant b (the curve is y^2 = x^3 - 3x + b).
constexpr U256 kB = {{0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0, 0x769886BC, 0xB3EBBD55,
                      0xAA3A93E7, 0x5AC635D8}};
constexpr U256 kThree = {{3, 0, 0, 0, 0, 0, 0, 0}};

U256 from_big_endian(const std::uint8_t* bytes) noexcept {
  U256 a{};
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const std::uint8_t* b = bytes + 4 * (kLimbs - 1 - i);
    a.w[i] = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
             static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]);
  }
  return a;
}

bool less(const U256& a, const U256& b) noexcept {
  for (std::size_t i = kLimbs; i-- > 0;) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  }
  return false;
}

bool equal(const U256& a, const U256& b) noexcept { return !less(a, b) && !less(b, a); }

// a + b; answers the carry out of the top limb.
std::uint32_t add(const U256& a, const U256& b, U256* sum) noexcept {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const std::uint64_t t = static_cast<std::uint64_t>(a.w[i]) + b.w[i] + carry;
    sum->w[i] = static_cast<std::uint32_t>(t);
    carry = t >> kLimbBits;
  }
  return static_cast<std::uint32_t>(carry);
}

// a - b; answers the borrow out of the top limb.
std::uint32_t sub(const U256& a, const U256& b, U256* diff) noexcept {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const std::uint64_t t = static_cast<std::uint64_t>(a.w[i]) - b.w[i] - borrow;
    diff->w[i] = static_cast<std::uint32_t>(t);
    borrow = (t >> kLimbBits) & 1;
  }
  return static_cast<std::uint32_t>(borrow);
}

// Both inputs below p; so is the answer.
U256 add_mod(const U256& a, const U256& b) noexcept {
  U256 s;
  const std::uint32_t carry = add(a, b, &s);
  if (carry != 0 || !less(s, kP)) sub(s, kP, &s);  // the borrow cancels the carry
  return s;
}

U256 sub_mod(const U256& a, const U256& b) noexcept {
  U256 d;
  if (sub(a, b, &d) != 0) add(d, kP, &d);  // the carry cancels the borrow
  return d;
}

// a * b mod p, from the top bit of b down: r = 2r (+ a).
U256 mul_mod(const U256& a, const U256& b) noexcept {
  U256 r{};
  for (std::size_t i = kLimbs * kLimbBits; i-- > 0;) {
    r = add_mod(r, r);
    if ((b.w[i / kLimbBits] >> (i % kLimbBits)) & 1) r = add_mod(r, a);
  }
  return r;
}

}  // namespace

bool p256_point_on_curve(const std::uint8_t* x_bytes, const std::uint8_t* y_bytes) noexcept {
  const U256 x = from_big_endian(x_bytes);
  const U256 y = from_big_endian(y_bytes);
  if (!less(x, kP) || !less(y, kP)) return false;
  const U256 lhs = mul_mod(y, y);
  const U256 rhs = add_mod(mul_mod(sub_mod(mul_mod(x, x), kThree), x), kB);
  return equal(lhs, rhs);
}

}  // namespace sig
}  // namespace update
