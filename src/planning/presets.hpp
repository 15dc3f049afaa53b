// The planner's two search presets as constant data, row for row as they are
// documented, and the rule that orders a shot's lens tries. No Ruby here: the
// Hashes are built from these rows in presets_rb.cpp.
#pragma once

#include <cstddef>
#include <type_traits>

namespace planning {

// ---- Row types ---------------------------------------------------------------

constexpr int kMaxListLen = 6;  // longest list of any row (the "alt_kinds" names)

// A short list of numbers: focal lengths, azimuths or pull factors.
struct FloatList {
  int count;
  double v[kMaxListLen];
};

// A short list of fixed texts.
struct TextList {
  int count;
  const char* v[kMaxListLen];
};

// One shot: what the shot builder turns into a shot Hash. `fill` and
// `refine_limit` are stored as nil where they are 0 or less.
struct ShotRow {
  const char* name;
  FloatList lenses;
  FloatList flagged;  // lenses tried a second time with the flag set; may be empty
  FloatList az;
  double pref;
  double fill;
  double aspect;
  double eye_low_mm;
  double eye_high_mm;
  double refine_limit;
};

// An exterior shot: the common row and the four keys that follow it.
struct ExteriorShotRow {
  ShotRow shot;
  const char* kind;
  double max_shift;
  double max_fill;
  double pitch_deg;
};

// What one top-level key of a preset holds.
enum class Cell { kShots, kFloat, kInteger, kFloats, kTexts };

struct PresetRow {
  const char* key;
  Cell cell;
  double number;           // kFloat
  long integer;            // kInteger
  const FloatList* floats;  // kFloats
  const TextList* texts;    // kTexts
};

constexpr PresetRow shots_row(const char* key) { return {key, Cell::kShots, 0, 0, nullptr, nullptr}; }
constexpr PresetRow float_row(const char* key, double v) { return {key, Cell::kFloat, v, 0, nullptr, nullptr}; }
constexpr PresetRow integer_row(const char* key, long v) { return {key, Cell::kInteger, 0, v, nullptr, nullptr}; }
constexpr PresetRow floats_row(const char* key, const FloatList& v) {
  return {key, Cell::kFloats, 0, 0, &v, nullptr};
}
constexpr PresetRow texts_row(const char* key, const TextList& v) {
  return {key, Cell::kTexts, 0, 0, nullptr, &v};
}

// ---- Values used in several rows -------------------------------------------

constexpr double kWide = 16.0 / 9.0;  // the 16:9 aspect, the double nearest 16/9
constexpr double kNone = 0.0;         // "fill" or "refine_limit" stored as nil
constexpr FloatList kNoLenses = {0, {}};

// ---- Interior preset (cam_plan) --------------------------------------------

inline constexpr ShotRow kInteriorShots[] = {
    // name      lenses              flagged          az                           pref  fill   aspect eye_low eye_high refine
    {"hero34",  {3, {35, 24, 16}}, {2, {35, 24}}, {5, {40, 30, 50, 20, 60}}, 35.0, 0.62,  kWide, 1100.0, 1500.0, kNone},
    {"frontal", {3, {35, 24, 16}}, {2, {35, 24}}, {2, {0, 5}},                0.0, 0.62,  kWide, 1100.0, 1500.0, 8.0},
    {"detail",  {3, {85, 50, 35}}, kNoLenses,     {4, {35, 20, 50, 65}},     30.0, kNone, 0.8,    0.0,    0.0,    kNone},
    {"context", {2, {24, 16}},     {1, {24}},     {5, {45, 30, 60, 75, 20}}, 45.0, 0.3,   kWide, 1500.0, 1500.0, kNone},
};

inline constexpr FloatList kInteriorPull = {4, {1.0, 0.85, 0.72, 0.6}};
inline constexpr TextList kAltKinds = {6, {"other_side", "portrait", "eye", "lens", "angle", "foreground"}};

inline constexpr PresetRow kInteriorPreset[] = {
    shots_row("shots"),
    float_row("budget_s", 2.5),
    integer_row("min_tries", 2),
    float_row("refine_deg", 8.0),
    integer_row("samples", 24),
    float_row("tall_mm", 1000.0),
    float_row("ceil_min_mm", 1900.0),
    float_row("low_mm", 600.0),
    float_row("low_eye_above_mm", 450.0),
    float_row("low_eye_min_mm", 600.0),
    float_row("wall_gap_mm", 300.0),
    float_row("clear_mm", 200.0),
    float_row("max_fill", 0.85),
    float_row("max_fill_context", 0.55),
    float_row("tight_fill", 0.98),
    float_row("tight_shift", 1.0),
    float_row("tight_penalty", 0.08),
    float_row("tight_budget_s", 1.2),
    floats_row("pull", kInteriorPull),
    float_row("min_vis", 0.5),
    float_row("clip_penalty", 0.05),
    float_row("clip_slice_mm", 30.0),
    float_row("max_shift", 0.5),
    float_row("wide_lens_mm", 20.0),
    float_row("wide_penalty", 0.1),
    float_row("block_mm", 1500.0),
    float_row("block_center_max", 0.5),
    float_row("block_edge_free", 0.5),
    float_row("block_penalty", 0.3),
    integer_row("alt_max", 4),
    float_row("alt_min_score", 0.6),
    float_row("alt_rel", 0.85),
    float_row("alt_az_min", 15.0),
    float_row("alt_eye_delta_mm", 300.0),
    float_row("alt_portrait_aspect", 0.8),
    float_row("alt_portrait_max_wide", 1.6),
    float_row("alt_min_lens_mm", 20.0),
    float_row("alt_fg_edge_min", 0.25),
    float_row("alt_budget_s", 2.0),
    texts_row("alt_kinds", kAltKinds),
};

// ---- Exterior preset (cam_plan_ext) ----------------------------------------

inline constexpr ExteriorShotRow kExteriorShots[] = {
    // name       lenses                  flagged    az                           pref  fill  aspect eye_low eye_high refine   kind      max_shift max_fill pitch_deg
    {{"hero34",  {4, {35, 24, 50, 16}}, kNoLenses, {5, {40, 30, 50, 20, 60}}, 35.0, 0.66, kWide, 1600.0, 1600.0, kNone}, "level",  -1.0,     0.9,     0.0},
    {{"frontal", {4, {35, 50, 24, 16}}, kNoLenses, {2, {0, 5}},                0.0, 0.66, kWide, 1600.0, 1600.0, kNone}, "level",  -1.0,     0.9,     0.0},
    {{"aerial",  {2, {24, 35}},         kNoLenses, {5, {45, 35, 55, 25, 65}}, 45.0, 0.6,  kWide, 1600.0, 1600.0, kNone}, "aerial",  0.0,     0.9,     30.0},
    {{"street",  {2, {24, 16}},         kNoLenses, {4, {30, 20, 40, 50}},     30.0, 0.9,  kWide, 1600.0, 1600.0, kNone}, "level",  -1.0,     0.95,    0.0},
};

inline constexpr FloatList kExteriorPull = {5, {1.0, 0.85, 0.72, 0.6, 0.5}};
inline constexpr TextList kAltAngleKinds = {2, {"aerial", "street"}};
inline constexpr TextList kAltFgKinds = {3, {"hero34", "frontal", "street"}};

inline constexpr PresetRow kExteriorPreset[] = {
    shots_row("shots"),
    floats_row("pull", kExteriorPull),
    float_row("max_dist_mm", 300000.0),
    float_row("clear_mm", 500.0),
    float_row("wall_gap_mm", 800.0),
    float_row("sky_mm", 3000.0),
    float_row("aerial_pitch_min", 12.0),
    float_row("aerial_pitch_max", 70.0),
    float_row("block_mm", 3000.0),
    float_row("detect_roof_mm", 6000.0),
    float_row("detect_wall_mm", 15000.0),
    float_row("detect_wall_z_mm", 1800.0),
    integer_row("detect_walls_open", 4),
    float_row("detect_small_mm", 2500.0),
    texts_row("alt_angle_kinds", kAltAngleKinds),
    texts_row("alt_fg_kinds", kAltFgKinds),
};

// ---- Lens tries --------------------------------------------------------------

constexpr int kMaxTries = 2 * kMaxListLen;  // every lens once, every flagged lens once more

struct LensTry {
  double focal_mm;
  bool flagged;
};

struct TryList {
  int count;
  LensTry v[kMaxTries];
};
static_assert(std::is_trivially_destructible_v<TryList>);

// The lenses in order, with the flagged block placed just before the first
// lens smaller than every flagged lens (at the end if there is none).
TryList shot_tries(const FloatList& lenses, const FloatList& flagged) noexcept;

}  // namespace planning
