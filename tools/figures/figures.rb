# frozen_string_literal: true

# The guide's figures (docs/figures/*.svg), each drawn from the library's own
# answers: every position and every number on a figure is an answer of a call
# of Tavor::Kadro::Native, an input of that call, or arithmetic on the two
# (millimetres and inches, the camera model of the guide's section 3), beside
# the fixed amounts and rules the guide states for the calls. Where
# the drawing needs an angle's sine or cosine it takes them from hdri_matrix,
# the library's rotation, so the bytes are the same on every platform.
#
#   make figures                               # writes docs/figures/*.svg
#   ruby -Ilib tools/figures/figures.rb DIR    # the same, into DIR
#
# test/ruby/figures_test.rb draws them again and compares them byte for byte
# with the committed ones.
require "tavor_kadro_core"
require "tavor/kadro/vray_stand_in"
require_relative "svg"

module KadroFigures
  N = Tavor::Kadro::Native
  MM = 25.4 # millimetres per model unit (inch)
  WIDTH = 800

  # Colours of the plan, frame and side figures. Each means the one thing
  # written beside it in every figure that draws it; a figure's legend, or
  # the label beside a mark, says which it is there. The round-trip figure
  # (plan_to_renderer.rb) colours units instead, with a legend of its own.
  CAMERA_DIR = "#c0392b"   # camera_dir: from the subject towards the camera
  VIEW_DIR = "#1f5fa8"     # view_dir, where a camera in plan looks, and its eye
  FRAME = "#1e8449"        # a plan camera's frame: its edges, its centre ray
  FRONT = "#7f8c8d"        # the subject's front (azimuth 0)
  SAFE = "#5b8fd0"         # the safe area, 0.95 of the frame
  SUBJECT_FILL = "#ece6da" # the subject
  SUBJECT_LINE = "#8a7f6d"
  TILT = "#0e7c7b"         # cam_fit_tilt's camera and its pitch (positive looking down)
  PITCH_UP = "#b0307a"     # the camera pitch of vray_apply and lens_shift (positive looking up), the verticals value
  LEVEL = "#d35400"        # a level camera's frame with cam_extent's shift; the subject in it
  BEFORE = "#9a9a9a"       # the same before the shift (dashed)
  CLIP = "#8e44ad"         # cam_clip's near clipping line and the wall crossing that sets it
  CORNER = "#b7860b"       # cam_detail's chosen top corner
  WALL = "#555555"         # a wall
  INK = "#222222"          # text; dimensions, spans and rulers; points named by their labels
  MUTED = "#666666"        # text of less weight

  module_function

  # name => SVG text, in the order of the guide.
  def all
    {
      "plan_fit.svg" => plan_fit,
      "frame_fit.svg" => frame_fit,
      "plan_clip.svg" => plan_clip,
      "plan_detail.svg" => plan_detail,
      "side_tilt.svg" => side_tilt,
      "plan_to_renderer.svg" => plan_to_renderer
    }
  end

  # Writes every figure into dir; answers the paths written.
  def write(dir)
    Dir.mkdir(dir) unless Dir.exist?(dir)
    all.map do |name, svg|
      path = File.join(dir, name)
      File.binwrite(path, svg)
      path
    end
  end

  # ---- shared arithmetic ---------------------------------------------------

  def f1(v) = Svg.num(v, 1)
  def f2(v) = Svg.num(v, 2)
  def f3(v) = Svg.num(v, 3)

  # An aspect as the guide writes it: 16/9 for the double 16.0 / 9.
  def ratio(aspect) = aspect == 16.0 / 9 ? "16/9" : f3(aspect)

  # A Float shortened as the guide's examples shorten it: its printed digits
  # cut (never rounded) after `digits` decimals, then "...".
  def cut(v, digits = 3)
    text = v.to_s
    dot = text.index(".")
    return text if text.include?("e") || text.size <= dot + 1 + digits

    "#{text[0, dot + 1 + digits]}..."
  end
  def unit(v)
    g = Math.sqrt(v[0] * v[0] + v[1] * v[1]) # sqrt is correctly rounded on every platform
    [v[0] / g, v[1] / g]
  end

  def box(x0, x1, y0, y1, z0, z1) = [x0, x1].product([y0, y1], [z0, z1])
  # [[min, max] of x, of y, of z] over a box's corners.
  def bounds(corners) = (0..2).map { |k| corners.map { |p| p[k] }.minmax }
  def inches(points) = points.map { |p| p.map { |v| v / MM } }

  # A plan direction turned counter-clockwise (seen from above) by deg, with
  # the library's rotation about +z: its first two columns are the images of
  # the x and y axes.
  def turn(dir, deg)
    m = N.hdri_matrix(deg)
    [dir[0] * m[0] + dir[1] * m[3], dir[0] * m[1] + dir[1] * m[4]]
  end

  # Cosine and sine of an angle in degrees, from the same rotation.
  def cos_sin(deg)
    m = N.hdri_matrix(deg)
    [m[0], m[1]]
  end

  # Frame coordinates of a point seen by a level camera (the guide's
  # section 3): u to the right, v up, -1 and +1 at the frame's edges.
  def level_uv(p, eye, view_dir, lens, aspect)
    f = unit(view_dir)
    tan_h = 18.0 / lens
    tan_v = tan_h / aspect
    rx = p[0] - eye[0]
    ry = p[1] - eye[1]
    depth = rx * f[0] + ry * f[1]
    [(rx * f[1] - ry * f[0]) / (depth * tan_h), (p[2] - eye[2]) / (depth * tan_v)]
  end

  # A level camera's view ray in plan (the guide's section 3): f + side tan_h r
  # for the unit view direction f, r the frame's right side and tan_h =
  # 18 / lens; side -1 is the frame's left edge, 0 its centre, +1 its right edge.
  def frame_ray(f, lens, side)
    tan_h = 18.0 / lens
    r = [f[1], -f[0]]
    [f[0] + side * tan_h * r[0], f[1] + side * tan_h * r[1]]
  end

  # The plan point depth along a ray from the eye.
  def ahead(eye, ray, depth) = [eye[0] + depth * ray[0], eye[1] + depth * ray[1]]

  # The fill, fit and shift of the guide's rules from frame coordinates; the
  # figures draw those coordinates only after they give cam_extent's answer.
  def check_extent(uv, limit, answer)
    us, vs = uv.transpose
    c = -(vs.max + vs.min) / 2
    shift = if limit.positive? then c.negative? ? 0.0 : [limit, c].min
            elsif limit.zero? then 0.0
            else c.clamp(-limit.abs, limit.abs)
            end
    fill = 0.5 * [us.max - us.min, vs.max - vs.min].max
    fits = uv.all? { |u, v| u.abs <= 0.95 && (v + shift).abs <= 0.95 }
    mine = [fill, fits, shift]
    ok = (fill - answer[0]).abs <= 1e-12 && fits == answer[1] && (shift - answer[2]).abs <= 1e-12
    raise "frame coordinates #{mine.inspect} do not give cam_extent's #{answer.inspect}" unless ok
  end

  # The twelve edges of a box given as box(...) corners: pairs of corners
  # that differ in one coordinate.
  EDGES = (0...8).to_a.combination(2).select { |a, b| [1, 2, 4].include?(a ^ b) }.freeze

  # ---- common drawing pieces ----------------------------------------------

  def title(svg, text, *subs)
    svg.text(20, 28, text, size: 17, weight: "bold", halo: false)
    subs.each_with_index do |sub, i|
      svg.text(20, 48 + 17 * i, sub, size: 12.5, fill: MUTED, halo: false, family: "DejaVu Sans Mono, monospace")
    end
  end

  def north(svg, x, y)
    svg.polygon([[x, y - 20], [x - 8, y + 7], [x, y + 2], [x + 8, y + 7]], fill: INK)
    svg.text(x, y + 24, "N", size: 14, weight: "bold", anchor: "middle")
  end

  # A scale bar of `mm` millimetres.
  def scale_bar(svg, view, x, y, mm, label)
    len = mm * view.scale
    svg.line(x, y, x + len, y, stroke: INK, width: 3)
    svg.line(x, y - 5, x, y + 5, stroke: INK, width: 2)
    svg.line(x + len, y - 5, x + len, y + 5, stroke: INK, width: 2)
    svg.text(x + len + 8, y + 5, label, size: 12.5)
  end

  # A legend: rows of [colour, style, text], top left at (x, y); the style
  # false for a line, true for a dashed one, a dash pattern, or :dot for a
  # point.
  def legend(svg, x, y, rows, width)
    h = 14 + 20 * rows.size
    svg.rect(x, y, width, h, fill: "white", stroke: "#bbbbbb", rx: 4)
    rows.each_with_index do |(colour, dash, text), i|
      ly = y + 17 + 20 * i
      if dash == :dot
        svg.circle(x + 25, ly - 4, 6, fill: colour)
      else
        svg.line(x + 10, ly - 4, x + 40, ly - 4, stroke: colour, width: 3, dash: dash.is_a?(String) ? dash : (dash ? "7 4" : nil))
      end
      svg.text(x + 48, ly, text, size: 12.5, halo: false)
    end
  end

  # Plain lines of text, 18 pixels apart, the first on the baseline y.
  def text_lines(svg, x, y, lines)
    lines.each_with_index { |t, i| svg.text(x, y + 18 * i, t, size: 12.5, halo: false) }
  end

  # A dimension line from a to b (picture coordinates), drawn off by `off`
  # pixels to the left of a -> b, with the text along the line: on its far
  # side from a and b, or between the line and them (inside).
  def dimension(svg, a, b, off, text, colour, size: 13, inside: false)
    d = [b[0] - a[0], b[1] - a[1]]
    g = Math.sqrt(d[0] * d[0] + d[1] * d[1])
    t = [d[0] / g, d[1] / g]
    n = [t[1], -t[0]] # left of the direction on screen (y down)
    pa = [a[0] + n[0] * off, a[1] + n[1] * off]
    pb = [b[0] + n[0] * off, b[1] + n[1] * off]
    svg.line(a[0] + n[0] * (off - 5), a[1] + n[1] * (off - 5), a[0] + n[0] * (off + 5), a[1] + n[1] * (off + 5), stroke: colour, width: 1)
    svg.line(b[0] + n[0] * (off - 5), b[1] + n[1] * (off - 5), b[0] + n[0] * (off + 5), b[1] + n[1] * (off + 5), stroke: colour, width: 1)
    svg.line(pa[0], pa[1], pb[0], pb[1], stroke: colour, width: 1.2)
    # Text reads left to right; its letters rise towards n, or away from it
    # when it reads against a -> b.
    along = t[0].negative? ? [-t[0], -t[1]] : t
    rise = along.equal?(t) ? 1 : -1
    shift = if !inside then 6
            elsif rise == 1 then -(size + 2)
            else -4
            end
    mid = [(pa[0] + pb[0]) / 2 + n[0] * shift, (pa[1] + pb[1]) / 2 + n[1] * shift]
    svg.text(mid[0], mid[1], text, size: size, fill: colour, anchor: "middle", along: along)
  end

  def subject_rect(svg, view, x0, y0, x1, y1)
    svg.polygon([[x0, y0], [x1, y0], [x1, y1], [x0, y1]].map { |p| view.pt(p) }, fill: SUBJECT_FILL, stroke: SUBJECT_LINE, width: 1.5)
  end
end

require_relative "plan_fit"
require_relative "frame_fit"
require_relative "plan_clip"
require_relative "plan_detail"
require_relative "side_tilt"
require_relative "plan_to_renderer"

if $PROGRAM_NAME == __FILE__
  dir = ARGV.fetch(0, File.expand_path("../../docs/figures", __dir__))
  puts KadroFigures.write(dir)
end
