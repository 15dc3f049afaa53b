// Output file names expanded from a user's template: placeholders, cleaning,
// the 120-byte limit and the reserved device names. Bytes in, bytes out; no
// Ruby in this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace output {

// Bytes borrowed from the caller for the length of one call.
struct Bytes {
  const char* ptr;
  std::size_t len;
};

constexpr std::size_t kMaxNameBytes = 120;  // the expanded name is cut to this
// A reserved device name gets a one-byte prefix after the cut.
constexpr std::size_t kMaxAnswerBytes = kMaxNameBytes + 1;

// The finished name. Fixed size, so it may sit in a frame a Ruby raise crosses.
struct FileName {
  char bytes[kMaxAnswerBytes];
  std::size_t len;
};
static_assert(std::is_trivially_destructible_v<FileName>);
static_assert(std::is_trivially_destructible_v<std::optional<FileName>>);

// True for the bytes that never appear in a name: 0x00-0x1F and " * / : < > ? \ |.
bool forbidden_byte(unsigned char c) noexcept;

// The file name for one image; no answer only when memory runs out.
std::optional<FileName> expand_name(Bytes name_template, Bytes project, Bytes scene,
                                    std::int32_t width, std::int32_t height,
                                    std::int32_t number) noexcept;

}  // namespace output
