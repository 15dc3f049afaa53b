require "test_helper"
require "rbconfig"
require "tmpdir"

# Every example of README.md and of docs/*.md (the guide, the maintainers'
# notes) that shows an answer runs here and must give that answer, so the
# documents cannot drift from the library. Their links between each other
# must lead to a file and a heading that exist.
# The conventions are those that docs/guide.md states in "Reading the examples":
#
# - Every ```ruby block runs on its own, top to bottom, in a fresh binding in
#   which N is Tavor::Kadro::Native. A block that cannot run fails the test.
# - `code  # => VALUE`: the value of the code up to that line must equal the
#   Ruby literal VALUE, classes included (12.0 is not 12, -0.0 is not 0.0).
#   A line holding only `# => VALUE` gives the value of the code above it.
# - A number written `82.745...` is shortened: a Float whose printed form
#   begins with those digits (cut, never rounded).
# - A remark in parentheses may follow VALUE: `# => 100.0 (inches)`.
# - A ```sh block that shows answers runs as one bash script in a folder
#   where tools/, test/ and lib/ are those of this checkout and `ruby` is the
#   interpreter running the tests; its output lines must be those answers.
#   Other shell blocks only show commands and are not run.
#
# Not under GC.stress: there every line parsed costs seconds, and the
# examples reach no native path that the area tests do not stress already.
return if KadroTest::STRESS

class DocsTest < KadroCase
  ROOT = File.expand_path("../..", __dir__)
  DOCUMENTS = (["README.md"] + Dir.children(File.join(ROOT, "docs")).grep(/\.md\z/).sort.map { |f| "docs/#{f}" }).freeze

  ANSWER = /#\s*=>\s*(.*?)\s*\z/
  ANSWER_ONLY = /\A\s*#\s*=>/
  REMARK = /\s+\([^()]*\)\z/
  SHORTENED = /(-?\d+\.\d+)\.\.\.(?![\w.])/

  # What every block sees: N, without defining it in the block's own scope
  # (a block may still write `N = Tavor::Kadro::Native` itself).
  module Preamble
    N = Tavor::Kadro::Native
  end

  # A Float whose printed form begins with the given digits.
  Shortened = Struct.new(:digits) do
    def matches?(actual) = actual.is_a?(Float) && actual.to_s.start_with?(digits)
    def inspect = "#{digits}..."
  end

  Block = Struct.new(:doc, :lang, :line, :lines) do
    def where(index = 0) = "#{doc}:#{line + index}"
  end

  # The fenced blocks of one document; `line` is the number of the block's
  # first line of code.
  def self.blocks(doc)
    found = []
    current = nil
    File.readlines(File.join(ROOT, doc), chomp: true).each_with_index do |text, i|
      if current.nil? && (m = text.match(/\A```(\w*)\s*\z/))
        current = Block.new(doc, m[1].empty? ? "text" : m[1], i + 2, [])
      elsif current && text.start_with?("```")
        found << current
        current = nil
      elsif current
        current.lines << text
      end
    end
    raise "#{doc}: a code block is not closed" if current
    found
  end

  ALL_BLOCKS = DOCUMENTS.flat_map { |doc| blocks(doc) }.freeze

  # The expected value of an answer text, with shortened numbers as Shortened.
  def self.expected(text)
    literal = text.sub(REMARK, "")
    shortened = []
    source = literal.gsub(SHORTENED) do
      shortened << Regexp.last_match(1)
      "__shortened__[#{shortened.size - 1}]"
    end
    values = shortened.map { |digits| Shortened.new(digits) }
    Module.new.module_eval("binding").tap { |b| b.local_variable_set(:__shortened__, values) }.eval(source)
  end

  # Equal with the same classes all the way down; Hashes in the same key order.
  def same?(expected, actual)
    case expected
    when Shortened then expected.matches?(actual)
    when Float
      actual.is_a?(Float) && (expected.nan? ? actual.nan? : expected == actual && (1.0 / expected) == (1.0 / actual))
    when Array
      actual.is_a?(Array) && expected.size == actual.size &&
        expected.zip(actual).all? { |e, a| same?(e, a) }
    when Hash
      actual.is_a?(Hash) && expected.keys == actual.keys && expected.all? { |k, e| same?(e, actual[k]) }
    else
      expected.class == actual.class && expected == actual
    end
  end

  # Runs one Ruby block. Answers the problems found (none when every answer
  # shown is the library's) and the number of answers checked; a block that
  # raises ends there, with the exception as its last problem.
  def run_ruby(block)
    env = Module.new { include Preamble }.module_eval("binding", block.doc, block.line)
    problems = []
    checked = 0
    pending = []
    first = nil
    value = nil
    evaluated = false
    block.lines.each_with_index do |text, i|
      answer_only = text.match?(ANSWER_ONLY)
      unless answer_only
        first = block.line + i if pending.empty?
        pending << text
        next unless text.match?(ANSWER)
      end
      unless pending.empty?
        value = env.eval(pending.join("\n"), block.doc, first)
        evaluated = true
        pending.clear
      end
      want = text[ANSWER, 1]
      problems << if !evaluated
                    "#{block.where(i)}: an answer with no code above it"
                  elsif !same?(expected_or_problem(want), value)
                    "#{block.where(i)}: shows #{want}, the library answers #{value.inspect}"
                  end
      checked += 1
    end
    env.eval(pending.join("\n"), block.doc, first) unless pending.empty?
    [problems.compact, checked]
  rescue ScriptError, StandardError => e
    at = e.backtrace.find { |l| l.start_with?("#{block.doc}:") } || block.where
    [problems.compact << "#{at[/\A[^:]+:\d+/]}: raised #{e.class}: #{e.message.lines.first&.chomp}", checked]
  ensure
    forget_renderer_classes
  end

  # The expected value of an answer, or a description of why it is none
  # (which no answer equals).
  def expected_or_problem(want)
    DocsTest.expected(want)
  rescue ScriptError, StandardError => e
    "no Ruby literal: #{want} (#{e.class})"
  end

  # Runs one shell block in a folder that mirrors this checkout; answers the
  # number of answers it checked.
  def run_sh(block)
    answers = block.lines.grep(ANSWER).map { |text| text[ANSWER, 1].sub(REMARK, "") }
    return run_sh_beside_wine(block, answers) if KadroTest::WINDOWS

    Dir.mktmpdir do |dir|
      File.symlink(File.join(ROOT, "tools"), File.join(dir, "tools"))
      File.symlink(File.join(ROOT, "test"), File.join(dir, "test"))
      File.symlink(File.dirname(KadroTest.library_path), File.join(dir, "lib"))
      bin = File.join(dir, "bin")
      Dir.mkdir(bin)
      File.symlink(RbConfig.ruby, File.join(bin, "ruby"))
      script = File.join(dir, "example.sh")
      File.write(script, (["set -euo pipefail"] + block.lines).join("\n") + "\n")
      out_path = File.join(dir, "out")
      err_path = File.join(dir, "err")
      env = { "PATH" => "#{bin}:#{ENV.fetch('PATH', '')}" }
      pid = Process.spawn(env, "bash", script, chdir: dir, out: out_path, err: err_path)
      _, status = Process.wait2(pid)
      assert status.success?, "#{block.where}: the shell example failed:\n#{File.read(err_path)}"
      assert_equal answers, File.read(out_path).lines(chomp: true), "#{block.where}: what the shell example prints"
    end
    answers.size
  end

  # The same for Windows' interpreter, which runs under Wine here and has no
  # shell of its own: the block runs in the build machine's bash, with `ruby`
  # standing for this Windows interpreter (started through Wine). Wine starts
  # a Linux program without waiting for it or passing its output back, so the
  # script leaves its output and status in files, and the test waits for them.
  def run_sh_beside_wine(block, answers)
    unix = ->(path) { path.tr("\\", "/").sub(/\A[A-Za-z]:/, "") } # Z: is the Linux root
    Dir.mktmpdir("kadro-docs", "Z:/tmp") do |dir|
      wine = unix.(File.join(ROOT, "tools", "win64", "wine"))
      File.binwrite(File.join(dir, "example.sh"), (["set -euo pipefail"] + block.lines).join("\n") + "\n")
      File.binwrite(File.join(dir, "run.sh"), <<~SH)
        cd '#{unix.(dir)}'
        ln -s '#{unix.(File.join(ROOT, "tools"))}' tools
        ln -s '#{unix.(File.join(ROOT, "test"))}' test
        ln -s '#{unix.(File.dirname(KadroTest.library_path))}' lib
        mkdir bin
        printf '#!/bin/sh\nexec %s %s "$@"\n' '#{wine}' '#{unix.(RbConfig.ruby)}' > bin/ruby
        chmod +x bin/ruby
        PATH="$PWD/bin:$PATH" bash example.sh > out 2> err
        code=$?
        # The links go before Ruby removes the folder: it would follow them.
        rm tools test lib
        echo $code > status.part && mv status.part status
      SH
      system("/bin/bash", File.join(unix.(dir), "run.sh"))
      status_path = File.join(dir, "status")
      deadline = Process.clock_gettime(Process::CLOCK_MONOTONIC) + 300
      sleep 0.2 until File.exist?(status_path) || Process.clock_gettime(Process::CLOCK_MONOTONIC) > deadline
      assert File.exist?(status_path), "#{block.where}: the shell example did not finish"
      assert_equal "0", File.read(status_path).strip,
                   "#{block.where}: the shell example failed:\n#{File.read(File.join(dir, 'err'))}"
      assert_equal answers, File.read(File.join(dir, "out")).lines(chomp: true), "#{block.where}: what the shell example prints"
    end
    answers.size
  end

  def setup
    super
    @had_vray = Object.const_defined?(:VRay, false)
  end

  # Examples that use the renderer stand-in define ::VRay; each block starts
  # without it (unless it was there before this test), and none is left behind.
  def forget_renderer_classes
    Tavor::Kadro::VRayStandIn.remove_classes if !@had_vray && defined?(Tavor::Kadro::VRayStandIn)
  end

  def test_every_ruby_example_gives_the_answer_it_shows
    blocks = ALL_BLOCKS.select { |b| b.lang == "ruby" }
    assert_operator blocks.size, :>=, 2 * DOCUMENTS.size, "the documents hold Ruby examples"
    problems = []
    checked = 0
    blocks.each do |block|
      found, count = run_ruby(block)
      problems.concat(found)
      checked += count
    end
    assert problems.empty?, problems.join("\n")
    assert_operator checked, :>=, blocks.size, "the examples show answers"
  end

  def test_every_shell_example_that_shows_an_answer_prints_it
    blocks = ALL_BLOCKS.select { |b| b.lang == "sh" && b.lines.any? { |t| t.match?(ANSWER) } }
    refute_empty blocks, "the signing example"
    blocks.each { |block| run_sh(block) }
  end

  def test_code_blocks_are_ruby_sh_or_text
    ALL_BLOCKS.each { |b| assert_includes %w[ruby sh text], b.lang, "#{b.where}: a #{b.lang} block is never run" }
  end

  # The guide's table of reasons for nil has one row per function, in the
  # library's order, and every signature carries a line of help above it.
  def test_the_guide_and_the_signatures_cover_every_function
    names = KadroTest::FUNCTIONS.map { |name, _| name.to_s }
    guide = File.read(File.join(ROOT, "docs/guide.md"))
    why_nil = guide[/^## \d+\. Why nil.*/m]
    assert_equal names, why_nil.scan(/^\| `(\w+)` \|/).flatten, "rows of the why-nil table"

    lines = File.readlines(File.join(ROOT, "sig/tavor_kadro_core.rbs"), chomp: true)
    documented = lines.each_index.filter_map do |i|
      name = lines[i][/\A\s*def self\?\.(\w+):/, 1]
      name if name && lines[i - 1].strip.start_with?("#")
    end
    assert_equal names.sort, documented.sort, "signatures with a comment above them"
  end

  # A heading's anchor as the documents' links write it: lower case, spaces
  # as hyphens, punctuation other than hyphens and underscores left out.
  def self.anchor(heading) = heading.downcase.gsub(/[^\p{Alnum}\s_-]/, "").strip.gsub(/\s/, "-")

  def test_links_between_the_documents_lead_somewhere
    DOCUMENTS.each do |doc|
      text = File.read(File.join(ROOT, doc)).gsub(/^```.*?^```/m, "").gsub(/`[^`]*`/, "")
      text.scan(/\]\(([^)\s]+)\)/).flatten.reject { |t| t.match?(/\A\w+:/) }.each do |target|
        path, fragment = target.split("#", 2)
        file = path.empty? ? File.join(ROOT, doc) : File.expand_path(path, File.dirname(File.join(ROOT, doc)))
        assert File.exist?(file), "#{doc}: a link to #{target}, which does not exist"
        next unless fragment

        anchors = File.read(file).gsub(/^```.*?^```/m, "").scan(/^#+\s+(.*?)\s*$/).flatten.map { |h| DocsTest.anchor(h) }
        assert_includes anchors, fragment, "#{doc}: a link to #{target}, a heading that does not exist"
      end
    end
  end

  # The conventions themselves: a shortened number, classes, signed zeros,
  # key order and remarks are held to what the guide says.
  def test_answers_are_compared_as_the_guide_says
    [
      ["82.745... (inches)", 82.74514555139103, true], ["82.745...", 82.74499, false],
      ["[1.0, 0.894...]", [1.0, 0.8941666663495087], true], ["12.0", 12, false], ["12", 12, true],
      ["0.0", -0.0, false], ["-0.0", -0.0, true], ['{"a" => 1, "b" => 2}', { "b" => 2, "a" => 1 }, false],
      ['"cam" (a remark)', "cam", true], ["nil", false, false], ["[-1.732...]", [-1.7320508075688767], true]
    ].each do |text, actual, same|
      assert_equal same, same?(DocsTest.expected(text), actual), "#{text} against #{actual.inspect}"
    end
  end
end
