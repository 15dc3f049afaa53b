// Our own small layer of hash and signature calls for the update check:
// SHA-256 and ECDSA P-256 verification, on the platform's cryptography (CNG
// on Windows: sig_layer_cng.cpp; CommonCrypto and the Security framework on
// macOS: sig_layer_security.cpp; libcrypto elsewhere: sig_layer_openssl.cpp;
// the build picks one). Each operation answers a status, 0 on success; handles
// are opened and released by the caller within one check, and nothing is kept
// between calls. No operation adds to or takes from the thread's libcrypto
// error queue. No Ruby in this file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace update {
namespace sig {

using Status = int;

constexpr Status kSuccess = 0;
constexpr Status kInvalidParameter = 1;  // a null handle, a wrong size or a malformed blob
constexpr Status kInvalidSignature = 2;  // well-formed input that does not verify
constexpr Status kFailure = 3;           // the backend could not do the work (memory, provider)

constexpr std::size_t kDigestBytes = 32;     // SHA-256
constexpr std::size_t kCoordBytes = 32;      // one P-256 coordinate or scalar, big-endian
constexpr std::size_t kSignatureBytes = 64;  // r then s

// Public key blob: magic, key length, X, Y.
constexpr std::uint32_t kPublicP256Magic = 0x31534345;  // "ECS1" as little-endian bytes
constexpr std::size_t kBlobHeaderBytes = 8;             // magic and key length, 4 bytes each
constexpr std::size_t kPublicBlobBytes = kBlobHeaderBytes + 2 * kCoordBytes;  // 72

// Opaque handles; only the backend sees inside.
struct HashProvider;
struct SignatureProvider;
struct Key;

// A SHA-256 provider.
Status open_hash_provider(HashProvider** out) noexcept;
// SHA-256 of `len` bytes in one call; `digest_len` must be 32.
Status hash_data(HashProvider* provider, const std::uint8_t* data, std::size_t len,
                 std::uint8_t* digest, std::size_t digest_len) noexcept;
// Null is accepted and does nothing.
Status close_hash_provider(HashProvider* provider) noexcept;

// An ECDSA P-256 provider.
Status open_signature_provider(SignatureProvider** out) noexcept;
// A public key from the 72-byte blob (magic, key length 32, X, Y); the point
// must lie on the curve.
Status import_public_key(SignatureProvider* provider, const std::uint8_t* blob,
                         std::size_t blob_len, Key** out) noexcept;
// kSuccess exactly when the 64-byte r||s is a valid signature of the 32-byte
// digest under the key. A signature whose verification reaches the point at
// infinity never verifies; libcrypto reports it as an error, so the answer
// there is kFailure rather than kInvalidSignature.
Status verify_signature(Key* key, const std::uint8_t* digest, std::size_t digest_len,
                        const std::uint8_t* signature, std::size_t signature_len) noexcept;
// Null is accepted and does nothing.
Status destroy_key(Key* key) noexcept;
Status close_signature_provider(SignatureProvider* provider) noexcept;

// Builds the 72-byte public blob from X and Y (32 bytes each, big-endian).
void make_public_blob(const std::uint8_t* x, const std::uint8_t* y,
                      std::uint8_t (&blob)[kPublicBlobBytes]) noexcept;
// DER of ECDSA-Sig-Value (a SEQUENCE of the INTEGERs r and s) for two
// 32-byte integers: a 2-byte SEQUENCE header and two INTEGERs of at most 33
// content bytes (a leading zero) plus a 2-byte header each.
constexpr std::size_t kMaxDerSignatureBytes = 2 + 2 * (2 + kCoordBytes + 1);
// Writes the 64-byte r||s as DER into `der` (each INTEGER in its shortest
// form, non-negative) and answers its length, 8 to 72.
std::size_t der_signature(const std::uint8_t* rs, std::uint8_t (&der)[kMaxDerSignatureBytes]) noexcept;

// Whether `blob` is 72 bytes long with the P-256 public magic and key length 32.
bool public_blob_header_valid(const std::uint8_t* blob, std::size_t blob_len) noexcept;

}  // namespace sig
}  // namespace update
