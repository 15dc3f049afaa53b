require "test_helper"

class PhotoTest < KadroCase
  NAN = Float::NAN

  # ---- Lens and field of view ------------------------------------------------

  def test_focal_mm_table
    [
      [[90, 1, 1.5], 18.0],
      [[90, 0, 1.5], 12.0],           # vertical angle of a frame 24 mm high
      [[60, 1, 1], 18 / Math.tan(Math::PI / 6)],
      [[0, 1, 1], nil], [[180, 1, 1], nil], [[-10, 1, 1], nil],
      [[60, 1, 0], nil],              # the aspect is tested even when unused
      [[60, 1, 1e9], nil], [[NAN, 1, 1], nil], [[60, 1, NAN], nil],
      [[179.99999999999997, 1, 1], nil], # tangent of the half angle passes 1e9
      [[60, NAN, 2], 18 / (Math.tan(Math::PI / 6) * 2)] # NaN flag: vertical
    ].each do |args, exp|
      got = Native.focal_mm(*args)
      if exp.nil?
        assert_nil got, "row #{args.inspect}"
      else
        assert_in_delta exp, got, 1e-12, "row #{args.inspect}"
      end
    end
  end

  def test_focal_mm_uses_the_spec_grouping
    assert_equal 18.0 / Math.tan((90 * 3.141592653589793) / 360), Native.focal_mm(90, 1, 1.5)
    assert_equal 18.0 / (Math.tan((40 * 3.141592653589793) / 360) * 1.5), Native.focal_mm(40, 0, 1.5)
  end

  def test_focal_mm_vertical_is_horizontal_over_aspect
    [[30, 1.5], [75, 0.8], [120, 16.0 / 9]].each do |a, r|
      assert_in_delta Native.focal_mm(a, 1, r) / r, Native.focal_mm(a, 0, r), 1e-12, "row #{[a, r]}"
    end
  end

  def test_fov_for_focal_table
    [
      [[18, 1, 1], 90.0],
      [[50, 1, 1.5], 39.5978],
      [[50, 0, 1.5], 26.9915],
      [[50, NAN, 1.5], 39.5978],      # NaN flag: horizontal
      [[0, 1, 1], nil], [[1e9, 1, 1], nil], [[50, 1, -1], nil], [[NAN, 1, 1], nil]
    ].each do |args, exp|
      got = Native.fov_for_focal(*args)
      if exp.nil?
        assert_nil got, "row #{args.inspect}"
      else
        assert_in_delta exp, got, 1e-4, "row #{args.inspect}"
      end
    end
    assert_equal 90.0, Native.fov_for_focal(18, 1, 1)
  end

  def test_fov_and_focal_are_inverse
    [[10, 1, 1.0], [45, 0, 1.5], [90, 1, 16.0 / 9], [150, 0, 0.7]].each do |a, flag, r|
      f = Native.focal_mm(a, flag, r)
      assert_in_delta a, Native.fov_for_focal(f, flag, r), 1e-9, "row #{[a, flag, r]}"
    end
  end

  def test_lens_shift_table
    [
      [60, Math.tan(Math::PI / 3)], [-60, -Math.tan(Math::PI / 3)], [0, 0.0],
      [10, Math.tan(10 * Math::PI / 180)],
      [60.0001, nil], [-61, nil]
    ].each do |pitch, exp|
      got = Native.lens_shift(pitch)
      if exp.nil?
        assert_nil got, "pitch #{pitch}"
      else
        assert_in_delta exp, got, 1e-15, "pitch #{pitch}"
      end
    end
    assert Native.lens_shift(NAN).nan?
  end

  def test_numeric_conversion_and_its_order
    assert_in_delta 18.0, Native.focal_mm(Rational(90), 1r, 3r / 2), 1e-12
    # focal_mm converts aspect, flag, angle in that order: the aspect's error wins.
    e = assert_raises(TypeError) { Native.focal_mm("x", :flag, nil) }
    assert_match(/nil/, e.message)
    e = assert_raises(TypeError) { Native.focal_mm("x", :flag, 1) }
    assert_match(/Symbol/, e.message)
    # fov_for_focal converts the flag only when focal and aspect passed.
    assert_nil Native.fov_for_focal(-5, nil, 1)
    assert_raises(TypeError) { Native.fov_for_focal(50, nil, 1) }
    e = assert_raises(TypeError) { Native.fov_for_focal("50", nil, :a) }
    assert_match(/string/i, e.message)
    [nil, true, false, "1", :a].each do |bad|
      assert_raises(TypeError, bad.inspect) { Native.lens_shift(bad) }
    end
  end

  # ---- Exposure --------------------------------------------------------------

  # The rules' own grouping, written out, so that the last bits are checked.
  def self.solve(ev, f, iso)
    h = 2.0**ev
    nn = f * f
    s = ((iso / 100.0) * h) / nn
    return [iso.to_f, s] unless s < 1.0 / 30 || s > 8000
    t = s > 8000 ? 8000.0 : 1.0 / 30
    i = (((t * f) * f) * 100.0) / h
    i = i < 25 ? 25.0 : [i, 409_600.0].min
    [i, ((i / 100.0) * h) / nn]
  end

  def test_ev_of_table
    [
      [[100, 125, 8], Math.log2(8000.0)], [[100, 1, 1], 0.0],
      [[400, 60, 5.6], Math.log2((5.6 * 5.6) * 60) - Math.log2(4.0)],
      [[1e7, 125, 8], Math.log2(64.0 * 125) - Math.log2(1e5)],     # upper bounds are inclusive
      [[100, 1e7, 10_000], Math.log2(1e8 * 1e7)],
      [[0, 125, 8], nil], [[100, 125, 10_000.5], nil], [[1e7 + 1, 125, 8], nil],
      [[100, 0, 8], nil], [[100, 1e7 + 2, 8], nil], [[100, 125, -8], nil],
      [[NAN, 125, 8], nil], [[100, NAN, 8], nil], [[100, 125, NAN], nil]
    ].each do |args, exp|
      exp.nil? ? assert_nil(Native.ev_of(*args), "row #{args}") : assert_equal(exp, Native.ev_of(*args), "row #{args}")
    end
    assert_in_delta 12.965784, Native.ev_of(100, 125, 8), 1e-6
  end

  def test_exposure_for_table
    [
      [[12, 8, 100], [100.0, 64.0]],
      [[0, 1, 100], [100.0, 1.0]],
      [[15, 1.4, 100], [47.8516, 8000.0]],       # shutter pinned fast, ISO lowered
      [[-5, 16, 100], [27_306.67, 1.0 / 30]],    # shutter pinned at 30 s, ISO raised
      [[-20, 22, 100], [409_600.0, 8.07e-6]],    # ISO clamped high, shutter left outside
      [[30, 1, 100], [25.0, 268_435_456.0]],     # ISO clamped low
      [[-20, 1, 100], [409_600.0, 4096.0 / 1_048_576]],
      [[Math.log2(8000), 1, 100], [100.0, 8000.0]],  # on the fast end: kept
      [[31, 8, 100], nil], [[-21, 8, 100], nil],
      [[10, 10_000, 100], nil], [[10, 8, 1e7], nil], [[10, 0, 100], nil], [[10, 8, 0], nil],
      [[10, NAN, 100], nil], [[10, 8, NAN], nil]
    ].each do |args, exp|
      got = Native.exposure_for(*args)
      if exp.nil?
        assert_nil got, "row #{args}"
        next
      end
      assert_equal self.class.solve(*args.map(&:to_f)), got, "row #{args}"
      assert_in_delta exp[0], got[0], exp[0] * 1e-6, "row #{args}"
      assert_in_delta exp[1], got[1], exp[1] * 1e-3, "row #{args}"
      got.each { |x| assert_instance_of Float, x }
    end
    assert_equal [100.0, 64.0], Native.exposure_for(12, 8, 100)
    assert_equal [25.0, 268_435_456.0], Native.exposure_for(30, 1, 100)
  end

  def test_nan_ev_keeps_the_preferred_iso
    iso, shutter = Native.exposure_for(NAN, 8, 320)
    assert_equal 320.0, iso
    assert shutter.nan?
  end

  def test_exposure_arguments_are_all_converted_first
    assert_raises(TypeError) { Native.ev_of(0, 125, "8") }      # ISO 0 is out of range, still raises
    assert_raises(TypeError) { Native.ev_of(100, nil, 8) }
    assert_raises(TypeError) { Native.exposure_for(31, 8, :iso) }
    assert_raises(TypeError) { Native.exposure_for(12, true, 100) }
    assert_equal Native.ev_of(100, 125, 8), Native.ev_of(100r, 125.0, 8r)
  end

  # ---- Colour temperature and HDRI orientation --------------------------------

  def test_kelvin_rgb_table
    [
      [500, [1.0, 0.266355, 0.0]], [1000, [1.0, 0.266355, 0.0]],
      [1900, [1.0, 0.51673, 0.0]], [2000, [1.0, 0.536739, 0.054526]],
      [2700, [1.0, 0.653804, 0.342767]], [5000, [1.0, 0.894167, 0.80757]],
      [6500, [1.0, 0.99651, 0.980557]], [6600, [1.0, 1.0, 1.0]],
      [6700, [0.997714, 0.975482, 1.0]], [10_000, [0.790997, 0.855179, 1.0]],
      [40_000, [0.594801, 0.727566, 1.0]], [50_000, [0.594801, 0.727566, 1.0]],
      [-Float::INFINITY, [1.0, 0.266355, 0.0]], [Float::INFINITY, [0.594801, 0.727566, 1.0]]
    ].each do |kelvin, exp|
      got = Native.kelvin_rgb(kelvin)
      assert_equal 3, got.size
      exp.zip(got).each { |e, g| assert_in_delta e, g, 6e-7, "kelvin #{kelvin}" }
      assert_equal 1.0, got.max, "kelvin #{kelvin}"
    end
    assert_equal [1.0, 1.0, 1.0], Native.kelvin_rgb(6600)
    assert_equal Native.kelvin_rgb(1000), Native.kelvin_rgb(500)
    assert_equal Native.kelvin_rgb(40_000), Native.kelvin_rgb(50_000)
  end

  def test_kelvin_rgb_grouping_below_6600
    t = 27.0
    g = (99.4708025861 * Math.log(t) - 161.1195681661) / 255.0
    b = (138.5177312231 * Math.log(t - 10) - 305.0447927307) / 255.0
    assert_equal [1.0, g, b], Native.kelvin_rgb(2700)
  end

  def test_kelvin_rgb_nan_and_types
    assert Native.kelvin_rgb(NAN).all?(&:nan?)
    [nil, "6500", :k].each { |bad| assert_raises(TypeError, bad.inspect) { Native.kelvin_rgb(bad) } }
  end

  def assert_matrix(exp, got, msg)
    assert_equal exp, got, msg
    got.each { |x| assert((1.0 / x).positive?, "negative zero in #{msg}") if x.zero? }
  end

  def test_hdri_matrix_table
    identity = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]
    [
      [0, identity], [360, identity], [-0.0, identity], [720, identity],
      [90, [0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0]],
      [-90, [0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]],
      [180, [-1.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 1.0]],
      [-180, [-1.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 1.0]],
      [30, [0.8660254037844387, 0.49999999999999994, 0.0,
            -0.49999999999999994, 0.8660254037844387, 0.0, 0.0, 0.0, 1.0]]
    ].each { |deg, exp| assert_matrix exp, Native.hdri_matrix(deg), "degrees #{deg}" }
  end

  # An angle with no cosine or sine (NaN, an infinity, or degrees whose
  # radians overflow: 1e308 * pi) leaves NaN where they go, the z axis as ever.
  def test_hdri_matrix_nan_and_types
    # Degrees times pi overflows beyond Float::MAX / pi, about 5.7223e307.
    [NAN, Float::INFINITY, -Float::INFINITY, 1e308, 5.73e307, -5.73e307, -Float::MAX].each do |deg|
      m = Native.hdri_matrix(deg)
      assert [0, 1, 3, 4].all? { |i| m[i].nan? }, "degrees #{deg}"
      assert_matrix [0.0, 0.0, 0.0, 0.0, 1.0], m.values_at(2, 5, 6, 7, 8), "degrees #{deg}"
    end
    [5.72e307, -5.72e307].each { |deg| assert Native.hdri_matrix(deg).none?(&:nan?), "degrees #{deg}" }
    [nil, "30", :a].each { |bad| assert_raises(TypeError, bad.inspect) { Native.hdri_matrix(bad) } }
  end
end
