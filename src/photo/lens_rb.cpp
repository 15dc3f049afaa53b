// focal_mm, fov_for_focal, lens_shift: read the Ruby numbers, call the lens
// rules, answer a Float or nil. Nothing native with a destructor lives here.
#include "bridge/bridge.hpp"
#include "photo/lens.hpp"
#include "photo/photo_rb.hpp"

namespace photo {
namespace {

VALUE float_or_nil(const std::optional<double>& v) { return v ? rb_float_new(*v) : Qnil; }

}  // namespace

// focal_mm(angle_deg, flag, aspect) -> Float or nil
VALUE m_focal_mm(VALUE /*self*/, VALUE angle, VALUE flag, VALUE aspect) {
  // All three are converted before any test: aspect, then flag, then angle.
  const double aspect_ratio = bridge::num2dbl(aspect);
  const double flag_value = bridge::num2dbl(flag);
  const double angle_deg = bridge::num2dbl(angle);
  return float_or_nil(focal_mm(angle_deg, flag_value, aspect_ratio));
}

// fov_for_focal(focal_mm, flag, aspect) -> Float or nil
VALUE m_fov_for_focal(VALUE /*self*/, VALUE focal, VALUE flag, VALUE aspect) {
  const double focal_len_mm = bridge::num2dbl(focal);
  const double aspect_ratio = bridge::num2dbl(aspect);
  // The flag is converted only when the other two passed.
  if (!fov_inputs_valid(focal_len_mm, aspect_ratio)) return Qnil;
  const double flag_value = bridge::num2dbl(flag);
  return float_or_nil(fov_for_focal(focal_len_mm, flag_value, aspect_ratio));
}

// lens_shift(pitch_deg) -> Float or nil
VALUE m_lens_shift(VALUE /*self*/, VALUE pitch) {
  const double pitch_deg = bridge::num2dbl(pitch);
  return float_or_nil(lens_shift(pitch_deg));
}

}  // namespace photo
