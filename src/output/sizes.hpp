// Output sizes and file type: size_for, quick_size, render_plan and the
// read-back of pixel sizes.
// Numbers and bytes in, numbers and fixed texts out; no Ruby in this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace output {

struct PixelSize {
  std::int32_t width;
  std::int32_t height;
};

constexpr std::int32_t kMinPixels = 16;            // no answered size is smaller
constexpr std::int32_t kMaxLongEdge = 100000;      // largest long edge size_for takes
constexpr double kMaxAspect = 1e9;                 // aspects must lie below this
constexpr double kDefaultQuickScale = 0.5;         // quick render scale when none is usable

// Width and height for a long edge and an aspect (width over height), or no
// answer when 16 <= long_edge <= 100000 and 0 < aspect < 1e9 do not both hold.
std::optional<PixelSize> size_for(std::int32_t long_edge, double aspect) noexcept;

// The full size scaled down for a quick render; the scale is cleaned into (0, 1].
PixelSize quick_size(double width, double height, double scale) noexcept;

// A pixel size read back from the renderer: the value truncated toward zero
// when the result fits a 32-bit signed integer; no answer for NaN, the
// infinities and anything beyond that range, which therefore never wraps
// into a plausible size.
std::optional<std::int32_t> pixels_toward_zero(double value) noexcept;

// ".jpg" for the bytes "jpg", ".exr" for "exr", ".png" for anything else.
const char* render_plan(const char* format, std::size_t len) noexcept;

}  // namespace output
