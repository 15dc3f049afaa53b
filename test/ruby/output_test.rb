require "test_helper"

class OutputTest < KadroCase
  INT_MAX = 2**31 - 1
  NAN = Float::NAN
  INF = Float::INFINITY
  FORBIDDEN = ((0x00..0x1F).to_a + '"*/:<>?\\|'.bytes).freeze
  # The names Windows opens as devices: the ports take a digit 1 to 9 or a
  # superscript one, two or three.
  PORT_DIGITS = [*"1".."9", "\u00B9", "\u00B2", "\u00B3"].freeze
  DEVICES = (%w[CON PRN AUX NUL] + %w[COM LPT].product(PORT_DIGITS).map(&:join)).map(&:b).freeze

  def expand(template, project = "Villa", scene = "Living", w = 1920, h = 1080, n = 7)
    Native.expand_name(template, project, scene, w, h, n)
  end

  # ---- Name templates ----------------------------------------------------------

  def test_expand_name_table
    letters = "abcdefghijklmnopqrstuvwxyz" * 5
    [
      [["{project}_{scene}_{w}x{h}_{n}"], "Villa_Living_1920x1080_07"],
      [["{Dự án}-{Scene}-{Rộng}x{Cao}-{STT}"], "Villa-Living-1920x1080-07"],
      [["{n}", "", "", 0, 0, 0], "00"],
      [["{n}", "", "", 0, 0, 123], "123"],
      [["{n}", "", "", 0, 0, -3], "-3"],
      [["{w}x{h}", "", "", -5, 0, 1], "-5x0"],
      [["{Project} {SCENE} {scene"], "{Project} {SCENE} {scene"],
      [["{scene}", "", "a/b:c*?"], "a_b_c__"],
      [["{scene}", "", "{w}"], "{w}"],
      [["{scene}", "{project}", "{project}"], "{project}"],
      [["Render: final/night"], "Render_ final_night"],
      [["<a>|\"b\"\\c\t\x7F\xFF".b], "_a___b__c_\x7F\xFF".b],
      [["{{w}}"], "{1920}"],
      [[letters[0, 130]], letters[0, 120]],
      [["a" * 119 + "ộ" + "tail"], "a" * 119],
      [["{project}", "x" * 200], "x" * 120],
      [["{project}", "é" * 100], "é" * 60],
      [["{project}", "a" + "é" * 100], "a" + "é" * 59],
      [["{scene}. . ."], "Living"],
      [["...", "", ""], "scene"],
      [["", "", ""], "scene"],
      [["{scene}", "", ""], "scene"],
      [["con"], "_con"],
      [["Nul.final"], "_Nul.final"],
      [["COM1"], "_COM1"],
      [["lpt9.night"], "_lpt9.night"],
      [["aux "], "_aux"],
      [["COM0"], "COM0"], [["COM10"], "COM10"], [["CONSOLE"], "CONSOLE"], [["LPT"], "LPT"],
      [["{scene}", "", "prn"], "_prn"],
      [["CON .txt"], "_CON .txt"], [["nul .v2"], "_nul .v2"], [["{project}.{n}", "Aux  "], "_Aux  .07"],
      [["COM\u00B9"], "_COM\u00B9"], [["lpt\u00B3.night"], "_lpt\u00B3.night"], [["Com\u00B2 . "], "_Com\u00B2"],
      [["COM\u2074"], "COM\u2074"], [["COM\u00B9\u00B9"], "COM\u00B9\u00B9"], [["COM \u00B9"], "COM \u00B9"],
      [["LPT\u00B90"], "LPT\u00B90"], [["CON X.txt"], "CON X.txt"], [["xNUL .txt"], "xNUL .txt"],
      [["{w}", "", "", 1920.9, 0, 0], "1920"],
      [["{n}", "", "", 0, 0, -0.9], "00"],
      [["{w} {h} {n}", "", "", -2**31, INT_MAX, -2**31], "-2147483648 2147483647 -2147483648"]
    ].each do |args, exp|
      args = args + ["Villa", "Living", 1920, 1080, 7].drop(args.size - 1)
      got = Native.expand_name(*args)
      assert_equal exp.b, got.b, "row #{args.inspect}"
    end
  end

  def test_expand_name_answers_a_new_utf8_string
    a = expand("{scene}")
    assert_equal Encoding::UTF_8, a.encoding
    assert_equal Encoding::UTF_8, expand("\xFF".b).encoding
    refute_same a, expand("{scene}")
  end

  def test_reserved_name_prefix_comes_after_the_cut
    got = expand("PRN." + "a" * 116 + "bcdef")
    assert_equal 121, got.bytesize
    assert_equal "_PRN." + "a" * 116, got
    got = expand("LPT\u00B2 ." + "a" * 113 + "bcdef")
    assert_equal 121, got.bytesize
    assert_equal "_LPT\u00B2 ." + "a" * 113, got
  end

  # Every device name, in any case, alone, before an extension, or followed by
  # spaces before its first dot, gets the prefix; trailing spaces and dots of
  # the whole name go first, as for every name.
  def test_every_spelling_of_a_device_name_gets_the_prefix
    DEVICES.map { |d| d.dup.force_encoding(Encoding::UTF_8) }.each do |device|
      [device, device.downcase, "#{device}.txt", "#{device} .txt", "#{device}   . .v2",
       "#{device} ", "#{device}.", "#{device}.tar.gz"].each do |name|
        assert_equal "_#{name.sub(/[ .]+\z/, '')}", expand(name), "name #{name.inspect}"
      end
    end
  end

  def test_template_marker_byte_is_cleaned
    # A template cannot forge a marker: 0x01 is a control byte like the others.
    assert_equal "_P_S_W_H_N_X", expand("\x01P\x01S\x01W\x01H\x01N\x01X")
    assert_equal "_P", expand("{scene}", "", "\x01P")
  end

  # The interpreter's own message for a value that no C int holds (Windows'
  # interpreter words it without the value: its long has 32 bits).
  def int_range_message(value)
    1.round(value)
  rescue RangeError => e
    /\A#{Regexp.escape(e.message)}\z/
  end

  def test_argument_checks_and_their_order
    [
      [[nil, "", "", 1, 1, 1], TypeError, /nil.*expected String/],
      [["", 5, "", 1, 1, 1], TypeError, /Integer.*expected String/],
      [["", "", :s, nil, 1, 1], TypeError, /Symbol.*expected String/],  # Strings before numbers
      [["", "", "", nil, 1, 1], TypeError, /nil/],
      [["", "", "", 1, "2", 2**40], TypeError, /String/],              # height before number
      [["", "", "", 1, 1, 2**31], RangeError, int_range_message(2**31)],
      [["", "", "", -2**31 - 1, 1, 1], RangeError, int_range_message(-2**31 - 1)],
      [["", "", "", 1, 2**70, 1], RangeError, //],
      [["", "", "", 1, 1, 1e10], RangeError, //],
      [["", "", "", NAN, 1, 1], RangeError, //]
    ].each do |args, error, message|
      e = assert_raises(error, "row #{args.inspect}") { Native.expand_name(*args) }
      assert_match message, e.message, "row #{args.inspect}"
    end
  end

  def test_string_subclass_and_to_int_that_changes_the_template
    sub = Class.new(String)
    assert_equal "Villa", expand(sub.new("{project}"))
    template = +"{w}" + ("x" * 4000)
    width = Object.new
    # The conversion runs Ruby code that frees the template's old buffer; its
    # bytes must be read only afterwards.
    width.define_singleton_method(:to_int) { template.replace("{h}-{w}"); 640 }
    assert_equal "1080-640", Native.expand_name(template, "", "", width, 1080, 1)
  end

  # Whatever the inputs, the answer is one safe file-name component.
  def test_answer_is_always_a_safe_component
    rng = Random.new(7013)
    pieces = ["{project}", "{Dự án}", "{scene}", "{Scene}", "{w}", "{Rộng}", "{h}", "{Cao}", "{n}",
              "{STT}", "\x01", "\x01P", ".", " ", "/", "\\", ":", "con", "COM", "LPT", "1",
              "aux.", "ộ", "é", "\x80", "\xE1", "{", "}", "a", "\u00B9", "\u00B3", "\xC2"]
    random_text = lambda do
      Array.new(rng.rand(0..40)) do
        rng.rand < 0.5 ? pieces.sample(random: rng).b : rng.bytes(rng.rand(1..8))
      end.join.b
    end
    int32 = -> { rng.rand < 0.3 ? rng.rand(-2**31..INT_MAX) : rng.rand(-20..3000) }
    # Under GC.stress every allocation collects: a few rounds show the same.
    KadroTest.rounds(2000, 4).times do
      args = [random_text.call, random_text.call, random_text.call, int32.call, int32.call, int32.call]
      got = Native.expand_name(*args)
      label = -> { "args #{args.inspect} -> #{got.inspect}" }  # built only on a failure
      assert_safe_component got, label
    end
  end

  def assert_safe_component(got, label)
    assert_kind_of String, got, label
    assert_equal Encoding::UTF_8, got.encoding, label
    bytes = got.bytes
    refute_empty bytes, label
    assert_empty bytes & FORBIDDEN, label
    refute_includes [0x20, 0x2E], bytes.last, label
    stem = got.b.split(".", 2).first.to_s.sub(/ +\z/, "").upcase
    refute_includes DEVICES, stem, label
    if bytes.size > 120
      assert_equal 121, bytes.size, label
      assert DEVICES.include?(stem[1..]) && stem.start_with?("_"), label
    end
  end

  # ---- Sizes --------------------------------------------------------------------

  def test_size_for_table
    [
      [[1920, 1.5], [1920, 1280]], [[1000, 0.75], [750, 1000]], [[1080, 1], [1080, 1080]],
      [[1001, 2.0], [1001, 501]],          # 500.5 rounds away from zero
      [[999, 2.0], [999, 500]],            # 499.5 too
      [[1001, 0.5], [501, 1001]],
      [[16, 1.5], [16, 16]], [[1920, 1e-6], [16, 1920]],
      [[100_000, 1.0], [100_000, 100_000]], [[1920.9, 1.5], [1920, 1280]],
      [[1920, Rational(3, 2)], [1920, 1280]], [[1920, 999_999_999.0], [1920, 16]],
      [[15, 1.5], nil], [[100_001, 1.0], nil], [[-2**31, 1.0], nil],
      [[1920, 0], nil], [[1920, -1.5], nil], [[1920, 1e9], nil], [[1920, NAN], nil],
      [[1920, INF], nil]
    ].each do |args, exp|
      got = Native.size_for(*args)
      if exp.nil?
        assert_nil got, "row #{args.inspect}"
      else
        assert_equal exp, got, "row #{args.inspect}"
      end
    end
  end

  def test_size_for_conversion_errors
    [
      [[nil, 1.5], TypeError], [[1920, "1.5"], TypeError],
      [[nil, "x"], TypeError, /nil/],      # the long edge is converted first
      [[2**31, 1.0], RangeError], [[-2**31 - 1, 1.0], RangeError],
      [[2**80, 1.0], RangeError], [[1e10, 1.0], RangeError], [[NAN, 1.0], RangeError],
      [[INF, 1.0], RangeError]
    ].each do |args, error, message|
      e = assert_raises(error, "row #{args.inspect}") { Native.size_for(*args) }
      assert_match message, e.message if message
    end
  end

  def test_quick_size_table
    [
      [[1920, 1080, 0.5], [960, 540]],
      [[1920, 1080, nil], [960, 540]], [[1920, 1080, 0], [960, 540]], [[1920, 1080, -2], [960, 540]],
      [[1920, 1080, NAN], [960, 540]], [[1920, 1080, Rational(1, 4)], [960, 540]],
      [[1920, 1080, 2.5], [1920, 1080]], [[1920, 1080, INF], [1920, 1080]],
      [[1921, 1081, 0.5], [961, 541]],     # floor(960.5 + 0.5)
      [[1919, 1079, 0.5], [960, 540]],     # floor(959.5 + 0.5)
      [[20, 20, 0.5], [16, 16]], [[nil, "1080", 0.5], [16, 16]],
      [[-1920, 2**70, 1], [16, 16]],       # a big Integer is no number here
      [[1920.4, 1080.6, 1], [1920, 1081]]
    ].each do |args, exp|
      assert_equal exp, Native.quick_size(*args), "row #{args.inspect}"
    end
  end

  # Sizes that no 32-bit integer holds are clamped into the range; NaN reads
  # as 0 and then takes the 16-pixel floor.
  def test_quick_size_clamps_sizes_beyond_32_bits
    [
      [[NAN, 1080, 0.5], [16, 540]],
      [[INF, -INF, 1], [INT_MAX, 16]],
      [[1e300, 4_294_967_296.0, 1], [INT_MAX, INT_MAX]],
      [[2**62 - 1, 1, 1], [INT_MAX, 16]],
      [[2_147_483_647.4, 2_147_483_646.4, 1], [INT_MAX, 2_147_483_646]]
    ].each do |args, exp|
      assert_equal exp, Native.quick_size(*args), "row #{args.inspect}"
    end
  end

  def test_render_plan
    [["jpg", ".jpg"], ["exr", ".exr"], ["png", ".png"], ["EXR", ".png"], ["jpeg", ".png"],
     ["jpg\0", ".png"], ["", ".png"], [nil, ".png"], [:jpg, ".png"]].each do |format, exp|
      got = Native.render_plan(format)
      assert_equal exp, got, "format #{format.inspect}"
      assert_equal Encoding::ASCII_8BIT, got.encoding
    end
    a = Native.render_plan("jpg")
    refute_same a, Native.render_plan("jpg")
    a << "x"
    assert_equal ".jpg", Native.render_plan("jpg")
  end
end
