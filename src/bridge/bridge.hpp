// The one layer between Ruby values and native values: type tests, argument
// readers, protected calls into Ruby objects. Every other file reaches the
// interpreter's tricks (rb_protect, errinfo, GC guards) through this header.
#pragma once

#include <ruby.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "bridge/names.hpp"

namespace bridge {

// ---- Plain data that may sit in frames a Ruby raise can cross -------------

// Eight points, x y z each, point by point.
struct Corners {
  double v[24];
};
static_assert(std::is_trivially_destructible_v<Corners>);

// Bytes of a Ruby String, borrowed. Valid until the next call that may run
// Ruby code or allocate; keep the String itself alive with RB_GC_GUARD.
struct ByteView {
  const char* ptr;
  std::size_t len;
};
static_assert(std::is_trivially_destructible_v<ByteView>);

// A name as plain bytes (a fixed text, or a PlainName's bytes).
struct Name {
  const char* bytes;
  std::size_t len;
};
static_assert(std::is_trivially_destructible_v<Name>);

inline Name name_of(const PlainName& p) noexcept { return Name{p.bytes, p.len}; }

// ---- Type tests and readers -------------------------------------------------

// T_STRING, T_ARRAY or T_HASH; subclasses pass as their built-in ancestor.
inline bool is_type(VALUE v, ruby_value_type type) noexcept { return RB_TYPE_P(v, type); }

#if SIZEOF_LONG < SIZEOF_VOIDP
// Windows' 64-bit interpreter keeps Integers immediate only up to 2^30 (its
// long has 32 bits); from -2^62 to 2^62 - 1, the immediate range of every
// other 64-bit interpreter, a big Integer counts as immediate, so that every
// platform reads the same numbers. Neither call raises or allocates.
inline bool is_wide_fixnum(VALUE v) noexcept {
  if (!RB_TYPE_P(v, T_BIGNUM)) return false;
  const std::size_t bits = rb_absint_numwords(v, 1, nullptr);
  return bits <= 62 || (bits == 63 && RBIGNUM_NEGATIVE_P(v) && rb_absint_singlebit_p(v));
}
#else
inline bool is_wide_fixnum(VALUE) noexcept { return false; }
#endif

// A Float or an immediate Integer (-2^62 .. 2^62 - 1 on every 64-bit
// interpreter); a bigger Integer, a Rational, nil and the rest fail.
inline bool is_number(VALUE v) noexcept { return RB_FLOAT_TYPE_P(v) || RB_FIXNUM_P(v) || is_wide_fixnum(v); }

// The bytes of a String with their full length; the empty view for anything else.
ByteView string_bytes(VALUE v) noexcept;

// ---- Ruby code that the interpreter runs for the library -------------------
// Reading the arguments may run Ruby code of the caller's: to_f or to_int of
// a number that is no Float or Integer, the default procedure (or a Hash
// subclass's `default`) of a lookup that misses, `hash` and `eql?` of a key
// object, the methods that Marshal calls. That code runs in the library's
// floating-point environment, as part of reading. Should it switch the
// environment, the library is back in its own as it returns; while it runs,
// no caller's environment is kept for callbacks, so a library call that it
// makes calls back in the environment it was called from (fp_guard.hpp). A
// raise out of it leaves through the module function's guard.

// The number as rb_num2dbl converts it; TypeError for what is no number.
double converted_number(VALUE v);

// The same, with a Float's value and an immediate Integer converted directly
// (the planning kernels read up to 34 numbers a call).
inline double num2dbl(VALUE v) {
  if (RB_FLOAT_TYPE_P(v)) return rb_float_value(v);
  if (RB_FIXNUM_P(v)) return rb_num2dbl(v);  // the interpreter's conversion of its value
  return converted_number(v);
}

// The number as NUM2INT converts it: a Float truncated, RangeError beyond
// 32 bits, TypeError for what is no number.
int converted_int(VALUE v);
inline int num2int(VALUE v) { return RB_FIXNUM_P(v) ? NUM2INT(v) : converted_int(v); }

// hash[key], hash[key] = value and hash.delete(key) by the Hash primitives,
// for a key of the caller's (whose `hash` and `eql?` may be Ruby code);
// hash_aref runs the default procedure on a miss. `hash` is a Hash.
VALUE hash_aref(VALUE hash, VALUE key);
void hash_aset(VALUE hash, VALUE key, VALUE value);
void hash_delete(VALUE hash, VALUE key);

// Marshal.load(Marshal.dump(value)), in the library's environment: Marshal
// writes and reads Floats as decimal digits, which read back to the same
// bits only when rounding to nearest. Whatever Marshal raises (TypeError for
// a value it cannot dump) goes on to the caller.
VALUE marshal_copy(VALUE value);

// Readers of points: the planning kernels read up to 34 numbers a call, so
// these are inline and take a Float's value directly (as rb_num2dbl does).

// Coordinates at or beyond this magnitude (or NaN) are refused by the readers.
constexpr double kCoordLimit = 1e9;

// Element j of an Array as a double, converted as rb_num2dbl converts it. The
// bound is tested at every element: converting a non-Float may run Ruby code
// that shortens the Array (a missing element is nil, which raises TypeError).
inline double number_at(VALUE ary, long j) {
  const VALUE e = j < RARRAY_LEN(ary) ? RARRAY_AREF(ary, j) : Qnil;
  return num2dbl(e);
}

// The first n (2 or 3) numbers of an Array, each |v| < 1e9. Raises TypeError
// for a non-Array, and whatever the conversion raises; false for a short Array or
// an out-of-range number (later elements are not converted).
inline bool read_vector(VALUE v, int n, double* out) {
  if (!is_type(v, T_ARRAY)) rb_unexpected_type(v, T_ARRAY);
  if (RARRAY_LEN(v) < n) return false;
  for (int j = 0; j < n; ++j) {
    out[j] = number_at(v, j);
    if (!(std::fabs(out[j]) < kCoordLimit)) return false;
  }
  return true;
}

// Eight Arrays of at least three numbers, under the same rules; false for any
// other count of entries (later entries are not read).
inline bool read_corners(VALUE v, Corners* out) {
  if (!is_type(v, T_ARRAY)) rb_unexpected_type(v, T_ARRAY);
  if (RARRAY_LEN(v) != 8) return false;
  for (long i = 0; i < 8; ++i) {
    const VALUE entry = i < RARRAY_LEN(v) ? RARRAY_AREF(v, i) : Qnil;
    if (!read_vector(entry, 3, &out->v[i * 3])) return false;
  }
  return true;
}

// The value as a double if it passes is_number, else the default. Never raises.
inline double number_or(VALUE v, double dflt) { return is_number(v) ? num2dbl(v) : dflt; }

// hash[key] if it passes is_number, else the default. `hash` is a Hash or nil.
// The lookup is not protected: a default procedure runs and may raise.
double hash_number(VALUE hash, const char* key, double dflt);

// hash[key] when it is a Hash whose "on" entry is exactly true, else nil.
VALUE enabled_section(VALUE hash, const char* key);

// hash_aref for a fresh String key from a fixed text. `hash` is a Hash.
VALUE hash_get(VALUE hash, const char* key);

// ---- Protected calls ------------------------------------------------------
// Each runs the called object's code in the floating-point environment of
// the module function's caller, and the library's code after it in the
// library's (fp_guard.hpp).
//
// An exception raised by the called object's code (StandardError or not) is
// contained: the operation answers its neutral value and $! is left as it was
// before the call. What is not an error of the object goes on to the caller
// of the module function, as through plain Ruby: a throw, break or return
// out of a block, a thread kill, and the exceptions that ask the program to
// stop (SignalException and so Interrupt, SystemExit, SystemStackError,
// NoMemoryError, a timeout's exit). So no frame between a protected call and
// the module function's caller may hold a local with a destructor.

constexpr int kMaxCallArgs = 9;

// receiver.method(*argv). False (and `result` untouched) if it raised, or
// more than nine arguments were given. `result` may be null.
bool protected_call(VALUE receiver, Name method, int argc, const VALUE* argv, VALUE* result);
inline bool protected_call(VALUE receiver, const char* method, int argc, const VALUE* argv,
                           VALUE* result) {
  return protected_call(receiver, Name{method, std::strlen(method)}, argc, argv, result);
}

// object[:name], or nil if the call failed.
VALUE get_param(VALUE object, Name name);

// object[:name] = value; false if the call failed.
bool set_param(VALUE object, Name name, VALUE value);

// Every value that object.grep(:type) { } yields, in order, in a new Array;
// a new empty Array if grep raised.
VALUE grep_all(VALUE object, Name type);

// A new String holding value.to_s's bytes, or a new empty String if the call
// failed or did not answer a String.
VALUE to_text(VALUE value);

// to_text of object.name, the empty text when the name call failed.
VALUE name_text(VALUE object);

// True when a String's bytes equal `name` exactly (two empty texts are equal).
bool text_equals(VALUE str, Name name);

// True when object.type succeeded and its text equals `name` byte for byte.
bool type_name_is(VALUE object, Name name);

// The class or module at `path`, or nil.
VALUE class_by_path(Name path);

// receiver.method(*argv) in the caller's floating-point environment, not
// contained: what it raises or throws goes on to the module function's
// caller, as from rb_funcallv. The count is checked where it is written.
VALUE call_raising(VALUE receiver, const char* method, int argc, const VALUE* argv);
template <int N>
VALUE call_raising(VALUE receiver, const char* method, const VALUE (&argv)[N]) {
  static_assert(N <= kMaxCallArgs, "at most nine arguments");
  return call_raising(receiver, method, N, argv);
}

// Runs fn(arg) under rb_protect; false (and $! as it was) when fn raised an
// error, which is contained as above; every other jump goes on. For
// bridge-style calls that the helpers above do not cover.
bool protect(VALUE (*fn)(VALUE), VALUE arg, VALUE* result);

}  // namespace bridge
