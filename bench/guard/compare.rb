# compare.rb GUARDED_LIB_DIR UNGUARDED_LIB_DIR: ns per call (thread CPU time)
# of a few cheap functions and two that call back into Ruby objects
# (vray_merge: four method calls on plain Hashes; vray_apply: 32 calls of a
# renderer stand-in), the two libraries in turns, ROUNDS rounds
# each in a fresh interpreter; prints the medians and their difference.
require "rbconfig"

ROUNDS = 9
CALLS = 200_000
CHECKOUT_LIB = File.expand_path("../../lib", __dir__) # the renderer stand-in
CHILD = <<~'RUBY'
  require "tavor_kadro_core"
  require "tavor/kadro/vray_stand_in"
  n = Tavor::Kadro::Native
  calls = Integer(ARGV[0])
  scene = Tavor::Kadro::VRayStandIn::Scene.new
  scene.add(:SettingsOutput, "output")
  scene.add(:CameraPhysical, "/CameraPhysical", ISO: 100.0, shutter_speed: 125.0, f_number: 8.0)
  scene.add(:RenderView, "view")
  preset = { "exposure" => { "on" => true, "ev" => 12, "iso" => 200 }, "dof" => { "on" => true, "f" => 5.6 },
             "verticals" => { "on" => true }, "clip" => { "on" => true, "near_mm" => 800 } }
  section = { "on" => false, "kelvin" => 6500 }
  defaults = { "kelvin" => 6500, "on" => false }
  patch = { "kelvin" => 4800 }
  # name => [call, a fraction of the calls]
  rows = {
    "version" => [-> { n.version }, 1],
    "lens_shift" => [-> { n.lens_shift(10) }, 1],
    "ev_of" => [-> { n.ev_of(100, 125, 8) }, 1],
    "size_for" => [-> { n.size_for(1920, 1.5) }, 1],
    "vray_merge" => [-> { n.vray_merge(section, defaults, patch) }, 10],
    # The stand-in's journal grows with every write: cleared on each call.
    "vray_apply" => [-> { scene.journal.clear; n.vray_apply(scene, preset, 10, [1920, 1080]) }, 100]
  }
  time = lambda do |call, count|
    t0 = Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond)
    i = 0
    while i < count
      call.()
      i += 1
    end
    (Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond) - t0).fdiv(count)
  end
  rows.each_value { |call, part| time.(call, calls / part) } # warm up
  rows.each { |name, (call, part)| puts "#{name} #{time.(call, calls / part)}" }
RUBY

guarded, unguarded = ARGV
samples = Hash.new { |h, k| h[k] = Hash.new { |g, n| g[n] = [] } }
ROUNDS.times do
  { guarded: guarded, unguarded: unguarded }.each do |which, dir|
    out = IO.popen([RbConfig.ruby, "-I", dir, "-I", CHECKOUT_LIB, "-e", CHILD, CALLS.to_s], &:read)
    out.each_line do |line|
      name, ns = line.split
      samples[name][which] << ns.to_f
    end
  end
end
median = ->(list) { list.sort[list.size / 2] }
puts "The floating-point guard from Ruby, default environment (ns/call, thread CPU time, median of #{ROUNDS})"
puts format("%-12s %10s %10s %8s", "function", "guarded", "unguarded", "guard")
samples.each do |name, by|
  g = median.(by[:guarded])
  u = median.(by[:unguarded])
  puts format("%-12s %10.1f %10.1f %+8.1f", name, g, u, g - u)
end
