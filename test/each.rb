# Runs every test file under test/ruby (or those named on the command line),
# each in an interpreter of its own, and prints one line per file; a failing
# file's whole output follows its line. The children load the library this
# interpreter finds and inherit its environment (GC_STRESS, GC_COMPACT, ...).
#
# A fresh interpreter per file keeps the heap small: under GC.stress every
# collection walks the whole heap, and one process running every file ends up
# several times slower than the files one by one.
require "rbconfig"

root = File.expand_path("..", __dir__)
files = ARGV.empty? ? Dir[File.join(__dir__, "ruby", "*_test.rb")].sort : ARGV
library = $LOAD_PATH.resolve_feature_path("tavor_kadro_core")&.last
abort "each.rb: tavor_kadro_core is not on the load path (-I)" unless library
command = [RbConfig.ruby, "-I", File.dirname(library), "-I", File.join(root, "lib"),
           "-I", __dir__, File.join(__dir__, "run.rb")]

failed = files.reject do |file|
  out = IO.popen(command + [file], err: %i[child out], &:read)
  ok = $?.success?
  summary = out[/^\d+ runs, .*$/] || "no summary"
  puts "#{File.basename(file)}: #{summary}"
  puts out unless ok
  ok
end
abort "failed: #{failed.map { |f| File.basename(f) }.join(", ")}" unless failed.empty?
