// The part of the signature layer that is the same on every backend: the
// public key blob and the DER form of a signature. No Ruby in this file.
#include "update/sig_layer.hpp"

namespace update {
namespace sig {
namespace {

std::uint32_t load_le32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store_le32(std::uint32_t v, std::uint8_t* p) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

constexpr std::uint8_t kDerSequence = 0x30;
constexpr std::uint8_t kDerInteger = 0x02;

// One 32-byte big-endian unsigned integer as a DER INTEGER at `out`: no
// leading zero bytes but one where the top bit would make it negative, and
// one content byte at least. Answers the bytes written.
std::size_t der_integer(const std::uint8_t* value, std::uint8_t* out) noexcept {
  std::size_t first = 0;
  while (first + 1 < kCoordBytes && value[first] == 0) ++first;
  const bool pad = (value[first] & 0x80) != 0;
  const std::size_t len = kCoordBytes - first + (pad ? 1 : 0);
  std::size_t n = 0;
  out[n++] = kDerInteger;
  out[n++] = static_cast<std::uint8_t>(len);
  if (pad) out[n++] = 0;
  for (std::size_t i = first; i < kCoordBytes; ++i) out[n++] = value[i];
  return n;
}

}  // namespace

std::size_t der_signature(const std::uint8_t* rs, std::uint8_t (&der)[kMaxDerSignatureBytes]) noexcept {
  // The content is at most 70 bytes: its length fits the short form.
  std::size_t n = 2;
  n += der_integer(rs, der + n);
  n += der_integer(rs + kCoordBytes, der + n);
  der[0] = kDerSequence;
  der[1] = static_cast<std::uint8_t>(n - 2);
  return n;
}

void make_public_blob(const std::uint8_t* x, const std::uint8_t* y,
                      std::uint8_t (&blob)[kPublicBlobBytes]) noexcept {
  store_le32(kPublicP256Magic, blob);
  store_le32(static_cast<std::uint32_t>(kCoordBytes), blob + 4);
  for (std::size_t i = 0; i < kCoordBytes; ++i) {
    blob[kBlobHeaderBytes + i] = x[i];
    blob[kBlobHeaderBytes + kCoordBytes + i] = y[i];
  }
}

bool public_blob_header_valid(const std::uint8_t* blob, std::size_t blob_len) noexcept {
  return blob != nullptr && blob_len == kPublicBlobBytes && load_le32(blob) == kPublicP256Magic &&
         load_le32(blob + 4) == kCoordBytes;
}

}  // namespace sig
}  // namespace update
