// size_for, quick_size, render_plan: read the Ruby arguments, call the size
// rules, answer new Arrays of two Integers and new binary Strings.
#include "bridge/bridge.hpp"
#include "output/output_rb.hpp"
#include "output/sizes.hpp"

namespace output {
namespace {

VALUE pair_of(PixelSize size) { return rb_ary_new_from_args(2, INT2NUM(size.width), INT2NUM(size.height)); }

}  // namespace

// size_for(long_edge, aspect) -> [width, height] or nil
VALUE m_size_for(VALUE /*self*/, VALUE long_edge, VALUE aspect) {
  // The long edge first, so its error wins: NUM2INT truncates a Float and
  // raises RangeError beyond 32 bits; both raise TypeError for a non-number.
  const std::int32_t long_edge_px = bridge::num2int(long_edge);
  const double aspect_ratio = bridge::num2dbl(aspect);
  const std::optional<PixelSize> size = size_for(long_edge_px, aspect_ratio);
  return size ? pair_of(*size) : Qnil;
}

// quick_size(width, height, scale) -> [width, height]
VALUE m_quick_size(VALUE /*self*/, VALUE width, VALUE height, VALUE scale) {
  const double scale_fraction = bridge::number_or(scale, kDefaultQuickScale);
  const double width_px = bridge::number_or(width, 0.0);
  const double height_px = bridge::number_or(height, 0.0);
  return pair_of(quick_size(width_px, height_px, scale_fraction));
}

// render_plan(format) -> String
VALUE m_render_plan(VALUE /*self*/, VALUE format) {
  const bridge::ByteView bytes = bridge::string_bytes(format);
  const char* extension = render_plan(bytes.ptr, bytes.len);
  RB_GC_GUARD(format);  // its bytes were compared through a raw pointer
  return rb_str_new_cstr(extension);
}

}  // namespace output
