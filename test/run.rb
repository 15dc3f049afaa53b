# Runs every test file under test/ruby (or those named on the command line).
# The library is found on the load path given with -I (lib/ normally).
$LOAD_PATH.unshift __dir__
files = ARGV.empty? ? Dir[File.join(__dir__, "ruby", "*_test.rb")].sort : ARGV.dup
ARGV.clear
files.each { |f| require File.expand_path(f) }
