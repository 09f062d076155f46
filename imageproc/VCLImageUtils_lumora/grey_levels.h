// The grey level Trunc(0.299 R + 0.587 G + 0.114 B), with the factors, the
// products and the sums in extended precision, in exact integer form.
//
// With N = 299 R + 587 G + 114 B the exact weighted sum is N / 1000. Where N
// is not a multiple of 1000 its fraction lies 0.001 or more from an integer,
// far beyond the extended sum's error (below 2^-54), so the level is
// N div 1000. Where it is a multiple, the exact sum is the integer n and the
// extended sum may fall just below it, giving n - 1: exactly for the colours
// listed in a table made at first use from the extended sum itself. For
// each red and green at most one blue makes N a multiple of 1000 (114 B is
// fixed modulo 1000 and 500 > 255), so the table holds one blue per red and
// green (or none).
#pragma once

#include <cstdint>

// For colour (R, G): the blue at which the level is one lower than N div
// 1000, or 0xFFFF for none. Index R x 256 + G.
const uint16_t* GreyExceptions();

// The level of one pixel.
inline uint8_t GreyLevel(const uint16_t* Exceptions, uint8_t B, uint8_t G, uint8_t R) {
  const uint32_t N = 299u * R + 587u * G + 114u * B;  // at most 255000
  // N div 1000: N x (2^32 div 1000 + 1) / 2^32 exceeds N / 1000 by less than
  // 4.3e-5, less than the distance of any fraction from the next integer.
  const uint32_t Q = static_cast<uint32_t>((static_cast<uint64_t>(N) * 4294968u) >> 32);
  if (N == 1000 * Q && Exceptions[R * 256u + G] == B) return static_cast<uint8_t>(Q - 1);
  return static_cast<uint8_t>(Q);
}

// The levels of Width pixels (blue, green, red) into Levels.
void GreyRowPlain(const uint8_t* Pixels, uint8_t* Levels, int32_t Width);
void GreyRowAvx2(const uint8_t* Pixels, uint8_t* Levels, int32_t Width);
// The form that the grey conversion and the dithering use.
void GreyRow(const uint8_t* Pixels, uint8_t* Levels, int32_t Width);

// Whether the processor has AVX2.
bool GreyAvx2Available();
// Which form GreyRow takes: true (the default) AVX2 when the processor has
// it, false always the plain form.
void SetGreyAvx2Allowed(bool Allowed);
