// The signature layer on libcrypto 3, the backend everywhere but Windows:
// SHA-256 through a fetched EVP_MD, P-256 keys imported from their raw point
// through OSSL_PARAM, verification of r||s re-encoded as DER (sig_layer.cpp). Every operation
// leaves the thread's libcrypto error queue as it found it: errors queued
// before are kept, its own are dropped. No Ruby in this file.
#include "update/sig_layer.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace update {
namespace sig {

struct HashProvider {
  EVP_MD* md;
};

struct SignatureProvider {
  EVP_PKEY_CTX* keymgmt;  // EC key management, used to build keys from data
};

struct Key {
  EVP_PKEY* pkey;
};

namespace {

// Uncompressed point encoding: the form byte, then X and Y.
constexpr unsigned char kUncompressedForm = 0x04;
constexpr std::size_t kPointBytes = 1 + 2 * kCoordBytes;

// Set at the start of every operation: the errors libcrypto queues during it
// are popped when it ends, on every path; those queued before stay, for
// whoever queued them (the host's own OpenSSL users share this queue).
struct ErrorMark {
  ErrorMark() noexcept { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
  ErrorMark(const ErrorMark&) = delete;
  ErrorMark& operator=(const ErrorMark&) = delete;
};

}  // namespace

Status open_hash_provider(HashProvider** out) noexcept {
  const ErrorMark mark;
  if (out == nullptr) return kInvalidParameter;
  *out = nullptr;
  auto* provider = static_cast<HashProvider*>(OPENSSL_zalloc(sizeof(HashProvider)));
  if (provider == nullptr) return kFailure;
  provider->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (provider->md == nullptr) {
    OPENSSL_free(provider);
    return kFailure;
  }
  *out = provider;
  return kSuccess;
}

Status hash_data(HashProvider* provider, const std::uint8_t* data, std::size_t len,
                 std::uint8_t* digest, std::size_t digest_len) noexcept {
  const ErrorMark mark;
  if (provider == nullptr || digest == nullptr || digest_len != kDigestBytes ||
      (data == nullptr && len != 0)) {
    return kInvalidParameter;
  }
  unsigned int written = 0;
  // EVP_Digest takes the whole length as a size_t: no 32-bit truncation.
  if (EVP_Digest(data, len, digest, &written, provider->md, nullptr) != 1 ||
      written != kDigestBytes) {
    return kFailure;
  }
  return kSuccess;
}

Status close_hash_provider(HashProvider* provider) noexcept {
  const ErrorMark mark;
  if (provider != nullptr) {
    EVP_MD_free(provider->md);
    OPENSSL_free(provider);
  }
  return kSuccess;
}

Status open_signature_provider(SignatureProvider** out) noexcept {
  const ErrorMark mark;
  if (out == nullptr) return kInvalidParameter;
  *out = nullptr;
  auto* provider = static_cast<SignatureProvider*>(OPENSSL_zalloc(sizeof(SignatureProvider)));
  if (provider == nullptr) return kFailure;
  provider->keymgmt = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (provider->keymgmt == nullptr) {
    OPENSSL_free(provider);
    return kFailure;
  }
  *out = provider;
  return kSuccess;
}

Status import_public_key(SignatureProvider* provider, const std::uint8_t* blob,
                         std::size_t blob_len, Key** out) noexcept {
  const ErrorMark mark;
  if (out == nullptr) return kInvalidParameter;
  *out = nullptr;
  if (provider == nullptr || !public_blob_header_valid(blob, blob_len)) return kInvalidParameter;

  // The raw point 04 || X || Y and the curve's name; the import refuses a
  // point that is not on the curve or has a coordinate outside the field.
  unsigned char point[kPointBytes];
  point[0] = kUncompressedForm;
  for (std::size_t i = 0; i < 2 * kCoordBytes; ++i) point[1 + i] = blob[kBlobHeaderBytes + i];
  char group_name[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
      OSSL_PARAM_construct_end(),
  };

  auto* key = static_cast<Key*>(OPENSSL_zalloc(sizeof(Key)));
  if (key == nullptr) return kFailure;
  if (EVP_PKEY_fromdata_init(provider->keymgmt) != 1) {
    OPENSSL_free(key);
    return kFailure;
  }
  if (EVP_PKEY_fromdata(provider->keymgmt, &key->pkey, EVP_PKEY_PUBLIC_KEY, params) != 1 ||
      key->pkey == nullptr) {
    EVP_PKEY_free(key->pkey);
    OPENSSL_free(key);
    return kInvalidParameter;
  }
  *out = key;
  return kSuccess;
}

Status verify_signature(Key* key, const std::uint8_t* digest, std::size_t digest_len,
                        const std::uint8_t* signature, std::size_t signature_len) noexcept {
  const ErrorMark mark;
  if (key == nullptr || digest == nullptr || signature == nullptr ||
      digest_len != kDigestBytes || signature_len != kSignatureBytes) {
    return kInvalidParameter;
  }
  std::uint8_t der[kMaxDerSignatureBytes];
  const std::size_t der_len = der_signature(signature, der);

  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr);
  if (ctx == nullptr) return kFailure;
  Status status = kFailure;
  if (EVP_PKEY_verify_init(ctx) == 1) {
    // 1: valid; 0: does not verify (r or s zero or not below the order
    // included); below 0: an error, also libcrypto's answer when u1*G + u2*Q
    // is the point at infinity (a signature that never verifies).
    const int verdict = EVP_PKEY_verify(ctx, der, der_len, digest, digest_len);
    status = verdict == 1 ? kSuccess : verdict == 0 ? kInvalidSignature : kFailure;
  }
  EVP_PKEY_CTX_free(ctx);
  return status;
}

Status destroy_key(Key* key) noexcept {
  const ErrorMark mark;
  if (key != nullptr) {
    EVP_PKEY_free(key->pkey);
    OPENSSL_free(key);
  }
  return kSuccess;
}

Status close_signature_provider(SignatureProvider* provider) noexcept {
  const ErrorMark mark;
  if (provider != nullptr) {
    EVP_PKEY_CTX_free(provider->keymgmt);
    OPENSSL_free(provider);
  }
  return kSuccess;
}

}  // namespace sig
}  // namespace update
