// Multiply-adds are never fused: the probes in src/probe, compiled with the
// library's flags, keep both roundings. A build whose compiler may fuse
// (a flag dropped, another default, a processor with fused instructions)
// fails here on the platforms where it would change answers.
#include <gtest/gtest.h>

#include "probe/fp_contract.hpp"

namespace {

// a * b is 1 - 2^-60 exactly, which rounds to 1: unfused, a * b - 1 is 0;
// fused, the exact -2^-60 survives.
constexpr double kA = 1.0 + 0x1p-30;
constexpr double kB = 1.0 - 0x1p-30;

TEST(FpContract, Simple) {
  struct Case {
    const char* name;
    double (*probe)(double, double, double) noexcept;
    double c;
    double unfused;  // fused: -2^-60 and 2^-60
  };
  const Case cases[] = {
      {"a * b + c", probe::multiply_add, -1.0, 0.0},
      {"c - a * b", probe::multiply_subtract, 1.0, 0.0},
      {"p = a * b; p + c", probe::multiply_then_add, -1.0, 0.0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.unfused, k.probe(kA, kB, k.c)) << k.name << " is fused: one rounding instead of two";
  }
}

}  // namespace
