# ota_verify on the largest manifest (262143 bytes, 256 KiB less one byte)
# beside (a) the same check written in Ruby on the interpreter's OpenSSL, key
# built from the same coordinates on every call, and (b) the bare work: SHA-256
# of the manifest and one P-256 verification with the key already imported.
# The three are interleaved round by round; medians are reported.
require "openssl"

module UpdateBench
  FIXTURE = File.expand_path("../../test/fixtures/ota/kadro-ota-1.pem", __dir__)
  MAGIC = "TVU1\n".b
  ALPHABET = /\A[A-Za-z0-9_-]*\z/

  KEY = OpenSSL::PKey.read(File.binread(FIXTURE))
  # The public coordinates as the library holds them.
  POINT = KEY.public_key.to_octet_string(:uncompressed)
  X = POINT[1, 32]
  Y = POINT[33, 32]
  GROUP_OID = "prime256v1"

  MANIFEST = MAGIC + ("b" * (0x3FFFF - MAGIC.bytesize))
  DER = KEY.sign(OpenSSL::Digest.new("SHA256"), MANIFEST)
  RS = OpenSSL::ASN1.decode(DER).value.map { |i| [i.value.to_s(16).rjust(64, "0")].pack("H*") }.join
  TEXT = [RS].pack("m0").tr("+/", "-_").delete("=")

  # (a): the whole check in Ruby; the key is made from X and Y each call.
  def self.ruby_check(manifest, key_id, text)
    return false unless manifest.is_a?(String) && key_id.is_a?(String) && text.is_a?(String)
    return false unless manifest.bytesize.between?(6, 0x3FFFF) && manifest.byteslice(0, 5) == MAGIC
    return false if text.bytesize > 100 || !text.b.match?(ALPHABET)
    raw = (text.tr("-_", "+/") + "=" * (-text.bytesize % 4)).unpack1("m")
    return false unless key_id == "kadro-ota-1" && raw.bytesize == 64
    spki = OpenSSL::ASN1::Sequence([
      OpenSSL::ASN1::Sequence([OpenSSL::ASN1::ObjectId("id-ecPublicKey"), OpenSSL::ASN1::ObjectId(GROUP_OID)]),
      OpenSSL::ASN1::BitString("\x04".b + X + Y)
    ])
    key = OpenSSL::PKey.read(spki.to_der)
    der = OpenSSL::ASN1::Sequence([OpenSSL::ASN1::Integer(OpenSSL::BN.new(raw[0, 32], 2)),
                                   OpenSSL::ASN1::Integer(OpenSSL::BN.new(raw[32, 32], 2))]).to_der
    key.verify(OpenSSL::Digest.new("SHA256"), der, manifest)
  rescue OpenSSL::PKey::PKeyError, ArgumentError
    false
  end

  # (b): digest and verification only, with the key imported once.
  def self.bare_work(manifest)
    KEY.verify_raw(nil, DER, OpenSSL::Digest.digest("SHA256", manifest))
  end

  raise "ota_verify refuses the benchmark manifest" unless Tavor::Kadro::Native.ota_verify(MANIFEST, "kadro-ota-1", TEXT)
  raise "the Ruby check refuses it" unless ruby_check(MANIFEST, "kadro-ota-1", TEXT)
  raise "the bare work refuses it" unless bare_work(MANIFEST)

  samples = Hash.new { |h, k| h[k] = [] }
  7.times do
    samples[:ota_verify] << Bench.ns_per_call(iterations: 200, repeats: 1) do
      Tavor::Kadro::Native.ota_verify(MANIFEST, "kadro-ota-1", TEXT)
    end
    samples[:ruby] << Bench.ns_per_call(iterations: 200, repeats: 1) { ruby_check(MANIFEST, "kadro-ota-1", TEXT) }
    samples[:bare] << Bench.ns_per_call(iterations: 200, repeats: 1) { bare_work(MANIFEST) }
  end
  med = samples.transform_values { |v| v.sort[v.size / 2] }

  Bench.row(:ota_verify, med[:ota_verify], "262143-byte manifest, key imported each call")
  Bench.row(:ota_verify_ruby_openssl, med[:ruby], "(a) same check in Ruby, key from X/Y each call")
  Bench.row(:ota_bare_work, med[:bare], "(b) SHA-256 + one verify, key imported once")
  Bench.note(format("ota_verify: %.2fx the Ruby check (a), %.2fx the bare work (b), both measured from Ruby",
                    med[:ota_verify] / med[:ruby], med[:ota_verify] / med[:bare]))
end
