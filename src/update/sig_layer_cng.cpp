// The signature layer on Windows CNG (bcrypt), the backend on Windows:
// BCryptOpenAlgorithmProvider for SHA-256 and ECDSA P-256, BCryptHash in one
// call, BCryptImportKeyPair of the ECC public blob, BCryptVerifySignature of
// r||s. Any status other than success is a failure. No Ruby in this file.
#include "update/sig_layer.hpp"

// clang-format off
#include <windows.h>  // first: bcrypt.h builds on its types
#include <bcrypt.h>
// clang-format on

#include "update/p256_point.hpp"

namespace update {
namespace sig {

struct HashProvider {
  BCRYPT_ALG_HANDLE alg;
};

struct SignatureProvider {
  BCRYPT_ALG_HANDLE alg;
};

struct Key {
  BCRYPT_KEY_HANDLE key;
};

namespace {

// NTSTATUS values that keep their meaning in our statuses.
constexpr NTSTATUS kNtSuccess = 0;
constexpr NTSTATUS kNtInvalidSignature = static_cast<NTSTATUS>(0xC000A000);
constexpr NTSTATUS kNtInvalidParameter = static_cast<NTSTATUS>(0xC000000D);

Status from_nt(NTSTATUS status) noexcept {
  if (status == kNtSuccess) return kSuccess;
  if (status == kNtInvalidSignature) return kInvalidSignature;
  if (status == kNtInvalidParameter) return kInvalidParameter;
  return kFailure;
}

// The handle structs come from the process heap, so that an exhausted memory
// answers a status instead of throwing.
template <typename T>
T* new_handle() noexcept {
  return static_cast<T*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(T)));
}

void free_handle(void* p) noexcept { HeapFree(GetProcessHeap(), 0, p); }

// One byte count as CNG takes it; false beyond 32 bits.
bool as_ulong(std::size_t n, ULONG* out) noexcept {
  if (n > static_cast<std::size_t>(static_cast<ULONG>(-1))) return false;
  *out = static_cast<ULONG>(n);
  return true;
}

Status open_provider(LPCWSTR algorithm, BCRYPT_ALG_HANDLE* alg) noexcept {
  *alg = nullptr;
  const NTSTATUS status = BCryptOpenAlgorithmProvider(alg, algorithm, nullptr, 0);
  if (status == kNtSuccess) return kSuccess;
  *alg = nullptr;
  return kFailure;
}

}  // namespace

Status open_hash_provider(HashProvider** out) noexcept {
  if (out == nullptr) return kInvalidParameter;
  *out = nullptr;
  auto* provider = new_handle<HashProvider>();
  if (provider == nullptr) return kFailure;
  if (open_provider(BCRYPT_SHA256_ALGORITHM, &provider->alg) != kSuccess) {
    free_handle(provider);
    return kFailure;
  }
  *out = provider;
  return kSuccess;
}

Status hash_data(HashProvider* provider, const std::uint8_t* data, std::size_t len,
                 std::uint8_t* digest, std::size_t digest_len) noexcept {
  ULONG data_len = 0;
  if (provider == nullptr || digest == nullptr || digest_len != kDigestBytes ||
      (data == nullptr && len != 0) || !as_ulong(len, &data_len)) {
    return kInvalidParameter;
  }
  // BCryptHash takes non-const input; it does not write to it.
  return from_nt(BCryptHash(provider->alg, nullptr, 0, const_cast<PUCHAR>(data), data_len, digest,
                            static_cast<ULONG>(digest_len)));
}

Status close_hash_provider(HashProvider* provider) noexcept {
  if (provider == nullptr) return kSuccess;
  const NTSTATUS status = BCryptCloseAlgorithmProvider(provider->alg, 0);
  free_handle(provider);
  return from_nt(status);
}

Status open_signature_provider(SignatureProvider** out) noexcept {
  if (out == nullptr) return kInvalidParameter;
  *out = nullptr;
  auto* provider = new_handle<SignatureProvider>();
  if (provider == nullptr) return kFailure;
  if (open_provider(BCRYPT_ECDSA_P256_ALGORITHM, &provider->alg) != kSuccess) {
    free_handle(provider);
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
  // Not every CNG refuses a point off the curve at import; we do, as the
  // interface promises.
  if (!p256_point_on_curve(blob + kBlobHeaderBytes, blob + kBlobHeaderBytes + kCoordBytes)) {
    return kInvalidParameter;
  }

  auto* key = new_handle<Key>();
  if (key == nullptr) return kFailure;
  const NTSTATUS status = BCryptImportKeyPair(provider->alg, nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                              &key->key, const_cast<PUCHAR>(blob),
                                              static_cast<ULONG>(blob_len), 0);
  if (status != kNtSuccess) {
    free_handle(key);
    return from_nt(status);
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
  // Status 0 exactly when r||s verifies; STATUS_INVALID_SIGNATURE otherwise
  // (r or s zero or not below the order included).
  return from_nt(BCryptVerifySignature(key->key, nullptr, const_cast<PUCHAR>(digest),
                                       static_cast<ULONG>(digest_len), const_cast<PUCHAR>(signature),
                                       static_cast<ULONG>(signature_len), 0));
}

Status destroy_key(Key* key) noexcept {
  if (key == nullptr) return kSuccess;
  const NTSTATUS status = BCryptDestroyKey(key->key);
  free_handle(key);
  return from_nt(status);
}

Status close_signature_provider(SignatureProvider* provider) noexcept {
  if (provider == nullptr) return kSuccess;
  const NTSTATUS status = BCryptCloseAlgorithmProvider(provider->alg, 0);
  free_handle(provider);
  return from_nt(status);
}

}  // namespace sig
}  // namespace update
