# frozen_string_literal: true

module KadroFigures
  module_function

  # cam_detail in plan: the guide's example cabinet, the top corner farthest
  # towards the camera, the target three quarters of the way to it from the
  # plan centre, the eye set back along camera_dir, and its frame.
  def plan_detail
    lens = 50
    base_z_mm = 0
    eye_max_mm = 3000
    size = [1000, 600, 900]
    box_mm = box(0, size[0], 0, size[1], 0, size[2])
    camera_dir = [1, 0]
    answer = N.cam_detail(inches(box_mm), camera_dir, lens, base_z_mm / MM, eye_max_mm / MM)
    tx, ty, tz, ex, ey, ez, distance = answer.map { |v| v * MM }
    centre = [size[0] / 2.0, size[1] / 2.0]
    # The chosen corner: the target is 0.75 corner + 0.25 centre.
    corner = [(tx - 0.25 * centre[0]) / 0.75, (ty - 0.25 * centre[1]) / 0.75]
    set_back = Math.sqrt((ex - tx) * (ex - tx) + (ey - ty) * (ey - ty))
    by_width = 0.4 * size.first(2).max / (2 * 18.0 / lens)
    # The notes below state the rules; the answer must follow them.
    rules = [
      (set_back - [600.0, by_width].max).abs < 1e-9,
      (tz - (size[2] - 0.15 * size[2])).abs < 1e-9,
      (ez - [eye_max_mm, [base_z_mm + 800.0, tz + 250].max].min).abs < 1e-9,
      ((0.75 * corner[0] + 0.25 * centre[0]) - tx).abs < 1e-9 &&
        (corner[0] - size[0]).abs < 1e-9 && corner[1].abs < 1e-9 # the first of the two top corners that tie
    ]
    raise "cam_detail no longer answers as the figure's notes say: #{rules.inspect}" unless rules.all?

    svg = Svg.new(WIDTH, 490)
    title(svg, "cam_detail in plan: a close-up camera in closed form",
          "cam_detail(cabinet, [1, 0], #{lens}, #{base_z_mm}, #{eye_max_mm} / 25.4), in mm: target, eye, distance",
          "[#{[tx, ty, tz, ex, ey, ez, distance].map { |v| f1(v) }.join(', ')}]")
    f = unit([tx - ex, ty - ey])
    reach = ex + 60
    left, right = [-1, 1].map { |side| ahead([ex, ey], frame_ray(f, lens, side), reach) }
    ys = [left[1], right[1]]
    view = View.fit(-80, ys.min - 20, ex + 120, ys.max + 20, 20, 84, 560, 390)

    svg.polygon([view.pt([ex, ey]), view.pt(left), view.pt(right)], fill: FRAME, opacity: 0.07)
    subject_rect(svg, view, 0, 0, size[0], size[1])
    [left, right].each { |p| svg.line(view.x(ex), view.y(ey), *view.pt(p), stroke: FRAME, width: 1.8) }
    # The cabinet named in its lower left, below the frame's upper edge.
    svg.text(view.x(0) + 12, view.y(0) - 31, "cabinet #{size[0]} × #{size[1]} mm,", size: 12.5, fill: "#5a5040")
    svg.text(view.x(0) + 12, view.y(0) - 14, "#{size[2]} mm high", size: 12.5, fill: "#5a5040")

    # Top corners: every corner at the top height; the chosen one.
    [[0, 0], [size[0], 0], [0, size[1]], [size[0], size[1]]].each do |p|
      svg.circle(*view.pt(p), 4, fill: "#b0a58f", stroke: "white")
    end
    svg.line(*view.pt(centre), *view.pt(corner), stroke: INK, width: 1.2, dash: "4 3")
    svg.circle(*view.pt(centre), 5, fill: INK)
    svg.text(view.x(centre[0]) - 8, view.y(centre[1]) - 10, "plan centre", size: 12.5, anchor: "end")
    svg.circle(*view.pt(corner), 6, fill: CORNER)
    svg.text(view.x(corner[0]) + 4, view.y(corner[1]) + 24, "chosen top corner (first of two that tie)", size: 12.5, fill: CORNER, anchor: "end")

    # camera_dir, the target and the eye.
    svg.line(*view.pt(centre), *view.pt([centre[0] + 380 * camera_dir[0], centre[1] + 380 * camera_dir[1]]),
             stroke: CAMERA_DIR, width: 3.5, arrow: true)
    svg.text(view.x(centre[0]) + 87, view.y(centre[1]) + 28, "camera_dir", size: 12.5, fill: CAMERA_DIR)
    svg.circle(*view.pt([tx, ty]), 6, fill: INK)
    svg.text(view.x(tx) - 10, view.y(ty) + 18, "target: ¾ of the way", size: 12.5, anchor: "end", weight: "bold")
    dimension(svg, view.pt([tx, ty]), view.pt([ex, ey]), 20, "#{f1(set_back)} mm", INK, inside: true)
    svg.circle(*view.pt([ex, ey]), 7, fill: VIEW_DIR)
    svg.text(view.x(ex), view.y(ey) + 26, "eye", size: 13, anchor: "middle", weight: "bold")

    lx = 560
    legend(svg, lx, 90, [
      [CAMERA_DIR, false, "camera_dir: to the camera"],
      [FRAME, false, "frame edges, 50 mm"],
      [CORNER, :dot, "the chosen top corner"]
    ], 226)
    notes = [
      "Set-back #{f1(set_back)} mm =",
      "max(600 mm, 0.4 × #{size.first(2).max} mm",
      "÷ (2 × 18 ÷ #{lens})) where the",
      "second is #{f1(by_width)} mm.",
      "",
      "Heights (not in plan):",
      "target z #{f1(tz)} mm: 15 % of",
      "the height below the top;",
      "eye z #{f1(ez)} mm: the larger of",
      "base_z + 800 and target z",
      "+ 250, at most eye_max_z.",
      "",
      "distance #{f1(distance)} mm, eye",
      "to target: the camera looks",
      "down at the target."
    ]
    text_lines(svg, lx, 180, notes)
    svg.to_s
  end
end
