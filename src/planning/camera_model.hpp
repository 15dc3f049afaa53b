// The planning kernels' camera model: the lens check, the level and look-at
// framing kernels with the record they share, and the kernels behind
// cam_extent, cam_fit, cam_fit_tilt, cam_clip and cam_detail.
// Doubles in, doubles out; no Ruby, no allocation.
#pragma once

#include <optional>
#include <type_traits>

namespace planning {

// ---- Units and the camera ---------------------------------------------------

// Lengths are model units (inches); fixed distances are millimetres / 25.4.
constexpr double kMmPerUnit = 25.4;
constexpr double kMm300 = 300.0 / kMmPerUnit;  // closest camera of a fit
constexpr double kHalfFrameMm = 18.0;  // half of the 36 mm frame width: tan_h = 18 / lens_mm
constexpr double kSafeArea = 0.95;     // |u| and |v| of a corner that still fits
constexpr double kMinDepth = 0.01;     // a corner must lie farther than this in front
constexpr double kMinLength = 1e-9;    // shortest usable direction or normal
constexpr double kFar = 1e300;         // start of the running extremes

constexpr double kMinLensMm = 4.0;
constexpr double kMaxLensMm = 2000.0;
constexpr double kMinAspect = 0.1;
constexpr double kMaxAspect = 10.0;
constexpr double kMaxShiftLimit = 2.0;  // |shift_limit| accepted by cam_extent and cam_fit

// A position and a horizontal direction, passed by value.
struct Point3 {
  double x, y, z;
};
struct Vec2 {
  double x, y;
};

// Eight subject corners, x y z each, point by point (the layout of the bridge's Corners).
using CornerArray = double[24];

// What a framing kernel says about the eight corners. When `valid` is false
// the other fields are 0 / false and mean nothing.
struct framing_result {
  bool valid;
  double fill;   // half the larger span of the projected corners
  bool fits;     // every corner inside the safe area after the shift
  double shift;  // the vertical shift that was applied (0 from frame_look_at)
};
static_assert(std::is_trivially_destructible_v<framing_result>);

// 4 <= lens_mm <= 2000 (false for NaN).
bool focal_in_range(double lens_mm) noexcept;
// focal_in_range and 0.1 <= frame_aspect <= 10 (false for NaN).
bool lens_in_range(double lens_mm, double frame_aspect) noexcept;

// A level camera at `eye` looking along the horizontal `dir` (any length),
// with a vertical shift chosen from `shift_limit` (> 0 upward only, up to it;
// 0 none; < 0 either way up to its magnitude).
framing_result frame_level(const CornerArray& corners, Point3 eye, Vec2 dir, double tan_h,
                           double tan_v, double shift_limit) noexcept;

// A camera at `eye` aimed at `target`, without roll and without shift.
framing_result frame_look_at(const CornerArray& corners, Point3 eye, Point3 target, double tan_h,
                             double tan_v) noexcept;

// ---- Kernels of the module functions ----------------------------------------

// frame_level for a lens and aspect; not valid when an input is out of range.
framing_result cam_extent(const CornerArray& corners, Point3 eye, Vec2 view_dir, double lens_mm,
                          double frame_aspect, double shift_limit) noexcept;

// Horizontal distance from `anchor` along `camera_dir` at which a level camera
// looking back frames the subject within `fill_limit` and the safe area.
std::optional<double> cam_fit(const CornerArray& corners, Point3 anchor, Vec2 camera_dir,
                              double lens_mm, double frame_aspect, double fill_limit,
                              double distance_limit, double shift_limit) noexcept;

// Distance from `target` along the ray rising at `pitch_deg` towards
// `camera_dir` at which a camera aimed at the target frames the subject.
// nil for a distance_limit at or below 300 mm (see the definition).
std::optional<double> cam_fit_tilt(const CornerArray& corners, Point3 target, Vec2 camera_dir,
                                   double pitch_deg, double lens_mm, double frame_aspect,
                                   double fill_limit, double distance_limit) noexcept;

// Near clipping that cuts a vertical plane out of a level camera's view.
struct clip_planes {
  double near_in, half_width, half_height, subject_depth;
};
std::optional<clip_planes> cam_clip(const CornerArray& corners, Point3 eye, Vec2 view_dir,
                                    Point3 plane_point, Vec2 plane_normal, double lens_mm,
                                    double frame_aspect) noexcept;

// Target and eye of a close-up of the subject's top corner nearest the camera side.
struct detail_view {
  Point3 target, eye;
  double distance;
};
std::optional<detail_view> cam_detail(const CornerArray& corners, Vec2 camera_dir, double lens_mm,
                                      double base_z, double eye_max_z) noexcept;

}  // namespace planning
