// cam_plan, cam_plan_ext, cam_keep: build the preset Hashes from the constant
// rows of presets.hpp, and copy the list of kept shots. Every object answered
// is new; only plain data (the rows, a TryList) lives beside the VALUEs here.
#include <iterator>

#include "bridge/bridge.hpp"
#include "planning/presets.hpp"
#include "planning/presets_rb.hpp"

namespace planning {
namespace {

// A fresh binary String of a fixed text.
VALUE new_text(const char* text) { return rb_str_new_cstr(text); }

// hash[key] = value with a key made for this Hash alone. Hash#[]= would swap an
// unfrozen String key for the interpreter's shared deduplicated copy, so two
// calls would hand out the same key object; a key frozen beforehand is kept.
void put(VALUE hash, const char* key, VALUE value) {
  const VALUE k = new_text(key);
  rb_obj_freeze(k);
  rb_hash_aset(hash, k, value);
}

// "fill" and "refine_limit": nil where the row holds 0 or less.
VALUE positive_or_nil(double v) { return v > 0.0 ? rb_float_new(v) : Qnil; }

VALUE float_array(const FloatList& list) {
  const VALUE ary = rb_ary_new_capa(list.count);
  for (int i = 0; i < list.count; ++i) rb_ary_push(ary, rb_float_new(list.v[i]));
  return ary;
}

VALUE text_array(const TextList& list) {
  const VALUE ary = rb_ary_new_capa(list.count);
  for (int i = 0; i < list.count; ++i) rb_ary_push(ary, new_text(list.v[i]));
  return ary;
}

VALUE tries_array(const ShotRow& row) {
  const TryList tries = shot_tries(row.lenses, row.flagged);
  const VALUE ary = rb_ary_new_capa(tries.count);
  for (int i = 0; i < tries.count; ++i) {
    const LensTry& t = tries.v[i];
    rb_ary_push(ary, rb_ary_new_from_args(2, rb_float_new(t.focal_mm), t.flagged ? Qtrue : Qfalse));
  }
  return ary;
}

// The one builder of shot Hashes.
VALUE build_shot(const ShotRow& row) {
  const VALUE shot = rb_hash_new();
  put(shot, "tries", tries_array(row));
  put(shot, "name", new_text(row.name));
  put(shot, "lenses", float_array(row.lenses));
  put(shot, "az", float_array(row.az));
  put(shot, "pref", rb_float_new(row.pref));
  put(shot, "fill", positive_or_nil(row.fill));
  put(shot, "aspect", rb_float_new(row.aspect));
  put(shot, "eye_low_mm", rb_float_new(row.eye_low_mm));
  put(shot, "eye_high_mm", rb_float_new(row.eye_high_mm));
  put(shot, "refine_limit", positive_or_nil(row.refine_limit));
  return shot;
}

VALUE build_exterior_shot(const ExteriorShotRow& row) {
  const VALUE shot = build_shot(row.shot);
  put(shot, "kind", new_text(row.kind));
  put(shot, "max_shift", rb_float_new(row.max_shift));
  put(shot, "max_fill", rb_float_new(row.max_fill));
  put(shot, "pitch_deg", rb_float_new(row.pitch_deg));
  return shot;
}

VALUE row_value(const PresetRow& row, VALUE shots) {
  switch (row.cell) {
    case Cell::kShots: return shots;
    case Cell::kFloat: return rb_float_new(row.number);
    case Cell::kInteger: return LONG2NUM(row.integer);
    case Cell::kFloats: return float_array(*row.floats);
    case Cell::kTexts: return text_array(*row.texts);
  }
  return Qnil;
}

template <std::size_t N>
VALUE build_preset(const PresetRow (&rows)[N], VALUE shots) {
  const VALUE preset = rb_hash_new();
  for (const PresetRow& row : rows) put(preset, row.key, row_value(row, shots));
  return preset;
}

}  // namespace

// cam_plan -> Hash (the interior preset)
VALUE m_cam_plan(VALUE /*self*/) {
  const VALUE shots = rb_ary_new_capa(static_cast<long>(std::size(kInteriorShots)));
  for (const ShotRow& row : kInteriorShots) rb_ary_push(shots, build_shot(row));
  return build_preset(kInteriorPreset, shots);
}

// cam_plan_ext -> Hash (the exterior preset)
VALUE m_cam_plan_ext(VALUE /*self*/) {
  const VALUE shots = rb_ary_new_capa(static_cast<long>(std::size(kExteriorShots)));
  for (const ExteriorShotRow& row : kExteriorShots) rb_ary_push(shots, build_exterior_shot(row));
  return build_preset(kExteriorPreset, shots);
}

// cam_keep(shots) -> Array or nil
VALUE m_cam_keep(VALUE /*self*/, VALUE shots) {
  if (!bridge::is_type(shots, T_ARRAY)) return Qnil;
  // A new plain Array (also for a subclass) holding the same element objects.
  return rb_ary_dup(shots);
}

}  // namespace planning
