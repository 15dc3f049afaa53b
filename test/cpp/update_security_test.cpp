// The Mac backend of the signature layer (sig_layer_security.cpp), built here
// against the stand-in of its framework functions (security_stand_in.cpp):
// every CoreFoundation object it makes is released exactly once, on every
// path, failing calls of the framework included. update_test.cpp and
// update_wycheproof_test.cpp run through it in the same program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dev_manifest.hpp"
#include "security_stand_in.hpp"
#include "update/apple_crypto.hpp"
#include "update/ota_verify.hpp"
#include "update/sig_layer.hpp"

namespace update_test {
// No object left alive and no misuse; a misuse is reported once, then forgotten.
bool backend_left_clean() {
  const stand_in::Counts c = stand_in::counts();
  if (c.live == 0 && c.faults == 0) return true;
  ADD_FAILURE() << c.live << " object(s) left alive; " << c.faults << " misuse(s), the first: "
                << stand_in::first_fault();
  stand_in::reset_faults();
  return false;
}
}  // namespace update_test

namespace {

using update::Bytes;

bool check(const std::string& manifest, const char* key_id, const std::string& text) {
  return update::ota_verify(Bytes{reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()},
                            Bytes{reinterpret_cast<const std::uint8_t*>(key_id), std::strlen(key_id)},
                            Bytes{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The manifest signed once by the development key "kadro-ota-1".
using update_test::kDevManifest;
using update_test::kDevSignature;

// The stand-in sees what the tests rely on it to see: a leaked object and a
// release too many.
TEST(Update, SimpleStandInSeesLeaksAndDoubleReleases) {
  const std::uint8_t byte = 1;
  const CFDataRef data = CFDataCreate(nullptr, &byte, 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(stand_in::counts().live, 1);
  CFRelease(data);
  EXPECT_EQ(stand_in::counts().live, 0);
  EXPECT_EQ(stand_in::counts().faults, 0);
  CFRelease(data);
  EXPECT_EQ(stand_in::counts().faults, 1) << "a second release of the same object";
  stand_in::reset_faults();
}

// Each creating call of the framework made to fail in turn, from the first
// on, until the check runs without a failure: first that call alone (the
// calls after it succeed, so an object made after a failed one must be
// released too), then that call and every one after it. A failure may only
// turn true into false, and nothing is left alive or released twice on any
// of those paths.
TEST(Update, PropertiesSecurityEveryPathReleases) {
  if (!check(kDevManifest, "kadro-ota-1", kDevSignature))
    GTEST_SKIP() << "this build embeds other keys than the development keys";
  std::string forged = kDevSignature;
  forged[10] = forged[10] == 'A' ? 'B' : 'A';
  struct Mode {
    const char* name;
    void (*fail)(long);
  };
  for (const Mode& mode : {Mode{"only call", stand_in::fail_at}, Mode{"calls from", stand_in::fail_from}}) {
    int false_answers = 0;
    for (long n = 0;; ++n) {
      mode.fail(n);
      const bool valid = check(kDevManifest, "kadro-ota-1", kDevSignature);
      const bool failed = stand_in::failed_any();
      mode.fail(n);
      EXPECT_FALSE(check(kDevManifest, "kadro-ota-1", forged))
          << "forged signature accepted, failing " << mode.name << " " << n;
      stand_in::fail_from(-1);
      EXPECT_TRUE(update_test::backend_left_clean()) << "failing " << mode.name << " " << n;
      if (!valid) {
        ++false_answers;
        EXPECT_TRUE(failed) << "false without a failed call, failing " << mode.name << " " << n;
      }
      if (!failed) {
        EXPECT_TRUE(valid) << "failing " << mode.name << " " << n;
        break;
      }
      ASSERT_LT(n, 100) << "the check never completed";
    }
    // Six creating calls in a check, so six false answers: the attributes,
    // the point's data, the key, the digest's and the signature's data, the
    // verification.
    EXPECT_EQ(false_answers, 6) << "failing " << mode.name;
  }
  EXPECT_TRUE(check(kDevManifest, "kadro-ota-1", kDevSignature)) << "the check works again once the framework does";
}

}  // namespace
