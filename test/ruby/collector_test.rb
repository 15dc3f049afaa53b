require "test_helper"

# The collector checks really switch the collector's checks on. Without this a
# broken switch would let `make test` and `make stress` pass without stressing
# anything.
if KadroTest::GC_CHECK
  class CollectorTest < KadroCase
    if KadroTest::STRESS || KadroTest::STRESS_CALLS
      def test_library_calls_and_their_callbacks_run_under_stress
        seen = []
        scene = Object.new.tap { |o| o.define_singleton_method(:grep) { |*| seen << GC.stress; [] } }
        3.times { assert_nil Native.vray_out_size(scene) }
        assert_equal 3, seen.size
        assert seen.all?, "GC.stress in the callbacks: #{seen.inspect}"
      end

      def test_stress_is_on_around_the_whole_test_or_only_inside_calls
        assert_equal KadroTest::STRESS, GC.stress
      end
    end

    if KadroTest::STRESS_CALLS
      def test_stress_goes_off_after_a_return_a_raise_and_a_throw
        Native.version
        refute GC.stress, "after a return"
        assert_raises(TypeError) { Native.focal_mm("60", 1, 1.5) }
        refute GC.stress, "after a raise"
        thrower = Class.new(Numeric) { def to_f = throw(:out) }.new
        assert_nil catch(:out) { Native.focal_mm(thrower, 1, 1.5) }
        refute GC.stress, "after a throw"
      end
    end

    if KadroTest::COMPACT
      def test_compaction_is_automatic
        assert GC.auto_compact
      end
    end
  end
end
