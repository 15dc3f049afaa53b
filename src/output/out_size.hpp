// Pixel sizes read from renderer settings: a double truncated toward zero to
// a 32-bit signed integer, or no size at all. No Ruby.
#pragma once

#include <cstdint>
#include <optional>

namespace output {

// The value truncated toward zero when the result fits a 32-bit signed
// integer; no answer for NaN, the infinities and anything beyond that range,
// which therefore never wraps into a plausible size.
std::optional<std::int32_t> pixels_toward_zero(double value) noexcept;

}  // namespace output
