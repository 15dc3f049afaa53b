// The signature layer against an outside suite: Project Wycheproof's ECDSA
// P-256 / SHA-256 vectors with r||s signatures (test/fixtures/wycheproof/),
// every case through the layer's own hash, key import and verification, on
// whichever backend the build uses. Cases that a test platform answers wrong
// by itself are listed in one table below, applied only on that platform and
// printed on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>  // GetModuleHandleW and GetProcAddress, to recognise Wine
#endif

#include "update/sig_layer.hpp"

namespace update_test {
// Defined by the backend's own test file (update_<backend>_test.cpp).
bool backend_left_clean();
}  // namespace update_test

namespace {

namespace sig = update::sig;

// ---- A reader for the JSON of the vector file --------------------------------
// Objects, arrays, strings, numbers and the literals; a number or literal is
// kept as its text, null as an empty one. Escapes in strings: \" \\ \/ \b \f \n \r \t, and \u below 0x80
// (the file has only \n, inside its PEM keys).
struct Json {
  std::string text;               // a string's value, a number's or literal's text
  std::vector<Json> items;        // an array's items, or an object's values
  std::vector<std::string> keys;  // an object's keys, beside its values

  // The member named `key`; a null value when there is none.
  const Json& operator[](const char* key) const {
    static const Json kMissing;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return items[i];
    }
    return kMissing;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  // The whole text as one value; false at the first malformed byte (`offset`).
  bool read(Json* out) {
    return value(out) && (skip_space(), pos_ == s_.size());
  }
  std::size_t offset() const { return pos_; }

 private:
  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) {
      ++pos_;
    }
  }
  bool take(char c) {
    skip_space();
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool value(Json* out) {
    skip_space();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{') return object(out);
    if (c == '[') return array(out);
    if (c == '"') return string(&out->text);
    // A literal or a number: the run of letters, digits and signs, as text.
    const std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '+' ||
                                s_[pos_] == '-' || s_[pos_] == '.')) {
      ++pos_;
    }
    out->text = s_.substr(start, pos_ - start);
    if (out->text == "null") {
      out->text.clear();
      return true;
    }
    if (out->text == "true" || out->text == "false") return true;
    return !out->text.empty() && out->text.find_first_not_of("+-.0123456789Ee") == std::string::npos;
  }

  bool object(Json* out) {
    ++pos_;  // {
    if (take('}')) return true;
    do {
      out->keys.emplace_back();
      out->items.emplace_back();
      skip_space();
      if (!string(&out->keys.back()) || !take(':') || !value(&out->items.back())) return false;
    } while (take(','));
    return take('}');
  }

  bool array(Json* out) {
    ++pos_;  // [
    if (take(']')) return true;
    do {
      out->items.emplace_back();
      if (!value(&out->items.back())) return false;
    } while (take(','));
    return take(']');
  }

  bool string(std::string* out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size()) return false;
        const char e = s_[pos_++];
        const std::string plain = "\"\\/bfnrt";
        const std::string meant = "\"\\/\b\f\n\r\t";
        if (e == 'u') {
          if (pos_ + 4 > s_.size()) return false;
          const unsigned long code = std::stoul(s_.substr(pos_, 4), nullptr, 16);
          if (code >= 0x80) return false;
          c = static_cast<char>(code);
          pos_ += 4;
        } else if (plain.find(e) != std::string::npos) {
          c = meant[plain.find(e)];
        } else {
          return false;
        }
      }
      out->push_back(c);
    }
    if (pos_ >= s_.size()) return false;
    ++pos_;  // "
    return true;
  }

  const std::string& s_;
  std::size_t pos_ = 0;
};

// ---- The cases ----------------------------------------------------------------

// Hex digits to bytes; false on an odd count or a character that is no digit.
bool unhex(const std::string& h, std::vector<std::uint8_t>* out) {
  if (h.size() % 2 != 0 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  out->clear();
  for (std::size_t i = 0; i < h.size(); i += 2) {
    out->push_back(static_cast<std::uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// A coordinate as the blob takes it: 32 bytes, big-endian. The vectors write
// one as the shortest signed big-endian integer, so it may carry a leading
// zero byte or be shorter than 32 bytes. False for a value that needs more.
bool coordinate(std::vector<std::uint8_t> bytes, std::uint8_t (&out)[sig::kCoordBytes]) {
  while (bytes.size() > sig::kCoordBytes && bytes.front() == 0) bytes.erase(bytes.begin());
  if (bytes.size() > sig::kCoordBytes) return false;
  const std::size_t pad = sig::kCoordBytes - bytes.size();
  for (std::size_t i = 0; i < sig::kCoordBytes; ++i) out[i] = i < pad ? 0 : bytes[i - pad];
  return true;
}

struct Vector {
  int id = 0;  // tcId
  std::string comment;
  std::string flags;  // joined with ", "
  bool valid = false;
  std::uint8_t blob[sig::kPublicBlobBytes] = {};
  std::vector<std::uint8_t> msg;
  std::vector<std::uint8_t> rs;
};

struct VectorFile {
  std::string error;   // empty when the file was read whole
  int declared = 0;    // numberOfTests
  std::vector<Vector> vectors;
};

constexpr char kVectorFile[] = "test/fixtures/wycheproof/ecdsa_secp256r1_sha256_p1363_test.json";

// The source tree as the build knows it first (the tests run from anywhere,
// and a Windows program under Wine sees "/" as the root of the current drive,
// Z:); then the working directory, for a tree copied elsewhere.
std::string read_vector_text() {
  for (const std::string& path : {std::string(KADRO_SOURCE_DIR) + "/" + kVectorFile, std::string(kVectorFile)}) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    }
  }
  return {};
}

// Every case of the file with its group's key, or the first thing that did
// not read as expected.
VectorFile load_vectors() {
  VectorFile file;
  const std::string text = read_vector_text();
  if (text.empty()) {
    file.error = std::string("cannot read ") + kVectorFile;
    return file;
  }
  Json root;
  JsonReader reader(text);
  if (!reader.read(&root)) {
    file.error = "malformed JSON at byte " + std::to_string(reader.offset());
    return file;
  }
  if (root["algorithm"].text != "ECDSA") {
    file.error = "not ECDSA vectors";
    return file;
  }
  file.declared = std::atoi(root["numberOfTests"].text.c_str());
  for (const Json& group : root["testGroups"].items) {
    const Json& key = group["publicKey"];
    if (group["type"].text != "EcdsaP1363Verify" || group["sha"].text != "SHA-256" ||
        key["curve"].text != "secp256r1") {
      file.error = "a group of another kind";
      return file;
    }
    std::vector<std::uint8_t> wx, wy;
    std::uint8_t x[sig::kCoordBytes], y[sig::kCoordBytes];
    if (!unhex(key["wx"].text, &wx) || !unhex(key["wy"].text, &wy)) {
      file.error = "a public key that is not hex";
      return file;
    }
    // The group also writes its key as the uncompressed point 04 || X || Y:
    // the coordinates as read must make exactly that.
    std::vector<std::uint8_t> point;
    if (!coordinate(wx, x) || !coordinate(wy, y) || !unhex(key["uncompressed"].text, &point) || point.size() != 1 + 2 * sig::kCoordBytes ||
        point[0] != 0x04 || !std::equal(x, x + sig::kCoordBytes, point.begin() + 1) ||
        !std::equal(y, y + sig::kCoordBytes, point.begin() + 1 + sig::kCoordBytes)) {
      file.error = "wx, wy and uncompressed disagree: " + key["uncompressed"].text;
      return file;
    }
    for (const Json& t : group["tests"].items) {
      Vector v;
      v.id = std::atoi(t["tcId"].text.c_str());
      v.comment = t["comment"].text;
      for (const Json& flag : t["flags"].items) v.flags += (v.flags.empty() ? "" : ", ") + flag.text;
      const std::string& result = t["result"].text;
      if (result != "valid" && result != "invalid") {
        file.error = "tcId " + std::to_string(v.id) + ": result \"" + result + "\"";
        return file;
      }
      v.valid = result == "valid";
      sig::make_public_blob(x, y, v.blob);
      if (!unhex(t["msg"].text, &v.msg) || !unhex(t["sig"].text, &v.rs)) {
        file.error = "tcId " + std::to_string(v.id) + ": msg or sig not hex";
        return file;
      }
      file.vectors.push_back(v);
    }
  }
  return file;
}

// ---- One case through the layer --------------------------------------------------

enum class Stage { kHash, kImport, kVerify };

struct Outcome {
  Stage stage;        // where the sequence stopped (kVerify when it got that far)
  sig::Status status;  // that step's answer
};

const char* stage_name(Stage s) {
  return s == Stage::kHash ? "hash" : s == Stage::kImport ? "import" : "verify";
}

// The check's own sequence: hash the message, import the key, verify r||s.
Outcome run(const Vector& v) {
  std::uint8_t digest[sig::kDigestBytes];
  sig::HashProvider* h = nullptr;
  sig::Status status = sig::open_hash_provider(&h);
  if (status == sig::kSuccess) status = sig::hash_data(h, v.msg.data(), v.msg.size(), digest, sizeof digest);
  sig::close_hash_provider(h);
  if (status != sig::kSuccess) return {Stage::kHash, status};

  sig::SignatureProvider* p = nullptr;
  status = sig::open_signature_provider(&p);
  if (status != sig::kSuccess) return {Stage::kImport, status};
  sig::Key* key = nullptr;
  status = sig::import_public_key(p, v.blob, sizeof v.blob, &key);
  Outcome outcome{Stage::kImport, status};
  if (status == sig::kSuccess) {
    outcome = {Stage::kVerify, sig::verify_signature(key, digest, sizeof digest, v.rs.data(), v.rs.size())};
  }
  sig::destroy_key(key);
  sig::close_signature_provider(p);
  return outcome;
}

// ---- Known platform defects ------------------------------------------------------
// Cases that a test platform's own library answers wrong, whatever we pass it:
// each is listed with the answer the platform gives and why, applies only on
// that platform (recognised at run time), and is printed on every run there.
// On real Windows and with libcrypto none applies: every case must pass.
struct PlatformDefect {
  int id;  // tcId
  Outcome answer;
  const char* reason;
};

const PlatformDefect kWineDefects[] = {
    {204, {Stage::kVerify, sig::kInvalidSignature},
     "Wine's BCryptVerifySignature rejects this valid signature (point duplication during "
     "verification): a fault of Wine's bcrypt, not of the layer"},
};

// The Wine version when this Windows program runs under Wine (Wine's ntdll
// exports wine_get_version; Windows' does not), else null.
const char* wine_version() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  const FARPROC proc = GetProcAddress(ntdll, "wine_get_version");
  if (proc == nullptr) return nullptr;
  using VersionFn = const char* (*)();
  // Through void (*)(), the one pointer type a function pointer may be cast to
  // without a warning for the mismatched signature.
  const char* version = reinterpret_cast<VersionFn>(reinterpret_cast<void (*)()>(proc))();
  return version != nullptr ? version : "?";
#else
  return nullptr;
#endif
}

const char* backend_name() {
#if defined(KADRO_SIG_BACKEND_NAME)
  return KADRO_SIG_BACKEND_NAME;
#elif defined(_WIN32)
  return "CNG";
#else
  return "libcrypto";
#endif
}

// The file read whole: as many cases as it declares, each tcId once.
TEST(Update, SimpleWycheproofFile) {
  const VectorFile file = load_vectors();
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(file.declared, 262);
  EXPECT_EQ(static_cast<int>(file.vectors.size()), file.declared);
  std::set<int> ids;
  int valid = 0;
  for (const Vector& v : file.vectors) {
    EXPECT_TRUE(ids.insert(v.id).second) << "tcId " << v.id << " twice";
    valid += v.valid;
  }
  EXPECT_EQ(ids.size(), file.vectors.size());
  EXPECT_GT(valid, 0);
  EXPECT_LT(valid, static_cast<int>(file.vectors.size()));
}

// Every case answers as the file says: a valid signature verifies; an invalid
// one does not, whatever the step and status that refuse it (import refused,
// wrong length, verification failed; libcrypto answers an error rather than
// "does not verify" when the verification reaches the point at infinity).
TEST(Update, SimpleWycheproofVectors) {
  const VectorFile file = load_vectors();
  ASSERT_EQ(file.error, "");
  ASSERT_FALSE(file.vectors.empty());
  const char* wine = wine_version();

  int as_expected = 0;
  int defects = 0;
  std::string notes;  // one line per platform defect listed for this case, seen or not
  for (const Vector& v : file.vectors) {
    const Outcome got = run(v);
    EXPECT_TRUE(update_test::backend_left_clean()) << "tcId " << v.id;
    const bool verified = got.stage == Stage::kVerify && got.status == sig::kSuccess;
    const PlatformDefect* defect = nullptr;
    if (wine != nullptr) {
      for (const PlatformDefect& d : kWineDefects) {
        if (d.id == v.id) defect = &d;
      }
    }
    const std::string id = "tcId " + std::to_string(v.id);
    if (verified == v.valid) {
      ++as_expected;
      if (defect != nullptr) notes += "  " + id + " is listed as a platform defect but answered as the file says\n";
    } else if (defect != nullptr && defect->answer.stage == got.stage && defect->answer.status == got.status) {
      ++defects;
      notes += "  known platform defect, " + id + ": " + defect->reason + "\n";
    } else {
      ADD_FAILURE() << id << " (" << v.comment << "; " << v.flags << "): the file says "
                    << (v.valid ? "valid" : "invalid") << ", the layer answered status " << got.status << " at "
                    << stage_name(got.stage);
    }
  }
  std::printf("Wycheproof ECDSA P-256 (r||s) on %s%s%s: %d cases, %d as the file says, %d known platform "
              "defect(s)\n%s",
              backend_name(), wine != nullptr ? " under Wine " : "", wine != nullptr ? wine : "",
              static_cast<int>(file.vectors.size()), as_expected, defects, notes.c_str());
  std::fflush(stdout);
  RecordProperty("wycheproof_as_expected", as_expected);
  RecordProperty("wycheproof_known_platform_defects", defects);
}

}  // namespace
