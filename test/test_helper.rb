# Shared set-up of the minitest suite.
#
#   GC_STRESS=1     GC.stress on around every test
#   GC_STRESS=calls GC.stress on only while a module function runs, with the
#                   Ruby code it calls back; off while a test builds its inputs
#                   and checks the answers (see KadroTest::StressedCalls)
#   GC_COMPACT=1    verify compaction references once and compact automatically
#   KADRO_ASAN=1    the library was built with AddressSanitizer (see tools/asan-ruby)
#   KADRO_QUICK=1   loops that repeat a property many times run a few rounds only
#
# test/each.rb runs each test file in an interpreter of its own.
require "minitest/autorun"
require "tavor_kadro_core"

Native = Tavor::Kadro::Native unless defined?(Native)

module KadroTest
  # The library's whole interface: name and arity, in registration order.
  FUNCTIONS = [
    [:version, 0], [:focal_mm, 3], [:fov_for_focal, 3], [:size_for, 2],
    [:expand_name, 6], [:ev_of, 3], [:exposure_for, 3], [:kelvin_rgb, 1],
    [:hdri_matrix, 1], [:lens_shift, 1], [:ota_verify, 3], [:vray_out_size, 1],
    [:vray_apply, 4], [:render_plan, 1], [:quick_size, 3], [:vray_merge, 3],
    [:vray_capture, 2], [:vray_copy, 3], [:cam_keep, 1], [:cam_plan, 0],
    [:cam_extent, 6], [:cam_fit, 8], [:cam_detail, 5], [:cam_score, 6],
    [:cam_wall_angle, 1], [:cam_clip, 7], [:cam_plan_ext, 0], [:cam_fit_tilt, 8]
  ].freeze

  # The built library under test, wherever it was loaded from.
  def self.library_path
    $LOADED_FEATURES.grep(/tavor_kadro_core\.so\z/).first
  end

  # The suite's own extension (test/ext/fp_env_probe.cpp), built next to the
  # library: FpEnvProbe sets the floating-point environment as a host would.
  def self.require_fp_env_probe
    require "fp_env_probe"
  rescue LoadError
    raise LoadError, "fp_env_probe is not next to the library under test (CMake builds it with KADRO_TEST_EXT=ON)"
  end

  # The interpreter runs on Windows (a MinGW-w64 build; under Wine here).
  WINDOWS = RUBY_PLATFORM.match?(/mingw|mswin/)

  STRESS = ENV["GC_STRESS"] == "1"
  STRESS_CALLS = ENV["GC_STRESS"] == "calls"
  COMPACT = ENV["GC_COMPACT"] == "1"
  # Any of the collector checks: tests that make no call into the library in
  # this process have nothing to show there and stay out of them.
  GC_CHECK = STRESS || STRESS_CALLS || COMPACT
  QUICK = STRESS || STRESS_CALLS || ENV["KADRO_QUICK"] == "1"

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

# GC_STRESS=calls. Every module function, called as `Native.name(...)`, runs
# with a collection at every allocation, and so does every Ruby method it
# calls back (renderer objects, conversions, Hash procedures, Marshal). A
# collection of young objects at each allocation frees any recent object that
# only native memory holds, at a fraction of the cost of a full one in a heap
# the size of the test process's; the first call of each function in a process,
# and every fourth after it, collect fully, which also frees old objects that
# have just become unreachable. The previous setting comes back when the call
# returns, raises or throws. Each wrapper keeps the function's arity.
module KadroTest
  module StressedCalls
    FULL_EVERY = 4
    YOUNG_ONLY = 1 # GC.stress flag: no major collections
    CALLS = Hash.new(0)

    def self.mode(name)
      (CALLS[name] += 1) % FULL_EVERY == 1 ? true : YOUNG_ONLY
    end

    FUNCTIONS.each do |name, arity|
      params = Array.new(arity) { |i| "a#{i}" }.join(", ")
      module_eval <<~RUBY, __FILE__, __LINE__ + 1
        def #{name}(#{params})
          was = GC.stress
          GC.stress = StressedCalls.mode(:#{name}) unless KadroTest.stress_paused?
          super(#{params})
        ensure
          GC.stress = was
        end
      RUBY
    end
  end

  Native.singleton_class.prepend(StressedCalls) if STRESS_CALLS

  # Runs the block with GC.stress off, library calls made inside it included
  # (for work that only sets up a reference, or that would take minutes under
  # stress and allocates nothing that matters).
  def self.without_stress
    was = GC.stress
    paused = @stress_paused
    @stress_paused = true
    GC.stress = false
    yield
  ensure
    @stress_paused = paused
    GC.stress = was
  end

  def self.stress_paused? = @stress_paused
end

if KadroTest::COMPACT && GC.respond_to?(:verify_compaction_references)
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
