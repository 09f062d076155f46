// The row kernels of the Gaussian blur, shared by its plain and its
// AVX2 + FMA forms, and the switch that lets tests run each form.
#pragma once

#include <cstdint>

// One horizontal row: Out[e] for the 3 x Width interleaved channel values e
// of a row, from In, the same values as floats with 9r zeros before and after
// (so a tap outside the row adds exactly nothing to the single sum). Weight is
// w[0..3r], Norm[e] the weight sum W of the pixel of value e. Out receives the
// rounded bytes as floats.
struct TGaussRow {
  const float* Weight;
  int32_t Radius;
};
void GaussHorizontalPlain(const TGaussRow& K, const float* In, const float* Norm, float* Out, int32_t Count);
void GaussVerticalPlain(const TGaussRow& K, const float* const* Rows, float Reciprocal, uint8_t* Out,
                        int32_t Count);
// The same with eight values a step. In, Norm, Rows and Out must stay
// readable and writable up to Count rounded up to 8.
void GaussHorizontalAvx2(const TGaussRow& K, const float* In, const float* Norm, float* Out, int32_t Count);
void GaussVerticalAvx2(const TGaussRow& K, const float* const* Rows, float Reciprocal, uint8_t* Out,
                       int32_t Count);

// Whether the processor has AVX2 and FMA.
bool GaussAvx2Available();
// Which form GaussianBlurMasked uses: true (the default) takes AVX2 + FMA
// when the processor has them, false always the plain form.
void SetGaussAvx2Allowed(bool Allowed);
