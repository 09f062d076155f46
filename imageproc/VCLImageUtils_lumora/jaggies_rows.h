// Internal to ReduceJaggies: its AVX-512 row form (chosen at run time, on
// top of the AVX2 + FMA switch of neighbourhood_simd.h), the switch that lets
// tests run the narrower forms on a processor that has it, and the exact
// test of the rule that the row form hands its doubtful pixels to. All
// forms give the same bytes.
#pragma once

#include <cstdint>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"

// Whether the processor has AVX-512 F, BW and VL and BMI2.
bool JaggyAvx512Available();
// true (the default) lets ReduceJaggies take its AVX-512 form where the
// processor has it and the AVX2 forms are allowed; false keeps it to the
// AVX2 and SSE2 forms.
void SetJaggyAvx512Allowed(bool Allowed);
bool JaggyAvx512();

// The whole picture, at least 21 pixels wide, for amounts 0 to 100 (g =
// the amount / 20 in single precision); Progress is told each row.
void JaggyPictureAvx512(TBitmap& Bitmap, uint8_t Range, bool Every, long double G, TRowProgress& Progress);

// The rule's threshold test of the pixel at byte I of the window rows
// (soft.cpp).
bool JaggyBlendsByRule(const uint8_t* const Rows[3], int32_t I);
