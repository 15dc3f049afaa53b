// The update manifest check behind ota_verify: header, size, signature text,
// key id, then SHA-256 and ECDSA P-256 through the signature layer. No Ruby
// in this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "update/sig_layer.hpp"

namespace update {

// Bytes borrowed from the caller, with their full length.
struct Bytes {
  const std::uint8_t* ptr;
  std::size_t len;
};
static_assert(std::is_trivially_destructible_v<Bytes>);

constexpr std::size_t kManifestMinBytes = 6;        // the magic and at least one body byte
constexpr std::size_t kManifestMaxBytes = 0x3FFFF;  // 262143
constexpr std::size_t kMagicBytes = 5;              // "TVU1\n"
constexpr std::size_t kSignatureTextMaxBytes = 100;
// All that 100 characters of six bits each can decode to: 600 / 8 bytes.
constexpr std::size_t kDecodedCapacity = kSignatureTextMaxBytes * 6 / 8;

// One built-in public key.
struct OtaKey {
  const char* id;
  std::uint8_t x[sig::kCoordBytes];
  std::uint8_t y[sig::kCoordBytes];
};

// The built-in keys, in table order ("kadro-ota-1", "kadro-ota-2").
extern const OtaKey kOtaKeys[2];

// Decodes unpadded URL-safe Base64 into `out`; false for a character outside
// the alphabet or a text that would not fit. Pending bits at the end are dropped.
bool decode_signature_text(Bytes text, std::uint8_t (&out)[kDecodedCapacity],
                           std::size_t* out_len) noexcept;

// Whether `manifest` carries a valid signature `signature_text` by the key
// named `key_id`. Any failure, a failed platform call included, answers false.
// The thread's libcrypto error queue is left as it was: errors queued before
// stay, and the check adds none (each signature-layer call pops its own).
bool ota_verify(Bytes manifest, Bytes key_id, Bytes signature_text) noexcept;

}  // namespace update
