// Internal to the 3x3 effect engine: the AVX-512 BW row form of the blur
// (code 0 with 0 <= a <= 20 over every pixel), the processor test, and the
// switch that lets tests run each of the engine's forms. All forms give the
// same bytes.
#pragma once

#include <cstdint>

// One blurred row. Up, Mid and Down are the source rows y - 1, y and y + 1
// (already replaced by y at the top and bottom), of which exactly 3 x Width
// bytes are read each; exactly 3 x Width bytes of To are written. Amount
// lies in 0 .. 20. Ahead, when not empty, is a row read soon after: it is
// fetched into the cache as the row runs.
void BlurRowAvx512(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To, int32_t Width,
                   int32_t Amount, const uint8_t* Ahead);

// Whether the processor has AVX-512 F and BW.
bool Effect3x3Avx512Available();

// Which forms the engine's blur may use: by default the widest the processor
// has (AVX-512, else AVX2, else SSE2). The AVX2 and AVX-512 forms also follow
// the neighbourhood filters' AVX2 switch (off: the plain forms). Tests
// narrow it.
enum class TEffect3x3Form { Plain, Avx2, Avx512 };
void SetEffect3x3WidestForm(TEffect3x3Form Form);
