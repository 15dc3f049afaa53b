// The bridge's protected operations for names kept in their stored
// (scrambled) form: each makes the name plain, does its one lookup or call,
// and wipes the plain name before it returns. None of them raises an error of
// the renderer's code; what a protected call passes on goes through.
#pragma once

#include "bridge/bridge.hpp"

namespace bridge {

// A stored name and its length.
struct Stored {
  const unsigned char* bytes;
  std::size_t len;
};
static_assert(std::is_trivially_destructible_v<Stored>);

template <std::size_t N>
constexpr Stored stored(const unsigned char (&bytes)[N]) noexcept {
  return Stored{bytes, N};
}

// grep_all with the type name.
VALUE grep_named(VALUE object, Stored type);

// get_param with the parameter name (nil when the read failed).
VALUE get_named(VALUE object, Stored param);

// set_param with the parameter name; the answer is ignored by every caller.
void set_named(VALUE object, Stored param, VALUE value);

// type_name_is with the type name.
bool type_named_is(VALUE object, Stored type);

// class_by_path with the class path.
VALUE class_named(Stored path);

// text_equals of a String with the name.
bool text_equals_named(VALUE str, Stored name);

}  // namespace bridge
