# Shared timing for the Ruby side of the benchmarks. A bench file calls
# Bench.measure for each function and Bench.note for anything else; run.rb
# prints one table of everything at the end.
require "tavor_kadro_core"

module Bench
  ROWS = []
  NOTES = []

  # Median nanoseconds per call of the block over `repeats` timed loops of
  # `iterations` calls each. Build the arguments outside the block.
  def self.ns_per_call(iterations: 20_000, repeats: 7)
    iterations.times { yield } if iterations <= 20_000 # warm up
    samples = Array.new(repeats) do
      t0 = Process.clock_gettime(Process::CLOCK_MONOTONIC, :nanosecond)
      i = 0
      while i < iterations
        yield
        i += 1
      end
      (Process.clock_gettime(Process::CLOCK_MONOTONIC, :nanosecond) - t0).fdiv(iterations)
    end
    samples.sort[repeats / 2]
  end

  # One row of the table: `name` is the Ruby function (or a label); the C++
  # benchmark named "BM_<name>" supplies the kernel time when there is one.
  def self.row(name, ns, note = "")
    ROWS << [name.to_s, ns, note]
  end

  def self.note(text)
    NOTES << text
  end
end
