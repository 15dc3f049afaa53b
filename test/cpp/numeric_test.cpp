// The library's own elementary functions: special values, pinned correctly
// rounded answers, and properties that correct rounding implies. The same
// test runs on every platform; the answers must not depend on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "numeric/elementary.hpp"
#include "numeric/internal.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 0x1.921fb54442d18p+1;      // the double nearest pi
constexpr double kHalfPi = 0x1.921fb54442d18p+0;  // ... pi/2
constexpr double kMin = 0x1p-1074;                // the smallest subnormal

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Equal bit for bit, or both NaN.
::testing::AssertionResult same(double got, double want) {
  if ((std::isnan(got) && std::isnan(want)) || bits(got) == bits(want)) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "got %a, want %a", got, want);
  return ::testing::AssertionFailure() << text;
}

double call(const std::string& f, double x, double y) {
  if (f == "sin") return numeric::sin(x);
  if (f == "cos") return numeric::cos(x);
  if (f == "tan") return numeric::tan(x);
  if (f == "atan") return numeric::atan(x);
  if (f == "exp") return numeric::exp(x);
  if (f == "log") return numeric::log(x);
  if (f == "log2") return numeric::log2(x);
  if (f == "pow") return numeric::pow(x, y);
  return numeric::atan2(x, y);
}

struct Row {
  const char* f;
  double x, y, want;
};

// Zeros, infinities, NaN, overflow and underflow, as the C standard's Annex F
// gives them.
TEST(Numeric, SimpleSpecialValues) {
  const Row rows[] = {
      {"sin", 0.0, 0, 0.0},          {"sin", -0.0, 0, -0.0},       {"sin", kInf, 0, kNaN},
      {"sin", kMin, 0, kMin},        {"cos", 0.0, 0, 1.0},         {"cos", -kInf, 0, kNaN},
      {"tan", -0.0, 0, -0.0},        {"tan", kNaN, 0, kNaN},       {"atan", -0.0, 0, -0.0},
      {"atan", kInf, 0, kHalfPi},    {"atan", -kInf, 0, -kHalfPi}, {"atan", 1.0, 0, kPi / 4},
      {"exp", 0.0, 0, 1.0},          {"exp", -kInf, 0, 0.0},       {"exp", kInf, 0, kInf},
      {"exp", 710.0, 0, kInf},       {"exp", -746.0, 0, 0.0},      {"exp", kNaN, 0, kNaN},
      {"log", 1.0, 0, 0.0},          {"log", 0.0, 0, -kInf},       {"log", -0.0, 0, -kInf},
      {"log", -1.0, 0, kNaN},        {"log", kInf, 0, kInf},       {"log2", 1024.0, 0, 10.0},
      {"log2", kMin, 0, -1074.0},    {"log2", 0.0, 0, -kInf},      {"log2", -kMin, 0, kNaN},
      {"pow", kNaN, 0.0, 1.0},       {"pow", 1.0, kNaN, 1.0},      {"pow", -1.0, kInf, 1.0},
      {"pow", 0.5, kInf, 0.0},       {"pow", 0.5, -kInf, kInf},    {"pow", 2.0, kInf, kInf},
      {"pow", -0.0, -3.0, -kInf},    {"pow", -0.0, -2.0, kInf},    {"pow", -0.0, 3.0, -0.0},
      {"pow", -kInf, 3.0, -kInf},    {"pow", -kInf, -3.0, -0.0},   {"pow", -kInf, 2.0, kInf},
      {"pow", -2.0, 0.5, kNaN},      {"pow", -2.0, 3.0, -8.0},     {"pow", -2.0, -2.0, 0.25},
      {"pow", 2.0, 1024.0, kInf},    {"pow", 2.0, -1074.0, kMin},  {"pow", 2.0, -1075.0, 0.0},
      {"pow", 10.0, 0x1p70, kInf},   {"atan2", 0.0, -0.0, kPi},    {"atan2", -0.0, -1.0, -kPi},
      {"atan2", -0.0, 0.0, -0.0},    {"atan2", 1.0, 0.0, kHalfPi}, {"atan2", -kInf, kInf, -kPi / 4},
      {"atan2", kInf, -kInf, 0x1.2d97c7f3321d2p+1}, {"atan2", 1.0, -kInf, kPi},
      {"atan2", -1.0, kInf, -0.0},   {"atan2", kMin, 1.0, kMin},   {"atan2", kNaN, 1.0, kNaN},
  };
  for (const Row& r : rows) EXPECT_TRUE(same(call(r.f, r.x, r.y), r.want)) << r.f << "(" << r.x << ", " << r.y << ")";
}

// Correctly rounded answers from MPFR, at arguments where a C runtime's own
// function rounds the other way (glibc with or without FMA, MinGW's runtime),
// at the hardest known argument reduction, and at subnormal answers.
TEST(Numeric, SimplePinnedAnswers) {
  const Row rows[] = {
      {"sin", -0x1.8a0419afb5bcep+2, 0.0, 0x1.02c1ed908f085p-3},
      {"sin", -0x1.9d6184de7f13dp+957, 0.0, 0x1.d916ed3ac6683p-2},
      {"sin", 0x1.6ac5b262ca1ffp+849, 0.0, 0x1p+0},
      {"sin", 0x1.0f0cf064dd592p+73, 0.0, -0x1.b453ab76bf397p-1},
      {"cos", -0x1.41970514cfcecp+0, 0.0, 0x1.3cd942425b203p-2},
      {"cos", 0x1.80db07af88e6bp+402, 0.0, 0x1.fffc3041dec6ep-1},
      {"cos", 0x1.921fb54442d18p+0, 0.0, 0x1.1a62633145c07p-54},
      {"tan", 0x1.5c16316902198p-1, 0.0, 0x1.9de9d3f8288ddp-1},
      {"tan", 0x1.f69e0504f345p-2, 0.0, 0x1.11a5432d2dac3p-1},
      {"tan", 0x1.921fb54442d18p+0, 0.0, 0x1.d02967c31cdb5p+53},
      {"atan", -0x1.f86b63e9407p-3, 0.0, -0x1.ee93551b1606dp-3},
      {"atan", 0x1.6a588576fa1d8p+2, 0.0, 0x1.655e756eb7ad4p+0},
      {"atan", 0x1.ff0f39d40fc9p+1, 0.0, 0x1.534c69363d883p+0},
      {"exp", -0x1.32afaa40ad023p+5, 0.0, 0x1.9de8a5a89aac8p-56},
      {"exp", -0x1.e668fb056b012p+4, 0.0, 0x1.1a50a20afc478p-44},
      {"exp", -0x1.748p+9, 0.0, 0x0.0000000000001p-1022},
      {"exp", -0x1.724p+9, 0.0, 0x0.0000000000033p-1022},
      {"exp", 0x1.62e3d70a3d70ap+9, 0.0, 0x1.fe9ce5c4c52b4p+1023},
      {"log", 0x1.84d06214a27a5p+16, 0.0, 0x1.7043d14e5efb9p+3},
      {"log", 0x1.dbda692f46ddap+11, 0.0, 0x1.07d35c5c2fa4p+3},
      {"log", 0x0.0000000000001p-1022, 0.0, -0x1.74385446d71c3p+9},
      {"log2", 0x1.3e26c005f54e6p+19, 0.0, 0x1.350461771e78fp+4},
      {"log2", 0x1.c0f8f9cecc69ap+19, 0.0, 0x1.3cf7bd83b3ca7p+4},
      {"log2", 0x1.8p+1, 0.0, 0x1.95c01a39fbd68p+0},
      {"pow", 0x1p+1, 0x1.e913f1fb33d94p+4, 0x1.7b5880fbe9c01p+30},
      {"pow", 0x1p+1, -0x1.b5946e45959dap+3, 0x1.40d2880969315p-14},
      {"pow", 0x1.e0d417d639d2ap+14, -0x1.354f0efad26b3p-4, 0x1.d5384e415d039p-2},
      {"pow", 0x1.32a1298933df2p+15, -0x1.10cda8237c045p-3, 0x1.f481f6b413adbp-3},
      {"pow", 0x1p-1, 0x1.0cap+10, 0x0.0000000000001p-1022},
      {"atan2", -0x1.462c432bb302ep+5, 0x1.22p+5, -0x1.b0259185dc161p-1},
      {"atan2", 0x1.90872b020c49cp+4, 0x1.dp+2, 0x1.49f4cc6d5a5e7p+0},
      {"atan2", 0x1.56e1fc2f8f359p-997, -0x1.7e43c8800759cp+996, 0x1.921fb54442d18p+1},
  };
  for (const Row& r : rows) EXPECT_TRUE(same(call(r.f, r.x, r.y), r.want)) << r.f << "(" << r.x << ", " << r.y << ")";
}

// Arguments that once went wrong, one for each cause: the double-double
// step's value rounded twice; the large reduction keeping 53 bits of a
// reduced argument near a multiple of pi/2; a table index rounded twice
// (a = 2^-7 - 2^-60 went to cell 1/64 and left the series' range); the
// tiny-quotient region of atan2 and exact subnormal ties. The answers are
// MPFR's (53 bits, round to nearest, binary64's exponent range).
TEST(Numeric, HardCases) {
  const double a = 0x1.fffffffffffffp-8;
  const Row rows[] = {
      // e^(2^-53) = 1 + 2^-53 + 2^-107 + ..., just above the halfway point
      {"exp", 0x1p-53, 0.0, 0x1.0000000000001p+0},
      // 1 / (1 - 2^-53) = 1 + 2^-53 + 2^-106 + ..., likewise
      {"pow", 0x1.fffffffffffffp-1, -1.0, 0x1.0000000000001p+0},
      {"log", 0x1.488101052f148p-103, 0.0, -0x1.1c94436008c21p+6},
      {"atan2", 0x1.a5804201997a5p+52, 0x1.2ec281aa084f1p+53, 0x1.375932f9ff2b7p-1},
      {"sin", 0x1.99caa5236feeap+77, 0.0, 0x1.b88a70d18604ep-56},
      {"tan", 0x1.7ba5e19197197p+16, 0.0, 0x1.f0d87dc7e0cd2p+40},
      {"sin", a, 0.0, 0x1.fffeaaaaeeeeep-8},
      {"atan", a, 0.0, 0x1.fffd555bbba96p-8},
      {"atan2", a, 1.0, 0x1.fffd555bbba96p-8},
      // 1.5^5 2^-1070 = 243 2^-1075: halfway between 121 and 122 times 2^-1074, to the even 122
      {"pow", 0x1.8p-214, 5.0, 122 * kMin},
      // 3 2^-1075 (less a little): halfway but below, so 1 times 2^-1074
      {"atan2", 3 * kMin, 2.0, kMin},
      // 2^-1022 - 2^-1075 (less a little): the largest subnormal
      {"atan2", 0x1.fffffffffffffp+0, 0x1p+1023, 0x0.fffffffffffffp-1022},
  };
  for (const Row& r : rows) EXPECT_TRUE(same(call(r.f, r.x, r.y), r.want)) << r.f << "(" << r.x << ", " << r.y << ")";
}

// atan2(n 2^-1074, 2) is n 2^-1075 less a little: for odd n halfway, so
// (n - 1)/2 times 2^-1074; for even n exactly n/2 (less a little, nearest).
// pow(odd 2^k, n) = odd^n 2^nk: with nk = -1074 - s it is odd^n / 2^s
// units of 2^-1074, rounded once to a whole number, ties to even.
TEST(Numeric, SubnormalTies) {
  for (int n = 1; n < 5000; ++n) {
    const double want = (n % 2 == 1 ? (n - 1) / 2 : n / 2) * kMin;
    EXPECT_TRUE(same(numeric::atan2(n * kMin, 2.0), want)) << "atan2(" << n << " 2^-1074, 2)";
    EXPECT_TRUE(same(numeric::atan2(-n * kMin, 2.0), -want)) << "atan2(-" << n << " 2^-1074, 2)";
  }
  for (int n = 2; n <= 3; ++n) {
    for (int s = n; s <= 2 * n; s += n) {  // nk = -1074 - s
      const int k = (-1074 - s) / n;
      for (long odd = 3; odd < 200; odd += 2) {
        const long power = n == 2 ? odd * odd : odd * odd * odd;
        const long units = power >> s;
        const long rest = power - (units << s);
        const long half = 1L << (s - 1);
        const long rounded = units + ((rest > half || (rest == half && units % 2 == 1)) ? 1 : 0);
        EXPECT_TRUE(same(numeric::pow(std::ldexp(static_cast<double>(odd), k), n), rounded * kMin))
            << "pow(" << odd << " 2^" << k << ", " << n << ")";
      }
    }
  }
}

// x = 2^e to y = -1075/e (64 y not whole): exactly 2^-1075, halfway between
// 0 and 2^-1074, so 0 (ties to even). No rounding test can settle a halfway
// value: pow_exact must find it from e y being whole. One double of y on
// either side moves the answer off the tie, to 2^-1074 or to 0.
TEST(Numeric, PowOfTwoHalfwayToZero) {
  for (int e : {128, -128, 256, -256, 512, -512, 640, -640, -1024}) {
    const double x = std::ldexp(1.0, e);
    const double y = -1075.0 / e;
    double exact = 1.0;
    EXPECT_TRUE(numeric::pow_exact(x, y, &exact)) << "pow_exact(2^" << e << ", " << y << ")";
    EXPECT_TRUE(same(exact, 0.0)) << "pow_exact(2^" << e << ", " << y << ")";
    EXPECT_TRUE(same(numeric::pow(x, y), 0.0)) << "pow(2^" << e << ", " << y << ")";
    EXPECT_TRUE(same(numeric::pow(x, std::nextafter(y, 0.0)), kMin)) << "pow(2^" << e << ", " << y << " toward 0)";
    EXPECT_TRUE(same(numeric::pow(x, std::nextafter(y, 2 * y)), 0.0)) << "pow(2^" << e << ", " << y << " away from 0)";
  }
}

// Exact answers that any correctly rounded pow and log2 give.
TEST(Numeric, SimpleExactAnswers) {
  for (int k = -1074; k <= 1023; ++k) {
    const double p = std::ldexp(1.0, k);
    EXPECT_TRUE(same(numeric::log2(p), k)) << "log2(2^" << k << ")";
    EXPECT_TRUE(same(numeric::pow(2.0, k), p)) << "pow(2, " << k << ")";
  }
  EXPECT_TRUE(same(numeric::pow(10.0, 22.0), 1e22));
  EXPECT_TRUE(same(numeric::pow(3.0, 33.0), 5559060566555523.0));
  // 3^34 = 16677181699666569 needs 54 bits: halfway between the doubles
  // 16677181699666568 (mantissa 2^52 + even) and ...570; ties go to even.
  EXPECT_TRUE(same(numeric::pow(3.0, 34.0), 16677181699666568.0));
  EXPECT_TRUE(same(numeric::pow(3.0, 35.0), 50031545098999704.0));  // 3^35 - 3, the nearest
  EXPECT_TRUE(same(numeric::pow(-3.0, 34.0), 16677181699666568.0));
  // (2^18 - 1)^3 = 18014192351838207, 54 bits: the tie goes to ...208, whose
  // mantissa (the value over 2) is even.
  EXPECT_TRUE(same(numeric::pow(262143.0 * 262143.0, 1.5), 18014192351838208.0));
  EXPECT_TRUE(same(numeric::pow(2.0, 0.5), std::sqrt(2.0)));
}

// Properties of correctly rounded functions on seeded random arguments: odd
// and even symmetry, monotonic order, and agreement with the correctly
// rounded IEEE operations (x * x, 1 / x, sqrt) where pow reduces to them.
TEST(Numeric, Properties) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto wide = [&] { return std::ldexp(1.0 + unit(rng), static_cast<int>(rng() % 200) - 100); };
  for (int i = 0; i < 20000; ++i) {
    const double x = wide();
    EXPECT_TRUE(same(numeric::sin(-x), -numeric::sin(x))) << "sin, x " << x;
    EXPECT_TRUE(same(numeric::cos(-x), numeric::cos(x))) << "cos, x " << x;
    EXPECT_TRUE(same(numeric::tan(-x), -numeric::tan(x))) << "tan, x " << x;
    EXPECT_TRUE(same(numeric::atan(-x), -numeric::atan(x))) << "atan, x " << x;
    const double y = wide();
    EXPECT_TRUE(same(numeric::atan2(-y, x), -numeric::atan2(y, x))) << "atan2, y " << y << " x " << x;
    EXPECT_TRUE(same(numeric::atan2(x, x), kPi / 4)) << "atan2 on the diagonal, x " << x;

    // Monotonic: the next double up never gives a smaller answer.
    const double up = std::nextafter(x, kInf);
    EXPECT_LE(numeric::atan(x), numeric::atan(up)) << "atan, x " << x;
    EXPECT_LE(numeric::log(x), numeric::log(up)) << "log, x " << x;
    EXPECT_LE(numeric::log2(x), numeric::log2(up)) << "log2, x " << x;
    const double e = (unit(rng) - 0.5) * 1400.0;
    EXPECT_LE(numeric::exp(e), numeric::exp(std::nextafter(e, kInf))) << "exp, x " << e;

    // pow where the exact answer is one IEEE operation away
    EXPECT_TRUE(same(numeric::pow(x, 2.0), x * x)) << "pow(x, 2), x " << x;
    EXPECT_TRUE(same(numeric::pow(x, -1.0), 1.0 / x)) << "pow(x, -1), x " << x;
    EXPECT_TRUE(same(numeric::pow(x, 0.5), std::sqrt(x))) << "pow(x, 0.5), x " << x;
    EXPECT_TRUE(same(numeric::pow(x, 1.0), x)) << "pow(x, 1), x " << x;
  }
}

}  // namespace
