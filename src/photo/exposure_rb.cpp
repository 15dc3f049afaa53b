// ev_of, exposure_for: read the Ruby numbers, call the exposure rules, answer
// a Float, an Array of two Floats, or nil. Nothing native with a destructor lives here.
#include "bridge/bridge.hpp"
#include "photo/exposure.hpp"
#include "photo/photo_rb.hpp"

namespace photo {
namespace {

constexpr double kMaxIsoArg = 1e7;       // largest ISO ev_of accepts (inclusive)
constexpr double kMaxShutterArg = 1e7;   // largest shutter ev_of accepts (inclusive)
constexpr double kMaxFNumberArg = 10000.0;  // largest f-number ev_of accepts (inclusive)

bool ev_inputs_valid(double iso, double shutter, double f_number) noexcept {
  return iso > 0.0 && shutter > 0.0 && f_number > 0.0 && iso <= kMaxIsoArg &&
         shutter <= kMaxShutterArg && f_number <= kMaxFNumberArg;
}

}  // namespace

// ev_of(iso, shutter, f_number) -> Float or nil
VALUE m_ev_of(VALUE /*self*/, VALUE iso_v, VALUE shutter_v, VALUE f_v) {
  // All three are converted, in order, before any test.
  const double iso = bridge::num2dbl(iso_v);
  const double shutter = bridge::num2dbl(shutter_v);
  const double f_number = bridge::num2dbl(f_v);
  if (!ev_inputs_valid(iso, shutter, f_number)) return Qnil;
  return rb_float_new(exposure_value(iso, shutter, f_number));
}

// exposure_for(ev, f_number, iso) -> [iso, shutter] or nil
VALUE m_exposure_for(VALUE /*self*/, VALUE ev_v, VALUE f_v, VALUE iso_v) {
  const double ev = bridge::num2dbl(ev_v);
  const double f_number = bridge::num2dbl(f_v);
  const double iso = bridge::num2dbl(iso_v);
  const std::optional<IsoShutter> pair = solve_exposure(ev, f_number, iso);
  if (!pair) return Qnil;
  return rb_ary_new_from_args(2, rb_float_new(pair->iso), rb_float_new(pair->shutter));
}

}  // namespace photo
