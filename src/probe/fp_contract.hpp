// Multiply-adds written in the library's own way, compiled with the library's
// own flags, so that a test can see whether a build fuses them (test/cpp/
// fp_contract_test.cpp). Nothing else calls them. No Ruby in this file.
#pragma once

namespace probe {

// a * b + c, two roundings, as written in one expression.
double multiply_add(double a, double b, double c) noexcept;
// c - a * b, the same with a subtraction.
double multiply_subtract(double a, double b, double c) noexcept;
// a * b + c with the product in a variable of its own: a compiler that
// contracts across statements fuses this too.
double multiply_then_add(double a, double b, double c) noexcept;

}  // namespace probe
