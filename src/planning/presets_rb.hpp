// Module functions of the planning presets and view scoring, registered in
// src/entry.
#pragma once

#include <ruby.h>

namespace planning {

VALUE m_cam_keep(VALUE self, VALUE shots);
VALUE m_cam_plan(VALUE self);
VALUE m_cam_score(VALUE self, VALUE r1, VALUE r2, VALUE angle, VALUE target, VALUE distance,
                  VALUE flag);
VALUE m_cam_wall_angle(VALUE self, VALUE samples);
VALUE m_cam_plan_ext(VALUE self);

}  // namespace planning
