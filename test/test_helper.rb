# Shared set-up of the minitest suite.
#
#   GC_STRESS=1   GC.stress on around every test
#   GC_COMPACT=1  verify compaction references once and compact automatically
#   KADRO_ASAN=1  the library was built with AddressSanitizer (see tools/asan-ruby)
#   KADRO_QUICK=1 loops that repeat a property many times run a few rounds only
require "minitest/autorun"
require "tavor_kadro_core"

Native = Tavor::Kadro::Native unless defined?(Native)

module KadroTest
  STRESS = ENV["GC_STRESS"] == "1"
  QUICK = STRESS || ENV["KADRO_QUICK"] == "1"

  # How many rounds a randomised or repeated check runs: the full count
  # normally, a few under GC.stress, where every allocation collects.
  def self.rounds(full, quick = [full / 50, 3].max)
    QUICK ? quick : full
  end

  # Ruby does its non-local exits with __builtin_longjmp, which the address
  # sanitizer does not see: an exception raised inside Ruby code that crosses
  # our instrumented frames leaves their stack shadow poisoned, and a later
  # memcpy into that dead stack then reports a false error. Unpoison the stack
  # at every raise, exactly as the sanitizer does before any noreturn call in
  # instrumented code.
  if ENV["KADRO_ASAN"] == "1"
    require "fiddle"
    handle_no_return = Fiddle::Function.new(
      Fiddle::Handle::DEFAULT["__asan_handle_no_return"], [], Fiddle::TYPE_VOID
    )
    TracePoint.new(:raise) { handle_no_return.call }.enable
  end
end

if ENV["GC_COMPACT"] == "1" && GC.respond_to?(:verify_compaction_references)
  if GC.method(:verify_compaction_references).parameters.any? { |_, n| n == :expand_heap }
    GC.verify_compaction_references(expand_heap: true, toward: :empty)
  else
    GC.verify_compaction_references(double_heap: true, toward: :empty)
  end
  GC.auto_compact = true
end

class KadroCase < Minitest::Test
  def setup
    GC.stress = true if KadroTest::STRESS
  end

  def teardown
    GC.stress = false if KadroTest::STRESS
    assert_nil $!, "an exception was left pending in $!"
  end
end
