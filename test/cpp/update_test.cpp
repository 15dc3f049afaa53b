// The signature layer with a key of its own, the built-in key table and the
// curve check, on whichever backend the build uses: what Ruby cannot reach.
// Tests of one backend only are in update_<backend>_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dev_manifest.hpp"
#include "update/ota_verify.hpp"
#include "update/p256_point.hpp"
#include "update/sig_layer.hpp"

namespace update_test {
// Defined by the backend's own test file: whether the backend was left as it
// was before the call (libcrypto: no error queued).
bool backend_left_clean();
}  // namespace update_test

namespace {

using update::Bytes;
namespace sig = update::sig;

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
    EXPECT_TRUE(update_test::backend_left_clean()) << c.what;
  }
}

// r||s in DER as every backend but CNG takes it: each INTEGER in its
// shortest form, with a zero byte before a top bit that is set.
TEST(Update, SimpleDerSignature) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> rs;
    std::vector<std::uint8_t> der;
  };
  const auto rs_of = [](std::vector<std::uint8_t> r, std::vector<std::uint8_t> s) {
    r.insert(r.begin(), 32 - r.size(), 0);  // right-aligned in 32 bytes
    s.insert(s.begin(), 32 - s.size(), 0);
    r.insert(r.end(), s.begin(), s.end());
    return r;
  };
  const std::vector<std::uint8_t> ones(32, 0xFF);
  std::vector<std::uint8_t> top_clear = ones;
  top_clear[0] = 0x7F;
  std::vector<std::uint8_t> ones_der = {0x30, 0x45, 0x02, 0x20};
  ones_der.insert(ones_der.end(), top_clear.begin(), top_clear.end());
  ones_der.insert(ones_der.end(), {0x02, 0x21, 0x00});
  ones_der.insert(ones_der.end(), ones.begin(), ones.end());
  std::vector<std::uint8_t> second_byte_der = {0x30, 0x25, 0x02, 0x20, 0x00, 0x80};
  second_byte_der.insert(second_byte_der.end(), 30, 0x00);
  second_byte_der.insert(second_byte_der.end(), {0x02, 0x01, 0x05});
  std::vector<std::uint8_t> second_byte(31, 0);
  second_byte[0] = 0x80;
  const Case cases[] = {
      {"r and s zero: one content byte each", rs_of({}, {}), {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}},
      {"small values", rs_of({0x01}, {0x7F}), {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x7F}},
      {"a set top bit gets a zero byte", rs_of({0x80}, {0x01, 0x00}),
       {0x30, 0x08, 0x02, 0x02, 0x00, 0x80, 0x02, 0x02, 0x01, 0x00}},
      {"r's first byte zero, its second's top bit set", rs_of(second_byte, {0x05}), second_byte_der},
      {"r of 32 bytes, s of 33 with its zero byte", rs_of(top_clear, ones), ones_der},
  };
  for (const Case& c : cases) {
    std::uint8_t der[sig::kMaxDerSignatureBytes];
    const std::size_t len = sig::der_signature(c.rs.data(), der);
    EXPECT_EQ(std::vector<std::uint8_t>(der, der + len), c.der) << c.what;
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

// The whole check on the backend the build uses, with the manifest signed
// once by the development key "kadro-ota-1" (dev_manifest.hpp).
TEST(Update, SimpleDevelopmentKeyManifest) {
  const std::vector<std::uint8_t> dev_x = hex("e5b16fe3cbf488c002c040926ef98d6e5a164a10a16faf5c755444d759b84be8");
  if (!std::equal(dev_x.begin(), dev_x.end(), update::kOtaKeys[0].x)) {
    GTEST_SKIP() << "this build embeds other keys than the development keys";
  }
  const std::string manifest = update_test::kDevManifest;
  const std::string text = update_test::kDevSignature;
  const auto check = [](const std::string& m, const char* id, const std::string& t) {
    return update::ota_verify(Bytes{reinterpret_cast<const std::uint8_t*>(m.data()), m.size()},
                              Bytes{reinterpret_cast<const std::uint8_t*>(id), std::strlen(id)},
                              Bytes{reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
  };
  EXPECT_TRUE(check(manifest, "kadro-ota-1", text));
  EXPECT_FALSE(check("TVU1\nchannel=stablf\n", "kadro-ota-1", text)) << "one byte of the body changed";
  EXPECT_FALSE(check(manifest, "kadro-ota-2", text)) << "the other key";
  std::string forged = text;
  forged[10] = forged[10] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(check(manifest, "kadro-ota-1", forged)) << "one character of the signature changed";
}

// The curve equation on its own: points of the curve pass, anything else fails.
TEST(Update, SimplePointOnCurve) {
  // The generator of P-256, from the curve's definition.
  const std::vector<std::uint8_t> gx = hex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
  const std::vector<std::uint8_t> gy = hex("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
  // The field prime p, and the point of the curve whose X is 0 (its Y is the
  // square root of b that is below p / 2).
  const std::vector<std::uint8_t> p = hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
  const std::vector<std::uint8_t> zero(32, 0);
  const std::vector<std::uint8_t> y0 = hex("66485c780e2f83d72433bd5d84a06bb6541c2af31dae871728bf856a174f93f4");
  std::vector<std::uint8_t> gy_neg(32);  // p - gy: the point -G
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    const int d = p[i] - gy[i] - borrow;
    gy_neg[i] = static_cast<std::uint8_t>(d & 0xFF);
    borrow = d < 0;
  }
  std::vector<std::uint8_t> flipped(kY);
  flipped[31] ^= 0x01;
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>& x;
    const std::vector<std::uint8_t>& y;
    bool on;
  };
  const Case cases[] = {
      {"G", gx, gy, true},
      {"-G", gx, gy_neg, true},
      {"own key", kX, kY, true},
      {"(0, y0)", zero, y0, true},
      {"X = p: the residue 0, but outside the field", p, y0, false},
      {"Y changed in its last bit", kX, flipped, false},
      {"(0, 0)", zero, zero, false},
      {"G with X and Y swapped", gy, gx, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sig::p256_point_on_curve(c.x.data(), c.y.data()), c.on) << c.what;
  for (const update::OtaKey& k : update::kOtaKeys) EXPECT_TRUE(sig::p256_point_on_curve(k.x, k.y)) << k.id;
}

}  // namespace
