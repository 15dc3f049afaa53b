# frozen_string_literal: true

module KadroFigures
  module_function

  # A side view (looking west: north to the right, up is up) of the guide's
  # tilted shot: the box, the target, the eye on the rising ray at the aerial
  # preset's pitch, the tilted camera's frame and the level camera at the same
  # eye whose frame the renderer's verticals correction shifts down; beside
  # it, that level camera's image plane one focal length from the lens.
  def side_tilt
    corners = box(-20, 20, -20, 20, 0, 30)
    target = [0, 0, 15]
    camera_dir = [0, -1]
    lens = 36
    aspect = 16.0 / 9
    pitch = N.cam_plan_ext["shots"].find { |s| s["kind"] == "aerial" }["pitch_deg"]
    d = N.cam_fit_tilt(corners, target, camera_dir, pitch, lens, aspect, 0.85, 1e5)
    cos_p, sin_p = cos_sin(pitch)
    eye = [target[0], target[1] + d * cos_p * camera_dir[1], target[2] + d * sin_p]
    camera_pitch = -pitch
    verticals = N.lens_shift(camera_pitch)
    tan_v = 18.0 / lens / aspect
    limit = -2 # two-sided, the widest
    level = N.cam_extent(corners, eye, [0, 1], lens, aspect, limit)
    shift = level[2]
    # What the notes and the image plane below say, checked: a tilt looking
    # down; the verticals value tan(camera pitch), where a level frame at the
    # eye sees the target; cam_extent's answer from the frame coordinates, its
    # shift stopped at the limit, short of both the box's centring and the
    # verticals' own shift; the box no longer fitting; the image plane's
    # drawn range (+0.4 to -1.0 focal lengths) holding both frames.
    uv = corners.map { |p| level_uv(p, eye, [0, 1], lens, aspect) }
    check_extent(uv, limit, level)
    centring = -(uv.map(&:last).max + uv.map(&:last).min) / 2
    correction = -verticals / tan_v
    facts = {
      "a tilt looking down" => pitch.positive? && pitch < 90,
      "lens_shift is tan(camera pitch)" => (verticals - -sin_p / cos_p).abs <= 1e-12,
      "the target at the verticals value" => (level_uv(target, eye, [0, 1], lens, aspect)[1] - verticals / tan_v).abs <= 1e-12,
      "a two-sided limit" => limit.negative?,
      "the shift stopped at the limit" => shift == limit.abs && centring > shift && correction > shift,
      "the box not fitting" => !level[1],
      "the image plane's range" => tan_v < 0.4 && (-1 - correction) * tan_v > -1.0
    }
    raise "the side view's notes no longer hold: #{facts.reject { |_, ok| ok }.keys.join(', ')}" unless facts.values.all?

    svg = Svg.new(WIDTH, 700)
    title(svg, "Side view: two pitches, the verticals value and the renderer's shift",
          "cam_fit_tilt(box, #{target}, #{camera_dir}, #{f1(pitch)}, #{lens}, #{ratio(aspect)}, 0.85, 1e5)  # => #{cut(d)} (inches)")

    # Side coordinates: h along +y (north, to the right), z up.
    e = [eye[1], eye[2]]
    t = [target[1], target[2]]
    look = [cos_p, -sin_p]
    up = [sin_p, cos_p]
    panel = [20, 64, 505, 350]
    view = View.fit(e[0] - 6, -6, 30, e[1] + 12, *panel)
    right_h = (panel[0] + panel[2] - view.ox) / view.scale # the panel's right edge, in inches
    svg.rect(*panel, fill: "none", stroke: "#dddddd")
    svg.clipped("side", *panel) do
      svg.line(view.x(e[0] - 20), view.y(0), view.x(right_h), view.y(0), stroke: "#8a7f6d", width: 2)
      subject_rect(svg, view, -20, 0, 20, 30)
      svg.text(view.x(10), view.y(3), "box #{corners.map(&:first).max - corners.map(&:first).min} × #{corners.map(&:last).max - corners.map(&:last).min} in", size: 12.5, anchor: "middle", fill: "#5a5040")

      # The level camera at the same eye: with cam_extent's shift (solid) and
      # before it (dashed, drawn over the solid edges): the frame's edges
      # leave at slopes (±1 - shift) tan_v, so with the shift 2 the shifted
      # upper edge is the unshifted lower one.
      far = right_h - e[0]
      ray = ->(slope) { [e[0] + far, e[1] + far * slope] }
      lo = ray.((-1 - shift) * tan_v)
      hi = ray.((1 - shift) * tan_v)
      svg.polygon([view.pt(e), view.pt(hi), view.pt(lo)], fill: LEVEL, opacity: 0.08)
      [hi, lo].each { |p| svg.line(*view.pt(e), *view.pt(p), stroke: LEVEL, width: 3) }
      [1, -1].each { |m| svg.line(*view.pt(e), *view.pt(ray.(m * tan_v)), stroke: BEFORE, width: 1.5, dash: "6 4") }

      # The tilted camera's frame: the look direction tilted by ±tan_v.
      reach = d * 1.6
      tilt = ->(m) { [e[0] + reach * (look[0] + m * tan_v * up[0]), e[1] + reach * (look[1] + m * tan_v * up[1])] }
      svg.polygon([view.pt(e), view.pt(tilt.(1)), view.pt(tilt.(-1))], fill: TILT, opacity: 0.08)
      [1, -1].each { |m| svg.line(*view.pt(e), *view.pt(tilt.(m)), stroke: TILT, width: 2) }
      svg.line(*view.pt(e), *view.pt(t), stroke: TILT, width: 1.2, dash: "3 3")
    end

    # The eye and the target, and the two pitches.
    svg.circle(*view.pt(t), 5, fill: INK)
    svg.text(view.x(t[0]) + 10, view.y(t[1]) - 8, "target", size: 12.5)
    svg.circle(*view.pt(e), 7, fill: INK)
    svg.text(view.x(e[0]), view.y(e[1]) - 14, "eye", size: 13, weight: "bold", anchor: "middle")
    r = 24.0
    svg.line(*view.pt(t), *view.pt([t[0] - r - 5, t[1]]), stroke: TILT, width: 1, dash: "3 3")
    svg.arc(view.pt([t[0] - r, t[1]]), view.pt([t[0] - r * cos_p, t[1] + r * sin_p]), r * view.scale, 1, stroke: TILT, width: 2, arrow: true)
    # Named inside the box, below the target's level and left of it: left of
    # the arc, and nearer the box's edge, the level frame's lower edge passes.
    svg.text(view.x(t[0]) - 8, view.y(t[1]) + 22, "+#{f1(pitch)}°", size: 14, weight: "bold", fill: TILT, anchor: "end")
    svg.line(*view.pt(e), *view.pt([e[0] + r + 5, e[1]]), stroke: PITCH_UP, width: 1, dash: "3 3")
    svg.arc(view.pt([e[0] + r, e[1]]), view.pt([e[0] + r * cos_p, e[1] - r * sin_p]), r * view.scale, 1, stroke: PITCH_UP, width: 2, arrow: true)
    svg.text(view.x(e[0] + r) + 8, view.y(e[1] - 4), "#{f1(camera_pitch)}°", size: 14, weight: "bold", fill: PITCH_UP)
    # The legend, in two boxes below the side view.
    legend(svg, 20, 424, [
      [TILT, false, "tilted camera (cam_fit_tilt)"],
      [PITCH_UP, false, "camera pitch, positive up (vray_apply, lens_shift)"]
    ], 360)
    legend(svg, 390, 424, [
      [LEVEL, false, "level, cam_extent's shift +#{f1(shift)}"],
      [BEFORE, true, "level, before the shift"]
    ], 250)

    # The level camera's image plane, one focal length from the lens: the
    # frame is tan_v high on either side of the axis; the shift moves it down
    # by shift × tan_v.
    fl = 150.0 # pixels per focal length
    lx = 552
    ly = 160
    plane = lx + fl
    py = ->(tangent) { ly - tangent * fl }
    svg.text(lx - 8, 76, "image plane, level camera", size: 13, weight: "bold")
    svg.text(lx - 8, 93, "in focal lengths; a half frame", size: 12.5, fill: MUTED)
    svg.text(lx - 8, 110, "is tan_v = #{tan_v}", size: 12.5, fill: MUTED)
    svg.line(lx, ly, plane, ly, stroke: "#999999", width: 1, dash: "4 3")
    svg.line(lx, ly, plane, py.(verticals), stroke: PITCH_UP, width: 1.5, dash: "3 3")
    svg.circle(lx, ly, 5, fill: INK)
    svg.text(lx - 9, ly + 4, "lens", size: 12, anchor: "end")
    svg.line(plane, py.(0.4), plane, py.(-1.0), stroke: "#cccccc", width: 1)
    svg.line(plane, py.(tan_v), plane, py.(-tan_v), stroke: BEFORE, width: 6)
    svg.line(plane, py.((1 - shift) * tan_v), plane, py.((-1 - shift) * tan_v), stroke: LEVEL, width: 6)
    svg.line(plane - 36, py.(0), plane - 36, py.(-shift * tan_v), stroke: INK, width: 2, arrow: true)
    # The window that a shift by the whole verticals value would give: centred
    # on the target, a little below cam_extent's.
    bx = plane - 9
    [(1 - correction) * tan_v, (-1 - correction) * tan_v].each { |t| svg.line(bx - 3, py.(t), bx + 1, py.(t), stroke: PITCH_UP, width: 1.2) }
    svg.line(bx, py.((1 - correction) * tan_v), bx, py.((-1 - correction) * tan_v), stroke: PITCH_UP, width: 1.2)
    svg.circle(plane, py.(verticals), 5, fill: PITCH_UP)
    [[tan_v, "+#{tan_v}"], [0.0, "0"], [-tan_v, "−#{tan_v}"],
     [(-1 - shift) * tan_v, "#{(-1 - shift) * tan_v}"]].each do |tangent, label|
      svg.line(plane, py.(tangent), plane + 6, py.(tangent), stroke: INK, width: 1)
      svg.text(plane + 10, py.(tangent) + 4, label, size: 12)
    end
    svg.text(plane + 10, py.(verticals) + 4, f3(verticals), size: 12, fill: PITCH_UP, weight: "bold")
    svg.text(plane + 10, py.(verticals) + 19, "the target", size: 12, fill: PITCH_UP)
    svg.text(lx - 8, py.(-1.0) + 20, "shift +#{f1(shift)} half frames", size: 12.5, weight: "bold", fill: LEVEL)
    svg.text(lx - 8, py.(-1.0) + 39, "= #{shift * tan_v} focal lengths:", size: 12.5)
    svg.text(lx - 8, py.(-1.0) + 56, "the window moves down,", size: 12.5)
    svg.text(lx - 8, py.(-1.0) + 73, "the image up", size: 12.5)

    notes = [
      ["+#{f1(pitch)}°", TILT, "the tilt's pitch: cam_fit_tilt's pitch_deg and the preset's \"pitch_deg\"; positive: looking down."],
      ["#{f1(camera_pitch)}°", PITCH_UP, "the camera's pitch: vray_apply's pitch_deg and lens_shift's; positive looking up: pass −pitch."],
      [f3(verticals), PITCH_UP, "the verticals value lens_shift(#{f1(camera_pitch)}) = tan(#{f1(camera_pitch)}°), in focal lengths."],
      [f3(verticals / tan_v), PITCH_UP, "the same in half frames (÷ tan_v = 18 ÷ #{lens} ÷ #{ratio(aspect)} = #{tan_v}): where a level frame sees the target;"],
      ["", PITCH_UP, "a correction by the whole verticals value, a shift of +#{f3(correction)}, centres it (the thin bracket on the image plane)."],
      ["+#{f1(shift)}", LEVEL, "cam_extent(box, eye, [0, 1], #{lens}, #{ratio(aspect)}, #{limit}): the shift towards centring the box, stopped at #{limit.abs};"],
      ["", LEVEL, "fill #{f3(level[0])}, fits #{level[1]}: with verticals corrected this shot no longer frames its box."]
    ]
    ny = 500
    notes.each_with_index do |(value, colour, text), i|
      svg.text(78, ny + 20 * i, value, size: 13, weight: "bold", fill: colour, anchor: "end", halo: false)
      svg.text(88, ny + 20 * i, text, size: 12.5, halo: false)
    end
    footer = [
      "The shift #{f1(shift)} is a whole frame height: the orange frame's upper edge is the unshifted lower edge (grey dashes on orange).",
      "Lengths in inches (model units). How it applies the verticals value is the renderer's choice; the orange frame is what",
      "the library's numbers describe."
    ]
    footer.each_with_index do |line, i|
      svg.text(20, ny + 20 * notes.size + 14 + 16 * i, line, size: 12, fill: MUTED, halo: false)
    end
    svg.to_s
  end
end
