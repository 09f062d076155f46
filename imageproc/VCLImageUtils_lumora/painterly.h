// Pieces the painterly effects share: the editor strength that an amount
// stands for, the four neighbour pairs along which the grain is found, and
// progress reported at a row spacing of the caller's choice.
#pragma once

#include <algorithm>
#include <cstdint>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"

namespace painterly {

// The editor passes only the strengths 5, 7 and 10; where a routine derives
// a window, threshold, pass count or step from them and nothing is said for
// other amounts, an amount counts as the nearest strength, a tie (6) going to
// the smaller: up to 6 is 5, 7 and 8 are 7, from 9 on 10.
inline int32_t NearestStrength(int32_t Amount) { return Amount <= 6 ? 5 : Amount <= 8 ? 7 : 10; }

// The two pixels of neighbour pair Code (1 falling diagonal, 2 horizontal,
// 3 rising diagonal, 4 vertical) of (X, Y), coordinates clamped to the
// picture, so at an edge a pair can name the centre itself.
struct TPair {
  int32_t X1, Y1, X2, Y2;
};
inline TPair PairPixels(int32_t Code, int32_t X, int32_t Y, int32_t W, int32_t H) {
  const int32_t Xl = std::max(0, X - 1), Xr = std::min(W - 1, X + 1);
  const int32_t Yt = std::max(0, Y - 1), Yb = std::min(H - 1, Y + 1);
  switch (Code) {
    case 1: return {Xl, Yt, Xr, Yb};
    case 2: return {Xl, Y, Xr, Y};
    case 3: return {Xl, Yb, Xr, Yt};
    default: return {X, Yt, X, Yb};
  }
}

// The row protocol with a spacing of its own: the first call at row
// Interval, then every Interval rows; an interval of 0 gives one call, at
// row 0. Row(Y) is called at the start of every row in order.
class TIntervalProgress {
 public:
  TIntervalProgress(int32_t Interval, const TProgressCallback& Progress, int32_t Step)
      : FProgress(Progress), FStep(Step), FInterval(Interval), FThreshold(Interval) {}
  void Row(int32_t Y) {
    if (Y != FThreshold) return;
    if (FProgress) FProgress(0, 100, FStep);
    FThreshold += FInterval;
  }

 private:
  const TProgressCallback& FProgress;
  int32_t FStep;
  int64_t FInterval;
  int64_t FThreshold;
};

}  // namespace painterly
