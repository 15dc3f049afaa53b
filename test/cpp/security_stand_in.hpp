// What the stand-in of the Mac's framework functions (security_stand_in.cpp)
// has seen: the CoreFoundation objects it made and released, and every
// misuse. Test code only.
#pragma once

#include <string>

namespace stand_in {

struct Counts {
  long created;  // objects made (data, dictionaries, keys, errors)
  long live;     // made and not yet released by their last reference
  long faults;   // misuses: a release too many, a null or foreign object, a wrong argument
};

Counts counts();
// The first misuse seen since the last reset, or "".
std::string first_fault();
// Forgets the misuses seen (the objects stay counted).
void reset_faults();

// From the n-th creating call on (0: the first), every call that makes an
// object fails as the framework documents (null, or false with an error);
// -1 stops it. Counted across CFDataCreate, CFDictionaryCreate,
// SecKeyCreateWithData and SecKeyVerifySignature.
void fail_from(long n);
// The n-th creating call alone fails, as above; those before and after it
// succeed. -1 stops it.
void fail_at(long n);
// Whether a call was made to fail since the last fail_from or fail_at.
bool failed_any();

}  // namespace stand_in
