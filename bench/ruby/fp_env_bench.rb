# The floating-point guard from Ruby: two cheap functions called from the
# default environment (the guard reads the control register and compares)
# and from another one, rounding upward or flushing subnormals (the call is
# switched into the library's environment, run under rb_protect and switched
# back). Thread CPU time, so that other work on a shared machine counts less;
# the environments are interleaved round by round; medians are reported.
# The guard alone, apart from Ruby: the C++ rows fp_env_*; the library with
# and without the guard: bench/guard/run.
require "fp_env_probe"

module FpEnvBench
  N = Tavor::Kadro::Native
  ENVS = %i[nearest upward flush].freeze
  CALLS = {
    "version" => -> { N.version },
    "lens_shift" => -> { N.lens_shift(10) }
  }.freeze
  ROUNDS = 7
  ITERATIONS = 100_000

  def self.cpu_ns_per_call(call)
    t0 = Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond)
    i = 0
    while i < ITERATIONS
      call.()
      i += 1
    end
    (Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond) - t0).fdiv(ITERATIONS)
  end

  CALLS.each do |name, call|
    cpu_ns_per_call(call) # warm up
    samples = Hash.new { |h, k| h[k] = [] }
    ROUNDS.times do
      ENVS.each { |env| samples[env] << FpEnvProbe.under(env) { cpu_ns_per_call(call) } }
    end
    median = ->(env) { samples[env].sort[ROUNDS / 2] }
    ENVS.drop(1).each do |env|
      Bench.row("#{name} from #{env}", median.(env),
                format("%+.0f ns beside the default environment (%.0f ns), CPU time", median.(env) - median.(:nearest),
                       median.(:nearest)))
    end
  end
end
