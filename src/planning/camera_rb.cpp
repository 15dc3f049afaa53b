// cam_extent, cam_fit, cam_detail, cam_clip, cam_fit_tilt: read the Ruby
// arguments in their documented order, call the kernels of camera_model.hpp,
// build the answer. Only trivially destructible locals live in these frames,
// since every read may raise; nothing is allocated but the Ruby answer.
#include "bridge/bridge.hpp"
#include "planning/camera_model.hpp"
#include "planning/planning_rb.hpp"

namespace planning {
namespace {

static_assert(std::is_trivially_destructible_v<bridge::Corners>);
static_assert(std::is_trivially_destructible_v<clip_planes>);
static_assert(std::is_trivially_destructible_v<detail_view>);

Point3 point_of(const double (&v)[3]) noexcept { return Point3{v[0], v[1], v[2]}; }
Vec2 vec_of(const double (&v)[2]) noexcept { return Vec2{v[0], v[1]}; }

// A new Array of N Floats; the Floats wait in a local array while the next
// one and the Array are made.
template <int N>
VALUE float_array(const double (&values)[N]) {
  VALUE floats[N];
  for (int i = 0; i < N; ++i) floats[i] = rb_float_new(values[i]);
  return rb_ary_new_from_values(N, floats);
}

}  // namespace

// cam_extent(corners, eye, view_dir, lens_mm, frame_aspect, shift_limit)
//   -> [fill, fits, shift] or nil
VALUE m_cam_extent(VALUE /*self*/, VALUE corners_v, VALUE eye_v, VALUE dir_v, VALUE lens_v,
                   VALUE aspect_v, VALUE shift_v) {
  bridge::Corners corners;
  double eye[3];
  double dir[2];
  if (!bridge::read_corners(corners_v, &corners)) return Qnil;
  if (!bridge::read_vector(eye_v, 3, eye)) return Qnil;
  if (!bridge::read_vector(dir_v, 2, dir)) return Qnil;
  const double lens_mm = bridge::num2dbl(lens_v);
  const double frame_aspect = bridge::num2dbl(aspect_v);
  // shift_limit is converted only once the lens and aspect have passed.
  if (!lens_in_range(lens_mm, frame_aspect)) return Qnil;
  const double shift_limit = bridge::num2dbl(shift_v);

  const framing_result r =
      cam_extent(corners.v, point_of(eye), vec_of(dir), lens_mm, frame_aspect, shift_limit);
  if (!r.valid) return Qnil;
  const VALUE fill = rb_float_new(r.fill);
  const VALUE shift = rb_float_new(r.shift);
  return rb_ary_new_from_args(3, fill, r.fits ? Qtrue : Qfalse, shift);
}

// cam_fit(corners, anchor, camera_dir, lens_mm, frame_aspect, fill_limit,
//         distance_limit, shift_limit) -> Float or nil
VALUE m_cam_fit(VALUE /*self*/, VALUE corners_v, VALUE anchor_v, VALUE dir_v, VALUE lens_v,
                VALUE aspect_v, VALUE fill_v, VALUE distance_v, VALUE shift_v) {
  bridge::Corners corners;
  double anchor[3];
  double dir[2];
  if (!bridge::read_corners(corners_v, &corners)) return Qnil;
  if (!bridge::read_vector(anchor_v, 3, anchor)) return Qnil;
  if (!bridge::read_vector(dir_v, 2, dir)) return Qnil;
  // All five numbers are converted before any of them is tested.
  const double lens_mm = bridge::num2dbl(lens_v);
  const double frame_aspect = bridge::num2dbl(aspect_v);
  const double fill_limit = bridge::num2dbl(fill_v);
  const double distance_limit = bridge::num2dbl(distance_v);
  const double shift_limit = bridge::num2dbl(shift_v);

  const std::optional<double> d = cam_fit(corners.v, point_of(anchor), vec_of(dir), lens_mm,
                                          frame_aspect, fill_limit, distance_limit, shift_limit);
  return d ? rb_float_new(*d) : Qnil;
}

// cam_detail(corners, camera_dir, lens_mm, base_z, eye_max_z)
//   -> [target x, y, z, eye x, y, z, distance] or nil
VALUE m_cam_detail(VALUE /*self*/, VALUE corners_v, VALUE dir_v, VALUE lens_v, VALUE base_v,
                   VALUE eye_max_v) {
  bridge::Corners corners;
  double dir[2];
  if (!bridge::read_corners(corners_v, &corners)) return Qnil;
  if (!bridge::read_vector(dir_v, 2, dir)) return Qnil;
  // All three numbers are converted before any of them is tested.
  const double lens_mm = bridge::num2dbl(lens_v);
  const double base_z = bridge::num2dbl(base_v);
  const double eye_max_z = bridge::num2dbl(eye_max_v);

  const std::optional<detail_view> view =
      cam_detail(corners.v, vec_of(dir), lens_mm, base_z, eye_max_z);
  if (!view) return Qnil;
  const double values[7] = {view->target.x, view->target.y, view->target.z, view->eye.x,
                            view->eye.y,    view->eye.z,    view->distance};
  return float_array(values);
}

// cam_clip(corners, eye, view_dir, plane_point, plane_normal, lens_mm, frame_aspect)
//   -> [near, half_width, half_height, subject_depth] or nil
VALUE m_cam_clip(VALUE /*self*/, VALUE corners_v, VALUE eye_v, VALUE dir_v, VALUE point_v,
                 VALUE normal_v, VALUE lens_v, VALUE aspect_v) {
  bridge::Corners corners;
  double eye[3];
  double dir[2];
  double plane_point[3];
  double plane_normal[2];
  if (!bridge::read_corners(corners_v, &corners)) return Qnil;
  if (!bridge::read_vector(eye_v, 3, eye)) return Qnil;
  if (!bridge::read_vector(dir_v, 2, dir)) return Qnil;
  if (!bridge::read_vector(point_v, 3, plane_point)) return Qnil;
  if (!bridge::read_vector(normal_v, 2, plane_normal)) return Qnil;
  const double lens_mm = bridge::num2dbl(lens_v);
  const double frame_aspect = bridge::num2dbl(aspect_v);

  const std::optional<clip_planes> clip =
      cam_clip(corners.v, point_of(eye), vec_of(dir), point_of(plane_point), vec_of(plane_normal),
               lens_mm, frame_aspect);
  if (!clip) return Qnil;
  const double values[4] = {clip->near_in, clip->half_width, clip->half_height, clip->subject_depth};
  return float_array(values);
}

// cam_fit_tilt(corners, target, camera_dir, pitch_degrees, lens_mm, frame_aspect,
//              fill_limit, distance_limit) -> Float or nil
VALUE m_cam_fit_tilt(VALUE /*self*/, VALUE corners_v, VALUE target_v, VALUE dir_v, VALUE pitch_v,
                     VALUE lens_v, VALUE aspect_v, VALUE fill_v, VALUE distance_v) {
  bridge::Corners corners;
  double target[3];
  double dir[2];
  if (!bridge::read_corners(corners_v, &corners)) return Qnil;
  if (!bridge::read_vector(target_v, 3, target)) return Qnil;
  if (!bridge::read_vector(dir_v, 2, dir)) return Qnil;
  // All five numbers are converted before any of them is tested.
  const double pitch_deg = bridge::num2dbl(pitch_v);
  const double lens_mm = bridge::num2dbl(lens_v);
  const double frame_aspect = bridge::num2dbl(aspect_v);
  const double fill_limit = bridge::num2dbl(fill_v);
  const double distance_limit = bridge::num2dbl(distance_v);

  const std::optional<double> d = cam_fit_tilt(corners.v, point_of(target), vec_of(dir), pitch_deg,
                                               lens_mm, frame_aspect, fill_limit, distance_limit);
  return d ? rb_float_new(*d) : Qnil;
}

}  // namespace planning
