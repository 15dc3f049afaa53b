// Module functions of output naming and sizing, registered in src/entry.
#pragma once

#include <ruby.h>

namespace output {

VALUE m_size_for(VALUE self, VALUE long_edge, VALUE aspect);
VALUE m_expand_name(VALUE self, VALUE name_template, VALUE project, VALUE scene, VALUE width,
                    VALUE height, VALUE number);
VALUE m_render_plan(VALUE self, VALUE format);
VALUE m_quick_size(VALUE self, VALUE width, VALUE height, VALUE scale);

}  // namespace output
