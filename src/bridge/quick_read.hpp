// Inline forms of read_corners and read_vector for functions that read many
// numbers on every call (the planning kernels read up to 34). Same rules, same
// order and same raises as the readers in bridge.hpp; they only skip the
// out-of-line calls for an Array element and for a Float's value.
#pragma once

#include <ruby.h>

#include <cmath>

#include "bridge/bridge.hpp"

namespace bridge {

// The readers' coordinate limit: |v| below this (a NaN fails).
constexpr double kQuickCoordLimit = 1e9;

// Element j of an Array as a double, converted as rb_num2dbl converts it. The
// bound is tested at every element, as rb_ary_entry tests it: converting a
// non-Float may run Ruby code that shortens the Array (a missing element is
// nil, which raises TypeError).
inline double number_at(VALUE ary, long j) {
  const VALUE e = j < RARRAY_LEN(ary) ? RARRAY_AREF(ary, j) : Qnil;
  // A Float's value is read directly, as rb_num2dbl reads it; everything else
  // goes through rb_num2dbl itself.
  return RB_FLOAT_TYPE_P(e) ? rb_float_value(e) : rb_num2dbl(e);
}

// read_vector: the first n (2 or 3) numbers of an Array.
inline bool read_vector_quick(VALUE v, int n, double* out) {
  if (!is_type(v, T_ARRAY)) rb_unexpected_type(v, T_ARRAY);
  if (RARRAY_LEN(v) < n) return false;
  for (int j = 0; j < n; ++j) {
    out[j] = number_at(v, j);
    if (!(std::fabs(out[j]) < kQuickCoordLimit)) return false;
  }
  return true;
}

// read_corners: eight Arrays of at least three numbers.
inline bool read_corners_quick(VALUE v, Corners* out) {
  if (!is_type(v, T_ARRAY)) rb_unexpected_type(v, T_ARRAY);
  if (RARRAY_LEN(v) != 8) return false;
  for (long i = 0; i < 8; ++i) {
    const VALUE entry = i < RARRAY_LEN(v) ? RARRAY_AREF(v, i) : Qnil;
    if (!read_vector_quick(entry, 3, &out->v[i * 3])) return false;
  }
  return true;
}

}  // namespace bridge
