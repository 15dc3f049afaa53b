// cam_score, cam_wall_angle: read the Ruby arguments in their documented
// order, call the scoring rules, answer a Float or nil. Only plain data lives
// beside the VALUEs, since the conversions may raise.
#include <optional>
#include <type_traits>

#include "bridge/bridge.hpp"
#include "planning/presets_rb.hpp"
#include "planning/scoring.hpp"

namespace planning {

// Lives across conversions that may raise.
static_assert(std::is_trivially_destructible_v<std::optional<double>>);

// cam_score(r1, r2, angle_deg, target_deg, distance, flag) -> Float or nil
VALUE m_cam_score(VALUE /*self*/, VALUE r1, VALUE r2, VALUE angle, VALUE target, VALUE distance,
                  VALUE flag) {
  const double first_ratio = bridge::num2dbl(r1);
  const double second_ratio = bridge::num2dbl(r2);
  const double angle_deg = bridge::num2dbl(angle);
  const double target_deg = bridge::num2dbl(target);
  // The distance is converted only once the others passed their range tests.
  if (!score_inputs_valid(first_ratio, second_ratio, angle_deg, target_deg)) return Qnil;
  std::optional<double> distance_value;
  if (!NIL_P(distance)) distance_value = bridge::num2dbl(distance);
  // The flag is never converted: any truthy value (the Integer 0 too) penalises.
  const std::optional<double> score = cam_score(first_ratio, second_ratio, angle_deg, target_deg,
                                                distance_value, RTEST(flag));
  return score ? rb_float_new(*score) : Qnil;
}

// cam_wall_angle(samples) -> Float (radians)
VALUE m_cam_wall_angle(VALUE /*self*/, VALUE samples) {
  if (!bridge::is_type(samples, T_ARRAY)) rb_unexpected_type(samples, T_ARRAY);
  WallBins bins{};
  // The length is read afresh for every sample: a conversion may run Ruby code
  // that changes the Array.
  for (long i = 0; i < RARRAY_LEN(samples); ++i) {
    double xyz[3];
    // A sample the reader refuses (too short, too large, NaN) is skipped.
    if (!bridge::read_vector(rb_ary_entry(samples, i), 3, xyz)) continue;
    add_wall_sample(&bins, xyz[0], xyz[1], xyz[2]);
  }
  return rb_float_new(cam_wall_angle(bins).value_or(0.0));
}

}  // namespace planning
