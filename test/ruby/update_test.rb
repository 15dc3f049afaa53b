require "test_helper"
require "openssl"

# ota_verify against manifests signed here, at test time, with the
# development keys (test/fixtures/ota), which the default build embeds.
class UpdateTest < KadroCase
  FIXTURES = File.expand_path("../fixtures/ota", __dir__)
  KEYS = %w[kadro-ota-1 kadro-ota-2].to_h do |id|
    [id, OpenSSL::PKey.read(File.binread(File.join(FIXTURES, "#{id}.pem")))]
  end.freeze
  MAGIC = "TVU1\n".b
  # Order of the P-256 group, the largest r or s is order - 1.
  ORDER = OpenSSL::PKey::EC::Group.new("prime256v1").order.to_i

  def teardown
    super
    # Our calls share the interpreter's libcrypto: nothing may be left queued.
    assert_equal [], OpenSSL.errors
  end

  # r||s (32 bytes each, big-endian) of a signature over SHA-256 of `data`.
  # Signing is set-up, not the code under test: it runs with GC.stress off.
  def raw_sign(data, id = "kadro-ota-1")
    stress = GC.stress
    GC.stress = false
    der = KEYS.fetch(id).sign(OpenSSL::Digest.new("SHA256"), data)
    OpenSSL::ASN1.decode(der).value.map { |i| int_bytes(i.value.to_i) }.join
  ensure
    GC.stress = stress
  end

  def int_bytes(n) = [n.to_s(16).rjust(64, "0")].pack("H*")

  def urlsafe(raw) = [raw].pack("m0").tr("+/", "-_").delete("=")

  def sign(data, id = "kadro-ota-1") = urlsafe(raw_sign(data, id))

  def manifest(total_bytes)
    MAGIC + ("b" * (total_bytes - MAGIC.bytesize))
  end

  def verify(m, id, text) = Native.ota_verify(m, id, text)

  # Rows of [label, expected, manifest, key id, signature text]: one assertion
  # naming every row whose answer is not exactly the expected true or false.
  def assert_rows(rows)
    wrong = rows.reject { |_, exp, *args| Native.ota_verify(*args).equal?(exp) }.map(&:first)
    assert_empty wrong, "rows answering otherwise"
  end

  def test_manifest_length_bounds
    rows = [[5, false], [6, true], [7, true], [262_143, true], [262_144, false]].map do |len, exp|
      m = manifest(len)
      ["#{len} bytes", exp, m, "kadro-ota-1", sign(m)]
    end
    assert_rows rows
  end

  def test_header_and_coverage_of_the_signature
    body = "channel=stable\n".b
    good = MAGIC + body
    assert_rows [
      ["lower-case magic", false, "tvu1\n" + body, "kadro-ota-1", sign("tvu1\n" + body)],
      ["carriage return", false, "TVU1\r" + body, "kadro-ota-1", sign("TVU1\r" + body)],
      ["no line feed", false, "TVU1" + body, "kadro-ota-1", sign("TVU1" + body)],
      ["signed over the body alone", false, good, "kadro-ota-1", sign(body)],
      ["signed over the whole manifest", true, good, "kadro-ota-1", sign(good)],
      ["any encoding", true, good.dup.force_encoding(Encoding::UTF_16LE), "kadro-ota-1", sign(good)]
    ]
  end

  # A valid signature whose standard Base64 holds "+" or "/" (r and s are
  # random, so sign until one turns up).
  def signature_with(char, m)
    200.times do
      raw = raw_sign(m)
      return raw if [raw].pack("m0").include?(char)
    end
    flunk "no signature with #{char} in 200 tries"
  end

  def test_signature_text_alphabet
    m = manifest(40)
    rows = ["+", "/"].flat_map do |char|
      raw = signature_with(char, m)
      [["URL-safe form of a signature with #{char}", true, m, "kadro-ota-1", urlsafe(raw)],
       ["standard Base64 with #{char}", false, m, "kadro-ota-1", [raw].pack("m0").delete("=")]]
    end
    text = sign(m)
    rows << ["padding", false, m, "kadro-ota-1", "#{text}=="]
    rows << ["standard Base64 with padding", false, m, "kadro-ota-1", [raw_sign(m)].pack("m0")]
    [" ", "\n", "\t", ".", "=", "\x80".b, "\xFF".b, "\0"].each do |bad|
      broken = text.b
      broken[40] = bad
      rows << ["character #{bad.inspect}", false, m, "kadro-ota-1", broken]
      rows << ["trailing #{bad.inspect}", false, m, "kadro-ota-1", "#{text}#{bad}"]
    end
    assert_rows rows
  end

  def test_ignored_low_bits_of_the_last_character
    m = manifest(30)
    text = sign(m)
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    last = alphabet.index(text[-1])
    rows = (0...64).step(64 / KadroTest.rounds(64, 8)).map do |value|
      char = alphabet[value]
      exp = (value >> 4) == (last >> 4) # only the two highest bits are decoded
      ["last #{text[-1]} -> #{char}", exp, m, "kadro-ota-1", text[0..-2] + char]
    end
    assert_rows rows
  end

  def test_signature_text_lengths
    m = manifest(30)
    text = sign(m)
    assert_rows [
      ["86 characters", true, text],
      ["87 characters: 65 bytes", false, text + "A"],
      ["85 characters: 63 bytes", false, text[0, 85]],
      ["100 characters: 75 bytes", false, text + "A" * 14],
      ["101 characters", false, text + "A" * 15],
      ["100 characters, all bits set", false, "_" * 100],
      ["empty", false, ""]
    ].map { |label, exp, t| [label, exp, m, "kadro-ota-1", t] }
  end

  # The manifest tools/dist/host_check.rb verifies on a host whose Ruby may
  # have no openssl, signed once with kadro-ota-1 (tools/sign-manifest).
  def test_the_host_checks_presigned_manifest
    m = File.binread(File.join(FIXTURES, "host-check.tvu"))
    text = File.read(File.join(FIXTURES, "host-check.tvu.sig")).strip
    raw = text.tr("-_", "+/").unpack1("m")
    der = OpenSSL::ASN1::Sequence([raw[0, 32], raw[32, 32]].map { |h| OpenSSL::ASN1::Integer(h.unpack1("H*").to_i(16)) })
    assert KEYS.fetch("kadro-ota-1").verify(OpenSSL::Digest.new("SHA256"), der.to_der, m), "not kadro-ota-1's signature"
    assert_rows [
      ["as signed", true, m, "kadro-ota-1", text],
      ["one byte changed", false, m.sub("host", "Host"), "kadro-ota-1", text],
      ["the last byte changed", false, m.chop + "\r", "kadro-ota-1", text],
      ["under kadro-ota-2", false, m, "kadro-ota-2", text]
    ]
  end

  def test_key_ids
    m = manifest(20)
    sig1 = sign(m, "kadro-ota-1")
    sig2 = sign(m, "kadro-ota-2")
    assert_rows [
      ["kadro-ota-1", sig1, true], ["kadro-ota-2", sig2, true],
      ["kadro-ota-2", sig1, false], ["kadro-ota-1", sig2, false],
      ["kadro-ota-1 ", sig1, false], ["KADRO-OTA-1", sig1, false],
      ["kadro-ota-1\0", sig1, false], ["kadro-ota-", sig1, false],
      ["kadro-ota-3", sig1, false], ["", sig1, false]
    ].map { |id, text, exp| ["#{id.inspect} with #{text == sig1 ? "key 1" : "key 2"}'s signature", exp, m, id, text] }
  end

  # Bit indices to flip: all of them, or an even spread under GC.stress.
  def bits(count)
    (0...count).step([count / KadroTest.rounds(count), 1].max)
  end

  def test_every_single_bit_flip_fails
    m = manifest(16)
    raw = raw_sign(m)
    text = urlsafe(raw)
    assert verify(m, "kadro-ota-1", text)
    accepted = bits(m.bytesize * 8).select do |bit|
      flipped = m.dup
      flipped.setbyte(bit / 8, flipped.getbyte(bit / 8) ^ (1 << (bit % 8)))
      verify(flipped, "kadro-ota-1", text)
    end
    assert_empty accepted, "manifest bits whose flip still verifies"
    accepted = bits(raw.bytesize * 8).select do |bit|
      flipped = raw.dup
      flipped.setbyte(bit / 8, flipped.getbyte(bit / 8) ^ (1 << (bit % 8)))
      verify(m, "kadro-ota-1", urlsafe(flipped))
    end
    assert_empty accepted, "bits of r||s whose flip still verifies (r: 0-255, s: 256-511)"
  end

  def test_r_or_s_out_of_range_fails
    m = manifest(64)
    raw = raw_sign(m)
    r = raw[0, 32]
    s = raw[32, 32]
    rows = [
      ["r zero", int_bytes(0) + s], ["s zero", r + int_bytes(0)],
      ["r order", int_bytes(ORDER) + s], ["s order", r + int_bytes(ORDER)],
      ["both zero", int_bytes(0) * 2]
    ]
    # r + order still fits 32 bytes for most r: it must not be reduced.
    r_plus = r.unpack1("H*").to_i(16) + ORDER
    rows << ["r + order", int_bytes(r_plus) + s] if r_plus < 2**256
    rows = rows.map { |label, bytes| [label, false, m, "kadro-ota-1", urlsafe(bytes)] }
    assert_rows [["as signed", true, m, "kadro-ota-1", urlsafe(raw)], *rows]
  end

  # A signature text is not unique: (r, order - s) verifies as (r, s) does,
  # and so does each spelling of the unused low bits of the last character.
  # Both are made from a valid signature of the same manifest; neither makes
  # one for another manifest.
  def test_the_twin_of_a_signature_verifies_for_its_manifest_only
    m = manifest(64)
    raw = raw_sign(m)
    r = raw[0, 32]
    s = raw[32, 32].unpack1("H*").to_i(16)
    twin = urlsafe(r + int_bytes(ORDER - s))
    refute_equal urlsafe(raw), twin
    assert_rows [["twin", true, m, "kadro-ota-1", twin],
                 ["twin, other manifest", false, manifest(65), "kadro-ota-1", twin],
                 ["twin, other key", false, m, "kadro-ota-2", twin]]
  end

  def test_arguments_of_other_types_answer_false
    m = manifest(20)
    good = [m, "kadro-ota-1", sign(m)]
    to_str = Object.new.tap { |o| o.define_singleton_method(:to_str) { raise "must not be called" } }
    sub = Class.new(String)
    rows = [["all Strings", true, *good], ["String subclasses", true, *good.map { |g| sub.new(g) }]]
    [nil, :kadro, 42, 2**70, to_str, [m]].each do |bad|
      3.times do |pos|
        args = good.dup
        args[pos] = bad
        rows << ["#{bad.class} at #{pos}", false, *args]
      end
    end
    assert_rows rows
  end

  # A String longer than 4 GiB whose first bytes are a valid argument: a
  # length cut to 32 bits would see only those bytes and answer true.
  # ("\0" * n is allocated zeroed and lazily, so this costs little memory.)
  # Windows' interpreter makes no String of 2 GiB or more (its long has 32
  # bits, so no length there reaches a cut): there the String is nearly as
  # long as it can be instead.
  PADDING = KadroTest::WINDOWS ? 2**31 - 200 : 2**32

  def huge_with_prefix(prefix)
    s = "\0".b * (PADDING + prefix.bytesize)
    prefix.each_byte.with_index { |b, i| s.setbyte(i, b) }
    s
  end

  def test_strings_over_four_gib_are_judged_on_all_their_bytes
    m = MAGIC + "x"
    good = [m, "kadro-ota-1", sign(m)]
    assert Native.ota_verify(*good)
    3.times do |pos|
      args = good.dup
      args[pos] = huge_with_prefix(good[pos])
      refute Native.ota_verify(*args), "argument #{pos} of #{args[pos].bytesize} bytes"
      args[pos] = nil
      GC.start
    end
  end
end
