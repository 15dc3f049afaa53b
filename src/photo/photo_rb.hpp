// Module functions of the photographic rules, registered in src/entry.
#pragma once

#include <ruby.h>

namespace photo {

VALUE m_focal_mm(VALUE self, VALUE angle, VALUE flag, VALUE aspect);
VALUE m_fov_for_focal(VALUE self, VALUE focal, VALUE flag, VALUE aspect);
VALUE m_lens_shift(VALUE self, VALUE pitch);

}  // namespace photo
