// The cubic kernels' four tap weights (taps c - 1, c, c + 1, c + 2) from the
// fraction d, evaluated in the arithmetic of T (long double on the x87
// members, double on the SSE2 ones). Products are taken left to right as
// written, the square of kind 2 as one factor, the constant k last: the
// order fixes every rounding, so do not regroup.
//
//   kind 2 (a = -1):  w0 = -d (d - 1)^2         w1 = (d (d - 1) - 1) (d - 1)
//                     w2 = (d (d - 1) - 1) (-d) w3 = d d (d - 1)
//   kind 4 (Lagrange): w0 = d (d - 2) (d - 1) k   w1 = (d - 2) 0.5 (d + 1) (d - 1)
//                     w2 = 0.5 d (d + 1) (2 - d) w3 = (d + 1) d (1 - d) k
// Internal to the imageresize unit.
#pragma once

#include "imageproc/imageresize/imageresize.h"

namespace resample_internal {

// -1/6 as the double the kernel holds.
constexpr double CubicK = -0.16666666666666666;

// Fills Wt for kind 2 or 4; any other kind leaves Wt as it is.
template <typename T>
inline void CubicWeights(CubicKernelKind Kind, T D, T* Wt) {
  const T One = 1, Two = 2, Half = 0.5, K = CubicK;
  if (Kind == 2) {
    const T Dm1 = D - One;
    const T Inner = D * Dm1 - One;
    Wt[0] = -D * (Dm1 * Dm1);
    Wt[1] = Inner * Dm1;
    Wt[2] = Inner * -D;
    Wt[3] = D * D * Dm1;
  } else if (Kind == 4) {
    Wt[0] = D * (D - Two) * (D - One) * K;
    Wt[1] = (D - Two) * Half * (D + One) * (D - One);
    Wt[2] = Half * D * (D + One) * (Two - D);
    Wt[3] = (D + One) * D * (One - D) * K;
  }
}

}  // namespace resample_internal
