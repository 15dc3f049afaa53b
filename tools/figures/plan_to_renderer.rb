# frozen_string_literal: true

module KadroFigures
  module_function

  # Unit of a number, and its colour in the round-trip figure.
  UNITS = {
    mm: ["#d35400", "millimetres"],
    in: ["#1f5fa8", "inches (model units)"],
    half: ["#1e8449", "half frames"],
    deg: ["#8e44ad", "degrees"],
    plain: ["#7f8c8d", "plain numbers, pixels"]
  }.freeze

  # The guide's interior level shot, from the preset to vray_apply's log, run
  # here as the guide runs it (with the renderer stand-in).
  def level_round_trip
    s = interior_shot("frontal")
    table_mm = box(2100, 3900, 3500, 4400, 0, 750)
    s[:table_mm] = bounds(table_mm).map { |lo, hi| hi - lo }
    table = inches(table_mm)
    anchor = [3000 / MM, 3950 / MM, s[:eye_mm] / MM]
    away = [0, -1]
    s[:anchor_z] = anchor[2]
    s[:d] = N.cam_fit(table, anchor, away, s[:lens], s[:aspect], s[:fill_limit], 20_000 / MM, s[:shift_limit])
    eye = [anchor[0] + s[:d] * away[0], anchor[1] + s[:d] * away[1], anchor[2]]
    s[:away] = away
    s[:look] = [-away[0], -away[1]]
    s[:eye] = eye
    s[:extent] = N.cam_extent(table, eye, s[:look], s[:lens], s[:aspect], s[:shift_limit])
    s[:fov] = N.fov_for_focal(s[:lens], 1, s[:aspect])
    s[:size] = N.size_for(1920, s[:aspect])
    s[:focus_mm] = s[:d] * MM
    stand_in = Tavor::Kadro::VRayStandIn
    scene = stand_in::Scene.new
    scene.add(:SettingsOutput, "output")
    camera = scene.add(:CameraPhysical, "/CameraPhysical", ISO: 100.0, shutter_speed: 125.0, f_number: 8.0)
    preset = {
      "exposure" => { "on" => true, "mode" => "ev", "ev" => 9, "iso" => 100 },
      "dof" => { "on" => true, "f" => 4, "focus_mm" => s[:focus_mm] },
      "shift" => { "on" => true, "v" => s[:extent][2] },
      "verticals" => { "on" => false }
    }
    s[:log] = N.vray_apply(scene, preset, 0, s[:size])
    s[:vertical_offset] = camera[:vertical_offset]
    s[:focus_distance] = camera[:focus_distance]
    s[:lens_shift] = camera[:lens_shift]
    s
  end

  # A number in a box: a caption (where it lives) over the value, with a bar
  # in its unit's colour; a dashed box for a constant of the shot, which no
  # arrow feeds. `values` may hold several lines (a taller box).
  CHIP_W = 146
  CHIP_H = 42

  def chip(svg, x, y, caption, value, unit, constant: false, height: CHIP_H)
    colour = UNITS.fetch(unit).first
    captions = Array(caption)
    svg.rect(x, y, CHIP_W, height, fill: "white", stroke: constant ? "#888888" : "#bbbbbb", rx: 4, dash: constant ? "4 3" : nil)
    svg.rect(x, y, 6, height, fill: colour)
    captions.each_with_index { |c, i| svg.text(x + 12, y + 16 + 14 * i, c, size: 11, fill: MUTED, halo: false) }
    Array(value).each_with_index do |v, i|
      svg.text(x + 12, y + 20 + 14 * captions.size + 18 * i, v, size: 14, weight: "bold", fill: colour, halo: false)
    end
  end

  # A band: its box now; its heading, on an opaque strip over the arrows that
  # enter the band, when the answered block is called (after the arrows).
  BAND_HEAD = 24
  BAND_CHIPS = 40 # from the band's top to its chips

  def band(svg, y, height, heading)
    svg.rect(12, y, WIDTH - 24, height, fill: "#f6f7f9", stroke: "#dddddd", rx: 6)
    lambda do
      svg.rect(13, y + 1, WIDTH - 26, BAND_HEAD, fill: "#e9ecf1", rx: 5)
      svg.rect(13, y + 1 + BAND_HEAD / 2, WIDTH - 26, BAND_HEAD / 2, fill: "#e9ecf1")
      svg.text(22, y + 18, heading, size: 14, weight: "bold", halo: false)
    end
  end

  def plan_to_renderer
    s = level_round_trip
    fill, fits, shift = s[:extent]
    svg = Svg.new(WIDTH, 835)
    title(svg, "From a plan to the renderer: which number goes where, in which unit",
          "the interior \"frontal\" shot of a table #{s[:table_mm].join(' × ')} mm (section 8), run as the guide runs it")
    col = ->(i) { 20 + 154 * i }
    row_b = CHIP_H + 8 # band 3's second row, below its first
    # Bands: [top, height]; the chips sit BAND_CHIPS below the top.
    b1 = [66, 90]
    b2 = [188, 90]
    b3 = [310, 90 + row_b]
    b4 = [482, 114]
    texts = [
      band(svg, *b1, "1  cam_plan: the shot and the preset (millimetres)"),
      band(svg, *b2, "2  the kernels (model units: inches; the lens stays in mm)"),
      band(svg, *b3, "3  the host camera (inches, degrees), the camera preset (millimetres), the pitch"),
      band(svg, *b4, "4  vray_apply(scene, preset, 0, #{s[:size].inspect}): what the renderer receives (inches)")
    ]
    svg.text(22, b4[0] + BAND_CHIPS + CHIP_H + 22, "# => #{s[:log].inspect}", size: 11.5, fill: "#444444", halo: false,
                                                                           family: "DejaVu Sans Mono, monospace")
    tops = [b1, b2, b3, b4].map { |top, _| top + BAND_CHIPS }

    # The host eye, anchor + d u, over both rows of band 3's third column.
    eye = s[:eye]
    rows = [
      [["\"tries\": first lens", "#{f1(s[:lens])} mm", :mm], ["\"fill\"", s[:fill_limit].to_s, :plain],
       ["\"eye_low_mm\"", "#{f1(s[:eye_mm])} mm", :mm], ["\"max_shift\"", s[:shift_limit].to_s, :half],
       ["\"aspect\"", f3(s[:aspect]), :plain]],
      [["fov_for_focal", "#{cut(s[:fov])}°", :deg], ["cam_fit: d", "#{cut(s[:d])} in", :in],
       ["anchor z (its height)", "#{cut(s[:anchor_z])} in", :in], ["cam_extent: shift", shift.to_s, :half],
       ["size_for(1920, aspect)", s[:size].inspect, :plain]],
      [["host: angle of view", "#{cut(s[:fov])}°", :deg], ["\"dof\" \"focus_mm\"", "#{cut(s[:focus_mm], 2)} mm", :mm],
       [["host eye", "anchor + d · #{s[:away].inspect.tr('-', '−')}"], eye.zip(%w[x y z]).map { |v, a| "#{a} #{cut(v)} in" }, :in,
        { height: CHIP_H + row_b }],
       ["\"shift\" \"v\"", shift.to_s, :half], ["out_size", "#{s[:size].inspect}", :plain]],
      [["lens_shift", s[:lens_shift].inspect, :plain], ["focus_distance", "#{cut(s[:focus_distance])} in", :in], nil,
       ["vertical_offset", s[:vertical_offset].to_s, :half], ["log: size", "#{s[:size][0]}x#{s[:size][1]}", :plain]]
    ]
    rows.each_with_index do |row, r|
      row.each_with_index do |c, i|
        next unless c

        caption, value, unit, opts = c
        chip(svg, col.(i), tops[r], caption, value, unit, **(opts || {}))
      end
    end
    # The level shot's pitch: a constant, below the angle of view.
    pitch_top = tops[2] + row_b
    chip(svg, col.(0), pitch_top, "pitch_deg: level shot", "0", :deg, constant: true)

    # The arrows: [column, from band, to band, label]; from the chips'
    # bottoms to the next band's chips, the label in the gap between bands.
    bands = [b1, b2, b3, b4]
    arrows = [
      [0, 0, 1, "as is"], [0, 1, 2, "degrees"],
      [1, 0, 1, "fill_limit"], [1, 1, 2, "× 25.4"], [1, 2, 3, "÷ 25.4"],
      [2, 0, 1, "÷ 25.4"], [2, 1, 2, "eye height"],
      [3, 0, 1, "shift_limit"], [3, 1, 2, "unchanged"], [3, 2, 3, "unchanged"],
      [4, 0, 1, "as is"], [4, 1, 2, "out_size"], [4, 2, 3, "logged"]
    ]
    gap_label = ->(from) { (bands[from][0] + bands[from][1] + bands[from + 1][0]) / 2 + 4 }
    arrows.each do |i, from, to, label|
      x = col.(i) + CHIP_W / 2
      y0 = from == 2 ? pitch_top + CHIP_H : tops[from] + CHIP_H
      svg.line(x, y0, x, tops[to], stroke: "#555555", width: 1.6, arrow: true)
      svg.text(x + 6, gap_label.(from), label, size: 12.5, weight: "bold", fill: INK, halo: false)
    end
    # The pitch to lens_shift; d to the eye, beside the anchor's height.
    x = col.(0) + CHIP_W / 2
    svg.line(x, pitch_top + CHIP_H, x, tops[3], stroke: "#555555", width: 1.6, arrow: true)
    svg.text(x + 6, gap_label.(2), "verticals off", size: 12.5, weight: "bold", fill: INK, halo: false)
    a = [col.(1) + CHIP_W - 10, tops[1] + CHIP_H]
    b = [col.(2) + 24, tops[2]]
    svg.line(*a, *b, stroke: "#555555", width: 1.6, arrow: true)
    t = (gap_label.(1) - 4 - a[1]).fdiv(b[1] - a[1])
    svg.text(a[0] + t * (b[0] - a[0]) + 8, gap_label.(1), "d · u", size: 12.5, weight: "bold", fill: INK, halo: false)
    texts.each(&:call)

    # Band 2's two calls, as the guide runs them.
    cy = b4[0] + b4[1] + 26
    svg.text(20, cy, "The kernels' calls of band 2:", size: 12.5, weight: "bold", halo: false)
    [
      "cam_fit(table, anchor, #{s[:away]}, #{f1(s[:lens])}, #{f3(s[:aspect])}, #{s[:fill_limit]}, #{f1(20_000 / MM)}, #{s[:shift_limit]})  # => #{cut(s[:d])}",
      "cam_extent(table, eye, #{s[:look]}, #{f1(s[:lens])}, #{f3(s[:aspect])}, #{s[:shift_limit]})  # => [#{cut(fill, 4)}, #{fits}, #{shift}]"
    ].each_with_index do |line, i|
      svg.text(20, cy + 18 + 16 * i, line, size: 11.5, fill: "#444444", halo: false, family: "DejaVu Sans Mono, monospace")
    end

    # Which colour is which unit.
    ly = cy + 72
    svg.text(20, ly, "Colours: the unit of each number.", size: 12.5, weight: "bold", halo: false)
    UNITS.each_with_index do |(_, (colour, name)), i|
      x = 20 + [0, 120, 300, 420, 530][i]
      svg.rect(x, ly + 12, 14, 14, fill: colour)
      svg.text(x + 20, ly + 24, name, size: 12.5, halo: false)
    end
    notes = [
      "cam_fit answers inches: the host eye is anchor + d · u (u = camera_dir) at the anchor's height. The camera",
      "preset holds millimetres (× 25.4); vray_apply writes inches again (÷ 25.4). The lens stays in millimetres",
      "throughout. The kernel's shift goes into \"v\" unchanged: which unit the renderer reads there is the renderer's",
      "(section 8). The level shot's pitch is the constant 0 (the dashed box), carried from no other number; a tilted",
      "shot passes −pitch (side view)."
    ]
    text_lines(svg, 20, ly + 54, notes)
    svg.to_s
  end
end
