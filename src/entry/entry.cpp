// Init_tavor_kadro_core: defines Tavor::Kadro::Native and registers every
// module function, one line each, in the documented order, each behind the
// floating-point guard (bridge/fp_guard.hpp). Also `version`.
#include <ruby.h>

#include "bridge/fp_guard.hpp"
#include "output/out_size_rb.hpp"
#include "output/output_rb.hpp"
#include "photo/photo_rb.hpp"
#include "planning/planning_rb.hpp"
#include "planning/presets_rb.hpp"
#include "update/update_rb.hpp"
#include "vray/apply_rb.hpp"
#include "vray/preset_edit_rb.hpp"

namespace {

// Gives Ruby its way into the native core. When the interpreter loads the library it calls the
// init function once, which builds the module nesting from the outside in and binds Ruby names to
// C++ functions from the photo, output, update, vray and planning namespaces. After that, Ruby
// calls reach those functions directly and nothing here runs again except `version`. The version
// is text, so compare it for equality or convert it first: as Strings, "11" sorts before "9".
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

  // guarded<f> has f's own type: the arity stays checked against it.
  rb_define_module_function(native, "version", bridge::guarded<m_version>, 0);
  rb_define_module_function(native, "focal_mm", bridge::guarded<photo::m_focal_mm>, 3);
  rb_define_module_function(native, "fov_for_focal", bridge::guarded<photo::m_fov_for_focal>, 3);
  rb_define_module_function(native, "size_for", bridge::guarded<output::m_size_for>, 2);
  rb_define_module_function(native, "expand_name", bridge::guarded<output::m_expand_name>, 6);
  rb_define_module_function(native, "ev_of", bridge::guarded<photo::m_ev_of>, 3);
  rb_define_module_function(native, "exposure_for", bridge::guarded<photo::m_exposure_for>, 3);
  rb_define_module_function(native, "kelvin_rgb", bridge::guarded<photo::m_kelvin_rgb>, 1);
  rb_define_module_function(native, "hdri_matrix", bridge::guarded<photo::m_hdri_matrix>, 1);
  rb_define_module_function(native, "lens_shift", bridge::guarded<photo::m_lens_shift>, 1);
  rb_define_module_function(native, "ota_verify", bridge::guarded<update::m_ota_verify>, 3);
  rb_define_module_function(native, "vray_out_size", bridge::guarded<output::m_vray_out_size>, 1);
  rb_define_module_function(native, "vray_apply", bridge::guarded<vray::m_vray_apply>, 4);
  rb_define_module_function(native, "render_plan", bridge::guarded<output::m_render_plan>, 1);
  rb_define_module_function(native, "quick_size", bridge::guarded<output::m_quick_size>, 3);
  rb_define_module_function(native, "vray_merge", bridge::guarded<vray::m_vray_merge>, 3);
  rb_define_module_function(native, "vray_capture", bridge::guarded<vray::m_vray_capture>, 2);
  rb_define_module_function(native, "vray_copy", bridge::guarded<vray::m_vray_copy>, 3);
  rb_define_module_function(native, "cam_keep", bridge::guarded<planning::m_cam_keep>, 1);
  rb_define_module_function(native, "cam_plan", bridge::guarded<planning::m_cam_plan>, 0);
  rb_define_module_function(native, "cam_extent", bridge::guarded<planning::m_cam_extent>, 6);
  rb_define_module_function(native, "cam_fit", bridge::guarded<planning::m_cam_fit>, 8);
  rb_define_module_function(native, "cam_detail", bridge::guarded<planning::m_cam_detail>, 5);
  rb_define_module_function(native, "cam_score", bridge::guarded<planning::m_cam_score>, 6);
  rb_define_module_function(native, "cam_wall_angle", bridge::guarded<planning::m_cam_wall_angle>, 1);
  rb_define_module_function(native, "cam_clip", bridge::guarded<planning::m_cam_clip>, 7);
  rb_define_module_function(native, "cam_plan_ext", bridge::guarded<planning::m_cam_plan_ext>, 0);
  rb_define_module_function(native, "cam_fit_tilt", bridge::guarded<planning::m_cam_fit_tilt>, 8);
}
}
