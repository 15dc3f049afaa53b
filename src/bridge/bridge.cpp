// Type tests, argument readers and protected calls. This is the only file
// (with fp_guard.hpp) that uses rb_protect, rb_set_errinfo and rb_jump_tag;
// every module function reaches Ruby objects it does not own through the
// operations here, which run them in the caller's floating-point environment.
#include "bridge/bridge.hpp"

#include "bridge/fp_guard.hpp"

#include <cmath>
#include <cstring>

namespace bridge {
namespace {

// Arguments of one protected method call, packed on the stack so that the
// collector sees the VALUEs while the call runs.
struct CallArgs {
  VALUE receiver;
  ID method;
  int argc;
  VALUE argv[kMaxCallArgs];
};

VALUE call_trampoline(VALUE packed) {
  const CallArgs* a = reinterpret_cast<const CallArgs*>(packed);
  return rb_funcallv(a->receiver, a->method, a->argc, a->argv);
}

struct GrepArgs {
  VALUE object;
  VALUE type_sym;
  VALUE collection;
};

// The parameters of RB_BLOCK_CALL_FUNC_ARGLIST, spelt out: clang warns of
// the three that are unused when the macro names them.
VALUE collect_yielded(VALUE yielded, VALUE collection, int /*argc*/, const VALUE* /*argv*/,
                      VALUE /*blockarg*/) {
  rb_ary_push(collection, yielded);
  return Qnil;
}

VALUE grep_trampoline(VALUE packed) {
  const GrepArgs* a = reinterpret_cast<const GrepArgs*>(packed);
  return rb_block_call(a->object, rb_intern("grep"), 1, &a->type_sym, collect_yielded,
                       a->collection);
}

VALUE path_trampoline(VALUE path_str) {
  VALUE s = path_str;
  const char* text = rb_string_value_cstr(&s);  // raises for an embedded NUL
  return rb_path2class(text);
}

// rb_protect's state for a raised exception. The interpreter's jump tags are
// not in its public headers (1 return, 2 break, 3 next, 4 retry, 5 redo,
// 6 raise, 7 throw, 8 fatal, the last also for a killed thread). The tests
// check the value through behaviour on each Ruby we build for: an error
// raised by a callback is contained, a throw, break or kill is not.
constexpr int kTagRaise = 6;

// The class of the exception that Timeout.timeout raises into the timed
// thread on Ruby 3.3 (a direct Exception subclass). Recognised by its name,
// so that nothing is looked up, loaded or kept.
constexpr char kTimeoutExit[] = "Timeout::ExitException";

bool is_named(VALUE klass, const char* name) {
  const VALUE path = rb_mod_name(klass);  // the stored name; runs no Ruby code
  return is_type(path, T_STRING) && text_equals(path, Name{name, std::strlen(name)});
}

// Exceptions that mean "stop", not "this call failed": signals (Interrupt
// among them), exit, a stack or memory exhausted, a timeout's exit.
bool stops_the_program(VALUE err) {
  return RTEST(rb_obj_is_kind_of(err, rb_eSignal)) || RTEST(rb_obj_is_kind_of(err, rb_eSystemExit)) ||
         RTEST(rb_obj_is_kind_of(err, rb_eSysStackError)) ||
         RTEST(rb_obj_is_kind_of(err, rb_eNoMemError)) || is_named(rb_obj_class(err), kTimeoutExit);
}

VALUE symbol_of(Name name) { return rb_id2sym(rb_intern2(name.bytes, static_cast<long>(name.len))); }

// The environment of the caller of the innermost module function that
// switched to the library's (see fp_guard.hpp), on this thread; the library's
// own value whenever Ruby code runs: between calls, in a callback
// (before_callback to after_callback) and in what the interpreter runs for
// the library (for_library). So a call that did not switch finds it there
// and its callbacks run as they are. Constant-initialised, trivially
// destructible: no state survives a call.
//
// Where a raise leaves the library between the two writes of a pair below,
// the word stays at the library's value: in a call that switched, the
// guard's rb_protect puts the outer value back; in one that did not, the
// library's value is the one it held before.
thread_local fp_env::Reg tls_callers_env = fp_env::kLibrary;

// The word at the library's value while Ruby code runs; answers what it
// held, for after_callback.
fp_env::Reg hold_word() noexcept {
  const fp_env::Reg held = tls_callers_env;
  tls_callers_env = fp_env::kLibrary;
  return held;
}

// Switches to the caller's environment for a callback; answers the word's
// value, for after_callback.
fp_env::Reg before_callback() noexcept {
  const fp_env::Reg caller = hold_word();
  if (!fp_env::is_library(caller)) fp_env::enter(caller);
  return caller;
}

// Back in the library's environment, whatever the Ruby code did to the
// register (a change it makes lasts until it returns), and the word as it was.
void after_callback(fp_env::Reg caller) noexcept {
  fp_env::reenter_library();
  tls_callers_env = caller;
}

// fn(args...) for an interpreter primitive that may run Ruby code of the
// caller's while the library reads (bridge.hpp): that code runs in the
// library's environment, with the word holding the library's value, and the
// library's environment is re-entered after it. Arguments and answer are
// VALUEs or plain numbers.
template <typename T>
struct Same {
  using Type = T;
};
template <typename R, typename... A>
R for_library(R (*fn)(A...), typename Same<A>::Type... args) {
  const fp_env::Reg held = hold_word();
  const R answer = fn(args...);
  after_callback(held);
  return answer;
}

int num2int_raw(VALUE v) { return NUM2INT(v); }

}  // namespace

fp_env::Reg callers_env() noexcept { return tls_callers_env; }
void set_callers_env(fp_env::Reg env) noexcept { tls_callers_env = env; }

bool protect(VALUE (*fn)(VALUE), VALUE arg, VALUE* result) {
  // $! as the caller left it: a contained error must not replace it.
  VALUE errinfo_before = rb_errinfo();
  int state = 0;
  // In the caller's floating-point environment, then on in the library's.
  const fp_env::Reg caller = before_callback();
  const VALUE answer = rb_protect(fn, arg, &state);
  after_callback(caller);
  if (state == 0) {
    if (result != nullptr) *result = answer;
    return true;
  }
  // A throw, a break or return out of a block, a thread kill, or an exception
  // that asks the program to stop goes on to our caller, as it would through
  // plain Ruby. Nothing in this frame or its callers needs a destructor run.
  if (state != kTagRaise || stops_the_program(rb_errinfo())) rb_jump_tag(state);
  // An error of the object's own code: contained. $! goes back to what it was
  // (it cannot hold anything but nil or an exception, or rb_set_errinfo
  // would raise).
  const bool restorable = NIL_P(errinfo_before) || RTEST(rb_obj_is_kind_of(errinfo_before, rb_eException));
  rb_set_errinfo(restorable ? errinfo_before : Qnil);
  RB_GC_GUARD(errinfo_before);
  return false;
}

ByteView string_bytes(VALUE v) noexcept {
  if (!is_type(v, T_STRING)) return ByteView{"", 0};
  return ByteView{RSTRING_PTR(v), static_cast<std::size_t>(RSTRING_LEN(v))};
}

double converted_number(VALUE v) { return for_library(rb_num2dbl, v); }

int converted_int(VALUE v) { return for_library(num2int_raw, v); }

VALUE hash_aref(VALUE hash, VALUE key) { return for_library(rb_hash_aref, hash, key); }

void hash_aset(VALUE hash, VALUE key, VALUE value) { for_library(rb_hash_aset, hash, key, value); }

void hash_delete(VALUE hash, VALUE key) { for_library(rb_hash_delete, hash, key); }

VALUE marshal_copy(VALUE value) {
  VALUE dump = for_library(rb_marshal_dump, value, Qnil);
  const VALUE copy = for_library(rb_marshal_load, dump);
  // Nothing else refers to the dump: without the guard it may be collected
  // while the load still reads it.
  RB_GC_GUARD(dump);
  return copy;
}

// A miss may run the default procedure or a subclass's `default`. (Looking
// up first without them and again on a miss costs more than re-entering.)
VALUE hash_get(VALUE hash, const char* key) { return hash_aref(hash, rb_str_new_cstr(key)); }

double hash_number(VALUE hash, const char* key, double dflt) {
  if (!is_type(hash, T_HASH)) return dflt;
  const VALUE value = hash_get(hash, key);
  return number_or(value, dflt);
}

VALUE enabled_section(VALUE hash, const char* key) {
  if (!is_type(hash, T_HASH)) return Qnil;
  const VALUE section = hash_get(hash, key);
  if (!is_type(section, T_HASH)) return Qnil;
  return hash_get(section, "on") == Qtrue ? section : Qnil;
}

bool protected_call(VALUE receiver, Name method, int argc, const VALUE* argv, VALUE* result) {
  if (argc < 0 || argc > kMaxCallArgs) return false;
  CallArgs args{};
  args.receiver = receiver;
  args.method = rb_intern2(method.bytes, static_cast<long>(method.len));
  args.argc = argc;
  for (int i = 0; i < argc; ++i) args.argv[i] = argv[i];
  const bool ok = protect(call_trampoline, reinterpret_cast<VALUE>(&args), result);
  RB_GC_GUARD(args.receiver);
  return ok;
}

VALUE get_param(VALUE object, Name name) {
  const VALUE sym = symbol_of(name);
  VALUE value = Qnil;
  // Neutral: a failed read is nil, like a parameter that holds nil.
  protected_call(object, "[]", 1, &sym, &value);
  return value;
}

bool set_param(VALUE object, Name name, VALUE value) {
  const VALUE argv[2] = {symbol_of(name), value};
  return protected_call(object, "[]=", 2, argv, nullptr);
}

VALUE grep_all(VALUE object, Name type) {
  GrepArgs args{object, symbol_of(type), rb_ary_new()};
  // Neutral: a grep that raised after yielding gives a new empty Array,
  // never the partial collection.
  if (!protect(grep_trampoline, reinterpret_cast<VALUE>(&args), nullptr)) return rb_ary_new();
  return args.collection;
}

bool text_equals(VALUE str, Name name) {
  const bool same = static_cast<std::size_t>(RSTRING_LEN(str)) == name.len &&
                    (name.len == 0 || std::memcmp(RSTRING_PTR(str), name.bytes, name.len) == 0);
  RB_GC_GUARD(str);  // the pointer above is read from it
  return same;
}

VALUE to_text(VALUE value) {
  VALUE answer = Qnil;
  // Neutral: a failed to_s, or one that answers no String, is the empty text.
  if (!protected_call(value, "to_s", 0, nullptr, &answer) || !is_type(answer, T_STRING)) {
    return rb_str_new(nullptr, 0);
  }
  // A copy: the object may change the String it handed out.
  const VALUE copy = rb_str_new(RSTRING_PTR(answer), RSTRING_LEN(answer));
  RB_GC_GUARD(answer);
  return copy;
}

VALUE name_text(VALUE object) {
  VALUE name = Qnil;
  // Neutral: a failed name call reads as nil, whose text is empty.
  protected_call(object, "name", 0, nullptr, &name);
  return to_text(name);
}

bool type_name_is(VALUE object, Name name) {
  VALUE type = Qnil;
  // Neutral: an object whose type cannot be asked is of no type we look for.
  if (!protected_call(object, "type", 0, nullptr, &type)) return false;
  return text_equals(to_text(type), name);
}

VALUE call_raising(VALUE receiver, const char* method, int argc, const VALUE* argv) {
  CallArgs args{};
  args.receiver = receiver;
  args.method = rb_intern(method);
  args.argc = argc;
  for (int i = 0; i < argc; ++i) args.argv[i] = argv[i];
  int state = 0;
  // Protected only to get back into the library's environment, as after any
  // callback (a change the method makes lasts until it returns or jumps):
  // whatever the call raised or threw then goes on, as from rb_funcallv.
  const fp_env::Reg caller = before_callback();
  const VALUE answer = rb_protect(call_trampoline, reinterpret_cast<VALUE>(&args), &state);
  after_callback(caller);
  RB_GC_GUARD(args.receiver);
  if (state != 0) rb_jump_tag(state);
  return answer;
}

VALUE class_by_path(Name path) {
  VALUE path_str = rb_str_new(path.bytes, static_cast<long>(path.len));
  VALUE klass = Qnil;
  // Neutral: a path that names no class or module gives nil.
  if (!protect(path_trampoline, path_str, &klass)) klass = Qnil;
  RB_GC_GUARD(path_str);
  return klass;
}

}  // namespace bridge
