// size_for, quick_size, render_plan and pixels_toward_zero. No Ruby calls in this file.
#include "output/sizes.hpp"

#include <cmath>
#include <cstring>

namespace output {
namespace {

constexpr double kInt32Low = -2147483648.0;   // -2^31, the least int32_t
constexpr double kInt32High = 2147483647.0;   // 2^31 - 1, the greatest int32_t

std::int32_t at_least_min(std::int32_t pixels) noexcept { return pixels < kMinPixels ? kMinPixels : pixels; }

// Truncation toward zero into the 32-bit range, defined for every double: a
// value beyond the range takes the nearest end (an infinity too), and a NaN
// reads as 0. A plain cast of any of these would be undefined.
std::int32_t clamp_to_int32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v <= kInt32Low) return INT32_MIN;
  if (v >= kInt32High) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<std::int32_t> pixels_toward_zero(double value) noexcept {
  const double whole = std::trunc(value);
  // Tested before the cast: a cast of an out-of-range double is undefined.
  if (!(whole >= kInt32Low && whole <= kInt32High)) return std::nullopt;
  return static_cast<std::int32_t>(whole);
}

std::optional<PixelSize> size_for(std::int32_t long_edge, double aspect) noexcept {
  // Written so that a NaN aspect fails the test.
  const bool valid = long_edge >= kMinPixels && long_edge <= kMaxLongEdge && aspect > 0.0 &&
                     aspect < kMaxAspect;
  if (!valid) return std::nullopt;
  const double edge = static_cast<double>(long_edge);
  // The rounded side lies in [0, long_edge] here, so the casts are defined.
  // std::round takes halves away from zero.
  PixelSize size{};
  if (aspect >= 1.0) {
    size.width = long_edge;
    size.height = static_cast<std::int32_t>(std::round(edge / aspect));
  } else {
    size.width = static_cast<std::int32_t>(std::round(edge * aspect));
    size.height = long_edge;
  }
  return PixelSize{at_least_min(size.width), at_least_min(size.height)};
}

PixelSize quick_size(double width, double height, double scale) noexcept {
  // Not above zero (a NaN included): the default; above one: the full size.
  if (!(scale > 0.0)) scale = kDefaultQuickScale;
  if (scale > 1.0) scale = 1.0;
  // floor(x + 0.5), then truncation into 32 bits. A NaN, infinite or huge
  // width or height is clamped into the 32-bit range (NaN reads as 0), and
  // the 16-pixel floor still applies.
  const std::int32_t w = clamp_to_int32(std::floor(width * scale + 0.5));
  const std::int32_t h = clamp_to_int32(std::floor(height * scale + 0.5));
  return PixelSize{at_least_min(w), at_least_min(h)};
}

const char* render_plan(const char* format, std::size_t len) noexcept {
  if (len == 3 && std::memcmp(format, "jpg", 3) == 0) return ".jpg";
  if (len == 3 && std::memcmp(format, "exr", 3) == 0) return ".exr";
  return ".png";
}

}  // namespace output
