# frozen_string_literal: true

module KadroFigures
  module_function

  # cam_clip in plan: a camera behind a wall that runs obliquely across its
  # view, the three view rays (left edge, centre, right edge) and where each
  # crosses the wall, the near clipping line the library answers, and the
  # subject beyond it. Lengths in millimetres, passed to the library in inches.
  def plan_clip
    lens = 36
    aspect = 1.5
    box_mm = box(400, 640, -250, 250, 0, 800)
    eye = [0, 0, 0]
    view_dir = [1, 0]
    plane_point_mm = [100, 0, 0]
    normal = [-2, -1]
    clip = N.cam_clip(inches(box_mm), eye, view_dir, inches([plane_point_mm]).first, normal, lens, aspect)
    near, half_w, half_h, subject_depth = clip.map { |v| v * MM }

    # The view rays at frame positions -1, 0, +1 and where they meet the wall.
    tan_h = 18.0 / lens
    f = unit(view_dir)
    r = [f[1], -f[0]]
    n = unit(normal)
    q = (plane_point_mm[0] - eye[0]) * n[0] + (plane_point_mm[1] - eye[1]) * n[1]
    rays = [-1, 0, 1].map { |side| frame_ray(f, lens, side) }
    crossings = rays.map { |ray| q / (ray[0] * n[0] + ray[1] * n[1]) }
    farthest = crossings.max
    raise "the near distance is not the farthest crossing plus 50 mm" unless ((farthest + 50) - near).abs < 1e-9

    svg = Svg.new(WIDTH, 560)
    title(svg, "cam_clip in plan: near clipping for a camera behind a wall",
          "cam_clip(box, eye, [1, 0], plane_point, [-2, -1], #{lens}, #{aspect}) × 25.4 " \
          "= [#{f1(near)}, #{f1(half_w)}, #{f1(half_h)}, #{f1(subject_depth)}] mm")
    reach = 700.0
    view = View.fit(-60, -reach * tan_h - 20, reach + 20, reach * tan_h + 20, 20, 64, 560, 440)

    # What the clipping plane cuts away, the subject and the frame.
    svg.polygon([view.pt(eye), view.pt(ahead(eye, rays[0], near)), view.pt(ahead(eye, rays[2], near))], fill: CLIP, opacity: 0.12)
    (x0, x1), (y0, y1), = bounds(box_mm)
    subject_rect(svg, view, x0, y0, x1, y1)
    svg.text(view.x((x0 + x1) / 2), view.y((y0 + y1) / 2) + 22, "subject", size: 13, anchor: "middle", fill: "#5a5040")
    rays.each_with_index do |ray, i|
      svg.line(*view.pt(eye), *view.pt(ahead(eye, ray, reach)), stroke: FRAME, width: i == 1 ? 1.2 : 1.8, dash: i == 1 ? "6 4" : nil)
    end
    # The two edges named along them, just outside the frame (the left
    # edge's letters rise away from the frame, the right edge's towards it).
    [[rays[0], "left edge", 5], [rays[2], "right edge", -14]].each do |ray, name, off|
      from = view.pt(eye)
      to = view.pt(ahead(eye, ray, reach))
      dir = unit([to[0] - from[0], to[1] - from[1]])
      rise = [dir[1], -dir[0]] # left of eye -> end on the screen, where the letters rise
      svg.text(to[0] - 10 * dir[0] + off * rise[0], to[1] - 10 * dir[1] + off * rise[1], name, size: 12.5, fill: FRAME,
                                                                                          anchor: "end", along: dir)
    end
    svg.text(view.x(reach) + 2, view.y(0) - 6, "centre", size: 12.5, fill: FRAME, anchor: "end")

    # The wall: the plane, drawn across the whole view.
    along = [n[1], -n[0]]
    w0 = [plane_point_mm[0] - 250 * along[0], plane_point_mm[1] - 250 * along[1]]
    w1 = [plane_point_mm[0] + 250 * along[0], plane_point_mm[1] + 250 * along[1]]
    svg.line(*view.pt(w0), *view.pt(w1), stroke: WALL, width: 7)
    svg.text(view.x(w1[0]) + 10, view.y(w1[1]) + 4, "wall (plane_point, plane_normal)", size: 13, fill: WALL)

    # Where each ray crosses it; the farthest decides.
    crossings.each_with_index do |t, i|
      p = ahead(eye, rays[i], t)
      svg.circle(*view.pt(p), 5, fill: t == farthest ? CLIP : INK)
    end
    # Named right of the near line, inside the frame below its centre (the
    # subject is not reached).
    ["farthest crossing,", "depth #{f1(farthest)} mm"].each_with_index do |line, i|
      svg.text(view.x(near) + 10, view.y(0) + 22 + 16 * i, line, size: 12.5, fill: CLIP)
    end

    # The near clipping line, half_w to either side of the view's axis.
    nl = [near * f[0] - half_w * r[0], near * f[1] - half_w * r[1]]
    nr = [near * f[0] + half_w * r[0], near * f[1] + half_w * r[1]]
    svg.line(*view.pt(nl), *view.pt(nr), stroke: CLIP, width: 3.5, dash: "8 4")
    # Named right of it, inside the frame above its centre.
    ["near =", "#{f1(near)} mm"].each_with_index do |line, i|
      svg.text(view.x(near) + 8, view.y(0) - 34 + 17 * i, line, size: 13.5, fill: CLIP, weight: "bold")
    end
    svg.text(view.x(eye[0]) - 10, view.y(eye[1]) + 4, "eye", size: 13, anchor: "end", weight: "bold")
    svg.circle(*view.pt(eye), 6, fill: VIEW_DIR)

    # Depths along the view, as a ruler below the frame.
    ry = view.y(-reach * tan_h) + 4
    ticks = [[0, "0"], [farthest, nil], [near, nil], [near + 150, nil], [subject_depth, nil]]
    svg.line(view.x(0), ry, view.x(subject_depth), ry, stroke: INK, width: 1)
    ticks.each { |d, _| svg.line(view.x(d), ry - 5, view.x(d), ry + 5, stroke: INK, width: 1.2) }
    svg.text((view.x(farthest) + view.x(near)) / 2, ry - 9, "+#{f1(near - farthest)}", size: 12, anchor: "middle", fill: CLIP)
    svg.text((view.x(near) + view.x(near + 150)) / 2, ry - 9, "150 mm", size: 12, anchor: "middle")
    svg.text(view.x(near), ry + 20, "near", size: 12, anchor: "middle", fill: CLIP)
    svg.text(view.x(subject_depth), ry + 20, "subject_depth #{f1(subject_depth)}", size: 12, anchor: "middle")
    svg.text(view.x(0), ry + 20, "depth 0", size: 12, anchor: "middle")

    lx = 590
    legend(svg, lx, 70, [
      [FRAME, false, "frame edges"],
      [WALL, false, "wall"],
      [CLIP, "8 4", "near clipping line"]
    ], 190)
    notes = [
      "The three rays cross the wall",
      "at depths #{crossings.map { |t| f1(t) }.join(', ')}",
      "mm; near is the farthest plus",
      "50 mm. The shaded part is not",
      "rendered: the wall goes.",
      "",
      "At near the frame is",
      "#{f1(2 * half_w)} mm wide",
      "(half_width #{f1(half_w)} mm) and",
      "#{f1(2 * half_h)} mm high.",
      "",
      "nil if the subject began",
      "less than 150 mm beyond near.",
      "",
      "The answer is in inches:",
      "\"near_mm\" => near × 25.4"
    ]
    text_lines(svg, lx, 160, notes)
    svg.to_s
  end
end
