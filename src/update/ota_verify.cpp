// ota_verify's rule: the checks in their fixed order, then the hash and the
// signature through the signature layer, every handle released on every path.
// No Ruby in this file.
#include "update/ota_verify.hpp"

#include <cstring>

namespace update {

const OtaKey kOtaKeys[2] = {
#include "update/ota_keys_table.inc"
};

namespace {

constexpr std::uint8_t kMagic[kMagicBytes] = {'T', 'V', 'U', '1', '\n'};
constexpr int kNotInAlphabet = -1;
constexpr unsigned kBitsPerChar = 6;
constexpr unsigned kBitsPerByte = 8;
// Pending bits never exceed 7 + 6, so 16 bits of accumulator hold them all.
constexpr std::uint32_t kAccumulatorMask = 0xFFFF;

// Value of one character of the URL-safe Base64 alphabet, or kNotInAlphabet.
int char_value(std::uint8_t c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return kNotInAlphabet;
}

bool bytes_equal(Bytes a, const char* b) noexcept {
  const std::size_t b_len = std::strlen(b);
  return a.len == b_len && (b_len == 0 || std::memcmp(a.ptr, b, b_len) == 0);
}

// SHA-256 of the manifest; the provider is closed before the status is tested.
bool manifest_digest(Bytes manifest, std::uint8_t (&digest)[sig::kDigestBytes]) noexcept {
  sig::HashProvider* hasher = nullptr;
  if (sig::open_hash_provider(&hasher) != sig::kSuccess) return false;
  const sig::Status hashed = sig::hash_data(hasher, manifest.ptr, manifest.len, digest, sizeof digest);
  sig::close_hash_provider(hasher);
  return hashed == sig::kSuccess;
}

// Imports the key and verifies; the key is destroyed after verifying and the
// provider closed last, also when the import failed.
bool signature_valid(const OtaKey& key, const std::uint8_t (&digest)[sig::kDigestBytes],
                     const std::uint8_t* signature) noexcept {
  std::uint8_t blob[sig::kPublicBlobBytes];
  sig::make_public_blob(key.x, key.y, blob);
  sig::SignatureProvider* provider = nullptr;
  if (sig::open_signature_provider(&provider) != sig::kSuccess) return false;
  sig::Key* handle = nullptr;
  sig::Status status = sig::import_public_key(provider, blob, sizeof blob, &handle);
  if (status == sig::kSuccess) {
    status = sig::verify_signature(handle, digest, sizeof digest, signature, sig::kSignatureBytes);
    sig::destroy_key(handle);
  }
  sig::close_signature_provider(provider);
  return status == sig::kSuccess;
}

}  // namespace

bool decode_signature_text(Bytes text, std::uint8_t (&out)[kDecodedCapacity],
                           std::size_t* out_len) noexcept {
  std::uint32_t accumulator = 0;
  unsigned pending = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.len; ++i) {
    const int value = char_value(text.ptr[i]);
    if (value == kNotInAlphabet) return false;
    accumulator = ((accumulator << kBitsPerChar) + static_cast<std::uint32_t>(value)) & kAccumulatorMask;
    pending += kBitsPerChar;
    if (pending >= kBitsPerByte) {
      pending -= kBitsPerByte;
      if (n == kDecodedCapacity) return false;  // only a text over 100 characters gets here
      out[n++] = static_cast<std::uint8_t>(accumulator >> pending);
    }
  }
  *out_len = n;
  return true;
}

bool ota_verify(Bytes manifest, Bytes key_id, Bytes signature_text) noexcept {
  // Header and size
  if (manifest.len < kManifestMinBytes || manifest.len > kManifestMaxBytes) return false;
  if (std::memcmp(manifest.ptr, kMagic, kMagicBytes) != 0) return false;

  // Signature text: length first, then the decoding, whose length is judged later
  if (signature_text.len > kSignatureTextMaxBytes) return false;
  std::uint8_t decoded[kDecodedCapacity];
  std::size_t decoded_len = 0;
  if (!decode_signature_text(signature_text, decoded, &decoded_len)) return false;

  // Key id: exact, case-sensitive, first equal entry
  const OtaKey* key = nullptr;
  for (const OtaKey& k : kOtaKeys) {
    if (bytes_equal(key_id, k.id)) {
      key = &k;
      break;
    }
  }
  if (key == nullptr) return false;
  if (decoded_len != sig::kSignatureBytes) return false;

  // Digest of the whole manifest, magic included, then the signature
  std::uint8_t digest[sig::kDigestBytes];
  if (!manifest_digest(manifest, digest)) return false;
  return signature_valid(*key, digest, decoded);
}

}  // namespace update
