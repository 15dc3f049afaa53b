# frozen_string_literal: true

module KadroFigures
  module_function

  # An interior preset's shot as the figures call cam_fit for it: the shot's
  # first lens and azimuth, its aspect and fill, its lower eye height and the
  # preset's shift limit.
  def interior_shot(name)
    plan = N.cam_plan
    shot = plan["shots"].find { |s| s["name"] == name }
    { lens: shot["tries"].first.first, aspect: shot["aspect"], fill_limit: shot["fill"],
      eye_mm: shot["eye_low_mm"], az: shot["az"].first, shift_limit: plan["max_shift"] }
  end

  # The interior preset's hero34 shot of a sofa (2000 x 900 x 850 mm, centred
  # on the origin, its front facing south): the cam_fit call of figures 1 and 2.
  def hero_shot
    s = interior_shot("hero34")
    s[:box_mm] = box(-1000, 1000, -450, 450, 0, 850)
    s[:size_mm] = bounds(s[:box_mm]).map { |lo, hi| hi - lo }
    s[:corners] = inches(s[:box_mm])
    s[:anchor] = [0, 0, s[:eye_mm] / MM]
    s[:limit] = 20_000 / MM
    s[:front] = [0, -1]
    s[:camera_dir] = turn(s[:front], s[:az]) # azimuth: from the front towards east
    s[:d] = N.cam_fit(s[:corners], s[:anchor], s[:camera_dir], s[:lens], s[:aspect], s[:fill_limit], s[:limit], s[:shift_limit])
    u = unit(s[:camera_dir])
    s[:eye] = [s[:anchor][0] + s[:d] * u[0], s[:anchor][1] + s[:d] * u[1], s[:anchor][2]]
    s[:view_dir] = [-u[0], -u[1]]
    s[:extent] = N.cam_extent(s[:corners], s[:eye], s[:view_dir], s[:lens], s[:aspect], s[:shift_limit])
    s[:fov] = N.fov_for_focal(s[:lens], 1, s[:aspect])
    s
  end

  def plan_fit
    s = hero_shot
    svg = Svg.new(WIDTH, 700)
    title(svg, "cam_fit in plan: where the camera stands and where it looks",
          "N.cam_fit(sofa, anchor, camera_dir, #{f1(s[:lens])}, #{ratio(s[:aspect])}, #{s[:fill_limit]}, #{f1(s[:limit])}, " \
          "#{s[:shift_limit]})  # => #{cut(s[:d])} (inches)")
    mm = ->(p) { [p[0] * MM, p[1] * MM] }
    eye = mm.(s[:eye])
    d_mm = s[:d] * MM
    f = s[:view_dir]
    far = s[:corners].map { |p| (p[0] - s[:eye][0]) * f[0] + (p[1] - s[:eye][1]) * f[1] }.max * MM
    left, right = [-1, 1].map { |side| ahead(eye, frame_ray(f, s[:lens], side), far) }
    (x0, x1), (y0, y1), = bounds(s[:box_mm])
    xs = [x0, x1, eye[0], left[0], right[0]]
    ys = [y0, y1, eye[1], left[1], right[1]]
    view = View.fit(xs.min - 150, ys.min - 250, xs.max + 250, ys.max + 150, 10, 62, 530, 620)
    anchor = [0.0, 0.0]

    # The frame: a faint wedge and its two edges.
    svg.polygon([view.pt(eye), view.pt(left), view.pt(right)], fill: FRAME, opacity: 0.07)
    subject_rect(svg, view, x0, y0, x1, y1)
    [left, right].each { |p| svg.line(*view.pt(eye), *view.pt(p), stroke: FRAME, width: 1.8) }

    # The front and the azimuth.
    front_len = 1300
    front_tip = [anchor[0] + front_len * s[:front][0], anchor[1] + front_len * s[:front][1]]
    svg.line(*view.pt(anchor), *view.pt(front_tip), stroke: FRONT, width: 2, dash: "7 4", arrow: true)
    arc_r = 900
    svg.arc(view.pt([arc_r * s[:front][0], arc_r * s[:front][1]]),
            view.pt([arc_r * s[:camera_dir][0], arc_r * s[:camera_dir][1]]), arc_r * view.scale, 0,
            stroke: INK, width: 1.5, arrow: true)
    # Named at the arc's start, on the other side of the front from it.
    svg.text(view.x(arc_r * s[:front][0]) - 8, view.y(arc_r * s[:front][1]) + 5, "azimuth #{f1(s[:az])}°", size: 13.5, weight: "bold", anchor: "end")
    svg.text(view.x(front_tip[0]), view.y(front_tip[1]) + 20, "front (azimuth 0°)", size: 13, fill: FRONT, anchor: "middle")

    # camera_dir from the anchor; the distance d to the eye; view_dir from the eye.
    u = unit(s[:camera_dir])
    # Its text short enough to end before the frame's right edge crosses the
    # dimension line; the millimetres are in the notes.
    dimension(svg, view.pt(anchor), view.pt(eye), 46, "d = #{f2(s[:d])} in", INK, size: 13.5)
    dir_len = 1400
    svg.line(*view.pt(anchor), *view.pt([dir_len * u[0], dir_len * u[1]]), stroke: CAMERA_DIR, width: 3.5, arrow: true)
    svg.line(*view.pt(eye), *view.pt([eye[0] + dir_len * f[0], eye[1] + dir_len * f[1]]), stroke: VIEW_DIR, width: 3.5, arrow: true)
    svg.circle(*view.pt(anchor), 6, fill: INK)
    svg.circle(*view.pt(eye), 7, fill: VIEW_DIR)
    # Inside the sofa, left of the anchor: the dimension line starts to its right.
    svg.text(view.x(0) - 10, view.y(0) - 15, "anchor", size: 13, anchor: "end")
    svg.text(view.x(0) - 10, view.y(0) + 1, "(plan centre)", size: 13, anchor: "end")
    # Below the frame's left edge as it leaves the eye.
    svg.text(view.x(eye[0]) - 16, view.y(eye[1]) + 20, "eye = anchor + d · camera_dir", size: 13, weight: "bold", anchor: "end")
    svg.text(view.x(eye[0]) - 16, view.y(eye[1]) + 37, "at the anchor's height, #{f1(s[:eye_mm])} mm = #{f2(s[:anchor][2])} in", size: 12.5, fill: MUTED, anchor: "end")

    # The subject and the frame, named.
    svg.text(view.x(0), view.y(y1) - 26, "sofa #{s[:size_mm][0]} × #{s[:size_mm][1]} mm, #{s[:size_mm][2]} mm high", size: 13, anchor: "middle", fill: "#5a5040")
    svg.text(view.x(0), view.y(y1) - 9, "(#{f2(s[:size_mm][0] / MM)} × #{f2(s[:size_mm][1] / MM)} × #{f2(s[:size_mm][2] / MM)} in)", size: 12.5, anchor: "middle", fill: "#5a5040")

    lx = 548
    legend(svg, lx, 140, [
      [CAMERA_DIR, false, "camera_dir: anchor → camera"],
      [VIEW_DIR, false, "view_dir = −camera_dir"],
      [FRAME, false, "frame edges ±#{f1(s[:fov] / 2)}°"],
      [FRONT, true, "the subject's front"]
    ], 246)
    notes = [
      "d: cam_fit's answer, horizontal, from",
      "the anchor along camera_dir: #{f2(s[:d])} in",
      "= #{f1(d_mm)} mm.",
      "view_dir: where the camera looks;",
      "fov_for_focal(#{f1(s[:lens])}, 1, #{ratio(s[:aspect])}) = #{f1(s[:fov])}°.",
      "",
      "cam_extent at the eye, view_dir:",
      "fill #{f3(s[:extent][0])}, fits #{s[:extent][1]}, shift #{f2(s[:extent][2])}",
      "(the frame figure shows them).",
      "",
      "Lengths of the kernels: inches",
      "(model units); the preset's: mm."
    ]
    text_lines(svg, lx, 250, notes)
    scale_bar(svg, view, lx, 475, 1000, "1 m = #{f2(1000 / MM)} in")
    north(svg, 760, 96)
    svg.to_s
  end
end
