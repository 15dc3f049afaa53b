# Every other module function from Ruby: the photographic rules, output sizes
# and names, presets, scoring and the renderer settings (against the
# in-memory stand-in). Arguments are built once, outside the timed loops.
require "tavor/kadro/vray_stand_in"

module FunctionsBench
  N = Tavor::Kadro::Native
  S = Tavor::Kadro::VRayStandIn

  S.define_classes
  SCENE = S::Scene.new
  SCENE.add(:SettingsOutput, "output")
  SCENE.add(:CameraPhysical, "/CameraPhysical", ISO: 100.0, shutter_speed: 125.0, f_number: 8.0)
  SCENE.add(:SettingsCamera, "camera settings")
  SCENE.add(:RenderView, "view")
  PRESET = {
    "exposure" => { "on" => true, "mode" => "ev", "ev" => 12, "iso" => 200 },
    "dof" => { "on" => true, "f" => 5.6, "focus_mm" => 2500 },
    "wb" => { "on" => true, "kelvin" => 5200 },
    "verticals" => { "on" => true },
    "clip" => { "on" => true, "near_mm" => 800 }
  }.freeze
  SIZE = [1920, 1080].freeze
  READINGS = { "ev" => 11.236, "iso" => 100, "shutter" => 125, "f" => 8, "kelvin" => 5200,
               "use_dof" => true, "focus_mm" => 2500.4, "near_mm" => 12.5, "clip" => true }.freeze
  SECTION = { "on" => false, "kelvin" => 6500 }.freeze
  PATCH = { "kelvin" => 4800 }.freeze
  KEYS = %w[dof wb].freeze
  SHOTS = [{ "name" => "hero34" }, { "name" => "detail" }].freeze
  SAMPLES = Array.new(24) { |i| [Math.cos(i * 0.27), Math.sin(i * 0.27), 300.0 + 40 * i] }.freeze
  TEMPLATE = "{project}_{scene}_{w}x{h}_{n}"
  PROJECT = "Villa Tavor"
  SCENE_NAME = "Living room"

  rows = {
    "version" => -> { N.version },
    "focal_mm" => -> { N.focal_mm(60, 1, 1.5) },
    "fov_for_focal" => -> { N.fov_for_focal(24, 1, 1.5) },
    "lens_shift" => -> { N.lens_shift(10) },
    "ev_of" => -> { N.ev_of(100, 125, 8) },
    "exposure_for" => -> { N.exposure_for(12, 8, 100) },
    "kelvin_rgb" => -> { N.kelvin_rgb(5200) },
    "hdri_matrix" => -> { N.hdri_matrix(30) },
    "size_for" => -> { N.size_for(1920, 1.5) },
    "quick_size" => -> { N.quick_size(1920, 1080, 0.5) },
    "render_plan" => -> { N.render_plan("jpg") },
    "expand_name" => -> { N.expand_name(TEMPLATE, PROJECT, SCENE_NAME, 1920, 1080, 7) },
    "cam_plan" => -> { N.cam_plan },
    "cam_plan_ext" => -> { N.cam_plan_ext },
    "cam_keep" => -> { N.cam_keep(SHOTS) },
    "cam_score" => -> { N.cam_score(0.8, 0.5, 50, 30, 250, nil) },
    "cam_wall_angle" => -> { N.cam_wall_angle(SAMPLES) },
    "vray_capture" => -> { N.vray_capture(PRESET, READINGS) },
    "vray_copy" => -> { N.vray_copy(PRESET, {}, KEYS) },
    "vray_merge" => -> { N.vray_merge(SECTION, nil, PATCH) },
    "vray_out_size" => -> { N.vray_out_size(SCENE) }
  }
  rows.each { |name, call| Bench.row(name, Bench.ns_per_call(iterations: 5_000, &call)) }

  # vray_apply writes into the stand-in, whose journal grows with every write:
  # time it on a fresh journal each loop.
  apply_ns = Bench.ns_per_call(iterations: 2_000) do
    SCENE.journal.clear
    N.vray_apply(SCENE, PRESET, 10, SIZE)
  end
  Bench.row("vray_apply", apply_ns, "one camera, five sections, Ruby stand-in objects")
end
