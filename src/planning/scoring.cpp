// View scoring rules behind cam_score and cam_wall_angle. No Ruby calls in
// this file.
#include "planning/scoring.hpp"

#include <cmath>

#include "numeric/elementary.hpp"
namespace planning {
namespace {

constexpr double kPi = 3.141592653589793;  // the double nearest pi

// cam_score
constexpr double kMinFirstRatio = 0.5;    // views below this first ratio get no score
constexpr double kMaxAngleDeg = 360.0;    // largest accepted |angle| and |target|
constexpr double kUnknownDistanceTerm = 0.5;  // distance term when no distance is given
constexpr double kFullDistance = 1000.0;  // distance that earns the whole distance term
constexpr double kAngleWidthDeg = 20.0;   // width of the Gaussian around the target angle
constexpr double kAngleWeight = 0.25;
constexpr double kSecondWeight = 0.2;
constexpr double kFirstWeight = 0.45;
constexpr double kDistanceWeight = 0.1;
constexpr double kPenalty = 0.25;  // subtracted from a flagged view

// cam_wall_angle
constexpr double kMinDirectionSq = 1e-12;  // x² + y² at or below this has no direction
constexpr double kBinDeg = 5.0;            // width of one bin
constexpr double kFoldDeg = 90.0;          // directions are folded modulo a right angle
constexpr double kFullTurnDeg = 360.0;     // brings atan2's range above zero before folding
constexpr double kWeightDistance = 1000.0;  // sample weight 1 / (z / 1000 + 0.5)
constexpr double kWeightOffset = 0.5;

}  // namespace

bool score_inputs_valid(double r1, double r2, double angle_deg, double target_deg) noexcept {
  // Written as positive tests so that a NaN fails each of them.
  const bool ratios_ok = r1 >= 0.0 && r1 <= 1.0 && r2 >= 0.0 && r2 <= 1.0;
  const bool angles_ok = std::fabs(angle_deg) <= kMaxAngleDeg && std::fabs(target_deg) <= kMaxAngleDeg;
  return ratios_ok && angles_ok && r1 >= kMinFirstRatio;
}

std::optional<double> cam_score(double r1, double r2, double angle_deg, double target_deg,
                                std::optional<double> distance, bool penalised) noexcept {
  if (!score_inputs_valid(r1, r2, angle_deg, target_deg)) return std::nullopt;

  // Distance term: none known scores half; otherwise linear up to the full distance.
  double o = kUnknownDistanceTerm;
  if (distance) {
    const double q = *distance / kFullDistance;
    o = q < 0.0 ? 0.0 : std::fmin(1.0, q);
  }

  // Angle term: a Gaussian around the target; the angle's sign is dropped.
  const double u = (std::fabs(angle_deg) - target_deg) / kAngleWidthDeg;
  const double g = numeric::exp(-u * u);

  double s = kAngleWeight * g + (kSecondWeight * r2 + kFirstWeight * r1) + kDistanceWeight * o;
  if (penalised) s = s - kPenalty;
  return s;
}

void add_wall_sample(WallBins* bins, double x, double y, double z) noexcept {
  if (!(x * x + y * y > kMinDirectionSq && z >= 0.0)) return;

  // Fold the direction into [0, 90) degrees.
  const double a = numeric::atan2(y, x) * 180.0 / kPi;
  const double b = std::fmod(a + kFullTurnDeg, kFoldDeg);

  // Nearest bin, halves away from zero; just below 90 degrees wraps to bin 0.
  const long k = std::lround(b / kBinDeg) % kWallBins;

  // Nearer samples weigh more: 2 at distance 0, 1 at 500.
  bins->weight[k] += 1.0 / (z / kWeightDistance + kWeightOffset);
  bins->any = true;
}

std::optional<double> cam_wall_angle(const WallBins& bins) noexcept {
  if (!bins.any) return std::nullopt;
  int best = 0;
  for (int k = 1; k < kWallBins; ++k) {
    if (bins.weight[k] > bins.weight[best]) best = k;  // strictly: ties keep the lower bin
  }
  return ((best * kBinDeg) * kPi) / 180.0;
}

}  // namespace planning
