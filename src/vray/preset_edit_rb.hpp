// Module functions that build and edit camera presets, registered in src/entry.
#pragma once

#include <ruby.h>

namespace vray {

VALUE m_vray_merge(VALUE self, VALUE section, VALUE defaults, VALUE patch);
VALUE m_vray_capture(VALUE self, VALUE preset, VALUE readings);
VALUE m_vray_copy(VALUE self, VALUE from_preset, VALUE to_preset, VALUE keys);

}  // namespace vray
