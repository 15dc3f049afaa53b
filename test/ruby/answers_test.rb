require "test_helper"
require "answers"
KadroTest.require_fp_env_probe

# The same bits on every platform and build: the calls of the public answers
# file (test/answers.rb makes them) answer here exactly what the file holds,
# and so they do when the caller has set another floating-point environment
# around each call (another rounding mode, or flushing of subnormals), which
# the caller finds again after each call, returned or raised; on x86-64 also
# when the x87 control word rounds upward to 24 bits (the library computes
# with SSE2 alone).
# Not in the collector checks: two thousand calls under GC.stress take
# minutes, and the area tests stress every path these calls take.
unless KadroTest::GC_CHECK
  class AnswersTest < KadroCase
    def file_lines
      File.readlines(KadroTest::Answers::FILE, chomp: true).reject { |l| l.start_with?("#") }
    end

    def assert_the_answers_file(actual, where = "")
      expected = file_lines
      assert_equal expected.size, actual.size, "calls made here and lines in the answers file"
      differ = expected.zip(actual).reject { |e, a| e == a }
      return if differ.empty?

      call = ->(line) { line[/\A.*?\) => /] }
      other_inputs = differ.count { |e, a| call.(e) != call.(a) }
      by_function = differ.map { |e, _| e[/\A\w+/] }.tally
      flunk <<~TEXT
        #{differ.size} of #{expected.size} answers#{where} differ from #{KadroTest::Answers::FILE}
        (#{by_function.map { |f, n| "#{f} #{n}" }.join(', ')}); #{other_inputs} of them with other inputs.
        If the library changed its answers on purpose, `make answers` writes the file again.
        #{differ.first(4).map { |e, a| "file: #{e[0, 400]}\nhere: #{a[0, 400]}" }.join("\n")}
      TEXT
    end

    def test_every_answer_is_the_one_in_the_answers_file
      assert_the_answers_file KadroTest::Answers.lines
    end

    # Only the library call runs in the environment: the inputs are made and
    # the answers written in the interpreter's own.
    def test_every_answer_is_the_same_in_every_floating_point_environment_of_the_caller
      FpEnvProbe::ENVIRONMENTS.each do |env|
        found_after = Hash.new(0)
        around = lambda do |call|
          FpEnvProbe.under(env) { call.() }
        ensure
          found_after[FpEnvProbe.left] += 1
        end
        assert_the_answers_file KadroTest::Answers.lines(around: around), " called in #{env}"
        assert_equal [env], found_after.keys, "environments found after the calls made in #{env}"
      end
    end

    if FpEnvProbe::X87
      def test_every_answer_is_the_same_whatever_the_x87_control_word
        assert_the_answers_file KadroTest::Answers.lines(around: ->(call) { FpEnvProbe.under_x87 { call.() } }),
                                " called with the x87 control word rounding upward to 24 bits"
      end
    end

    # Calls that take or answer subnormal numbers, where a caller's flushing
    # (or reading them as zero) shows: without them, a library that computed
    # in the caller's flushing would still pass this file.
    SMALLEST_NORMAL = 2.2250738585072014e-308
    def subnormal_in?(line)
      call, answer = line.split(") => ", 2)
      inputs = call.scan(/-?\d+(?:\.\d+)?e-\d+/).map { |t| Float(t) }
      bits = answer.scan(/f(\h{16})/).map { |(hex)| hex.to_i(16) & ((1 << 63) - 1) }
      inputs.any? { |x| x.nonzero? && x.abs < SMALLEST_NORMAL } || bits.any? { |b| b.positive? && b < (1 << 52) }
    end

    def test_the_file_holds_subnormal_inputs_and_answers
      lines = file_lines.select { |l| subnormal_in?(l) }
      assert_operator lines.size, :>=, 250, "lines with a subnormal input or answer"
      assert_operator lines.count { |l| subnormal_in?(l.sub(/\A.*?\) => /, "x() => ")) }, :>=, 50,
                      "lines with a subnormal answer"
    end

    def test_the_file_calls_every_function
      called = file_lines.map { |l| l[/\A\w+/].to_sym }.uniq
      assert_equal KadroTest::FUNCTIONS.map(&:first).sort, called.sort
    end
  end
end
