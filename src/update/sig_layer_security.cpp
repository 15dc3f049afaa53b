// The signature layer on the Mac's own cryptography, the backend on macOS:
// SHA-256 from CommonCrypto (CC_SHA256, in libSystem), P-256 keys made with
// SecKeyCreateWithData from the uncompressed point 04 || X || Y, and
// SecKeyVerifySignature of the digest with r||s re-encoded as DER. Every
// CoreFoundation object made here (data, dictionary, key, error) is released
// on every path; any failure is a failure status. The declarations are our
// own (update/apple_crypto.hpp); the tests build this file against a
// stand-in of those functions. No Ruby in this file.
#include <cstdlib>

#include "update/apple_crypto.hpp"
#include "update/p256_point.hpp"
#include "update/sig_layer.hpp"

namespace update {
namespace sig {

// CommonCrypto needs no provider: the handle only marks an open one.
struct HashProvider {
  int open;
};

struct SignatureProvider {
  CFDictionaryRef attributes;  // a P-256 public key's type and class
};

struct Key {
  SecKeyRef key;
};

namespace {

constexpr UInt8 kUncompressedForm = 0x04;
constexpr std::size_t kPointBytes = 1 + 2 * kCoordBytes;

// The handle structs come from malloc, so that an exhausted memory answers
// a status instead of throwing.
template <typename T>
T* new_handle() noexcept {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

void release(CFTypeRef object) noexcept {
  if (object != nullptr) CFRelease(object);
}

CFDataRef data_of(const std::uint8_t* bytes, std::size_t len) noexcept {
  return CFDataCreate(nullptr, bytes, static_cast<CFIndex>(len));
}

}  // namespace

Status open_hash_provider(HashProvider** out) noexcept {
  if (out == nullptr) return kInvalidParameter;
  *out = new_handle<HashProvider>();
  if (*out == nullptr) return kFailure;
  (*out)->open = 1;
  return kSuccess;
}

Status hash_data(HashProvider* provider, const std::uint8_t* data, std::size_t len,
                 std::uint8_t* digest, std::size_t digest_len) noexcept {
  if (provider == nullptr || digest == nullptr || digest_len != kDigestBytes ||
      (data == nullptr && len != 0) || len > static_cast<CC_LONG>(-1)) {
    return kInvalidParameter;
  }
  static const std::uint8_t kNothing = 0;
  CC_SHA256(data != nullptr ? data : &kNothing, static_cast<CC_LONG>(len), digest);
  return kSuccess;
}

Status close_hash_provider(HashProvider* provider) noexcept {
  std::free(provider);
  return kSuccess;
}

Status open_signature_provider(SignatureProvider** out) noexcept {
  if (out == nullptr) return kInvalidParameter;
  *out = nullptr;
  auto* provider = new_handle<SignatureProvider>();
  if (provider == nullptr) return kFailure;
  const void* keys[] = {kSecAttrKeyType, kSecAttrKeyClass};
  const void* values[] = {kSecAttrKeyTypeECSECPrimeRandom, kSecAttrKeyClassPublic};
  provider->attributes = CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  if (provider->attributes == nullptr) {
    std::free(provider);
    return kFailure;
  }
  *out = provider;
  return kSuccess;
}

Status import_public_key(SignatureProvider* provider, const std::uint8_t* blob,
                         std::size_t blob_len, Key** out) noexcept {
  if (out == nullptr) return kInvalidParameter;
  *out = nullptr;
  if (provider == nullptr || !public_blob_header_valid(blob, blob_len)) return kInvalidParameter;
  // The framework's own checks of an imported point are not documented: the
  // layer's promise (a point of the curve, coordinates in the field) is kept here.
  if (!p256_point_on_curve(blob + kBlobHeaderBytes, blob + kBlobHeaderBytes + kCoordBytes)) {
    return kInvalidParameter;
  }
  std::uint8_t point[kPointBytes];
  point[0] = kUncompressedForm;
  for (std::size_t i = 0; i < 2 * kCoordBytes; ++i) point[1 + i] = blob[kBlobHeaderBytes + i];

  auto* key = new_handle<Key>();
  if (key == nullptr) return kFailure;
  const CFDataRef data = data_of(point, sizeof point);
  CFErrorRef error = nullptr;
  if (data != nullptr) key->key = SecKeyCreateWithData(data, provider->attributes, &error);
  release(data);
  release(error);
  if (key->key == nullptr) {
    std::free(key);
    return data == nullptr ? kFailure : kInvalidParameter;
  }
  *out = key;
  return kSuccess;
}

Status verify_signature(Key* key, const std::uint8_t* digest, std::size_t digest_len,
                        const std::uint8_t* signature, std::size_t signature_len) noexcept {
  if (key == nullptr || digest == nullptr || signature == nullptr ||
      digest_len != kDigestBytes || signature_len != kSignatureBytes) {
    return kInvalidParameter;
  }
  std::uint8_t der[kMaxDerSignatureBytes];
  const std::size_t der_len = der_signature(signature, der);
  const CFDataRef signed_data = data_of(digest, digest_len);
  const CFDataRef der_data = data_of(der, der_len);
  Status status = kFailure;
  if (signed_data != nullptr && der_data != nullptr) {
    CFErrorRef error = nullptr;
    // False for a signature that does not verify (r or s zero or not below
    // the order included) and for any other failure alike.
    const Boolean valid = SecKeyVerifySignature(key->key, kSecKeyAlgorithmECDSASignatureDigestX962SHA256,
                                                signed_data, der_data, &error);
    release(error);
    status = valid ? kSuccess : kInvalidSignature;
  }
  release(der_data);
  release(signed_data);
  return status;
}

Status destroy_key(Key* key) noexcept {
  if (key != nullptr) {
    release(key->key);
    std::free(key);
  }
  return kSuccess;
}

Status close_signature_provider(SignatureProvider* provider) noexcept {
  if (provider != nullptr) {
    release(provider->attributes);
    std::free(provider);
  }
  return kSuccess;
}

}  // namespace sig
}  // namespace update
