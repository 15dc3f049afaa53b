# The floating-point guard from Ruby: the calls of bench/guard_calls.rb made
# from the default environment (the guard reads the control register and
# compares) and from another one, rounding upward or flushing subnormals (the
# call is switched into the library's environment, run under rb_protect and
# switched back; each callback switched to the caller's environment and
# back). The environments are interleaved round by round; medians are
# reported. The guard alone, apart from Ruby: the C++ rows fp_env_*; the
# library with and without the guard: bench/guard/run.
require "fp_env_probe"
require_relative "../guard_calls"

module FpEnvBench
  ENVS = %i[nearest upward flush].freeze
  ROUNDS = 7
  CHEAP_CALLS = 100_000 # calls per timed loop of a cheap function

  GuardCalls::CALLS.each do |name, (call, weight)|
    iterations = CHEAP_CALLS / weight
    GuardCalls.cpu_ns_per_call(call, iterations) # warm up
    samples = Hash.new { |h, k| h[k] = [] }
    ROUNDS.times do
      ENVS.each { |env| samples[env] << FpEnvProbe.under(env) { GuardCalls.cpu_ns_per_call(call, iterations) } }
    end
    median = ->(env) { samples[env].sort[ROUNDS / 2] }
    ENVS.drop(1).each do |env|
      Bench.row("#{name} from #{env}", median.(env),
                format("%+.0f ns beside the default environment (%.0f ns), CPU time", median.(env) - median.(:nearest),
                       median.(:nearest)))
    end
  end
end
