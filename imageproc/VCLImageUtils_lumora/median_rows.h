// Internal to the median filter: the integer form of its blend, the row
// kernels of each instruction set and the switch that lets tests run the
// narrower forms on a processor that has the wider ones. All forms give the
// same bytes.
//
// The blend FloatToByte(x M + (1 - x) v), x = amount / 20 in single, for
// 0 < x < 1. x = k 2^e with k below 2^24 and e >= -28 (the smallest x is
// 1 / 20), so in extended x M (32 bits), 1 - x (a multiple of 2^e below 1),
// (1 - x) v and the sum (a multiple of 2^e below 2^9, so below 2^37 units)
// are all exact: the value is exactly v + x d with d = M - v, it lies
// between v and M (no clamping), and FloatToByte rounds it to nearest with
// ties to even. With a = |d| and t = x a:
//  - rounding v + t or v - t away from a tie moves v by floor(t + 1/2);
//  - t is a half only if 2 x a is odd, which needs x to be a multiple of
//    2^-8 (a < 2^8); then the even one of v + n, v + n + 1 (or v - n - 1,
//    v - n) is taken: one less than floor(t + 1/2) when v + that is odd.
// So the result is v +- R(a) with a possible step back on a half, which
// depends on d and on the parity of v only. R(a) = floor(t + 1/2) comes from
// 16-bit lanes as floor((hi + C) / 256) with hi = the high half of
// (a << 8) Q = floor(a Q / 256): floor((a Q + 256 C) / 65536). For x a
// multiple of 2^-8, Q = 65536 x and C = 128 are exact and the low byte of
// hi + C is zero exactly on a half; for the other x a (Q, C) pair is
// searched that gives floor(x a + 1/2) for all 256 a. Every form found is
// checked against FloatToByte itself for every d and both parities of v
// before it is used; amounts outside 1 to 19, or a form that fails, take
// the exact table.
#pragma once

#include <cstdint>

struct TMedianBlendForm {
  uint16_t Q = 0;       // multiplier of a << 8, high half kept
  uint16_t C = 0;       // added to the high half; below 256
  bool Halves = false;  // halves occur: send them to the even result
};

// The form for x (the single amount / 20 as extended), checked against the
// exact blend; false when x is outside (0, 1), not a single, below 2^-32 or
// no form gives it.
bool FindMedianBlendForm(long double X, TMedianBlendForm& Form);

// Out[i] = the blend of median Med[i] with pixel Pix[i], for Bytes bytes.
using TMedianBlendRow = void (*)(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                                 const TMedianBlendForm& Form);
// The 3 by 3 medians of a row from padded copies of its three rows (bytes
// -3 .. Bytes + 2 readable, plus 32 bytes of slack), blended with Mid by
// Form or (Form null) written as they are.
using TMedianRow3 = void (*)(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out,
                             int32_t Bytes, const TMedianBlendForm* Form);

// The 5 by 5 medians of a row into Out: Lines are the window's five rows
// (3 x Width bytes each, rows outside the picture already replaced), Planes
// five scratch rows of as many bytes (the sorted columns).
using TMedianRow5 = void (*)(const uint8_t* const* Lines, uint8_t* const* Planes, uint8_t* Out, int32_t Bytes);

void MedianBlendRowSse2(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                        const TMedianBlendForm& Form);
void MedianBlendRowAvx2(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                        const TMedianBlendForm& Form);
void MedianBlendRowAvx512(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                          const TMedianBlendForm& Form);
void MedianRow3Sse2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t Bytes,
                    const TMedianBlendForm* Form);
void MedianRow3Avx2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t Bytes,
                    const TMedianBlendForm* Form);
void MedianRow3Avx512(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t Bytes,
                      const TMedianBlendForm* Form);

void MedianRow5Sse2(const uint8_t* const* Lines, uint8_t* const* Planes, uint8_t* Out, int32_t Bytes);
void MedianRow5Avx2(const uint8_t* const* Lines, uint8_t* const* Planes, uint8_t* Out, int32_t Bytes);
void MedianRow5Avx512(const uint8_t* const* Lines, uint8_t* const* Planes, uint8_t* Out, int32_t Bytes);

// Whether the processor has AVX2; AVX-512 F and BW.
bool MedianAvx2Available();
bool MedianAvx512Available();
// Which forms the median filter may use: by default the widest the
// processor has (AVX-512, else AVX2, else SSE2); tests narrow it. The
// neighbourhood filters' switch (SetNeighbourAvx2Allowed(false)) narrows it
// to SSE2 as well.
enum class TMedianForm { Sse2, Avx2, Avx512 };
void SetMedianWidestForm(TMedianForm Form);
// The row kernels of the widest form allowed and available.
TMedianBlendRow MedianBlendRowFor();
TMedianRow3 MedianRow3For();
TMedianRow5 MedianRow5For();
