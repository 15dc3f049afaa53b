# frozen_string_literal: true
#
# Draws the demo's plan (examples/demo.rb): the living room and the house side
# by side, north up, each chosen camera with its eye, the two horizontal frame
# edges (half angle atan(18 / lens)), near clipping where it has one, and its
# score. Plain SVG text, no gems. Lengths come in millimetres.
module DemoPlanSvg
  COLOURS = { "hero34" => "#c0392b", "frontal" => "#1f77b4", "context" => "#d68910",
              "detail" => "#1e8449", "aerial" => "#7d3c98", "street" => "#34495e" }.freeze
  PANEL_W = 600
  PANEL_H = 600
  TOP = 56
  MARGIN = 30

  module_function

  def esc(text) = text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;").gsub('"', "&quot;")
  def num(v) = format("%.1f", v)

  def render(cameras, room:, seats:, house:, lot:)
    parts = []
    parts << panel(0, "Living room", cameras.select { |c| c.group == :room }, seats, [room]) do |view|
      wall = [room.x0, room.y0, room.x1, room.y1].then { |x0, y0, x1, y1| view.rect(x0, y0, x1, y1) }
      s = view.scale * 200 # walls drawn 200 mm thick, outside the room
      +%(<rect x="#{num(wall[0] - s / 2)}" y="#{num(wall[1] - s / 2)}" width="#{num(wall[2] + s)}" ) <<
        %(height="#{num(wall[3] + s)}" fill="none" stroke="#555" stroke-width="#{num(s)}"/>) <<
        box(view, seats, "#e8e2d6", "seating group")
    end
    parts << panel(PANEL_W, "House and lot", cameras.select { |c| c.group == :house }, house, [lot]) do |view|
      lot_r = view.rect(lot.x0, lot.y0, lot.x1, lot.y1)
      +%(<rect x="#{num(lot_r[0])}" y="#{num(lot_r[1])}" width="#{num(lot_r[2])}" height="#{num(lot_r[3])}" ) <<
        %(fill="#f3f8ee" stroke="#7a9a5b" stroke-dasharray="8 5" stroke-width="1.5"/>) <<
        label(view.x(lot.x0) + 6, view.y(lot.y0) - 6, "lot line", "#5b7a3f", anchor: "start") <<
        label(view.x((lot.x0 + lot.x1) / 2), view.y(lot.y0) + 18, "street", "#777") <<
        box(view, house, "#e6ddd0", "house")
    end
    width = 2 * PANEL_W
    height = TOP + PANEL_H + 40
    <<~SVG
      <?xml version="1.0" encoding="UTF-8"?>
      <svg xmlns="http://www.w3.org/2000/svg" width="#{width}" height="#{height}" viewBox="0 0 #{width} #{height}" font-family="DejaVu Sans, Arial, sans-serif">
      <rect width="#{width}" height="#{height}" fill="white"/>
      <text x="#{width / 2}" y="26" text-anchor="middle" font-size="20" font-weight="bold">Cameras chosen by the planning kernels (plan, north up)</text>
      <text x="#{width / 2}" y="46" text-anchor="middle" font-size="13" fill="#555">each camera: eye, horizontal frame edges at ±atan(18 / lens), shot, lens and score; dashed cross line: near clipping</text>
      #{parts.join("\n")}
      #{north_arrow(width - 36, 34)}
      </svg>
    SVG
  end

  # World (mm, y north) to picture (px, y down) for one panel.
  View = Struct.new(:left, :top, :scale, :wx0, :wy1) do
    def x(wx) = left + (wx - wx0) * scale
    def y(wy) = top + (wy1 - wy) * scale
    def rect(x0, y0, x1, y1) = [x(x0), y(y1), (x1 - x0) * scale, (y1 - y0) * scale]
  end

  def panel(left, title, cams, subject, extras)
    xs = extras.flat_map { |b| [b.x0, b.x1] } + cams.map { |c| c.eye[0] }
    ys = extras.flat_map { |b| [b.y0, b.y1] } + cams.map { |c| c.eye[1] }
    pad = 0.1 * [xs.max - xs.min, ys.max - ys.min].max
    wx0 = xs.min - pad
    wx1 = xs.max + pad
    wy0 = ys.min - pad
    wy1 = ys.max + pad
    inner_w = PANEL_W - 2 * MARGIN
    inner_h = PANEL_H - 2 * MARGIN - 40
    scale = [inner_w / (wx1 - wx0), inner_h / (wy1 - wy0)].min
    # Centre the drawing in the panel, below its title.
    ox = left + MARGIN + (inner_w - (wx1 - wx0) * scale) / 2
    oy = TOP + MARGIN + 24 + (inner_h - (wy1 - wy0) * scale) / 2
    view = View.new(ox, oy, scale, wx0, wy1)
    clip_id = "panel-#{left}"
    frame = [left + 8, TOP + 4, PANEL_W - 16, PANEL_H - 8]
    out = +%(<g class="panel">\n)
    out << %(<clipPath id="#{clip_id}"><rect x="#{frame[0]}" y="#{frame[1]}" width="#{frame[2]}" height="#{frame[3]}"/></clipPath>\n)
    out << %(<rect x="#{frame[0]}" y="#{frame[1]}" width="#{frame[2]}" height="#{frame[3]}" fill="none" stroke="#ccc"/>\n)
    out << yield(view) << "\n"
    out << %(<g class="frames" clip-path="url(##{clip_id})">\n)
    cams.each { |c| out << frame_edges(view, c, subject) << "\n" }
    out << "</g>\n"
    placed = []
    cams.each { |c| out << camera(view, c, placed, (frame[0] + 6)..(frame[0] + frame[2] - 6)) << "\n" }
    out << %(<text x="#{left + 20}" y="#{TOP + 28}" font-size="17" font-weight="bold">#{esc(title)}</text>\n)
    out << scale_bar(view, left + 20, TOP + PANEL_H - 22)
    out << "</g>"
  end

  def box(view, b, fill, name)
    r = view.rect(b.x0, b.y0, b.x1, b.y1)
    %(<rect x="#{num(r[0])}" y="#{num(r[1])}" width="#{num(r[2])}" height="#{num(r[3])}" fill="#{fill}" stroke="#8a7f6d" stroke-width="1.5"/>) +
      label(r[0] + r[2] / 2, r[1] + r[3] / 2 + 5, name, "#5a5040")
  end

  def label(x, y, text, colour, size: 13, anchor: "middle", weight: "normal")
    %(<text x="#{num(x)}" y="#{num(y)}" font-size="#{size}" fill="#{colour}" text-anchor="#{anchor}" ) +
      %(font-weight="#{weight}" stroke="white" stroke-width="3" paint-order="stroke">#{esc(text)}</text>)
  end

  def unit(v)
    g = Math.sqrt(v[0] * v[0] + v[1] * v[1])
    [v[0] / g, v[1] / g]
  end

  # A camera's frame in plan: a faint wedge reaching just past the subject's
  # far side, its two edges and, where it has one, the near clipping line.
  def frame_edges(view, cam, subject)
    colour = COLOURS.fetch(cam.shot, "#333")
    f = unit(cam.look)
    r = [f[1], -f[0]] # the frame's right-hand direction
    tan_h = 18.0 / cam.lens
    corners = [subject.x0, subject.x1].product([subject.y0, subject.y1])
    depth = corners.map { |x, y| (x - cam.eye[0]) * f[0] + (y - cam.eye[1]) * f[1] }.max * 1.03
    edge = ->(side, d) { [cam.eye[0] + d * (f[0] + side * tan_h * r[0]), cam.eye[1] + d * (f[1] + side * tan_h * r[1])] }
    pt = ->(p) { "#{num(view.x(p[0]))},#{num(view.y(p[1]))}" }
    line = ->(a, b, extra) { %(<line x1="#{num(view.x(a[0]))}" y1="#{num(view.y(a[1]))}" x2="#{num(view.x(b[0]))}" y2="#{num(view.y(b[1]))}" stroke="#{colour}" #{extra}/>\n) }
    left = edge.(-1, depth)
    right = edge.(1, depth)
    out = +%(<g class="frame" data-shot="#{esc(cam.shot)}">\n)
    out << %(<polygon points="#{pt.(cam.eye)} #{pt.(left)} #{pt.(right)}" fill="#{colour}" fill-opacity="0.07" stroke="none"/>\n)
    out << line.(cam.eye, left, 'stroke-width="1.6"') << line.(cam.eye, right, 'stroke-width="1.6"')
    if cam.clip
      out << line.(edge.(-1, cam.clip[:near]), edge.(1, cam.clip[:near]), 'class="near-clip" stroke-width="3" stroke-dasharray="6 3"')
    end
    out << "</g>"
  end

  # The camera's marker: its eye and a label (shot, lens, score) set behind
  # the eye, moved down past labels placed already and kept inside the panel.
  def camera(view, cam, placed, xs)
    colour = COLOURS.fetch(cam.shot, "#333")
    f = unit(cam.look)
    ex = view.x(cam.eye[0])
    ey = view.y(cam.eye[1])
    title = "#{cam.shot} #{cam.lens.round} mm"
    width = 8.5 * title.size
    cx = ex - f[0] * (18 + width / 2)
    cy = ey + f[1] * 22 + 4
    cx = cx.clamp(xs.begin + width / 2, xs.end - width / 2)
    cy += 34 while placed.any? { |px, py| (px - cx).abs < width && (py - cy).abs < 34 }
    placed << [cx, cy]
    out = +%(<g class="camera" data-shot="#{esc(cam.shot)}" data-lens="#{cam.lens}" data-score="#{format('%.3f', cam.score)}">\n)
    out << %(<circle class="eye" cx="#{num(ex)}" cy="#{num(ey)}" r="6" fill="#{colour}" stroke="white" stroke-width="1.5"/>\n)
    out << label(cx, cy, title, colour, size: 14, weight: "bold") << "\n"
    out << label(cx, cy + 16, format("score %.3f", cam.score), colour, size: 13) << "\n"
    out << "</g>"
  end

  def scale_bar(view, x, y)
    metres = [1, 2, 5, 10, 20, 50].find { |m| m * 1000 * view.scale >= 70 } || 100
    len = metres * 1000 * view.scale
    %(<g class="scale"><line x1="#{x}" y1="#{y}" x2="#{num(x + len)}" y2="#{y}" stroke="#333" stroke-width="3"/>) +
      %(<line x1="#{x}" y1="#{y - 5}" x2="#{x}" y2="#{y + 5}" stroke="#333" stroke-width="2"/>) +
      %(<line x1="#{num(x + len)}" y1="#{y - 5}" x2="#{num(x + len)}" y2="#{y + 5}" stroke="#333" stroke-width="2"/>) +
      %(<text x="#{num(x + len + 8)}" y="#{y + 5}" font-size="13">#{metres} m</text></g>\n)
  end

  def north_arrow(x, y)
    %(<g class="north"><polygon points="#{x},#{y - 22} #{x - 9},#{y + 8} #{x},#{y + 2} #{x + 9},#{y + 8}" fill="#333"/>) +
      %(<text x="#{x}" y="#{y + 26}" font-size="15" font-weight="bold" text-anchor="middle">N</text></g>)
  end
end
