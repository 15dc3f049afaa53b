// vray_out_size: reads the output width and height from the renderer's
// settings object through protected calls; changes nothing. Only what a
// protected call passes on (a throw, a kill, an exit) leaves it.
#include <cstdint>
#include <optional>
#include <type_traits>

#include "bridge/bridge.hpp"
#include "bridge/named_rb.hpp"
#include "output/sizes.hpp"
#include "output/out_size_rb.hpp"
#include "vray/renderer_names.hpp"

namespace output {

// `width` is alive while the height is read through a protected call, which
// may jump out (a throw, a kill): it must need no destructor.
static_assert(std::is_trivially_destructible_v<std::optional<std::int32_t>>);

std::optional<std::int32_t> read_pixels(VALUE v) {
  if (!bridge::is_number(v)) return 0;
  return pixels_toward_zero(bridge::num2dbl(v));
}

// vray_out_size(vray_scene) -> [width, height] or nil
VALUE m_vray_out_size(VALUE /*self*/, VALUE vray_scene) {
  namespace names = vray::names;
  const VALUE found = bridge::grep_named(vray_scene, bridge::stored(names::kOutputSettingsType));
  const VALUE settings = rb_ary_entry(found, 0);
  if (NIL_P(settings)) return Qnil;

  // Both reads are made before either is tested.
  const VALUE width_v = bridge::get_named(settings, bridge::stored(names::kOutputWidthParam));
  const std::optional<std::int32_t> width = read_pixels(width_v);
  const VALUE height_v = bridge::get_named(settings, bridge::stored(names::kOutputHeightParam));
  const std::optional<std::int32_t> height = read_pixels(height_v);

  if (!width || !height || *width < 1 || *height < 1) return Qnil;
  // INT2NUM: on Windows an immediate Integer stops at 2^30 - 1.
  return rb_ary_new_from_args(2, INT2NUM(*width), INT2NUM(*height));
}

}  // namespace output
