// The part of the signature layer that is the same on every backend: the
// public key blob. No Ruby in this file.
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

}  // namespace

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
