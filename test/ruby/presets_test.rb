# encoding: ascii-8bit
require "test_helper"

class PresetsTest < KadroCase
  WIDE = 1.7777777777777777 # the 16:9 aspect

  TRIES_35_24 = [[35.0, false], [24.0, false], [35.0, true], [24.0, true], [16.0, false]].freeze

  # Written out from the documented tables, key by key, in their order.
  INTERIOR = {
    "shots" => [
      { "tries" => TRIES_35_24, "name" => "hero34", "lenses" => [35.0, 24.0, 16.0],
        "az" => [40.0, 30.0, 50.0, 20.0, 60.0], "pref" => 35.0, "fill" => 0.62, "aspect" => WIDE,
        "eye_low_mm" => 1100.0, "eye_high_mm" => 1500.0, "refine_limit" => nil },
      { "tries" => TRIES_35_24, "name" => "frontal", "lenses" => [35.0, 24.0, 16.0],
        "az" => [0.0, 5.0], "pref" => 0.0, "fill" => 0.62, "aspect" => WIDE,
        "eye_low_mm" => 1100.0, "eye_high_mm" => 1500.0, "refine_limit" => 8.0 },
      { "tries" => [[85.0, false], [50.0, false], [35.0, false]], "name" => "detail",
        "lenses" => [85.0, 50.0, 35.0], "az" => [35.0, 20.0, 50.0, 65.0], "pref" => 30.0,
        "fill" => nil, "aspect" => 0.8, "eye_low_mm" => 0.0, "eye_high_mm" => 0.0,
        "refine_limit" => nil },
      { "tries" => [[24.0, false], [24.0, true], [16.0, false]], "name" => "context",
        "lenses" => [24.0, 16.0], "az" => [45.0, 30.0, 60.0, 75.0, 20.0], "pref" => 45.0,
        "fill" => 0.3, "aspect" => WIDE, "eye_low_mm" => 1500.0, "eye_high_mm" => 1500.0,
        "refine_limit" => nil }
    ],
    "budget_s" => 2.5, "min_tries" => 2, "refine_deg" => 8.0, "samples" => 24,
    "tall_mm" => 1000.0, "ceil_min_mm" => 1900.0, "low_mm" => 600.0,
    "low_eye_above_mm" => 450.0, "low_eye_min_mm" => 600.0, "wall_gap_mm" => 300.0,
    "clear_mm" => 200.0, "max_fill" => 0.85, "max_fill_context" => 0.55, "tight_fill" => 0.98,
    "tight_shift" => 1.0, "tight_penalty" => 0.08, "tight_budget_s" => 1.2,
    "pull" => [1.0, 0.85, 0.72, 0.6], "min_vis" => 0.5, "clip_penalty" => 0.05,
    "clip_slice_mm" => 30.0, "max_shift" => 0.5, "wide_lens_mm" => 20.0, "wide_penalty" => 0.1,
    "block_mm" => 1500.0, "block_center_max" => 0.5, "block_edge_free" => 0.5,
    "block_penalty" => 0.3, "alt_max" => 4, "alt_min_score" => 0.6, "alt_rel" => 0.85,
    "alt_az_min" => 15.0, "alt_eye_delta_mm" => 300.0, "alt_portrait_aspect" => 0.8,
    "alt_portrait_max_wide" => 1.6, "alt_min_lens_mm" => 20.0, "alt_fg_edge_min" => 0.25,
    "alt_budget_s" => 2.0,
    "alt_kinds" => ["other_side", "portrait", "eye", "lens", "angle", "foreground"]
  }.freeze

  def self.exterior_shot(name, lenses, az, pref, fill, kind, max_shift, max_fill, pitch_deg)
    { "tries" => lenses.map { |f| [f, false] }, "name" => name, "lenses" => lenses, "az" => az,
      "pref" => pref, "fill" => fill, "aspect" => WIDE, "eye_low_mm" => 1600.0,
      "eye_high_mm" => 1600.0, "refine_limit" => nil, "kind" => kind, "max_shift" => max_shift,
      "max_fill" => max_fill, "pitch_deg" => pitch_deg }
  end

  EXTERIOR = {
    "shots" => [
      exterior_shot("hero34", [35.0, 24.0, 50.0, 16.0], [40.0, 30.0, 50.0, 20.0, 60.0], 35.0, 0.66,
                    "level", -1.0, 0.9, 0.0),
      exterior_shot("frontal", [35.0, 50.0, 24.0, 16.0], [0.0, 5.0], 0.0, 0.66,
                    "level", -1.0, 0.9, 0.0),
      exterior_shot("aerial", [24.0, 35.0], [45.0, 35.0, 55.0, 25.0, 65.0], 45.0, 0.6,
                    "aerial", 0.0, 0.9, 30.0),
      exterior_shot("street", [24.0, 16.0], [30.0, 20.0, 40.0, 50.0], 30.0, 0.9,
                    "level", -1.0, 0.95, 0.0)
    ],
    "pull" => [1.0, 0.85, 0.72, 0.6, 0.5], "max_dist_mm" => 300_000.0, "clear_mm" => 500.0,
    "wall_gap_mm" => 800.0, "sky_mm" => 3000.0, "aerial_pitch_min" => 12.0,
    "aerial_pitch_max" => 70.0, "block_mm" => 3000.0, "detect_roof_mm" => 6000.0,
    "detect_wall_mm" => 15_000.0, "detect_wall_z_mm" => 1800.0, "detect_walls_open" => 4,
    "detect_small_mm" => 2500.0, "alt_angle_kinds" => ["aerial", "street"],
    "alt_fg_kinds" => ["hero34", "frontal", "street"]
  }.freeze

  # Where got differs from exp, counting classes (2 is not 2.0), key order and
  # String encodings, which plain == ignores; nil when they agree. The literals
  # of this file are binary, like the library's Strings. It allocates next to
  # nothing, which keeps it quick under GC.stress.
  def difference(exp, got)
    return "#{got.inspect} for #{exp.inspect}" unless exp.class == got.class
    case exp
    when Hash
      return "keys #{got.keys.inspect}" unless exp.keys == got.keys
      got.each_key { |k| return "key #{k.inspect} is #{k.encoding}" unless k.encoding == Encoding::ASCII_8BIT }
      exp.each { |k, v| d = difference(v, got[k]) and return "[#{k.inspect}]#{d}" }
    when Array
      return "length #{got.size}" unless exp.size == got.size
      exp.each_index { |i| d = difference(exp[i], got[i]) and return "[#{i}]#{d}" }
    when String
      return "#{got.inspect} (#{got.encoding}) for #{exp.inspect}" unless exp == got && exp.encoding == got.encoding
    else
      return "#{got.inspect} for #{exp.inspect}" unless exp.eql?(got)
    end
    nil
  end

  # The first Hash, Array or String (keys included) that two answers of the
  # same shape share, walking them side by side; nil when they share none.
  def shared(a, b)
    return nil unless a.is_a?(Hash) || a.is_a?(Array) || a.is_a?(String)
    return a if a.equal?(b)
    case a
    when Hash
      ka = a.keys
      kb = b.keys
      ka.each_index { |i| s = shared(ka[i], kb[i]) || shared(a[ka[i]], b[kb[i]]) and return s }
    when Array
      a.each_index { |i| s = shared(a[i], b[i]) and return s }
    end
    nil
  end

  def test_presets_match_the_tables
    assert_equal 16.0 / 9, WIDE
    assert_equal Encoding::ASCII_8BIT, "shots".encoding
    assert_nil difference(INTERIOR, Native.cam_plan), "cam_plan"
    assert_nil difference(EXTERIOR, Native.cam_plan_ext), "cam_plan_ext"
  end

  def test_every_call_builds_new_objects
    %i[cam_plan cam_plan_ext].each do |name|
      first = Native.public_send(name)
      second = Native.public_send(name)
      assert_nil difference(first, second), name.to_s
      assert_nil shared(first, second), "#{name}: an object shared by two calls"

      # Changing everything the first answer lets us change leaves later answers intact.
      first["shots"].each do |shot|
        shot["name"] << "!"
        shot["tries"].each(&:clear)
        shot["lenses"].clear
      end
      first["shots"].clear
      first["pull"].map! { 0.0 }
      first.clear
      assert_nil difference(name == :cam_plan ? INTERIOR : EXTERIOR, Native.public_send(name)), name.to_s
    end
  end

  def test_cam_keep_copies_an_array
    a = Object.new
    b = +"b"
    list = [a, b]
    kept = Native.cam_keep(list)
    refute_same list, kept
    assert_instance_of Array, kept
    assert_equal 2, kept.size
    assert_same a, kept[0]
    assert_same b, kept[1]
    assert_equal [a, b], list, "the argument is unchanged"

    empty = []
    assert_equal [], Native.cam_keep(empty)
    refute_same empty, Native.cam_keep(empty)

    # A subclass counts as an Array; the copy is a plain one.
    sub = Class.new(Array).new([1, 2])
    assert_instance_of Array, Native.cam_keep(sub)
    assert_equal [1, 2], Native.cam_keep(sub)
    refute Native.cam_keep([1].freeze).frozen?
  end

  def test_cam_keep_answers_nil_for_a_non_array
    [nil, 42, "shots", { "a" => 1 }, :shots, 1..2].each do |arg|
      assert_nil Native.cam_keep(arg), "row #{arg.inspect}"
    end
  end

  # ---- cam_score ---------------------------------------------------------------

  def test_cam_score_table
    e = Math.exp(-1.0)
    obj = Object.new # a flag is never converted (this one would raise TypeError)
    [
      [[1, 1, 30, 30, 1000, nil], 1.0],
      [[1, 1, -30, 30, nil, false], 0.95],              # the sign of the angle is dropped
      [[0.8, 0.5, 50, 30, 250, 0], 0.25 * e + 0.46 + 0.025 - 0.25], # Integer 0 is truthy
      [[0.8, 0.5, 50, 30, 250, nil], 0.25 * e + 0.46 + 0.025],
      [[0.5, 0, 0, 0, -5, true], 0.225],                 # negative distance: no distance term
      [[1, 0, 360, 360, 5000, ""], 0.55],               # bounds are inclusive; "" is truthy
      [[1, 0, 0, -360, 500, obj], 0.45 + 0.05 - 0.25],  # the angle term vanishes far from target
      [[Rational(3, 4), 1, 10, 30, 2**70, nil], 0.25 * e + 0.2 + 0.3375 + 0.1],
      [[0.49, 1, 0, 0, nil, nil], nil],
      [[1, 1.01, 0, 0, nil, nil], nil],
      [[1, -0.01, 0, 0, nil, nil], nil],
      [[1.01, 1, 0, 0, nil, nil], nil],
      [[1, 1, 361, 0, nil, nil], nil],
      [[1, 1, -361, 0, nil, nil], nil],
      [[1, 1, 0, 360.5, nil, nil], nil],
      [[Float::NAN, 1, 0, 0, nil, nil], nil],
      [[1, Float::NAN, 0, 0, nil, nil], nil],
      [[1, 1, Float::NAN, 0, nil, nil], nil],
      [[1, 1, 0, Float::NAN, nil, nil], nil],
      [[0.4, 1, 0, 0, "x", nil], nil]                    # the distance is read only after the range tests
    ].each do |args, exp|
      got = Native.cam_score(*args)
      row = -> { "row #{args.inspect}" } # built only on failure: GC.stress makes every object dear
      if exp.nil?
        assert_nil got, row
      else
        assert_kind_of Float, got, row
        assert_in_delta exp, got, 1e-12, row
      end
    end
  end

  def test_cam_score_keeps_the_documented_grouping
    u = (47.0 - 12) / 20
    exp = 0.25 * Math.exp(-u * u) + (0.2 * 0.3 + 0.45 * 0.7) + 0.1 * (333.0 / 1000)
    assert_equal exp, Native.cam_score(0.7, 0.3, -47, 12, 333, nil)
    assert_equal exp - 0.25, Native.cam_score(0.7, 0.3, -47, 12, 333, :yes)
  end

  def test_cam_score_type_errors
    [
      ["x", 1, 0, 0, nil, nil], [1, nil, 0, 0, nil, nil], [1, 1, true, 0, nil, nil],
      [1, 1, 0, :a, nil, nil],
      [0.4, "x", 0, 0, nil, nil], # the first four are all converted before any range test
      [1, 1, 0, 0, "x", nil], [1, 1, 0, 0, false, nil]
    ].each do |args|
      assert_raises(TypeError, "row #{args.inspect}") { Native.cam_score(*args) }
    end
  end

  # A number that records when the library converts it.
  def logged(log, name, value)
    obj = Object.new
    obj.define_singleton_method(:to_f) { log << name; value }
    obj
  end

  def test_cam_score_converts_in_order_and_the_distance_last
    log = []
    args = [[:r1, 1.0], [:r2, 1.0], [:angle, 0.0], [:target, 0.0], [:distance, 2000.0]]
    Native.cam_score(*args.map { |n, v| logged(log, n, v) }, nil)
    assert_equal %i[r1 r2 angle target distance], log

    log.clear
    assert_nil Native.cam_score(*args.map { |n, v| logged(log, n, n == :r1 ? 0.4 : v) }, nil)
    assert_equal %i[r1 r2 angle target], log
  end

  # ---- cam_wall_angle ----------------------------------------------------------

  def deg(d)
    d * Math::PI / 180
  end

  # A sample in direction d degrees at distance z.
  def dir(d, z)
    [Math.cos(deg(d)), Math.sin(deg(d)), z]
  end

  def test_cam_wall_angle_table
    s30 = dir(30, 5000) # weight 1/5.5: loses to any sample it is paired with below
    [
      [[], 0.0],
      [[[1, 0]], 0.0],                                     # too short: skipped
      [[[1, 0, 0]], 0.0],                                  # bin 0 counts and answers 0.0 too
      [[[1, 1, 1000]], 0.7853981633974483],
      [[[1, 1, 1000, "ignored"]], 0.7853981633974483],
      [[[1, -1, 0]], deg(45)],                             # -45 folds to 45
      [[[-1, 0, 0]], 0.0],                                 # 180 folds to 0
      [[[0, 1, 100]], 0.0],
      [[dir(88, 0)], 0.0],                                 # bin 18 wraps to bin 0
      [[dir(87, 0)], deg(85)],
      [[dir(30, 2000), dir(10, 0)], 0.17453292519943295],  # nearer weighs more
      [[dir(30, 500), dir(120, 500), dir(10, 1000.0 / 6)], deg(30)], # a wall and its normal add up
      [[dir(20, 500), dir(40, 500)], deg(20)],             # ties go to the lower bin
      [[dir(40, 500), dir(20, 500)], deg(20)],
      [[[1, 0, -1], s30], deg(30)],                        # negative distance
      [[[0, 0, 0], s30], deg(30)],                         # no direction
      [[[1e-7, 0, 0], s30], deg(30)],                      # x² + y² not above 1e-12
      [[[1e9, 0, 0], s30], deg(30)],                       # too large
      [[[1, -1e9, 0], s30], deg(30)],
      [[[1, 0, 1e9], s30], deg(30)],
      [[[Float::NAN, 0, 0], s30], deg(30)],
      [[[1e9, "never read", 0], s30], deg(30)],            # later entries are not converted
      [[[1, 0], s30], deg(30)]
    ].each do |samples, exp|
      got = Native.cam_wall_angle(samples)
      row = -> { "row #{samples.inspect}" }
      assert_kind_of Float, got, row
      assert_in_delta exp, got, 1e-15, row
    end
    assert_equal 10 * Math::PI / 180, Native.cam_wall_angle([dir(10, 0)])
  end

  def test_cam_wall_angle_type_errors
    [nil, "samples", { 1 => 2 }, [5], [[1, 0, 0], nil], [["a", 0, 0]], [[1, 0, nil]]].each do |arg|
      assert_raises(TypeError, "row #{arg.inspect}") { Native.cam_wall_angle(arg) }
    end
  end

  def test_cam_wall_angle_reads_the_length_afresh
    samples = []
    shrink = Object.new
    shrink.define_singleton_method(:to_f) { samples.pop(2); 1.0 }
    samples.push([shrink, 0, 0], dir(30, 0), dir(30, 0))
    # The two 30-degree samples are gone before they are reached.
    assert_equal 0.0, Native.cam_wall_angle(samples)

    near30 = dir(30, 0)
    grow = Object.new
    grow.define_singleton_method(:to_f) { samples.push(near30.dup, near30.dup); 1.0 }
    samples.replace([[grow, 0, 1000]])
    assert_in_delta deg(30), Native.cam_wall_angle(samples), 1e-15
  end
end
