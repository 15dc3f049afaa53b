require "test_helper"
require "bigdecimal/math"

# Answers that pass through sine, cosine, tangent, arc tangent, exp, log, log2
# and pow are the correctly rounded ones, on every platform. Each argument
# below is one where a C runtime's own function rounds the other way (glibc
# with or without FMA, or MinGW's and Windows' runtime): a library that called
# it would fail here on that platform. The exact values come from BigDecimal,
# rounded to the nearest double.
class NumericTest < KadroCase
  PI = 3.141592653589793 # the double nearest pi, the library's
  DIGITS = 40

  # The double nearest to the Rational r (ties to even; none occur here).
  def self.nearest(r)
    return 0.0 if r.zero?
    a = r.abs
    e = Math.log2(a.to_f).floor
    e += 1 while a >= Rational(2)**(e + 1)
    e -= 1 while a < Rational(2)**e
    scaled = a * Rational(2)**(52 - e)
    m = scaled.floor
    frac = scaled - m
    m += 1 if frac > Rational(1, 2) || (frac == Rational(1, 2) && m.odd?)
    (r.negative? ? -1 : 1) * Math.ldexp(m, e - 52)
  end

  def self.big(x) = BigDecimal(x.to_r, DIGITS + 10)
  def self.rounded(d) = nearest(d.to_r)

  def sin(x) = NumericTest.rounded(BigMath.sin(NumericTest.big(x), DIGITS))
  def cos(x) = NumericTest.rounded(BigMath.cos(NumericTest.big(x), DIGITS))

  def tan(x)
    b = NumericTest.big(x)
    NumericTest.rounded(BigMath.sin(b, DIGITS).div(BigMath.cos(b, DIGITS), DIGITS))
  end

  def atan(x) = NumericTest.rounded(BigMath.atan(NumericTest.big(x), DIGITS))
  def exp(x) = NumericTest.rounded(BigMath.exp(NumericTest.big(x), DIGITS))
  def log(x) = NumericTest.rounded(BigMath.log(NumericTest.big(x), DIGITS))

  def log2(x)
    NumericTest.rounded(BigMath.log(NumericTest.big(x), DIGITS).div(BigMath.log(BigDecimal(2), DIGITS), DIGITS))
  end

  def pow(x, y)
    NumericTest.rounded(BigMath.exp(NumericTest.big(y) * BigMath.log(NumericTest.big(x), DIGITS), DIGITS))
  end

  # The references are worked out with GC.stress off: BigDecimal at these
  # digits would take minutes under stress, and it runs no library code.
  %i[sin cos tan atan exp log log2 pow].each do |name|
    reference = instance_method(name)
    define_method(name) { |*args| KadroTest.without_stress { reference.bind_call(self, *args) } }
  end

  def test_the_reference_is_exact_where_the_answer_is_known
    assert_equal 0.5, pow(2.0, -1.0)
    # pi/4 - PI/4 is 3.06e-17, so tan(PI/4) is 1 - 6.1e-17: nearer to the double below 1.
    assert_equal 0.9999999999999999, tan(PI / 4)
    assert_equal 0.0, NumericTest.nearest(Rational(0))
    assert_equal 0.1, NumericTest.nearest(Rational(1, 10))
  end

  def test_lens_shift_and_focal_length_round_the_tangent_correctly
    [41.849, -12.682, -32.072, 27.299, 30.3, -21.461].each do |pitch|
      assert_equal tan((pitch * PI) / 180.0), Native.lens_shift(pitch), "lens_shift(#{pitch})"
    end
    [15.796, 23.576, 110.082, 96.385, 81.135, 112.501].each do |angle|
      assert_equal 18.0 / tan((angle * PI) / 360.0), Native.focal_mm(angle, 1, 1.5), "focal_mm(#{angle})"
    end
  end

  def test_field_of_view_rounds_the_arc_tangent_correctly
    [162.078, 125.97, 259.563, 493.54, 367.805].each do |focal|
      assert_equal ((2.0 * atan(18.0 / focal)) * 180.0) / PI, Native.fov_for_focal(focal, 1, 1.5),
                   "fov_for_focal(#{focal})"
    end
  end

  def test_hdri_matrix_rounds_sine_and_cosine_correctly
    [-573.248, 307.656, -203.249, -315.789, 390.123, 717.649].each do |degrees|
      a = (degrees * PI) / 180.0
      c = cos(a)
      s = sin(a)
      assert_equal [c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0], Native.hdri_matrix(degrees), "hdri_matrix(#{degrees})"
    end
  end

  def test_exposure_rounds_log2_and_powers_of_two_correctly
    # ev_of(100, x, 1) is log2(x) - log2(1); exposure_for(ev, 1, 100) meets
    # the EV with ISO 100 and the shutter 2^ev itself.
    [584.043, 11.234, 2336.172, 2749.05, 2130.837, 1305.084].each do |x|
      assert_equal log2(x) - 0.0, Native.ev_of(100, x, 1), "ev_of(100, #{x}, 1)"
    end
    [11.034, 12.034, 9.704, 11.704].each do |ev|
      assert_equal [100.0, pow(2.0, ev)], Native.exposure_for(ev, 1, 100), "exposure_for(#{ev}, 1, 100)"
    end
  end

  # The fit of the colour temperature, with the library's grouping, around
  # correctly rounded pow and log.
  def kelvin_rgb(kelvin)
    t = kelvin / 100.0
    red = t <= 66 ? 255.0 : 329.698727446 * pow(t - 60.0, -0.1332047592)
    green = t <= 66 ? 99.4708025861 * log(t) - 161.1195681661 : 288.1221695283 * pow(t - 60.0, -0.0755148492)
    blue = t >= 66 ? 255.0 : (t <= 19 ? 0.0 : 138.5177312231 * log(t - 10.0) - 305.0447927307)
    rgb = [red, green, blue].map { |v| v.clamp(0.0, 255.0) / 255.0 }
    m = rgb.max
    rgb.map { |v| v / m }
  end

  def test_kelvin_rgb_rounds_pow_and_log_correctly
    [35_086, 15_541, 24_874, 31_188, 2275].each do |kelvin|
      assert_equal kelvin_rgb(kelvin), Native.kelvin_rgb(kelvin), "kelvin_rgb(#{kelvin})"
    end
  end

  def test_cam_score_rounds_exp_correctly
    [40.775, -5.065, 50.948].each do |angle|
      u = (angle.abs - 30.0) / 20.0
      expected = 0.25 * exp(-u * u) + (0.2 * 0.0 + 0.45 * 0.5) + 0.1 * 0.5
      assert_equal expected, Native.cam_score(0.5, 0.0, angle, 30, nil, false), "cam_score at #{angle} degrees"
    end
  end
end
