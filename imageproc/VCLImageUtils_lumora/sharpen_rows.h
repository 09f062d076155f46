// Internal to the Laplacian: the integer rounding plans that its vector
// forms share, the AVX-512 BW form (chosen at run time) and the switch
// that lets tests run the narrower forms on a processor that has it.
#pragma once

#include <cstddef>
#include <cstdint>

// How R(d) = round(a d) is formed for d = 9v - S in -2040 .. 2040 (see
// LaplacePlanFor in sharpen.cpp for why each is exact when chosen):
//  Rounding:   (d Q + 2^14) >> 15, one rounding multiply;
//  HighShift:  ((d Q) >> 16 + 2^(K-1)) >> K, one high multiply;
//  FixedPoint: (d Qh + ((d Ql) >> 16) + 2^(K-1)) >> K, two multiplies;
//  Double:     the product and sum in double, converted with ties to even.
enum class TLaplaceKind { Double, Rounding, HighShift, FixedPoint };

struct TLaplacePlan {
  TLaplaceKind Kind = TLaplaceKind::Double;
  int16_t Q = 0;           // Rounding, HighShift
  int16_t Qh = 0, Ql = 0;  // FixedPoint
  int32_t Shift = 0;       // HighShift, FixedPoint: K
};

class TBitmap;
class TRowProgress;

// The whole picture with every pixel taken, rows of at least 64 channel
// bytes and an integer plan (not Double); Rows is called at the start of
// each row.
void LaplacePictureAvx512(TBitmap& Bitmap, const TLaplacePlan& Plan, TRowProgress& Rows);

// Whether the processor has AVX-512 F and BW.
bool LaplaceAvx512Available();
// true (the default) lets the Laplacian and the 5 x 3 edge emphasis take
// their AVX-512 forms where the processor has it (and the AVX2 forms are
// allowed); false keeps them to the AVX2 and plain forms.
void SetLaplaceAvx512Allowed(bool Allowed);
bool LaplaceAvx512Allowed();
