// resolve_exposure: the ISO, shutter and f-number that vray_apply writes to
// the cameras, from the preset's exposure and dof sections.
#pragma once

#include <ruby.h>

#include <type_traits>

namespace vray {

// What the cameras receive; iso, shutter and f_number mean something only with ok.
struct Exposure {
  bool ok;
  double iso;
  double shutter;
  double f_number;
};
static_assert(std::is_trivially_destructible_v<Exposure>);

// The chosen camera's current values (0.0 where they could not be read).
struct CameraExposure {
  double iso;
  double shutter;
  double f_number;
};

// Manual (mode "manual"), automatic (any other exposure section) or aperture
// only (a dof section alone). Sections are Hashes or nil; their lookups run
// default procedures, and what those raise passes through.
Exposure resolve_exposure(VALUE exposure, VALUE dof, CameraExposure current);

}  // namespace vray
