// The row kernels of the Gaussian blur, shared by its plain, AVX2 + FMA and
// AVX-512 forms, and the switch that lets tests run each form.
//
// A row is handled as its Count = 3 x Width interleaved channel values. The
// horizontal pass turns a picture row into the row of bytes C; the vertical
// pass turns the 6r + 1 rows of C around row y into row y of the result.
#pragma once

#include <cstdint>

// Spare bytes after every row buffer the kernels read or write (the vectors
// of a row's end run past it), and spare floats after their scratch row.
constexpr int32_t GaussSpill = 64;

struct TGaussRow {
  const float* Weight;  // w[0 .. 3r], single
  int32_t Radius;
};

// Horizontal: Out[e] = round(S / W) for the values e of the picture row Src,
// S the single sum of w[|k|] x Src[e + 3k] over the taps inside the row, in
// order, and Norm[e] its weight sum W. Rcp[e] is 1 / W rounded to single (a
// starting estimate only). Src is read only up to Count; Scratch holds
// Count + 18r + 2 x GaussSpill floats, 64-byte aligned; Out has GaussSpill
// spare bytes. Norm and Rcp have GaussSpill spare entries. Ahead, when not
// empty, is the picture row the next call reads: it is fetched into the
// cache while this one is worked on.
using TGaussHorizontal = void (*)(const TGaussRow& K, const uint8_t* Src, int32_t Count, float* Scratch,
                                  const float* Norm, const float* Rcp, uint8_t* Out, const uint8_t* Ahead);
// Vertical: Out[e] = round(S x R) for one output row from Rows[0 .. 6r] (the
// rows of C from 3r above to 3r below it; rows outside the picture are all
// zeros, which leave a single sum exactly as it was), R = 1 / W of the row
// rounded to single. Rows have GaussSpill spare bytes; exactly Count bytes
// of Out are written.
using TGaussVertical = void (*)(const TGaussRow& K, const uint8_t* const* Rows, float Reciprocal, uint8_t* Out,
                                int32_t Count);
// Four output rows at once: row j from Rows[j .. j + 6r], with Reciprocal[j]
// and Out[j].
using TGaussVertical4 = void (*)(const TGaussRow& K, const uint8_t* const* Rows, const float* Reciprocal,
                                 uint8_t* const* Out, int32_t Count);

void GaussHorizontalPlain(const TGaussRow& K, const uint8_t* Src, int32_t Count, float* Scratch,
                          const float* Norm, const float* Rcp, uint8_t* Out, const uint8_t* Ahead);
void GaussVerticalPlain(const TGaussRow& K, const uint8_t* const* Rows, float Reciprocal, uint8_t* Out,
                        int32_t Count);
void GaussHorizontalAvx2(const TGaussRow& K, const uint8_t* Src, int32_t Count, float* Scratch,
                         const float* Norm, const float* Rcp, uint8_t* Out, const uint8_t* Ahead);
void GaussVerticalAvx2(const TGaussRow& K, const uint8_t* const* Rows, float Reciprocal, uint8_t* Out,
                       int32_t Count);
void GaussVertical4Avx2(const TGaussRow& K, const uint8_t* const* Rows, const float* Reciprocal, uint8_t* const* Out,
                        int32_t Count);
void GaussHorizontalAvx512(const TGaussRow& K, const uint8_t* Src, int32_t Count, float* Scratch,
                           const float* Norm, const float* Rcp, uint8_t* Out, const uint8_t* Ahead);
void GaussVerticalAvx512(const TGaussRow& K, const uint8_t* const* Rows, float Reciprocal, uint8_t* Out,
                         int32_t Count);
void GaussVertical4Avx512(const TGaussRow& K, const uint8_t* const* Rows, const float* Reciprocal,
                          uint8_t* const* Out, int32_t Count);

// Whether the processor has AVX2 and FMA; AVX-512 (F, BW, VL).
bool GaussAvx2Available();
bool GaussAvx512Available();
// Which forms GaussianBlurMasked may use: by default the widest the processor
// has (AVX-512, else AVX2 + FMA, else the plain form). Tests narrow it.
enum class TGaussForm { Plain, Avx2, Avx512 };
void SetGaussWidestForm(TGaussForm Form);
