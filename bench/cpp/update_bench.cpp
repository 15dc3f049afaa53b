// ota_verify on the largest manifest (262143 bytes) beside the bare work it
// cannot avoid: SHA-256 of the manifest and one P-256 verification with the
// key already imported. Run from the source tree (the signature is made with
// the development key fixture).
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "update/ota_verify.hpp"
#include "update/sig_layer.hpp"

namespace {

namespace sig = update::sig;

constexpr std::size_t kManifestBytes = update::kManifestMaxBytes;  // 256 KiB less one byte

struct Signed {
  std::string manifest;
  std::vector<unsigned char> der;  // DER signature
  std::vector<unsigned char> rs;   // r||s
  std::string text;                // URL-safe Base64 of r||s
  bool ok = false;
};

Signed make_signed() {
  Signed out;
  out.manifest = "TVU1\n" + std::string(kManifestBytes - 5, 'b');
  BIO* bio = BIO_new_file("test/fixtures/ota/kadro-ota-1.pem", "r");
  if (bio == nullptr) return out;
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (pkey == nullptr) return out;
  out.der.resize(80);
  size_t der_len = out.der.size();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  const bool ok = EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
                  EVP_DigestSign(md, out.der.data(), &der_len,
                                 reinterpret_cast<const unsigned char*>(out.manifest.data()),
                                 out.manifest.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pkey);
  if (!ok) return out;
  out.der.resize(der_len);
  const unsigned char* p = out.der.data();
  ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len));
  out.rs.resize(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(s), out.rs.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(s), out.rs.data() + 32, 32);
  ECDSA_SIG_free(s);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char b : out.rs) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) out.text += kAlphabet[(acc >> (bits -= 6)) & 63];
  }
  if (bits > 0) out.text += kAlphabet[(acc << (6 - bits)) & 63];
  out.ok = true;
  return out;
}

update::Bytes bytes(const std::string& s) {
  return update::Bytes{reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The whole check, key imported afresh each call.
void BM_ota_verify(benchmark::State& state) {
  const Signed s = make_signed();
  const std::string id = "kadro-ota-1";
  if (!s.ok || !update::ota_verify(bytes(s.manifest), bytes(id), bytes(s.text))) {
    state.SkipWithError("signing with the development key fixture failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(update::ota_verify(bytes(s.manifest), bytes(id), bytes(s.text)));
  }
}
BENCHMARK(BM_ota_verify)->Unit(benchmark::kMicrosecond);

// SHA-256 and one verification, key and context prepared outside the loop.
void BM_ota_bare_work(benchmark::State& state) {
  const Signed s = make_signed();
  if (!s.ok) {
    state.SkipWithError("signing with the development key fixture failed");
    return;
  }
  std::uint8_t blob[sig::kPublicBlobBytes];
  sig::make_public_blob(update::kOtaKeys[0].x, update::kOtaKeys[0].y, blob);
  unsigned char point[65] = {0x04};
  std::copy(blob + 8, blob + 72, point + 1);
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("group", group, 0),
                         OSSL_PARAM_construct_octet_string("pub", point, sizeof point),
                         OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_fromdata_init(kctx);
  EVP_PKEY_fromdata(kctx, &pkey, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
  EVP_PKEY_verify_init(vctx);
  const EVP_MD* sha256 = EVP_sha256();
  for (auto _ : state) {
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest(s.manifest.data(), s.manifest.size(), digest, &n, sha256, nullptr);
    const int ok = EVP_PKEY_verify(vctx, s.der.data(), s.der.size(), digest, n);
    if (ok != 1) state.SkipWithError("bare verification failed");
    benchmark::DoNotOptimize(ok);
  }
  EVP_PKEY_CTX_free(vctx);
  EVP_PKEY_free(pkey);
  EVP_PKEY_CTX_free(kctx);
}
BENCHMARK(BM_ota_bare_work)->Unit(benchmark::kMicrosecond);

// Key import alone: signature provider opened, key imported from the blob,
// both released; the main cost the check pays beyond the bare work.
void BM_ota_key_import(benchmark::State& state) {
  std::uint8_t blob[sig::kPublicBlobBytes];
  sig::make_public_blob(update::kOtaKeys[0].x, update::kOtaKeys[0].y, blob);
  for (auto _ : state) {
    sig::SignatureProvider* p = nullptr;
    sig::open_signature_provider(&p);
    sig::Key* key = nullptr;
    benchmark::DoNotOptimize(sig::import_public_key(p, blob, sizeof blob, &key));
    sig::destroy_key(key);
    sig::close_signature_provider(p);
  }
}
BENCHMARK(BM_ota_key_import)->Unit(benchmark::kMicrosecond);

}  // namespace
