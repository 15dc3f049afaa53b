// The OpenSSL backend of the signature layer: the update check under failing
// allocations inside libcrypto, libcrypto's error queue after each operation,
// and the curve check against libcrypto's own. Built only with that backend.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "dev_manifest.hpp"
#include "update/ota_verify.hpp"
#include "update/p256_point.hpp"
#include "update/sig_layer.hpp"

namespace update_test {
bool backend_left_clean() { return ERR_peek_error() == 0; }
}  // namespace update_test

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
  const std::string manifest = update_test::kDevManifest;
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

// The curve check agrees with libcrypto's: on points k*G for random k, and on
// the same points with one bit of X or Y flipped.
TEST(Update, PropertiesPointCheckAgreesWithLibcrypto) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  BN_CTX* ctx = BN_CTX_new();
  EC_POINT* point = EC_POINT_new(group);
  BIGNUM* k = BN_new();
  BIGNUM* x = BN_new();
  BIGNUM* y = BN_new();
  BIGNUM* p = BN_new();
  ASSERT_TRUE(group && ctx && point && k && x && y && p);
  ASSERT_EQ(EC_GROUP_get_curve(group, p, nullptr, nullptr, ctx), 1);
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    unsigned char bytes[32];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
    ASSERT_NE(BN_bin2bn(bytes, sizeof bytes, k), nullptr);
    ASSERT_EQ(EC_POINT_mul(group, point, k, nullptr, nullptr, ctx), 1);
    ASSERT_EQ(EC_POINT_get_affine_coordinates(group, point, x, y, ctx), 1);
    unsigned char xy[64];
    BN_bn2binpad(x, xy, 32);
    BN_bn2binpad(y, xy + 32, 32);
    EXPECT_TRUE(sig::p256_point_on_curve(xy, xy + 32)) << "k*G, round " << round;

    const unsigned bit = static_cast<unsigned>(rng() % 512);
    xy[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    BN_bin2bn(xy, 32, x);
    BN_bin2bn(xy + 32, 32, y);
    const bool libcrypto_on = BN_cmp(x, p) < 0 && BN_cmp(y, p) < 0 &&
                              EC_POINT_set_affine_coordinates(group, point, x, y, ctx) == 1;
    ERR_clear_error();
    EXPECT_EQ(sig::p256_point_on_curve(xy, xy + 32), libcrypto_on) << "bit " << bit << ", round " << round;
  }
  BN_free(p);
  BN_free(y);
  BN_free(x);
  BN_free(k);
  EC_POINT_free(point);
  BN_CTX_free(ctx);
  EC_GROUP_free(group);
}

// The host's own libcrypto users share the thread's error queue: an error
// they queued before the check, and a mark they set, are still there after
// it, whatever the check answers; the check leaves none of its own.
TEST(Update, SimpleErrorQueueKept) {
  const std::string manifest = update_test::kDevManifest;
  const std::string text = signature_text_for(manifest);
  std::string forged = text;
  if (!forged.empty()) forged[10] = forged[10] == 'A' ? 'B' : 'A';
  std::uint8_t off_curve[sig::kPublicBlobBytes];
  sig::make_public_blob(update::kOtaKeys[0].x, update::kOtaKeys[0].y, off_curve);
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
         const bool refused = sig::import_public_key(p, off_curve, sizeof off_curve, &key) != sig::kSuccess;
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
