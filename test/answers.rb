# The public answers file, test/fixtures/answers.txt: a fixed list of calls
# spread over every module function, one line each, with the library's
# answer. test/ruby/answers_test.rb makes the calls again on whatever
# platform and build it runs on and compares every line, so one changed bit
# of one answer fails everywhere at once; `make answers` (tools/answers)
# writes the file again after a deliberate change.
#
# The inputs come from a generator of this file's own: SplitMix64 on
# Integers, and Floats made from Integers by exact steps (a conversion, a
# multiplication by a power of two) and single IEEE operations, which every
# platform rounds alike. Nothing goes through Random, Math or the C runtime,
# so every interpreter makes the same inputs.
#
# A line is `name(arguments) => answer`. The arguments' Floats are written
# with the interpreter's own shortest round-trip digits (the same everywhere),
# Strings with String#dump, whatever the locale. In the answer every Float is
# its bit pattern, f<16 hex digits>; NaN is written `nan`, whatever its sign
# and payload bits, which processors set differently and Ruby never shows.
module KadroTest
  module Answers
    FILE = File.expand_path("fixtures/answers.txt", __dir__)

    # SplitMix64: a seeded stream of 64-bit Integers.
    class Draw
      MASK = (1 << 64) - 1

      def initialize(seed)
        @state = seed & MASK
      end

      def next64
        @state = (@state + 0x9E3779B97F4A7C15) & MASK
        z = @state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^ (z >> 31)
      end

      # An Integer in lo..hi.
      def int(lo, hi) = lo + (next64 % (hi - lo + 1))

      # A Float in [lo, hi) with all 53 bits of a random fraction: the
      # fraction is exact, then one multiplication and one addition.
      def real(lo, hi) = lo + ((hi - lo) * ((next64 >> 11) * 2.0**-53))

      # A number with few decimals, as a person types one: an Integer or
      # thousandths in lo..hi (lo, hi Integers).
      def typed(lo, hi)
        return int(lo, hi) if int(0, 3).zero?
        int(lo * 1000, hi * 1000) / 1000.0
      end

      def pick(list) = list[int(0, list.size - 1)]
      def chance(percent) = int(1, 100) <= percent

      # One of the awkward values now and then, else the block's value.
      def or_edge(percent = 4)
        chance(percent) ? pick(EDGES) : yield
      end

      EDGES = [0, 0.0, -0.0, Float::INFINITY, -Float::INFINITY, Float::NAN, 1e-300, -1e300, 2**62, nil].freeze

      # A plan direction that is nowhere near zero.
      def plan_dir
        loop do
          d = [real(-1.0, 1.0), real(-1.0, 1.0)]
          return d if d[0].abs + d[1].abs > 0.1
        end
      end

      # A subject box: its eight corners, inches, in thousandths (as a model
      # holds them; the kernels' own arithmetic makes the long fractions).
      def box(span = 300)
        cx = int(-500_000, 500_000)
        cy = int(-500_000, 500_000)
        z0 = int(-50_000, 100_000)
        hx = int(5000, span * 1000)
        hy = int(5000, span * 1000)
        h = int(5000, span * 1000)
        [cx - hx, cx + hx].product([cy - hy, cy + hy], [z0, z0 + h]).map { |c| c.map { |v| v / 1000.0 } }
      end

      def centre(corners) = (0..2).map { |i| corners.sum { |c| c[i] } / 8.0 }
    end

    # The calls, in file order: [name, arguments] (arguments a fresh Array).
    def self.calls
      d = Draw.new(0x7A5F0D6B)
      list = []
      add = ->(name, count, &args) { count.times { list << [name, args.call] } }

      add.(:version, 1) { [] }
      add.(:focal_mm, 150) do
        [d.or_edge { d.real(0.001, 180.0) }, d.pick([1, 0, -1, 2.5]), d.or_edge { d.real(0.2, 5.0) }]
      end
      add.(:fov_for_focal, 150) do
        [d.or_edge { d.real(1.0, 600.0) }, d.pick([1, 0, -1]), d.or_edge { d.real(0.2, 5.0) }]
      end
      add.(:size_for, 100) { [d.int(1, 110_000), d.or_edge { d.chance(50) ? d.real(0.1, 10.0) : d.typed(1, 3) }] }
      words = ["Villa", "Nhà", "Living room", "a/b", "CON", "x" * 40, "", "Phòng ngủ", "A:B", "night."]
      pieces = ["{project}", "{scene}", "{w}", "{h}", "{n}", "{du_an}", "{canh}",
                "_", "-", "x", " ", "{", "}", "{bad}", "/"]
      add.(:expand_name, 80) do
        template = Array.new(d.int(0, 8)) { d.pick(pieces) }.join
        [template, d.pick(words), d.pick(words), d.int(-5, 9000), d.int(0, 5000), d.int(-3, 1500)]
      end
      add.(:ev_of, 150) do
        [d.or_edge { d.typed(25, 12_800) }, d.or_edge { d.real(0.01, 8000.0) }, d.or_edge { d.real(0.7, 64.0) }]
      end
      add.(:exposure_for, 150) do
        [d.or_edge { d.real(-6.0, 24.0) }, d.or_edge { d.real(0.7, 64.0) }, d.or_edge { d.typed(25, 12_800) }]
      end
      add.(:kelvin_rgb, 150) { [d.or_edge { d.chance(30) ? d.int(500, 45_000) : d.real(500.0, 45_000.0) }] }
      add.(:hdri_matrix, 150) { [d.or_edge { d.chance(20) ? d.int(-720, 720) : d.real(-1000.0, 1000.0) }] }
      add.(:lens_shift, 150) { [d.or_edge { d.real(-70.0, 70.0) }] }
      add.(:ota_verify, 4) do
        manifest = "TVU1\n" + Array.new(d.int(0, 40)) { d.int(32, 126).chr }.join
        signature = Array.new(86) { d.pick([*"A".."Z", *"a".."z", *"0".."9", "-", "_"]) }.join
        [manifest, d.pick(["kadro-ota-1", "kadro-ota-2", "other"]), signature]
      end
      add.(:vray_out_size, 30) do
        [scene_spec(output: { img_width: d.or_edge(15) { d.typed(1, 8000) },
                              img_height: d.or_edge(15) { d.typed(1, 8000) } })]
      end
      add.(:vray_apply, 90) do
        [scene_spec(camera: camera_readings(d)), preset(d), d.or_edge { d.real(-70.0, 70.0) }, out_size(d)]
      end
      add.(:render_plan, 4) { [d.pick(["jpg", "exr", "png", "JPG"])] }
      add.(:quick_size, 100) do
        [d.or_edge { d.typed(1, 9000) }, d.or_edge { d.typed(1, 9000) }, d.or_edge(10) { d.real(0.0, 1.2) }]
      end
      add.(:vray_merge, 40) do
        section = d.chance(70) ? { "on" => d.chance(50), "kelvin" => d.typed(1000, 9000) } : nil
        defaults = d.chance(50) ? { "kelvin" => 6500, "on" => false } : nil
        [section, defaults, { "kelvin" => d.typed(1000, 9000), "f" => d.real(1.0, 22.0) }]
      end
      add.(:vray_capture, 40) do
        readings = { "ev" => d.or_edge { d.real(-6.0, 24.0) }, "iso" => d.typed(25, 6400),
                     "shutter" => d.real(1.0, 4000.0), "f" => d.real(0.7, 32.0),
                     "kelvin" => d.or_edge(20) { d.typed(1000, 40_000) }, "use_dof" => d.chance(50),
                     "focus_mm" => d.or_edge { d.real(0.0, 100_000.0) }, "clip" => d.chance(50),
                     "near_mm" => d.or_edge { d.real(-10.0, 10_000.0) } }
        [d.chance(50) ? preset(d) : nil, readings]
      end
      add.(:vray_copy, 30) { [preset(d), preset(d), %w[exposure dof wb clip hdri].select { d.chance(50) }] }
      add.(:cam_keep, 10) { [Array.new(d.int(0, 4)) { { "name" => d.pick(words), "pref" => d.real(-90.0, 90.0) } }] }
      add.(:cam_plan, 1) { [] }
      add.(:cam_extent, 100) do
        corners = d.box
        dir = d.plan_dir
        eye = d.centre(corners).zip([-dir[0], -dir[1], 0.0]).map { |c, u| c + (u * d.real(100.0, 3000.0)) }
        eye[2] = d.real(-20.0, 400.0)
        [corners, eye, dir, d.or_edge { d.real(4.0, 300.0) }, d.real(0.3, 3.0),
         d.pick([0, 0.5, -1.0, d.real(-2.0, 2.0)])]
      end
      add.(:cam_fit, 100) do
        corners = d.box
        anchor = d.centre(corners)
        anchor[2] = d.real(0.0, 300.0)
        [corners, anchor, d.plan_dir, d.real(8.0, 200.0), d.real(0.3, 3.0), d.real(0.3, 1.5),
         d.or_edge { d.real(500.0, 1e5) }, d.pick([0, 0.5, -1.0, d.real(-2.0, 2.0)])]
      end
      add.(:cam_detail, 100) do
        [d.box(60), d.plan_dir, d.or_edge { d.real(4.0, 300.0) }, d.real(-50.0, 100.0), d.real(50.0, 400.0)]
      end
      add.(:cam_score, 150) do
        [d.or_edge { d.real(0.45, 1.0) }, d.real(0.0, 1.0), d.real(-360.0, 360.0), d.real(-90.0, 90.0),
         d.chance(20) ? nil : d.real(0.0, 3000.0), d.chance(30)]
      end
      add.(:cam_wall_angle, 40) do
        [Array.new(d.int(0, 20)) { [d.typed(-1, 1), d.typed(-1, 1), d.or_edge { d.typed(0, 20_000) }] }]
      end
      add.(:cam_clip, 100) do
        corners = d.box
        dir = d.plan_dir
        c = d.centre(corners)
        eye = [c[0] - (dir[0] * d.real(200.0, 1500.0)), c[1] - (dir[1] * d.real(200.0, 1500.0)), d.real(0.0, 200.0)]
        wall = eye.zip([dir[0], dir[1], 0.0]).map { |e, u| e + (u * d.real(1.0, 60.0)) }
        normal = d.chance(50) ? dir.map { |v| -v } : [d.real(-1.0, 1.0), d.real(-1.0, 1.0)]
        [corners, eye, dir, wall, normal, d.real(8.0, 200.0), d.real(0.3, 3.0)]
      end
      add.(:cam_plan_ext, 1) { [] }
      add.(:cam_fit_tilt, 100) do
        corners = d.box
        [corners, d.centre(corners), d.plan_dir, d.or_edge { d.real(0.5, 89.5) }, d.real(8.0, 200.0), d.real(0.3, 3.0),
         d.real(0.3, 1.5), d.real(500.0, 1e5)]
      end
      add_subnormal_calls(add)
      list
    end

    # The subnormal numbers: above zero and below 2.2250738585072014e-308 in
    # magnitude, where a caller that flushes subnormals to zero (or reads them
    # as zero) gets other answers. A few fixed ones, and multiples of the
    # least, 5e-324, by an Integer below 2^52 (both steps exact).
    SUBNORMALS = [1e-310, -1e-310, -2.5e-320, 5e-324, -5e-324, 2.2250738585072014e-308 / 4,
                  2.2250738585072014e-308 - 5e-324].freeze

    class Draw
      def subnormal
        return pick(SUBNORMALS) if chance(40)
        (chance(50) ? 1 : -1) * int(1, (2**52) - 1) * 5e-324
      end

      def positive_subnormal = subnormal.abs
    end

    # The calls after all the others, so that no earlier line moved when they
    # came: subnormal arguments (and answers, lens_shift's first) for the
    # functions whose arithmetic reaches them, each call with a draw of its own.
    def self.add_subnormal_calls(add)
      d = Draw.new(0x5B0B0D31)
      add.(:lens_shift, 40) { [d.subnormal] }
      add.(:ev_of, 40) do
        args = [d.typed(25, 12_800), d.real(0.01, 8000.0), d.real(0.7, 64.0)]
        args[d.int(0, 2)] = d.positive_subnormal
        args
      end
      add.(:exposure_for, 40) do
        args = [d.real(-6.0, 24.0), d.real(0.7, 64.0), d.typed(25, 12_800)]
        args[d.int(0, 2)] = d.chance(30) ? d.subnormal : d.positive_subnormal
        args
      end
      add.(:focal_mm, 30) do
        args = [d.real(0.001, 180.0), d.pick([1, 0, -1]), d.real(0.2, 5.0)]
        args[d.int(0, 2)] = d.subnormal
        args
      end
      add.(:fov_for_focal, 30) do
        args = [d.real(1.0, 600.0), d.pick([1, 0, -1]), d.real(0.2, 5.0)]
        args[d.chance(60) ? 1 : d.pick([0, 2])] = d.subnormal
        args
      end
      add.(:size_for, 10) { [d.int(1, 110_000), d.subnormal] }
      add.(:quick_size, 10) { [d.typed(1, 9000), d.typed(1, 9000), d.subnormal] }
      add.(:cam_score, 30) do
        args = [d.real(0.5, 1.0), d.real(0.0, 1.0), d.real(-360.0, 360.0), d.real(-90.0, 90.0), d.real(0.0, 3000.0),
                d.chance(30)]
        args[d.int(1, 4)] = d.subnormal
        args
      end
      add.(:cam_extent, 20) do
        corners = d.box
        dir = d.plan_dir
        eye = d.centre(corners).zip([-dir[0], -dir[1], 0.0]).map { |c, u| c + (u * d.real(100.0, 3000.0)) }
        [corners, eye, dir, d.real(8.0, 200.0), d.real(0.3, 3.0), d.subnormal]
      end
      add.(:vray_apply, 20) do
        preset = { "dof" => { "on" => true, "f" => d.real(0.7, 32.0), "focus_mm" => d.subnormal },
                   "shift" => { "on" => true, "v" => d.subnormal }, "verticals" => { "on" => true },
                   "clip" => { "on" => true, "near_mm" => d.subnormal } }
        [scene_spec(camera: camera_readings(d)), preset, d.subnormal, nil]
      end
    end

    # The camera's own readings in a renderer scene.
    def self.camera_readings(d)
      { ISO: d.or_edge(10) { d.typed(25, 6400) * 1.0 }, shutter_speed: d.or_edge(10) { d.real(1.0, 4000.0) },
        f_number: d.or_edge(10) { d.real(0.7, 32.0) } }
    end

    def self.out_size(d)
      d.chance(20) ? [d.int(1, 9000), d.int(1, 9000)] : d.pick([nil, nil, nil, [0, 10], [1920.7, 1080]])
    end

    # A camera preset with some sections on.
    def self.preset(d)
      sections = {
        "exposure" => lambda do
          { "mode" => d.pick(%w[ev manual]), "ev" => d.or_edge { d.real(-6.0, 24.0) },
            "iso" => d.or_edge { d.typed(25, 6400) }, "shutter" => d.or_edge { d.real(1.0, 4000.0) },
            "f" => d.or_edge { d.real(0.7, 32.0) } }
        end,
        "dof" => -> { { "f" => d.or_edge(10) { d.real(0.7, 32.0) }, "focus_mm" => d.or_edge { d.real(10.0, 100_000.0) } } },
        "wb" => -> { { "kelvin" => d.or_edge { d.real(500.0, 45_000.0) } } },
        "shift" => -> { { "v" => d.or_edge { d.real(-1.0, 1.0) } } },
        "verticals" => -> { {} },
        "clip" => -> { { "near_mm" => d.or_edge { d.real(0.0, 10_000.0) } } },
        "hdri" => -> { { "file" => "no such sky.hdr", "rot" => d.or_edge { d.real(-720.0, 720.0) } } }
      }
      sections.each_with_object({}) do |(key, section), preset|
        preset[key] = { "on" => d.chance(85) }.merge(section.call) if d.chance(60)
      end
    end

    # A renderer scene is built afresh for each run of a call (the library
    # writes into it): the recipe names what goes in.
    SceneSpec = Struct.new(:output, :camera)
    # A write into a renderer object: its type, the parameter, the value.
    Write = Struct.new(:type, :param, :value)
    # An error that a call raised.
    Raised = Struct.new(:error_class)

    def self.scene_spec(output: nil, camera: nil) = SceneSpec.new(output, camera)

    def self.build_scene(recipe)
      require "tavor/kadro/vray_stand_in"
      s = Tavor::Kadro::VRayStandIn
      scene = s::Scene.new
      scene.add(:SettingsOutput, "output", recipe.output || {})
      scene.add(:CameraPhysical, "/CameraPhysical", recipe.camera) if recipe.camera
      if recipe.camera
        scene.add(:SettingsCamera, "camera settings")
        scene.add(:RenderView, "view")
        scene.add(:LightDome, "Sky")
        scene.add(:BitmapBuffer, "Sky bitmap")
        scene.add(:UVWGenEnvironment, "Sky placement")
      end
      scene
    end

    # One call made: its answer, with the writes into the renderer scene
    # after it for the functions that write there; a raised error by its class.
    # `around`, if given, is called with a callable that makes the library call.
    def self.answer(name, args, around = nil)
      scenes = []
      real_args = args.map do |a|
        next a unless a.is_a?(SceneSpec)
        scenes << build_scene(a)
        scenes.last
      end
      call = -> { Native.public_send(name, *real_args) }
      value = around ? around.(call) : call.()
      return value if scenes.empty?

      [value, scenes.flat_map(&:journal).map { |object, param, x| Write.new(object.stand_in_type, param, x) }]
    rescue StandardError => e
      Raised.new(e.class)
    end

    # An argument as text, or (floats: true) an answer, with Floats as bits.
    def self.encode(v, floats: true)
      case v
      when Float then !floats ? v.inspect : (v.nan? ? "nan" : "f#{[v].pack('G').unpack1('H*')}")
      when Array then "[#{v.map { |x| encode(x, floats: floats) }.join(', ')}]"
      when Hash then "{#{v.map { |k, x| "#{encode(k, floats: floats)}=>#{encode(x, floats: floats)}" }.join(', ')}}"
      when String then v.encoding == Encoding::UTF_8 ? v.dump : "#{v.dump}(#{v.encoding})"
      when Integer, Symbol, nil, true, false then v.inspect
      when SceneSpec then "scene(#{encode(v.to_h.compact, floats: floats)})"
      when Raised then "raised #{v.error_class}"
      when Write then "#{v.type}.#{v.param}=#{encode(v.value, floats: floats)}"
      when Tavor::Kadro::VRayStandIn::Value then "#{v.class.name}#{encode(v.values, floats: floats)}"
      else raise "no encoding for #{v.class}"
      end
    end

    # The file's lines, made here and now.
    # (The renderer's colour and matrix classes are defined for the calls and
    # removed again unless they were there before.)
    # `around`: see answer.
    def self.lines(around: nil)
      require "tavor/kadro/vray_stand_in"
      stand_in = Tavor::Kadro::VRayStandIn
      had_classes = defined?(::VRay::Color)
      stand_in.define_classes unless had_classes
      calls.map do |name, args|
        "#{name}(#{encode(args, floats: false)[1...-1]}) => #{encode(answer(name, args, around))}"
      end
    ensure
      stand_in.remove_classes unless had_classes
    end

    HEADER = <<~TEXT
      # The library's public answers, one call a line (test/answers.rb says how
      # they are made). Written by `make answers`; checked by test/ruby/answers_test.rb.
    TEXT
  end
end
