# The floating-point guard from Ruby: two cheap functions called from the
# default environment (the guard reads the control register and compares)
# and from another one, rounding upward or flushing subnormals (the call is
# switched into the library's environment, run under rb_protect and switched
# back). The environments are interleaved round by round; medians are reported.
# The guard alone, apart from Ruby, is the C++ rows fp_env_check and
# fp_env_switch.
require "fp_env_probe"

module FpEnvBench
  N = Tavor::Kadro::Native
  ENVS = %i[nearest upward flush].freeze
  CALLS = {
    "version" => -> { N.version },
    "lens_shift" => -> { N.lens_shift(10) }
  }.freeze
  ROUNDS = 7

  CALLS.each do |name, call|
    samples = Hash.new { |h, k| h[k] = [] }
    ROUNDS.times do
      ENVS.each do |env|
        samples[env] << FpEnvProbe.under(env) { Bench.ns_per_call(iterations: 20_000, repeats: 3, &call) }
      end
    end
    median = ->(env) { samples[env].sort[ROUNDS / 2] }
    ENVS.drop(1).each do |env|
      Bench.row("#{name} from #{env}", median.(env),
                format("%+.0f ns beside the default environment (%.0f ns)", median.(env) - median.(:nearest),
                       median.(:nearest)))
    end
  end
end
