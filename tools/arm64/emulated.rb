# Loaded first by tools/arm64/ruby: under qemu-aarch64 a child process is not
# emulated, so RbConfig.ruby (what starts another interpreter like this one)
# names the script that starts this interpreter under emulation.
require "rbconfig"

module RbConfig
  def self.ruby = ENV.fetch("KADRO_ARM64_RUBY")
end
