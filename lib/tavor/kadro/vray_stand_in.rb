# frozen_string_literal: true

# A small stand-in for the renderer's Ruby scene interface, so that the
# renderer functions of Tavor::Kadro::Native can run (in tests, demos, a
# console) without the host application. The native library never loads it.
#
#   require "tavor/kadro/vray_stand_in"
#   S = Tavor::Kadro::VRayStandIn
#
#   scene = S::Scene.new
#   lamp  = scene.add(:Lamp, "Key", power: 2.0)  # type, name, starting parameters
#   scene.add(:Lamp, "Fill")
#   scene.grep(:Lamp) { |o| puts o.name }        # Key, Fill: the order they were added
#   lamp[:power]                                 # => 2.0
#   lamp[:power] = 3                             # every write lands in one journal:
#   scene.journal                                # => [[lamp, :power, 3]]
#
#   S.define_classes                             # ::VRay::Color and ::VRay::Matrix
#   VRay::Color.new(1.0, 0.5, 0.25) == VRay::Color.new(1.0, 0.5, 0.25)  # => true
#   S.remove_classes                             # and gone again
#
#   # Faults: make a call raise S::StandInError, raise S::StandInException (an
#   # Exception that is no StandardError), throw S::THROW_TAG, or first run a
#   # block of your own (it may raise, throw, sleep, exit...).
#   lamp.fail_on(:[]=, :raise, only: :power)     # only writes of :power fail
#   lamp.fail_on(:name, :throw)
#   lamp.fail_on(:[], :exception)
#   scene.fail_on(:grep, :raise)                 # grep yields its objects, then raises
#   VRay::Color.fail_on(:new, :raise)
#   lamp.fail_on(:[]=, -> { exit 3 })            # a block that returns lets the call go on
#   lamp.clear_faults
#
# A failed write is not recorded. Objects of the scene answer `type` with
# their type as a String, `name` with the name they were given, `[]` with a
# parameter's value (nil when unset); `[]=` stores the value as it is.
module Tavor
  module Kadro
    module VRayStandIn
      class StandInError < StandardError; end

      # What a fault switched to :exception raises: no StandardError.
      class StandInException < Exception; end # rubocop:disable Lint/InheritException

      # What a fault switched to :throw throws.
      THROW_TAG = :vray_stand_in

      # Switches that make chosen calls fail.
      module Faults
        # how: :raise, :exception, :throw, or something that answers `call`
        # (run at the start of the call, which goes on if it returns).
        # only: for [] and []=, the one parameter that fails.
        def fail_on(method, how = :raise, only: nil)
          unless %i[raise exception throw].include?(how) || how.respond_to?(:call)
            raise ArgumentError, "how must be :raise, :exception, :throw or a callable"
          end
          faults[method.to_sym] = [how, only]
          self
        end

        def clear_faults
          faults.clear
          self
        end

        private

        def faults
          @faults ||= {}
        end

        def fault!(method, param = nil)
          how, only = faults[method]
          return if how.nil? || (only && only != param)
          return how.call if how.respond_to?(:call)
          throw THROW_TAG if how == :throw
          raise StandInException, "#{method} failed" if how == :exception
          raise StandInError, "#{method} failed"
        end
      end

      # One renderer object: a type, a name and parameters.
      class SceneObject
        include Faults

        # The parameters as they stand, and the type as given; neither can fail.
        attr_reader :params, :stand_in_type

        def initialize(journal, type, name, params)
          @journal = journal
          @stand_in_type = type.to_s
          @name = name
          @params = params.transform_keys(&:to_sym)
        end

        def type
          fault!(:type)
          @stand_in_type.dup
        end

        def name
          fault!(:name)
          @name
        end

        def [](param)
          fault!(:[], param)
          @params[param]
        end

        def []=(param, value)
          fault!(:[]=, param)
          @journal << [self, param, value]
          @params[param] = value
        end

        def inspect
          "#<#{@stand_in_type} #{@name.inspect}>"
        end
        alias to_s inspect
      end

      # The scene: objects by type, in the order they were added, and the
      # journal of every write made to any of them.
      class Scene
        include Faults

        attr_reader :journal, :objects

        def initialize
          @journal = []
          @objects = []
        end

        # Adds an object; answers it.
        def add(type, name = nil, params = {})
          object = SceneObject.new(@journal, type, name, params)
          @objects << object
          object
        end

        # Yields every object whose type is `type` (a Symbol or a String). With
        # a fault switched on, it fails after yielding them.
        def grep(type)
          @objects.select { |o| o.stand_in_type == type.to_s }.each { |o| yield o }
          fault!(:grep)
          nil
        end
      end

      # Base of the value classes: equal when of one class with equal values.
      class Value
        extend Faults

        attr_reader :values

        def self.new(*values)
          fault!(:new)
          super
        end

        def initialize(*values)
          @values = values
        end

        def ==(other)
          other.class == self.class && other.values == values
        end
        alias eql? ==

        def hash
          [self.class, values].hash
        end

        def inspect
          "#{self.class.name}#{values.inspect}"
        end
      end

      # Defines ::VRay::Color (r, g, b) and ::VRay::Matrix (nine numbers).
      def self.define_classes
        Object.const_set(:VRay, Module.new) unless Object.const_defined?(:VRay, false)
        vray = Object.const_get(:VRay)
        vray.const_set(:Color, Class.new(Value) { def initialize(r, g, b) = super })
        vray.const_set(:Matrix, Class.new(Value) { def initialize(a, b, c, d, e, f, g, h, i) = super })
        vray
      end

      # Removes what define_classes made (and ::VRay itself when it is empty).
      def self.remove_classes
        return unless Object.const_defined?(:VRay, false)
        vray = Object.const_get(:VRay)
        %i[Color Matrix].each { |c| vray.send(:remove_const, c) if vray.const_defined?(c, false) }
        Object.send(:remove_const, :VRay) if vray.constants.empty?
      end
    end
  end
end
