// The numbers that vray_apply reads from a camera preset's sections. A value
// that is no number, NaN or infinite counts as missing, and so does a length
// that is not above zero: the section's default is used, exactly as for an
// absent key, so no such value ever reaches the renderer.
#pragma once

#include <ruby.h>

#include <cmath>

#include "bridge/bridge.hpp"

namespace vray {

// section[key] when it is a finite number, else the default.
// The lookup is not protected: a default procedure runs and may raise.
inline double preset_number(VALUE section, const char* key, double dflt) {
  const double value = bridge::hash_number(section, key, dflt);
  return std::isfinite(value) ? value : dflt;
}

// A distance: section[key] when it is a finite number above zero, else the default.
inline double preset_length(VALUE section, const char* key, double dflt) {
  const double value = preset_number(section, key, dflt);
  return value > 0.0 ? value : dflt;
}

}  // namespace vray
