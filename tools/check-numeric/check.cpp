// Compares the library's elementary functions (src/numeric) with MPFR's
// correctly rounded ones on seeded random arguments: uniform in the ranges
// the library uses, log-uniform over wide ranges, and arbitrary bit patterns.
// Prints one line per function and range; exits non-zero on any difference.
//
//   tools/check-numeric/run [ARGUMENTS_PER_RANGE [FUNCTION]]
#include <mpfr.h>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include "numeric/elementary.hpp"
static uint64_t s = 1;
static uint64_t nx() { uint64_t z = (s += 0x9e3779b97f4a7c15ull); z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull; z = (z ^ (z >> 27)) * 0x94d049bb133111ebull; return z ^ (z >> 31); }
static double uni(double a, double b) { return a + (b - a) * ((nx() >> 11) * 0x1p-53); }
static double anybits() { uint64_t u = nx(); double d; memcpy(&d, &u, 8); return d; }
static double logu(double a, double b) { return std::exp(uni(std::log(a), std::log(b))); }
static bool same(double a, double b) { if (a != a && b != b) return true; return memcmp(&a, &b, 8) == 0; }
typedef int (*MF1)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
static mpfr_t X, Y, R;
static double cr1(MF1 f, double x) { mpfr_set_d(X, x, MPFR_RNDN); int t = f(R, X, MPFR_RNDN); t = mpfr_subnormalize(R, t, MPFR_RNDN); return mpfr_get_d(R, MPFR_RNDN); }
static double cr2(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t), double a, double b) { mpfr_set_d(X, a, MPFR_RNDN); mpfr_set_d(Y, b, MPFR_RNDN); int t = f(R, X, Y, MPFR_RNDN); t = mpfr_subnormalize(R, t, MPFR_RNDN); return mpfr_get_d(R, MPFR_RNDN); }
int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 100000;
  const char* only = argc > 2 ? argv[2] : nullptr;
  mpfr_set_emin(-1073); mpfr_set_emax(1024);
  mpfr_inits2(53, X, Y, R, (mpfr_ptr)0);
  struct T { const char* name; int fn; int dist; double lo, hi; };
  T ts[] = {
    {"sin", 0, 0, -4, 4}, {"sin", 0, 1, 1e-10, 1e22}, {"sin", 0, 2, 0, 0}, {"sin", 0, 0, -1e6, 1e6},
    {"cos", 1, 0, -4, 4}, {"cos", 1, 1, 1e-10, 1e22}, {"cos", 1, 2, 0, 0},
    {"tan", 2, 0, -1.6, 1.6}, {"tan", 2, 1, 1e-10, 1e22}, {"tan", 2, 2, 0, 0},
    {"atan", 3, 0, -3, 3}, {"atan", 3, 1, 1e-20, 1e20}, {"atan", 3, 2, 0, 0},
    {"exp", 4, 0, -746, 710}, {"exp", 4, 0, -2, 2}, {"exp", 4, 1, 1e-20, 1}, {"exp", 4, 2, 0, 0},
    {"log", 5, 0, 0, 100}, {"log", 5, 0, 0.9, 1.1}, {"log", 5, 1, 1e-300, 1e300}, {"log", 5, 2, 0, 0},
    {"log2", 6, 0, 0, 100}, {"log2", 6, 0, 0.9, 1.1}, {"log2", 6, 1, 1e-300, 1e300}, {"log2", 6, 2, 0, 0},
    {"pow", 7, 0, 0, 0}, {"pow", 7, 1, 0, 0}, {"pow", 7, 2, 0, 0}, {"pow", 7, 3, 0, 0}, {"pow", 7, 4, 0, 0},
    {"atan2", 8, 0, -100, 100}, {"atan2", 8, 1, 0, 0}, {"atan2", 8, 2, 0, 0},
  };
  int total_bad = 0;
  for (auto& t : ts) {
    if (only && strcmp(only, t.name)) continue;
    s = 7 + t.fn * 100 + t.dist; long bad = 0; double ex = 0, ey = 0, eg = 0, ec = 0;
    for (long i = 0; i < n; ++i) {
      double x = 0, y = 0, g, c;
      if (t.fn == 7) {
        switch (t.dist) {
          case 0: x = logu(1e-5, 1e5); y = uni(-60, 60); break;          // general
          case 1: x = 2.0; y = uni(-20, 30); if (i % 4 == 0) y = std::floor(y); break;
          case 2: x = uni(6, 340); y = (i & 1) ? -0.1332047592 : -0.0755148492; break;
          case 3: x = anybits(); y = anybits(); if (i % 3 == 0) y = std::floor(uni(-50, 50)); if (i % 5 == 0) x = -std::fabs(uni(0, 3)); break;
          default:  // small odd numbers times powers of two to whole powers: exact answers and ties
            x = std::ldexp(static_cast<double>(2 * (nx() % 4096) + 1), static_cast<int>(nx() % 200) - 100);
            y = static_cast<double>(nx() % 40) + 2; if (i % 7 == 0) y = -y; if (i % 11 == 0) x = -x;
            if (i % 3 == 1) { x = x * x; y += 0.5; }  // perfect squares to half-whole powers
            break;
        }
        g = numeric::pow(x, y); c = cr2(mpfr_pow, x, y);
      } else if (t.fn == 8) {
        if (t.dist == 0) { y = uni(t.lo, t.hi); x = uni(t.lo, t.hi); }
        else if (t.dist == 1) { y = anybits(); x = anybits(); }
        else { y = logu(1e-300, 1e300) * ((i & 1) ? -1 : 1); x = logu(1e-300, 1e300) * ((i & 2) ? -1 : 1); }
        g = numeric::atan2(y, x); c = cr2(mpfr_atan2, y, x);
      } else {
        if (t.dist == 0) x = uni(t.lo, t.hi);
        else if (t.dist == 1) x = logu(t.lo, t.hi) * ((i & 1) ? -1 : 1);
        else x = anybits();
        if (t.fn == 5 || t.fn == 6) x = std::fabs(x);
        switch (t.fn) {
          case 0: g = numeric::sin(x); c = cr1(mpfr_sin, x); break;
          case 1: g = numeric::cos(x); c = cr1(mpfr_cos, x); break;
          case 2: g = numeric::tan(x); c = cr1(mpfr_tan, x); break;
          case 3: g = numeric::atan(x); c = cr1(mpfr_atan, x); break;
          case 4: g = numeric::exp(x); c = cr1(mpfr_exp, x); break;
          case 5: g = numeric::log(x); c = cr1(mpfr_log, x); break;
          default: g = numeric::log2(x); c = cr1(mpfr_log2, x); break;
        }
      }
      if (!same(g, c)) { if (!bad) { ex = x; ey = y; eg = g; ec = c; } ++bad; }
    }
    total_bad += bad;
    printf("%-6s dist %d: %ld / %ld wrong", t.name, t.dist, bad, n);
    if (bad) printf("  e.g. x=%a y=%a got %a want %a", ex, ey, eg, ec);
    printf("\n");
  }
  return total_bad != 0;
}
