// Compares the library's elementary functions (src/numeric) with MPFR's
// correctly rounded ones: 53 bits, MPFR_RNDN, binary64's exponent range and
// mpfr_subnormalize, so that a value halfway between two subnormals is
// rounded once (a wider MPFR value rounded to a double would round twice).
// Four sets of arguments, one line each per function:
//   hard     every line of WORST_CASE_DIR/<function>.wc (hard-to-round cases
//            and special values from the published lists), and how many
//            correct bits the hardest of them needs to be rounded;
//   special  the special values of C99 Annex F and their neighbours, every
//            pair of them for atan2 and pow;
//   boundary the arguments where a function switches method, with the 16
//            doubles on each side;
//   random   seeded random arguments: uniform in the ranges the library uses,
//            log-uniform over wide ranges, and arbitrary bit patterns.
// Exits non-zero on any difference. Built with KADRO_NUMERIC_COUNTERS (both
// scripts build it so; the hardest case's bits leave out what the library
// answers without a rounding test, as the counts show), it also prints how
// often each of the library's slower steps ran.
//
//   tools/check-numeric/run [ARGUMENTS_PER_RANGE [FUNCTION|all [WORST_CASE_DIR]]]
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/elementary.hpp"

#ifndef KADRO_NUMERIC_COUNTERS
#error "check.cpp needs the library's step counts: build both with -DKADRO_NUMERIC_COUNTERS"
#endif

namespace {

std::uint64_t seed = 1;
std::uint64_t next_random() {
  std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
double uniform(double a, double b) { return a + (b - a) * ((next_random() >> 11) * 0x1p-53); }
double any_bits() {
  const std::uint64_t u = next_random();
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
double log_uniform(double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); }
bool same(double a, double b) {
  if (a != a && b != b) return true;
  return std::memcmp(&a, &b, 8) == 0;
}

mpfr_t X, Y, R;
typedef int (*Mpfr1)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
typedef int (*Mpfr2)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

struct Function {
  const char* name;
  numeric::Function id;
  int arity;
  double (*one)(double);
  double (*two)(double, double);
  Mpfr1 mpfr_one;
  Mpfr2 mpfr_two;
};

const Function kFunctions[] = {
    {"sin", numeric::kSin, 1, numeric::sin, nullptr, mpfr_sin, nullptr},
    {"cos", numeric::kCos, 1, numeric::cos, nullptr, mpfr_cos, nullptr},
    {"tan", numeric::kTan, 1, numeric::tan, nullptr, mpfr_tan, nullptr},
    {"atan", numeric::kAtan, 1, numeric::atan, nullptr, mpfr_atan, nullptr},
    {"exp", numeric::kExp, 1, numeric::exp, nullptr, mpfr_exp, nullptr},
    {"log", numeric::kLog, 1, numeric::log, nullptr, mpfr_log, nullptr},
    {"log2", numeric::kLog2, 1, numeric::log2, nullptr, mpfr_log2, nullptr},
    {"pow", numeric::kPow, 2, nullptr, numeric::pow, nullptr, mpfr_pow},
    {"atan2", numeric::kAtan2, 2, nullptr, numeric::atan2, nullptr, mpfr_atan2},
};

// f(x, y) by MPFR into out, rounded to nearest at out's precision; its ternary value.
int mpfr_value(const Function& f, mpfr_ptr out, double x, double y) {
  mpfr_set_d(X, x, MPFR_RNDN);
  if (f.arity == 1) return f.mpfr_one(out, X, MPFR_RNDN);
  mpfr_set_d(Y, y, MPFR_RNDN);
  return f.mpfr_two(out, X, Y, MPFR_RNDN);
}

double correct(const Function& f, double x, double y) {
  const int t = mpfr_value(f, R, x, y);
  mpfr_subnormalize(R, t, MPFR_RNDN);
  return mpfr_get_d(R, MPFR_RNDN);
}

double library(const Function& f, double x, double y) { return f.arity == 1 ? f.one(x) : f.two(x, y); }

// How many correct bits decide the rounding of f(x, y): 53 - log2 d, d the
// distance from the exact value to the nearest midpoint between doubles in
// units of 2^(E - 52), 2^E <= |value| < 2^(E + 1) (the last place of a
// normal value: so 53 + 1 + n for n identical bits after the round bit),
// from MPFR at 400 bits. A subnormal value's midpoints are those of its
// grid, multiples of 2^-1074 plus a half, and d its distance to them in the
// same units of 2^(E - 52): the relative distance, as the last step's
// rounding test takes it. 0 for exact, infinite or NaN values, and for
// values below 2^-1075 (they round to 0, and no rounding test decides them);
// 400 when d is below 400 bits.
mpfr_t H, U;
double bits_to_decide(const Function& f, double x, double y) {
  const mpfr_exp_t emin = mpfr_get_emin();
  mpfr_set_emin(mpfr_get_emin_min());  // H itself must not underflow
  const int t = mpfr_value(f, H, x, y);
  mpfr_set_emin(emin);
  if (t == 0 || !mpfr_regular_p(H) || mpfr_get_exp(H) <= -1074 || mpfr_get_exp(H) > 1024) return 0;
  const long e = mpfr_get_exp(H) - 1;  // E
  mpfr_abs(H, H, MPFR_RNDN);
  // in units of the last place of the value's grid: [2^52, 2^53) when normal
  const long place = e >= -1022 ? e - 52 : -1074;
  mpfr_mul_2si(H, H, -place, MPFR_RNDN);
  mpfr_floor(U, H);
  mpfr_sub(H, H, U, MPFR_RNDN);  // the fraction, exact
  mpfr_sub_d(H, H, 0.5, MPFR_RNDN);
  if (mpfr_zero_p(H)) return 400;
  mpfr_mul_2si(H, H, place - (e - 52), MPFR_RNDN);  // in units of 2^(E - 52)
  return 53 - std::log2(std::fabs(mpfr_get_d(H, MPFR_RNDN)));
}

// Tally of one set of arguments for one function.
struct Tally {
  long tried = 0, wrong = 0;
  double x = 0, y = 0, got = 0, want = 0;
  void check(const Function& f, double a, double b) {
    ++tried;
    const double g = library(f, a, b);
    const double c = correct(f, a, b);
    if (same(g, c)) return;
    if (wrong++ == 0) {
      x = a;
      y = b;
      got = g;
      want = c;
    }
  }
};

int total_wrong = 0;

void report(const Function& f, const char* set, const Tally& t) {
  total_wrong += t.wrong;
  std::printf("%-6s %-9s %ld / %ld wrong", f.name, set, t.wrong, t.tried);
  if (t.wrong) {
    if (f.arity == 1) {
      std::printf("  e.g. %s(%a) = %a, correct %a", f.name, t.x, t.got, t.want);
    } else {
      std::printf("  e.g. %s(%a, %a) = %a, correct %a", f.name, t.x, t.y, t.got, t.want);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}

// One number of a .wc line: C99 hex or decimal, "inf", "nan" or "snan" (read as a quiet NaN).
double parse_number(std::string s, bool* ok) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.erase(0, 1);
  const std::size_t at = s.find("snan");
  if (at != std::string::npos) s.replace(at, 4, "nan");
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0') *ok = false;  // not a number, or more than one
  return v;
}

bool check_hard(const Function& f, const std::string& dir) {
  const std::string path = dir + "/" + f.name + ".wc";
  FILE* in = std::fopen(path.c_str(), "r");
  if (!in) {
    std::printf("%-6s hard      cannot read %s\n", f.name, path.c_str());
    total_wrong += 1;
    return false;
  }
  Tally t;
  long unreadable = 0;
  double hardest = 0;  // bits
  char buf[512];
  while (std::fgets(buf, sizeof buf, in)) {
    std::string line(buf);
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    double a = 0, b = 0;
    bool ok = true;
    if (f.arity == 1) {
      // A flag of the list's may follow the argument ("0x0p+0, ERANGE").
      const std::size_t comma = line.find(',');
      if (comma != std::string::npos) {
        const std::string flag = line.substr(comma + 1);
        ok = flag.find_first_not_of(" \t\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
      }
      a = parse_number(line.substr(0, comma), &ok);
    } else {
      const std::size_t comma = line.find(',');
      ok = comma != std::string::npos;
      if (ok) {
        a = parse_number(line.substr(0, comma), &ok);
        b = parse_number(line.substr(comma + 1), &ok);
      }
    }
    // A line that cannot be read is a case left unchecked: it fails the run.
    if (!ok) {
      if (unreadable++ == 0) std::printf("%-6s hard      cannot read the line: %s", f.name, buf);
      continue;
    }
    const std::uint64_t untested = numeric::step_count(f.id, numeric::kExactOrTiny);
    t.check(f, a, b);
    // answered exactly or by a tiny-argument rule (atan2's tiny quotients
    // among them): no rounding test decides it
    if (numeric::step_count(f.id, numeric::kExactOrTiny) != untested) continue;
    hardest = std::max(hardest, bits_to_decide(f, a, b));
  }
  std::fclose(in);
  report(f, "hard", t);
  if (unreadable != 0 || t.tried == 0) {
    std::printf("%-6s hard      %ld unreadable line(s), %ld case(s) checked in %s\n", f.name, unreadable, t.tried,
                path.c_str());
    total_wrong += 1;
  }
  // The last step's relative error bound: a list case that needs as many
  // bits would rest on luck.
  const double last_step_bits = numeric::last_step_err_bits(f.id);
  std::printf("%-6s hard      the hardest case needs %.1f correct bits (the last step has %.0f)\n", f.name, hardest,
              last_step_bits);
  if (hardest >= last_step_bits - 8) total_wrong += 1;
  return true;
}

// The values Annex F names, the ends of the ranges, and small whole and half-whole numbers.
std::vector<double> special_values() {
  const double base[] = {0.0,    INFINITY, NAN,     1.0,     0.5,       2.0,       3.0,      1.5,
                         0.25,   10.0,     0x1p-1074, 0x1p-1022, 0x1p-1023, 0x1.fffffffffffffp+1023,
                         0x1p+52, 0x1p+53, 0x1p+63, 0x1p+64,  0x1p-53,   0x1p+1023, 1e300,    1e-300};
  std::vector<double> v;
  for (double b : base) {
    for (double s : {1.0, -1.0}) {
      const double x = s * b;
      v.push_back(x);
      if (std::isfinite(x) && x != 0.0) {
        v.push_back(std::nextafter(x, 0.0));
        v.push_back(std::nextafter(x, x * 4));
      }
    }
  }
  return v;
}

void check_special(const Function& f) {
  const std::vector<double> v = special_values();
  Tally t;
  for (double a : v) {
    if (f.arity == 1) {
      t.check(f, a, 0.0);
    } else {
      for (double b : v) t.check(f, a, b);
    }
  }
  report(f, "special", t);
}

// Where the library switches method (thresholds, table cells, reductions),
// for each function; pairs for atan2 (y, x) and pow (x, y).
std::vector<std::pair<double, double>> boundaries(const std::string& name) {
  std::vector<std::pair<double, double>> b;
  auto one = [&](double x) { b.emplace_back(x, 0.0); };
  const double pi = 0x1.921fb54442d18p+1;
  if (name == "sin" || name == "cos" || name == "tan") {
    for (double x : {pi / 4, 0x1p20, 0x1p-26, 0x1p-27, 0x1p-30, 0x1p-500, 0x1p-1022, 0x1p1023, 0x1p-60}) one(x);
    for (int k = 1; k <= 2000; ++k) one(k * pi / 2);            // reduced argument near zero
    for (int j = 0; j < 52; ++j) one((j + 0.5) / 64);            // table cells of sin_cos
    for (int k = 1; k < 300; ++k) one(std::ldexp(pi / 2, k * 3));  // large reductions
  } else if (name == "atan") {
    for (double x : {1.0, 0x1p60, 0x1p-27, 0x1p-500, 0x1p53, 0x1p-1022}) one(x);
    for (int j = 0; j < 64; ++j) one((j + 0.5) / 64);  // the accurate step's cells
    for (int j = 1; j < 64; ++j) one(64.0 / (j + 0.5));
    for (int j = 0; j < 128; ++j) {  // the fast path's cells of j, and where 1/(1 + 1/512) in place of 1 moves them
      one((j + 0.5) / 128);
      one((j + 0.5) / 128 * (1 + 1.0 / 512));
    }
    for (int i = 0; i < 256; ++i) {  // the cells of the fast path's reciprocal, for |x| > 1
      for (int e = 0; e <= 7; ++e) one(std::ldexp(1 + i / 256.0, e));
      one(std::ldexp(1 + i / 256.0, 20 + i % 40));
    }
  } else if (name == "exp") {
    for (double x : {0x1p-60, -0x1p-60, 0x1p-54, -0x1p-54, -707.0, 709.0, 710.0, -746.0, 0x1.62e42fefa39efp+9,
                     -0x1.6232bdd7abcd2p+9, -0x1.74910d52d3051p+9, -0x1.74385446d71c3p+9, -708.39641853226408})
      one(x);
    for (int n = -1100 * 128; n <= 1100 * 128; n += 37) one((n + 0.5) * 0x1.62e42fefa39efp-1 / 128);
  } else if (name == "log" || name == "log2") {
    for (double x : {1.0, 0x1.6a09e667f3bcdp+0, 0x1.6a09e667f3bcdp-1, 0x1p-1022, 0x1p-1074, 0x1p1023, 2.0, 0.5})
      one(x);
    for (int j = -38; j <= 53; ++j) {
      one(1.0 + (j + 0.5) / 128);
      one(std::ldexp(1.0 + (j + 0.5) / 128, 7 * j));
    }
  } else if (name == "atan2") {
    for (int d : {-1100, -700, -601, -600, -599, -64, -62, -60, -1, 0, 1, 60, 62, 599, 600, 601, 700}) {
      for (int e : {-1074, -1022, -500, 0, 500, 1000}) {
        if (e + d < -1074 || e + d > 1023) continue;
        const double y = std::ldexp(1.3, e + d), x = std::ldexp(1.1, e);
        for (double sy : {1.0, -1.0})
          for (double sx : {1.0, -1.0}) b.emplace_back(sy * y, sx * x);
      }
    }
    for (int j = 0; j <= 64; ++j) b.emplace_back((j + 0.5) / 64, 1.0);  // the accurate step's cells
    for (int j = 0; j < 128; ++j) {  // the fast path's cells of j, as the reciprocal of 1 (or of b) moves them
      b.emplace_back((j + 0.5) / 128, 1.0);
      b.emplace_back((j + 0.5) / 128 * (1 + 1.0 / 512), -1.0);
      b.emplace_back(-1.5, (j + 0.5) / 128 * 1.5);
      b.emplace_back(1 + (j + 0.5) / 256, 128 / (j + 0.5) * (1 + (j + 0.5) / 256));
    }
    for (int i = 0; i < 256; ++i) {  // the cells of the fast path's reciprocal, with ratios across a cell of j
      const double cell = 1 + i / 256.0;
      b.emplace_back(-cell * (i % 128 + 0.5) / 128, cell);
      b.emplace_back(std::ldexp(cell, 700), -std::ldexp(cell * (i % 128 + 0.5) / 128, 700));
    }
    // both sides of the smallest normal and of the largest double
    for (double x : {0x1.8p-1000, -0x1.8p-1020, 0x1p-1022, -0x1p-1030}) b.emplace_back(0x1p-1022, x);
    for (double x : {0x1.fffffffffffffp+1023, -0x1.3p+1023, 0x1p+1000}) b.emplace_back(0x1.fffffffffffffp+1023, x);
    for (long n = 1; n < 4000; n += 2) b.emplace_back(n * 0x1p-1074, 2.0);     // exact ties
    for (long n = 1; n < 4000; n += 3) b.emplace_back(n * 0x1p-1074, -0.75);
  } else if (name == "pow") {
    for (double y : {0x1p64, -0x1p64, 0x1p63, 0.5, -0.5, 1.5, 63.0, 64.0, 2.0, -1.0, 1.0 / 64, 3.0 / 128}) {
      for (double x : {0x1.fffffffffffffp-1, 0x1.0000000000001p+0, 3.0, 0x1.8p-214, 0x1p-1074, 9.0, -3.0, 0.5})
        b.emplace_back(x, y);
    }
    for (double y = -1100; y <= 1100; y += 7.25) b.emplace_back(2.0, y);
    // 2^e to the -1075/e: exactly 2^-1075, halfway between 0 and 2^-1074
    // (ties to the even 0), with 64 y not whole; and 2^-1074 and 2^1023 so.
    for (int e : {128, -128, 256, -256, 512, -512, 640, -640, -1024}) {
      b.emplace_back(std::ldexp(1.0, e), -1075.0 / e);
      b.emplace_back(std::ldexp(1.0, e), -1074.0 / e);
      if (e > 0) b.emplace_back(std::ldexp(1.0, e), 1023.0 / e);
    }
    for (double y = 700; y <= 712; y += 0.25) b.emplace_back(0x1.5bf0a8b145769p+1, y);  // e^y near overflow
    for (double y = -750; y <= -700; y += 0.25) b.emplace_back(0x1.5bf0a8b145769p+1, y);
  }
  return b;
}

void check_boundaries(const Function& f) {
  Tally t;
  for (const auto& p : boundaries(f.name)) {
    double x = p.first;
    // step the first argument (the second too for pow's y) through the doubles around it
    for (int side : {1, -1}) {
      double a = x;
      double b = p.second;
      for (int i = 0; i < 16; ++i) {
        t.check(f, a, p.second);
        if (f.arity == 2 && f.name[0] == 'p') {
          b = std::nextafter(b, side * INFINITY);
          t.check(f, p.first, b);
        }
        a = std::nextafter(a, side * INFINITY);
      }
      if (f.arity == 1) {
        a = -x;
        for (int i = 0; i < 4; ++i, a = std::nextafter(a, side * INFINITY)) t.check(f, a, 0.0);
      }
    }
  }
  report(f, "boundary", t);
}

// The random ranges of each function: a distribution (0 uniform, 1 log-uniform
// with either sign, 2 any bits, 3+ function-specific) and its range.
struct Range {
  int dist;
  double lo, hi;
};

void check_random(const Function& f, long n) {
  std::vector<Range> ranges;
  const std::string name = f.name;
  if (name == "sin") ranges = {{0, -4, 4}, {1, 1e-10, 1e22}, {2, 0, 0}, {0, -1e6, 1e6}};
  if (name == "cos") ranges = {{0, -4, 4}, {1, 1e-10, 1e22}, {2, 0, 0}};
  if (name == "tan") ranges = {{0, -1.6, 1.6}, {1, 1e-10, 1e22}, {2, 0, 0}};
  if (name == "atan") ranges = {{0, -3, 3}, {1, 1e-20, 1e20}, {2, 0, 0}};
  if (name == "exp") ranges = {{0, -746, 710}, {0, -2, 2}, {1, 1e-20, 1}, {2, 0, 0}};
  if (name == "log" || name == "log2") ranges = {{0, 0, 100}, {0, 0.9, 1.1}, {1, 1e-300, 1e300}, {2, 0, 0}};
  if (name == "pow") ranges = {{3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}};
  if (name == "atan2") ranges = {{0, -100, 100}, {2, 0, 0}, {3, 0, 0}};
  int index = 0;
  for (const Range& r : ranges) {
    seed = 7 + (&f - kFunctions) * 100 + index;
    Tally t;
    for (long i = 0; i < n; ++i) {
      double x = 0, y = 0;
      if (name == "pow") {
        switch (r.dist) {
          case 3: x = log_uniform(1e-5, 1e5); y = uniform(-60, 60); break;  // general
          case 4: x = 2.0; y = uniform(-20, 30); if (i % 4 == 0) y = std::floor(y); break;
          case 5: x = uniform(6, 340); y = (i & 1) ? -0.1332047592 : -0.0755148492; break;
          case 6:
            x = any_bits(); y = any_bits();
            if (i % 3 == 0) y = std::floor(uniform(-50, 50));
            if (i % 5 == 0) x = -std::fabs(uniform(0, 3));
            break;
          default:  // small odd numbers times powers of two to whole powers: exact answers and ties
            x = std::ldexp(static_cast<double>(2 * (next_random() % 4096) + 1), static_cast<int>(next_random() % 200) - 100);
            y = static_cast<double>(next_random() % 40) + 2;
            if (i % 7 == 0) y = -y;
            if (i % 11 == 0) x = -x;
            if (i % 3 == 1) { x = x * x; y += 0.5; }  // perfect squares to half-whole powers
            if (i % 13 == 2) x = std::ldexp(x, -900);  // subnormal answers
            break;
        }
      } else if (name == "atan2") {
        if (r.dist == 0) { y = uniform(r.lo, r.hi); x = uniform(r.lo, r.hi); }
        else if (r.dist == 2) { y = any_bits(); x = any_bits(); }
        else { y = log_uniform(1e-300, 1e300) * ((i & 1) ? -1 : 1); x = log_uniform(1e-300, 1e300) * ((i & 2) ? -1 : 1); }
      } else {
        if (r.dist == 0) x = uniform(r.lo, r.hi);
        else if (r.dist == 1) x = log_uniform(r.lo, r.hi) * ((i & 1) ? -1 : 1);
        else x = any_bits();
        if (name == "log" || name == "log2") x = std::fabs(x);
      }
      t.check(f, x, y);
    }
    char set[32];
    std::snprintf(set, sizeof set, "random %d", index++);
    report(f, set, t);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 100000;
  const char* only = argc > 2 && std::strcmp(argv[2], "all") != 0 ? argv[2] : nullptr;
  const std::string dir = argc > 3 ? argv[3] : "../shared/numeric-worst-cases";
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_inits2(53, X, Y, R, static_cast<mpfr_ptr>(nullptr));
  mpfr_inits2(400, H, U, static_cast<mpfr_ptr>(nullptr));
  for (const Function& f : kFunctions) {
    if (only && std::strcmp(only, f.name) != 0) continue;
    check_hard(f, dir);
    check_special(f);
    check_boundaries(f);
    if (n > 0) check_random(f, n);
  }
#ifdef KADRO_NUMERIC_COUNTERS
  numeric::print_step_counts(stdout);
  // A last step whose own rounding test failed answered by luck: none may.
  for (int f = 0; f < numeric::kFunctionCount; ++f) {
    const std::uint64_t unsure = numeric::step_count(static_cast<numeric::Function>(f), numeric::kLastUnsure);
    if (unsure != 0) {
      std::printf("function %d: the last step's rounding test failed %llu times (last unsure)\n", f,
                  static_cast<unsigned long long>(unsure));
      total_wrong += 1;
    }
  }
#endif
  std::printf("%s\n", total_wrong == 0 ? "check-numeric: no difference" : "check-numeric: DIFFERENCES");
  return total_wrong != 0;
}
