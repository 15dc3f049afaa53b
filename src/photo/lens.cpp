// focal_mm, fov_for_focal, lens_shift rules. No Ruby calls in this file.
#include "photo/lens.hpp"

#include "numeric/elementary.hpp"

namespace photo {
namespace {

constexpr double kFlatLimit = 1e9;     // a tangent or aspect this large counts as degenerate
constexpr double kMaxShiftDeg = 60.0;  // steepest pitch that a lens shift corrects

}  // namespace

std::optional<double> focal_mm(double angle_deg, double flag, double aspect) noexcept {
  if (!(angle_deg > 0.0 && angle_deg < 180.0 && aspect > 0.0 && aspect < kFlatLimit)) {
    return std::nullopt;
  }
  const double half_tan = numeric::tan((angle_deg * kPi) / 360.0);
  const double d = flag > 0.0 ? half_tan : half_tan * aspect;
  if (!(d > 0.0 && d < kFlatLimit)) return std::nullopt;
  return kHalfFrameMm / d;
}

bool fov_inputs_valid(double focal, double aspect) noexcept {
  return focal > 0.0 && focal < kFlatLimit && aspect > 0.0 && aspect < kFlatLimit;
}

std::optional<double> fov_for_focal(double focal, double flag, double aspect) noexcept {
  if (!fov_inputs_valid(focal, aspect)) return std::nullopt;
  double t = kHalfFrameMm / focal;
  if (flag <= 0.0) t = t / aspect;  // written so that a NaN flag counts as horizontal
  const double angle_deg = ((2.0 * numeric::atan(t)) * 180.0) / kPi;
  if (!(angle_deg > 0.0 && angle_deg < 180.0)) return std::nullopt;
  return angle_deg;
}

double pitch_tangent(double pitch_deg) noexcept { return numeric::tan((pitch_deg * kPi) / 180.0); }

std::optional<double> lens_shift(double pitch_deg) noexcept {
  if (pitch_deg < -kMaxShiftDeg || pitch_deg > kMaxShiftDeg) return std::nullopt;  // NaN passes
  return pitch_tangent(pitch_deg);
}

}  // namespace photo
