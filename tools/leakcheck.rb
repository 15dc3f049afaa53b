# make leakcheck: every path on which the library raises, or fails after it
# has made native objects, run LEAK_ROUNDS times (100 000 by default) while
# resident memory is watched. A path whose memory keeps growing is a leak.
#
#   ruby -Ilib tools/leakcheck.rb
require "tavor_kadro_core"
$LOAD_PATH.unshift File.expand_path("../lib", __dir__)
require "tavor/kadro/vray_stand_in"

N = Tavor::Kadro::Native
ROUNDS = Integer(ENV.fetch("LEAK_ROUNDS", 100_000))
# Growth allowed over the measured rounds: the interpreter's own heap moves a
# little; a leak of even 16 bytes a call over 90 000 calls would exceed this.
LIMIT_KB = Integer(ENV.fetch("LEAK_LIMIT_KB", 1024))

class LeakError < StandardError; end

def rss_kb
  File.read("/proc/self/status")[/^VmRSS:\s+(\d+)/, 1].to_i
end

BOX = [-20, 20].product([-20, 20], [0, 30])

# A scene whose camera throws when its ISO is written: the throw leaves
# vray_apply from inside a protected call, after the output size is written.
THROWING = Tavor::Kadro::VRayStandIn::Scene.new.tap do |scene|
  scene.add(:SettingsOutput, "out")
  scene.add(:CameraPhysical, "/CameraPhysical", ISO: 100.0, shutter_speed: 125.0, f_number: 8.0)
       .fail_on(:[]=, -> { throw :leak_throw }, only: :ISO)
end
RAISING = Hash.new { raise LeakError }
KEYS = %w[TVU1 manifest]

PATHS = {
  "read_corners raises on the last corner" => -> { N.cam_fit(BOX[0, 7] + [5], [0, 0, 15], [0, -1], 36, 1.5, 0.85, 1e5, 0.5) },
  "read_vector raises on a later element" => -> { N.cam_extent(BOX, [0, 0, "z"], [0, 1], 36, 1, 0) },
  "cam_wall_angle raises mid-walk" => -> { N.cam_wall_angle([[1, 0, 0], [1, 1, 10], 5]) },
  "cam_score raises on the distance" => -> { N.cam_score(1, 1, 0, 0, "x", nil) },
  "focal_mm raises on the aspect" => -> { N.focal_mm(60, 1, "x") },
  "expand_name raises RangeError" => -> { N.expand_name("{w}" * 40, "p" * 300, "s", 2**40, 1, 1) },
  "expand_name raises TypeError" => -> { N.expand_name("{scene}", "p", "s", 1, 1, nil) },
  "size_for raises RangeError" => -> { N.size_for(2**40, 1.5) },
  "vray_copy: Marshal cannot dump" => -> { N.vray_copy({ "dof" => { "x" => proc {} } }, { "a" => 1 }, ["dof"]) },
  "vray_capture: readings default raises" => -> { N.vray_capture({ "hdri" => {} }, RAISING) },
  "vray_merge: merge raises" => lambda {
    patch = Class.new(Hash) { def key?(*) = raise(LeakError) }.new
    N.vray_merge({ "kelvin" => 1 }, {}, patch)
  },
  "vray_apply: preset default raises" => lambda {
    N.vray_apply(nil, Hash.new { raise LeakError }, 10, [1920, 1080])
  },
  "vray_apply: section default raises" => lambda {
    N.vray_apply(nil, { "exposure" => Hash.new { raise LeakError }.merge("on" => true) }, 10, [1920, 1080])
  },
  "vray_apply: a renderer call throws" => lambda {
    catch(:leak_throw) { N.vray_apply(THROWING, { "exposure" => { "on" => true } }, 10, [1920, 1080]) }
    THROWING.journal.clear
  },
  "ota_verify: signature does not verify" => -> { N.ota_verify("TVU1\nbody", "kadro-ota-1", "A" * 86) },
  "ota_verify: wrong types" => -> { N.ota_verify(:m, nil, 1) }
}.freeze

failed = []
PATHS.each do |label, path|
  run = lambda do |n|
    n.times do
      path.call
    rescue TypeError, RangeError, LeakError
      nil
    end
  end
  run.call(ROUNDS / 10) # warm up: the heap settles
  GC.start
  before = rss_kb
  run.call(ROUNDS - ROUNDS / 10)
  GC.start
  growth = rss_kb - before
  ok = growth <= LIMIT_KB
  failed << label unless ok
  puts format("%-42s %+7d KiB over %d calls  %s", label, growth, ROUNDS - ROUNDS / 10, ok ? "flat" : "GROWS")
end
abort "leak check failed: #{failed.join(', ')}" unless failed.empty?
puts "leak check: #{PATHS.size} paths flat within #{LIMIT_KB} KiB"
