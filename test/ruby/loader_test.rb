require "test_helper"
require "digest"
require "fileutils"
require "open3"
require "rbconfig"
require "tmpdir"

# The release bundle's loader (tools/dist/tavor_kadro_core.rb), in a bundle
# made here of the library under test and stand-ins for other platforms'
# binaries, required by child interpreters that pretend to be other platforms
# and Rubies (test/dist/probe.rb). The children run with the collector as
# usual, so this test stays out of the collector checks.
unless KadroTest::GC_CHECK
  class LoaderTest < KadroCase
    ROOT = File.expand_path("../..", __dir__)
    PROBE = File.join(ROOT, "test", "dist", "probe.rb")
    ABI = RbConfig::CONFIG["ruby_version"]

    # The bundle's folder for the interpreters this suite runs in.
    PLATFORMS = { /\Ax86_64-linux/ => "x86_64-linux", /\Aaarch64-linux/ => "aarch64-linux",
                  /\Ax64-mingw32\z/ => "x64-mingw32" }.freeze
    HERE = PLATFORMS.find { |pattern, _| RUBY_PLATFORM.match?(pattern) }&.last

    # Binaries of other platforms and Rubies, which must never be loaded here:
    # a musl build, a Windows build for the other C runtime, the build for the
    # host's own Ruby 3.2 on Windows (made with MSVC), the Mac builds for the
    # host's Ruby 3.2 (named .bundle, as a Mac's Ruby loads them), and another
    # ABI of this platform.
    DECOYS = ["x86_64-linux-musl/#{ABI}", "x64-mingw-ucrt/#{ABI}", "x64-mswin64_140/3.2.0", "arm64-darwin/3.2.0",
              "x86_64-darwin/3.2.0", "#{HERE}/9.9.0"].freeze
    # The file name a folder's binary has.
    def self.binary_name(folder) = folder.include?("-darwin/") ? "tavor_kadro_core.bundle" : "tavor_kadro_core.so"

    # RbConfig entries a child replaces => the folder it must ask for (nil: the
    # one of this interpreter) and its ABI.
    ROWS = [
      [{}, nil, ABI],
      [{ "host_cpu" => "x86_64", "host_os" => "linux-musl" }, "x86_64-linux-musl", ABI],
      [{ "host_cpu" => "aarch64", "host_os" => "linux-gnu" }, "aarch64-linux", ABI],
      [{ "host_cpu" => "x86_64", "host_os" => "linux" }, "x86_64-linux", ABI],
      [{ "host_cpu" => "arm64", "host_os" => "darwin22", "DLEXT" => "bundle" }, "arm64-darwin", ABI],
      # The host's Ruby 3.2 on a Mac, Apple silicon and Intel: its .bundle.
      [{ "host_cpu" => "arm64", "host_os" => "darwin21", "DLEXT" => "bundle", "ruby_version" => "3.2.0" },
       "arm64-darwin", "3.2.0"],
      [{ "host_cpu" => "x86_64", "host_os" => "darwin21", "DLEXT" => "bundle", "ruby_version" => "3.2.0" },
       "x86_64-darwin", "3.2.0"],
      [{ "host_os" => "mingw32", "arch" => "x64-mingw-ucrt" }, "x64-mingw-ucrt", ABI],
      [{ "host_os" => "mingw32", "arch" => "x64-mingw32" }, "x64-mingw32", ABI],
      # The host's Ruby 3.2 on Windows, as its RbConfig says (its DLEXT is "so", as here).
      [{ "host_cpu" => "x64", "host_os" => "mswin64", "arch" => "x64-mswin64_140", "ruby_version" => "3.2.0" },
       "x64-mswin64_140", "3.2.0"],
      [{ "ruby_version" => "3.4.0" }, nil, "3.4.0"]
    ].freeze

    def setup
      super
      skip "no bundle folder known for #{RUBY_PLATFORM}" unless HERE
      @dir = Dir.mktmpdir("kadro-loader")
      @lib = File.join(@dir, "bundle", "lib")
      FileUtils.mkdir_p(@lib)
      FileUtils.cp(File.join(ROOT, "tools", "dist", "tavor_kadro_core.rb"), @lib)
      @binary = File.join(@lib, "tavor_kadro_core", HERE, ABI, "tavor_kadro_core.so")
      FileUtils.mkdir_p(File.dirname(@binary))
      FileUtils.cp(KadroTest.library_path, @binary)
      DECOYS.each do |folder|
        FileUtils.mkdir_p(File.join(@lib, "tavor_kadro_core", folder))
        File.write(File.join(@lib, "tavor_kadro_core", folder, LoaderTest.binary_name(folder)), "not a library")
      end
    end

    def teardown
      FileUtils.rm_rf(@dir) if @dir
      super
    end

    # The probe's `name=value` lines, run in a child with the bundle on the
    # load path and `config` replacing RbConfig entries.
    def probe(config)
      out, err, status = Open3.capture3({ "RUBYOPT" => nil, "RUBYLIB" => nil }, RbConfig.ruby, "--disable-gems",
                                        "-I", @lib, PROBE, *config.map { |k, v| "#{k}=#{v}" })
      assert status.success?, "probe #{config.inspect} failed:\n#{out}#{err}"
      out.lines.to_h { |line| line.chomp.split("=", 2) }
    end

    # Every path in the bundle with its content's digest (false for a folder).
    def snapshot
      Dir.glob("**/*", base: @dir).sort.to_h do |f|
        path = File.join(@dir, f)
        [f, File.file?(path) && Digest::SHA256.file(path).hexdigest]
      end
    end

    def test_each_interpreter_gets_its_own_binary_or_a_load_error_naming_it
      held = ([HERE + "/" + ABI] + DECOYS).sort
      before = snapshot
      ROWS.each do |config, platform, abi|
        folder = "#{platform || HERE}/#{abi}"
        got = probe(config)
        if folder == "#{HERE}/#{ABI}" && !config.key?("DLEXT")
          assert_nil got["error"], "row #{config.inspect}"
          assert_equal Native.version, got["version"], "row #{config.inspect}"
          # Only the loader and the one binary are loaded, and nothing is left behind.
          assert_equal [File.join(@lib, "tavor_kadro_core.rb"), @binary].map { |f| File.expand_path(f) }.sort,
                       got["features"].split.map { |f| File.expand_path(f) }.sort, "row #{config.inspect}"
          assert_equal "Tavor", got["constants"], "row #{config.inspect}"
          assert_equal "", got["globals"], "row #{config.inspect}"
          assert_equal "unchanged", got["load_path"], "row #{config.inspect}"
        elsif DECOYS.include?(folder)
          # It tried exactly that folder's binary, by this platform's name, which no system loads.
          assert_includes got["error"], "/tavor_kadro_core/#{folder}/#{LoaderTest.binary_name(folder)}",
                          "row #{config.inspect}"
        else
          assert_equal "tavor_kadro_core has no binary for this Ruby (#{RUBY_VERSION}, ABI #{abi}, on #{platform || HERE}): " \
                       "the bundle holds #{held.join(', ')}", got["error"], "row #{config.inspect}"
        end
      end
      assert_equal before, snapshot, "the loader changed the bundle"
    end

    # The check an extension author runs once on a host no machine here runs
    # (tools/dist/host_check.rb), passing here against this bundle; and
    # failing when a call answers otherwise than the answers file.
    def test_the_host_check_passes_and_fails_on_another_answer
      FileUtils.mkdir_p(File.join(@lib, "tavor", "kadro"))
      FileUtils.cp(File.join(ROOT, "lib", "tavor", "kadro", "vray_stand_in.rb"), File.join(@lib, "tavor", "kadro"))
      check = File.join(ROOT, "tools", "dist", "host_check.rb")
      run = lambda do |*setup|
        Open3.capture2e({ "RUBYOPT" => nil, "RUBYLIB" => nil, "KADRO_BUNDLE_LIB" => @lib }, RbConfig.ruby,
                        *setup, check)
      end
      out, status = run.call
      assert status.success?, out
      assert_match(/^ok   loads #{Regexp.escape("#{HERE}/#{ABI}/tavor_kadro_core.so")} /, out)
      assert_match(/^ok   answers: \d+ calls, 0 differ/, out)
      assert_match(/^ok   renderer calls: plain \[1920, 1080\], an error contained nil \(\$! nil\), a throw passed on$/, out)
      assert_match(/^ok   update check: as signed true, one byte changed false, under kadro-ota-2 false$/, out)
      assert_equal "host check: passed", out.lines.last.chomp

      # lens_shift answering one bit more; vray_out_size keeping a throw to itself
      {
        "one_bit_more" => "def lens_shift(x) = (r = super).is_a?(Float) ? r.next_float : r",
        "throw_kept" => "def vray_out_size(s) = catch(Tavor::Kadro::VRayStandIn::THROW_TAG) { return super }"
      }.each do |name, method|
        patch = File.join(@dir, "#{name}.rb")
        File.write(patch, <<~RUBY)
          require "tavor_kadro_core"
          require "tavor/kadro/vray_stand_in"
          Tavor::Kadro::Native.singleton_class.prepend(Module.new do
            #{method}
          end)
        RUBY
        out, = run.call("-I", @lib, "-r", patch)
        assert_equal "host check: FAILED", out.lines.last&.chomp, "#{name}: #{out}"
      end
    end

    def test_an_empty_bundle_says_it_holds_none
      FileUtils.rm_rf(File.join(@lib, "tavor_kadro_core"))
      assert_equal "tavor_kadro_core has no binary for this Ruby (#{RUBY_VERSION}, ABI #{ABI}, on #{HERE}): " \
                   "the bundle holds none", probe({})["error"]
    end
  end
end
