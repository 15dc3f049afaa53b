# frozen_string_literal: true

# What an extension author checks once on a host whose Ruby no machine here
# runs (the host's own Ruby 3.2 on Windows and on a Mac): the release bundle
# loads the binary made for that Ruby, every call of the public answers file
# answers exactly what the file says (the calls that raise included), an error
# of a renderer call is contained and a throw out of one passes on (both
# unwind the library's frames), and one update manifest, signed beforehand
# (test/fixtures/ota/host-check.tvu), verifies: the host's Ruby needs no
# openssl. In the host's Ruby (its console), with the bundle unpacked and
# this checkout beside it:
#
#   ENV["KADRO_BUNDLE_LIB"] = "C:/path/to/tavor_kadro_core-11/lib"   # on a Mac: "/path/to/..."
#   load "C:/path/to/checkout/tools/dist/host_check.rb"
#
# It prints one line for each check, then "host check: passed" or
# "host check: FAILED". The suite runs it here too (test/ruby/loader_test.rb).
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

    results << renderer_calls

    # Signed with the development key kadro-ota-1 (tools/sign-manifest).
    manifest = File.binread(File.join(ROOT, "test/fixtures/ota/host-check.tvu"))
    signature = File.read(File.join(ROOT, "test/fixtures/ota/host-check.tvu.sig")).strip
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

  # vray_out_size on the renderer stand-in, its reads made to fail. The
  # renderer's error (raised inside the library's protected call) is
  # contained: nil, and $! as it was. A throw (the library hands it on with
  # rb_jump_tag) reaches the catch around the call.
  def self.renderer_calls
    require "tavor/kadro/vray_stand_in"
    stand_in = Tavor::Kadro::VRayStandIn
    scene = stand_in::Scene.new
    out = scene.add("SettingsOutput", "out", img_width: 1920, img_height: 1080)
    plain = Tavor::Kadro::Native.vray_out_size(scene)
    out.fail_on(:[], :raise, only: :img_height)
    error_before = $!
    contained = Tavor::Kadro::Native.vray_out_size(scene)
    error_after = $!
    out.fail_on(:[], :throw, only: :img_height)
    thrown = catch(stand_in::THROW_TAG) { [:returned, Tavor::Kadro::Native.vray_out_size(scene)] }
    ["renderer calls: plain #{plain.inspect}, an error contained #{contained.inspect} ($! #{error_after.inspect}), " \
     "a throw #{thrown.nil? ? 'passed on' : "stopped (#{thrown.inspect})"}",
     plain == [1920, 1080] && contained.nil? && error_after.equal?(error_before) && thrown.nil?]
  rescue Exception => e # rubocop:disable Lint/RescueException
    ["renderer calls: #{e.class}: #{e.message}", false]
  end
end

KadroHostCheck.run(File.expand_path(ENV.fetch("KADRO_BUNDLE_LIB")))
