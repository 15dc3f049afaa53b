// Protected operations on stored renderer names (see named_rb.hpp). The plain
// name is a trivially destructible stack buffer: a jump that a protected call
// passes on (a throw, a kill, an exit) crosses these frames and leaks nothing.
#include "bridge/named_rb.hpp"

namespace bridge {

VALUE grep_named(VALUE object, Stored type) {
  PlainName plain = unscramble_name(type.bytes, type.len);
  const VALUE found = grep_all(object, name_of(plain));
  plain.wipe();
  return found;
}

VALUE get_named(VALUE object, Stored param) {
  PlainName plain = unscramble_name(param.bytes, param.len);
  const VALUE value = get_param(object, name_of(plain));
  plain.wipe();
  return value;
}

void set_named(VALUE object, Stored param, VALUE value) {
  PlainName plain = unscramble_name(param.bytes, param.len);
  // Neutral: a failed write leaves the object as it was; the caller goes on.
  set_param(object, name_of(plain), value);
  plain.wipe();
}

bool type_named_is(VALUE object, Stored type) {
  PlainName plain = unscramble_name(type.bytes, type.len);
  const bool same = type_name_is(object, name_of(plain));
  plain.wipe();
  return same;
}

VALUE class_named(Stored path) {
  PlainName plain = unscramble_name(path.bytes, path.len);
  const VALUE klass = class_by_path(name_of(plain));
  plain.wipe();
  return klass;
}

bool text_equals_named(VALUE str, Stored name) {
  PlainName plain = unscramble_name(name.bytes, name.len);
  const bool same = text_equals(str, name_of(plain));
  plain.wipe();
  return same;
}

}  // namespace bridge
