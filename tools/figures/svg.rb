# frozen_string_literal: true

# A small SVG writer for the guide's figures (tools/figures/figures.rb): plain
# text, no gems. The same calls give the same bytes on every platform: every
# number is written by `format` with a fixed number of decimals (Ruby's own
# formatting, not the C runtime's), -0 is written as 0, and elements come out
# in the order they were added.
module KadroFigures
  class Svg
    FONT = "DejaVu Sans, Verdana, Arial, sans-serif"

    def self.num(value, digits = 1)
      text = format("%.#{digits}f", value)
      text.match?(/\A-0\.?0*\z/) ? text.delete("-") : text
    end

    def self.esc(text) = text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;").gsub('"', "&quot;")

    attr_reader :width, :height

    def initialize(width, height)
      @width = width
      @height = height
      @markers = {}
      @body = []
    end

    def num(value, digits = 1) = Svg.num(value, digits)

    # Attributes in the order given; numbers formatted, the rest escaped.
    def attrs(hash)
      hash.filter_map do |key, value|
        next if value.nil?

        text = value.is_a?(Float) ? num(value) : Svg.esc(value)
        %(#{key.to_s.tr('_', '-')}="#{text}")
      end.join(" ")
    end

    # What is drawn inside the block is cut off at the rectangle.
    def clipped(id, x, y, w, h)
      @body << %(<clipPath id="#{id}"><rect #{attrs(x: x.to_f, y: y.to_f, width: w.to_f, height: h.to_f)}/></clipPath>)
      @body << %(<g clip-path="url(##{id})">)
      yield
      @body << "</g>"
    end

    def line(x1, y1, x2, y2, stroke:, width: 1.5, dash: nil, arrow: false, **extra)
      marker = arrow ? "url(##{marker_for(stroke)})" : nil
      @body << %(<line #{attrs(x1: x1.to_f, y1: y1.to_f, x2: x2.to_f, y2: y2.to_f, stroke: stroke,
                               stroke_width: width.to_f, stroke_dasharray: dash, marker_end: marker, **extra)}/>)
    end

    def polygon(points, fill:, stroke: "none", width: 1.0, opacity: nil, dash: nil)
      @body << %(<polygon #{attrs(points: pts(points), fill: fill, fill_opacity: opacity, stroke: stroke,
                                  stroke_width: width.to_f, stroke_dasharray: dash)}/>)
    end

    def rect(x, y, w, h, fill:, stroke: "none", width: 1.0, dash: nil, rx: nil, opacity: nil)
      @body << %(<rect #{attrs(x: x.to_f, y: y.to_f, width: w.to_f, height: h.to_f, rx: rx&.to_f, fill: fill,
                               fill_opacity: opacity, stroke: stroke, stroke_width: width.to_f,
                               stroke_dasharray: dash)}/>)
    end

    def circle(x, y, r, fill:, stroke: "white", width: 1.5)
      @body << %(<circle #{attrs(cx: x.to_f, cy: y.to_f, r: r.to_f, fill: fill, stroke: stroke, stroke_width: width.to_f)}/>)
    end

    # A circular arc of radius r around (cx, cy) from point a to point b (the
    # two on the circle), the short way; sweep 1 turns clockwise on screen.
    def arc(a, b, r, sweep, stroke:, width: 1.5, arrow: false)
      marker = arrow ? "url(##{marker_for(stroke)})" : nil
      d = "M #{num(a[0])} #{num(a[1])} A #{num(r)} #{num(r)} 0 0 #{sweep} #{num(b[0])} #{num(b[1])}"
      @body << %(<path #{attrs(d: d, fill: "none", stroke: stroke, stroke_width: width.to_f, marker_end: marker)}/>)
    end

    # Text with a white halo, so that it stays legible over lines. `along`
    # turns it to run in a screen direction [dx, dy] of unit length.
    def text(x, y, content, size: 13, fill: "#222", anchor: "start", weight: nil, along: nil, halo: true, family: nil)
      transform = nil
      if along
        dx, dy = along
        transform = "matrix(#{num(dx, 4)} #{num(dy, 4)} #{num(-dy, 4)} #{num(dx, 4)} #{num(x)} #{num(y)})"
        x = y = 0.0
      end
      extra = halo ? { stroke: "white", stroke_width: 3.5, stroke_linejoin: "round", paint_order: "stroke" } : {}
      @body << %(<text #{attrs(x: x.to_f, y: y.to_f, font_size: size.to_s, font_family: family, font_weight: weight,
                               fill: fill, text_anchor: anchor, transform: transform, **extra)}>#{Svg.esc(content)}</text>)
    end

    def to_s
      defs = @markers.map do |colour, id|
        %(<marker id="#{id}" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="13" markerHeight="11" ) +
          %(orient="auto-start-reverse" markerUnits="userSpaceOnUse"><path d="M 0 0 L 10 5 L 0 10 z" fill="#{colour}"/></marker>)
      end
      [%(<?xml version="1.0" encoding="UTF-8"?>),
       %(<svg xmlns="http://www.w3.org/2000/svg" width="#{width}" height="#{height}" viewBox="0 0 #{width} #{height}" ) +
         %(font-family="#{FONT}">),
       (defs.empty? ? nil : "<defs>\n#{defs.join("\n")}\n</defs>"),
       %(<rect width="#{width}" height="#{height}" fill="white"/>),
       *@body, "</svg>"].compact.join("\n") + "\n"
    end

    private

    def pts(points) = points.map { |x, y| "#{num(x)},#{num(y)}" }.join(" ")

    def marker_for(colour)
      @markers[colour] ||= "arrow-#{colour.delete('#')}"
    end
  end

  # World coordinates (y up) to picture coordinates (y down).
  View = Struct.new(:scale, :ox, :oy) do
    def x(wx) = ox + wx * scale
    def y(wy) = oy - wy * scale
    def pt(p) = [x(p[0]), y(p[1])]

    # A view that shows the world box [x0, x1] x [y0, y1] inside the picture
    # box (left, top, width, height), centred, at one scale for both axes.
    def self.fit(x0, y0, x1, y1, left, top, width, height)
      scale = [width / (x1 - x0), height / (y1 - y0)].min
      ox = left + (width - (x1 - x0) * scale) / 2 - x0 * scale
      oy = top + (height - (y1 - y0) * scale) / 2 + y1 * scale
      new(scale, ox, oy)
    end
  end
end
