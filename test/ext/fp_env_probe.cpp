// fp_env_probe: a test-only extension that sets the thread's floating-point
// environment the way a host would, around a block, and reads it back. Built
// with the library when tests are on, next to it (KADRO_LIB_DIR); never
// shipped. Written apart from the library's own register code on purpose.
//
//   FpEnvProbe::ENVIRONMENTS  # [:nearest, :upward, :downward, :toward_zero, :flush]
//   FpEnvProbe.under(:upward) { ... }  # the block runs in that environment; the
//                                      # register as it was comes back afterwards
//   FpEnvProbe.left           # the environment found as the last block ended
//   FpEnvProbe.current        # the environment now (:other for anything else)
//   FpEnvProbe.set(:upward)   # switches without putting anything back
//   FpEnvProbe.clear_flags; FpEnvProbe.inexact?  # the sticky inexact flag
//   FpEnvProbe::X87           # true on x86-64, where the next two exist:
//   FpEnvProbe.under_x87 { ... }  # the block runs with the x87 control word
//                                 # set to round upward to 24 bits; the word as
//                                 # it was comes back afterwards
//   FpEnvProbe.x87_sum(a, b)  # a + b in x87 arithmetic, as a Float
//
// :flush is flush-to-zero with denormals-are-zero on x86-64 (MXCSR FTZ, DAZ),
// FZ on arm64 (FPCR), each with rounding to nearest.
#include <ruby.h>

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(_M_X64)
// MXCSR: RC bits 13-14 (0 nearest, 1 down, 2 up, 3 toward zero), FTZ 15, DAZ 6.
constexpr std::uint64_t kRoundShift = 13;
constexpr std::uint64_t kDown = 1, kUp = 2, kZero = 3;
constexpr std::uint64_t kFlushBits = (1u << 15) | (1u << 6);
std::uint64_t read_reg() { return _mm_getcsr(); }
void write_reg(std::uint64_t r) { _mm_setcsr(static_cast<unsigned>(r)); }
// The sticky flags share MXCSR: bits 0-5, inexact (PE) bit 5.
constexpr std::uint64_t kInexact = 1u << 5;
std::uint64_t read_flags() { return _mm_getcsr() & 0x3F; }
void clear_flags() { _mm_setcsr(_mm_getcsr() & ~0x3Fu); }
#elif defined(__aarch64__)
// FPCR: RMode bits 22-23 (0 nearest, 1 up, 2 down, 3 toward zero), FZ 24.
constexpr std::uint64_t kRoundShift = 22;
constexpr std::uint64_t kDown = 2, kUp = 1, kZero = 3;
constexpr std::uint64_t kFlushBits = 1u << 24;
std::uint64_t read_reg() {
  std::uint64_t r;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(r));
  return r;
}
void write_reg(std::uint64_t r) { __asm__ __volatile__("msr fpcr, %0" : : "r"(r)); }
// The sticky flags are in FPSR: IOC DZC OFC UFC IXC in bits 0-4, IDC bit 7.
constexpr std::uint64_t kInexact = 1u << 4;
std::uint64_t read_flags() {
  std::uint64_t r;
  __asm__ __volatile__("mrs %0, fpsr" : "=r"(r));
  return r & 0x9F;
}
void clear_flags() {
  std::uint64_t r;
  __asm__ __volatile__("mrs %0, fpsr" : "=r"(r));
  r &= ~std::uint64_t{0x9F};
  __asm__ __volatile__("msr fpsr, %0" : : "r"(r));
}
#else
#error "fp_env_probe: unknown processor"
#endif

constexpr std::uint64_t kRoundMask = std::uint64_t{3} << kRoundShift;

struct Env {
  const char* name;
  std::uint64_t round;
  bool flush;
};
constexpr Env kEnvs[] = {
    {"nearest", 0, false}, {"upward", kUp, false}, {"downward", kDown, false},
    {"toward_zero", kZero, false}, {"flush", 0, true},
};

VALUE name_of(std::uint64_t reg) {
  const std::uint64_t round = (reg & kRoundMask) >> kRoundShift;
  const std::uint64_t flush = reg & kFlushBits;
  for (const Env& e : kEnvs) {
    if (e.round == round && (e.flush ? flush == kFlushBits : flush == 0)) return ID2SYM(rb_intern(e.name));
  }
  return ID2SYM(rb_intern("other"));
}

const Env* env_named(VALUE sym) {
  Check_Type(sym, T_SYMBOL);
  for (const Env& e : kEnvs) {
    if (SYM2ID(sym) == rb_intern(e.name)) return &e;
  }
  rb_raise(rb_eArgError, "no such floating-point environment");
}

struct Under {
  std::uint64_t before;
  VALUE module;
};

VALUE run_block(VALUE) { return rb_yield_values2(0, nullptr); }

// On every way out of the block: note what was left, put the register back.
VALUE leave(VALUE packed) {
  Under* u = reinterpret_cast<Under*>(packed);
  const std::uint64_t now = read_reg();
  write_reg(u->before);
  rb_ivar_set(u->module, rb_intern("@left"), name_of(now));
  return Qnil;
}

void set_env(const Env* e) {
  std::uint64_t reg = read_reg() & ~(kRoundMask | kFlushBits);
  reg |= e->round << kRoundShift;
  if (e->flush) reg |= kFlushBits;
  write_reg(reg);
}

VALUE probe_under(VALUE self, VALUE env_sym) {
  const Env* e = env_named(env_sym);
  rb_need_block();
  Under u{read_reg(), self};
  set_env(e);
  return rb_ensure(run_block, Qnil, leave, reinterpret_cast<VALUE>(&u));
}

VALUE probe_set(VALUE, VALUE env_sym) {
  set_env(env_named(env_sym));
  return Qnil;
}

VALUE probe_clear_flags(VALUE) {
  clear_flags();
  return Qnil;
}

VALUE probe_inexact_p(VALUE) { return (read_flags() & kInexact) != 0 ? Qtrue : Qfalse; }

VALUE probe_current(VALUE) { return name_of(read_reg()); }

#if defined(__x86_64__) || defined(_M_X64)
// The x87 control word (Intel SDM vol. 1, 8.1.5): exception masks bits 0-5,
// precision control 8-9 (0: 24 bits), rounding control 10-11 (2: upward).
constexpr std::uint16_t kX87UpwardSingle = 0x087F;

std::uint16_t read_x87() {
  std::uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void write_x87(std::uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

VALUE leave_x87(VALUE before) {
  write_x87(static_cast<std::uint16_t>(NUM2UINT(before)));
  return Qnil;
}

VALUE probe_under_x87(VALUE) {
  rb_need_block();
  const VALUE before = UINT2NUM(read_x87());
  write_x87(kX87UpwardSingle);
  return rb_ensure(run_block, Qnil, leave_x87, before);
}

// Written in x87 instructions, whatever the compiler makes of long double.
VALUE probe_x87_sum(VALUE, VALUE a, VALUE b) {
  const double x = NUM2DBL(a);
  const double y = NUM2DBL(b);
  double sum;
  __asm__ __volatile__("fldl %1\n\tfaddl %2\n\tfstpl %0" : "=m"(sum) : "m"(x), "m"(y));
  return DBL2NUM(sum);
}
#endif

VALUE probe_left(VALUE self) { return rb_ivar_get(self, rb_intern("@left")); }

}  // namespace

extern "C" {
RUBY_FUNC_EXPORTED void Init_fp_env_probe(void) {
  const VALUE probe = rb_define_module("FpEnvProbe");
  const VALUE names = rb_ary_new();
  for (const Env& e : kEnvs) rb_ary_push(names, ID2SYM(rb_intern(e.name)));
  rb_define_const(probe, "ENVIRONMENTS", rb_ary_freeze(names));
  rb_define_module_function(probe, "under", probe_under, 1);
  rb_define_module_function(probe, "current", probe_current, 0);
  rb_define_module_function(probe, "left", probe_left, 0);
  rb_define_module_function(probe, "set", probe_set, 1);
  rb_define_module_function(probe, "clear_flags", probe_clear_flags, 0);
  rb_define_module_function(probe, "inexact?", probe_inexact_p, 0);
#if defined(__x86_64__) || defined(_M_X64)
  rb_define_const(probe, "X87", Qtrue);
  rb_define_module_function(probe, "under_x87", probe_under_x87, 0);
  rb_define_module_function(probe, "x87_sum", probe_x87_sum, 2);
#else
  rb_define_const(probe, "X87", Qfalse);
#endif
}
}
