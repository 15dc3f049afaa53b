require "test_helper"

# sig/tavor_kadro_core.rbs must describe exactly the functions the library
# registers, with their arities, and must be valid RBS against Ruby's core
# signatures. (Not in the collector checks: it calls no function of the
# library, loading the core signatures under GC.stress is slow, and Debian's
# rbs 2.1 parser keeps class references that compaction moves.)
unless KadroTest::GC_CHECK
  require "rbs"

  class SignaturesTest < KadroCase
    SIG = File.expand_path("../../sig", __dir__)
    NATIVE = RBS::TypeName.new(name: :Native, namespace: RBS::Namespace.parse("::Tavor::Kadro"))

    def self.environment
      @environment ||= begin
        loader = RBS::EnvironmentLoader.new
        loader.add(path: Pathname(SIG))
        RBS::Environment.from_loader(loader).resolve_type_names
      end
    end

    def setup
      super
      @env = self.class.environment
      @builder = RBS::DefinitionBuilder.new(env: @env)
    end

    def own_methods(definition)
      definition.methods.select { |_, m| m.defined_in == NATIVE }
    end

    def test_signatures_match_the_registered_functions_and_arities
      sigs = own_methods(@builder.build_singleton(NATIVE))
      assert_equal Native.singleton_methods.sort, sigs.keys.sort
      sigs.each do |name, m|
        assert_equal 1, m.method_types.size, "#{name} has one signature"
        fn = m.method_types.first.type
        assert_empty fn.optional_positionals, name
        assert_nil fn.rest_positionals, name
        assert_equal Native.method(name).arity, fn.required_positionals.size, "arity of #{name}"
      end
      # self? also declares the private instance methods of a module function.
      assert_equal sigs.keys.sort, own_methods(@builder.build_instance(NATIVE)).keys.sort
    end

    # The name resolver and the context of Native's methods: rbs 3 (Ruby 3.3's)
    # moved the resolver and nests the context; rbs 2 (Ruby 3.1's) lists namespaces.
    def resolver_and_context
      if defined?(RBS::Resolver::TypeNameResolver)
        [RBS::Resolver::TypeNameResolver.new(@env), [nil, NATIVE]]
      else
        [RBS::TypeNameResolver.from_env(@env), [RBS::Namespace.root, NATIVE.to_namespace]]
      end
    end

    def test_every_type_in_the_signatures_resolves
      resolver, context = resolver_and_context
      validator = RBS::Validator.new(env: @env, resolver: resolver)
      own_methods(@builder.build_singleton(NATIVE)).each do |name, m|
        fn = m.method_types.first.type
        (fn.required_positionals.map(&:type) + [fn.return_type]).each do |t|
          validator.validate_type(t, context: context)
        rescue RBS::BaseError => e
          flunk "#{name}: #{e.message}"
        end
      end
    end
  end
end
