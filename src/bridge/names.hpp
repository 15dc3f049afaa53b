// Renderer names are kept scrambled in the library image and made plain only
// for the one lookup or call that needs them. No Ruby in this file.
#pragma once

#include <cstddef>
#include <type_traits>

namespace bridge {

// Longest renderer name the library uses.
constexpr std::size_t kMaxNameLen = 19;

// A plain name in a stack buffer. It wipes itself when it goes out of scope;
// it is trivially destructible on purpose (it may sit in a frame that a Ruby
// raise crosses), so the wipe is explicit: call wipe() after the one use.
struct PlainName {
  char bytes[kMaxNameLen + 1];
  std::size_t len;
  void wipe() noexcept;
};
static_assert(std::is_trivially_destructible_v<PlainName>);

// Byte i of the plain name is stored[i] ^ key[i]. `n` is at most kMaxNameLen;
// a longer n gives an empty name.
PlainName unscramble_name(const unsigned char* stored, std::size_t n) noexcept;

// The inverse, for tools and tests that make stored forms.
void scramble_name(const char* plain, std::size_t n, unsigned char* stored) noexcept;

}  // namespace bridge
