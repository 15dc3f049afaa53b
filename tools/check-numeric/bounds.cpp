// The error bounds written beside each step of src/numeric,
// measured: each step's value on seeded random arguments against MPFR at 600
// bits, the worst relative error per function and step printed beside the
// bound the rounding tests use. Exits non-zero when a worst error comes
// within a factor 4 of its bound. It includes the library's sources (one
// translation unit) to reach the steps themselves.
//   tools/check-numeric/run (after the comparison of answers)
#include <mpfr.h>

#include <cstdio>
#include <random>

#include "numeric/atan.cpp"
#include "numeric/exp.cpp"
#include "numeric/log.cpp"
#include "numeric/pow.cpp"
#include "numeric/trig.cpp"
using namespace numeric;
static mpfr_t T, E;
static void big_to_mpfr(const Big& b, mpfr_t out) {
  mpfr_set_ui(out, 0, MPFR_RNDN);
  for (int i = 0; i < kLimbs; i++) {
    mpfr_mul_2ui(out, out, 64, MPFR_RNDN);
    mpfr_add_ui(out, out, 0, MPFR_RNDN);
    mpfr_t l;
    mpfr_init2(l, 64);
    mpfr_set_ui(l, (unsigned long)b.m[i], MPFR_RNDN);
    mpfr_add(out, out, l, MPFR_RNDN);
    mpfr_clear(l);
  }
  mpfr_mul_2si(out, out, b.exp - 64 * kLimbs, MPFR_RNDN);
  if (b.sign < 0) mpfr_neg(out, out, MPFR_RNDN);
}
static double rel(mpfr_t got, mpfr_t want) {
  mpfr_sub(E, got, want, MPFR_RNDN);
  mpfr_div(E, E, want, MPFR_RNDN);
  double e = std::fabs(mpfr_get_d(E, MPFR_RNDN));
  return e == 0 ? -999 : std::log2(e);
}
static double reldd(DD d, mpfr_t want) {
  mpfr_set_d(T, d.hi, MPFR_RNDN);
  mpfr_add_d(T, T, d.lo, MPFR_RNDN);
  return rel(T, want);
}
int main() {
  mpfr_set_default_prec(600);
  mpfr_inits(T, E, (mpfr_ptr)0);
  mpfr_t x, y, w, g;
  mpfr_inits(x, y, w, g, (mpfr_ptr)0);
  std::mt19937_64 rng(5);
  auto U = [&](double a, double b) { return a + (b - a) * ((rng() >> 11) * 0x1p-53); };
  double wb[10] = {-999, -999, -999, -999, -999, -999, -999, -999, -999, -999},
         wd[10] = {-999, -999, -999, -999, -999, -999, -999, -999, -999, -999};
  const char* names[] = {"sin", "cos", "tan", "atan", "atan2", "exp", "log", "log2", "pow"};
  for (int i = 0; i < 20000; i++) {
    // trig
    double a = i % 3 == 0   ? U(-4, 4)
               : i % 3 == 1 ? std::exp(U(0, 50)) * (i & 1 ? 1 : -1)
                            : std::ldexp(U(1, 2), (int)(rng() % 1000));
    mpfr_set_d(x, a, MPFR_RNDN);
    BigReduced br = big_reduce(a);
    Big s, c;
    big_sin_cos(br.r, &s, &c);
    Reduced red = reduce(a);
    SinCos sc = sin_cos(red.r);
    mpfr_sin(w, x, MPFR_RNDN);
    {
      Big v = br.q % 2 == 0 ? s : c;
      if (br.q >= 2) v = neg(v);
      big_to_mpfr(v, g);
      wb[0] = std::max(wb[0], rel(g, w));
      DD d = red.q % 2 == 0 ? sc.s : sc.c;
      if (red.q >= 2) d = neg(d);
      wd[0] = std::max(wd[0], reldd(d, w));
    }
    mpfr_cos(w, x, MPFR_RNDN);
    {
      Big v = br.q % 2 == 0 ? c : s;
      if (br.q == 1 || br.q == 2) v = neg(v);
      big_to_mpfr(v, g);
      wb[1] = std::max(wb[1], rel(g, w));
      DD d = red.q % 2 == 0 ? sc.c : sc.s;
      if (red.q == 1 || red.q == 2) d = neg(d);
      wd[1] = std::max(wd[1], reldd(d, w));
    }
    mpfr_tan(w, x, MPFR_RNDN);
    {
      Big v = br.q % 2 == 0 ? div(s, c) : neg(div(c, s));
      big_to_mpfr(v, g);
      wb[2] = std::max(wb[2], rel(g, w));
      DD d = red.q % 2 == 0 ? div(sc.s, sc.c) : neg(div(sc.c, sc.s));
      wd[2] = std::max(wd[2], reldd(d, w));
    }
    // atan
    double t = i % 2 ? U(0, 1) : std::exp(U(-20, 0));
    mpfr_set_d(x, t, MPFR_RNDN);
    mpfr_atan(w, x, MPFR_RNDN);
    {
      DD au = atan_unit(DD{t, 0.0});
      Big v = big_atan_unit(t, 1.0, au);
      big_to_mpfr(v, g);
      wb[3] = std::max(wb[3], rel(g, w));
      wd[3] = std::max(wd[3], reldd(au, w));
    }
    // exp
    double e = U(-745, 709);
    mpfr_set_d(x, e, MPFR_RNDN);
    mpfr_exp(w, x, MPFR_RNDN);
    {
      Big v = big_exp(big_of(e));
      big_to_mpfr(v, g);
      wb[5] = std::max(wb[5], rel(g, w));
      Scaled sp = exp_parts(DD{e, 0.0});
      mpfr_mul_2si(w, w, -sp.k, MPFR_RNDN);
      wd[5] = std::max(wd[5], reldd(sp.m, w));
    }
    // log, log2
    double l = i % 2 ? std::exp(U(-700, 700)) : U(0.7, 1.42);
    mpfr_set_d(x, l, MPFR_RNDN);
    mpfr_log(w, x, MPFR_RNDN);
    {
      Big v = big_log(l, nullptr, nullptr);
      big_to_mpfr(v, g);
      wb[6] = std::max(wb[6], rel(g, w));
      wd[6] = std::max(wd[6], reldd(log_dd(log_parts(l)), w));
    }
    mpfr_log2(w, x, MPFR_RNDN);
    {
      int be;
      Big blm;
      big_log(l, &be, &blm);
      Big v = add(big_of((double)be), div(blm, big_ln2()));
      big_to_mpfr(v, g);
      wb[7] = std::max(wb[7], rel(g, w));
      LogParts p = log_parts(l);
      wd[7] = std::max(wd[7], reldd(add(mul(p.lm, kInvLn2), (double)p.e), w));
    }
    // pow
    double px = std::exp(U(-11, 11)), py = U(-60, 60);
    mpfr_set_d(x, px, MPFR_RNDN);
    mpfr_set_d(y, py, MPFR_RNDN);
    mpfr_pow(w, x, y, MPFR_RNDN);
    {
      Big v = big_exp(mul(big_log(px, nullptr, nullptr), big_of(py)));
      big_to_mpfr(v, g);
      wb[8] = std::max(wb[8], rel(g, w));
    }
  }
  // the fast paths: pow's ln x to 2^-72, e^(x + xl) to 2^-64, log's and log2's ln x and ln m to 2^-64
  double wf_log = -999, wf_exp = -999, wf_plain = -999;
  // sin, cos and tan's fast path (sin_cos_fast, div_fast for tan) after the
  // reduction: random arguments, large ones, and reduced arguments at the
  // edges of the table's cells, j/64 + 1/128.
  double wf_trig = -999, wf_tan = -999;
  for (int i = 0; i < 60000; i++) {
    double a = i % 4 == 0   ? U(-4, 4)
               : i % 4 == 1 ? std::exp(U(0, 50)) * (i & 1 ? 1 : -1)
               : i % 4 == 2 ? std::ldexp(U(1, 2), (int)(rng() % 1000))
                            : (((int)(rng() % 50) + 0.5) / 64 + U(-0x1p-30, 0x1p-30)) * (i & 1 ? 1 : -1) +
                                  (double)(rng() % 3) * kHalfPi.hi;
    if (std::fabs(a) < 0x1p-26) continue;
    mpfr_set_d(x, a, MPFR_RNDN);
    const Reduced red = reduce(a);
    const SinCosFast fs = sin_cos_fast(red.r, true, true);
    mpfr_sin(w, x, MPFR_RNDN);
    {
      DD d = red.q % 2 == 0 ? fs.s : fs.c;
      if (red.q >= 2) d = neg(d);
      wf_trig = std::max(wf_trig, reldd(d, w));
    }
    mpfr_cos(w, x, MPFR_RNDN);
    {
      DD d = red.q % 2 == 0 ? fs.c : fs.s;
      if (red.q == 1 || red.q == 2) d = neg(d);
      wf_trig = std::max(wf_trig, reldd(d, w));
    }
    mpfr_tan(w, x, MPFR_RNDN);
    {
      DD d = red.q % 2 == 0 ? div_fast(fs.s, fs.c) : neg(div_fast(fs.c, fs.s));
      wf_tan = std::max(wf_tan, reldd(d, w));
    }
  }
  for (int i = 0; i < 200000; i++) {
    double l = i % 2 ? std::exp(U(-700, 700)) : U(0.7, 1.42);
    mpfr_set_d(x, l, MPFR_RNDN);
    mpfr_log(w, x, MPFR_RNDN);
    wf_log = std::max(wf_log, reldd(pow_log_fast(l), w));
    wf_plain = std::max(wf_plain, reldd(log_fast(l), w));
    mpfr_log2(w, x, MPFR_RNDN);
    wf_plain = std::max(wf_plain, reldd(log2_fast(l), w));
    // near 1, where ln x is about x - 1
    double n1 = 1.0 + std::ldexp(U(-1, 1), -(int)(rng() % 50) - 1);
    mpfr_set_d(x, n1, MPFR_RNDN);
    mpfr_log(w, x, MPFR_RNDN);
    if (n1 != 1.0) {
      wf_plain = std::max(wf_plain, reldd(log_fast(n1), w));
      wf_log = std::max(wf_log, reldd(pow_log_fast(n1), w));
      mpfr_log2(w, x, MPFR_RNDN);
      wf_plain = std::max(wf_plain, reldd(log2_fast(n1), w));
    }
    double e = U(-707, 709),
           el = i % 4 < 2 ? 0.0 : e * 0x1p-52 * U(-1, 1);  // with and without a low part (pow's: below 2^-42)
    FastExp f = exp_fast(e, el);
    mpfr_set_d(x, e, MPFR_RNDN);
    mpfr_add_d(x, x, el, MPFR_RNDN);
    mpfr_exp(w, x, MPFR_RNDN);
    mpfr_mul_2si(w, w, -f.k, MPFR_RNDN);
    wf_exp = std::max(wf_exp, reldd(DD{f.hi, f.lo}, w));
  }
  // atan's and atan2's fast path, K + s atan(a / b) for each case (b in [1, 2),
  // 0 < a <= b): random ratios, ratios at the edges of the cells of j (where
  // the reciprocal's error may pick either neighbour), b at the edges of the
  // reciprocal's cells, tiny ratios and ratios near 1; the worst against
  // kFastAtanErr (2^-65)
  double wf_atan = -999;
  {
    mpfr_t pi, q;
    mpfr_inits(pi, q, (mpfr_ptr)0);
    mpfr_const_pi(pi, MPFR_RNDN);
    auto atan_fast_err = [&](double a, double b) {
      mpfr_set_d(q, a, MPFR_RNDN);
      mpfr_div_d(q, q, b, MPFR_RNDN);
      mpfr_atan(q, q, MPFR_RNDN);
      for (int k = 0; k < 4; ++k) {
        // K + s t: t, pi/2 - t, pi - t, pi/2 + t
        mpfr_set(w, q, MPFR_RNDN);
        if (k == 1 || k == 2) mpfr_neg(w, w, MPFR_RNDN);
        if (k == 1 || k == 3) {
          mpfr_div_2ui(T, pi, 1, MPFR_RNDN);
          mpfr_add(w, w, T, MPFR_RNDN);
        }
        if (k == 2) mpfr_add(w, w, pi, MPFR_RNDN);
        wf_atan = std::max(wf_atan, reldd(atan_ratio_fast(a, b, k), w));
      }
    };
    for (int i = 0; i < 200000; i++) {
      double b = U(1, 2);
      switch (i % 5) {
        case 0:
          atan_fast_err(std::min(b, b * U(0, 1)), b);
          break;
        case 1: {  // the edge between two cells of j, within the reciprocal's 2^-9 on either side
          const double edge =
              (static_cast<double>(rng() % 128) + 0.5) / 128 * (1 + std::ldexp(U(-1, 1), -9 - (int)(rng() % 30)));
          atan_fast_err(std::min(b, b * edge), b);
          break;
        }
        case 2: {  // b at the edge of a cell of the reciprocal table
          const double e = 1 + static_cast<double>(rng() % 256) / 256,
                       bb = (rng() & 1) || e == 1 ? e : std::nextafter(e, 0.0);
          atan_fast_err(bb * U(0, 1), bb);
          break;
        }
        case 3:
          atan_fast_err(std::ldexp(b * U(0.5, 1), -(int)(rng() % 600) - 1), b);
          break;  // tiny ratios, down to 2^-601
        default:
          atan_fast_err(std::min(b, b * (1 - std::ldexp(U(0, 1), -(int)(rng() % 60)))), b);
          break;  // ratios near 1
      }
    }
    mpfr_clears(pi, q, (mpfr_ptr)0);
  }
  const double acc_bound = std::log2(kAccurateErr);
  int bad = 0;
  printf("%-6s %22s %22s\n", "", "accurate step: worst", "last step: worst");
  for (int f = 0; f < 9; f++) {
    if (f == 4) continue;  // atan2's steps are atan's
    if (f == 8)
      printf("%-6s   %25s", names[f], "(exp's and log's)");  // pow's accurate step is theirs
    else
      printf("%-6s   2^%6.1f (bound 2^%.0f)", names[f], wd[f], acc_bound);
    printf("   2^%6.1f (bound 2^-%d)\n", wb[f], kBigErrBits[f]);
    if (wd[f] > acc_bound - 2 || wb[f] > -kBigErrBits[f] - 2) ++bad;
  }
  printf("fast   pow_log_fast 2^%.1f (bound 2^%.0f), exp_fast (with and without a low part) 2^%.1f (bound 2^%.0f)\n",
         wf_log, std::log2(kFastPowLogErr), wf_exp, std::log2(kFastExpErr));
  printf("fast   log_fast and log2_fast 2^%.1f (bound 2^%.0f)\n", wf_plain, std::log2(kFastLogErr));
  printf("fast   atan_ratio_fast (atan's and atan2's) 2^%.1f (bound 2^%.0f)\n", wf_atan, std::log2(kFastAtanErr));
  printf("fast   sin and cos 2^%.1f (bound 2^%.0f), tan 2^%.1f (bound 2^%.0f)\n", wf_trig, std::log2(kFastTrigErr),
         wf_tan, std::log2(kFastTanErr));
  if (wf_trig > std::log2(kFastTrigErr) - 2 || wf_tan > std::log2(kFastTanErr) - 2) ++bad;
  if (wf_log > std::log2(kFastPowLogErr) - 2 || wf_exp > std::log2(kFastExpErr) - 2 ||
      wf_plain > std::log2(kFastLogErr) - 2)
    ++bad;
  if (wf_atan > std::log2(kFastAtanErr) - 2) ++bad;
  // kLogTableRatio (internal.hpp, which says what rests on it): each table
  // entry's ln c and log2 c, when not zero, at least that times any r = m /
  // c - 1 of its interval of m (rounding to the nearest t), and the zero
  // entries have c = 1.
  double worst_ratio = 1e300;
  for (int t = 0; t <= 128; ++t) {
    const LogEntry& en = kLogFastTable[t];
    const double scale = t < kLogFastSplit ? 1.0 : 0.5;
    const double lo = t == 0 ? 1.0 : scale * (1.0 + (t - 0.5) / 128);
    const double hi = t == 128 ? 1.0 : scale * (1.0 + (t + 0.5) / 128);
    const double rmax = std::max(std::fabs(lo * en.inv - 1.0), std::fabs(hi * en.inv - 1.0));
    if (en.lc_hi == 0.0 || en.l2_hi == 0.0) {
      if (en.inv != 1.0 || en.lc_hi != 0.0 || en.l2_hi != 0.0) {
        printf("log table entry %d: zero but c != 1\n", t);
        ++bad;
      }
      continue;
    }
    worst_ratio = std::min(worst_ratio, std::min(std::fabs(en.lc_hi), std::fabs(en.l2_hi) / 1.4426950408889634) / rmax);
  }
  printf("log table: |ln c| / |r| at least %.3f (needed %.2f)\n", worst_ratio, kLogTableRatio);
  if (worst_ratio < kLogTableRatio) ++bad;
  printf("%s\n",
         bad ? "check-numeric bounds: A BOUND IS TOO CLOSE" : "check-numeric bounds: every step well within its bound");
  return bad != 0;
}
