// Module functions of the camera planning kernels, registered in src/entry.
#pragma once

#include <ruby.h>

namespace planning {

// An out-of-range lens or aspect answers nil before shift_limit is converted, so a non-numeric
// shift_limit raises only after both pass.
VALUE m_cam_extent(VALUE self, VALUE corners, VALUE eye, VALUE view_dir, VALUE lens_mm,
                   VALUE frame_aspect, VALUE shift_limit);
VALUE m_cam_fit(VALUE self, VALUE corners, VALUE anchor, VALUE camera_dir, VALUE lens_mm,
                VALUE frame_aspect, VALUE fill_limit, VALUE distance_limit, VALUE shift_limit);
// With a 50 mm lens and a 100-unit span, set-back is 40 / 0.72, about 55.6 units.
VALUE m_cam_detail(VALUE self, VALUE corners, VALUE camera_dir, VALUE lens_mm, VALUE base_z,
                   VALUE eye_max_z);
// Answers nil unless the left, centre and right rays all meet the plane in front.
VALUE m_cam_clip(VALUE self, VALUE corners, VALUE eye, VALUE view_dir, VALUE plane_point,
                 VALUE plane_normal, VALUE lens_mm, VALUE frame_aspect);
// Takes no shift_limit, since the camera tilts towards target instead.
VALUE m_cam_fit_tilt(VALUE self, VALUE corners, VALUE target, VALUE camera_dir, VALUE pitch_degrees,
                     VALUE lens_mm, VALUE frame_aspect, VALUE fill_limit, VALUE distance_limit);

}  // namespace planning
