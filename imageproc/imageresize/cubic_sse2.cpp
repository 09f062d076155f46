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
// Whole rows and columns. At a fraction of 0 both kinds give the weights
// (+-0, 1, +-0, +-0): every product with them is exact, the zeros carry
// signs only. Changing the signs of zero addends, or leaving them out,
// changes a sum of doubles at most in the sign of a zero result (x + +-0 is x
// for x != 0), a product of such sums likewise, and DoubleToByte maps either
// zero to 0. So, up to the signs of zeros:
// - in a row of fraction 0, w(i, j) = wx(i) x +-0 for the row taps c + 2,
//   c - 1 and c + 1, whose contributions vanish, and w(i, c) = wx(i) x 1 =
//   wx(i): the sum is the centre row's contribution alone;
// - in a column of fraction 0, the contribution of row tap j is
//   (+-0 + +-0) + (p(c) wy(j) + +-0) = p(c) wy(j): the sum is the vertical
//   four-tap p(c, c+2) wy(3) + p(c, c-1) wy(0) + p(c, c+1) wy(2) + p(c, c)
//   wy(1), added in that order;
// - where both fractions are 0 the sum is p(c): the pixel is copied.
// The wide paths take the first two shortcuts; this frame copies whole rows
// of whole columns for every path.
//
// Both members build the target in a bitmap and move it into the caller's
// at the end. ResampleCubicQuietSSE2 is the member whose target is a 24-bit
// TBigBitmap; its picture is the same bytes in 24-bit rows, so it is built
// the same way, after a TBigBitmap of the target width has been asked
// whether it takes such rows (a width it refuses raises its error before
// anything is made).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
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

// The weights of a fraction of 0: (+-0, 1, +-0, +-0).
bool IsWholeTap(const double* Weight) {
  return Weight[0] == 0 && Weight[1] == 1 && Weight[2] == 0 && Weight[3] == 0;
}

// Sorts the columns into weight classes (see TCubicColumns), or leaves
// ClassCount 0 when there are too many. Keyed by the weights' bits: equal
// bits, equal products.
void CubicClasses(TCubicColumns& Columns, int32_t NewWidth) {
  std::map<std::array<uint64_t, 4>, int32_t> Classes;
  std::vector<int32_t> Class(static_cast<size_t>(NewWidth));
  for (int32_t X = 0; X < NewWidth; ++X) {
    std::array<uint64_t, 4> Key;
    std::memcpy(Key.data(), &Columns.Weight[static_cast<size_t>(X) * 4], sizeof Key);
    const auto Found = Classes.emplace(Key, static_cast<int32_t>(Classes.size())).first;
    if (Classes.size() > static_cast<size_t>(CubicMostClasses)) return;
    Class[static_cast<size_t>(X)] = Found->second;
  }
  Columns.ClassCount = static_cast<int32_t>(Classes.size());
  Columns.Class = std::move(Class);
  Columns.ClassWeight.resize(Classes.size() * 4);
  for (const auto& [Key, K] : Classes) std::memcpy(&Columns.ClassWeight[static_cast<size_t>(K) * 4], Key.data(), sizeof Key);
}

// Fills the target rows from the source.
void CubicDoubleRows(TBitmap& Source, TBitmap& Target, CubicKernelKind Kind, const TProgressCallback& Progress) {
  const int32_t W = Source.Width(), H = Source.Height();
  const int32_t NewWidth = Target.Width(), NewHeight = Target.Height();
  const double Rx = static_cast<double>(W) / NewWidth;
  const double Ry = static_cast<double>(H) / NewHeight;
  const std::vector<uint8_t*> SourceRows = RowTable(Source);
  const std::vector<uint8_t*> TargetRows = RowTable(Target);

  TCubicColumns Columns;
  Columns.SourceWidth = W;
  Columns.Index.resize(static_cast<size_t>(NewWidth) * 4);
  Columns.Weight.resize(static_cast<size_t>(NewWidth) * 4);
  Columns.Whole.resize(static_cast<size_t>(NewWidth));
  bool AllColumnsWhole = true;
  for (int32_t X = 0; X < NewWidth; ++X) {
    double* Weight = &Columns.Weight[static_cast<size_t>(X) * 4];
    CubicTapsDouble(X, Rx, W, Kind, &Columns.Index[static_cast<size_t>(X) * 4], Weight);
    Columns.Whole[static_cast<size_t>(X)] = IsWholeTap(Weight);
    AllColumnsWhole = AllColumnsWhole && IsWholeTap(Weight);
  }
  Columns.ByTap.resize(static_cast<size_t>(NewWidth) * 4);
  for (int32_t X = 0; X < NewWidth; ++X)
    for (int I = 0; I < 4; ++I)
      Columns.ByTap[static_cast<size_t>(I) * NewWidth + X] = Columns.Weight[static_cast<size_t>(X) * 4 + I];
  CubicClasses(Columns, NewWidth);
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
    const bool WholeRow = IsWholeTap(Wy);
    uint8_t* Out = TargetRows[static_cast<size_t>(Y)];
    const uint8_t* Rows[4];
    for (int J = 0; J < 4; ++J) Rows[J] = SourceRows[static_cast<size_t>(Index[J])];
    if (WholeRow && AllColumnsWhole) {
      for (int32_t X = 0; X < NewWidth; ++X)
        std::memcpy(Out + 3 * X, Rows[1] + 3 * Columns.Index[static_cast<size_t>(X) * 4 + 1], 3);
      continue;
    }
    const double* ConvertedRows[4] = {};
    if (Converted) {
      if (WholeRow)
        Converted->Acquire(&Index[1], 1, &ConvertedRows[1]);
      else
        Converted->Acquire(Index, 4, ConvertedRows);
    }
    Kernel(Rows, ConvertedRows, Wy, WholeRow, Columns, NewWidth, Out);
  }
}

bool CubicDouble(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind,
                 const TProgressCallback& Progress, bool BigBitmapRows) {
  if (!AcceptsResample(Bitmap, NewWidth, NewHeight) || !IsCubicKind(Kind)) return false;
  if (Bitmap.Width() == NewWidth && Bitmap.Height() == NewHeight) return true;
  if (BigBitmapRows) {
    TBigBitmap Probe;  // no rows yet: nothing is allocated
    Probe.SetBBPixelFormat(3);
    Probe.SetWidth(NewWidth);
  }
  TBitmap Target;
  MakeTarget(Target, NewWidth, NewHeight);
  CubicDoubleRows(Bitmap, Target, Kind, Progress);
  Bitmap.TakeOver(Target);
  return true;
}

}  // namespace

bool ResampleCubicSSE2(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind,
                       TProgressCallback Progress) {
  return CubicDouble(Bitmap, NewWidth, NewHeight, Kind, Progress, false);
}

bool ResampleCubicQuietSSE2(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind) {
  return CubicDouble(Bitmap, NewWidth, NewHeight, Kind, TProgressCallback(), true);
}
