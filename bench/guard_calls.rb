# The calls that the floating-point guard's benchmarks time (the guard's cost
# from Ruby, bench/ruby/fp_env_bench.rb, and the library with and without it,
# bench/guard/compare.rb): a few cheap functions and two that call back into
# Ruby objects (vray_merge: four method calls on plain Hashes; vray_apply: 32
# calls of a renderer stand-in). Thread CPU time, so that other work on a
# shared machine counts less.
require "tavor_kadro_core"
require "tavor/kadro/vray_stand_in"

module GuardCalls
  N = Tavor::Kadro::Native
  SCENE = Tavor::Kadro::VRayStandIn::Scene.new
  SCENE.add(:SettingsOutput, "output")
  SCENE.add(:CameraPhysical, "/CameraPhysical", ISO: 100.0, shutter_speed: 125.0, f_number: 8.0)
  SCENE.add(:RenderView, "view")
  # No colour or matrix section: the stand-in's classes are not needed.
  PRESET = { "exposure" => { "on" => true, "ev" => 12, "iso" => 200 }, "dof" => { "on" => true, "f" => 5.6 },
             "verticals" => { "on" => true }, "clip" => { "on" => true, "near_mm" => 800 } }.freeze
  SECTION = { "on" => false, "kelvin" => 6500 }.freeze
  DEFAULTS = { "kelvin" => 6500, "on" => false }.freeze
  PATCH = { "kelvin" => 4800 }.freeze
  # name => [call, how many times dearer than a cheap call (its loops are
  # that much shorter)]
  CALLS = {
    "version" => [-> { N.version }, 1],
    "lens_shift" => [-> { N.lens_shift(10) }, 1],
    "ev_of" => [-> { N.ev_of(100, 125, 8) }, 1],
    "size_for" => [-> { N.size_for(1920, 1.5) }, 1],
    "vray_merge" => [-> { N.vray_merge(SECTION, DEFAULTS, PATCH) }, 10],
    # The stand-in's journal grows with every write: cleared on each call.
    "vray_apply" => [-> { SCENE.journal.clear; N.vray_apply(SCENE, PRESET, 10, [1920, 1080]) }, 100]
  }.freeze

  def self.cpu_ns_per_call(call, iterations)
    t0 = Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond)
    i = 0
    while i < iterations
      call.()
      i += 1
    end
    (Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond) - t0).fdiv(iterations)
  end
end
