// The choice of pixel loops for the resamplers: made once
// from the processor, overridable (the tests run every path).
#include <atomic>

#include "imageproc/imageresize/imageresize.h"
#include "imageproc/imageresize/resample_rows.h"

namespace {

bool ProcessorHasAVX2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

TResampleVectorPath BestPath() {
  static const TResampleVectorPath Best = ProcessorHasAVX2() ? rvpAVX2 : rvpSSE2;
  return Best;
}

std::atomic<TResampleVectorPath> Requested{rvpAuto};

}  // namespace

void SetResampleVectorPath(TResampleVectorPath Path) { Requested = Path; }

TResampleVectorPath ResampleVectorPath() {
  const TResampleVectorPath Path = Requested;
  if (Path == rvpAVX2 && BestPath() == rvpAVX2) return rvpAVX2;
  if (Path == rvpAuto) return BestPath();
  return rvpSSE2;
}

namespace resample_internal {

TConvertedRows::TConvertedRows(const std::vector<uint8_t*>& SourceRows, int32_t Width, int Slots)
    : FSourceRows(SourceRows), FWidth(Width), FSlotRow(static_cast<size_t>(Slots), -1),
      FSlot(static_cast<size_t>(Slots), std::vector<double>(static_cast<size_t>(Width) * 4)) {}

void TConvertedRows::Acquire(const int32_t* Index, int Count, const double** Out) {
  auto Wanted = [&](int32_t Row) {
    for (int K = 0; K < Count; ++K)
      if (Index[K] == Row) return true;
    return false;
  };
  for (int K = 0; K < Count; ++K) {
    size_t Slot = FSlotRow.size();
    for (size_t S = 0; S < FSlotRow.size(); ++S)
      if (FSlotRow[S] == Index[K]) Slot = S;
    if (Slot == FSlotRow.size()) {
      // A slot that holds no row of this request: there is one, since the
      // request has at most as many rows as there are slots.
      for (size_t S = 0; S < FSlotRow.size(); ++S)
        if (FSlotRow[S] < 0 || !Wanted(FSlotRow[S])) {
          Slot = S;
          break;
        }
      const uint8_t* Src = FSourceRows[static_cast<size_t>(Index[K])];
      double* Dst = FSlot[Slot].data();
      for (int32_t X = 0; X < FWidth; ++X) {
        Dst[4 * X + 0] = Src[3 * X + 0];
        Dst[4 * X + 1] = Src[3 * X + 1];
        Dst[4 * X + 2] = Src[3 * X + 2];
        Dst[4 * X + 3] = 0;
      }
      FSlotRow[Slot] = Index[K];
    }
    Out[K] = FSlot[Slot].data();
  }
}

bool VectorPathConvertsRows(int64_t TapUses, int64_t RowPixels) {
  // Widening a tap as it is read costs about as much as converting a pixel
  // once; a converted row is also written and read back, hence the 2.
  return ResampleVectorPath() == rvpAVX2 && TapUses > 2 * RowPixels;
}

TCubicRowKernel SelectCubicRowKernel() { return ResampleVectorPath() == rvpAVX2 ? CubicRowAVX2 : CubicRowSSE2; }

TBilinearRowKernel SelectBilinearRowKernel() {
  return ResampleVectorPath() == rvpAVX2 ? BilinearRowAVX2 : BilinearRowSSE2;
}

TLanczosRowKernel SelectLanczosRowKernel() {
  return ResampleVectorPath() == rvpAVX2 ? LanczosRowAVX2 : LanczosRowSSE2;
}

}  // namespace resample_internal
