// View scoring rules: the score of a candidate view and the dominant wall
// direction of a set of distance samples. Doubles in, doubles out; no Ruby.
#pragma once

#include <optional>
#include <type_traits>

namespace planning {

// ---- cam_score ---------------------------------------------------------------

// The range tests on the first four arguments (a NaN fails each one).
bool score_inputs_valid(double r1, double r2, double angle_deg, double target_deg) noexcept;

// The score of one view: ratios r1 and r2, the view angle against its target
// angle, a distance (nullopt: unknown), and whether the penalty applies.
// Nullopt when score_inputs_valid fails.
std::optional<double> cam_score(double r1, double r2, double angle_deg, double target_deg,
                                std::optional<double> distance, bool penalised) noexcept;

// ---- cam_wall_angle ----------------------------------------------------------

constexpr int kWallBins = 18;  // 5-degree bins over a right angle

// Weights of the wall directions seen so far.
struct WallBins {
  double weight[kWallBins];
  bool any;  // a sample was added
};
static_assert(std::is_trivially_destructible_v<WallBins>);

// Adds one sample: direction (x, y), distance z. Skips a sample whose direction
// is degenerate or whose distance is negative.
void add_wall_sample(WallBins* bins, double x, double y, double z) noexcept;

// The direction of the heaviest bin in radians (lower bin on ties), or nullopt
// when no sample was added.
std::optional<double> cam_wall_angle(const WallBins& bins) noexcept;

}  // namespace planning
