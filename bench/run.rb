# make bench: every Ruby benchmark under bench/ruby, the C++ benchmarks of the
# kernels, and one table of both.
require "json"
$LOAD_PATH.unshift __dir__
require "bench_helper"

Dir[File.join(__dir__, "ruby", "*_bench.rb")].sort.each { |f| require f }

cpp = {}
binary = File.expand_path("../build/kadro_cpp_bench", __dir__)
if File.executable?(binary)
  json = IO.popen([binary, "--benchmark_format=json", "--benchmark_min_time=0.2"], &:read)
  JSON.parse(json)["benchmarks"].each do |b|
    ns = b["real_time"] * { "ns" => 1, "us" => 1e3, "ms" => 1e6 }.fetch(b["time_unit"], 1)
    cpp[b["name"].sub(/\ABM_/, "")] = ns
  end
end

fmt = "%-22s %14s %14s  %s"
puts format(fmt, "function", "ns/call Ruby", "ns C++ kernel", "note")
puts "-" * 78
Bench::ROWS.each do |name, ns, note|
  kernel = cpp.delete(name)
  puts format(fmt, name, format("%.0f", ns), kernel ? format("%.0f", kernel) : "", note)
end
cpp.each { |name, ns| puts format(fmt, name, "", format("%.0f", ns), "") }
unless Bench::NOTES.empty?
  puts
  Bench::NOTES.each { |n| puts n }
end
