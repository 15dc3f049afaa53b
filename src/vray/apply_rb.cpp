// vray_apply: writes a camera preset (output size, exposure, depth of field,
// white balance, shifts, clipping, HDRI dome) into the renderer's objects and
// answers its log. Renderer calls are protected; preset lookups are not, so
// the log is a Ruby String and no native object with a destructor is alive.
#include <cstdint>
#include <optional>
#include <type_traits>

#include "bridge/bridge.hpp"
#include "bridge/named_rb.hpp"
#include "output/out_size_rb.hpp"
#include "photo/color.hpp"
#include "photo/lens.hpp"
#include "vray/apply_rb.hpp"
#include "vray/dome_rb.hpp"
#include "vray/preset_number_rb.hpp"
#include "vray/renderer_names.hpp"
#include "vray/resolve_rb.hpp"

namespace vray {
namespace {

namespace names = vray::names;
using bridge::stored;

constexpr std::int32_t kMinSide = 16;      // smallest output side written, in pixels
constexpr std::int32_t kMaxSide = 30000;   // largest output side written, in pixels
constexpr double kMmPerInch = 25.4;        // preset lengths are mm, the scene's unit is the inch
constexpr double kDefaultFocusMm = 3000.0; // focus distance without "focus_mm"
constexpr double kDefaultKelvin = 6500.0;  // white balance without "kelvin"
constexpr double kDefaultNearMm = 1000.0;  // near clipping without "near_mm"
constexpr int kSizeItemSize = 48;          // buffer of the size log item, with its NUL
constexpr int kCameraItemSize = 96;        // buffer of the camera log item, with its NUL

// Values alive in frames that a protected call may jump out of (a throw, a
// kill, an exit): none may need a destructor.
static_assert(std::is_trivially_destructible_v<photo::Rgb>);
static_assert(std::is_trivially_destructible_v<CameraExposure>);
static_assert(std::is_trivially_destructible_v<std::optional<std::int32_t>>);

// Items are joined by ", ".
void append_log(VALUE log, const char* item) {
  if (RSTRING_LEN(log) > 0) rb_str_cat(log, ", ", 2);
  rb_str_cat_cstr(log, item);
}

// An out_size element as read_pixels reads it; a number beyond 32 bits (or
// not finite) becomes -1, which no size test accepts.
std::int32_t side_of(VALUE v) { return output::read_pixels(v).value_or(-1); }

bool side_ok(std::int32_t side) noexcept { return side >= kMinSide && side <= kMaxSide; }

// The output size step: fourteen writes and the size item, or nothing.
void apply_output_size(VALUE vray_scene, VALUE out_size, VALUE log) {
  if (!bridge::is_type(out_size, T_ARRAY) || RARRAY_LEN(out_size) != 2) return;
  const std::int32_t width = side_of(rb_ary_entry(out_size, 0));
  const std::int32_t height = side_of(rb_ary_entry(out_size, 1));

  // The search is made before the sizes are checked.
  const VALUE found = bridge::grep_named(vray_scene, stored(names::kOutputSettingsType));
  const VALUE settings = rb_ary_entry(found, 0);
  if (NIL_P(settings) || !side_ok(width) || !side_ok(height)) return;

  const VALUE w_int = INT2FIX(width);
  const VALUE h_int = INT2FIX(height);
  const VALUE zero_int = INT2FIX(0);
  const VALUE w_float = rb_float_new(width);
  const VALUE h_float = rb_float_new(height);
  const VALUE zero_float = rb_float_new(0.0);
  const struct {
    bridge::Stored name;
    VALUE value;
  } rows[] = {
      {stored(names::kOutputWidthParam), w_int}, {stored(names::kOutputHeightParam), h_int},
      {stored(names::kOutputRow3), w_int},       {stored(names::kOutputRow4), h_int},
      {stored(names::kOutputRow5), zero_int},    {stored(names::kOutputRow6), zero_int},
      {stored(names::kOutputRow7), w_int},       {stored(names::kOutputRow8), h_int},
      {stored(names::kOutputRow9), zero_float},  {stored(names::kOutputRow10), zero_float},
      {stored(names::kOutputRow11), w_float},    {stored(names::kOutputRow12), h_float},
      {stored(names::kOutputRow13), zero_float}, {stored(names::kOutputRow14), zero_float},
  };
  for (const auto& row : rows) bridge::set_named(settings, row.name, row.value);

  char item[kSizeItemSize];
  ruby_snprintf(item, sizeof item, "size %ldx%ld", static_cast<long>(width),
                static_cast<long>(height));
  append_log(log, item);
}

// The camera named like the renderer's default camera, else the first one;
// nil without cameras.
VALUE choose_camera(VALUE cameras) {
  for (long i = 0; i < RARRAY_LEN(cameras); ++i) {
    const VALUE camera = rb_ary_entry(cameras, i);
    // A failed name call gives the empty text, which matches nothing.
    if (bridge::text_equals_named(bridge::name_text(camera), stored(names::kCameraName))) return camera;
  }
  return rb_ary_entry(cameras, 0);
}

// The sections of the preset that are switched on (nil when off or absent).
struct Sections {
  VALUE exposure, dof, wb, shift, verticals, clip, hdri;
};
static_assert(std::is_trivially_destructible_v<Sections>);

// Camera steps: current exposure, resolution, colour, verticals, the writes
// to every camera, the camera item, the mode resets.
void apply_cameras(VALUE vray_scene, VALUE cameras, VALUE chosen, const Sections& s,
                   VALUE pitch_deg, VALUE log) {
  // The chosen camera's current exposure (0.0 for what cannot be read).
  CameraExposure current{};
  const VALUE iso = bridge::get_named(chosen, stored(names::kIsoParam));
  const VALUE shutter = bridge::get_named(chosen, stored(names::kShutterParam));
  const VALUE f_number = bridge::get_named(chosen, stored(names::kFnumberParam));
  current.iso = bridge::number_or(iso, 0.0);
  current.shutter = bridge::number_or(shutter, 0.0);
  current.f_number = bridge::number_or(f_number, 0.0);
  const Exposure exposure = resolve_exposure(s.exposure, s.dof, current);

  // White-balance colour object, shared by every camera.
  VALUE color = Qnil;
  if (!NIL_P(s.wb)) {
    const photo::Rgb rgb = photo::kelvin_to_rgb(preset_number(s.wb, "kelvin", kDefaultKelvin));
    const VALUE klass = bridge::class_named(stored(names::kColorClassPath));
    const VALUE argv[3] = {rb_float_new(rgb.r), rb_float_new(rgb.g), rb_float_new(rgb.b)};
    // Neutral: no class, or a failed new, means no colour write.
    if (!NIL_P(klass)) bridge::protected_call(klass, "new", 3, argv, &color);
  }

  // Verticals within +-60 degrees of pitch (a NaN pitch fails).
  const double pitch = bridge::number_or(pitch_deg, 0.0);
  const bool verticals = !NIL_P(s.verticals) && pitch >= -60.0 && pitch <= 60.0;
  const double verticals_shift = photo::pitch_tangent(pitch);

  // Section values are read for each camera at the point of its write: a
  // lookup that raises stops the writes exactly there.
  for (long i = 0; i < RARRAY_LEN(cameras); ++i) {
    const VALUE camera = rb_ary_entry(cameras, i);
    if (exposure.ok) {
      if (!NIL_P(s.exposure)) bridge::set_named(camera, stored(names::kExposureEnableParam), Qtrue);
      bridge::set_named(camera, stored(names::kIsoParam), rb_float_new(exposure.iso));
      bridge::set_named(camera, stored(names::kShutterParam), rb_float_new(exposure.shutter));
      bridge::set_named(camera, stored(names::kFnumberParam), rb_float_new(exposure.f_number));
    }
    if (!NIL_P(s.dof)) {
      bridge::set_named(camera, stored(names::kDofEnableParam), Qtrue);
      bridge::set_named(camera, stored(names::kDofEnable2Param), Qtrue);
      const double focus_mm = preset_length(s.dof, "focus_mm", kDefaultFocusMm);
      const double focus_in = focus_mm / kMmPerInch;
      bridge::set_named(camera, stored(names::kFocusDistanceParam), rb_float_new(focus_in));
    }
    if (!NIL_P(color)) bridge::set_named(camera, stored(names::kWbColorParam), color);
    if (!NIL_P(s.shift)) {
      const double shift_v = preset_number(s.shift, "v", 0.0);
      bridge::set_named(camera, stored(names::kVerticalShiftParam), rb_float_new(shift_v));
    }
    if (verticals) {
      bridge::set_named(camera, stored(names::kVerticalsParam), rb_float_new(verticals_shift));
    }
  }

  if (exposure.ok) {
    char item[kCameraItemSize];
    ruby_snprintf(item, sizeof item, "cam iso=%.1f s=%.2f f=%g", exposure.iso, exposure.shutter,
                  exposure.f_number);
    append_log(log, item);
  } else {
    append_log(log, "cam");
  }

  // Mode resets: they look at the sections only.
  const VALUE modes = bridge::grep_named(vray_scene, stored(names::kModeSettingsType));
  for (long i = 0; i < RARRAY_LEN(modes); ++i) {
    const VALUE mode = rb_ary_entry(modes, i);
    if (!NIL_P(s.exposure)) bridge::set_named(mode, stored(names::kExposureModeParam), INT2FIX(0));
    if (!NIL_P(s.wb)) bridge::set_named(mode, stored(names::kWbModeParam), INT2FIX(0));
  }
  RB_GC_GUARD(color);  // the same object is written to every camera
}

// Clip step: every clipping object, then the item even without objects.
void apply_clip(VALUE vray_scene, VALUE clip, VALUE log) {
  const VALUE objects = bridge::grep_named(vray_scene, stored(names::kClipType));
  for (long i = 0; i < RARRAY_LEN(objects); ++i) {
    const VALUE object = rb_ary_entry(objects, i);
    bridge::set_named(object, stored(names::kClipEnableParam), Qtrue);
    // Read at its write, like the camera values: a raising lookup stops here.
    const double near_mm = preset_length(clip, "near_mm", kDefaultNearMm);
    const double near_in = near_mm / kMmPerInch;
    bridge::set_named(object, stored(names::kClipNearParam), rb_float_new(near_in));
  }
  append_log(log, "clip");
}

}  // namespace

// vray_apply(vray_scene, preset, pitch_deg, out_size) -> String (the log)
VALUE m_vray_apply(VALUE /*self*/, VALUE vray_scene, VALUE preset, VALUE pitch_deg,
                   VALUE out_size) {
  const VALUE log = rb_str_new(nullptr, 0);

  apply_output_size(vray_scene, out_size, log);
  if (!bridge::is_type(preset, T_HASH)) return log;

  Sections s{};
  s.exposure = bridge::enabled_section(preset, "exposure");
  s.dof = bridge::enabled_section(preset, "dof");
  s.wb = bridge::enabled_section(preset, "wb");
  s.shift = bridge::enabled_section(preset, "shift");
  s.verticals = bridge::enabled_section(preset, "verticals");
  s.clip = bridge::enabled_section(preset, "clip");
  s.hdri = bridge::enabled_section(preset, "hdri");

  const VALUE cameras = bridge::grep_named(vray_scene, stored(names::kCameraType));
  const VALUE chosen = choose_camera(cameras);
  const bool any_camera_section = !NIL_P(s.exposure) || !NIL_P(s.dof) || !NIL_P(s.wb) ||
                                  !NIL_P(s.shift) || !NIL_P(s.verticals);
  if (!NIL_P(chosen) && any_camera_section) {
    apply_cameras(vray_scene, cameras, chosen, s, pitch_deg, log);
  }

  if (!NIL_P(s.clip)) apply_clip(vray_scene, s.clip, log);

  if (!NIL_P(s.hdri)) {
    const HdriItem item = hdri_dome(vray_scene, s.hdri);
    append_log(log, item.text);
  }
  RB_GC_GUARD(s.exposure);  // the sections live in `s`, read after further calls
  RB_GC_GUARD(s.dof);
  RB_GC_GUARD(s.wb);
  RB_GC_GUARD(s.shift);
  RB_GC_GUARD(s.verticals);
  RB_GC_GUARD(s.clip);
  RB_GC_GUARD(s.hdri);
  return log;
}

}  // namespace vray
