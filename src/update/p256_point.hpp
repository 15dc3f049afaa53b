// Whether two coordinates name a point of the curve P-256. The CNG backend
// asks this before importing a key: CNG implementations differ on whether an
// import checks the point itself. No Ruby in this file.
#pragma once

#include <cstdint>

namespace update {
namespace sig {

// X and Y as 32 big-endian bytes each: both below the field prime p, and
// y^2 = x^3 - 3x + b (mod p).
bool p256_point_on_curve(const std::uint8_t* x, const std::uint8_t* y) noexcept;

}  // namespace sig
}  // namespace update
