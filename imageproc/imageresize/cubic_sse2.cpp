// Cubic resamplers in double precision (the SSE2 members): the same taps,
// tap rule and weight formulas as the x87 ones, with every intermediate
// value a double and no extended precision anywhere.
//
// Per target pixel the sixteen weights are w(i, j) = wx(i) * wy(j); a row
// tap j contributes (p(c+1) w(2,j) + p(c+2) w(3,j)) + (p(c) w(1,j) +
// p(c-1) w(0,j)), and the contributions of the rows are added to one running
// sum per channel in the order c + 2, c - 1, c + 1, c. The horizontal
// weights depend on the column alone, so they are kept in a column table;
// the values are those a per-pixel computation gives.
//
// ResampleCubicQuietSSE2 builds its target in a 24-bit TBigBitmap and hands
// it back through that class's assignment to a bitmap.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "imageproc/imageresize/cubic_weights.h"
#include "imageproc/imageresize/imageresize.h"
#include "imageproc/imageresize/resample_frame.h"
#include "imageproc/imageresize/resample_rows.h"
#include "imagelib/BigBitmap/BigBitmap.h"

using namespace resample_internal;

namespace {

// Taps of one position in double precision: u = Pos * R, c its integer
// part, d = u - c.
void CubicTapsDouble(int32_t Pos, double R, int32_t Size, CubicKernelKind Kind, int32_t* Index, double* Weight) {
  const double U = Pos * R;
  const int32_t Whole = static_cast<int32_t>(U);
  const int32_t C = Whole > Size - 1 ? Size - 1 : Whole;
  const double D = U - Whole;
  CubicWeights<double>(Kind, D, Weight);
  for (int K = 0; K < 4; ++K) Index[K] = TapIndex(C, K - 1, Size);
}

// Fills the target rows (whose addresses Rows gives) from the source.
void CubicDoubleRows(TBitmap& Source, const std::vector<uint8_t*>& TargetRows, int32_t NewWidth,
                     CubicKernelKind Kind, const TProgressCallback& Progress) {
  const int32_t W = Source.Width(), H = Source.Height();
  const int32_t NewHeight = static_cast<int32_t>(TargetRows.size());
  const double Rx = static_cast<double>(W) / NewWidth;
  const double Ry = static_cast<double>(H) / NewHeight;
  const std::vector<uint8_t*> SourceRows = RowTable(Source);

  TCubicColumns Columns;
  Columns.SourceWidth = W;
  Columns.Index.resize(static_cast<size_t>(NewWidth) * 4);
  Columns.Weight.resize(static_cast<size_t>(NewWidth) * 4);
  for (int32_t X = 0; X < NewWidth; ++X)
    CubicTapsDouble(X, Rx, W, Kind, &Columns.Index[static_cast<size_t>(X) * 4],
                    &Columns.Weight[static_cast<size_t>(X) * 4]);
  const TCubicRowKernel Kernel = SelectCubicRowKernel();
  std::unique_ptr<TConvertedRows> Converted;
  const int64_t RowsRead = std::min<int64_t>(H, int64_t(4) * NewHeight);
  if (VectorPathConvertsRows(int64_t(16) * NewWidth * NewHeight, RowsRead * W))
    Converted = std::make_unique<TConvertedRows>(SourceRows, W, 4);

  TSpacedProgress RowProgress(NewHeight, 16, 3, Progress);
  for (int32_t Y = 0; Y < NewHeight; ++Y) {
    RowProgress.Row(Y);
    int32_t Index[4];
    double Wy[4];
    CubicTapsDouble(Y, Ry, H, Kind, Index, Wy);
    const uint8_t* Rows[4];
    for (int J = 0; J < 4; ++J) Rows[J] = SourceRows[static_cast<size_t>(Index[J])];
    const double* ConvertedRows[4] = {};
    if (Converted) Converted->Acquire(Index, 4, ConvertedRows);
    Kernel(Rows, ConvertedRows, Wy, Columns, NewWidth, TargetRows[static_cast<size_t>(Y)]);
  }
}

}  // namespace

bool ResampleCubicSSE2(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind,
                       TProgressCallback Progress) {
  if (!AcceptsResample(Bitmap, NewWidth, NewHeight) || !IsCubicKind(Kind)) return false;
  if (Bitmap.Width() == NewWidth && Bitmap.Height() == NewHeight) return true;
  TBitmap Target;
  MakeTarget(Target, NewWidth, NewHeight);
  CubicDoubleRows(Bitmap, RowTable(Target), NewWidth, Kind, Progress);
  Bitmap.Assign(&Target);
  return true;
}

bool ResampleCubicQuietSSE2(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind) {
  if (!AcceptsResample(Bitmap, NewWidth, NewHeight) || !IsCubicKind(Kind)) return false;
  if (Bitmap.Width() == NewWidth && Bitmap.Height() == NewHeight) return true;
  TBigBitmap Target;
  Target.SetBBPixelFormat(3);
  Target.SetWidth(NewWidth);
  Target.SetHeight(NewHeight);
  std::vector<uint8_t*> TargetRows(static_cast<size_t>(NewHeight));
  for (int32_t Y = 0; Y < NewHeight; ++Y) TargetRows[static_cast<size_t>(Y)] = Target.GetScanline(Y);
  CubicDoubleRows(Bitmap, TargetRows, NewWidth, Kind, TProgressCallback());
  Bitmap.Assign(&Target);
  return true;
}
