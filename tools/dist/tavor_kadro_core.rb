# frozen_string_literal: true

# tavor_kadro_core: loads the binary of this bundle that was built for the
# running interpreter. `make dist` puts this file into the bundle as
# lib/tavor_kadro_core.rb, beside the binaries:
#
#   lib/tavor_kadro_core/<platform>/<ABI version>/tavor_kadro_core.<DLEXT>
#
# (DLEXT: the interpreter's extension suffix, so, or bundle on a Mac.)
#
# The platform is the interpreter's CPU and system: x86_64-linux,
# aarch64-linux, x86_64-linux-musl, arm64-darwin, x86_64-darwin, and on
# Windows the interpreter's own name of its build (x64-mingw32,
# x64-mingw-ucrt, and x64-mswin64_140 for a Ruby made with MSVC). The ABI
# version is RbConfig::CONFIG["ruby_version"] (3.1.0 for every Ruby 3.1.x).
# Nothing else is loaded, nothing is kept and no file is written; with no
# binary for the running interpreter, `require` raises LoadError.
require "rbconfig"

config = RbConfig::CONFIG
platform =
  case config["host_os"]
  when /linux-musl/ then "#{config['host_cpu']}-linux-musl"
  when /linux/ then "#{config['host_cpu']}-linux"
  when /darwin/ then "#{config['host_cpu']}-darwin"
  else config["arch"]
  end
abi = config["ruby_version"]
binaries = File.join(__dir__, "tavor_kadro_core")
binary = File.join(binaries, platform, abi, "tavor_kadro_core.#{config['DLEXT']}")

unless File.file?(binary)
  held = Dir.glob("*/*/tavor_kadro_core.*", base: binaries).map { |f| File.dirname(f) }.sort
  raise LoadError, "tavor_kadro_core has no binary for this Ruby (#{RUBY_VERSION}, ABI #{abi}, on #{platform}): " \
                   "the bundle holds #{held.empty? ? 'none' : held.join(', ')}"
end
require binary
