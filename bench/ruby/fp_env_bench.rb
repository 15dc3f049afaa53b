# The floating-point guard from Ruby: two cheap functions called from the
# default environment (the guard reads the control register and compares)
# and from another one, rounding upward or flushing subnormals (the call is
# switched into the library's environment, run under rb_protect and switched
# back), and two that call back into Ruby objects, each callback switched to
# the caller's environment and back when that is another (vray_merge: four
# method calls on plain Hashes; vray_apply: 32 calls of a renderer stand-in).
# Thread CPU time, so that other work on a shared machine counts
# less; the environments are interleaved round by round; medians are
# reported. The guard alone, apart from Ruby: the C++ rows fp_env_*; the
# library with and without the guard: bench/guard/run.
require "fp_env_probe"
require "tavor/kadro/vray_stand_in"

module FpEnvBench
  N = Tavor::Kadro::Native
  ENVS = %i[nearest upward flush].freeze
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
  # name => [call, calls per timed loop]
  CALLS = {
    "version" => [-> { N.version }, 100_000],
    "lens_shift" => [-> { N.lens_shift(10) }, 100_000],
    "vray_merge" => [-> { N.vray_merge(SECTION, DEFAULTS, PATCH) }, 10_000],
    # The stand-in's journal grows with every write: cleared on each call.
    "vray_apply" => [-> { SCENE.journal.clear; N.vray_apply(SCENE, PRESET, 10, [1920, 1080]) }, 1_000]
  }.freeze
  ROUNDS = 7

  def self.cpu_ns_per_call(call, iterations)
    t0 = Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond)
    i = 0
    while i < iterations
      call.()
      i += 1
    end
    (Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond) - t0).fdiv(iterations)
  end

  CALLS.each do |name, (call, iterations)|
    cpu_ns_per_call(call, iterations) # warm up
    samples = Hash.new { |h, k| h[k] = [] }
    ROUNDS.times do
      ENVS.each { |env| samples[env] << FpEnvProbe.under(env) { cpu_ns_per_call(call, iterations) } }
    end
    median = ->(env) { samples[env].sort[ROUNDS / 2] }
    ENVS.drop(1).each do |env|
      Bench.row("#{name} from #{env}", median.(env),
                format("%+.0f ns beside the default environment (%.0f ns), CPU time", median.(env) - median.(:nearest),
                       median.(:nearest)))
    end
  end
end
