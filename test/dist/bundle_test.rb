# The release bundle as an extension's user gets it (make test-dist): the
# archive unpacked outside the checkout and checked against SHA256SUMS, then
# required by every interpreter this machine has, each running the demo's
# planning and its signed manifest; each interpreter again with its own
# binary taken out of a copy, where it must get the loader's LoadError.
#
#   KADRO_DIST=dist/tavor_kadro_core-11.tar.gz KADRO_DIST_BUILDS="<make dist's lines>" \
#     ruby -Itest test/dist/bundle_test.rb
require "minitest/autorun"
require "digest"
require "fileutils"
require "open3"
require "rbconfig"
require "rubygems/package"
require "tmpdir"
require "zlib"

class BundleTest < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)
  ARCHIVE = File.expand_path(ENV.fetch("KADRO_DIST"))
  NAME = File.basename(ARCHIVE, ".tar.gz")
  # make dist's lines: [make target, built library, folder in the bundle].
  BUILDS = ENV.fetch("KADRO_DIST_BUILDS").split.map { |line| line.split(":", 3) }
  EPOCH = Integer(ENV["SOURCE_DATE_EPOCH"] || `git -C #{ROOT} log -1 --format=%ct`)
  # Besides the loader and the binaries: the same bytes as in the checkout.
  COPIED = %w[README.md docs/guide.md docs/development.md sig/tavor_kadro_core.rbs
              lib/tavor/kadro/vray_stand_in.rb].freeze
  # Children start with none of the caller's Ruby settings.
  CLEAN_ENV = { "RUBYOPT" => nil, "RUBYLIB" => nil }.freeze

  # Every interpreter this machine may have: its name, how to start it (nil:
  # not here) and the folder of the bundle it must load.
  INTERPRETERS = [
    ["Ruby 3.1", -> { [RbConfig.ruby] }, "x86_64-linux/3.1.0"],
    ["Ruby 3.3", -> { ["#{BundleTest.script('tools/ruby33/build')}/bin/ruby"] }, "x86_64-linux/3.3.0"],
    ["Windows Ruby 3.1", lambda {
      [File.join(ROOT, "tools/win64/wine"), "#{BundleTest.script('tools/win64/build-ruby')}/bin/ruby.exe"]
    }, "x64-mingw32/3.1.0"],
    ["arm64 Ruby 3.1", lambda {
      ruby = File.join(ROOT, "tools/arm64/ruby")
      [ruby] if File.executable?(ruby)
    }, "aarch64-linux/3.1.0"]
  ].freeze

  # How to start the interpreter of that name here, or nil; asked once.
  def self.command(name)
    @commands ||= {}
    return @commands[name] if @commands.key?(name)

    @commands[name] = INTERPRETERS.assoc(name)[1].call
  end

  # What a tools/ script prints (a cached prefix), or a failure.
  def self.script(path)
    out, status = Open3.capture2(File.join(ROOT, path), err: File::NULL)
    raise "#{path} failed" unless status.success?
    out.strip
  end

  # The archive unpacked once, for every test, into a folder outside the checkout.
  def self.unpacked
    @unpacked ||= begin
      dir = Dir.mktmpdir("kadro-bundle")
      Minitest.after_run { FileUtils.rm_rf(dir) }
      system("tar", "-xzf", ARCHIVE, "-C", dir, exception: true)
      dir
    end
  end

  # The demo run from the source tree by this interpreter: every bundle run must print the same.
  def self.reference_demo
    @reference_demo ||= begin
      dir = Dir.mktmpdir("kadro-demo", unpacked)
      out, err, status = Open3.capture3(CLEAN_ENV.merge("KADRO_DEMO_OUT" => "out"), RbConfig.ruby,
                                        "-I", File.join(ROOT, "lib"), File.join(ROOT, "examples/demo.rb"), chdir: dir)
      raise "the demo failed from the source tree:\n#{err}" unless status.success?
      [out, File.binread(File.join(dir, "out", "plan.svg"))]
    end
  end

  def bundle = File.join(BundleTest.unpacked, NAME)

  # Every file under `dir`, relative, in sorted order.
  def files(dir) = Dir.glob("**/*", base: dir).select { |f| File.file?(File.join(dir, f)) }.sort

  # Every file under `dir` with the digest of its content.
  def digests(dir) = files(dir).to_h { |f| [f, Digest::SHA256.file(File.join(dir, f)).hexdigest] }

  def test_the_archive_is_packed_the_same_way_everywhere
    Zlib::GzipReader.open(ARCHIVE) do |gz|
      assert_equal 0, gz.mtime.to_i, "gzip header time"
      assert_nil gz.orig_name, "gzip header name"
      names = []
      Gem::Package::TarReader.new(gz).each do |entry|
        h = entry.header
        names << entry.full_name.chomp("/")
        assert_equal [0, 0, "", "", EPOCH], [h.uid, h.gid, h.uname, h.gname, h.mtime], entry.full_name
        assert_equal entry.directory? ? 0o755 : 0o644, h.mode & 0o7777, entry.full_name
      end
      assert names.all? { |n| n == NAME || n.start_with?("#{NAME}/") }, names.inspect
      # Names in order, a folder's own entries right after it.
      assert_equal names.sort_by { |n| n.split("/") }, names
    end
  end

  def test_the_bundle_holds_the_loader_the_binaries_and_the_documents
    binaries = BUILDS.map { |_, _, folder| "lib/tavor_kadro_core/#{folder}/tavor_kadro_core.so" }
    assert_equal (COPIED + binaries + %w[lib/tavor_kadro_core.rb SHA256SUMS]).sort, files(bundle)
    COPIED.each { |f| assert_equal File.binread(File.join(ROOT, f)), File.binread(File.join(bundle, f)), f }
    assert_equal File.binread(File.join(ROOT, "tools/dist/tavor_kadro_core.rb")),
                 File.binread(File.join(bundle, "lib/tavor_kadro_core.rb"))
    # The binaries are the very files the builds made (and their tests tested).
    BUILDS.each do |target, built, folder|
      assert_equal Digest::SHA256.file(File.join(ROOT, built)).hexdigest,
                   Digest::SHA256.file(File.join(bundle, "lib/tavor_kadro_core", folder, "tavor_kadro_core.so")).hexdigest,
                   "#{folder} (make #{target})"
    end
  end

  def test_sha256sums_names_every_other_file_with_its_digest
    sums = File.read(File.join(bundle, "SHA256SUMS")).lines.to_h { |l| l.chomp.split("  ", 2).reverse }
    assert_equal files(bundle) - ["SHA256SUMS"], sums.keys
    assert_equal digests(bundle).except("SHA256SUMS"), sums
    # The check the README gives.
    assert system("sha256sum", "-c", "--quiet", "SHA256SUMS", chdir: bundle), "sha256sum -c"
  end

  def test_every_binary_is_loaded_by_an_interpreter_here
    here = INTERPRETERS.select { |name, _, _| BundleTest.command(name) }.map(&:last)
    BUILDS.each { |_, _, folder| assert_includes here, folder, "no interpreter here loads #{folder}" }
  end

  # Why the loader picks by ABI version: a binary of another Ruby of the same
  # platform, required directly, does not load.
  def test_a_binary_of_another_ruby_does_not_load
    pairs = INTERPRETERS.product(held(bundle)).select do |(name, _, folder), other|
      other != folder && other.split("/").first == folder.split("/").first && BundleTest.command(name)
    end
    skip "no two Rubies of one platform here" if pairs.empty?
    pairs.each do |(name, _, _), other|
      binary = File.join(bundle, "lib/tavor_kadro_core", other, "tavor_kadro_core.so")
      out, status = Open3.capture2e(CLEAN_ENV, *BundleTest.command(name), "-e", "require ARGV[0]", binary)
      refute status.success?, "#{name} loaded the binary of #{other}"
      assert_includes out, "LoadError", "#{name} with the binary of #{other}"
    end
  end

  # `cmd` run in `dir` with `args`: its standard output, or a failure with its error output.
  def run_ruby(cmd, dir, *args, env: {})
    out, err, status = Open3.capture3(CLEAN_ENV.merge(env), *cmd, *args, chdir: dir)
    assert status.success?, "#{cmd.last} #{args.join(' ')} failed:\n#{out}#{err}"
    [out.gsub("\r\n", "\n"), err]
  end

  # The demo's output without the start of the signature it made.
  def unsigned(out) = out.sub(/(development key kadro-ota-1: )\S+/, "\\1...")

  # test/dist/probe.rb's `name=value` lines from the interpreter, with `lib` on its load path.
  def probe(cmd, dir, lib)
    FileUtils.cp(File.join(__dir__, "probe.rb"), dir)
    out, = run_ruby(cmd, dir, "-I", lib, "probe.rb")
    out.lines.to_h { |line| line.chomp.split("=", 2) }
  end

  # Names of the held folders of a bundle, as the loader lists them.
  def held(dir)
    Dir.glob("lib/tavor_kadro_core/*/*/tavor_kadro_core.so", base: dir).map { |f| f.split("/")[2, 2].join("/") }.sort
  end

  # The message of the loader for an interpreter whose binary the bundle at `dir` lacks.
  def no_binary(ruby, folder, dir)
    platform, abi = folder.split("/")
    list = held(dir).empty? ? "none" : held(dir).join(", ")
    "tavor_kadro_core has no binary for this Ruby (#{ruby}, ABI #{abi}, on #{platform}): the bundle holds #{list}"
  end

  INTERPRETERS.each do |name, _, folder|
    define_method("test_#{name.downcase.tr(' .', '__')}_loads_its_binary_and_runs_the_demo") do
      cmd = BundleTest.command(name)
      skip "#{name} is not here" unless cmd
      before = digests(bundle)
      Dir.mktmpdir("run", BundleTest.unpacked) do |dir|
        got = probe(cmd, dir, "../#{NAME}/lib")
        unless held(bundle).include?(folder)
          # A bundle made without this interpreter's binary.
          assert_equal no_binary(got["ruby"], folder, bundle), got["error"]
          next
        end
        assert_nil got["error"]
        assert_equal NAME, "tavor_kadro_core-#{got['version']}", "the bundle's name and the library's version"
        assert_equal ["#{NAME}/lib/tavor_kadro_core.rb", "#{NAME}/lib/tavor_kadro_core/#{folder}/tavor_kadro_core.so"],
                     got["features"].split.map { |f| f[%r{#{NAME}/.*}] }.sort
        assert_equal ["Tavor", "", "unchanged"], got.values_at("constants", "globals", "load_path")

        # The demo: planning, the renderer stand-in, a signed manifest verified.
        out, err = run_ruby(cmd, dir, "-I", "../#{NAME}/lib", File.join(ROOT, "examples/demo.rb"),
                            env: { "KADRO_DEMO_OUT" => "out" })
        assert_empty err
        reference, svg = BundleTest.reference_demo
        assert_match(/as signed true, one byte changed false, under kadro-ota-2 false/, out)
        # ECDSA signs with a random nonce: the signature shown differs from run to run.
        assert_equal unsigned(reference), unsigned(out), "the demo's output from the bundle and from the source tree"
        # The same picture (Windows writes text files with CRLF line ends).
        assert_equal svg, File.binread(File.join(dir, "out", "plan.svg")).gsub("\r\n", "\n")
      end
      assert_equal before, digests(bundle), "a run changed the bundle"
    end

    define_method("test_#{name.downcase.tr(' .', '__')}_without_its_binary_gets_a_load_error") do
      cmd = BundleTest.command(name)
      skip "#{name} is not here" unless cmd
      Dir.mktmpdir("missing", BundleTest.unpacked) do |dir|
        FileUtils.cp_r(bundle, dir)
        copy = File.join(dir, NAME)
        FileUtils.rm_rf(File.join(copy, "lib/tavor_kadro_core", folder))
        got = probe(cmd, dir, "#{NAME}/lib")
        assert_equal no_binary(got["ruby"], folder, copy), got["error"]
      end
    end
  end
end
