// Exposure rules: the exposure value of ISO, shutter and f-number, and the
// ISO and shutter that meet an exposure value. Doubles in, doubles out; no Ruby.
#pragma once

#include <optional>

namespace photo {

// An ISO and a shutter speed (reciprocal of the exposure time, 1/s).
struct IsoShutter {
  double iso;
  double shutter;
};

// log2(N^2 * shutter) - log2(iso / 100), the EV at ISO 100. No range tests.
double exposure_value(double iso, double shutter, double f_number) noexcept;

// The pair that meets `ev` at `f_number`, keeping the preferred ISO when the
// shutter stays within 1/30 .. 8000, else pinning the shutter and moving the
// ISO (clamped to 25 .. 409600). No answer for out-of-range inputs; a NaN EV
// passes and gives a NaN shutter.
std::optional<IsoShutter> solve_exposure(double ev, double f_number, double iso) noexcept;

}  // namespace photo
