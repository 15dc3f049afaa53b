# frozen_string_literal: true

# What an extension author checks once on a host whose Ruby no machine here
# runs (the host's own Ruby 3.2 on Windows and on a Mac): the release bundle
# loads the binary made for that Ruby, every call of the public answers file
# answers exactly what the file says (the calls that raise included), and one
# update manifest verifies. In the host's Ruby (its console), with the bundle
# unpacked and this checkout beside it:
#
#   ENV["KADRO_BUNDLE_LIB"] = "C:/path/to/tavor_kadro_core-11/lib"   # on a Mac: "/path/to/..."
#   load "C:/path/to/checkout/tools/dist/host_check.rb"
#
# It prints one line for each check, then "host check: passed" or
# "host check: FAILED". The suite runs it here too (test/ruby/loader_test.rb).
require "openssl"
require "rbconfig"

module KadroHostCheck
  ROOT = File.expand_path("../..", __dir__)

  def self.run(lib)
    $LOAD_PATH.unshift(lib) unless $LOAD_PATH.include?(lib)
    require "tavor_kadro_core"
    Object.const_set(:Native, Tavor::Kadro::Native) unless defined?(::Native)
    require File.join(ROOT, "test", "answers")

    config = RbConfig::CONFIG
    binary = $LOADED_FEATURES.grep(%r{/tavor_kadro_core/[^/]+/[^/]+/tavor_kadro_core\.\w+\z}).first.to_s
    results = [["loads #{binary.split('/').last(3).join('/')} (#{config['arch']}, Ruby #{RUBY_VERSION}, " \
                "ABI #{config['ruby_version']}), version #{Tavor::Kadro::Native.version}",
                binary.start_with?(File.expand_path(lib))]]

    expected = File.readlines(KadroTest::Answers::FILE, chomp: true).reject { |l| l.start_with?("#") }
    actual = KadroTest::Answers.lines
    differ = expected.zip(actual).reject { |e, a| e == a }
    results << ["answers: #{actual.size} calls, #{differ.size} differ from the answers file" \
                "#{differ.first(3).map { |e, a| "\n    file: #{e[0, 200]}\n    here: #{a[0, 200]}" }.join}",
                expected.size == actual.size && differ.empty?]

    key = OpenSSL::PKey.read(File.binread(File.join(ROOT, "test/fixtures/ota/kadro-ota-1.pem")))
    manifest = "TVU1\nchannel=host-check\n"
    der = OpenSSL::ASN1.decode(key.sign(OpenSSL::Digest.new("SHA256"), manifest))
    signature = [der.value.map { |n| n.value.to_s(2).rjust(32, "\0") }.join].pack("m0").tr("+/", "-_").delete("=")
    answers = [Tavor::Kadro::Native.ota_verify(manifest, "kadro-ota-1", signature),
               Tavor::Kadro::Native.ota_verify(manifest.sub("host", "Host"), "kadro-ota-1", signature),
               Tavor::Kadro::Native.ota_verify(manifest, "kadro-ota-2", signature)]
    results << ["update check: as signed #{answers[0]}, one byte changed #{answers[1]}, under kadro-ota-2 #{answers[2]}",
                answers == [true, false, false]]

    results.each { |text, ok| puts "#{ok ? 'ok  ' : 'FAIL'} #{text}" }
    passed = results.all?(&:last)
    puts "host check: #{passed ? 'passed' : 'FAILED'}"
    passed
  end
end

KadroHostCheck.run(File.expand_path(ENV.fetch("KADRO_BUNDLE_LIB")))
