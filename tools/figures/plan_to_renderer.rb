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
    s[:extent] = N.cam_extent(table, eye, [-away[0], -away[1]], s[:lens], s[:aspect], s[:shift_limit])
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
  # in its unit's colour.
  CHIP_W = 146
  CHIP_H = 42

  def chip(svg, x, y, caption, value, unit)
    colour = UNITS.fetch(unit).first
    svg.rect(x, y, CHIP_W, CHIP_H, fill: "white", stroke: "#bbbbbb", rx: 4)
    svg.rect(x, y, 6, CHIP_H, fill: colour)
    svg.text(x + 12, y + 16, caption, size: 11, fill: MUTED, halo: false)
    svg.text(x + 12, y + 34, value, size: 14, weight: "bold", fill: colour, halo: false)
  end

  # A band's box now; its text, with halos that cut the arrows drawn across
  # it, when the answered block is called.
  def band(svg, y, height, heading, *lines)
    svg.rect(12, y, WIDTH - 24, height, fill: "#f6f7f9", stroke: "#dddddd", rx: 6)
    lambda do
      svg.text(22, y + 19, heading, size: 14, weight: "bold")
      lines.each_with_index do |line, i|
        svg.text(22, y + 86 + 16 * i, line, size: 11.5, fill: "#444444", family: "DejaVu Sans Mono, monospace")
      end
    end
  end

  def plan_to_renderer
    s = level_round_trip
    fill, fits, shift = s[:extent]
    svg = Svg.new(WIDTH, 660)
    title(svg, "From a plan to the renderer: which number goes where, in which unit",
          "the interior \"frontal\" shot of a table #{s[:table_mm].join(' × ')} mm (section 8), run as the guide runs it")
    col = ->(i) { 20 + 154 * i }
    # Bands: [top, chips' top]
    b1 = [66, 92]
    b2 = [176, 202]
    b3 = [320, 346]
    b4 = [430, 456]
    texts = []
    texts << band(svg, b1[0], 78, "1  cam_plan: the shot and the preset (millimetres)")
    texts << band(svg, b2[0], 112, "2  the kernels (model units: inches; the lens stays in mm)",
         "cam_fit(table, anchor, [0, -1], #{f1(s[:lens])}, #{f3(s[:aspect])}, #{s[:fill_limit]}, #{f1(20_000 / MM)}, #{s[:shift_limit]})  # => #{cut(s[:d])}",
         "cam_extent(table, eye, [0, 1], #{f1(s[:lens])}, #{f3(s[:aspect])}, #{s[:shift_limit]})  # => [#{cut(fill, 4)}, #{fits}, #{shift}]")
    texts << band(svg, b3[0], 78, "3  the camera preset (millimetres) and the host camera")
    texts << band(svg, b4[0], 98, "4  vray_apply(scene, preset, 0, #{s[:size].inspect}): what the renderer receives (inches)",
         "# => #{s[:log].inspect}")

    rows = [
      [["\"tries\": first lens", "#{f1(s[:lens])} mm", :mm], ["\"fill\"", s[:fill_limit].to_s, :plain],
       ["\"max_shift\"", s[:shift_limit].to_s, :half], ["\"eye_low_mm\"", "#{f1(s[:eye_mm])} mm", :mm],
       ["\"aspect\"", f3(s[:aspect]), :plain]],
      [["fov_for_focal", "#{cut(s[:fov])}°", :deg], ["cam_fit: d", "#{cut(s[:d])} in", :in],
       ["cam_extent: shift", shift.to_s, :half], ["anchor z", "#{cut(s[:anchor_z])} in", :in],
       ["size_for(1920, aspect)", s[:size].inspect, :plain]],
      [["host: angle of view", "#{cut(s[:fov])}°", :deg], ["\"dof\" \"focus_mm\"", "#{cut(s[:focus_mm], 2)} mm", :mm],
       ["\"shift\" \"v\"", shift.to_s, :half], ["pitch_deg", "0", :deg],
       ["out_size", "#{s[:size].inspect}", :plain]],
      [nil, ["focus_distance", "#{cut(s[:focus_distance])} in", :in], ["vertical_offset", s[:vertical_offset].to_s, :half],
       ["lens_shift", s[:lens_shift].inspect, :plain], ["log: size", "#{s[:size][0]}x#{s[:size][1]}", :plain]]
    ]
    tops = [b1[1], b2[1], b3[1], b4[1]]
    rows.each_with_index do |row, r|
      row.each_with_index { |c, i| chip(svg, col.(i), tops[r], *c) if c }
    end

    # The arrows between bands: [column, from band, to band, label].
    arrows = [
      [0, 0, 1, "as is"], [0, 1, 2, "degrees"],
      [1, 0, 1, "fill_limit"], [1, 1, 2, "× 25.4"], [1, 2, 3, "÷ 25.4"],
      [2, 0, 1, "shift_limit"], [2, 1, 2, "unchanged"], [2, 2, 3, "unchanged"],
      [3, 0, 1, "÷ 25.4"], [3, 1, 2, "level: 0"], [3, 2, 3, "verticals off"],
      [4, 0, 1, "as is"], [4, 1, 2, "out_size"], [4, 2, 3, "logged"]
    ]
    arrows.each do |i, from, to, label|
      x = col.(i) + CHIP_W / 2
      y0 = tops[from] + CHIP_H
      y1 = tops[to]
      svg.line(x, y0, x, y1, stroke: "#555555", width: 1.6, arrow: true)
      svg.text(x + 6, (y0 + y1) / 2 + 4, label, size: 12.5, weight: "bold", fill: INK)
    end
    texts.each(&:call)

    # Which colour is which unit.
    ly = 560
    svg.text(20, ly, "Colours: the unit of each number.", size: 12.5, weight: "bold", halo: false)
    UNITS.each_with_index do |(_, (colour, name)), i|
      x = 20 + [0, 120, 300, 420, 530][i]
      svg.rect(x, ly + 12, 14, 14, fill: colour)
      svg.text(x + 20, ly + 24, name, size: 12.5, halo: false)
    end
    notes = [
      "cam_fit answers inches; the camera preset holds millimetres (× 25.4); vray_apply writes inches again (÷ 25.4).",
      "The lens stays in millimetres throughout. The kernel's shift goes into \"v\" unchanged: which unit the renderer",
      "reads there is the renderer's (section 8). A level camera passes pitch 0; a tilted one passes −pitch (side view)."
    ]
    text_lines(svg, 20, ly + 54, notes)
    svg.to_s
  end
end
