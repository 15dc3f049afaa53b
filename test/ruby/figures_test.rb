require "test_helper"
require "rexml/document"
require "tmpdir"

# The guide's figures (docs/figures/*.svg) are drawn from the library's answers
# by tools/figures/figures.rb (make figures). Drawn again here, on every
# platform the suite runs on, they must be the committed files byte for byte,
# so a changed answer or convention cannot leave a stale picture; each is
# placed in the guide, and each renders (everywhere but in the Windows suite).
#
# Not under the collector checks: the figures make a few dozen calls that the
# area tests stress already, and nothing here is native.
unless KadroTest::GC_CHECK
  require_relative "../../tools/figures/figures"

  class FiguresTest < KadroCase
    ROOT = File.expand_path("../..", __dir__)
    DIR = File.join(ROOT, "docs", "figures")

    def committed = Dir.children(DIR).grep(/\.svg\z/).sort

    def test_the_committed_figures_are_what_the_script_draws_now
      drawn = KadroFigures.all
      assert_equal drawn.keys.sort, committed, "docs/figures holds the figures the script draws (make figures)"
      drawn.each do |name, svg|
        old = File.binread(File.join(DIR, name))
        new = svg.b
        next if old == new

        at = old.lines.zip(new.lines).index { |a, b| a != b }
        flunk "docs/figures/#{name} is not what tools/figures/figures.rb draws now (make figures); " \
              "line #{at + 1}:\n  committed: #{old.lines[at]&.chomp}\n  drawn:     #{new.lines[at]&.chomp}"
      end
    end

    # Well-formed, at most as wide as the guide is read, and referenced by an
    # image line of the guide.
    def test_each_figure_is_valid_svg_and_placed_in_the_guide
      guide = File.read(File.join(ROOT, "docs", "guide.md"), encoding: "UTF-8")
      committed.each do |name|
        root = REXML::Document.new(File.read(File.join(DIR, name), encoding: "UTF-8")).root
        assert_equal "svg", root.name, name
        assert_operator Integer(root.attributes["width"]), :<=, 800, "#{name}: wider than the guide"
        assert guide.match?(/^!\[[^\]]+\]\(figures\/#{Regexp.escape(name)}\)$/), "#{name}: no image line in docs/guide.md"
      end
    end

    # rsvg-convert (Debian's librsvg2-bin, installed by tools/bootstrap) turns
    # each figure into a PNG of the figure's size with something drawn on it.
    # Only the Windows suite goes without: elsewhere a missing rsvg-convert
    # is a setup fault, and fails.
    def test_each_figure_renders_to_a_png
      skip "figures not rendered: no rsvg-convert for this interpreter (Windows)" if KadroTest::WINDOWS
      rsvg = ENV.fetch("PATH", "").split(File::PATH_SEPARATOR).map { |d| File.join(d, "rsvg-convert") }
                .find { |f| File.file?(f) && File.executable?(f) }
      assert rsvg, "rsvg-convert is not on PATH: tools/bootstrap installs it (Debian's librsvg2-bin)"

      Dir.mktmpdir do |tmp|
        committed.each do |name|
          png = File.join(tmp, name.sub(/\.svg\z/, ".png"))
          # Without a sanitizer preloaded by the ASan run: it is not our program.
          pid = Process.spawn({ "LD_PRELOAD" => nil }, rsvg, "-o", png, File.join(DIR, name), err: File.join(tmp, "err"))
          _, status = Process.wait2(pid)
          assert status.success?, "rsvg-convert #{name}: #{File.read(File.join(tmp, 'err'))}"
          width, height, ink = png_facts(File.binread(png))
          svg = REXML::Document.new(File.read(File.join(DIR, name), encoding: "UTF-8")).root
          assert_equal [Integer(svg.attributes["width"]), Integer(svg.attributes["height"])], [width, height], name
          assert_operator ink, :>, width * height / 50, "#{name}: the picture is (nearly) blank"
        end
      end
    end

    # Width, height and the number of bytes of the image data that are
    # neither white, nor zero nor a row's filter type: a blank picture has none.
    # (zlib is required here: the Windows Ruby built for the suite has none, and
    # never renders.)
    def png_facts(bytes)
      require "zlib"
      assert_equal "\x89PNG\r\n\x1A\n".b, bytes[0, 8], "a PNG signature"
      width, height = bytes[16, 8].unpack("NN")
      data = +"".b
      pos = 8
      while pos < bytes.size
        length, type = bytes[pos, 8].unpack("Na4")
        data << bytes[pos + 8, length] if type == "IDAT"
        pos += 12 + length
      end
      [width, height, Zlib::Inflate.inflate(data).bytes.count { |b| b > 4 && b < 255 }]
    end
  end
end
