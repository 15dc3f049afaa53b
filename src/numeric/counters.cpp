// The counts of which step answered, in a build with KADRO_NUMERIC_COUNTERS
// only (tools/check-numeric and the benchmarks; never the library's own
// build). No Ruby here.
#include "numeric/internal.hpp"

#ifdef KADRO_NUMERIC_COUNTERS
namespace numeric {

std::uint64_t g_step_counts[kFunctionCount][kStepCount];

namespace {
const char* const kFunctionNames[kFunctionCount] = {"sin", "cos", "tan", "atan", "atan2", "exp", "log", "log2", "pow"};
}  // namespace

std::uint64_t step_count(Function f, Step s) noexcept { return g_step_counts[f][s]; }
void reset_step_counts() noexcept { std::memset(g_step_counts, 0, sizeof g_step_counts); }
static_assert(sizeof kBigErrBits / sizeof kBigErrBits[0] == kFunctionCount);
int last_step_err_bits(Function f) noexcept { return kBigErrBits[f]; }
void print_step_counts(std::FILE* out) noexcept {
  std::fprintf(out, "%-6s %12s %12s %12s %12s %12s\n", "", "calls", "exact/tiny", "accurate", "last step", "last unsure");
  for (int f = 0; f < kFunctionCount; ++f) {
    std::fprintf(out, "%-6s", kFunctionNames[f]);
    for (int s = 0; s < kStepCount; ++s) std::fprintf(out, " %12llu", static_cast<unsigned long long>(g_step_counts[f][s]));
    std::fprintf(out, "\n");
  }
}

}  // namespace numeric
#endif
