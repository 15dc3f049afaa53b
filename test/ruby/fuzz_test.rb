require "test_helper"
require "tavor/kadro/vray_stand_in"
require "openssl"

# Every module function called with random values from a hostile pool. Only
# the exceptions the interface names may escape (the interpreter's TypeError
# and RangeError from conversions, and whatever Ruby code that the library
# runs unprotected raises, here FuzzError), and the hostile objects' throws
# reach the catch around each call; the process never crashes, and $! is nil
# after every normal return.
#
# FUZZ_ROUNDS sets the number of calls per function (make fuzz runs many);
# FUZZ_SEED makes a run reproducible.
class FuzzTest < KadroCase
  class FuzzError < StandardError; end

  # Answers every renderer-style call by raising or throwing.
  class Hostile
    def initialize(mode)
      @mode = mode
    end

    %i[to_s name type [] []= grep key? merge to_str].each do |m|
      define_method(m) { |*_args, &_blk| @mode == :raise ? raise(FuzzError, m.to_s) : throw(:fuzz_throw) }
    end
  end

  # A Numeric whose conversion raises, or shrinks the Array it sits in.
  class EvilNumber < Numeric
    def initialize(victim = nil)
      super()
      @victim = victim
    end

    def to_f
      raise FuzzError, "to_f" unless @victim
      @victim.clear
      1.0
    end

    def to_i = to_f.to_i
  end

  class SubArray < Array; end
  class SubHash < Hash; end
  class SubString < String; end

  FUNCTIONS = KadroTest::FUNCTIONS.reject { |name, _| name == :version }

  def box(x0, y0, z0, x1, y1, z1)
    [x0, x1].product([y0, y1], [z0, z1])
  end

  def raising_hash
    Hash.new { |_h, k| raise FuzzError, "default #{k}" }
  end

  def preset(keys = :string)
    sections = {
      "exposure" => { "on" => true, "mode" => "manual", "iso" => 100, "shutter" => 125, "f" => 8, "ev" => 12 },
      "dof" => { "on" => true, "f" => 4, "focus_mm" => 2540 },
      "wb" => { "on" => true, "kelvin" => 5200 },
      "shift" => { "on" => true, "v" => 0.25 },
      "verticals" => { "on" => true },
      "clip" => { "on" => true, "near_mm" => 800 },
      "hdri" => { "on" => true, "file" => __FILE__, "rot" => 30 }
    }
    keys == :symbol ? sections.to_h { |k, v| [k.to_sym, v.transform_keys(&:to_sym)] } : sections
  end

  def pool(rng)
    scene = Tavor::Kadro::VRayStandIn::Scene.new
    scene.add(:CameraPhysical, "/CameraPhysical", ISO: 100, shutter_speed: 125, f_number: 8)
    scene.add(:SettingsOutput, "out", img_width: 1920, img_height: 1080)
    scene.add(:LightDome, "Dome", dome_tex: nil)
    shrinking = [1, 2, 3]
    shrinking << EvilNumber.new(shrinking)
    [
      nil, true, false, 0, -7, 3, 2**31, 2**62, 2**70, -(2**70),
      0.0, -0.0, 1.5, 1e9, -1e300, Float::NAN, Float::INFINITY, -Float::INFINITY,
      Rational(3, 2), Complex(1, 1), EvilNumber.new, [EvilNumber.new, 1, 2],
      "", "jpg", "exr", "\x00\xff\x01P", "a" * 5000, "{scene}/{w}:{n}".b, "con", SubString.new("x"),
      "TVU1\nbody", :sym, :manual, "kadro-ota-1",
      [], [1], [1, 2], [1, 2, 3], [0, -1], [1920, 1080], [1e10, 1080], SubArray[1, 2, 3],
      box(-20, -20, 0, 20, 20, 30), box(-2, 10, -1, 2, 12, 1), Array.new(8) { [1, 2] },
      Array.new(8) { shrinking }, [[1, 0, 0], [1, 1, 1000], [5], "x"],
      {}, { "on" => true }, { on: true }, SubHash["on", true], raising_hash,
      preset, preset(:symbol), { "exposure" => raising_hash }, preset.merge("dof" => raising_hash),
      { "ev" => 11.2, "kelvin" => 5000, "use_dof" => 1, "focus_mm" => Float::NAN, "near_mm" => 1e30, "clip" => true },
      ["dof", "hdri", :x], [Object.new], [proc {}],
      Hostile.new(:raise), Hostile.new(:throw), scene, Object.new, Class.new, proc {}
    ].tap { |values| values.shuffle!(random: rng) }
  end

  ALLOWED = [TypeError, RangeError, FuzzError].freeze

  BOX = [-20, 20].product([-20, 20], [0, 30]).freeze
  ROOM = [-2, 2].product([10, 12], [-1, 1]).freeze

  # A valid call of every function: rounds start from it and replace some
  # arguments (or an element inside an Array argument) by hostile values, so
  # that the deep paths are reached as well as the argument checks.
  def valid_calls(scene)
    manifest, key_id, signature = signed_manifest
    {
      focal_mm: [60, 1, 1.5], fov_for_focal: [50, 1, 1.5], size_for: [1920, 1.5],
      expand_name: ["{project}_{scene}_{w}x{h}_{n}", "Villa", "Living", 1920, 1080, 7],
      ev_of: [100, 125, 8], exposure_for: [12, 8, 100], kelvin_rgb: [5000], hdri_matrix: [30],
      lens_shift: [10], ota_verify: [manifest, key_id, signature], vray_out_size: [scene],
      vray_apply: [scene, preset, 10, [1920, 1080]], render_plan: ["jpg"], quick_size: [1920, 1080, 0.5],
      vray_merge: [{ "on" => false, "kelvin" => 6500 }, { "kelvin" => 6500 }, { "kelvin" => 4800 }],
      vray_capture: [{ "hdri" => {} }, { "ev" => 11.2, "kelvin" => 5000, "use_dof" => true, "focus_mm" => 2500 }],
      vray_copy: [preset, { "a" => 1 }, %w[dof hdri]], cam_keep: [[1, 2]], cam_plan: [], cam_plan_ext: [],
      cam_extent: [ROOM, [0, 0, 0], [0, 1], 36, 1, 0.5],
      cam_fit: [BOX, [0, 0, 15], [0, -1], 36, 16.0 / 9, 0.85, 1e5, 0.5],
      cam_detail: [BOX, [1, 0], 50, 0, 1e6], cam_score: [0.8, 0.5, 50, 30, 250, nil],
      cam_wall_angle: [[[1, 0, 0], [1, 1, 1000], [0, 1, 100]]],
      cam_clip: [ROOM.map { |x, y, z| [x, y * 3, z] }, [0, 0, 0], [0, 1], [0, 100 / 25.4, 0], [0, 1], 36, 1.5],
      cam_fit_tilt: [BOX, [0, 0, 15], [0, -1], 30, 36, 16.0 / 9, 0.85, 1e5]
    }
  end

  def signed_manifest
    @signed_manifest ||= begin
      key = OpenSSL::PKey.read(File.read(File.expand_path("../fixtures/ota/kadro-ota-1.pem", __dir__)))
      manifest = "TVU1\nchannel=stable\n".b
      der = key.sign(OpenSSL::Digest.new("SHA256"), manifest)
      r, s = OpenSSL::ASN1.decode(der).value.map { |i| i.value.to_s(2).rjust(32, "\0") }
      [manifest, "kadro-ota-1", [r + s].pack("m0").tr("+/", "-_").delete("=")]
    end
  end

  def mutate(value, values, rng)
    return values[rng.rand(values.size)] unless value.is_a?(Array) && !value.empty? && rng.rand < 0.5

    copy = value.dup
    i = rng.rand(copy.size)
    copy[i] = mutate(copy[i], values, rng)
    copy
  end

  def test_random_calls_never_crash_and_leave_no_pending_exception
    seed = Integer(ENV.fetch("FUZZ_SEED", 20_261_216))
    rounds = Integer(ENV.fetch("FUZZ_ROUNDS", KadroTest.rounds(300, 10)))
    rng = Random.new(seed)
    values = calls = nil
    FUNCTIONS.each do |name, arity|
      rounds.times do |round|
        if (round % 25).zero? # fresh values now and then: some calls change them
          # Built with GC.stress off: under stress this set-up alone would
          # take minutes, and it runs no library code.
          KadroTest.without_stress do
            values = pool(rng)
            calls = valid_calls(values.grep(Tavor::Kadro::VRayStandIn::Scene).first)
          end
        end
        base = calls[name] || []
        args = Array.new(arity) do |i|
          rng.rand < 0.3 || base.size <= i ? mutate(base[i], values, rng) : base[i]
        end
        where = "#{name} round #{round} seed #{seed}"
        catch(:fuzz_throw) do
          Native.public_send(name, *args)
        rescue *ALLOWED
          nil
        rescue Exception => e # rubocop:disable Lint/RescueException
          flunk "#{where}: #{e.class}: #{e.message}"
        end
        assert_nil $!, where
      end
    end
  end
end
