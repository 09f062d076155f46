// Pieces the resampler sources share: the argument checks, the row-spaced
// progress reports, the source and target row tables and the tap rule.
// Internal to the imageresize unit.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "imageproc/imageresize/imageresize.h"
#include "platform/graphics.h"

namespace resample_internal {

// The checks of every interpolating member: 24-bit, something to sample and
// a target of at least 1 x 1.
inline bool AcceptsResample(const TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight) {
  return Bitmap.PixelFormat() == pf24bit && !Bitmap.Empty() && NewWidth >= 1 && NewHeight >= 1;
}

inline bool IsCubicKind(CubicKernelKind Kind) { return Kind == 2 || Kind == 4; }

// Reports (0, 100, Step) at rows s, 2s, ... below the height, s = Height /
// Spacing; with s = 0 once, at row 0. Call Row(y) at the start of each row.
class TSpacedProgress {
 public:
  TSpacedProgress(int32_t NewHeight, int32_t Spacing, int32_t Step, const TProgressCallback& Progress)
      : FProgress(Progress), FStep(Step), FInterval(NewHeight / Spacing), FNext(FInterval) {}
  void Row(int32_t Y) {
    if (Y != FNext) return;
    if (FProgress) FProgress(0, 100, FStep);
    FNext += FInterval;  // 64-bit: cannot wrap
  }

 private:
  const TProgressCallback& FProgress;
  int32_t FStep;
  int64_t FInterval;
  int64_t FNext;
};

// Row addresses of a bitmap, collected once so the pixel loops make no call
// into the bitmap.
inline std::vector<uint8_t*> RowTable(TBitmap& Bitmap) {
  std::vector<uint8_t*> Rows(static_cast<size_t>(Bitmap.Height()));
  for (int32_t Y = 0; Y < Bitmap.Height(); ++Y) Rows[static_cast<size_t>(Y)] = Bitmap.ScanLine(Y);
  return Rows;
}

// A blank 24-bit target: format first, then width, then height.
inline void MakeTarget(TBitmap& Target, int32_t NewWidth, int32_t NewHeight) {
  Target.SetPixelFormat(pf24bit);
  Target.SetWidth(NewWidth);
  Target.SetHeight(NewHeight);
}

// Tap index C + Offset, or C when that lies outside 0 .. Size - 1. The
// members hold C itself on Size - 1: only a ratio rounded up at an extreme
// size ratio could carry a position to the size, and no tap may leave the
// picture.
inline int32_t TapIndex(int32_t C, int32_t Offset, int32_t Size) {
  const int32_t I = C + Offset;
  return I < 0 || I > Size - 1 ? C : I;
}

}  // namespace resample_internal
