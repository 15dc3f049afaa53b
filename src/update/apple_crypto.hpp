// The few C functions and constants of Apple's CoreFoundation, Security
// framework and CommonCrypto (in libSystem) that the Mac signature backend
// calls, declared here from their documented C interfaces: the Mac build
// has no framework headers. The test build defines them all in a stand-in
// made with libcrypto (test/cpp/security_stand_in.cpp). No Ruby in this file.
#pragma once

#include <cstdint>

extern "C" {

// CoreFoundation: reference-counted objects, released with CFRelease.
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;  // null: the default allocator
typedef const struct __CFString* CFStringRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFError* CFErrorRef;
typedef long CFIndex;
typedef unsigned char Boolean;
typedef unsigned char UInt8;

// Only their addresses are passed: the callbacks that retain and release
// CoreFoundation keys and values held by a dictionary.
struct CFDictionaryKeyCallBacks;
struct CFDictionaryValueCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

// A new immutable copy of `length` bytes; null on failure.
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
// A new immutable dictionary of `count` pairs, retaining keys and values
// through the callbacks; null on failure.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* key_callbacks,
                                   const CFDictionaryValueCallBacks* value_callbacks);
// Drops one reference; the object is freed with its last. Never null.
void CFRelease(CFTypeRef object);

// Security framework: keys and signature verification.
typedef struct __SecKey* SecKeyRef;
typedef CFStringRef SecKeyAlgorithm;

extern const CFStringRef kSecAttrKeyType;
extern const CFStringRef kSecAttrKeyTypeECSECPrimeRandom;
extern const CFStringRef kSecAttrKeyClass;
extern const CFStringRef kSecAttrKeyClassPublic;
// ECDSA over a digest the caller made (here SHA-256), the signature in the
// DER form of X9.62 (a SEQUENCE of the INTEGERs r and s).
extern const SecKeyAlgorithm kSecKeyAlgorithmECDSASignatureDigestX962SHA256;

// A key from its external form (an elliptic-curve public key: 04 || X || Y)
// and attributes naming its type and class (the two the framework requires;
// the key size is optional); null on failure, with a new error in *error
// when `error` is not null (the caller releases it).
SecKeyRef SecKeyCreateWithData(CFDataRef key_data, CFDictionaryRef attributes, CFErrorRef* error);
// Whether `signature` is valid for `signed_data` under `key` and
// `algorithm`; false on any failure, with a new error in *error when
// `error` is not null (the caller releases it).
Boolean SecKeyVerifySignature(SecKeyRef key, SecKeyAlgorithm algorithm, CFDataRef signed_data,
                              CFDataRef signature, CFErrorRef* error);

// CommonCrypto (libSystem): SHA-256 of `length` bytes into 32 bytes at `digest`.
typedef std::uint32_t CC_LONG;
unsigned char* CC_SHA256(const void* data, CC_LONG length, unsigned char* digest);

}  // extern "C"
