// Module function that applies a camera preset to the renderer, registered in src/entry.
#pragma once

#include <ruby.h>

namespace vray {

VALUE m_vray_apply(VALUE self, VALUE vray_scene, VALUE preset, VALUE pitch_deg, VALUE out_size);

}  // namespace vray
