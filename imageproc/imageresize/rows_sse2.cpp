// The baseline pixel loops of the double-precision resamplers: plain double
// arithmetic, which x86-64 compiles to scalar SSE2, every pixel by the full
// formula. These define the result; the wider paths give the same bytes,
// lane by lane and through the shortcuts whose exactness cubic_sse2.cpp and
// rows_avx2.cpp show.
#include <cstdint>

#include "imageproc/imageresize/resample_rows.h"

namespace resample_internal {

void CubicRowSSE2(const uint8_t* const* Rows, const double* const*, const double* Wy, bool,
                  const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out) {
  // Row taps in the order their contributions join the sum.
  static constexpr int Order[4] = {3, 0, 2, 1};
  for (int32_t X = 0; X < NewWidth; ++X) {
    const int32_t* Tap = &Columns.Index[static_cast<size_t>(X) * 4];
    const int32_t Ix[4] = {3 * Tap[0], 3 * Tap[1], 3 * Tap[2], 3 * Tap[3]};
    const double* Wx = &Columns.Weight[static_cast<size_t>(X) * 4];
    double Wt[4][4];
    for (int J = 0; J < 4; ++J)
      for (int I = 0; I < 4; ++I) Wt[J][I] = Wx[I] * Wy[J];
    for (int Ch = 0; Ch < 3; ++Ch) {
      double Sum = 0;
      for (int K = 0; K < 4; ++K) {
        const int J = Order[K];
        const uint8_t* R = Rows[J] + Ch;
        Sum += (R[Ix[2]] * Wt[J][2] + R[Ix[3]] * Wt[J][3]) + (R[Ix[1]] * Wt[J][1] + R[Ix[0]] * Wt[J][0]);
      }
      Out[3 * X + Ch] = DoubleToByte(Sum);
    }
  }
}

void BilinearRowSSE2(const uint8_t* Top, const uint8_t* Bottom, const double* const*, double Dy, double OneMinusDy,
                     const TBilinearColumns& Columns, int32_t NewWidth, double*, uint8_t* Out) {
  for (int32_t X = 0; X < NewWidth; ++X) {
    const size_t Xs = static_cast<size_t>(X);
    const double Dx = Columns.Dx[Xs], Omdx = Columns.OneMinusDx[Xs];
    const double W00 = OneMinusDy * Omdx, W01 = OneMinusDy * Dx, W10 = Dy * Omdx, W11 = Dy * Dx;
    const uint8_t* TL = Top + 3 * Columns.Left[Xs];
    const uint8_t* TR = Top + 3 * Columns.Right[Xs];
    const uint8_t* BL = Bottom + 3 * Columns.Left[Xs];
    const uint8_t* BR = Bottom + 3 * Columns.Right[Xs];
    for (int Ch = 0; Ch < 3; ++Ch) {
      const double V = (TL[Ch] * W00 + BL[Ch] * W10) + (TR[Ch] * W01 + BR[Ch] * W11);
      Out[3 * X + Ch] = DoubleToByte(V);
    }
  }
}

}  // namespace resample_internal
