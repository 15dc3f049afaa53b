// The multiply-add probes. Each answer rounds the product, then the sum: a
// build that fuses them into one instruction (-ffp-contract=on or fast, the
// default of GCC and of clang where the processor has such an instruction)
// rounds once and answers other bits. No Ruby in this file.
#include "probe/fp_contract.hpp"

namespace probe {

double multiply_add(double a, double b, double c) noexcept { return a * b + c; }

double multiply_subtract(double a, double b, double c) noexcept { return c - a * b; }

double multiply_then_add(double a, double b, double c) noexcept {
  const double product = a * b;
  return product + c;
}

}  // namespace probe
