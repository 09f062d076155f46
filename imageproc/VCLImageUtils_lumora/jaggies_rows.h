// Internal to ReduceJaggies: its AVX-512 row form (chosen at run time, on
// top of the AVX2 + FMA switch of neighbourhood_simd.h), the switch that lets
// tests run the narrower forms on a processor that has it, and the exact
// test of the rule that the row form hands its doubtful pixels to. All
// forms give the same bytes.
#pragma once

#include <cstdint>

// Whether the processor has AVX-512 F, BW and VL and BMI2.
bool JaggyAvx512Available();
// true (the default) lets ReduceJaggies take its AVX-512 form where the
// processor has it and the AVX2 forms are allowed; false keeps it to the
// AVX2 and SSE2 forms.
void SetJaggyAvx512Allowed(bool Allowed);
bool JaggyAvx512();

// One row of at least 63 channel bytes (Bytes = 3 x width): Rows are the
// padded rows y - 1, y, y + 1 of the window ring (pixel -1 and pixel width
// readable, then slack), Out the picture's row y, Ahead the row fetched into
// the cache meanwhile (or null), Cand room for width + 16 entries.
void JaggyRowAvx512(const uint8_t* const Rows[3], uint8_t* Out, int32_t Bytes, uint8_t Range, bool Every,
                    long double G, const uint8_t* Ahead, int32_t* Cand);

// The rule's threshold test of the pixel at byte I of the window rows
// (soft.cpp).
bool JaggyBlendsByRule(const uint8_t* const Rows[3], int32_t I);
