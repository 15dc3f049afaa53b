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
end
