// hdri_dome. Every renderer object found here (domes, bitmaps, UVW objects,
// dome names) is kept in a Ruby Array; nothing native with a destructor lives
// in these frames, so the unprotected section lookups may raise, and a
// protected call may pass a jump on, safely.
#include "vray/dome_rb.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "bridge/bridge.hpp"
#include "bridge/named_rb.hpp"
#include "photo/color.hpp"
#include "vray/preset_number_rb.hpp"
#include "vray/renderer_names.hpp"

namespace vray {
namespace {

namespace names = vray::names;
using bridge::stored;

// Alive across the renderer calls below, which may jump out.
static_assert(std::is_trivially_destructible_v<photo::Matrix3>);

constexpr double kDefaultRotDeg = 0.0;  // the environment's rotation without "rot"

bool finite_matrix(const photo::Matrix3& m) noexcept {
  for (const double x : m.v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// True when `text` starts with all the bytes of the non-empty `prefix`
// (both Strings made by to_text).
bool has_prefix(VALUE text, VALUE prefix) {
  const long n = RSTRING_LEN(prefix);
  const bool match =
      n > 0 && RSTRING_LEN(text) >= n && std::memcmp(RSTRING_PTR(text), RSTRING_PTR(prefix), n) == 0;
  RB_GC_GUARD(text);  // both pointers above are read from these Strings
  RB_GC_GUARD(prefix);
  return match;
}

// Pushes onto `into` every object of `type` whose name starts with one of the
// non-empty dome names, each object once.
void add_by_prefix(VALUE vray_scene, bridge::Stored type, VALUE dome_names, VALUE into) {
  const VALUE objects = bridge::grep_named(vray_scene, type);
  for (long i = 0; i < RARRAY_LEN(objects); ++i) {
    const VALUE object = rb_ary_entry(objects, i);
    const VALUE text = bridge::name_text(object);
    for (long j = 0; j < RARRAY_LEN(dome_names); ++j) {
      if (has_prefix(text, rb_ary_entry(dome_names, j))) {
        rb_ary_push(into, object);
        break;
      }
    }
  }
}

}  // namespace

HdriItem hdri_dome(VALUE vray_scene, VALUE section) {
  // File test: only a non-empty String is asked about.
  const VALUE file = bridge::hash_get(section, "file");
  bool file_ok = false;
  if (bridge::is_type(file, T_STRING) && RSTRING_LEN(file) > 0) {
    VALUE exists = Qfalse;
    // Neutral: a failed exist? counts as a missing file.
    file_ok = bridge::protected_call(rb_cFile, "exist?", 1, &file, &exists) && RTEST(exists);
  }

  // Rotation about the vertical axis. A finite angle so large that its
  // radians overflow (beyond about 5.7e307 degrees) would give a matrix of
  // NaNs: it counts as missing, like a NaN or infinite one.
  photo::Matrix3 matrix = photo::z_rotation_matrix(preset_number(section, "rot", kDefaultRotDeg));
  if (!finite_matrix(matrix)) matrix = photo::z_rotation_matrix(kDefaultRotDeg);

  // Follow each dome's link to its bitmap and UVW object.
  const VALUE domes = bridge::grep_named(vray_scene, stored(names::kDomeType));
  const VALUE bitmaps = rb_ary_new();
  const VALUE uvws = rb_ary_new();
  for (long i = 0; i < RARRAY_LEN(domes); ++i) {
    const VALUE dome = rb_ary_entry(domes, i);
    const VALUE link = bridge::get_named(dome, stored(names::kDomeLinkParam));
    if (!NIL_P(link)) {
      const VALUE bitmap = bridge::get_named(link, stored(names::kLinkBitmapParam));
      const VALUE uvw = bridge::get_named(link, stored(names::kLinkUvwParam));
      if (!NIL_P(bitmap) && bridge::type_named_is(bitmap, stored(names::kBitmapType))) {
        rb_ary_push(bitmaps, bitmap);
      }
      if (!NIL_P(uvw) && bridge::type_named_is(uvw, stored(names::kUvwType))) {
        rb_ary_push(uvws, uvw);
      }
    }
    if (file_ok) bridge::set_named(dome, stored(names::kDomeSwitchParam), Qtrue);
  }

  // Name fallback for a list the links left empty. The dome names stay Ruby
  // Strings in a Ruby Array while further renderer calls run.
  if (RARRAY_LEN(bitmaps) == 0 || RARRAY_LEN(uvws) == 0) {
    const VALUE dome_names = rb_ary_new();
    for (long i = 0; i < RARRAY_LEN(domes); ++i) {
      rb_ary_push(dome_names, bridge::name_text(rb_ary_entry(domes, i)));
    }
    if (RARRAY_LEN(bitmaps) == 0) {
      add_by_prefix(vray_scene, stored(names::kBitmapType), dome_names, bitmaps);
    }
    if (RARRAY_LEN(uvws) == 0) add_by_prefix(vray_scene, stored(names::kUvwType), dome_names, uvws);
  }

  // Point every bitmap at the file (the preset's own String object).
  if (file_ok) {
    for (long i = 0; i < RARRAY_LEN(bitmaps); ++i) {
      bridge::set_named(rb_ary_entry(bitmaps, i), stored(names::kBitmapFileParam), file);
    }
  }

  // Orientation, whether or not the file exists.
  const VALUE matrix_class = bridge::class_named(stored(names::kMatrixClassPath));
  if (!NIL_P(matrix_class)) {
    VALUE argv[9];
    for (int k = 0; k < 9; ++k) argv[k] = rb_float_new(matrix.v[k]);
    VALUE made = Qnil;
    // Neutral: a failed new leaves every UVW object's matrix as it was.
    if (bridge::protected_call(matrix_class, "new", 9, argv, &made)) {
      for (long i = 0; i < RARRAY_LEN(uvws); ++i) {
        bridge::set_named(rb_ary_entry(uvws, i), stored(names::kUvwMatrixParam), made);
      }
    }
  }

  HdriItem item{};
  ruby_snprintf(item.text, sizeof item.text, "hdri domes=%ld bitmaps=%ld uvw=%ld file=%s",
                static_cast<long>(RARRAY_LEN(domes)), static_cast<long>(RARRAY_LEN(bitmaps)),
                static_cast<long>(RARRAY_LEN(uvws)), file_ok ? "set" : "kept");
  return item;
}

}  // namespace vray
