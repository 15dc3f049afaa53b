require "test_helper"
require "answers"

# The same bits on every platform and build: the calls of the public answers
# file (test/answers.rb makes them) answer here exactly what the file holds.
# Not in the collector checks: two thousand calls under GC.stress take
# minutes, and the area tests stress every path these calls take.
unless KadroTest::GC_CHECK
  class AnswersTest < KadroCase
    def file_lines
      File.readlines(KadroTest::Answers::FILE, chomp: true).reject { |l| l.start_with?("#") }
    end

    def test_every_answer_is_the_one_in_the_answers_file
      expected = file_lines
      actual = KadroTest::Answers.lines
      assert_equal expected.size, actual.size, "calls made here and lines in the answers file"
      differ = expected.zip(actual).reject { |e, a| e == a }
      return if differ.empty?

      call = ->(line) { line[/\A.*?\) => /] }
      other_inputs = differ.count { |e, a| call.(e) != call.(a) }
      by_function = differ.map { |e, _| e[/\A\w+/] }.tally
      flunk <<~TEXT
        #{differ.size} of #{expected.size} answers differ from #{KadroTest::Answers::FILE}
        (#{by_function.map { |f, n| "#{f} #{n}" }.join(', ')}); #{other_inputs} of them with other inputs.
        If the library changed its answers on purpose, `make answers` writes the file again.
        #{differ.first(4).map { |e, a| "file: #{e[0, 400]}\nhere: #{a[0, 400]}" }.join("\n")}
      TEXT
    end

    def test_the_file_calls_every_function
      called = file_lines.map { |l| l[/\A\w+/].to_sym }.uniq
      assert_equal KadroTest::FUNCTIONS.map(&:first).sort, called.sort
    end
  end
end
