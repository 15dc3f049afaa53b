require "test_helper"
require "open3"
require "tmpdir"

# Rules of the build itself, which a serial CI run would never show broken:
# under `make -j` no target runs tests before the build they test, and the
# package lock of tools/package-lock.sh lets one holder in at a time. These
# make no call into the library and stay out of the collector checks; the
# Windows interpreter has no make or flock to run.
unless KadroTest::GC_CHECK || KadroTest::WINDOWS
  class BuildRulesTest < KadroCase
    ROOT = File.expand_path("../..", __dir__)
    LOCK = File.join(ROOT, "tools", "package-lock.sh")
    # The targets that run the library or its tests.
    RUNS_TESTS = /\A(test|stress|fuzz|leakcheck|bench|demo)(\z|-)|-test\z/

    # The Makefile's targets as make reads them: name => [prerequisites, recipe].
    def self.targets
      @targets ||= begin
        # make's data base, printed while it makes a target that does nothing
        # (on its own: not as a part of the make that may have started this test).
        unnested = { "MAKEFLAGS" => nil, "MFLAGS" => nil, "MAKELEVEL" => nil }
        out, status = Open3.capture2(unnested, "make", "-pRr", "-f", "Makefile", "-f", "-", "kadro-nothing",
                                     chdir: ROOT, stdin_data: "kadro-nothing: ;\n")
        raise "make -p failed" unless status.success?
        files = out[/^# Files\n(.*?)^# Finished Make data base/m, 1] or raise "no file section in make -p"
        files.split(/\n\n+/).filter_map do |block|
          next if block.include?("# Not a target:")
          name, prereqs = block[/^([^#\s][^:=]*):(?!=)(.*)$/, 0]&.split(":", 2)
          next unless name
          [name.strip, [prereqs.split.reject { |p| p == "|" }, block.lines.grep(/^\t/).join]]
        end.to_h
      end
    end

    # A target whose own recipe builds with CMake.
    def builds?(target)
      self.class.targets.fetch(target, [[], ""])[1].include?("cmake")
    end

    # Some prerequisite of the target builds, at any depth.
    def reaches_a_build?(target, seen = [])
      return false if seen.include?(target) # make drops circular prerequisites

      self.class.targets.fetch(target, [[]])[0].any? { |p| builds?(p) || reaches_a_build?(p, seen + [target]) }
    end

    # A test target waits for a build: its own recipe builds first, or it is
    # a list of such targets, or one of its prerequisites builds.
    def waits_for_a_build?(target)
      prereqs, recipe = self.class.targets.fetch(target, [[], ""])
      return true if builds?(target)
      return !prereqs.empty? && prereqs.all? { |p| waits_for_a_build?(p) } if recipe.empty?

      reaches_a_build?(target)
    end

    def test_every_test_target_runs_after_the_build_it_tests
      checked = self.class.targets.keys.grep(RUNS_TESTS)
      assert_includes checked, "test-cpp" # the Makefile was read at all
      checked.each do |target|
        assert waits_for_a_build?(target), "make -j can run #{target} before or beside its build"
      end
    end

    # Runs bash with the lock's functions loaded and the lock file in DIR.
    def lock_shell(dir, script, **opts)
      Process.spawn({ "KADRO_PACKAGE_LOCK" => File.join(dir, "lock") }, "bash", "-c", ". #{LOCK}\n#{script}", **opts)
    end

    def test_holders_of_the_package_lock_take_turns
      Dir.mktmpdir do |dir|
        log = File.join(dir, "log")
        # Each writes two lines with a pause between: without the lock, the
        # second starts inside the first's pause and the lines interleave.
        pids = %w[A B].map do |who|
          lock_shell(dir, "with_package_lock sh -c 'echo #{who}1 >> #{log}; sleep 0.3; echo #{who}2 >> #{log}'",
                     err: File::NULL)
        end
        assert(pids.all? { |pid| Process.wait2(pid)[1].success? })
        assert_includes [%w[A1 A2 B1 B2], %w[B1 B2 A1 A2]], File.readlines(log, chomp: true)
      end
    end

    def test_a_holder_may_take_the_lock_again_in_a_script_it_starts
      Dir.mktmpdir do |dir|
        out = File.join(dir, "out")
        # Taking it anew would wait forever for the outer holder: the timeout ends that.
        pid = lock_shell(dir, "with_package_lock timeout 20 bash -c '. #{LOCK}; with_package_lock echo inner'",
                         out: out, err: File::NULL)
        assert Process.wait2(pid)[1].success?, "the inner lock waited for the outer one"
        assert_equal "inner\n", File.read(out)
      end
    end
  end
end
