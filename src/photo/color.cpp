// kelvin_to_rgb and z_rotation_matrix. No Ruby calls in this file.
#include "photo/color.hpp"

#include <cmath>

#include "numeric/elementary.hpp"
#include "photo/lens.hpp"

namespace photo {
namespace {

constexpr double kMinKelvin = 1000.0;   // coolest temperature the fit covers
constexpr double kMaxKelvin = 40000.0;  // warmest temperature the fit covers
constexpr double kBranchT = 66.0;       // 6600 K, where the fit changes branch
constexpr double kNoBlueT = 19.0;       // 1900 K and below: no blue at all
constexpr double kFull = 255.0;         // the fit works in 8-bit channel units
constexpr double kSnap = 1e-15;         // rounding residue of cos and sin at right angles

// 0 .. 255; written with comparisons so that a NaN passes through.
double clamp_channel(double x) noexcept {
  if (x < 0.0) return 0.0;
  if (x > kFull) return kFull;
  return x;
}

double snap(double x) noexcept { return std::fabs(x) < kSnap ? 0.0 : x; }

}  // namespace

Rgb kelvin_to_rgb(double kelvin) noexcept {
  // Clamp the temperature (a NaN passes unchanged).
  double temp = kelvin;
  if (temp < kMinKelvin) {
    temp = kMinKelvin;
  } else if (temp > kMaxKelvin) {
    temp = kMaxKelvin;
  }
  const double t = temp / 100.0;

  // The three channels of the fit, in 0 .. 255 units.
  const double red = t <= kBranchT ? kFull : 329.698727446 * numeric::pow(t - 60.0, -0.1332047592);
  const double green = t <= kBranchT ? 99.4708025861 * numeric::log(t) - 161.1195681661
                                     : 288.1221695283 * numeric::pow(t - 60.0, -0.0755148492);
  double blue = kFull;
  if (!(t >= kBranchT)) {
    blue = t <= kNoBlueT ? 0.0 : 138.5177312231 * numeric::log(t - 10.0) - 305.0447927307;
  }

  // Normalise so that the largest channel is 1.
  const double r = clamp_channel(red) / kFull;
  const double g = clamp_channel(green) / kFull;
  const double b = clamp_channel(blue) / kFull;
  double m = r > g ? r : g;
  m = m > b ? m : b;
  return Rgb{r / m, g / m, b / m};
}

Matrix3 z_rotation_matrix(double degrees) noexcept {
  const double a = (degrees * kPi) / 180.0;
  const double c = numeric::cos(a);
  const double s = numeric::sin(a);
  Matrix3 m{{c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0}};
  for (double& x : m.v) x = snap(x);  // also turns -0.0 into +0.0
  return m;
}

}  // namespace photo
