// Rounding points and checked arithmetic. "Extended precision" is long double
// (the x87 format, 64-bit mantissa); every rounding to single or double, every
// rounding to an integer and every truncation is written with these helpers
// so it stands out where it happens.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/errors.h"

// Rounds to single precision (to nearest, ties to even).
inline float ToSingle(long double v) { return static_cast<float>(v); }
// Rounds to double precision (to nearest, ties to even).
inline double ToDouble(long double v) { return static_cast<double>(v); }

// Rounds to the nearest integer, ties to even (the processor's default mode).
// A value outside the 64-bit range or not a number raises ERangeError.
inline int64_t Round(long double v) {
  if (!(v > -9223372036854775808.0L && v < 9223372036854775808.0L)) throw ERangeError("Invalid floating point operation");
  // llrintl rounds in the current mode, which nothing here ever changes from
  // to-nearest-even; unlike nearbyintl it does not save and restore the
  // floating-point environment, which made per-pixel rounding slow.
  return std::llrintl(v);
}
// Truncates toward zero. Out of range or not a number raises ERangeError.
inline int64_t Trunc(long double v) {
  if (!(v > -9223372036854775809.0L && v < 9223372036854775808.0L)) throw ERangeError("Invalid floating point operation");
  return static_cast<int64_t>(v);
}
// Round and Trunc to a 32-bit result; outside the 32-bit range raises ERangeError.
inline int32_t Round32(long double v) {
  int64_t r = Round(v);
  if (r < INT32_MIN || r > INT32_MAX) throw ERangeError();
  return static_cast<int32_t>(r);
}
inline int32_t Trunc32(long double v) {
  int64_t r = Trunc(v);
  if (r < INT32_MIN || r > INT32_MAX) throw ERangeError();
  return static_cast<int32_t>(r);
}

// Integer division truncating toward zero, as C++ does; named for clarity.
constexpr int32_t Div(int32_t a, int32_t b) { return a / b; }
// Logical shift right of the value's 32-bit unsigned form.
constexpr uint32_t Shr(int32_t v, unsigned n) { return static_cast<uint32_t>(v) >> n; }

// Checked 32-bit arithmetic: a result outside the signed 32-bit range raises
// EIntOverflow.
inline int32_t CheckedAdd(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}
inline int32_t CheckedSub(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}
inline int32_t CheckedMul(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}
// A 64-bit value narrowed to 32 bits; outside the range raises ERangeError.
inline int32_t CheckedNarrow(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw ERangeError();
  return static_cast<int32_t>(v);
}
// Raises ERangeError unless Lo <= v <= Hi.
inline void RangeCheck(int64_t v, int64_t lo, int64_t hi) {
  if (v < lo || v > hi) throw ERangeError();
}
