// Lens rules: focal length <-> angle of view, and the lens shift of a pitched
// camera. Doubles in, doubles out; no Ruby.
#pragma once

#include <optional>

namespace photo {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfFrameMm = 18.0;  // half of the 36 mm frame width

// Focal length in mm for an angle of view; flag > 0: the angle spans the
// width, otherwise the height of a frame with the given aspect (w / h).
std::optional<double> focal_mm(double angle_deg, double flag, double aspect) noexcept;

// The inputs that fov_for_focal checks before it looks at the flag.
bool fov_inputs_valid(double focal_mm, double aspect) noexcept;

// Angle of view in degrees for a focal length; the inverse of focal_mm.
std::optional<double> fov_for_focal(double focal_mm, double flag, double aspect) noexcept;

// tan(pitch), the verticals shift; the one formula every caller shares.
double pitch_tangent(double pitch_deg) noexcept;

// pitch_tangent within +-60 degrees (a NaN pitch passes and gives NaN).
std::optional<double> lens_shift(double pitch_deg) noexcept;

}  // namespace photo
