require "test_helper"

# A value whose dump empties the list of keys being copied.
class KeyListShrinker
  def initialize(keys) = @keys = keys
  def marshal_dump = (@keys.clear; [])
  def marshal_load(_) = nil
end

class PresetEditTest < KadroCase
  NAN = Float::NAN
  INF = Float::INFINITY

  # Nested Hashes as nested pairs, so that key order takes part in equality.
  def ordered(value)
    value.is_a?(Hash) ? value.map { |k, v| [k, ordered(v)] } : value
  end

  def assert_hash_exactly(exp, got, msg = nil)
    assert_kind_of Hash, got, msg
    assert_equal ordered(exp), ordered(got), msg
  end

  def capture(readings, preset = {}) = Native.vray_capture(preset, readings)

  # ---- vray_capture -------------------------------------------------------------

  def test_capture_of_a_lone_exposure_value
    exp = {
      "exposure" => {"on" => true, "mode" => "ev", "ev" => 11.24, "iso" => nil, "shutter" => nil, "f" => nil},
      "wb" => {"on" => false, "kelvin" => 6500},
      "dof" => {"on" => false, "focus_mm" => 3000, "f" => nil},
      "clip" => {"on" => false, "near_mm" => 1}
    }
    assert_hash_exactly exp, capture({"ev" => 11.236})
    assert_hash_exactly exp.merge("exposure" => exp["exposure"].merge("ev" => 12.0)), capture({ev: 11.236, kelvin: 5200})
    assert_hash_exactly exp.merge("exposure" => exp["exposure"].merge("ev" => 12.0)), capture({}, nil)
  end

  def test_capture_of_full_readings
    iso = 200
    f = 5.6
    readings = {"ev" => 10, "iso" => iso, "shutter" => 60, "f" => f, "kelvin" => 5200, "use_dof" => 1,
                "focus_mm" => 2500.5, "near_mm" => 12.5, "clip" => "yes"}
    exp = {
      "exposure" => {"on" => true, "mode" => "ev", "ev" => 10.0, "iso" => 200, "shutter" => 60, "f" => 5.6},
      "wb" => {"on" => true, "kelvin" => 5200},
      "dof" => {"on" => true, "focus_mm" => 2501, "f" => 5.6},
      "clip" => {"on" => true, "near_mm" => 13}
    }
    got = capture(readings)
    assert_hash_exactly exp, got
    assert_kind_of Float, got["exposure"]["ev"]
    assert_equal Encoding::ASCII_8BIT, got["exposure"]["mode"].encoding
    assert_equal [Encoding::ASCII_8BIT], got.keys.map(&:encoding).uniq
    # Copied values are the readings' own objects.
    text = +"800"
    assert_same text, capture({"iso" => text, "kelvin" => text})["wb"]["kelvin"]
  end

  def test_capture_reading_rules
    [
      ["ev", 13, "exposure", "ev", 13.0],
      ["ev", "13", "exposure", "ev", 12.0],
      ["ev", 11.235, "exposure", "ev", (11.235 * 100 + 0.5).floor / 100.0],
      ["ev", -0.005, "exposure", "ev", (-0.005 * 100 + 0.5).floor / 100.0],
      ["ev", 2**70, "exposure", "ev", 12.0],
      ["kelvin", false, "wb", "kelvin", false],
      ["focus_mm", 2500.4, "dof", "focus_mm", 2500],
      ["focus_mm", -3.7, "dof", "focus_mm", -4],
      ["focus_mm", 2**62 - 1, "dof", "focus_mm", 2**62],   # as a double, 2^62; beyond the immediate range
      ["focus_mm", 9.0e18, "dof", "focus_mm", 9_000_000_000_000_000_000],
      ["focus_mm", -9.0e18, "dof", "focus_mm", -9_000_000_000_000_000_000],
      ["near_mm", 0.2, "clip", "near_mm", 1],
      ["near_mm", -5, "clip", "near_mm", 1],
      ["near_mm", 2.0**62, "clip", "near_mm", 2**62]
    ].each do |key, reading, section, entry, exp|
      got = capture({key => reading})[section][entry]
      assert_equal exp, got, "#{key} #{reading.inspect}"
      assert_equal exp.class, got.class, "#{key} #{reading.inspect}"
    end
    assert_equal({"on" => true, "kelvin" => false}, capture({"kelvin" => false})["wb"])
    assert capture({"ev" => NAN})["exposure"]["ev"].nan?
    assert_equal({"on" => false, "near_mm" => 1}, capture({"clip" => nil, "near_mm" => 0.5})["clip"])
  end

  # A reading that is NaN or outside the 64-bit range has no usable Integer:
  # the distance keeps its default.
  def test_capture_keeps_default_distances_for_unusable_readings
    [NAN, INF, -INF, 1e19, -1e19, 2.0**63, -2.0**63 - 2**11].each do |reading|
      got = capture({"focus_mm" => reading, "near_mm" => reading})
      assert_equal 3000, got["dof"]["focus_mm"], "focus #{reading}"
      assert_equal 1, got["clip"]["near_mm"], "near #{reading}"
    end
    # The last value inside the range still counts.
    assert_equal(-2**63, capture({"focus_mm" => -2.0**63})["dof"]["focus_mm"])
  end

  def test_capture_keeps_the_starting_preset_and_its_key_order
    hdri = {"on" => true, "file" => "sky.hdr"}
    old_exposure = {"on" => false, "mode" => "manual", "iso" => 400}
    preset = {"hdri" => hdri, "exposure" => old_exposure}
    before = Marshal.load(Marshal.dump(preset))
    got = capture({"ev" => 11}, preset)
    assert_equal %w[hdri exposure wb dof clip], got.keys
    assert_same hdri, got["hdri"]
    assert_equal({"on" => true, "mode" => "ev", "ev" => 11.0, "iso" => nil, "shutter" => nil, "f" => nil},
                 got["exposure"])
    assert_equal before, preset
    refute_same preset, got
    assert_nil Native.vray_capture(preset, nil)
    assert_nil Native.vray_capture(preset, [["ev", 11]])
  end

  def test_capture_lets_a_raising_default_procedure_through
    preset = {"exposure" => 1}
    readings = Hash.new { |_, key| raise ArgumentError, "no #{key}" if key == "focus_mm" }
    e = assert_raises(ArgumentError) { Native.vray_capture(preset, readings) }
    assert_equal "no focus_mm", e.message
    assert_equal({"exposure" => 1}, preset)
  end

  # ---- vray_copy -----------------------------------------------------------------

  def test_copy_mirrors_the_listed_keys
    dof = {"on" => true, "focus_mm" => 2500, "f" => 4.0, "notes" => ["a"]}
    exposure = {"on" => true}
    from = {"dof" => dof, "wb" => {"on" => false}}
    to = {"exposure" => exposure, "dof" => {"on" => false}, "hdri" => {"on" => true}}
    got = Native.vray_copy(from, to, ["dof", "hdri"])
    assert_hash_exactly({"exposure" => exposure, "dof" => dof}, got)
    assert_same exposure, got["exposure"]
    refute_same dof, got["dof"]
    got["dof"]["notes"] << "b"
    got["dof"]["f"] = 8.0
    assert_equal({"on" => true, "focus_mm" => 2500, "f" => 4.0, "notes" => ["a"]}, dof)
    assert_equal %w[exposure dof hdri], to.keys
    assert_equal({"on" => false}, to["dof"])
  end

  def test_copy_edge_cases
    to = {"a" => 1, "b" => 2}
    [
      [[nil, to, %w[a b]], {}],
      [["not a hash", to, ["a"]], {"b" => 2}],
      [[{"c" => false, "a" => nil}, to, %w[c a]], {"b" => 2, "c" => false}],  # false is present
      [[{"a" => 3}, nil, ["a"]], {"a" => 3}],
      [[{"a" => 3}, to, []], {"a" => 1, "b" => 2}],
      [[{a: 3}, to, [:a, "a"]], {"b" => 2, a: 3}],
      [[Hash.new(5), {}, ["x"]], {"x" => 5}]                                   # the ordinary element reference
    ].each do |args, exp|
      assert_hash_exactly exp, Native.vray_copy(*args), "row #{args.inspect}"
    end
    assert_equal({"a" => 1, "b" => 2}, to)
    assert_nil Native.vray_copy({"a" => 1}, to, nil)
    assert_nil Native.vray_copy({"a" => 1}, to, "a")
  end

  def test_copy_raises_type_error_for_values_marshal_cannot_dump
    singleton = Object.new
    def singleton.extra = 1
    to = {"k" => 1}
    [proc { 1 }, $stdout, singleton, {"deep" => [-> {}]}].each do |value|
      assert_raises(TypeError, value.inspect) { Native.vray_copy({"k" => value}, to, ["j", "k"]) }
    end
    assert_equal({"k" => 1}, to)
  end

  def test_copy_survives_a_dump_that_empties_the_key_list
    keys = ["x", "y"]
    got = Native.vray_copy({"x" => KeyListShrinker.new(keys), "y" => 1}, {"y" => 0}, keys)
    assert_equal ["y", "x"], got.keys
    assert_kind_of KeyListShrinker, got["x"]
    assert_empty keys
  end

  def test_copy_of_a_large_value_is_deep_and_equal
    big = {"list" => Array.new(KadroTest.rounds(2000, 50)) { |i| {"i" => i, "s" => "v#{i}" * 3} }}
    got = Native.vray_copy({"big" => big}, {}, ["big"])
    assert_equal big, got["big"]
    refute_same big["list"][0], got["big"]["list"][0]
  end

  # ---- vray_merge -----------------------------------------------------------------

  def test_merge_table
    [
      [[{"on" => false, "kelvin" => 6500}, nil, {"kelvin" => 4800}], {"on" => false, "kelvin" => 4800}],
      [[{"on" => false, "kelvin" => 6500}, {"x" => 1}, {"kelvin" => 4800}], {"on" => false, "kelvin" => 4800}],
      [[nil, {"kelvin" => 6500, "on" => false}, {"kelvin" => 4800}], {"kelvin" => 4800, "on" => true}],
      [[nil, {"kelvin" => 6500, "on" => false}, {"kelvin" => 4800, "on" => false}],
       {"kelvin" => 4800, "on" => false}],
      [[{"a" => 1}, {"b" => 2, "a" => 0}, {"c" => 3}], {"b" => 2, "a" => 1, "c" => 3, "on" => true}],
      [[{"a" => 1}, "defaults", {"a" => 2}], {"a" => 2, "on" => true}],
      [[[], nil, {}], {"on" => true}],
      [[{on: true}, nil, {}], {on: true, "on" => true}],                     # Symbol keys match nothing
      [[{"on" => nil}, {"z" => 1}, {}], {"on" => nil}]                        # the key counts, not its value
    ].each do |args, exp|
      assert_hash_exactly exp, Native.vray_merge(*args), "row #{args.inspect}"
    end
  end

  def test_merge_never_changes_its_arguments
    section = {"on" => true, "f" => 8}
    patch = {"f" => 4}
    got = Native.vray_merge(section, nil, patch)
    assert_equal({"on" => true, "f" => 4}, got)
    refute_same section, got
    assert_equal({"on" => true, "f" => 8}, section)
    defaults = {"kelvin" => 6500}
    got = Native.vray_merge(nil, defaults, patch)
    refute_same defaults, got
    assert_equal({"kelvin" => 6500}, defaults)
    assert_equal({"f" => 4}, patch)
  end

  def test_merge_answers_nil_for_a_patch_that_is_no_hash
    [nil, [], "on", [["on", true]]].each do |patch|
      assert_nil Native.vray_merge({"on" => true}, {"a" => 1}, patch), patch.inspect
    end
  end

  def test_merge_sends_key_p_and_merge_as_method_calls
    always_on = Class.new(Hash) { def key?(_) = true }
    # The section claims an "on" key: the defaults are ignored, nothing is switched on.
    assert_hash_exactly({"a" => 2}, Native.vray_merge(always_on[{"a" => 1}], {"d" => 1}, {"a" => 2}))
    # The patch claims an "on" key: the new section is not switched on.
    assert_hash_exactly({"d" => 1, "a" => 2}, Native.vray_merge({}, {"d" => 1}, always_on[{"a" => 2}]))

    raising = Class.new(Hash) { def merge(*) = raise(KeyError, "merge") }
    assert_raises(KeyError) { Native.vray_merge(raising[{"on" => true}], nil, {}) }

    # A merge that answers no Hash still gets "on" set, through []=.
    recorder = Class.new do
      attr_reader :set
      def merge(*) = self
      def []=(key, value)
        @set = [key, value]
      end
    end
    odd_defaults = Class.new(Hash) { define_method(:merge) { |*| recorder.new } }
    got = Native.vray_merge(nil, odd_defaults[{"d" => 1}], {"a" => 1})
    assert_equal ["on", true], got.set
  end
end
