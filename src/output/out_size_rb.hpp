// The renderer's output size read back: vray_out_size, registered in
// src/entry, and the pixel reader that vray_apply shares with it.
#pragma once

#include <ruby.h>

#include <cstdint>
#include <optional>

namespace output {

// A pixel size read from a Ruby value: a number truncated toward zero, 0 for
// anything that is no number, and no size for a number beyond 32 bits (or
// not finite). Never raises.
std::optional<std::int32_t> read_pixels(VALUE v);

VALUE m_vray_out_size(VALUE self, VALUE vray_scene);

}  // namespace output
