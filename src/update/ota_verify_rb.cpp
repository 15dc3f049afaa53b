// ota_verify: reads three Strings and calls the update rule. Nothing here can
// raise: no conversion, no allocation, no call into Ruby objects.
#include "bridge/bridge.hpp"
#include "update/ota_verify.hpp"
#include "update/update_rb.hpp"

namespace update {
namespace {

Bytes bytes_of(VALUE str) noexcept {
  const bridge::ByteView view = bridge::string_bytes(str);
  return Bytes{reinterpret_cast<const std::uint8_t*>(view.ptr), view.len};
}

}  // namespace

// ota_verify(manifest, key_id, signature) -> true or false
VALUE m_ota_verify(VALUE /*self*/, VALUE manifest, VALUE key_id, VALUE signature) {
  if (!bridge::is_type(manifest, T_STRING) || !bridge::is_type(key_id, T_STRING) ||
      !bridge::is_type(signature, T_STRING)) {
    return Qfalse;
  }
  // The rule makes no Ruby call, so the borrowed bytes stay valid throughout.
  const bool valid = ota_verify(bytes_of(manifest), bytes_of(key_id), bytes_of(signature));
  // The Strings must outlive the pointers the rule read.
  RB_GC_GUARD(manifest);
  RB_GC_GUARD(key_id);
  RB_GC_GUARD(signature);
  return valid ? Qtrue : Qfalse;
}

}  // namespace update
