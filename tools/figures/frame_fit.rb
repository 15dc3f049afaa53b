# frozen_string_literal: true

module KadroFigures
  module_function

  # The frame of the camera of the plan figure, seen from the camera: the
  # sofa's eight corners in frame coordinates before and after the shift that
  # cam_extent chose, the safe area, the two spans and the fill.
  def frame_fit
    s = hero_shot
    fill, fits, shift = s[:extent]
    uv = s[:corners].map { |p| level_uv(p, s[:eye], s[:view_dir], s[:lens], s[:aspect]) }
    check_extent(uv, s[:shift_limit], s[:extent])
    centring = -(uv.map(&:last).max + uv.map(&:last).min) / 2

    svg = Svg.new(WIDTH, 575)
    title(svg, "The frame seen from the camera: extent, fill and shift",
          "N.cam_extent(sofa, eye, view_dir, #{f1(s[:lens])}, #{ratio(s[:aspect])}, #{s[:shift_limit]})  " \
          "# => [#{cut(fill, 4)}, #{fits}, #{shift}]")
    fw = 480.0
    fh = fw / s[:aspect]
    cx = 40 + fw / 2
    cy = 110 + fh / 2
    px = ->(u, v) { [cx + u * fw / 2, cy - v * fh / 2] }

    # The frame, its safe area and axes.
    svg.rect(cx - fw / 2, cy - fh / 2, fw, fh, fill: "#f7f9fc", stroke: INK, width: 2)
    svg.rect(cx - 0.95 * fw / 2, cy - 0.95 * fh / 2, 0.95 * fw, 0.95 * fh, fill: "none", stroke: SAFE, dash: "2 3")
    svg.line(cx - fw / 2, cy, cx + fw / 2, cy, stroke: "#cccccc", width: 1)
    svg.line(cx, cy - fh / 2, cx, cy + fh / 2, stroke: "#cccccc", width: 1)
    svg.text(cx - fw / 2, cy - fh / 2 - 8, "u = −1", size: 12, fill: MUTED)
    svg.text(cx + fw / 2, cy - fh / 2 - 8, "u = +1", size: 12, fill: MUTED, anchor: "end")
    svg.text(cx, cy - fh / 2 - 8, "v = +1", size: 12, fill: MUTED, anchor: "middle")
    svg.text(cx + 0.95 * fw / 2 - 4, cy - 6, "v = 0", size: 12, fill: MUTED, anchor: "end") # inside the safe area
    svg.text(cx, cy + fh / 2 + 16, "v = −1", size: 12, fill: MUTED, anchor: "middle", halo: true)

    # The sofa before the shift (grey, dashed) and after it (solid).
    EDGES.each do |a, b|
      svg.line(*px.(uv[a][0], uv[a][1]), *px.(uv[b][0], uv[b][1]), stroke: BEFORE, width: 1.3, dash: "5 3")
    end
    EDGES.each do |a, b|
      svg.line(*px.(uv[a][0], uv[a][1] + shift), *px.(uv[b][0], uv[b][1] + shift), stroke: LEVEL, width: 2.2)
    end
    us = uv.map(&:first)
    vs = uv.map(&:last)
    ghost_mid = (vs.max + vs.min) / 2
    # The shift's arrow left of the sofa, named on its left, clear of the
    # safe area's edge.
    a = px.(us.min - 0.06, ghost_mid)
    b = px.(us.min - 0.06, ghost_mid + shift)
    svg.line(*a, *b, stroke: INK, width: 2.5, arrow: true)
    mid = (a[1] + b[1]) / 2
    svg.text(a[0] - 8, mid - 12, "shift", size: 13.5, weight: "bold", anchor: "end")
    svg.text(a[0] - 8, mid + 5, "+#{f2(shift)}", size: 13.5, weight: "bold", anchor: "end")
    svg.text(a[0] - 8, mid + 22, "half frames", size: 12.5, anchor: "end")

    # The two spans, as brackets outside the frame.
    span_u = us.max - us.min
    span_v = vs.max - vs.min
    # What the notes below say, checked: v the larger span (so the fill is
    # its half); an upward limit; the sofa low in the frame, needing more
    # than the limit to be centred, so shifted by the limit itself; and then
    # inside the safe area.
    facts = {
      "v the larger span" => span_v > span_u,
      "an upward limit" => s[:shift_limit].positive?,
      "the sofa low" => centring.positive?,
      "more than the limit to centre it" => centring > s[:shift_limit] && shift == s[:shift_limit],
      "inside the safe area once shifted" => fits
    }
    raise "the frame figure's notes no longer hold: #{facts.reject { |_, ok| ok }.keys.join(', ')}" unless facts.values.all?
    by = [cy + fh / 2 + 40, px.(0, vs.min)[1] + 16].max
    svg.line(*px.(us.min, 0).then { |x, _| [x, by] }, *px.(us.max, 0).then { |x, _| [x, by] }, stroke: INK, width: 2)
    [us.min, us.max].each { |u| svg.line(px.(u, 0)[0], by - 6, px.(u, 0)[0], by + 6, stroke: INK, width: 2) }
    svg.text(cx, by + 20, "span of u: #{f3(span_u)}", size: 13, fill: INK, anchor: "middle")
    bx = cx + fw / 2 + 20
    top = px.(0, vs.max + shift)[1]
    bottom = px.(0, vs.min + shift)[1]
    svg.line(bx, top, bx, bottom, stroke: INK, width: 2)
    [top, bottom].each { |y| svg.line(bx - 6, y, bx + 6, y, stroke: INK, width: 2) }
    svg.text(bx + 10, (top + bottom) / 2 + 4, "span of v: #{f3(span_v)}", size: 13, fill: INK)

    lx = 40
    ly = by + 46
    notes = [
      "fill = half the larger span = #{f3(span_v)} / 2 = #{f3(fill)} (the shot asks #{s[:fill_limit]}); u and v are",
      "normalised separately, so the frame is the square −1..1 in both, drawn here at #{ratio(s[:aspect])}.",
      "Before the shift the sofa sits low (v from #{f3(vs.min)} to #{f3(vs.max)}): it would need #{f3(centring)} to be",
      "centred, the preset allows #{s[:shift_limit]} upward. Shifted by #{f2(shift)} half frames it lies inside the safe area."
    ]
    text_lines(svg, lx, ly, notes)
    legend(svg, 590, 110, [
      [LEVEL, false, "after the shift"],
      [BEFORE, true, "before the shift"],
      [SAFE, "2 3", "safe area ±0.95"],
      [INK, false, "spans"]
    ], 190)
    svg.to_s
  end
end
