require "test_helper"
require "built_file"
require "open3"
require "rbconfig"
require "tmpdir"
require_relative "../../lib/tavor/kadro/vray_stand_in"

class VRayTest < KadroCase
  S = Tavor::Kadro::VRayStandIn
  NAN = Float::NAN
  PI = 3.141592653589793

  # The renderer's names, plain (the library holds them scrambled).
  OUT = "SettingsOutput"
  CAM = "CameraPhysical"
  CAM_NAME = "/CameraPhysical"
  MODE = "SettingsCamera"
  CLIP = "RenderView"
  DOME = "LightDome"
  BITMAP = "BitmapBuffer"
  UVW = "UVWGenEnvironment"
  LINK = "TexSky" # the linked object's own type is never asked
  PLAIN_NAMES = %w[
    SettingsOutput img_width img_height bmp_width bmp_height r_left r_top r_width r_height
    rgn_left rgn_top rgn_width rgn_height film_offset_x film_offset_y CameraPhysical
    /CameraPhysical ISO shutter_speed f_number exposure use_dof specify_focus focus_distance
    white_balance vertical_offset lens_shift VRay::Color SettingsCamera exposure_mode
    whitebalance_preset RenderView clipping clipping_near LightDome dome_tex bitmap uvwgen
    BitmapBuffer UVWGenEnvironment use_dome_tex file VRay::Matrix uvw_matrix
  ].freeze

  # The fourteen output writes: parameter, value (:w width, :h height), class.
  OUT_ROWS = [
    [:img_width, :w, Integer], [:img_height, :h, Integer], [:bmp_width, :w, Integer],
    [:bmp_height, :h, Integer], [:r_left, 0, Integer], [:r_top, 0, Integer],
    [:r_width, :w, Integer], [:r_height, :h, Integer], [:rgn_left, 0, Float],
    [:rgn_top, 0, Float], [:rgn_width, :w, Float], [:rgn_height, :h, Float],
    [:film_offset_x, 0, Float], [:film_offset_y, 0, Float]
  ].freeze

  def setup
    super
    S.define_classes
    @scene = S::Scene.new
  end

  def teardown
    S.remove_classes
    super
  end

  # ---- Helpers ----------------------------------------------------------------

  def on(entries = {}) = { "on" => true }.merge(entries)

  def camera(name = CAM_NAME, iso: 100.0, shutter: 125.0, f: 8.0)
    @scene.add(CAM, name, ISO: iso, shutter_speed: shutter, f_number: f)
  end

  # vray_apply on the scene; the log is always a binary String and $! stays nil.
  def apply(preset, pitch: 0, size: nil, scene: @scene)
    log = Native.vray_apply(scene, preset, pitch, size)
    assert_instance_of String, log
    assert_equal Encoding::ASCII_8BIT, log.encoding
    assert_nil $!
    log
  end

  # Journal rows with the class of each value, so that 1920 and 1920.0 differ.
  def w(object, param, value) = [object, param, value, value.class]
  def journal = @scene.journal.map { |o, p, v| w(o, p, v) }

  def size_writes(out, width, height)
    OUT_ROWS.map do |param, v, cls|
      value = { w: width, h: height }.fetch(v, v)
      w(out, param, cls == Float ? value.to_f : value)
    end
  end

  def color(kelvin) = VRay::Color.new(*Native.kelvin_rgb(kelvin))

  # ---- Output size --------------------------------------------------------------

  def test_output_size_table
    [
      [[1920, 1080], [1920, 1080]], [[1920.9, 1080.2], [1920, 1080]],
      [[16, 30_000], [16, 30_000]], [[30_000, 16], [30_000, 16]],
      [[15, 1080], nil], [[1920, 30_001], nil], [[1920], nil], [[1920, 1080, 1], nil],
      [["1920", 1080], nil], [[nil, 1080], nil], [[2**70, 1080], nil],
      [[2**32 + 1920, 1080], nil], [[1920, 2**32 + 1080], nil], [[-(2**32) + 1920, 1080], nil],
      [[2.0**32 + 1920, 1080], nil], [[Float::INFINITY, 1080], nil], [[1920, -Float::INFINITY], nil],
      [[NAN, 1080], nil], [[1e300, 1080], nil], [{ 0 => 1920, 1 => 1080 }, nil], [nil, nil]
    ].each do |size, exp|
      @scene = S::Scene.new
      out = @scene.add(OUT, "out")
      log = apply(nil, size: size)
      if exp
        assert_equal "size #{exp[0]}x#{exp[1]}", log, "row #{size.inspect}"
        assert_equal size_writes(out, *exp), journal, "row #{size.inspect}"
      else
        assert_equal "", log, "row #{size.inspect}"
        assert_empty journal, "row #{size.inspect}"
      end
    end
  end

  def test_output_size_goes_to_the_first_settings_object_only
    first = @scene.add(OUT, "first")
    @scene.add(OUT, "second")
    assert_equal "size 800x600", apply("not a Hash", size: [800, 600])
    assert_equal size_writes(first, 800, 600), journal
    assert_equal "", apply(nil, size: [800, 600], scene: nil)
  end

  def test_a_failed_output_write_leaves_the_others
    out = @scene.add(OUT, "out").fail_on(:[]=, :raise, only: :r_left)
    assert_equal "size 800x600", apply(nil, size: [800, 600])
    assert_equal size_writes(out, 800, 600).reject { |r| r[1] == :r_left }, journal
  end

  # ---- Output size read-back ------------------------------------------------------

  def test_vray_out_size_table
    [
      [[1920, 1080], [1920, 1080]], [[1920.7, 1080], [1920, 1080]],
      [[2_147_483_647, 1.9], [2_147_483_647, 1]],
      [[0, 1080], nil], [[nil, 1080], nil], [["1920", 1080], nil], [[1920, 0.5], nil],
      [[-1920, 1080], nil], [[2**32 + 1920, 1080], nil], [[1920, 2.0**32 + 1080], nil],
      [[2**31, 1080], nil], [[2**70, 1080], nil], [[Float::INFINITY, 1080], nil],
      [[1920, NAN], nil], [[-(2**32) + 1920, 1080], nil]
    ].each do |(width, height), exp|
      @scene = S::Scene.new
      @scene.add(OUT, "out", img_width: width, img_height: height)
      @scene.add(OUT, "second", img_width: 640, img_height: 480)
      got = Native.vray_out_size(@scene)
      exp ? assert_equal(exp, got, "row #{[width, height]}") : assert_nil(got, "row #{[width, height]}")
      assert_nil $!
    end
  end

  def test_vray_out_size_failures_answer_nil
    assert_nil Native.vray_out_size(@scene)
    assert_nil Native.vray_out_size(nil)
    out = @scene.add(OUT, "out", img_width: 1920, img_height: 1080)
    assert_equal [1920, 1080], Native.vray_out_size(@scene)
    out.fail_on(:[], :raise, only: :img_height)
    assert_nil Native.vray_out_size(@scene)
    out.clear_faults
    @scene.fail_on(:grep, :raise)
    assert_nil Native.vray_out_size(@scene)
    assert_nil $!
  end

  def test_vray_out_size_reads_back_what_apply_wrote
    @scene.add(OUT, "out")
    apply(nil, size: [1280.5, 720])
    assert_equal [1280, 720], Native.vray_out_size(@scene)
    assert_empty @scene.journal.drop(14), "vray_out_size writes nothing"
  end

  # ---- The whole preset -------------------------------------------------------------

  def test_every_step_in_order
    out = @scene.add(OUT, "out")
    cam = camera(CAM_NAME, iso: 50.0, shutter: 1.0, f: 2.0)
    other = camera("Other")
    mode = @scene.add(MODE, "mode")
    view = @scene.add(CLIP, "view")
    bitmap = @scene.add(BITMAP, "bm")
    uvw = @scene.add(UVW, "uv")
    link = @scene.add(LINK, "sky", bitmap: bitmap, uvwgen: uvw)
    dome = @scene.add(DOME, "dome", dome_tex: link)
    file = __FILE__.dup
    preset = {
      "exposure" => on("mode" => "manual", "iso" => 200, "shutter" => 60, "f" => 5.6),
      "dof" => on("focus_mm" => 2540), "wb" => on("kelvin" => 5000), "shift" => on("v" => 0.25),
      "verticals" => on, "clip" => on("near_mm" => 254), "hdri" => on("file" => file, "rot" => 90)
    }
    log = apply(preset, pitch: 10, size: [1920, 1080])

    assert_equal "size 1920x1080, cam iso=200.0 s=60.00 f=5.6, clip, " \
                 "hdri domes=1 bitmaps=1 uvw=1 file=set", log
    iso, shutter = Native.exposure_for(Native.ev_of(200, 60, 5.6), 5.6, 200)
    assert_in_delta 60.0, shutter, 1e-9
    camera_writes = lambda do |c|
      [w(c, :exposure, true), w(c, :ISO, iso), w(c, :shutter_speed, shutter),
       w(c, :f_number, 5.6), w(c, :use_dof, true), w(c, :specify_focus, true),
       w(c, :focus_distance, 100.0), w(c, :white_balance, color(5000)),
       w(c, :vertical_offset, 0.25), w(c, :lens_shift, Math.tan((10 * PI) / 180))]
    end
    exp = size_writes(out, 1920, 1080) + camera_writes.(cam) + camera_writes.(other) +
          [w(mode, :exposure_mode, 0), w(mode, :whitebalance_preset, 0),
           w(view, :clipping, true), w(view, :clipping_near, 254 / 25.4),
           w(dome, :use_dome_tex, true), w(bitmap, :file, file),
           w(uvw, :uvw_matrix, VRay::Matrix.new(0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0))]
    assert_equal exp, journal
    assert_same file, @scene.journal.find { |_, p, _| p == :file }[2]
    colors = @scene.journal.select { |_, p, _| p == :white_balance }.map(&:last)
    assert_same colors[0], colors[1], "one colour object for every camera"
  end

  def test_sections_count_only_when_on_is_true
    view = @scene.add(CLIP, "view")
    [
      { "clip" => { "on" => 1 } }, { "clip" => { "on" => "true" } }, { "clip" => { "on" => nil } },
      { "clip" => {} }, { clip: { "on" => true } }, { "clip" => { on: true } },
      { "clip" => [["on", true]] }, { "clip" => true }
    ].each do |preset|
      assert_equal "", apply(preset), "preset #{preset.inspect}"
    end
    assert_empty journal
    assert_equal "clip", apply({ "clip" => Class.new(Hash).new.merge!("on" => true) })
    assert_equal [w(view, :clipping, true), w(view, :clipping_near, 1000 / 25.4)], journal
  end

  def test_clip_only_without_cameras
    views = [@scene.add(CLIP, "a"), @scene.add(CLIP, "b")]
    assert_equal "clip", apply({ "clip" => on("near_mm" => 2540) })
    assert_equal views.flat_map { |v| [w(v, :clipping, true), w(v, :clipping_near, 100.0)] }, journal
    assert_equal "clip", apply({ "clip" => on("near_mm" => "2540") }, scene: S::Scene.new)
    # without clipping objects the near distance is never looked up
    assert_equal "clip", apply({ "clip" => raising_hash("on" => true) }, scene: S::Scene.new)
    assert_equal "clip, hdri domes=0 bitmaps=0 uvw=0 file=kept",
                 apply({ "clip" => on, "hdri" => on, "exposure" => on }, scene: nil)
  end

  # ---- Cameras ------------------------------------------------------------------

  def test_the_named_camera_supplies_the_exposure_and_all_receive_it
    first = camera("Cam 1", iso: 400.0, shutter: 30.0, f: 11.0)
    named = camera(CAM_NAME, iso: 200.0, shutter: 60.0, f: 5.6)
    last = camera("Cam 3", iso: 800.0, shutter: 15.0, f: 16.0)
    assert_equal "cam iso=200.0 s=240.00 f=2.8", apply({ "dof" => on("f" => 2.8, "focus_mm" => 254) })
    _, shutter = Native.exposure_for(Native.ev_of(200, 60, 5.6), 2.8, 200)
    assert_in_delta 240.0, shutter, 1e-9
    exp = [first, named, last].flat_map do |c|
      [w(c, :ISO, 200.0), w(c, :shutter_speed, shutter), w(c, :f_number, 2.8),
       w(c, :use_dof, true), w(c, :specify_focus, true), w(c, :focus_distance, 10.0)]
    end
    assert_equal exp, journal
  end

  def test_without_the_named_camera_the_first_supplies_the_exposure
    first = camera("A", iso: 100.0, shutter: 125.0, f: 8.0)
    camera(CAM_NAME.downcase, iso: 800.0, shutter: 15.0, f: 16.0)
    camera(CAM_NAME + " ", iso: 800.0, shutter: 15.0, f: 16.0)
    assert_equal "cam iso=100.0 s=500.00 f=4", apply({ "dof" => on("f" => 4) })
    assert_equal 3, journal.count { |_, p, v, _| p == :ISO && v == 100.0 }
    assert_equal first, journal.first[0]
  end

  def test_a_camera_whose_name_fails_is_not_matched_but_written
    [:raise, :exception].each do |how|
      @scene = S::Scene.new
      first = camera("first", iso: 100.0, shutter: 125.0, f: 8.0)
      broken = camera(CAM_NAME, iso: 400.0).fail_on(:name, how)
      log = apply({ "dof" => on("f" => 4) })
      assert_equal "cam iso=100.0 s=500.00 f=4", log, how
      assert_equal [first, broken], journal.select { |_, p, _, _| p == :ISO }.map(&:first), how
    end
  end

  def test_nothing_for_cameras_without_camera_sections_or_cameras
    camera
    @scene.add(MODE, "mode")
    assert_equal "", apply({ "clip" => { "on" => false }, "hdri" => nil })
    assert_equal "", apply({ "exposure" => on }, scene: S::Scene.new.tap { |s| s.add(MODE, "m") })
    assert_empty journal
  end

  def test_exposure_resolution_table
    manual = { "mode" => "manual", "iso" => 100, "shutter" => 125, "f" => 8 }
    [
      # exposure section, dof section, camera [iso, shutter, f], expected [iso, shutter, f]
      [manual, nil, [100.0, 125.0, 8.0], [100.0, 125.0, 8.0]],
      [manual, { "f" => 4 }, [100.0, 125.0, 8.0], [100.0, 500.0, 4.0]],
      [manual.merge("iso" => 0), { "f" => 4 }, [100.0, 125.0, 8.0], nil],
      [manual.merge("f" => "8"), nil, [100.0, 125.0, 2.0], [100.0, 125.0, 8.0]],
      [{}, nil, [100.0, 125.0, 8.0], [100.0, 64.0, 8.0]],
      [{ "iso" => 400 }, nil, [100.0, 125.0, 8.0], [400.0, 256.0, 8.0]],
      [{ "ev" => 15 }, { "f" => 1 }, [100.0, 125.0, 8.0], [25.0, 8192.0, 1.0]],
      [{ "ev" => -5 }, { "f" => 16 }, [100.0, 125.0, 8.0], [27_306.666666666668, 1.0 / 30, 16.0]],
      [{ "ev" => 31 }, nil, [100.0, 125.0, 8.0], nil],
      [{ "mode" => :manual, "iso" => 100, "ev" => 12, "shutter" => 1, "f" => 2 }, nil,
       [100.0, 125.0, 8.0], [100.0, 64.0, 8.0]],
      [{ "mode" => "Manual", "shutter" => 1, "f" => 2 }, nil, [100.0, 125.0, 8.0], [100.0, 64.0, 8.0]],
      [nil, { "f" => 2.8 }, [200.0, 60.0, 5.6], [200.0, 240.0, 2.8]],
      # the camera's ISO is only preferred: 1/32000 s is pinned at 1/8000, ISO 100 / 4
      [nil, { "f" => 0.5 }, [100.0, 125.0, 8.0], [25.0, 8000.0, 0.5]],
      [nil, { "f" => 2.8 }, [nil, 60.0, 5.6], nil],
      [nil, { "f" => 2.8 }, ["200", 60.0, 5.6], nil],
      [nil, { "f" => 0 }, [200.0, 60.0, 5.6], nil],
      [nil, {}, [200.0, 60.0, 5.6], [200.0, 60.0, 5.6]]
    ].each do |exposure, dof, (c_iso, c_shutter, c_f), exp|
      @scene = S::Scene.new
      cam = camera(CAM_NAME, iso: c_iso, shutter: c_shutter, f: c_f)
      preset = { "exposure" => exposure && on(exposure), "dof" => dof && on(dof) }
      row = "row #{[exposure, dof, c_iso].inspect}"
      log = apply(preset)
      writes = journal.reject { |_, p, _, _| %i[use_dof specify_focus focus_distance].include?(p) }
      if exp.nil?
        assert_equal "cam", log, row
        assert_empty writes, row
        next
      end
      assert_equal format("cam iso=%.1f s=%.2f f=%g", *exp), log, row
      assert_equal exposure ? [w(cam, :exposure, true)] : [], writes.first(exposure ? 1 : 0), row
      got = writes.last(3)
      assert_equal %i[ISO shutter_speed f_number], got.map { |r| r[1] }, row
      got.zip(exp).each do |(_, _, v, cls), e|
        assert_equal Float, cls, row
        assert_in_delta e, v, e * 1e-12, row
      end
    end
  end

  def test_an_unreadable_camera_value_reads_as_zero
    camera(CAM_NAME, iso: 200.0, shutter: 60.0, f: 5.6).fail_on(:[], :raise, only: :ISO)
    assert_equal "cam", apply({ "dof" => on("f" => 2.8) })
    assert_equal %i[use_dof specify_focus focus_distance], journal.map { |r| r[1] }
  end

  def test_verticals_pitch_table
    [
      [70, nil], [-60.0001, nil], [NAN, nil], [60, Math.tan((60 * PI) / 180)],
      [-60, Math.tan((-60 * PI) / 180)], [10, Math.tan((10 * PI) / 180)],
      ["10", 0.0], [nil, 0.0], [2**70, 0.0]
    ].each do |pitch, exp|
      @scene = S::Scene.new
      cam = camera
      assert_equal "cam", apply({ "verticals" => on }, pitch: pitch), "pitch #{pitch.inspect}"
      assert_equal exp ? [w(cam, :lens_shift, exp)] : [], journal, "pitch #{pitch.inspect}"
    end
    assert_in_delta 0.17633, Math.tan((10 * PI) / 180), 1e-5
  end

  DOF_ON = [[:use_dof, true], [:specify_focus, true]].freeze

  def test_dof_shift_and_white_balance_values
    [
      [{ "dof" => on("focus_mm" => 2540) }, [*DOF_ON, [:focus_distance, 100.0]]],
      [{ "dof" => on }, [*DOF_ON, [:focus_distance, 3000 / 25.4]]],
      [{ "shift" => on("v" => 0.25) }, [[:vertical_offset, 0.25]]],
      [{ "shift" => on("v" => 2**70) }, [[:vertical_offset, 0.0]]],
      [{ "wb" => on("kelvin" => 6500) }, [[:white_balance, color(6500)]], [:whitebalance_preset]],
      [{ "wb" => on("kelvin" => 500) }, [[:white_balance, color(1000)]], [:whitebalance_preset]],
      [{ "wb" => on }, [[:white_balance, color(6500)]], [:whitebalance_preset]],
      [{ "wb" => on("kelvin" => 2700), "exposure" => on("ev" => 31) }, [[:white_balance, color(2700)]],
       %i[exposure_mode whitebalance_preset]]
    ].each do |preset, cam_writes, mode_writes = []|
      @scene = S::Scene.new
      cams = [@scene.add(CAM, CAM_NAME), @scene.add(CAM, "second")] # no exposure to keep
      mode = @scene.add(MODE, "mode")
      assert_equal "cam", apply(preset), "preset #{preset.inspect}"
      exp = cams.flat_map { |c| cam_writes.map { |p, v| w(c, p, v) } } + mode_writes.map { |p| w(mode, p, 0) }
      assert_equal exp, journal, "preset #{preset.inspect}"
    end
    assert_in_delta 3000 / 25.4, 118.11, 0.01
  end

  # A preset number that is NaN or infinite, and a distance that is not above
  # zero, count as missing: the log and every write are those of the same
  # preset without the key. No such value reaches the renderer.
  def test_unusable_preset_numbers_count_as_missing
    inf = Float::INFINITY
    non_finite = [NAN, inf, -inf]
    manual = { "mode" => "manual", "iso" => 200, "shutter" => 60, "f" => 5.6 }
    auto = { "ev" => 9, "iso" => 400 }
    [
      # sections of the preset, the section and key varied, the values tried
      [{ "wb" => on("kelvin" => 3200) }, "wb", "kelvin", non_finite],
      [{ "shift" => on("v" => 0.25) }, "shift", "v", non_finite],
      [{ "dof" => on("focus_mm" => 2540) }, "dof", "focus_mm", non_finite + [0, -0.0, -1000, -Float::MIN]],
      [{ "clip" => on("near_mm" => 254) }, "clip", "near_mm", non_finite + [0, -0.0, -254]],
      [{ "hdri" => on("file" => __FILE__, "rot" => 90) }, "hdri", "rot", non_finite + [Float::MAX, -1e308]],
      [{ "exposure" => on(manual) }, "exposure", "iso", non_finite],
      [{ "exposure" => on(manual) }, "exposure", "shutter", non_finite],
      [{ "exposure" => on(manual) }, "exposure", "f", non_finite],
      [{ "exposure" => on(auto) }, "exposure", "ev", non_finite],
      [{ "exposure" => on(auto) }, "exposure", "iso", non_finite],
      [{ "exposure" => on(manual), "dof" => on("f" => 4) }, "dof", "f", non_finite],
      [{ "exposure" => on(auto), "dof" => on("f" => 4) }, "dof", "f", non_finite],
      [{ "dof" => on("f" => 4) }, "dof", "f", non_finite]
    ].each_with_index do |(preset, section, key, values), row|
      # Under GC.stress a third of the rows, one value each, a different kind
      # from row to row: every call there is slow.
      next if KadroTest::QUICK && row % 3 != 0

      without = preset.merge(section => preset[section].except(key))
      want = apply_in_full_scene(without)
      refute_empty want[1], "#{section} #{key}: the preset writes"
      values = [values[row % values.size]] if KadroTest::QUICK
      values.each do |bad|
        with = preset.merge(section => preset[section].merge(key => bad))
        assert_equal want, apply_in_full_scene(with), "#{section} #{key} => #{bad}"
      end
    end
  end

  # The log and the journal (objects by name) of a preset applied to a scene
  # that has every kind of object.
  def apply_in_full_scene(preset)
    @scene = S::Scene.new
    camera(CAM_NAME, iso: 100.0, shutter: 125.0, f: 8.0)
    @scene.add(MODE, "mode")
    @scene.add(CLIP, "view")
    link = @scene.add(LINK, "sky", bitmap: @scene.add(BITMAP, "bm"), uvwgen: @scene.add(UVW, "uv"))
    @scene.add(DOME, "Dome", dome_tex: link)
    log = apply(preset, pitch: 10)
    [log, @scene.journal.map { |o, p, v| [o.name, p, v, v.class] }]
  end

  # Finite values out of the exposure rule's ranges still leave the exposure
  # unsettled, as before: only the camera item "cam" and the other writes.
  def test_finite_exposure_values_out_of_range_are_not_settled
    manual = { "mode" => "manual", "iso" => 100, "shutter" => 125, "f" => 8 }
    [
      { "exposure" => on(manual.merge("iso" => 0)) },
      { "exposure" => on(manual.merge("shutter" => -125)) },
      { "exposure" => on(manual.merge("f" => 0)) },
      { "exposure" => on("iso" => 1e7) },
      { "exposure" => on("ev" => -20.5) },
      { "exposure" => on("ev" => 1e300) },
      { "exposure" => on, "dof" => on("f" => 10_000) },
      { "dof" => on("f" => -2.8) }
    ].each do |preset|
      log, writes = apply_in_full_scene(preset)
      assert_equal "cam", log, preset.inspect
      refute writes.any? { |_, p, _, _| %i[ISO shutter_speed f_number exposure].include?(p) }, preset.inspect
    end
  end

  def test_no_colour_write_without_the_class_or_when_new_fails
    [:missing, :raise, :exception].each do |fault|
      @scene = S::Scene.new
      S.remove_classes
      S.define_classes
      fault == :missing ? S.remove_classes : VRay::Color.fail_on(:new, fault)
      cam = camera
      mode = @scene.add(MODE, "mode")
      log = apply({ "wb" => on, "shift" => on("v" => 0.5) })
      assert_equal "cam", log, fault
      assert_equal [w(cam, :vertical_offset, 0.5), w(mode, :whitebalance_preset, 0)], journal, fault
    end
  end

  # ---- Renderer faults ---------------------------------------------------------

  def test_failing_renderer_calls_leave_out_only_their_own_effect
    [:raise, :exception].each do |how|
      @scene = S::Scene.new
      out = @scene.add(OUT, "out")
      cam = camera.fail_on(:[]=, how, only: :ISO)
      view = @scene.add(CLIP, "view")
      preset = { "exposure" => on, "clip" => on }
      log = apply(preset, size: [640, 480])
      assert_equal "size 640x480, cam iso=100.0 s=64.00 f=8, clip", log, how
      assert_equal size_writes(out, 640, 480) +
                   [w(cam, :exposure, true), w(cam, :shutter_speed, 64.0), w(cam, :f_number, 8.0),
                    w(view, :clipping, true), w(view, :clipping_near, 1000 / 25.4)], journal, how
    end
  end

  def test_a_failing_grep_is_an_empty_list
    [:raise, :exception].each do |how|
      @scene = S::Scene.new
      @scene.add(OUT, "out")
      camera
      @scene.add(CLIP, "view")
      @scene.add(DOME, "dome")
      @scene.fail_on(:grep, how)
      log = apply({ "exposure" => on, "clip" => on, "hdri" => on("file" => __FILE__) }, size: [640, 480])
      assert_equal "clip, hdri domes=0 bitmaps=0 uvw=0 file=set", log, how
      assert_empty journal, how
      assert_nil Native.vray_out_size(@scene)
    end
  end

  # ---- HDRI dome ----------------------------------------------------------------

  IDENTITY = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0].freeze

  def hdri(section) = apply({ "hdri" => on(section) })

  def test_hdri_links_file_and_rotation
    bitmap = @scene.add(BITMAP, "bm")
    uvw = @scene.add(UVW, "uv")
    dome = @scene.add(DOME, "Dome", dome_tex: @scene.add(LINK, "sky", bitmap: bitmap, uvwgen: uvw))
    @scene.add(BITMAP, "Dome map") # found by a link: the name fallback is not used
    file = __FILE__.dup
    assert_equal "hdri domes=1 bitmaps=1 uvw=1 file=set", hdri("file" => file, "rot" => 30)
    assert_equal [w(dome, :use_dome_tex, true), w(bitmap, :file, file),
                  w(uvw, :uvw_matrix, VRay::Matrix.new(*Native.hdri_matrix(30)))], journal
    assert_same file, bitmap[:file]
  end

  def test_hdri_file_and_rot_table
    missing = File.join(Dir.tmpdir, "no-such-kadro-#{Process.pid}.hdr")
    [
      [{ "file" => missing }, "kept", IDENTITY],
      [{ "file" => "" }, "kept", IDENTITY],
      [{ "file" => :sym }, "kept", IDENTITY],
      [{ "file" => "a\0b" }, "kept", IDENTITY], # exist? raises for a NUL byte
      [{}, "kept", IDENTITY],
      [{ "file" => __FILE__, "rot" => "90" }, "set", IDENTITY],
      [{ "file" => __FILE__, "rot" => 90 }, "set", [0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0]]
    ].each do |section, file_state, matrix|
      @scene = S::Scene.new
      bitmap = @scene.add(BITMAP, "bm")
      uvw = @scene.add(UVW, "uv")
      dome = @scene.add(DOME, "Dome", dome_tex: @scene.add(LINK, "sky", bitmap: bitmap, uvwgen: uvw))
      assert_equal "hdri domes=1 bitmaps=1 uvw=1 file=#{file_state}", hdri(section), section.inspect
      exp = [w(uvw, :uvw_matrix, VRay::Matrix.new(*matrix))]
      exp = [w(dome, :use_dome_tex, true), w(bitmap, :file, section["file"])] + exp if file_state == "set"
      assert_equal exp, journal, section.inspect
    end
  end

  def test_hdri_name_fallback_table
    [
      # dome's links: bitmap?, uvw?; expected counts
      [false, false, 2, 1], [true, false, 1, 1], [false, true, 2, 1], [true, true, 1, 1]
    ].each do |link_bitmap, link_uvw, n_bitmaps, n_uvws|
      @scene = S::Scene.new
      linked_bm = @scene.add(BITMAP, "linked bm")
      linked_uv = @scene.add(UVW, "linked uv")
      link = @scene.add(LINK, "sky", bitmap: (linked_bm if link_bitmap), uvwgen: (linked_uv if link_uvw))
      @scene.add(DOME, "Dome", dome_tex: link)
      by_name = [@scene.add(BITMAP, "DomeMap"), @scene.add(BITMAP, "Dom"), @scene.add(BITMAP, "Dome")]
      uv_by_name = @scene.add(UVW, "Dome uvw")
      row = "row #{[link_bitmap, link_uvw].inspect}"
      assert_equal "hdri domes=1 bitmaps=#{n_bitmaps} uvw=#{n_uvws} file=set", hdri("file" => __FILE__), row
      files = journal.select { |_, p, _, _| p == :file }.map(&:first)
      assert_equal link_bitmap ? [linked_bm] : [by_name[0], by_name[2]], files, row
      uvws = journal.select { |_, p, _, _| p == :uvw_matrix }.map(&:first)
      assert_equal [link_uvw ? linked_uv : uv_by_name], uvws, row
    end
  end

  def test_hdri_names_that_match_nothing
    [:raise, :exception].each do |how|
      @scene = S::Scene.new
      @scene.add(DOME, "Dome").fail_on(:name, how)
      @scene.add(DOME, "")
      @scene.add(BITMAP, "")
      @scene.add(BITMAP, "Dome").fail_on(:name, how)
      @scene.add(UVW, "x")
      log = hdri("file" => __FILE__)
      assert_equal "hdri domes=2 bitmaps=0 uvw=0 file=set", log, how
      assert_equal 2, journal.size, how # the two dome switches only
    end
    @scene = S::Scene.new
    @scene.add(BITMAP, "Dome")
    assert_equal "hdri domes=0 bitmaps=0 uvw=0 file=set", hdri("file" => __FILE__)
    assert_empty journal
  end

  def test_hdri_link_objects_of_the_wrong_type_or_failing
    [
      [->(bm, _uv) { bm.fail_on(:type, :raise) }, 0, 1],
      [->(bm, _uv) { bm.fail_on(:type, :exception) }, 0, 1],
      [->(_bm, uv) { uv.fail_on(:type, :raise) }, 1, 0]
    ].each_with_index do |(fault, n_bm, n_uv), i|
      @scene = S::Scene.new
      bm = @scene.add(BITMAP, "bm")
      uv = @scene.add(UVW, "uv")
      fault.(bm, uv)
      @scene.add(DOME, "Dome", dome_tex: @scene.add(LINK, "sky", bitmap: bm, uvwgen: uv))
      log = hdri({})
      assert_equal "hdri domes=1 bitmaps=#{n_bm} uvw=#{n_uv} file=kept", log, "row #{i}"
    end
    @scene = S::Scene.new
    @scene.add(DOME, "Dome", dome_tex: @scene.add(LINK, "sky", bitmap: @scene.add(UVW, "u"), uvwgen: 5))
    assert_equal "hdri domes=1 bitmaps=0 uvw=0 file=kept", hdri({})
    @scene.add(DOME, "D2").fail_on(:[], :raise, only: :dome_tex)
    assert_equal "hdri domes=2 bitmaps=0 uvw=0 file=kept", hdri({})
  end

  def test_hdri_two_domes_sharing_a_bitmap_count_it_twice
    bitmap = @scene.add(BITMAP, "bm")
    uvw = @scene.add(UVW, "uv")
    link = @scene.add(LINK, "sky", bitmap: bitmap, uvwgen: uvw)
    domes = [@scene.add(DOME, "A", dome_tex: link), @scene.add(DOME, "B", dome_tex: link)]
    assert_equal "hdri domes=2 bitmaps=2 uvw=2 file=set", hdri("file" => __FILE__)
    m = VRay::Matrix.new(*IDENTITY)
    assert_equal domes.map { |d| w(d, :use_dome_tex, true) } + [w(bitmap, :file, __FILE__)] * 2 +
                 [w(uvw, :uvw_matrix, m)] * 2, journal
  end

  def test_hdri_matrix_class_missing_or_failing
    [:missing, :raise, :exception].each do |fault|
      @scene = S::Scene.new
      S.remove_classes
      S.define_classes
      fault == :missing ? S.remove_classes : VRay::Matrix.fail_on(:new, fault)
      bitmap = @scene.add(BITMAP, "bm")
      @scene.add(UVW, "Dome uv")
      @scene.add(DOME, "Dome", dome_tex: @scene.add(LINK, "sky", bitmap: bitmap))
      log = hdri("file" => __FILE__)
      assert_equal "hdri domes=1 bitmaps=1 uvw=1 file=set", log, fault
      refute journal.any? { |_, p, _, _| p == :uvw_matrix }, fault
    end
  end

  # ---- Preset lookups are not protected ----------------------------------------

  def raising_hash(entries) = Hash.new { |_, key| raise KeyError, "no #{key}" }.merge!(entries)

  def test_a_raising_default_procedure_passes_through
    out = @scene.add(OUT, "out")
    camera
    @scene.add(CLIP, "view")
    [
      [raising_hash("clip" => on), "no exposure", 0],
      [{ "exposure" => raising_hash("on" => true, "mode" => "manual") }, "no iso", 0],
      # aperture only: ISO, shutter, f-number and the two switches are written
      # before the focus lookup raises
      [{ "dof" => raising_hash("on" => true, "f" => 4) }, "no focus_mm", 5],
      [{ "shift" => raising_hash("on" => true) }, "no v", 0],
      # the clipping switch is written before the near lookup raises
      [{ "clip" => raising_hash("on" => true) }, "no near_mm", 1],
      [{ "clip" => on, "hdri" => raising_hash("on" => true, "file" => __FILE__) }, "no rot", 2]
    ].each do |preset, message, later_writes|
      @scene.journal.clear
      e = assert_raises(KeyError) { Native.vray_apply(@scene, preset, 0, [640, 480]) }
      assert_equal message, e.message
      assert_equal size_writes(out, 640, 480), journal.first(14), message
      assert_equal later_writes, journal.size - 14, message
    end
  end

  # A raise out of a preset lookup crosses native frames: nothing they made
  # may leak. Resident memory stays flat over many raising calls.
  def test_raising_lookups_leave_memory_flat
    @scene.add(OUT, "out")
    camera
    @scene.add(CLIP, "view")
    @scene.add(DOME, "Dome")
    @scene.add(BITMAP, "Dome map")
    hdri = raising_hash("on" => true, "file" => __FILE__)
    preset = { "exposure" => on, "dof" => on, "wb" => on, "clip" => on, "hdri" => hdri }
    call = proc do
      Native.vray_apply(@scene, preset, 5, [1920, 1080])
    rescue KeyError
      @scene.journal.clear
    end
    KadroTest.rounds(3000, 2).times(&call)
    # Two equal windows: a leak grows both alike, while the allocator's
    # one-off growth (a new arena or heap page, seen now and then on some
    # builds) shows in one of them only.
    grown = Array.new(2) do
      GC.start
      before = rss_kb
      KadroTest.rounds(20_000, 3).times(&call)
      GC.start
      rss_kb - before
    end.min
    # The sanitizer build keeps freed memory in quarantine; stress runs are short.
    unless KadroTest::QUICK || ENV["KADRO_ASAN"] == "1"
      assert_operator grown, :<, 768, "resident memory grew by #{grown} kB"
    end
    assert_nil $!
  end

  def rss_kb = File.read("/proc/self/status")[/^VmRSS:\s+(\d+)/, 1].to_i

  # ---- The built library ----------------------------------------------------------

  # Names the library also holds as plain text for other reasons: two preset
  # keys, a function name and a word of the HDRI log item.
  ALSO_PLAIN = %w[exposure use_dof lens_shift bitmap].freeze

  def test_the_library_holds_no_plain_renderer_name
    bytes = KadroTest::BuiltFile.stripped_bytes(KadroTest.library_path)
    assert bytes.include?("\0version\0"), "the search sees the library's own strings"
    (PLAIN_NAMES.select { |n| n.size >= 6 } - ALSO_PLAIN).each do |name|
      needle = name.size >= 10 ? name : "\0#{name}\0"
      refute bytes.include?(needle.b), "#{name} is in the library as plain text"
    end
  end

  def test_the_stand_in_is_separate_from_the_library
    lib = File.expand_path("../../lib", __dir__)
    so_dir = File.dirname($LOADED_FEATURES.grep(/tavor_kadro_core\.so\z/).first)
    out, status = Open3.capture2e(RbConfig.ruby, "-I", so_dir, "-I", lib, "-e", <<~RUBY)
      require "tavor_kadro_core"
      print defined?(Tavor::Kadro::VRayStandIn).inspect, " "
      require "tavor/kadro/vray_stand_in"
      print defined?(Tavor::Kadro::VRayStandIn)
    RUBY
    assert status.success?, out
    assert_equal "nil constant", out
  end
end
