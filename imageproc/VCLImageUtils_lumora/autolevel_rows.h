// The row kernels of the automatic levels: the level of each pixel for the
// histogram, and the HSL round trip through the level table, with the
// switch that lets tests run each form.
#pragma once

#include <cstdint>

// The levels, Lightness (mode 0) or Saturation (mode 1), of the pixels of a
// 24-bit row of Width pixels, two by two: Pairs[i] = l(2i) + 128 l(2i + 1),
// with level 101 for the pixel after an odd row's last (exactly (Width + 1)
// div 2 entries are written). Counting pairs halves the histogram's
// increments. Ahead, when not empty, is the row of the next call: it is
// fetched into the cache meanwhile.
constexpr int32_t AutoLevelPairSlots = 102 * 128;  // indexes 0 .. 101 x 128 + 127
void AutoLevelPairsAvx512(const uint8_t* Row, int32_t Width, int32_t Mode, uint16_t* Pairs, const uint8_t* Ahead);
// Each pixel of the row through RGBToHSL, Table (101 entries, 0..100) on its
// lightness (mode 0) or saturation (mode 1), and HSLToRGB. In mode 1
// Table[0] must be 0, as in every level table (a grey stays grey). Ahead as
// above.
void AutoLevelRemapAvx512(uint8_t* Row, int32_t Width, int32_t Mode, const int32_t* Table, const uint8_t* Ahead);

// Whether the processor has AVX-512 F, BW, VL and VBMI.
bool AutoLevelAvx512Available();
// Which forms AutoAdjust may use: by default the widest the processor has
// (AVX-512, else the scalar form). Tests narrow it.
enum class TAutoLevelForm { Plain, Avx512 };
void SetAutoLevelWidestForm(TAutoLevelForm Form);
