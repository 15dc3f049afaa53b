require "test_helper"
require "built_file"
require "openssl"

# What the built library file holds: one exported symbol, no secrets, and
# code that keeps every rounding.
class BuiltFileTest < KadroCase
  FIXTURES = File.expand_path("../fixtures/ota", __dir__)

  def library_bytes
    @library_bytes ||= File.binread(KadroTest.library_path)
  end

  def test_only_the_initialiser_is_exported
    assert_equal ["Init_tavor_kadro_core"], KadroTest::BuiltFile.exports(KadroTest.library_path)
  end

  # Every rounding the source writes is kept: no fused multiply-add in the
  # code (tools/fused-ops disassembles it). Windows' interpreter under Wine
  # cannot run the build machine's disassembler; make test-windows runs the
  # same check there.
  unless KadroTest::WINDOWS
    def test_no_fused_multiply_add_in_the_code
      tool = File.expand_path("../../tools/fused-ops", __dir__)
      out, status = Open3.capture2e(tool, KadroTest.library_path)
      assert status.success?, out
    end
  end

  # Built elsewhere, the same commit gives the same bytes: no path of the
  # checkout or of the build folder is inside, and no run path to the Ruby
  # it was linked against.
  def test_no_path_of_the_build_machine_inside
    root = File.expand_path("../..", __dir__).sub(/\A[A-Za-z]:/, "") # Wine's Z: is the Linux root
    library = KadroTest.library_path.sub(/\A[A-Za-z]:/, "")
    # The sanitizers' reports name source files by their full paths; that
    # build is never shipped.
    unless ENV["KADRO_ASAN"] == "1"
      refute_includes library_bytes, root
      refute_includes library_bytes, File.dirname(library)
    end
    return if KadroTest::WINDOWS

    out, status = Open3.capture2("readelf", "-d", KadroTest.library_path)
    assert status.success?, "readelf failed"
    refute_match(/RPATH|RUNPATH/, out)
  end

  def test_no_private_key_material_inside
    refute_includes library_bytes, "PRIVATE KEY"
    Dir[File.join(FIXTURES, "*.pem")].each do |pem|
      scalar = OpenSSL::PKey.read(File.read(pem)).private_key.to_s(2).rjust(32, "\0")
      refute_includes library_bytes, scalar, "private scalar of #{File.basename(pem)}"
      refute_includes library_bytes.downcase, scalar.unpack1("H*"), "hex scalar of #{File.basename(pem)}"
    end
  end
end
