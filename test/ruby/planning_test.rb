require "test_helper"

class PlanningTest < KadroCase
  NAN = Float::NAN
  PI = 3.141592653589793

  # Millimetres in model units (inches), as the kernels compute them.
  def self.mm(x) = x / 25.4
  def mm(x) = x / 25.4

  # The eight corners of an axis-aligned box.
  def self.box(x0, x1, y0, y1, z0, z1) = [x0, x1].product([y0, y1], [z0, z1])
  def box(...) = self.class.box(...)

  BOX = box(-20, 20, -20, 20, 0, 30).freeze # the worked example of both fits
  NEAR_BOX = box(-2, 2, 10, 12, -1, 1).freeze

  def unit(v)
    g = Math.sqrt(v[0] * v[0] + v[1] * v[1])
    [v[0] / g, v[1] / g]
  end

  # Each of `rows` is [function, args, expected]; expected is nil, :type_error,
  # or a block that checks the answer.
  def check_rows(rows)
    rows.each do |fn, args, exp|
      msg = -> { "#{fn} #{args.inspect}" } # built only on failure: GC.stress makes inspect slow
      case exp
      when :type_error
        raised = begin
          Native.public_send(fn, *args)
          false
        rescue TypeError
          true
        end
        assert raised, msg
      when nil then assert_nil Native.public_send(fn, *args), msg
      when Proc then exp.call(Native.public_send(fn, *args), msg)
      else assert_equal exp, Native.public_send(fn, *args), msg
      end
    end
  end

  def near(exp, delta = 1e-9) = ->(got, msg) { assert_in_delta exp, got, delta, msg }
  def answered = ->(got, msg) { refute_nil got, msg }

  # ---- cam_extent ------------------------------------------------------------

  def test_cam_extent_worked_examples_and_shift_choice
    low = box(-2, 2, 10, 12, -4, -2)
    lower = box(-2, 2, 10, 12, -5, -3) # the near face's bottom is at v = -1
    high = box(-2, 2, 10, 12, 2, 4)
    # v is z / (depth * 0.5): the top of the far face and the bottom of the near
    # face are the extremes; the centring shift is -(max v + min v) / 2.
    c_low = -((-2.0 / 6) + (-4.0 / 5)) / 2
    assert_operator c_low, :>, 0.5
    check_rows [
      [:cam_extent, [NEAR_BOX, [0, 0, 0], [0, 1], 36, 1, 0], [0.4, true, 0.0]],
      [:cam_extent, [low, [0, 0, 0], [0, 1], 36, 1, 0.5], [0.4, true, 0.5]],
      [:cam_extent, [high, [0, 0, 0], [0, 1], 36, 1, 0.5], [0.4, true, 0.0]],
      [:cam_extent, [high, [0, 0, 0], [0, 1], 36, 1, -0.5], [0.4, true, -0.5]],
      [:cam_extent, [lower, [0, 0, 0], [0, 1], 36, 1, 0], [0.4, false, 0.0]],
      [:cam_extent, [lower, [0, 0, 0], [0, 1], 36, 1, 0.5], [0.4, true, 0.5]],
      [:cam_extent, [low, [0, 0, 0], [0, 1], 36, 1, -2], [0.4, true, c_low]],
      [:cam_extent, [NEAR_BOX, [0, 0, 0], [0, 1e-3], 36, 1, 0], [0.4, true, 0.0]] # any length
    ]
  end

  def test_cam_extent_shift_follows_the_centring_shift
    # A flat subject at depth 10, lens 36 and aspect 1: v = z / 5.
    shift_for = ->(z0, z1, limit) { Native.cam_extent(box(-1, 1, 10, 10, z0, z1), [0, 0, 0], [0, 1], 36, 1, limit)[2] }
    c = ->(z0, z1) { -((z0 / 5.0) + (z1 / 5.0)) / 2 }
    [
      [1, 2, 0.5, 0.0],            # centred above the horizon: no shift upward-only
      [-2, -1, 0.5, c[-2, -1]],    # c = 0.3
      [-5, -3, 0.5, 0.5],          # c = 0.8 limited to 0.5
      [3, 5, -0.5, -0.5],          # c = -0.8 limited to -0.5
      [-5, -3, -0.5, 0.5],         # c = 0.8 limited to 0.5
      [-2, -1, -0.5, c[-2, -1]],
      [-5, -3, 0, 0.0]
    ].each do |z0, z1, limit, exp|
      assert_equal exp, shift_for[z0, z1, limit], "z #{z0}..#{z1} limit #{limit}"
    end
  end

  def test_cam_extent_boundaries
    eye = [0, 0, 0]
    dir = [0, 1]
    edge = box(-4.75, 4.75, 10, 12, -1, 1) # u of the near face is exactly 0.95
    wider = box(-4.75, 4.75.next_float, 10, 12, -1, 1)
    check_rows [
      [:cam_extent, [edge, eye, dir, 36, 1, 0], ->(r, m) { assert r[1], m }],
      [:cam_extent, [wider, eye, dir, 36, 1, 0], ->(r, m) { refute r[1], m }],
      [:cam_extent, [NEAR_BOX, eye, dir, 4, 0.1, 0], answered],
      [:cam_extent, [NEAR_BOX, eye, dir, 2000, 10, 2], answered],
      [:cam_extent, [NEAR_BOX, eye, dir, 36, 1, -2], answered],
      [:cam_extent, [NEAR_BOX, eye, dir, 3.99, 1, 0], nil],
      [:cam_extent, [NEAR_BOX, eye, dir, 36, 10.01, 0], nil],
      [:cam_extent, [NEAR_BOX, eye, dir, NAN, 1, 0], nil],
      [:cam_extent, [NEAR_BOX, eye, dir, 36, 1, -2.01], nil],
      [:cam_extent, [NEAR_BOX, eye, dir, 36, 1, NAN], nil],
      [:cam_extent, [NEAR_BOX, eye, [0, 0], 36, 1, 0], nil],
      [:cam_extent, [NEAR_BOX, eye, [1e-10, 0], 36, 1, 0], nil],
      [:cam_extent, [box(-2, 2, 0.01, 12, -1, 1), eye, dir, 36, 1, 0], nil], # depth exactly 0.01
      [:cam_extent, [box(-2, 2, 0.01.next_float, 12, -1, 1), eye, dir, 36, 1, 0], answered],
      [:cam_extent, [box(-2, 2, -1, 12, -1, 1), eye, dir, 36, 1, 0], nil], # behind the eye
      [:cam_extent, [[[0, 0, 0]] + [[0, 10, 0]] * 7, eye, dir, 36, 1, 0], nil] # a corner at the eye
    ]
  end

  # A flat subject at eye height: every v is a zero, and the centring shift
  # -(max v + min v) / 2 takes the sign of the first corner's zero, which the
  # shift rule passes on for either kind of limit.
  def test_cam_extent_shift_of_a_subject_at_eye_height_keeps_the_zero_sign
    flat = box(-2, 2, 10, 12, 0.0, 0.0)
    [[0.0, -0.0], [-0.0, 0.0]].each do |first_z, expected_shift|
      corners = flat.map(&:dup)
      corners[0][2] = first_z
      corners[1][2] = -first_z
      [0.5, -0.5].each do |limit|
        shift = Native.cam_extent(corners, [0.0, 0.0, 0.0], [0, 1], 36, 1, limit)[2]
        assert_equal expected_shift, shift, "first z #{first_z}, limit #{limit}"
        assert_equal (1 / expected_shift).negative?, (1 / shift).negative?, "sign, first z #{first_z}, limit #{limit}"
      end
    end
  end

  # ---- Argument order: the first failing check decides ----------------------

  def test_argument_checks_in_order
    bad_entry = NEAR_BOX.dup.tap { |c| c[3] = 5 }
    short_then_bad = bad_entry.dup.tap { |c| c[1] = [1, 2] }
    far_then_string = NEAR_BOX.dup.tap { |c| c[2] = [1e9, "x", 0] }
    e = [0, 0, 0]
    d = [0, 1]
    check_rows [
      # corners
      [:cam_extent, [{}, e, d, 36, 1, 0], :type_error],
      [:cam_extent, [NEAR_BOX.take(7), :eye, d, 36, 1, 0], nil],
      [:cam_extent, [NEAR_BOX + [[0, 0, 0]], e, d, 36, 1, 0], nil],
      [:cam_extent, [bad_entry, e, d, 36, 1, 0], :type_error],
      [:cam_extent, [short_then_bad, e, d, 36, 1, 0], nil],
      [:cam_extent, [far_then_string, e, d, 36, 1, 0], nil],
      [:cam_extent, [NEAR_BOX.dup.tap { |c| c[0] = [NAN, 0, 0] }, e, d, 36, 1, 0], nil],
      [:cam_extent, [NEAR_BOX.dup.tap { |c| c[0] = [0, nil, 0] }, e, d, 36, 1, 0], :type_error],
      # point, then direction
      [:cam_extent, [NEAR_BOX, "eye", d, 36, 1, 0], :type_error],
      [:cam_extent, [NEAR_BOX, [0, 0], "dir", 36, 1, 0], nil],
      [:cam_extent, [NEAR_BOX, [1e9, "x", 0], d, 36, 1, 0], nil],
      [:cam_extent, [NEAR_BOX, [0, 0, 0, "extra"], [0, 1, "extra"], 36, 1, 0], answered],
      [:cam_extent, [NEAR_BOX, e, [0], :lens, 1, 0], nil],
      [:cam_extent, [NEAR_BOX, e, [0, "1"], 36, 1, 0], :type_error],
      # numbers: cam_extent converts shift_limit only after the lens check
      [:cam_extent, [NEAR_BOX, e, d, "36", 1, 0], :type_error],
      [:cam_extent, [NEAR_BOX, e, d, 3, nil, 0], :type_error],
      [:cam_extent, [NEAR_BOX, e, d, 3, 1, "x"], nil],
      [:cam_extent, [NEAR_BOX, e, d, 36, 1, "x"], :type_error],
      [:cam_extent, [NEAR_BOX, e, [0, 0], 36, 1, nil], :type_error],
      # cam_fit converts all five numbers before testing any
      [:cam_fit, [BOX, [0, 0, 15], [0, -1], 3, 1, 0.85, 1e5, "x"], :type_error],
      [:cam_fit, [BOX, [0, 0, 15], [0, 0], 36, 1, 0.85, 1e5, nil], :type_error],
      [:cam_fit, [BOX, [0, 0], "dir", 36, 1, 0.85, 1e5, 0], nil],
      [:cam_fit, [BOX, [0, 0, 15], 7, 36, 1, 0.85, 1e5, 0], :type_error],
      # cam_fit_tilt likewise, pitch first
      [:cam_fit_tilt, [BOX, [0, 0, 15], [0, -1], 0, 36, 1, 0.85, "x"], :type_error],
      [:cam_fit_tilt, [BOX, [0, 0, 15], [0, -1], "30", 3, 1, 0.85, 1e5], :type_error],
      [:cam_fit_tilt, [BOX, [0, 0, 1e9], nil, 30, 36, 1, 0.85, 1e5], nil],
      [:cam_fit_tilt, [BOX, nil, [0, -1], 30, 36, 1, 0.85, 1e5], :type_error],
      # cam_detail: the three numbers before their tests
      [:cam_detail, [BOX, [1, 0], 3, 0, nil], :type_error],
      [:cam_detail, [BOX, [1], nil, nil, nil], nil],
      [:cam_detail, [BOX, 1, 50, 0, 100], :type_error],
      # cam_clip: the four Arrays in order, then both numbers, then their tests
      [:cam_clip, [NEAR_BOX, [0, 0], {}, {}, {}, 36, 1], nil],
      [:cam_clip, [NEAR_BOX, e, d, [0, 5], {}, 36, 1], nil],
      [:cam_clip, [NEAR_BOX, e, d, [0, 5, 0], {}, 36, 1], :type_error],
      [:cam_clip, [NEAR_BOX, e, d, [0, 5, 0], [0], :x, 1], nil],
      [:cam_clip, [NEAR_BOX, e, [0, 0], [0, 5, 0], [0, 0], 36, "1"], :type_error],
      [:cam_clip, [NEAR_BOX, e, d, [0, 5, 0], [0, 1], 1, :x], :type_error]
    ]
  end

  def test_argument_kinds_the_interpreter_converts
    sub = Class.new(Array)
    assert_equal [0.4, true, 0.0],
                 Native.cam_extent(sub.new(NEAR_BOX), sub[0, 0, 0], sub[0, 1], 36r, 1, 0)
    assert_nil Native.cam_extent(NEAR_BOX, [0, 0, 0], [0, 1], 2**70, 1, 0) # a big lens is out of range
    # A coordinate whose conversion runs Ruby code that empties the Arrays
    # being read: the missing elements read as nil, which raises.
    corners = NEAR_BOX.map(&:dup)
    eye = [nil, 0, 0]
    eye[0] = Object.new.tap { |o| o.define_singleton_method(:to_f) { eye.clear; 0.0 } }
    assert_raises(TypeError) { Native.cam_extent(corners, eye, [0, 1], 36, 1, 0) }
    corners[0][0] = Object.new.tap { |o| o.define_singleton_method(:to_f) { corners.clear; 0.0 } }
    assert_raises(TypeError) { Native.cam_fit(corners, [0, 0, 0], [0, 1], 36, 1, 0.5, 100, 0) }
  end

  # ---- cam_fit ---------------------------------------------------------------

  def test_cam_fit_worked_example
    got = Native.cam_fit(BOX, [0, 0, 15], [0, -1], 36, 16.0 / 9, 0.85, 1e5, 0.5)
    # The near face (depth d - 20) is 30 high: its fill is 15 / ((d - 20) * tan_v).
    tan_v = 0.5 / (16.0 / 9)
    exact = 20 + 15 / tan_v / 0.85
    assert_in_delta 82.75, got, 0.01
    assert_operator got, :>=, exact
    assert_in_delta exact, got, 1e-3
  end

  def test_cam_fit_boundaries
    a = [0, 0, 15]
    lo = 20 + mm(300) # half the larger plan span plus 300 mm
    check_rows [
      [:cam_fit, [BOX, a, [0, -1], 36, 16.0 / 9, 0.85, 1e5, 2], answered],
      [:cam_fit, [BOX, a, [0, -1], 36, 16.0 / 9, 0.85, 1e5, -2], answered],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 0, 1e5, 0], nil],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 2, 1e5, 0], nil],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 1.99, 1e5, 0], answered],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 0.85, 0, 0], nil],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 0.85, 1e7, 0], nil],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 0.85, 9.9e6, 0], answered],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, NAN, 1e5, 0], nil],
      [:cam_fit, [BOX, a, [0, 0], 36, 1, 0.85, 1e5, 0], nil],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 0.85, 1e5, 2.01], nil],
      [:cam_fit, [BOX, a, [0, -1], 3.99, 1, 0.85, 1e5, 0], nil],
      [:cam_fit, [BOX, a, [0, -1], 36, 0.09, 0.85, 1e5, 0], nil],
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 0.85, lo, 0], nil],  # no room above the lower bound
      [:cam_fit, [BOX, a, [0, -1], 36, 1, 0.85, 50, 0], nil],  # does not fit even at the limit
      # A subject whose fill never exceeds the limit: the bisection closes on the lower bound.
      [:cam_fit, [BOX, a, [0, -1], 4, 1, 1.99, 1e5, 0], near(lo, 1e-3)]
    ]
  end

  def test_cam_fit_answer_fits_in_cam_extent
    rng = Random.new(4)
    answered = 0
    KadroTest.rounds(300, 3).times do
      x0, y0, z0 = Array.new(3) { rng.rand(-50.0..50.0) }
      corners = box(x0, x0 + rng.rand(1.0..80), y0, y0 + rng.rand(1.0..80), z0, z0 + rng.rand(1.0..60))
      anchor = [x0 + rng.rand(0.0..10), y0 + rng.rand(0.0..10), z0 + rng.rand(-20.0..80)]
      dir = [rng.rand(-1.0..1), rng.rand(-1.0..1)]
      lens, aspect, fill, shift = rng.rand(12.0..120), rng.rand(0.5..2.5), rng.rand(0.2..1.2), rng.rand(-2.0..2)
      limit = rng.rand(100.0..5000)
      d = Native.cam_fit(corners, anchor, dir, lens, aspect, fill, limit, shift)
      next if d.nil?

      answered += 1
      u = unit(dir)
      eye = [anchor[0] + d * u[0], anchor[1] + d * u[1], anchor[2]]
      r = Native.cam_extent(corners, eye, [-u[0], -u[1]], lens, aspect, shift)
      msg = -> { [corners, anchor, dir, lens, aspect, fill, limit, shift].inspect }
      assert r && r[1], msg
      assert_operator d, :<=, limit, msg
    end
    assert_operator answered, :>, 0
  end

  # ---- cam_fit_tilt ----------------------------------------------------------

  # Frame coordinates of the corners for a camera at `eye` aimed at `target`,
  # without roll: right is horizontal, up = right x forward.
  def look_at_uv(corners, eye, target, tan_h, tan_v)
    fx, fy, fz = target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]
    len = Math.sqrt(fx * fx + fy * fy + fz * fz)
    fx, fy, fz = fx / len, fy / len, fz / len
    h = Math.sqrt(fx * fx + fy * fy)
    rx, ry = fy / h, -fx / h
    ux, uy, uz = ry * fz, -rx * fz, rx * fy - ry * fx
    corners.flat_map do |x, y, z|
      dx, dy, dz = x - eye[0], y - eye[1], z - eye[2]
      depth = fx * dx + fy * dy + fz * dz
      [(rx * dx + ry * dy) / (depth * tan_h), (ux * dx + uy * dy + uz * dz) / (depth * tan_v)]
    end
  end

  def tilt_eye(target, dir, pitch_deg, d)
    p = (pitch_deg * PI) / 180
    u = unit(dir)
    w = [Math.cos(p) * u[0], Math.cos(p) * u[1], Math.sin(p)]
    [target[0] + d * w[0], target[1] + d * w[1], target[2] + d * w[2]]
  end

  def test_cam_fit_tilt_worked_example_is_inside_the_safe_area
    d = Native.cam_fit_tilt(BOX, [0, 0, 15], [0, -1], 30, 36, 16.0 / 9, 0.85, 1e5)
    assert_in_delta 97.16, d, 0.005
    uv = look_at_uv(BOX, tilt_eye([0, 0, 15], [0, -1], 30, d), [0, 0, 15], 0.5, 0.5 / (16.0 / 9))
    assert uv.all? { |c| c.abs <= 0.95 }, -> { uv.inspect }
  end

  def test_cam_fit_tilt_answer_is_inside_the_safe_area
    rng = Random.new(5)
    answered = 0
    KadroTest.rounds(300, 3).times do
      x0, y0, z0 = Array.new(3) { rng.rand(-50.0..50.0) }
      sx, sy, sz = rng.rand(1.0..80), rng.rand(1.0..80), rng.rand(1.0..60)
      corners = box(x0, x0 + sx, y0, y0 + sy, z0, z0 + sz)
      target = [x0 + sx / 2, y0 + sy / 2, z0 + sz / 2]
      dir = [rng.rand(-1.0..1), rng.rand(-1.0..1)]
      pitch = answered.even? ? 30 : rng.rand(2.0..88)
      lens, aspect, fill = rng.rand(12.0..120), rng.rand(0.5..2.5), rng.rand(0.2..1.2)
      limit = rng.rand(20.0..5000)
      d = Native.cam_fit_tilt(corners, target, dir, pitch, lens, aspect, fill, limit)
      next if d.nil?

      answered += 1
      msg = -> { [corners, target, dir, pitch, lens, aspect, fill, limit, d].inspect }
      assert_operator d, :<=, limit, msg
      assert_operator d, :>=, mm(300), msg
      tan_h = 18.0 / lens
      uv = look_at_uv(corners, tilt_eye(target, dir, pitch, d), target, tan_h, tan_h / aspect)
      assert uv.all? { |c| c.abs <= 0.95 + 1e-12 }, msg
    end
    assert_operator answered, :>, 0
  end

  def test_cam_fit_tilt_boundaries
    t = [0, 0, 15]
    small = box(-0.5, 0.5, -0.5, 0.5, 14.5, 15.5) # fits from 300 mm on
    check_rows [
      [:cam_fit_tilt, [BOX, t, [0, -1], 0, 36, 1, 0.85, 1e5], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], 90, 36, 1, 0.85, 1e5], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], NAN, 36, 1, 0.85, 1e5], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], 0.5, 36, 1, 0.85, 1e5], answered],
      [:cam_fit_tilt, [BOX, t, [0, -1], 89.5, 36, 1, 0.85, 1e5], answered],
      [:cam_fit_tilt, [BOX, t, [0, -1], 30, 36, 1, 0.85, 1e8], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], 30, 36, 1, 0.85, 9.9e7], answered],
      [:cam_fit_tilt, [BOX, t, [0, -1], 30, 36, 1, 0.85, 0], nil],
      [:cam_fit_tilt, [BOX, t, [0, 0], 30, 36, 1, 0.85, 1e5], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], 30, 36, 1, 0, 1e5], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], 30, 36, 1, 2, 1e5], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], 30, 2000.5, 1, 0.85, 1e5], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], 30, 36, 10.5, 0.85, 1e5], nil],
      [:cam_fit_tilt, [BOX, t, [0, -1], 30, 36, 1, 0.85, 60], nil], # no fit within the limit
      # A subject that fits everywhere from 300 mm: the bisection closes on 300 mm.
      [:cam_fit_tilt, [small, t, [0, -1], 30, 36, 1, 0.85, 1e5], near(mm(300), 1e-6)],
      # A limit at or below 300 mm leaves nothing to search: nil, never a
      # distance beyond the limit.
      [:cam_fit_tilt, [small, t, [0, -1], 30, 36, 1, 0.85, mm(300)], nil],
      [:cam_fit_tilt, [small, t, [0, -1], 30, 36, 1, 0.85, 5], nil],
      [:cam_fit_tilt, [small, t, [0, -1], 30, 36, 1, 0.85, mm(300).next_float], near(mm(300), 1e-12)]
    ]
  end

  # ---- cam_clip --------------------------------------------------------------

  # The plane square to the view 100 mm in front; lens 36 makes tan_h 0.5.
  def clip_args(nearest_mm: 300, normal: [0, 1], point: [0, mm(100), 0], aspect: 1.5)
    corners = box(mm(-500), mm(500), mm(nearest_mm), mm(2000), 0, mm(100))
    [corners, [0, 0, 0], [0, 1], point, normal, 36, aspect]
  end

  def test_cam_clip_worked_example_and_limits
    near_in = mm(100) + mm(50)
    nine = clip_args
    nine[0] = box(mm(-500), mm(500), near_in + mm(150), mm(2000), 0, 1)
    # near exactly 8000 mm: a plane point whose crossing plus 50 mm rounds to it.
    y8000 = mm(8000) - mm(50)
    y8000 = y8000.prev_float while y8000 + mm(50) > mm(8000)
    y8000 = y8000.next_float while (y8000.next_float + mm(50)) == mm(8000)
    assert_equal mm(8000), y8000 + mm(50)
    far = box(-10, 10, mm(8200), mm(9000), 0, 1)
    oblique_n = [0.3, 1]
    n = unit(oblique_n)
    q = mm(100) * n[1]
    crossings = [-1.0, 0.0, 1.0].map { |m| q / ((0 + m * 0.5 * 1) * n[0] + (1 - m * 0.5 * 0) * n[1]) }
    assert_operator crossings.max, :>, crossings[1]
    check_rows [
      [:cam_clip, clip_args, lambda { |r, m|
        [150, 75, 50, 300].zip(r).each { |e, g| assert_in_delta mm(e), g, 1e-12, m }
      }],
      [:cam_clip, clip_args(nearest_mm: 299), nil],
      [:cam_clip, nine, ->(r, m) { assert_equal near_in + mm(150), r[3], m }], # exactly 150 mm past near
      [:cam_clip, [far, [0, 0, 0], [0, 1], [0, y8000, 0], [0, 1], 36, 1], ->(r, m) { assert_equal mm(8000), r[0], m }],
      [:cam_clip, [far, [0, 0, 0], [0, 1], [0, y8000.next_float, 0], [0, 1], 36, 1], nil],
      [:cam_clip, clip_args(normal: oblique_n, nearest_mm: 400), ->(r, m) { assert_equal crossings.max + mm(50), r[0], m }],
      [:cam_clip, clip_args(normal: [1, 0]), nil],                 # the plane runs along the view
      [:cam_clip, clip_args(point: [0, 0, 0]), nil],               # the eye lies on the plane
      [:cam_clip, clip_args(point: [0, -1, 0]), nil],              # the plane is behind
      [:cam_clip, clip_args(normal: [0, 0]), nil],
      [:cam_clip, clip_args(aspect: 0.1), ->(r, m) { assert_in_delta mm(750), r[2], 1e-9, m }],
      [:cam_clip, clip_args(aspect: 10.01), nil],
      [:cam_clip, clip_args.tap { |a| a[5] = 2000 }, answered],
      [:cam_clip, clip_args.tap { |a| a[5] = 2000.001 }, nil],
      [:cam_clip, clip_args.tap { |a| a[2] = [0, 0] }, nil]
    ]
  end

  def test_cam_clip_ignores_normal_sign_and_heights
    rng = Random.new(3)
    answered = 0
    KadroTest.rounds(300, 3).times do
      a = rng.rand(0.0...2 * Math::PI)
      f = [Math.cos(a), Math.sin(a)]
      eye = [rng.rand(-50.0..50), rng.rand(-50.0..50), rng.rand(-50.0..50)]
      wall = rng.rand(1.0..200)
      tilt = rng.rand(-0.6..0.6)
      normal = [f[0] + tilt * f[1], f[1] - tilt * f[0]].map { |c| c * rng.rand(0.1..10) }
      point = [eye[0] + wall * f[0], eye[1] + wall * f[1], rng.rand(-50.0..50)]
      depth = wall + rng.rand(-20.0..100)
      corners = box(-30, 30, depth, depth + 40, 0, 30).map do |x, y, z|
        [eye[0] + y * f[0] + x * f[1], eye[1] + y * f[1] - x * f[0], z]
      end
      args = [corners, eye, f, point, normal, rng.rand(10.0..200), rng.rand(0.5..2.5)]
      got = Native.cam_clip(*args)
      answered += 1 if got
      flipped = args.dup.tap { |x| x[4] = normal.map(&:-@) }
      assert_equal [got], [Native.cam_clip(*flipped)], -> { "normal reversed: #{args.inspect}" }
      lifted = args.dup
      lifted[0] = corners.map { |x, y, _| [x, y, rng.rand(-1e8..1e8)] }
      lifted[1] = [eye[0], eye[1], rng.rand(-1e8..1e8)]
      lifted[3] = [point[0], point[1], rng.rand(-1e8..1e8)]
      assert_equal [got], [Native.cam_clip(*lifted)], -> { "heights changed: #{args.inspect}" }
    end
    assert_operator answered, :>, 0
  end

  # ---- cam_detail ------------------------------------------------------------

  def test_cam_detail_worked_example_and_cases
    corners = box(mm(0), mm(1000), mm(0), mm(600), mm(0), mm(900))
    in_mm = ->(exp) { ->(r, m) { exp.zip(r).each { |e, g| assert_in_delta e, g * 25.4, 1e-9, m } } }
    # (1000, 0, 900) comes before (1000, 600, 900): the first of the tie is chosen.
    top_first = in_mm[[875, 75, 765, 1475, 75, 1015, 650]]
    other_first = corners.reverse
    flat = box(0, 10, 0, 10, 5, 5)
    # The corner at x = 10 lies exactly 1 mm below the top, so only x = 0 corners are top.
    stepped = [[0, 0, 0], [0, 4, 0], [10, 0, -mm(1)], [10, 4, -mm(1)]] * 2
    almost = [[0, 0, 0], [0, 4, 0], [10, 0, -mm(1).prev_float], [10, 4, -mm(1).prev_float]] * 2
    check_rows [
      [:cam_detail, [corners, [1, 0], 50, 0, 1e6], top_first],
      [:cam_detail, [other_first, [1, 0], 50, 0, 1e6], in_mm[[875, 525, 765, 1475, 525, 1015, 650]]],
      [:cam_detail, [corners, [3, 4], 50, 0, 1e6], ->(r, m) { assert_equal Native.cam_detail(corners, [6, 8], 50, 0, 1e6), r, m }],
      [:cam_detail, [flat, [1, 1], 50, 0, 1e6], ->(r, m) { assert_equal [8.75, 8.75, 5.0], r[0, 3], m }],
      [:cam_detail, [stepped, [1, 0], 50, 0, 1e6], ->(r, m) { assert_equal 0.75 * 0 + 0.25 * 5, r[0], m }],
      [:cam_detail, [almost, [1, 0], 50, 0, 1e6], ->(r, m) { assert_equal 0.75 * 10 + 0.25 * 5, r[0], m }],
      # eye_max_z wins over both lower bounds, even below the target.
      [:cam_detail, [corners, [1, 0], 50, 0, -5], ->(r, m) { assert_equal(-5.0, r[5], m) }],
      [:cam_detail, [corners, [1, 0], 50, mm(1000), 1e6], lambda { |r, m|
        assert_in_delta mm(1800), r[5], 1e-9, m # base_z + 800 mm beats target z + 250 mm
        assert_in_delta Math.sqrt(mm(600)**2 + mm(1035)**2), r[6], 1e-9, m
      }],
      # A long subject and a long lens: the frame distance beats 600 mm.
      [:cam_detail, [box(0, 100, 0, 10, 0, 10), [1, 0], 100, 0, 1e6], ->(r, m) { assert_in_delta((0.4 * 100) / (2 * (18.0 / 100)), r[3] - r[0], 1e-9, m) }],
      [:cam_detail, [corners, [0, 0], 50, 0, 1e6], nil],
      [:cam_detail, [corners, [1, 0], 4, 0, 1e6], answered],
      [:cam_detail, [corners, [1, 0], 2000, 0, 1e6], answered],
      [:cam_detail, [corners, [1, 0], 3.9, 0, 1e6], nil],
      [:cam_detail, [corners, [1, 0], 50, 1e9, 1e6], nil],
      [:cam_detail, [corners, [1, 0], 50, 0, 1e9], nil],
      [:cam_detail, [corners, [1, 0], 50, 0, NAN], nil]
    ]
  end

  def test_cam_detail_distance_is_between_eye_and_target
    rng = Random.new(6)
    KadroTest.rounds(200, 3).times do
      corners = Array.new(8) { Array.new(3) { rng.rand(-100.0..100) } }
      args = [corners, [rng.rand(-1.0..1), rng.rand(-1.0..1)], rng.rand(4.0..300), rng.rand(-50.0..50), rng.rand(-50.0..200)]
      r = Native.cam_detail(*args)
      msg = -> { args.inspect }
      refute_nil r, msg
      assert_in_delta Math.sqrt((0..2).sum { |i| (r[3 + i] - r[i])**2 }), r[6], 1e-12, msg
      assert_operator r[5], :<=, args[4], msg
    end
  end
end
