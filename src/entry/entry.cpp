// Init_tavor_kadro_core: defines Tavor::Kadro::Native and registers every
// module function, one line each, in the documented order. Also `version`.
#include <ruby.h>

#include "photo/photo_rb.hpp"
#include "planning/planning_rb.hpp"

namespace {

constexpr char kVersion[] = "11";

// version -> String
VALUE m_version(VALUE /*self*/) { return rb_str_new_cstr(kVersion); }

}  // namespace

extern "C" {
RUBY_FUNC_EXPORTED void Init_tavor_kadro_core(void) {
  // Reopens Tavor and Tavor::Kadro when Ruby code defined them first; a class
  // of either name makes the interpreter raise TypeError, and loading fails.
  const VALUE tavor = rb_define_module("Tavor");
  const VALUE kadro = rb_define_module_under(tavor, "Kadro");
  const VALUE native = rb_define_module_under(kadro, "Native");

  rb_define_module_function(native, "version", m_version, 0);
  rb_define_module_function(native, "focal_mm", photo::m_focal_mm, 3);
  rb_define_module_function(native, "fov_for_focal", photo::m_fov_for_focal, 3);
  rb_define_module_function(native, "lens_shift", photo::m_lens_shift, 1);
  rb_define_module_function(native, "cam_extent", planning::m_cam_extent, 6);
  rb_define_module_function(native, "cam_fit", planning::m_cam_fit, 8);
  rb_define_module_function(native, "cam_detail", planning::m_cam_detail, 5);
  rb_define_module_function(native, "cam_clip", planning::m_cam_clip, 7);
  rb_define_module_function(native, "cam_fit_tilt", planning::m_cam_fit_tilt, 8);
}
}
