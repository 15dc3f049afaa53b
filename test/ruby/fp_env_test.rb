require "test_helper"
require "timeout"
require "tavor/kadro/vray_stand_in"
KadroTest.require_fp_env_probe

# The floating-point environment is the caller's: a call computes in round to
# nearest with subnormals kept whatever the caller set (the answers file is
# checked in every environment by answers_test.rb), and the caller finds its
# own environment again on every way out of a call. The renderer's objects
# and the Ruby methods of a Hash subclass are called in the caller's
# environment; the library goes on in its own after them.
class FpEnvTest < KadroCase
  S = Tavor::Kadro::VRayStandIn
  ENVS = FpEnvProbe::ENVIRONMENTS
  OTHER_ENVS = ENVS - [:nearest]

  OUT = "SettingsOutput"
  CAM = "CameraPhysical"
  CAM_NAME = "/CameraPhysical"

  # A subnormal argument: flushing it, or rounding the product differently,
  # changes the answer (lens shift = tan(pitch) * (36 mm / 36 mm), here
  # pitch * pi/180 in the last bits).
  TINY_PITCH = 1e-310
  # Its answer: tan x is x to far below the last bit this close to zero, so
  # the two roundings of pitch * pi / 180 (in nearest, where the test runs).
  TINY_SHIFT = (TINY_PITCH * Math::PI) / 180.0

  def setup
    super
    S.define_classes
  end

  def teardown
    S.remove_classes
    super
  end

  # A scene with an output and a camera, and the call that applies a preset
  # with every section that reaches a renderer object (a colour, a dome).
  def scene
    s = S::Scene.new
    s.add(OUT, "out")
    s.add(CAM, CAM_NAME, ISO: 100.0, shutter_speed: 125.0, f_number: 8.0)
    s.add(:SettingsCamera, "camera settings")
    s.add(:RenderView, "view")
    s.add(:LightDome, "Sky")
    s.add(:BitmapBuffer, "Sky bitmap")
    s.add(:UVWGenEnvironment, "Sky placement")
    s
  end

  PRESET = {
    "exposure" => { "on" => true, "mode" => "ev", "ev" => 11.3, "iso" => 200 },
    "dof" => { "on" => true, "f" => 5.6, "focus_mm" => 2500.3 },
    "wb" => { "on" => true, "kelvin" => 5133.7 },
    "shift" => { "on" => true, "v" => 0.3 },
    "verticals" => { "on" => true },
    "clip" => { "on" => true, "near_mm" => 833.3 },
    "hdri" => { "on" => true, "file" => __FILE__, "rot" => 33.3 }
  }.freeze

  def apply(s) = Native.vray_apply(s, PRESET, 7.7, [1920, 1080])

  # The environments a test runs through: all of them, or under GC.stress
  # (where a vray_apply takes seconds) the few it names, a call that need not
  # switch and one that must among them.
  def envs(*stressed) = KadroTest::GC_CHECK ? stressed : ENVS

  # Every renderer call of the scene (grep, type, name, reads and writes,
  # colour and matrix objects made) runs `hook` first.
  def hook_every_call(s, hook)
    s.fail_on(:grep, hook)
    s.objects.each { |o| %i[type name [] []=].each { |m| o.fail_on(m, hook) } }
    [VRay::Color, VRay::Matrix].each { |k| k.fail_on(:new, hook) }
  end

  def result_of(s) = [apply(s), s.journal.map { |o, p, v| [o.inspect, p, v] }]

  # ---- The probe does set what it says ----------------------------------------

  # Were the environment not set for real, every test here would pass
  # without showing anything: the interpreter's own arithmetic shows it.
  def test_the_probe_sets_each_environment
    smallest_normal = 2.2250738585072014e-308
    rows = {
      nearest: [1.0, 1.0, -1.0, smallest_normal / 2],
      upward: [1.0000000000000002, 1.0, -1.0, smallest_normal / 2],
      downward: [1.0, 0.9999999999999999, -1.0000000000000002, smallest_normal / 2],
      toward_zero: [1.0, 0.9999999999999999, -1.0, smallest_normal / 2],
      flush: [1.0, 1.0, -1.0, 0.0]
    }
    assert_equal ENVS.sort, rows.keys.sort
    tiny = 1e-30
    rows.each do |env, expected|
      got = FpEnvProbe.under(env) do
        [FpEnvProbe.current, 1.0 + tiny, 1.0 - tiny, -1.0 - tiny, smallest_normal * 0.5]
      end
      assert_equal [env] + expected, got, env.to_s
      assert_equal :nearest, FpEnvProbe.current, "after #{env}"
    end
  end

  # The x87 control word, which the library leaves alone (answers_test.rb):
  # x87 arithmetic shows the probe's setting (24 bits rounded upward make
  # 1 + 1e-30 the next single above 1), SSE2 arithmetic does not.
  if FpEnvProbe::X87
    def test_the_probe_sets_the_x87_control_word
      tiny = 1e-30
      got = FpEnvProbe.under_x87 { [FpEnvProbe.x87_sum(1.0, tiny), 1.0 + tiny, FpEnvProbe.current] }
      assert_equal [1.0 + (2.0**-23), 1.0, :nearest], got
      assert_equal 1.0, FpEnvProbe.x87_sum(1.0, tiny), "after the block"
    end
  end

  # ---- The caller's environment comes back on every way out ------------------

  # A renderer scene whose output object's read of the width does `how`.
  def out_scene(how)
    s = S::Scene.new
    s.add(OUT, "out", img_width: 1920, img_height: 1080).fail_on(:[], how, only: :img_width)
    s
  end

  # A Hash whose merge fails: what it raises is not contained.
  class CallbackError < StandardError; end
  class FailingMerge < Hash
    def merge(*) = raise(CallbackError, "merge failed")
  end

  # The environments that the renderer's objects see in a call made from the
  # default environment.
  def callback_envs
    seen = []
    Native.vray_out_size(out_scene(-> { seen << FpEnvProbe.current }))
    seen
  end

  def test_the_caller_finds_its_environment_after_each_way_out
    waiting = -> { sleep 0.005 until false }
    ways = {
      "an answer" => [-> { Native.lens_shift(TINY_PITCH) }, ->(r) { r.eql?(TINY_SHIFT) }],
      "TypeError of a conversion" => [-> { Native.lens_shift("10") }, ->(r) { r.is_a?(TypeError) }],
      "RangeError of a conversion" => [-> { Native.size_for(2**31, 1.0) }, ->(r) { r.is_a?(RangeError) }],
      "an error of the renderer, contained" => [-> { Native.vray_out_size(out_scene(:raise)) }, :nil?.to_proc],
      "an error of a Hash subclass's merge, not contained" => [
        -> { Native.vray_merge(FailingMerge[{ "on" => true }], nil, { "f" => 2.8 }) }, ->(r) { r.is_a?(CallbackError) }
      ],
      "a throw" => [-> { catch(:out) { Native.vray_out_size(out_scene(-> { throw :out, :thrown })) } },
                    ->(r) { r == :thrown }],
      "an exit" => [-> { Native.vray_out_size(out_scene(-> { exit 3 })) }, ->(r) { r.is_a?(SystemExit) }],
      "a timeout" => [-> { Timeout.timeout(0.05) { Native.vray_out_size(out_scene(waiting)) } },
                      ->(r) { r.is_a?(Timeout::Error) }]
    }
    envs(:nearest, :toward_zero).each do |env|
      ways.each do |way, (call, expected)|
        result = begin
          FpEnvProbe.under(env) { call.() }
        rescue Exception => e # rubocop:disable Lint/RescueException
          e
        end
        assert expected.(result), "#{way} in #{env}: #{result.inspect}"
        assert_equal env, FpEnvProbe.left, "#{way} in #{env}"
        # Nothing of the call's environment is left for the next call.
        assert_equal [:nearest], callback_envs, "a call from the default environment after #{way} in #{env}"
      end
    end
  end

  # The callback says it was reached and sleeps until the kill wakes it (a
  # thread that ends without reaching it says so too).
  def test_the_caller_finds_its_environment_when_its_thread_is_killed_inside_a_call
    (envs(:downward) - [:nearest]).each do |env|
      reached = Queue.new
      thread = Thread.new do
        FpEnvProbe.under(env) do
          Native.vray_out_size(out_scene(lambda {
            reached << FpEnvProbe.current
            sleep
          }))
        end
      ensure
        reached << :ended
      end
      thread.report_on_exception = false
      seen = reached.pop
      thread.kill
      thread.join
      assert_equal [env, env], [seen, FpEnvProbe.left], "seen in the callback, found as the thread ended"
    end
  end

  # ---- Callbacks run in the caller's environment ----------------------------

  def test_renderer_objects_are_called_in_the_callers_environment
    envs(:nearest, :flush).each do |env|
      s = scene
      seen = Hash.new(0)
      hook_every_call(s, -> { seen[FpEnvProbe.current] += 1 })
      FpEnvProbe.under(env) { apply(s) }
      assert_equal [env], seen.keys, "environments seen by the renderer's objects, called in #{env}"
      assert_operator seen[env], :>, 40, "renderer calls made in #{env}"
    ensure
      [VRay::Color, VRay::Matrix].each(&:clear_faults)
    end
  end

  # Ruby methods of a Hash subclass (merge, key?, []=) are called back too.
  class WatchedHash < Hash
    def self.seen = (@seen ||= [])
    %i[merge key? []=].each do |m|
      define_method(m) do |*args|
        WatchedHash.seen << FpEnvProbe.current
        super(*args)
      end
    end
  end

  def test_hash_subclass_methods_are_called_in_the_callers_environment
    envs(:nearest, :downward).each do |env|
      WatchedHash.seen.clear
      section = WatchedHash[{ "kelvin" => 5000 }]
      merged = FpEnvProbe.under(env) { Native.vray_merge(section, { "on" => false }, { "f" => 2.8 }) }
      assert_equal({ "on" => true, "kelvin" => 5000, "f" => 2.8 }, merged.to_h, env.to_s)
      refute_empty WatchedHash.seen, env.to_s
      assert_equal [env], WatchedHash.seen.uniq, "environments seen by the Hash's methods, called in #{env}"
    end
  end

  # A number of the caller's own, converted with its to_f or to_int.
  class OwnNumber < Numeric
    def initialize(seen) = @seen = seen
    def to_f = (@seen << FpEnvProbe.current; 10.0)
    def to_int = (@seen << FpEnvProbe.current; 1920)
  end

  # A Hash key of the caller's own, hashed and compared with its methods.
  class OwnKey
    def initialize(seen) = @seen = seen
    def hash = (@seen << FpEnvProbe.current; 1)
    def eql?(other) = (@seen << FpEnvProbe.current; other.is_a?(OwnKey))
  end

  # A value that Marshal copies through its own methods.
  class OwnDump
    def initialize(seen) = @seen = seen
    def marshal_dump = (@seen << FpEnvProbe.current; [])
    def marshal_load(_) = nil
  end

  # What the interpreter runs while the library reads its arguments is part
  # of reading them, in the library's environment.
  def test_conversions_run_in_the_librarys_environment
    envs(:nearest, :upward).each do |env|
      seen = []
      readings = Hash.new { |_, _| (seen << FpEnvProbe.current; nil) }
      # Looked up with another key that is eql? to it: both methods run.
      preset = { OwnKey.new([]) => 1.5 }
      FpEnvProbe.under(env) do
        Native.lens_shift(OwnNumber.new(seen))
        Native.size_for(OwnNumber.new(seen), 1.5)
        Native.vray_capture(nil, readings)
        Native.vray_copy({ "wb" => OwnDump.new(seen) }, {}, ["wb"])
        Native.vray_copy(preset, {}, [OwnKey.new(seen)])
      end
      assert_operator seen.size, :>=, 7, env.to_s
      assert_equal [:nearest], seen.uniq,
                   "environments seen by to_f, to_int, a default procedure, marshal_dump, a key's hash and eql?, called in #{env}"
    end
  end

  # Ruby code of the caller's, run while the library reads its arguments, that
  # switches the environment itself: the library goes on in its own, and the
  # caller finds the environment it had.
  # A number whose to_f, and an object whose marshal_dump, run `call` first.
  class CallingNumber < Numeric
    def initialize(call, value = 10.0) = (@call, @value = call, value)
    def to_f = (@call.(); @value)
  end

  class CallingDump
    def initialize(call) = @call = call
    def marshal_dump = (@call.(); [])
    def marshal_load(_) = nil
  end

  def switching_to(to) = -> { FpEnvProbe.set(to) }

  # Switches once armed (after the Hash that holds it is made).
  class SwitchingKey
    attr_writer :to

    def hash = (FpEnvProbe.set(@to) if @to; 1)
    def eql?(other) = other.is_a?(SwitchingKey)
  end

  # vray_copy of COPIED under a key whose hash switches to `to`.
  def copy_under_switching_key(to)
    key = SwitchingKey.new
    from = { key => COPIED }
    key.to = to
    answer = Native.vray_copy(from, {}, [key])
    key.to = nil
    answer[key]
  end

  # 1111 / 100 lies just above its nearest double: rounded upward, the EV
  # that vray_capture keeps to two decimals is the next one.
  CAPTURED_EV = 11.11
  # Dumped before the dump method runs, read back by Marshal after it: in
  # nearest, each is its own bits again; rounding downward or toward zero,
  # or flushing, the load reads most of them otherwise.
  COPIED = [1e-310, 0.1, 11.3, 2500.3, 2.2250738585072014e-308 / 4].freeze

  # Readings whose every lookup misses: the default procedure switches, and
  # answers CAPTURED_EV for "ev" (nil for the rest).
  def switching_readings(to)
    Hash.new do |_, key|
      FpEnvProbe.set(to)
      CAPTURED_EV if key == "ev"
    end
  end

  # Each row: the call, given the environment to switch to, and what the
  # same call answers when nothing switches (plain Floats, a plain Hash).
  def switching_rows
    {
      "to_f, lens_shift" => [->(to) { Native.lens_shift(CallingNumber.new(switching_to(to), TINY_PITCH)) }, TINY_SHIFT],
      "to_f, ev_of" => [->(to) { Native.ev_of(100.0, CallingNumber.new(switching_to(to), 1e-310), 2.8) },
                        Native.ev_of(100.0, 1e-310, 2.8)],
      "a default procedure, vray_capture" => [->(to) { Native.vray_capture(nil, switching_readings(to)) },
                                              Native.vray_capture(nil, { "ev" => CAPTURED_EV })],
      "marshal_dump, vray_copy" => [
        ->(to) { Native.vray_copy({ "wb" => [*COPIED, CallingDump.new(switching_to(to))] }, {}, ["wb"])["wb"][0...-1] },
        COPIED
      ],
      "a key's hash, vray_copy" => [->(to) { copy_under_switching_key(to) }, COPIED]
    }
  end

  # Compared by inspect (in nearest), which shows each Float's bits.
  def test_ruby_code_run_while_reading_that_switches_the_environment_changes_no_answer
    rows = KadroTest.without_stress { switching_rows }
    refute_nil rows["to_f, ev_of"][1]
    envs(:nearest, :upward).each do |env|
      OTHER_ENVS.each do |switch_to|
        next if switch_to == env || (KadroTest::GC_CHECK && !%i[flush upward].include?(switch_to))

        rows.each do |row, (call, reference)|
          before, answer, after = FpEnvProbe.under(env) { [FpEnvProbe.current, call.(switch_to), FpEnvProbe.current] }
          assert_equal [env, reference.inspect, env], [before, answer.inspect, after],
                       "#{row}: called in #{env}, switching to #{switch_to}"
          assert_equal env, FpEnvProbe.left, "#{row}: called in #{env}, switching to #{switch_to}"
        end
      end
    end
  end

  # A library call made from that Ruby code: its caller is in the library's
  # environment, and so are the renderer's objects that it calls.
  def test_a_library_call_from_ruby_code_run_while_reading_calls_back_in_the_librarys_environment
    envs(:upward).each do |env|
      seen = []
      nested = -> { seen.concat(callback_envs) }
      FpEnvProbe.under(env) do
        Native.lens_shift(CallingNumber.new(nested))
        Native.vray_capture(nil, Hash.new { |_, _| (nested.(); nil) })
        Native.vray_copy({ "wb" => CallingDump.new(nested) }, {}, ["wb"])
      end
      assert_operator seen.size, :>=, 3, env.to_s
      assert_equal [:nearest], seen.uniq, "callbacks of calls from to_f, a default procedure, marshal_dump, called in #{env}"
    end
  end

  # Ruby code of the caller's that switches the environment and then raises
  # or throws out of the call. A method called back (a Hash subclass's, a
  # renderer object's) leaves no change behind, however it ends. A conversion
  # is part of reading: made from the library's environment, whose call
  # switched nothing, its change reaches the caller, as through plain Ruby; a
  # call that switched gives the caller its own environment.
  class SwitchingMerge < Hash
    def merge(*) = (FpEnvProbe.set(:upward); raise(CallbackError, "merge failed"))
  end

  class SwitchingFailingNumber < Numeric
    def to_f = (FpEnvProbe.set(:upward); raise(CallbackError, "to_f failed"))
  end

  def test_ruby_code_that_switches_the_environment_and_raises_out_of_a_call
    raised = ->(call) { -> { call.() rescue $! } }
    # name => [call, its answer, what a caller in the default environment finds]
    calls = {
      "merge of a Hash subclass" => [raised.(-> { Native.vray_merge(SwitchingMerge[{ "on" => true }], nil, { "f" => 2.8 }) }),
                                     ->(r) { r.is_a?(CallbackError) }, :nearest],
      # A renderer object's raise is contained; a throw is not.
      "a throw from a renderer object" => [
        -> { catch(:out) { Native.vray_out_size(out_scene(-> { FpEnvProbe.set(:upward); throw :out, :thrown })) } },
        ->(r) { r == :thrown }, :nearest
      ],
      "to_f" => [raised.(-> { Native.lens_shift(SwitchingFailingNumber.new) }), ->(r) { r.is_a?(CallbackError) }, :upward]
    }
    %i[nearest downward].each do |env|
      calls.each do |name, (call, expected, from_default)|
        result = FpEnvProbe.under(env) { call.() }
        assert expected.(result), "#{name}, called in #{env}: #{result.inspect}"
        assert_equal env == :nearest ? from_default : env, FpEnvProbe.left, "#{name}, called in #{env}"
        assert_equal [:nearest], callback_envs, "a call from the default environment after #{name} in #{env}"
      end
    end
  end

  # A renderer object that switches the environment itself: the library
  # still computes in its own after the callback, and the caller finds the
  # environment it had (the callback's change lasts until it returns).
  def test_a_callback_that_switches_the_environment_changes_no_answer
    reference = KadroTest.without_stress { result_of(scene) }
    envs(:nearest, :upward).each do |env|
      OTHER_ENVS.each do |switch_to|
        next if switch_to == env || (KadroTest::GC_CHECK && switch_to != :flush)

        s = scene
        hook_every_call(s, -> { FpEnvProbe.set(switch_to) })
        got = FpEnvProbe.under(env) { [FpEnvProbe.current, result_of(s), FpEnvProbe.current] }
        assert_equal [env, reference, env], got, "called in #{env}, callbacks switch to #{switch_to}"
        assert_equal env, FpEnvProbe.left
      ensure
        [VRay::Color, VRay::Matrix].each(&:clear_faults)
      end
    end
  end

  # A renderer object that calls the library again, in the caller's
  # environment: the inner call answers as any other, and the callback goes
  # on in its own environment.
  def test_a_callback_that_calls_the_library_again
    inner = Native.lens_shift(TINY_PITCH)
    envs(:nearest, :flush).each do |env|
      inside = []
      s = out_scene(-> { inside << [Native.lens_shift(TINY_PITCH), FpEnvProbe.current] })
      FpEnvProbe.under(env) { Native.vray_out_size(s) }
      assert_equal [[inner, env]], inside, env.to_s
      assert_equal env, FpEnvProbe.left
    end
  end

  # ---- Exception flags ----------------------------------------------------------

  # The sticky flags are neither saved nor restored: one the caller raised
  # before a call is still raised after it, and the library's own arithmetic
  # raises them as the caller's would.
  def test_exception_flags_are_kept_and_raised_as_by_any_arithmetic
    third = 3.0
    envs(:nearest, :upward).each do |env|
      rows = {
        "raised before the call" => lambda {
          FpEnvProbe.clear_flags
          _ = 1.0 / third
          Native.version
        },
        "raised inside the call" => lambda {
          FpEnvProbe.clear_flags
          Native.lens_shift(10)
        }
      }
      rows.each do |row, call|
        inexact = FpEnvProbe.under(env) do
          call.()
          FpEnvProbe.inexact?
        end
        assert inexact, "inexact #{row}, in #{env}"
      end
    end
  end

  # The setting belongs to the native thread: a fiber's switch is the
  # thread's, and so the caller's of the library after it.
  def test_fibers_of_one_thread_share_the_setting
    FpEnvProbe.under(:nearest) do
      Fiber.new { FpEnvProbe.set(:upward) }.resume
      assert_equal :upward, FpEnvProbe.current
      assert_equal TINY_SHIFT, Native.lens_shift(TINY_PITCH)
      assert_equal :upward, FpEnvProbe.current
    end
  end
end
