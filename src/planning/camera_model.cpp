// The camera model (lens check, frame_level, frame_look_at) and the kernels of
// cam_extent, cam_fit and cam_fit_tilt. The searches sit in the same file as
// the framing kernels so that the compiler can inline them into the loops.
// No Ruby calls and no allocation in this file.
#include "planning/camera_model.hpp"

#include <cmath>

#include "numeric/elementary.hpp"
#include "photo/lens.hpp"

namespace planning {
namespace {

// The fixed distances are the millimetre values over 25.4, no other rounding.
static_assert(kMm300 == 11.811023622047244);

constexpr double kMaxFill = 2.0;                // fill_limit lies strictly between 0 and this
constexpr double kMaxLevelDistance = 1e7;       // distance_limit of cam_fit lies below this
constexpr double kMaxTiltDistance = 1e8;        // distance_limit of cam_fit_tilt lies below this
constexpr double kHalfPi = 1.5707963267948966;  // the steepest pitch, excluded
constexpr int kLevelSteps = 30;                 // bisection iterations of cam_fit
constexpr int kTiltSteps = 40;                  // bisection iterations of cam_fit_tilt
constexpr double kStepOut = 1.05;               // growth of the distance after the bisection

constexpr framing_result kInvalid{false, 0.0, false, 0.0};

bool shift_in_range(double shift_limit) noexcept {
  return shift_limit >= -kMaxShiftLimit && shift_limit <= kMaxShiftLimit;
}

// The corners column by column: the projection loops then run on whole
// registers of x, y and z values (each lane does exactly the scalar steps).
struct CornerColumns {
  double x[8], y[8], z[8];
};

inline CornerColumns columns_of(const CornerArray& corners) noexcept {
  CornerColumns c;
  for (int i = 0; i < 8; ++i) {
    c.x[i] = corners[3 * i];
    c.y[i] = corners[3 * i + 1];
    c.z[i] = corners[3 * i + 2];
  }
  return c;
}

// Running extremes of the projected corners and the smallest depth, kept in
// two lanes (even and odd corners) so that the corner loops work on two
// corners per register. Each lane keeps the first of equal values, and the
// merge prefers lane 0 on a tie: where the sign of a zero extreme can show
// (every value zero), both then hold corner 0's value, as a corner-by-corner
// walk that keeps the first of equal values does. A depth that is NaN is
// passed over, as the test `depth <= 0.01` of a corner-by-corner loop passes it.
constexpr int kLanes = 2;

struct Extremes {
  double min_depth, min_u, max_u, min_v, max_v;
};

struct LaneExtremes {
  double min_depth[kLanes], min_u[kLanes], max_u[kLanes], min_v[kLanes], max_v[kLanes];

  LaneExtremes() noexcept {
    for (int l = 0; l < kLanes; ++l) {
      min_depth[l] = kFar;
      min_u[l] = kFar;
      max_u[l] = -kFar;
      min_v[l] = kFar;
      max_v[l] = -kFar;
    }
  }

  void take(int l, double depth, double u, double v) noexcept {
    min_depth[l] = depth < min_depth[l] ? depth : min_depth[l];
    max_u[l] = u > max_u[l] ? u : max_u[l];
    min_u[l] = u < min_u[l] ? u : min_u[l];
    max_v[l] = v > max_v[l] ? v : max_v[l];
    min_v[l] = v < min_v[l] ? v : min_v[l];
  }

  Extremes merged() const noexcept {
    return Extremes{
        min_depth[1] < min_depth[0] ? min_depth[1] : min_depth[0],
        min_u[1] < min_u[0] ? min_u[1] : min_u[0], max_u[1] > max_u[0] ? max_u[1] : max_u[0],
        min_v[1] < min_v[0] ? min_v[1] : min_v[0], max_v[1] > max_v[0] ? max_v[1] : max_v[0]};
  }
};

// Half the larger of the two spans.
inline double fill_of(const Extremes& e) noexcept {
  const double span_u = e.max_u - e.min_u;
  const double span_v = e.max_v - e.min_v;
  return span_u > span_v ? 0.5 * span_u : 0.5 * span_v;
}

// Every corner inside the safe area, with v moved by `shift`. Rounding of
// v + shift is monotone in v, so testing the extreme corners tests them all.
inline bool inside_safe_area(const Extremes& e, double shift) noexcept {
  // Bitwise: four plain comparisons, no branches for the processor to guess.
  return (e.max_u <= kSafeArea) & (e.min_u >= -kSafeArea) & (e.max_v + shift <= kSafeArea) &
         (e.min_v + shift >= -kSafeArea);
}

// The vertical shift allowed by `limit` for a centring shift `c`.
inline double chosen_shift(double c, double limit) noexcept {
  if (limit > 0.0) {
    // One-sided: only an upward move of the image, at most `limit`.
    if (c < 0.0) return 0.0;
    return limit < c ? limit : c;
  }
  if (limit == 0.0) return 0.0;
  // Two-sided: c clamped to [-|limit|, +|limit|].
  if (c < limit) return limit;
  const double bound = std::fabs(limit);
  return bound < c ? bound : c;
}

// frame_level on corner columns. Always inlined, like look_at_frame: the
// searches call it in a chain where each call waits on the one before, and a
// real call would add the passing of its arguments through memory to every link.
[[gnu::always_inline]] inline framing_result level_frame(const CornerColumns& c, Point3 eye,
                                                         Vec2 dir, double tan_h, double tan_v,
                                                         double shift_limit) noexcept {
  // Forward and right in plan: f = dir / |dir|, right = (f.y, -f.x)
  const double g = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  if (!(g > kMinLength)) return kInvalid;
  const double fx = dir.x / g;
  const double fy = dir.y / g;

  // Project the eight corners; heights are divided by the horizontal depth
  LaneExtremes lanes;
  for (int i = 0; i < 8; i += kLanes) {
    for (int l = 0; l < kLanes; ++l) {
      const double rx = c.x[i + l] - eye.x;
      const double ry = c.y[i + l] - eye.y;
      const double depth = rx * fx + ry * fy;
      // A corner at or behind the eye may divide by zero here: IEEE 754 gives
      // an infinity or NaN (no -ffast-math), and the depth test below throws
      // that projection away. Guarding the divisor costs the loop its speed.
      const double u = (rx * fy - ry * fx) / (depth * tan_h);
      const double v = (c.z[i + l] - eye.z) / (depth * tan_v);
      lanes.take(l, depth, u, v);
    }
  }
  const Extremes e = lanes.merged();
  if (e.min_depth <= kMinDepth) return kInvalid;  // a corner is not far enough in front

  // Shift towards the vertical centre, as far as the limit allows
  const double centring = -(e.max_v + e.min_v) / 2.0;
  const double shift = chosen_shift(centring, shift_limit);
  return framing_result{true, fill_of(e), inside_safe_area(e, shift), shift};
}

// frame_look_at on corner columns, always inlined (see level_frame).
[[gnu::always_inline]] inline framing_result look_at_frame(const CornerColumns& c, Point3 eye,
                                                           Point3 target, double tan_h,
                                                           double tan_v) noexcept {
  // Forward, unit length
  double fx = target.x - eye.x;
  double fy = target.y - eye.y;
  double fz = target.z - eye.z;
  const double length = std::sqrt(fx * fx + fy * fy + fz * fz);
  if (!(length > kMinLength)) return kInvalid;
  fx = fx / length;
  fy = fy / length;
  fz = fz / length;

  // Right stays horizontal (no roll); up = right x forward
  const double h = std::sqrt(fy * fy + fx * fx);
  if (!(h > kMinLength)) return kInvalid;  // looking straight up or down
  const double rx = fy / h;
  const double ry = -fx / h;
  const double up_x = ry * fz;
  const double up_y = -rx * fz;
  const double up_z = rx * fy - ry * fx;

  // Project the eight corners
  LaneExtremes lanes;
  for (int i = 0; i < 8; i += kLanes) {
    for (int l = 0; l < kLanes; ++l) {
      const double dx = c.x[i + l] - eye.x;
      const double dy = c.y[i + l] - eye.y;
      const double dz = c.z[i + l] - eye.z;
      const double depth = fx * dx + fy * dy + fz * dz;
      const double u = (rx * dx + ry * dy) / (depth * tan_h);  // see level_frame
      const double v = (up_x * dx + up_y * dy + up_z * dz) / (depth * tan_v);
      lanes.take(l, depth, u, v);
    }
  }
  const Extremes e = lanes.merged();
  if (e.min_depth <= kMinDepth) return kInvalid;  // a corner is not far enough in front
  return framing_result{true, fill_of(e), inside_safe_area(e, 0.0), 0.0};
}

// After a bisection: the first distance from `d` on, growing by 5 % while it
// stays within the limit, at which the framing is valid and fits.
template <class FrameAt>
std::optional<double> step_out(double d, double distance_limit, const FrameAt& frame_at) noexcept {
  do {
    const framing_result r = frame_at(d);
    if (r.valid && r.fits) return d;
    d = d * kStepOut;
  } while (d <= distance_limit);
  return std::nullopt;
}

}  // namespace

bool focal_in_range(double lens_mm) noexcept {
  return lens_mm >= kMinLensMm && lens_mm <= kMaxLensMm;
}

bool lens_in_range(double lens_mm, double frame_aspect) noexcept {
  return focal_in_range(lens_mm) && frame_aspect >= kMinAspect && frame_aspect <= kMaxAspect;
}

framing_result frame_level(const CornerArray& corners, Point3 eye, Vec2 dir, double tan_h,
                           double tan_v, double shift_limit) noexcept {
  return level_frame(columns_of(corners), eye, dir, tan_h, tan_v, shift_limit);
}

framing_result frame_look_at(const CornerArray& corners, Point3 eye, Point3 target, double tan_h,
                             double tan_v) noexcept {
  return look_at_frame(columns_of(corners), eye, target, tan_h, tan_v);
}

framing_result cam_extent(const CornerArray& corners, Point3 eye, Vec2 view_dir, double lens_mm,
                          double frame_aspect, double shift_limit) noexcept {
  if (!lens_in_range(lens_mm, frame_aspect) || !shift_in_range(shift_limit)) return kInvalid;
  const double tan_h = kHalfFrameMm / lens_mm;
  const double tan_v = tan_h / frame_aspect;
  return frame_level(corners, eye, view_dir, tan_h, tan_v, shift_limit);
}

std::optional<double> cam_fit(const CornerArray& corners, Point3 anchor, Vec2 camera_dir,
                              double lens_mm, double frame_aspect, double fill_limit,
                              double distance_limit, double shift_limit) noexcept {
  const double g = std::sqrt(camera_dir.x * camera_dir.x + camera_dir.y * camera_dir.y);
  if (!lens_in_range(lens_mm, frame_aspect) || !(fill_limit > 0.0 && fill_limit < kMaxFill) ||
      !(distance_limit > 0.0 && distance_limit < kMaxLevelDistance) || !(g > kMinLength) ||
      !shift_in_range(shift_limit)) {
    return std::nullopt;
  }
  const Vec2 away{camera_dir.x / g, camera_dir.y / g};
  const Vec2 back{-away.x, -away.y};
  const double tan_h = kHalfFrameMm / lens_mm;
  const double tan_v = tan_h / frame_aspect;

  // Bracket: from half the larger plan span plus 300 mm out to the limit
  double min_x = kFar, max_x = -kFar, min_y = kFar, max_y = -kFar;
  for (int i = 0; i < 8; ++i) {
    const double x = corners[3 * i];
    const double y = corners[3 * i + 1];
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    if (y > max_y) max_y = y;
  }
  const double span_x = max_x - min_x;
  const double span_y = max_y - min_y;
  double lo = (span_x > span_y ? span_x : span_y) / 2.0 + kMm300;
  if (lo >= distance_limit) return std::nullopt;
  double hi = distance_limit;

  const CornerColumns columns = columns_of(corners);
  const auto frame_at = [&](double d) noexcept {
    const Point3 eye{anchor.x + d * away.x, anchor.y + d * away.y, anchor.z};
    return level_frame(columns, eye, back, tan_h, tan_v, shift_limit);
  };

  // Bisect on the fill alone: a fixed number of halvings, hi always acceptable
  for (int i = 0; i < kLevelSteps; ++i) {
    const double mid = (hi + lo) / 2.0;
    const framing_result r = frame_at(mid);
    const bool too_close = !r.valid | (r.fill > fill_limit);
    lo = too_close ? mid : lo;
    hi = too_close ? hi : mid;
  }

  // Step out by 5 % until the (shifted) subject lies inside the safe area
  return step_out(hi, distance_limit, frame_at);
}

std::optional<double> cam_fit_tilt(const CornerArray& corners, Point3 target, Vec2 camera_dir,
                                   double pitch_deg, double lens_mm, double frame_aspect,
                                   double fill_limit, double distance_limit) noexcept {
  const double pitch_rad = (pitch_deg * photo::kPi) / 180.0;
  const double g = std::sqrt(camera_dir.x * camera_dir.x + camera_dir.y * camera_dir.y);
  if (!lens_in_range(lens_mm, frame_aspect) || !(fill_limit > 0.0 && fill_limit < kMaxFill) ||
      !(distance_limit > 0.0 && distance_limit < kMaxTiltDistance) || !(g > kMinLength) ||
      !(pitch_rad > 0.0 && pitch_rad < kHalfPi)) {
    return std::nullopt;
  }
  // The search never places the camera closer than 300 mm. A limit at or
  // below that leaves no distance to search: answer nil, as cam_fit does when
  // its lower bound reaches the limit, rather than step past the caller's limit.
  if (distance_limit <= kMm300) return std::nullopt;

  // The rising ray w = (cos p * u.x, cos p * u.y, sin p)
  const double ux = camera_dir.x / g;
  const double uy = camera_dir.y / g;
  const double cos_p = numeric::cos(pitch_rad);
  const double wx = cos_p * ux;
  const double wy = cos_p * uy;
  const double wz = numeric::sin(pitch_rad);
  const double tan_h = kHalfFrameMm / lens_mm;
  const double tan_v = tan_h / frame_aspect;

  const CornerColumns columns = columns_of(corners);
  const auto frame_at = [&](double d) noexcept {
    const Point3 eye{target.x + d * wx, target.y + d * wy, target.z + d * wz};
    return look_at_frame(columns, eye, target, tan_h, tan_v);
  };

  // Bisect on the fill between 300 mm and the limit
  double lo = kMm300;
  double hi = distance_limit;
  for (int i = 0; i < kTiltSteps; ++i) {
    const double mid = (hi + lo) / 2.0;
    const framing_result r = frame_at(mid);
    const bool far_enough = r.valid & (r.fill <= fill_limit);  // else too close
    hi = far_enough ? mid : hi;
    lo = far_enough ? lo : mid;
  }

  // Step out by 5 % until every corner lies inside the safe area
  return step_out(hi, distance_limit, frame_at);
}

}  // namespace planning
