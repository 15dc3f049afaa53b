require "test_helper"
require "open3"
require "rbconfig"

class EntryTest < KadroCase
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

  def test_registered_functions_match_the_table
    registered = Native.singleton_methods
    assert_empty registered - FUNCTIONS.map(&:first), "functions outside the table"
    FUNCTIONS.select { |name, _| registered.include?(name) }.each do |name, arity|
      assert_equal arity, Native.method(name).arity, "arity of #{name}"
      assert Native.private_instance_methods.include?(name), "#{name} is a module function"
    end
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
  LIB = File.dirname($LOADED_FEATURES.grep(/tavor_kadro_core\.so\z/).first)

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
