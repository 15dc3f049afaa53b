// unscramble_name: the one key shared by every stored renderer name.
// No Ruby calls in this file.
#include "bridge/names.hpp"

#include <cstring>

namespace bridge {
namespace {

// The key is read through a volatile object so that the optimiser cannot fold
// "stored ^ key" back into the plain text at compile time.
volatile const unsigned char kNameKey[kMaxNameLen] = {
    0x5a, 0xc3, 0x17, 0x9e, 0x64, 0x2b, 0xf0, 0x8d, 0x31, 0xb6,
    0x4f, 0xe8, 0x72, 0x0d, 0xa9, 0x56, 0xcb, 0x3e, 0x91};

}  // namespace

void PlainName::wipe() noexcept {
  volatile char* p = bytes;
  for (std::size_t i = 0; i < sizeof bytes; ++i) p[i] = 0;
  len = 0;
}

PlainName unscramble_name(const unsigned char* stored, std::size_t n) noexcept {
  PlainName out{};
  if (n > kMaxNameLen) return out;
  for (std::size_t i = 0; i < n; ++i) {
    out.bytes[i] = static_cast<char>(stored[i] ^ kNameKey[i]);
  }
  out.bytes[n] = '\0';
  out.len = n;
  return out;
}

void scramble_name(const char* plain, std::size_t n, unsigned char* stored) noexcept {
  for (std::size_t i = 0; i < n && i < kMaxNameLen; ++i) {
    stored[i] = static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ kNameKey[i]);
  }
}

}  // namespace bridge
