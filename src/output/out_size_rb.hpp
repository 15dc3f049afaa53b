// Module function that reads the renderer's output size, registered in src/entry.
#pragma once

#include <ruby.h>

namespace output {

VALUE m_vray_out_size(VALUE self, VALUE vray_scene);

}  // namespace output
