require "test_helper"
require "open3"
require "rbconfig"

class EntryTest < KadroCase
  def test_registered_functions_match_the_table
    assert_equal KadroTest::FUNCTIONS.map(&:first).sort, Native.singleton_methods.sort
    KadroTest::FUNCTIONS.each do |name, arity|
      assert_equal arity, Native.method(name).arity, "arity of #{name}"
      assert Native.private_instance_methods.include?(name), "#{name} is a module function"
    end
  end

  # Each line registers its function behind the floating-point guard, with
  # an uncast pointer and a literal arity.
  def test_registration_lines_follow_the_table_order
    source = File.read(File.expand_path("../../src/entry/entry.cpp", __dir__))
    rows = source.scan(/rb_define_module_function\(native, "(\w+)", bridge::guarded<[\w:]+>, (\d+)\);/)
    assert_equal KadroTest::FUNCTIONS.map { |n, a| [n.to_s, a.to_s] }, rows
  end

  def test_wrong_argument_count_raises_argument_error
    assert_raises(ArgumentError) { Native.version(1) }
    assert_raises(ArgumentError) { Native.focal_mm(1, 2) }
  end

  def test_version_is_a_new_binary_string_each_call
    a = Native.version
    b = Native.version
    assert_equal "11", a
    assert_equal Encoding::ASCII_8BIT, a.encoding
    refute_same a, b
    a << "x"
    assert_equal "11", Native.version
  end

  def test_module_functions_are_callable_from_an_including_class
    klass = Class.new { include Tavor::Kadro::Native; def v = version }
    assert_equal "11", klass.new.v
  end

  # The folder the library under test was loaded from.
  LIB = File.dirname(KadroTest.library_path)

  def run_ruby(code)
    Open3.capture2e(RbConfig.ruby, "-I", LIB, "-e", code)
  end

  def test_loading_reopens_modules_defined_by_ruby_first
    out, status = run_ruby(<<~RUBY)
      module Tavor; MARK = 1; module Kadro; MARK2 = 2; end; end
      require "tavor_kadro_core"
      print Tavor::MARK, Tavor::Kadro::MARK2, Tavor::Kadro::Native.version
    RUBY
    assert status.success?, out
    assert_equal "1211", out
  end

  def test_loading_fails_with_type_error_when_a_name_is_a_class
    ["class Tavor; end", "module Tavor; class Kadro; end; end",
     "module Tavor; module Kadro; class Native; end; end; end"].each do |pre|
      out, status = run_ruby("#{pre}\nbegin; require 'tavor_kadro_core'; rescue TypeError; print 'TypeError'; end")
      assert status.success?, out
      assert_equal "TypeError", out, pre
    end
  end
end
