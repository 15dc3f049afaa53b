// Kernels of cam_clip (near clipping behind a vertical plane) and cam_detail
// (a close-up of the subject's top), on the camera model of camera_model.hpp.
// Closed form, no search. No Ruby calls and no allocation in this file.
#include <cmath>

#include "planning/camera_model.hpp"

namespace planning {
namespace {

constexpr double kMm1 = 1.0 / kMmPerUnit;        // a top corner lies less than this below the top
constexpr double kMm50 = 50.0 / kMmPerUnit;      // near clipping lies this far past the plane
constexpr double kMm150 = 150.0 / kMmPerUnit;    // the subject begins this far past near
constexpr double kMm250 = 250.0 / kMmPerUnit;    // detail eye at least this far above its target
constexpr double kMm600 = 600.0 / kMmPerUnit;    // shortest detail set-back
constexpr double kMm800 = 800.0 / kMmPerUnit;    // detail eye at least this far above base_z
constexpr double kMm8000 = 8000.0 / kMmPerUnit;  // farthest near clipping
static_assert(kMm1 == 0.03937007874015748 && kMm50 == 1.968503937007874 &&
              kMm150 == 5.905511811023622 && kMm250 == 9.84251968503937 &&
              kMm600 == 23.62204724409449 && kMm800 == 31.496062992125985 &&
              kMm8000 == 314.96062992125985);

constexpr double kCoordLimit = 1e9;    // base_z and eye_max_z lie below this in magnitude
constexpr double kDetailShare = 0.4;   // the detail frame is this share of the larger plan span
constexpr double kTargetShare = 0.75;  // the target lies this far from the centre to the corner
constexpr double kTargetDrop = 0.15;   // and this share of the height below the top

}  // namespace

std::optional<clip_planes> cam_clip(const CornerArray& corners, Point3 eye, Vec2 view_dir,
                                    Point3 plane_point, Vec2 plane_normal, double lens_mm,
                                    double frame_aspect) noexcept {
  if (!lens_in_range(lens_mm, frame_aspect)) return std::nullopt;
  const double g = std::sqrt(view_dir.x * view_dir.x + view_dir.y * view_dir.y);
  if (!(g > kMinLength)) return std::nullopt;
  const double gn = std::sqrt(plane_normal.x * plane_normal.x + plane_normal.y * plane_normal.y);
  if (!(gn > kMinLength)) return std::nullopt;

  // Plan only: z takes no part
  const double fx = view_dir.x / g;
  const double fy = view_dir.y / g;
  const double nx = plane_normal.x / gn;
  const double ny = plane_normal.y / gn;
  const double tan_h = kHalfFrameMm / lens_mm;

  // Depth at which the left edge, centre and right edge rays cross the plane.
  // The normal's sign flips q and den together, so it does not matter.
  const double q = (plane_point.x - eye.x) * nx + (plane_point.y - eye.y) * ny;
  double farthest = -kFar;
  for (const double m : {-1.0, 0.0, 1.0}) {
    const double ray_x = fx + m * tan_h * fy;
    const double ray_y = fy - m * tan_h * fx;
    const double den = ray_x * nx + ray_y * ny;
    if (std::fabs(den) <= kMinLength) return std::nullopt;  // the ray runs along the plane
    const double t = q / den;
    if (t <= 0.0) return std::nullopt;  // the plane is not in front along this ray
    if (t > farthest) farthest = t;
  }
  const double near_in = farthest + kMm50;
  if (near_in > kMm8000) return std::nullopt;

  // The subject must begin 150 mm beyond near
  double subject_depth = kFar;
  for (int i = 0; i < 8; ++i) {
    const double depth = (corners[3 * i] - eye.x) * fx + (corners[3 * i + 1] - eye.y) * fy;
    if (depth < subject_depth) subject_depth = depth;
  }
  if (near_in + kMm150 > subject_depth) return std::nullopt;

  const double half_width = near_in * tan_h;
  return clip_planes{near_in, half_width, half_width / frame_aspect, subject_depth};
}

std::optional<detail_view> cam_detail(const CornerArray& corners, Vec2 camera_dir, double lens_mm,
                                      double base_z, double eye_max_z) noexcept {
  const double g = std::sqrt(camera_dir.x * camera_dir.x + camera_dir.y * camera_dir.y);
  if (!focal_in_range(lens_mm) || !(g > kMinLength) || !(std::fabs(base_z) < kCoordLimit) ||
      !(std::fabs(eye_max_z) < kCoordLimit)) {
    return std::nullopt;
  }
  const double ux = camera_dir.x / g;
  const double uy = camera_dir.y / g;

  // Subject bounds, plan centre and spans
  double min_x = kFar, max_x = -kFar, min_y = kFar, max_y = -kFar, min_z = kFar, max_z = -kFar;
  for (int i = 0; i < 8; ++i) {
    const double x = corners[3 * i];
    const double y = corners[3 * i + 1];
    const double z = corners[3 * i + 2];
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    if (y > max_y) max_y = y;
    if (z < min_z) min_z = z;
    if (z > max_z) max_z = z;
  }
  const double cx = (min_x + max_x) / 2.0;
  const double cy = (min_y + max_y) / 2.0;
  const double span_x = max_x - min_x;
  const double span_y = max_y - min_y;

  // The top corner farthest towards the camera; the first of equals stays.
  // The highest corner always takes part, so one is always chosen.
  double best = -kFar;
  double corner_x = corners[0];
  double corner_y = corners[1];
  for (int i = 0; i < 8; ++i) {
    const double x = corners[3 * i];
    const double y = corners[3 * i + 1];
    if (!(std::fabs(corners[3 * i + 2] - max_z) < kMm1)) continue;
    const double score = (x - cx) * ux + (y - cy) * uy;
    if (score > best) {
      best = score;
      corner_x = x;
      corner_y = y;
    }
  }

  // Target between the corner and the plan centre, a little below the top
  const double target_x = kTargetShare * corner_x + (1.0 - kTargetShare) * cx;
  const double target_y = kTargetShare * corner_y + (1.0 - kTargetShare) * cy;
  const double target_z = max_z - kTargetDrop * (max_z - min_z);

  // Set back so that the frame's width covers 0.4 of the larger plan span
  const double tan_h = kHalfFrameMm / lens_mm;
  const double span = span_x > span_y ? span_x : span_y;
  const double frame_distance = (kDetailShare * span) / (2.0 * tan_h);
  const double set_back = kMm600 > frame_distance ? kMm600 : frame_distance;

  // Eye behind the target, its height kept within the bounds (the upper wins)
  const double eye_x = target_x + set_back * ux;
  const double eye_y = target_y + set_back * uy;
  const double low_z_a = base_z + kMm800;
  const double low_z_b = target_z + kMm250;
  const double low_z = low_z_a > low_z_b ? low_z_a : low_z_b;
  const double eye_z = eye_max_z < low_z ? eye_max_z : low_z;

  const double ex = eye_x - target_x;
  const double ey = eye_y - target_y;
  const double ez = eye_z - target_z;
  const double distance = std::sqrt(ex * ex + ey * ey + ez * ez);
  return detail_view{Point3{target_x, target_y, target_z}, Point3{eye_x, eye_y, eye_z}, distance};
}

}  // namespace planning
