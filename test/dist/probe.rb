# Run by an interpreter with a bundle's lib/ on the load path (-I): requires
# the library through the bundle's loader and prints, one `name=value` line
# each, what that changed. Arguments `KEY=VALUE` first replace entries of
# RbConfig::CONFIG, to stand in for another platform or Ruby.
require "rbconfig"

ARGV.each do |pair|
  key, value = pair.split("=", 2)
  RbConfig::CONFIG[key] = value
end
constants = Object.constants
globals = global_variables
load_path = $LOAD_PATH.dup
features = $LOADED_FEATURES.dup
puts "ruby=#{RUBY_VERSION}"
begin
  require "tavor_kadro_core"
rescue LoadError => e
  puts "error=#{e.message}"
  exit
end
puts "version=#{Tavor::Kadro::Native.version}"
puts "constants=#{(Object.constants - constants).sort.join(' ')}"
puts "globals=#{(global_variables - globals).sort.join(' ')}"
puts "load_path=#{$LOAD_PATH == load_path ? 'unchanged' : $LOAD_PATH.inspect}"
puts "features=#{($LOADED_FEATURES - features).sort.join(' ')}"
