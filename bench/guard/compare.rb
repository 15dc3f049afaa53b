# compare.rb GUARDED_LIB_DIR UNGUARDED_LIB_DIR: ns per call (thread CPU time)
# of a few cheap functions, the two libraries in turns, ROUNDS rounds each in
# a fresh interpreter; prints the medians and their difference.
require "rbconfig"

ROUNDS = 9
CALLS = 200_000
CHILD = <<~'RUBY'
  require "tavor_kadro_core"
  n = Tavor::Kadro::Native
  calls = Integer(ARGV[0])
  rows = {
    "version" => -> { n.version },
    "lens_shift" => -> { n.lens_shift(10) },
    "ev_of" => -> { n.ev_of(100, 125, 8) },
    "size_for" => -> { n.size_for(1920, 1.5) }
  }
  time = lambda do |call|
    t0 = Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond)
    i = 0
    while i < calls
      call.()
      i += 1
    end
    (Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond) - t0).fdiv(calls)
  end
  rows.each_value { |call| time.(call) } # warm up
  rows.each { |name, call| puts "#{name} #{time.(call)}" }
RUBY

guarded, unguarded = ARGV
samples = Hash.new { |h, k| h[k] = Hash.new { |g, n| g[n] = [] } }
ROUNDS.times do
  { guarded: guarded, unguarded: unguarded }.each do |which, dir|
    out = IO.popen([RbConfig.ruby, "-I", dir, "-e", CHILD, CALLS.to_s], &:read)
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
