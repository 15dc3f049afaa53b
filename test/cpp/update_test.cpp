// The signature layer with a key of its own, the built-in key table, and the
// update check under failing allocations inside libcrypto: what Ruby cannot
// reach.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "update/ota_verify.hpp"
#include "update/sig_layer.hpp"

namespace {

using update::Bytes;
namespace sig = update::sig;

// ---- Allocation failure injection -------------------------------------------
// libcrypto's allocator is replaced before its first allocation (static
// initialisation); while g_fail_from >= 0, every allocation from that count on
// fails, as in a process that has run out of memory.
long g_fail_from = -1;
long g_alloc_count = 0;
bool g_failed_any = false;

bool should_fail() {
  if (g_fail_from < 0) return false;
  if (g_alloc_count++ < g_fail_from) return false;
  g_failed_any = true;
  return true;
}
void* test_malloc(std::size_t n, const char*, int) { return should_fail() ? nullptr : std::malloc(n); }
void* test_realloc(void* p, std::size_t n, const char*, int) {
  return should_fail() ? nullptr : std::realloc(p, n);
}
void test_free(void* p, const char*, int) { std::free(p); }
const bool g_allocator_installed = CRYPTO_set_mem_functions(test_malloc, test_realloc, test_free) == 1;

// ---- A key of the test's own: a signature of "sample" made by the openssl
// command-line tool, and the key's public point.
std::vector<std::uint8_t> hex(const char* h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; h[i] != '\0' && h[i + 1] != '\0'; i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(h + i, 2), nullptr, 16)));
  }
  return out;
}

const std::vector<std::uint8_t> kX = hex("a7fd217f1500b632d915b3203de853289ed51426705b55c5795784d7c635c4d4");
const std::vector<std::uint8_t> kY = hex("87e4341818db5a1b8497c3e58afb31e46b3a1ce931e402d727f12edcb30781f9");
const std::vector<std::uint8_t> kRs = hex(
    "aed6204e187ed2e9980959e8fedcd336a78001227fcd710b1700e8280da212d7"
    "f1192fdeab861301455aec03f7c99f98fa61acef8e779154513d89d35022248e");
const std::string kMessage = "sample";
// SHA-256("sample"), from the same tool.
const std::vector<std::uint8_t> kSampleDigest =
    hex("af2bdbe1aa9b6ec1e2ade1d694f41fc71a831d0268e9891562113d8a62add1bf");

std::vector<std::uint8_t> digest_of(const std::string& data, sig::Status* status) {
  std::vector<std::uint8_t> digest(sig::kDigestBytes);
  sig::HashProvider* h = nullptr;
  *status = sig::open_hash_provider(&h);
  if (*status == sig::kSuccess) {
    *status = sig::hash_data(h, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                             digest.data(), digest.size());
  }
  sig::close_hash_provider(h);
  return digest;
}

// The whole sequence of the check on our own key: import, verify, release.
sig::Status verify_with(const std::vector<std::uint8_t>& blob, const std::vector<std::uint8_t>& digest,
                        const std::vector<std::uint8_t>& rs) {
  sig::SignatureProvider* p = nullptr;
  sig::Status status = sig::open_signature_provider(&p);
  if (status != sig::kSuccess) return status;
  sig::Key* key = nullptr;
  status = sig::import_public_key(p, blob.data(), blob.size(), &key);
  if (status == sig::kSuccess) {
    status = sig::verify_signature(key, digest.data(), digest.size(), rs.data(), rs.size());
    sig::destroy_key(key);
  }
  sig::close_signature_provider(p);
  return status;
}

std::vector<std::uint8_t> own_blob() {
  std::uint8_t blob[sig::kPublicBlobBytes];
  sig::make_public_blob(kX.data(), kY.data(), blob);
  return std::vector<std::uint8_t>(blob, blob + sizeof blob);
}

TEST(Update, SimpleHash) {
  sig::Status status = -1;
  EXPECT_EQ(digest_of(kMessage, &status), kSampleDigest);
  EXPECT_EQ(status, sig::kSuccess);

  std::uint8_t digest[sig::kDigestBytes];
  sig::HashProvider* h = nullptr;
  ASSERT_EQ(sig::open_hash_provider(&h), sig::kSuccess);
  EXPECT_NE(sig::hash_data(h, nullptr, 1, digest, sizeof digest), sig::kSuccess) << "null data";
  EXPECT_NE(sig::hash_data(h, digest, 1, digest, 31), sig::kSuccess) << "short digest buffer";
  sig::close_hash_provider(h);
  EXPECT_NE(sig::hash_data(nullptr, digest, 1, digest, sizeof digest), sig::kSuccess) << "no provider";
}

TEST(Update, SimpleBlobLayout) {
  const std::vector<std::uint8_t> blob = own_blob();
  ASSERT_EQ(blob.size(), 72u);
  const std::uint8_t header[8] = {'E', 'C', 'S', '1', 32, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(blob.data(), header, sizeof header));
  EXPECT_TRUE(std::equal(kX.begin(), kX.end(), blob.begin() + 8));
  EXPECT_TRUE(std::equal(kY.begin(), kY.end(), blob.begin() + 40));
}

TEST(Update, SimpleKnownVector) {
  const std::vector<std::uint8_t> blob = own_blob();
  EXPECT_EQ(verify_with(blob, kSampleDigest, kRs), sig::kSuccess);

  sig::Status status = -1;
  EXPECT_EQ(verify_with(blob, digest_of("samplf", &status), kRs), sig::kInvalidSignature)
      << "one byte of the message changed";
  for (std::size_t i : {0u, 31u, 32u, 63u}) {
    std::vector<std::uint8_t> rs = kRs;
    rs[i] ^= 0x01;
    EXPECT_EQ(verify_with(blob, kSampleDigest, rs), sig::kInvalidSignature) << "signature byte " << i;
  }
  std::vector<std::uint8_t> truncated(kRs.begin(), kRs.end() - 1);
  EXPECT_EQ(verify_with(blob, kSampleDigest, truncated), sig::kInvalidParameter) << "63-byte signature";
  EXPECT_EQ(verify_with(blob, kSampleDigest, {}), sig::kInvalidParameter) << "empty signature";
  std::vector<std::uint8_t> short_digest(kSampleDigest.begin(), kSampleDigest.end() - 1);
  EXPECT_EQ(verify_with(blob, short_digest, kRs), sig::kInvalidParameter) << "31-byte digest";
  EXPECT_EQ(sig::verify_signature(nullptr, kSampleDigest.data(), 32, kRs.data(), 64), sig::kInvalidParameter);
}

TEST(Update, SimpleMalformedBlobs) {
  const std::vector<std::uint8_t> good = own_blob();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> blob;
  };
  std::vector<Case> cases = {{"empty", {}}, {"truncated", {good.begin(), good.end() - 1}}};
  cases.push_back({"one byte longer", good});
  cases.back().blob.push_back(0);
  cases.push_back({"private-key magic ECS2", good});
  cases.back().blob[3] = '2';
  cases.push_back({"key length 31", good});
  cases.back().blob[4] = 31;
  cases.push_back({"key length 32 << 8", good});
  cases.back().blob[4] = 0, cases.back().blob[5] = 32;
  cases.push_back({"point off the curve", good});
  cases.back().blob[71] ^= 0x01;
  cases.push_back({"X and Y zero", good});
  std::fill(cases.back().blob.begin() + 8, cases.back().blob.end(), 0);
  cases.push_back({"X all ones (outside the field)", good});
  std::fill(cases.back().blob.begin() + 8, cases.back().blob.begin() + 40, 0xFF);

  for (const Case& c : cases) {
    sig::SignatureProvider* p = nullptr;
    ASSERT_EQ(sig::open_signature_provider(&p), sig::kSuccess);
    sig::Key* key = reinterpret_cast<sig::Key*>(&p);  // must be reset to null on failure
    EXPECT_NE(sig::import_public_key(p, c.blob.data(), c.blob.size(), &key), sig::kSuccess) << c.what;
    EXPECT_EQ(key, nullptr) << c.what;
    sig::close_signature_provider(p);
    EXPECT_EQ(ERR_peek_error(), 0u) << "error left queued: " << c.what;
  }
}

// Both built-in keys are points on the curve (a bad key file would make
// every manifest fail).
TEST(Update, SimpleBuiltInKeysImport) {
  for (const update::OtaKey& k : update::kOtaKeys) {
    std::uint8_t blob[sig::kPublicBlobBytes];
    sig::make_public_blob(k.x, k.y, blob);
    sig::SignatureProvider* p = nullptr;
    ASSERT_EQ(sig::open_signature_provider(&p), sig::kSuccess);
    sig::Key* key = nullptr;
    EXPECT_EQ(sig::import_public_key(p, blob, sizeof blob, &key), sig::kSuccess) << k.id;
    sig::destroy_key(key);
    sig::close_signature_provider(p);
  }
  EXPECT_STREQ(update::kOtaKeys[0].id, "kadro-ota-1");
  EXPECT_STREQ(update::kOtaKeys[1].id, "kadro-ota-2");
}

// ---- The whole check with failing allocations -------------------------------

// A manifest signed with the development key "kadro-ota-1", read from the
// fixture at run time (the tests run from the source tree); empty when the
// fixture is missing or the build embeds other keys.
std::string signature_text_for(const std::string& manifest) {
  BIO* bio = BIO_new_file("test/fixtures/ota/kadro-ota-1.pem", "r");
  if (bio == nullptr) return {};
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (pkey == nullptr) return {};
  unsigned char der[80];
  size_t der_len = sizeof der;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  const bool signed_ok = EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
                         EVP_DigestSign(md, der, &der_len,
                                        reinterpret_cast<const unsigned char*>(manifest.data()),
                                        manifest.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pkey);
  if (!signed_ok) return {};
  const unsigned char* p = der;
  ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len));
  unsigned char rs[64];
  BN_bn2binpad(ECDSA_SIG_get0_r(s), rs, 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(s), rs + 32, 32);
  ECDSA_SIG_free(s);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char b : rs) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) text += kAlphabet[(acc >> (bits -= 6)) & 63];
  }
  if (bits > 0) text += kAlphabet[(acc << (6 - bits)) & 63];
  return text;
}

bool check(const std::string& manifest, const std::string& text) {
  return update::ota_verify(Bytes{reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()},
                            Bytes{reinterpret_cast<const std::uint8_t*>("kadro-ota-1"), 11},
                            Bytes{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Every allocation from the n-th on fails, for n = 0, 1, ... until the check
// completes without a failure. A failed allocation may only ever turn true
// into false; handles are released on each path (the sanitizer build's leak
// check watches), and no error stays queued.
TEST(Update, PropertiesExhaustedMemory) {
  if (!g_allocator_installed) GTEST_SKIP() << "libcrypto allocated before the test allocator was set";
  const std::string manifest = "TVU1\nchannel=stable\n";
  const std::string text = signature_text_for(manifest);
  if (text.empty() || !check(manifest, text)) GTEST_SKIP() << "development key fixture not usable here";
  std::string forged = text;
  forged[10] = forged[10] == 'A' ? 'B' : 'A';

  int false_answers = 0;
  for (long n = 0;; ++n) {
    g_alloc_count = 0;
    g_failed_any = false;
    g_fail_from = n;
    const bool valid = check(manifest, text);
    const bool failed = g_failed_any;
    g_alloc_count = 0;
    const bool forged_valid = check(manifest, forged);
    g_fail_from = -1;

    EXPECT_FALSE(forged_valid) << "forged signature accepted, allocations failing from " << n;
    EXPECT_EQ(ERR_peek_error(), 0u) << "error left queued, allocations failing from " << n;
    if (!valid) {
      ++false_answers;
      EXPECT_TRUE(failed) << "false without a failed allocation at " << n;
    }
    if (!failed) {
      EXPECT_TRUE(valid) << "allocations failing from " << n;
      break;
    }
    ASSERT_LT(n, 10000) << "the check never completed";
  }
  EXPECT_GT(false_answers, 0) << "no allocation failure was ever seen as false";
  EXPECT_TRUE(check(manifest, text)) << "the check works again once memory is back";
}

// The host's own libcrypto users share the thread's error queue: an error
// they queued before the check, and a mark they set, are still there after
// it, whatever the check answers; the check leaves none of its own.
TEST(Update, SimpleErrorQueueKept) {
  const std::string manifest = "TVU1\nchannel=stable\n";
  const std::string text = signature_text_for(manifest);
  std::string forged = text;
  if (!forged.empty()) forged[10] = forged[10] == 'A' ? 'B' : 'A';
  std::vector<std::uint8_t> off_curve = own_blob();
  off_curve[71] ^= 0x01;

  struct Case {
    const char* what;
    std::function<bool()> run;  // true when the call answered as expected
  };
  const Case cases[] = {
      {"valid signature", [&] { return text.empty() || check(manifest, text); }},
      {"forged signature", [&] { return !check(manifest, forged.empty() ? std::string(86, 'B') : forged); }},
      {"r and s zero", [&] { return !check(manifest, std::string(86, 'A')); }},
      {"no magic", [&] { return !check("TVU2\nx", text); }},
      {"point off the curve", [&] {
         sig::SignatureProvider* p = nullptr;
         if (sig::open_signature_provider(&p) != sig::kSuccess) return false;
         sig::Key* key = nullptr;
         const bool refused = sig::import_public_key(p, off_curve.data(), off_curve.size(), &key) != sig::kSuccess;
         sig::close_signature_provider(p);
         return refused;
       }},
  };
  constexpr int kHostReason = 77;  // any reason code of the user library
  for (const Case& c : cases) {
    ERR_clear_error();
    ERR_raise(ERR_LIB_USER, kHostReason);
    ERR_set_mark();
    EXPECT_TRUE(c.run()) << c.what;
    const unsigned long last = ERR_peek_last_error();
    EXPECT_EQ(ERR_GET_REASON(last), kHostReason) << "an error of the check left queued: " << c.what;
    EXPECT_EQ(ERR_pop_to_mark(), 1) << "the host's mark is gone: " << c.what;
    const unsigned long first = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(first), ERR_LIB_USER) << c.what;
    EXPECT_EQ(ERR_GET_REASON(first), kHostReason) << c.what;
    EXPECT_EQ(ERR_get_error(), 0u) << "an error of the check left queued: " << c.what;
  }
}

}  // namespace
