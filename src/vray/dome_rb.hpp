// hdri_dome: points the scene's dome lights at an HDRI file and turns their
// environment; called by vray_apply when the preset's "hdri" section is on.
#pragma once

#include <ruby.h>

#include <type_traits>

namespace vray {

constexpr int kHdriItemSize = 160;  // buffer of the log item, with its NUL

struct HdriItem {
  char text[kHdriItemSize];
};
static_assert(std::is_trivially_destructible_v<HdriItem>);

// Follows dome links (falling back to name prefixes), writes the file when it
// exists and the rotation matrix always, and answers the log item
// "hdri domes=.. bitmaps=.. uvw=.. file=set|kept". Renderer calls are
// protected; the section's own lookups are not.
HdriItem hdri_dome(VALUE vray_scene, VALUE section);

}  // namespace vray
