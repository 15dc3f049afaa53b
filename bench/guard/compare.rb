# compare.rb GUARDED_LIB_DIR UNGUARDED_LIB_DIR: ns per call (thread CPU time)
# of a few cheap functions and two that call back into Ruby objects
# (vray_merge: four method calls on plain Hashes; vray_apply: 32 calls of a
# renderer stand-in), the two libraries in turns, ROUNDS rounds
# each in a fresh interpreter; prints the medians and their difference.
require "rbconfig"

ROUNDS = 9
CALLS = 200_000
CHECKOUT_LIB = File.expand_path("../../lib", __dir__) # the renderer stand-in
GUARD_CALLS = File.expand_path("../guard_calls.rb", __dir__)
CHILD = <<~'RUBY'
  require ARGV[1]
  calls = Integer(ARGV[0])
  rows = GuardCalls::CALLS
  rows.each_value { |call, weight| GuardCalls.cpu_ns_per_call(call, calls / weight) } # warm up
  rows.each { |name, (call, weight)| puts "#{name} #{GuardCalls.cpu_ns_per_call(call, calls / weight)}" }
RUBY

guarded, unguarded = ARGV
samples = Hash.new { |h, k| h[k] = Hash.new { |g, n| g[n] = [] } }
ROUNDS.times do
  { guarded: guarded, unguarded: unguarded }.each do |which, dir|
    out = IO.popen([RbConfig.ruby, "-I", dir, "-I", CHECKOUT_LIB, "-e", CHILD, CALLS.to_s, GUARD_CALLS], &:read)
    out.each_line do |line|
      name, ns = line.split
      samples[name][which] << ns.to_f
    end
  end
end
median = ->(list) { list.sort[list.size / 2] }
puts "The floating-point guard from Ruby, default environment (ns/call, thread CPU time, median of #{ROUNDS})"
puts format("%-12s %10s %10s %8s", "function", "guarded", "unguarded", "guard")
samples.each do |name, by|
  g = median.(by[:guarded])
  u = median.(by[:unguarded])
  puts format("%-12s %10.1f %10.1f %+8.1f", name, g, u, g - u)
end
