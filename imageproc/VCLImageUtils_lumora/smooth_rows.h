// The row kernel of the directional smoothing and its unsharp mask, shared
// by the SSE2 form and the wider AVX2 and AVX-512 forms (chosen at run
// time), and the switch that lets tests run each form.
//
// Each row is made from running line sums kept from the row above, over the
// picture extended by its clamped edges (E(x, y) = pixel (clamp x, clamp y)):
//
//     column        C(x, y)  = C(x, y - 1)      + E(x, y + b)     - E(x, y - 1 - b)
//     top-left diag D1(x, y) = D1(x - 1, y - 1) + E(x + b, y + b) - E(x - 1 - b, y - 1 - b)
//     top-right     D2(x, y) = D2(x + 1, y - 1) + E(x - b, y + b) - E(x + 1 + b, y - 1 - b)
//
// and the row sum straight from the 2b + 1 pixels. The sums are exact
// integers (a channel sum is at most 9 x 255 = 2295, a brightness sum
// 9 x 765 = 6885: signed 16 bits hold every sum and difference), so a sum
// from the recurrence is the sum of its window and the result is the plain
// one byte for byte.
#pragma once

#include <cstdint>

// Rows are byte planes, one per channel (0 blue, 1 green, 2 red), padded
// with b + 1 copies of the edge pixels on each side, then SmoothSpill spare
// entries; pointers point at column 0. The sum arrays hold column -1 to
// Width and then SmoothSpill spare entries, the byte planes Width +
// SmoothSpill entries: the last vector of a row runs past the picture (the
// widest form reads 64 bytes from b before a pixel).
constexpr int32_t SmoothSpill = 64;

// The three channels of each kind of array (the planes of a row, the sum
// arrays) lie a fixed distance apart, so that a kernel may reach channel C
// as channel 0 plus C distances; column 0 of every plane and sum array lies
// on a 64-byte boundary, so that the vectors at multiples of 32 columns do
// not straddle cache lines.

struct TSmoothRow {
  int32_t Width;
  int32_t Half;      // b: 2, 3 or 4
  int32_t Strength;  // 0: the smoothed row; 2, 3, 4: the unsharp mask of k = 0.4, 0.6, 0.8
  bool Update;       // false for row 0, whose sums the caller has set up
  const uint8_t* New[3];     // row y + b
  const uint8_t* Old[3];     // row y - 1 - b
  const uint8_t* Centre[3];  // row y
  uint16_t* Col[3];           // C over columns 0 .. Width - 1, updated in place
  const uint16_t* D1Old[3];   // D1 of row y - 1 over columns -1 .. Width - 1
  uint16_t* D1New[3];         // D1 of row y, columns 0 .. Width - 1 written
  const uint16_t* D2Old[3];   // D2 of row y - 1 over columns 0 .. Width
  uint16_t* D2New[3];         // D2 of row y, columns 0 .. Width - 1 written
  uint8_t* Planes[3];         // scratch: the result's bytes per channel
  uint8_t* Out;               // 3 x Width bytes, blue, green, red: exactly these are written
  const uint8_t* Ahead;       // the picture row converted next, or empty: the widest form fetches it into the cache
};

// Fills the three padded planes of a 24-bit row (reading only its 3 x Width
// bytes).
using TSmoothConvert = void (*)(const uint8_t* Row, int32_t Width, int32_t Half, uint8_t* const* Planes);
void SmoothConvertSse2(const uint8_t* Row, int32_t Width, int32_t Half, uint8_t* const* Planes);
void SmoothConvertAvx2(const uint8_t* Row, int32_t Width, int32_t Half, uint8_t* const* Planes);
void SmoothConvertAvx512(const uint8_t* Row, int32_t Width, int32_t Half, uint8_t* const* Planes);
// One row: the running sums, the line choice, the mean (and the mask).
void SmoothRowSse2(const TSmoothRow& R);
void SmoothRowAvx2(const TSmoothRow& R);
void SmoothRowAvx512(const TSmoothRow& R);

// Whether the processor has AVX2; AVX-512 F, BW, VL and VBMI.
bool SmoothAvx2Available();
bool SmoothAvx512Available();
// Which forms the directional smoothing may use: by default the widest the
// processor has (AVX-512, else AVX2, else SSE2). Tests narrow it.
enum class TSmoothForm { Sse2, Avx2, Avx512 };
void SetSmoothWidestForm(TSmoothForm Form);
