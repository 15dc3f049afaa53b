// A stand-in for the CoreFoundation, Security framework and CommonCrypto
// functions that the Mac signature backend calls (update/apple_crypto.hpp),
// done with libcrypto, so that the backend's own source runs in the tests on
// this machine. It keeps the documented semantics the backend relies on:
// - CFDataCreate copies the bytes; CFDictionaryCreate with the CFType
//   callbacks retains its keys and values and releases them with itself;
//   every object starts with one reference and CFRelease drops one (null is
//   a misuse: the framework crashes on it).
// - SecKeyCreateWithData takes a P-256 public key as 04 || X || Y with the
//   attributes key type ECSECPrimeRandom and key class public, and refuses a
//   point off the curve; SecKeyVerifySignature with the algorithm
//   ECDSASignatureDigestX962SHA256 takes a 32-byte digest and the signature
//   in DER, strictly (libcrypto re-encodes it and compares). Both answer a
//   failure with a new CFError in *error, which the caller releases.
// - CC_SHA256 hashes into 32 bytes and returns its digest pointer.
// Every object made is counted, and a released object stays recognisable,
// so that a leak (a live object after a check) and a release too many show
// in stand_in::counts(). Test code only.
#include "security_stand_in.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "update/apple_crypto.hpp"

namespace {

enum class Kind { kString, kData, kDictionary, kKey, kError };

constexpr unsigned kMagic = 0x5ec57a1d;

struct Object {
  unsigned magic = kMagic;
  Kind kind;
  long refs = 1;
  bool immortal = false;  // the framework's constants
  std::vector<unsigned char> bytes;                     // data
  std::vector<std::pair<Object*, Object*>> entries;     // dictionary
  EVP_PKEY* pkey = nullptr;                              // key
  explicit Object(Kind k) : kind(k) {}
};

long g_created = 0;
long g_live = 0;
long g_faults = 0;
std::string g_first_fault;
long g_fail_from = -1;   // the first creating call that fails, or -1
bool g_fail_once = false;  // only that one
long g_calls = 0;
bool g_failed_any = false;

void fault(const std::string& what) {
  if (g_faults++ == 0) g_first_fault = what;
}

// Whether the next creating call fails.
bool should_fail() {
  if (g_fail_from < 0) return false;
  const long call = g_calls++;
  if (call < g_fail_from || (g_fail_once && call > g_fail_from)) return false;
  g_failed_any = true;
  return true;
}

// Every object made, released or not: a released object is never freed, so
// that a release too many still finds it (the tests make a few thousand).
std::vector<std::unique_ptr<Object>> g_made;

// A new object of one reference.
Object* make(Kind kind) {
  ++g_created;
  ++g_live;
  g_made.push_back(std::make_unique<Object>(kind));
  return g_made.back().get();
}

// The live object behind `p` of kind `kind`, or null (a misuse, recorded).
Object* object_of(const void* p, Kind kind, const char* what) {
  auto* o = static_cast<Object*>(const_cast<void*>(p));
  if (o == nullptr || o->magic != kMagic) {
    fault(std::string(what) + ": not an object of the stand-in");
    return nullptr;
  }
  if (o->kind != kind) {
    fault(std::string(what) + ": an object of another type");
    return nullptr;
  }
  if (o->refs <= 0 && !o->immortal) {
    fault(std::string(what) + ": an object already released");
    return nullptr;
  }
  return o;
}

void retain(Object* o) {
  if (!o->immortal) ++o->refs;
}

void set_error(CFErrorRef* error) {
  if (error != nullptr) *error = reinterpret_cast<CFErrorRef>(make(Kind::kError));
}

Object g_strings[] = {Object(Kind::kString), Object(Kind::kString), Object(Kind::kString),
                      Object(Kind::kString), Object(Kind::kString)};
const bool g_immortal = [] {
  for (Object& s : g_strings) s.immortal = true;
  return true;
}();

CFStringRef string_at(int i) { return reinterpret_cast<CFStringRef>(&g_strings[i]); }

// The value of `key` in a dictionary, or null.
const Object* lookup(const Object* dict, CFStringRef key) {
  for (const auto& e : dict->entries) {
    if (e.first == reinterpret_cast<const Object*>(key)) return e.second;
  }
  return nullptr;
}

}  // namespace

struct CFDictionaryKeyCallBacks {
  int tag;
};
struct CFDictionaryValueCallBacks {
  int tag;
};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {1};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {2};

const CFStringRef kSecAttrKeyType = string_at(0);
const CFStringRef kSecAttrKeyTypeECSECPrimeRandom = string_at(1);
const CFStringRef kSecAttrKeyClass = string_at(2);
const CFStringRef kSecAttrKeyClassPublic = string_at(3);
const SecKeyAlgorithm kSecKeyAlgorithmECDSASignatureDigestX962SHA256 = string_at(4);

CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length) {
  if (allocator != nullptr) fault("CFDataCreate: an allocator the stand-in does not know");
  if (length < 0 || (bytes == nullptr && length > 0)) {
    fault("CFDataCreate: no bytes or a negative length");
    return nullptr;
  }
  if (should_fail()) return nullptr;
  Object* o = make(Kind::kData);
  o->bytes.assign(bytes, bytes + length);
  return reinterpret_cast<CFDataRef>(o);
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* key_callbacks,
                                   const CFDictionaryValueCallBacks* value_callbacks) {
  if (allocator != nullptr) fault("CFDictionaryCreate: an allocator the stand-in does not know");
  if (key_callbacks != &kCFTypeDictionaryKeyCallBacks || value_callbacks != &kCFTypeDictionaryValueCallBacks) {
    fault("CFDictionaryCreate: callbacks other than the CFType ones");
    return nullptr;
  }
  std::vector<std::pair<Object*, Object*>> entries;
  for (CFIndex i = 0; i < count; ++i) {
    Object* k = object_of(keys[i], Kind::kString, "CFDictionaryCreate key");
    auto* v = static_cast<Object*>(const_cast<void*>(values[i]));
    if (k == nullptr || v == nullptr || v->magic != kMagic) {
      fault("CFDictionaryCreate: a key or value that is no object");
      return nullptr;
    }
    entries.emplace_back(k, v);
  }
  if (should_fail()) return nullptr;
  Object* o = make(Kind::kDictionary);
  for (auto& e : entries) {
    retain(e.first);
    retain(e.second);
  }
  o->entries = std::move(entries);
  return reinterpret_cast<CFDictionaryRef>(o);
}

void CFRelease(CFTypeRef p) {
  if (p == nullptr) {
    fault("CFRelease(NULL)");
    return;
  }
  auto* o = static_cast<Object*>(const_cast<void*>(p));
  if (o->magic != kMagic) {
    fault("CFRelease: not an object of the stand-in");
    return;
  }
  if (o->immortal) return;
  if (o->refs <= 0) {
    fault("CFRelease: an object released once too often");
    return;
  }
  if (--o->refs > 0) return;
  --g_live;
  for (auto& e : o->entries) {
    CFRelease(e.first);
    CFRelease(e.second);
  }
  o->entries.clear();
  EVP_PKEY_free(o->pkey);
  o->pkey = nullptr;
}

SecKeyRef SecKeyCreateWithData(CFDataRef key_data, CFDictionaryRef attributes, CFErrorRef* error) {
  const Object* data = object_of(key_data, Kind::kData, "SecKeyCreateWithData data");
  const Object* attrs = object_of(attributes, Kind::kDictionary, "SecKeyCreateWithData attributes");
  if (data == nullptr || attrs == nullptr) {
    set_error(error);
    return nullptr;
  }
  if (lookup(attrs, kSecAttrKeyType) != reinterpret_cast<const Object*>(kSecAttrKeyTypeECSECPrimeRandom) ||
      lookup(attrs, kSecAttrKeyClass) != reinterpret_cast<const Object*>(kSecAttrKeyClassPublic)) {
    fault("SecKeyCreateWithData: attributes other than an elliptic-curve public key");
    set_error(error);
    return nullptr;
  }
  if (should_fail()) {
    set_error(error);
    return nullptr;
  }
  // libcrypto refuses a point that is not on the curve or not uncompressed.
  std::vector<unsigned char> point = data->bytes;
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  const bool made = point.size() == 65 && point[0] == 0x04 && ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
                    EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  ERR_clear_error();  // the framework has no libcrypto error queue
  if (!made) {
    EVP_PKEY_free(pkey);
    set_error(error);
    return nullptr;
  }
  Object* key = make(Kind::kKey);
  key->pkey = pkey;
  return reinterpret_cast<SecKeyRef>(key);
}

Boolean SecKeyVerifySignature(SecKeyRef key_ref, SecKeyAlgorithm algorithm, CFDataRef signed_data,
                              CFDataRef signature, CFErrorRef* error) {
  const Object* key = object_of(key_ref, Kind::kKey, "SecKeyVerifySignature key");
  const Object* digest = object_of(signed_data, Kind::kData, "SecKeyVerifySignature data");
  const Object* der = object_of(signature, Kind::kData, "SecKeyVerifySignature signature");
  if (key == nullptr || digest == nullptr || der == nullptr) {
    set_error(error);
    return 0;
  }
  if (algorithm != kSecKeyAlgorithmECDSASignatureDigestX962SHA256 || digest->bytes.size() != 32) {
    fault("SecKeyVerifySignature: another algorithm, or a digest that is not 32 bytes");
    set_error(error);
    return 0;
  }
  if (should_fail()) {
    set_error(error);
    return 0;
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr);
  const bool valid = ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1 &&
                     EVP_PKEY_verify(ctx, der->bytes.data(), der->bytes.size(), digest->bytes.data(),
                                     digest->bytes.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  ERR_clear_error();
  if (!valid) set_error(error);
  return valid ? 1 : 0;
}

unsigned char* CC_SHA256(const void* data, CC_LONG length, unsigned char* digest) {
  if (data == nullptr || digest == nullptr) fault("CC_SHA256: a null pointer");
  return SHA256(static_cast<const unsigned char*>(data), length, digest);
}

namespace stand_in {

Counts counts() { return Counts{g_created, g_live, g_faults}; }
std::string first_fault() { return g_first_fault; }
void reset_faults() {
  g_faults = 0;
  g_first_fault.clear();
}
void fail_from(long n) {
  g_fail_from = n;
  g_fail_once = false;
  g_calls = 0;
  g_failed_any = false;
}
void fail_at(long n) {
  fail_from(n);
  g_fail_once = true;
}
bool failed_any() { return g_failed_any; }

}  // namespace stand_in
