// pixels_toward_zero. No Ruby calls in this file.
#include "output/out_size.hpp"

#include <cmath>

namespace output {
namespace {

constexpr double kInt32Min = -2147483648.0;  // -2^31
constexpr double kInt32Max = 2147483647.0;   // 2^31 - 1

}  // namespace

std::optional<std::int32_t> pixels_toward_zero(double value) noexcept {
  const double whole = std::trunc(value);
  // Tested before the cast: a cast of an out-of-range double is undefined.
  if (!(whole >= kInt32Min && whole <= kInt32Max)) return std::nullopt;
  return static_cast<std::int32_t>(whole);
}

}  // namespace output
