// Internal to the turn by an angle: the vector forms that fill the inner part
// of a result row, and the switch that lets tests run the SSE2 form on a
// processor that has AVX2. Both forms give the bytes of the exact
// per-pixel form, or hand the column back to it.
//
// A vector form takes columns whose source position (sx, sy) lies in
// [0, W - 2) x [0, H - 1): all four bilinear taps are source pixels, the
// pixel is always written, and the eight bytes from tap a on (a, b and two
// more) lie inside its row. It computes, per column,
//
//   sx = single(U x C + V x S), sy = single(-U x S + V x C)
//
// in double: the products of two singles are exact in double, so the only
// rounding before the single one is that of the sum. The extended sum that
// the exact form rounds to single lies within one double unit of the double
// sum; both round to the same single unless the double sum lies within two
// units of a midpoint between singles (its 29 low mantissa bits within 2 of
// 0x10000000), or is too small for that bit pattern to mean anything (below
// 2^-125). Such columns go back to the exact form, and with them the whole
// group of columns, whose taps are then not read.
//
// The channel values are formed in single precision from the same fx, fy
// (sx - Floor(sx) is exact in single for sx >= 0, as it is in extended):
//
//   top = a + (b - a) fx, bottom = c + (d - c) fx, v = top + (bottom - top) fy
//
// Every value is below 256, so each single rounding errs by at most 2^-17:
// top and bottom lie within 2^-16 of their exact values (two roundings
// each), and the three roundings of v add 3 x 2^-17, so v lies within
// 2.5 x 2^-16 of the exact bilinear value. The exact form's value (top and
// bottom rounded to single, the rest in extended) lies within 2^-17 + 2^-53
// of it. So v is within 3.01 x 2^-16 < 2^-14 of what the exact form rounds,
// and where v lies further than 2^-14 from a half its nearest integer is
// that form's byte. Columns with a channel nearer a half go back to the
// exact form (about one pixel in two thousand five hundred).
#pragma once

#include <cstdint>

// One result row's inner part, for the vector forms.
struct TRotateSpan {
  const float* U;      // U of every result column (single)
  double C, NegS;      // cosine and negated sine (singles held in double)
  double VS, VC;       // V x S and V x C of the row (exact in double)
  const uint8_t* Src;  // the source's top row; rows Stride bytes apart
  int32_t Stride;
  int64_t Ahead;       // from a tap to where the taps lie a few rows on
  uint8_t* Out;        // the result row
  int32_t* Redo;       // columns the exact form must write
  int32_t RedoCount;
};

// Fills columns X0 .. X1 - 1 of the row (X1 - X0 of at least 8 for the AVX2
// form, 4 for the SSE2 one; shorter spans go wholly to Redo). Columns written
// wrongly are listed in Redo, possibly twice.
void RotateSpanSse2(TRotateSpan& Span, int32_t X0, int32_t X1);
void RotateSpanAvx2(TRotateSpan& Span, int32_t X0, int32_t X1);

// The margin below a half beyond which a single-precision channel value
// rounds like the exact one, and the smallest magnitude the position test
// trusts.
constexpr float kRotateHalfLimit = 0.5f - 1.0f / 16384;  // 0.5 - 2^-14, exact
constexpr float kRotateTinyLimit = 0x1p-125f;
// The position test: (bits - kRotateMidLow) & kRotateMidMask <= 4 marks a
// double sum within two units of a midpoint between singles.
constexpr int64_t kRotateMidLow = (int64_t{1} << 28) - 2;
constexpr int64_t kRotateMidMask = (int64_t{1} << 29) - 1;

// Whether the processor has AVX2.
bool RotateAvx2Available();
// Which form RotateByAngle uses: true (the default) takes AVX2 where the
// processor has it, false always the SSE2 form.
void SetRotateAvx2Allowed(bool Allowed);
