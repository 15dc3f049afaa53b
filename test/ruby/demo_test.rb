require "test_helper"
require "rbconfig"
require "rexml/document"
require "tmpdir"

# examples/demo.rb end to end, in a child interpreter that loads the library
# this suite loaded. The child runs with the collector as usual, so this test
# stays out of the collector checks.
unless KadroTest::GC_CHECK
  class DemoTest < KadroCase
    ROOT = File.expand_path("../..", __dir__)

    # Runs the demo in `dir`; answers its standard output, error and status.
    # Output goes to files, so no reader threads are needed.
    def run_demo(dir, out_dir)
      so_dir = File.dirname($LOADED_FEATURES.grep(/tavor_kadro_core\.so\z/).first)
      out = File.join(dir, "stdout")
      err = File.join(dir, "stderr")
      pid = Process.spawn({ "KADRO_DEMO_OUT" => out_dir }, RbConfig.ruby, "-I", so_dir, "-I", File.join(ROOT, "lib"),
                          File.join(ROOT, "examples", "demo.rb"), chdir: dir, out: out, err: err)
      _, status = Process.wait2(pid)
      [File.read(out, encoding: "UTF-8"), File.read(err), status]
    end

    def test_the_demo_draws_every_camera_it_chose
      Dir.mktmpdir do |dir|
        out_dir = File.join(dir, "pictures") # not there yet: the demo makes it
        stdout, stderr, status = run_demo(dir, out_dir)
        assert status.success?, "demo failed:\n#{stderr}"
        assert_empty stderr

        # It names the picture it wrote.
        shown = stdout[/(\S+plan\.svg)\s*\z/, 1]
        refute_nil shown, "no picture path at the end of:\n#{stdout}"
        svg_path = File.join(out_dir, "plan.svg")
        assert_equal File.realpath(svg_path), File.realpath(File.expand_path(shown, dir))

        # The cameras of its tables, in order, with their scores.
        rows = stdout.scan(/^  (\w+) +(\d+) mm .* (\d\.\d{3}) +\d+$/)
        chosen = Integer(stdout[/(\d+) cameras chosen/, 1])
        assert_equal chosen, rows.size, stdout
        assert_operator chosen, :>=, 2

        # A well-formed SVG with one marker, holding an eye, per chosen camera.
        doc = REXML::Document.new(File.read(svg_path))
        assert_equal "svg", doc.root.name
        markers = REXML::XPath.match(doc, "//g[@class='camera']")
        assert_equal rows.map { |shot, _, score| [shot, score] },
                     markers.map { |g| [g.attributes["data-shot"], g.attributes["data-score"]] }
        markers.each { |g| assert_equal 1, REXML::XPath.match(g, "circle").size }
        # Two frame edges for each camera, and near clipping where it stands behind a wall.
        frames = REXML::XPath.match(doc, "//g[@class='frame']")
        assert_equal rows.size, frames.size
        frames.each { |g| assert_equal 2, REXML::XPath.match(g, "line[not(@class)]").size }
        assert_equal stdout.scan(/stands behind the \w+ wall/).size,
                     REXML::XPath.match(doc, "//line[@class='near-clip']").size

        # The signed manifest verifies, and only as signed.
        assert_includes stdout, "as signed true, one byte changed false, under kadro-ota-2 false"
      end
    end
  end
end
