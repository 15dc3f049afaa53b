// vray_capture, vray_copy, vray_merge: build camera presets from readings,
// copy sections between presets and merge section changes. Each answers a new
// Hash and never changes its arguments. No V-Ray object is called here, and
// no native object with a destructor is alive in any frame.
#include <cmath>

#include "bridge/bridge.hpp"
#include "vray/preset_edit_rb.hpp"

namespace vray {
namespace {

constexpr double kDefaultEv = 12.0;          // exposure value when the readings hold none
constexpr int kDefaultKelvin = 6500;         // colour temperature when the readings hold none
constexpr double kDefaultFocusMm = 3000.0;   // focus distance when the readings hold none
constexpr double kMinNearMm = 1.0;           // near clipping default, and the least kept
constexpr double kEvSteps = 100.0;           // the exposure value is kept to two decimals
constexpr double kInt64Low = -9223372036854775808.0;  // -2^63, the least 64-bit integer
constexpr double kInt64End = 9223372036854775808.0;   // 2^63, just past the greatest

// A fresh String key for every insertion, as for every lookup.
void put(VALUE hash, const char* key, VALUE value) { rb_hash_aset(hash, rb_str_new_cstr(key), value); }

// A shallow copy of a Hash, or a new empty Hash for any other value.
VALUE copy_or_new(VALUE hash) { return bridge::is_type(hash, T_HASH) ? rb_hash_dup(hash) : rb_hash_new(); }

// floor(mm + 0.5) as an Integer, a big one where it passes the immediate
// range. A NaN, or a value outside the 64-bit range, has no Integer that a
// caller could use (and casting it would be undefined): it keeps the default.
VALUE whole_mm(double mm, double default_mm) {
  double rounded = std::floor(mm + 0.5);
  if (!(rounded >= kInt64Low && rounded < kInt64End)) rounded = std::floor(default_mm + 0.5);
  return LL2NUM(static_cast<long long>(rounded));
}

VALUE exposure_section(VALUE readings) {
  const double ev = bridge::hash_number(readings, "ev", kDefaultEv);
  const double ev_rounded = std::floor(ev * kEvSteps + 0.5) / kEvSteps;
  const VALUE section = rb_hash_new();
  put(section, "on", Qtrue);
  put(section, "mode", rb_str_new_cstr("ev"));
  put(section, "ev", rb_float_new(ev_rounded));
  put(section, "iso", bridge::hash_get(readings, "iso"));
  put(section, "shutter", bridge::hash_get(readings, "shutter"));
  put(section, "f", bridge::hash_get(readings, "f"));
  return section;
}

VALUE wb_section(VALUE readings) {
  const VALUE kelvin = bridge::hash_get(readings, "kelvin");
  const VALUE section = rb_hash_new();
  put(section, "on", NIL_P(kelvin) ? Qfalse : Qtrue);
  put(section, "kelvin", NIL_P(kelvin) ? INT2FIX(kDefaultKelvin) : kelvin);
  return section;
}

VALUE dof_section(VALUE readings) {
  const VALUE use_dof = bridge::hash_get(readings, "use_dof");
  const double focus_mm = bridge::hash_number(readings, "focus_mm", kDefaultFocusMm);
  const VALUE section = rb_hash_new();
  put(section, "on", RTEST(use_dof) ? Qtrue : Qfalse);
  // No bounds: a negative or huge focus distance is kept as it reads.
  put(section, "focus_mm", whole_mm(focus_mm, kDefaultFocusMm));
  put(section, "f", bridge::hash_get(readings, "f"));
  return section;
}

VALUE clip_section(VALUE readings) {
  const VALUE clip = bridge::hash_get(readings, "clip");
  const double near_mm = bridge::hash_number(readings, "near_mm", kMinNearMm);
  // Written so that a NaN takes the least value too.
  const double near_kept_mm = near_mm >= kMinNearMm ? near_mm : kMinNearMm;
  const VALUE section = rb_hash_new();
  put(section, "on", RTEST(clip) ? Qtrue : Qfalse);
  put(section, "near_mm", whole_mm(near_kept_mm, kMinNearMm));
  return section;
}

// Sent as method calls, so that a Hash subclass answers with its own methods
// (run in the caller's floating-point environment, as every callback is).
VALUE send_key_p(VALUE hash, const char* key) {
  const VALUE argv[1] = {rb_str_new_cstr(key)};
  return bridge::call_raising(hash, "key?", argv);
}

VALUE send_merge(VALUE hash, VALUE other) {
  const VALUE argv[1] = {other};
  return bridge::call_raising(hash, "merge", argv);
}

}  // namespace

// vray_capture(preset, readings) -> Hash or nil
VALUE m_vray_capture(VALUE /*self*/, VALUE preset, VALUE readings) {
  if (!bridge::is_type(readings, T_HASH)) return Qnil;
  const VALUE answer = copy_or_new(preset);
  // A section the preset had keeps its place among the keys; a new one is appended.
  put(answer, "exposure", exposure_section(readings));
  put(answer, "wb", wb_section(readings));
  put(answer, "dof", dof_section(readings));
  put(answer, "clip", clip_section(readings));
  return answer;
}

// vray_copy(from_preset, to_preset, keys) -> Hash or nil
VALUE m_vray_copy(VALUE /*self*/, VALUE from_preset, VALUE to_preset, VALUE keys) {
  if (!bridge::is_type(keys, T_ARRAY)) return Qnil;
  const VALUE answer = copy_or_new(to_preset);
  const bool has_source = bridge::is_type(from_preset, T_HASH);
  // The length is read afresh each round: a value's own dump method may
  // change the Array, and rb_ary_entry stays within whatever it holds. The
  // key is the caller's (its own `hash` and `eql?` may run) and so is the
  // value Marshal copies (whatever Marshal raises goes on to our caller;
  // nothing native is alive here).
  for (long i = 0; i < RARRAY_LEN(keys); ++i) {
    const VALUE key = rb_ary_entry(keys, i);
    const VALUE value = has_source ? bridge::hash_aref(from_preset, key) : Qnil;
    if (NIL_P(value)) {
      bridge::hash_delete(answer, key);
    } else {
      bridge::hash_aset(answer, key, bridge::marshal_copy(value));
    }
  }
  return answer;
}

// vray_merge(section, defaults, patch) -> Hash or nil
VALUE m_vray_merge(VALUE /*self*/, VALUE section, VALUE defaults, VALUE patch) {
  if (!bridge::is_type(patch, T_HASH)) return Qnil;
  const VALUE base = copy_or_new(section);
  // An existing section takes the patch over its own entries; no defaults.
  if (RTEST(send_key_p(base, "on"))) return send_merge(base, patch);
  // A new section: the patch wins over the section, both over the defaults.
  const VALUE merged = bridge::is_type(defaults, T_HASH)
                           ? send_merge(send_merge(defaults, base), patch)
                           : send_merge(base, patch);
  if (!RTEST(send_key_p(patch, "on"))) {
    // A subclass's merge may answer something that is not a Hash; writing
    // into that with the Hash primitive would be unsafe, so it gets []=.
    if (bridge::is_type(merged, T_HASH)) {
      put(merged, "on", Qtrue);
    } else {
      const VALUE argv[2] = {rb_str_new_cstr("on"), Qtrue};
      bridge::call_raising(merged, "[]=", argv);
    }
  }
  return merged;
}

}  // namespace vray
