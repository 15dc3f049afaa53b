// The order of a shot's lens tries. No Ruby calls in this file.
#include "planning/presets.hpp"

namespace planning {
namespace {

constexpr double kNoFlaggedLens = 1e300;  // start of the minimum: above every focal length

void append(TryList* tries, double focal_mm, bool flagged) noexcept {
  if (tries->count < kMaxTries) tries->v[tries->count++] = LensTry{focal_mm, flagged};
}

void append_flagged(TryList* tries, const FloatList& flagged) noexcept {
  for (int j = 0; j < flagged.count; ++j) append(tries, flagged.v[j], true);
}

}  // namespace

TryList shot_tries(const FloatList& lenses, const FloatList& flagged) noexcept {
  // The smallest flagged lens; with none flagged it stays above every lens.
  double smallest = kNoFlaggedLens;
  for (int j = 0; j < flagged.count; ++j) {
    if (flagged.v[j] < smallest) smallest = flagged.v[j];
  }

  // Walk the lenses; the flagged block goes before the first strictly smaller one.
  TryList tries{};
  bool placed = false;
  for (int i = 0; i < lenses.count; ++i) {
    if (flagged.count > 0 && !placed && smallest > lenses.v[i]) {
      append_flagged(&tries, flagged);
      placed = true;
    }
    append(&tries, lenses.v[i], false);
  }

  // No lens was smaller: the block goes last.
  if (flagged.count > 0 && !placed) append_flagged(&tries, flagged);
  return tries;
}

}  // namespace planning
