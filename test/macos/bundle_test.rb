# The Mac bundles that make macos built, checked on the build machine (no Mac
# runs here): each is a Mach-O bundle of its processor for macOS 11 or older;
# it exports the initialiser alone; every symbol it leaves undefined is the
# interpreter's (looked up in the host when it loads the bundle) or is bound
# to libSystem, Security or CoreFoundation, and its load commands name
# nothing else; no fused multiply-add in its code; no path of the build
# machine inside; the same bytes as a second build from another folder.
#
#   KADRO_MACOS="arm64=<bundle> x86_64=<bundle>" KADRO_MACOS_AGAIN="arm64=<bundle> x86_64=<bundle>" \
#   KADRO_HOST_RUBY_SDK=<dir> KADRO_PATHS="<path> ..." ruby test/macos/bundle_test.rb
require "minitest/autorun"
require "open3"
require "set"

class MacBundleTest < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)
  # "cpu=path ..." => { "cpu" => path }
  def self.files(var) = ENV.fetch(var).split.to_h { |pair| pair.split("=", 2) }
  BUNDLES = files("KADRO_MACOS")
  AGAIN = files("KADRO_MACOS_AGAIN")
  SDK = ENV.fetch("KADRO_HOST_RUBY_SDK")
  # Folders of the build machine that must not appear in a bundle: the
  # checkout and the build folders, Zig's program and its cache.
  PATHS = ([ROOT] + BUNDLES.values.map { |f| File.dirname(File.expand_path(f), 2) } +
           ENV.fetch("KADRO_PATHS", "").split).uniq

  MH_MAGIC_64 = 0xfeedfacf
  MH_BUNDLE = 8
  CPU = { "arm64" => 0x0100000c, "x86_64" => 0x01000007 }.freeze
  LC_BUILD_VERSION = 0x32
  LC_VERSION_MIN_MACOSX = 0x24
  PLATFORM_MACOS = 1
  LIBRARIES = %w[/usr/lib/libSystem.B.dylib /System/Library/Frameworks/Security.framework/Versions/A/Security
                 /System/Library/Frameworks/CoreFoundation.framework/Versions/A/CoreFoundation].freeze

  def run_tool(*cmd)
    out, err, status = Open3.capture3(*cmd)
    assert status.success?, "#{cmd.join(' ')} failed:\n#{err}"
    out
  end

  # Header fields and the load commands (type, bytes) of a 64-bit Mach-O file.
  def mach_o(path)
    bytes = File.binread(path)
    magic, cpu, _sub, type, count = bytes.unpack("V5")
    commands = []
    at = 32
    count.to_i.times do
      cmd, size = bytes.byteslice(at, 8).unpack("V2")
      commands << [cmd, bytes.byteslice(at, size)]
      at += size
    end
    { magic: magic, cpu: cpu, type: type, commands: commands }
  end

  # Every identifier the host's Ruby headers declare or mention.
  def self.interpreter_names
    @interpreter_names ||= Dir[File.join(SDK, "macos", "**", "*.h")].flat_map do |h|
      File.read(h, encoding: "binary").scan(/\b[A-Za-z_][A-Za-z0-9_]*\b/)
    end.to_set
  end

  def test_each_is_a_bundle_of_its_processor_for_macos_11_or_older
    assert_equal CPU.keys.sort, BUNDLES.keys.sort
    BUNDLES.each do |cpu, path|
      m = mach_o(path)
      assert_equal [MH_MAGIC_64, CPU.fetch(cpu), MH_BUNDLE], [m[:magic], m[:cpu], m[:type]], path
      versions = m[:commands].filter_map do |cmd, body|
        if cmd == LC_BUILD_VERSION
          platform, minos = body.unpack("x8V2")
          assert_equal PLATFORM_MACOS, platform, path
          minos
        elsif cmd == LC_VERSION_MIN_MACOSX
          body.unpack1("x8V")
        end
      end
      assert_equal 1, versions.size, "#{path}: one minimum macOS version"
      # X.Y.Z as xxxx.yy.zz in one number.
      assert_operator versions.first, :<=, 11 << 16,
                      "#{path}: minimum macOS #{versions.first >> 16}.#{(versions.first >> 8) & 0xff}"
    end
  end

  def test_the_initialiser_is_the_only_export
    BUNDLES.each_value do |path|
      trie = run_tool("llvm-objdump-14", "--macho", "--exports-trie", path)
      assert_equal ["_Init_tavor_kadro_core"], trie.lines.grep(/\A0x\h+\s/).map { |l| l.split.last }, path
      assert_equal ["_Init_tavor_kadro_core"], run_tool("llvm-nm-14", "-gU", "-j", path).split, path
    end
  end

  def test_undefined_symbols_are_the_interpreters_or_the_systems
    BUNDLES.each_value do |path|
      libraries = run_tool("llvm-otool-14", "-L", path).lines.drop(1).map { |l| l.strip.sub(/ \(compat.*/, "") }
      assert_equal LIBRARIES.sort, libraries.sort, "#{path}: the libraries its load commands name"

      # Each binding: the symbol and where it is looked up ("flat-namespace":
      # in the whole process when the host loads the bundle).
      bound = {}
      run_tool("llvm-objdump-14", "--macho", "--bind", "--lazy-bind", "--weak-bind", path).each_line do |line|
        fields = line.split
        next unless fields.last&.start_with?("_") && fields.size >= 3

        bound[fields.last] = fields[-2]
      end
      undefined = run_tool("llvm-nm-14", "-u", "-j", path).split - ["dyld_stub_binder"]
      refute_empty undefined
      strays = undefined.reject do |sym|
        case bound[sym]
        when "libSystem", "Security", "CoreFoundation" then true
        when "flat-namespace" then MacBundleTest.interpreter_names.include?(sym.delete_prefix("_"))
        else false
        end
      end
      assert_empty strays.map { |s| "#{s} (#{bound[s] || 'not bound'})" }, "#{path}: undefined symbols from elsewhere"
      # The interpreter's are there (a bundle that bound them elsewhere would fail above).
      assert_equal "flat-namespace", bound["_rb_define_module"], path
    end
  end

  def test_no_fused_multiply_add_in_the_code
    BUNDLES.each_value do |path|
      out, status = Open3.capture2e(File.join(ROOT, "tools/fused-ops"), path)
      assert status.success?, out
    end
  end

  def test_no_path_of_the_build_machine_inside
    BUNDLES.each_value do |path|
      bytes = File.binread(path)
      PATHS.each { |p| refute_includes bytes, p, "#{path} holds #{p}" }
      refute_match %r{/(?:home|root|tmp|var|work)/}n, bytes, path
    end
  end

  def test_a_second_build_from_another_folder_is_the_same_bytes
    assert_equal BUNDLES.keys.sort, AGAIN.keys.sort
    BUNDLES.each do |cpu, path|
      refute_equal File.expand_path(path), File.expand_path(AGAIN[cpu])
      assert File.binread(path) == File.binread(AGAIN[cpu]), "#{path} and #{AGAIN[cpu]} differ"
    end
  end
end
