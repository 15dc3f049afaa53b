// kelvin_rgb, hdri_matrix: read one Ruby number, call the colour and rotation
// rules, answer an Array of Floats. Nothing native with a destructor lives here.
#include "bridge/bridge.hpp"
#include "photo/color.hpp"
#include "photo/photo_rb.hpp"

namespace photo {

// kelvin_rgb(kelvin) -> [r, g, b]
VALUE m_kelvin_rgb(VALUE /*self*/, VALUE kelvin_v) {
  const double kelvin = bridge::num2dbl(kelvin_v);
  const Rgb c = kelvin_to_rgb(kelvin);
  return rb_ary_new_from_args(3, rb_float_new(c.r), rb_float_new(c.g), rb_float_new(c.b));
}

// hdri_matrix(degrees) -> Array of nine Floats
VALUE m_hdri_matrix(VALUE /*self*/, VALUE degrees_v) {
  const double degrees = bridge::num2dbl(degrees_v);
  const Matrix3 m = z_rotation_matrix(degrees);
  const VALUE out = rb_ary_new();
  for (double x : m.v) rb_ary_push(out, rb_float_new(x));
  return out;
}

}  // namespace photo
