// Module function of the update check, registered in src/entry.
#pragma once

#include <ruby.h>

namespace update {

VALUE m_ota_verify(VALUE self, VALUE manifest, VALUE key_id, VALUE signature);

}  // namespace update
