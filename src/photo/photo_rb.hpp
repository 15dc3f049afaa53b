// Module functions of the photographic rules, registered in src/entry.
#pragma once

#include <ruby.h>

namespace photo {

VALUE m_focal_mm(VALUE self, VALUE angle, VALUE flag, VALUE aspect);
VALUE m_fov_for_focal(VALUE self, VALUE focal, VALUE flag, VALUE aspect);
VALUE m_lens_shift(VALUE self, VALUE pitch);
VALUE m_ev_of(VALUE self, VALUE iso, VALUE shutter, VALUE f_number);
VALUE m_exposure_for(VALUE self, VALUE ev, VALUE f_number, VALUE iso);
VALUE m_kelvin_rgb(VALUE self, VALUE kelvin);
VALUE m_hdri_matrix(VALUE self, VALUE degrees);

}  // namespace photo
