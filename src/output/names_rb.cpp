// expand_name: checks and converts the six arguments, runs the name rule on
// the Strings' bytes and answers a new UTF-8 String. Nothing native with a
// destructor lives in this frame.
#include "bridge/bridge.hpp"
#include "output/names.hpp"
#include "output/output_rb.hpp"

namespace output {
namespace {

Bytes bytes_of(VALUE str) noexcept {
  const bridge::ByteView view = bridge::string_bytes(str);
  return Bytes{view.ptr, view.len};
}

}  // namespace

// expand_name(template, project, scene, width, height, number) -> String or nil
VALUE m_expand_name(VALUE /*self*/, VALUE name_template, VALUE project, VALUE scene, VALUE width,
                    VALUE height, VALUE number) {
  // Every check comes before any work: the three Strings, then the three
  // integers, each in order. NUM2INT truncates a Float and raises RangeError
  // beyond 32 bits, TypeError for a value that is not numeric.
  if (!bridge::is_type(name_template, T_STRING)) rb_unexpected_type(name_template, T_STRING);
  if (!bridge::is_type(project, T_STRING)) rb_unexpected_type(project, T_STRING);
  if (!bridge::is_type(scene, T_STRING)) rb_unexpected_type(scene, T_STRING);
  const std::int32_t width_px = bridge::num2int(width);
  const std::int32_t height_px = bridge::num2int(height);
  const std::int32_t image_number = bridge::num2int(number);

  // The bytes are taken only now: a conversion above may have run Ruby code
  // that changed the Strings. The rule makes no Ruby calls.
  const std::optional<FileName> name = expand_name(bytes_of(name_template), bytes_of(project),
                                                   bytes_of(scene), width_px, height_px,
                                                   image_number);
  // The rule read the three Strings through raw pointers.
  RB_GC_GUARD(name_template);
  RB_GC_GUARD(project);
  RB_GC_GUARD(scene);
  return name ? rb_utf8_str_new(name->bytes, static_cast<long>(name->len)) : Qnil;
}

}  // namespace output
