// Bilinear resamplers: 2 x 2 taps c, c + 1 (c again at the last row or
// column).
//
// ResampleBilinear (x87): positions, fractions and 1 - fraction are stored as
// doubles; top = p(c, cx)(1 - dx) + p(c, cx + 1) dx and the bottom alike are
// each stored as a double, and top (1 - dy) + bottom dy is formed in
// extended precision before FloatToByte.
// ResampleBilinearSSE2: the four weights (1 - dy)(1 - dx), (1 - dy) dx,
// dy (1 - dx), dy dx in double, one double sum
// (p00 w00 + p10 w10) + (p01 w01 + p11 w11), rounded ties to even, 0..255.
//
// In ResampleBilinearSSE2 a row of fraction dy = 0 whose columns all have
// dx = 0 copies its pixels: the weights are 1 x 1 = 1 and three products
// with a factor 0, so the sum is (p00 + 0) + (0 + 0) = p00 exactly (bytes and
// weights are never negative, so every zero is +0).
//
// Both members build the target in a bitmap of their own and move it into
// the caller's at the end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "imageproc/imageresize/imageresize.h"
#include "imageproc/imageresize/resample_frame.h"
#include "imageproc/imageresize/resample_rows.h"
#include "imagelib/bmptypes/bmptypes.h"
#include "platform/mathx.h"

using namespace resample_internal;

namespace {

// Report spacing of the bilinear members' interval code.
int32_t BilinearSpacing(int32_t ReportInterval) {
  if (ReportInterval == 1) return 16;
  if (ReportInterval == 2) return 8;
  return 4;
}

struct TBilinearTap {
  int32_t Near, Far;  // c and c + 1 (c at the last index)
  double D, OneMinusD;
};

// Extended ratio product rounded to double, the x87 members' positions.
TBilinearTap TapExtended(int32_t Pos, double R, int32_t Size) {
  const double U = ToDouble(static_cast<long double>(Pos) * R);
  const int32_t Whole = static_cast<int32_t>(U);
  const int32_t C = Whole > Size - 1 ? Size - 1 : Whole;
  const double D = ToDouble(static_cast<long double>(U) - Whole);
  return {C, TapIndex(C, 1, Size), D, ToDouble(1.0L - D)};
}

TBilinearTap TapDouble(int32_t Pos, double R, int32_t Size) {
  const double U = Pos * R;
  const int32_t Whole = static_cast<int32_t>(U);
  const int32_t C = Whole > Size - 1 ? Size - 1 : Whole;
  const double D = U - Whole;
  return {C, TapIndex(C, 1, Size), D, 1.0 - D};
}

// Sorts the columns into weight classes by dx (see TBilinearColumns), or
// leaves ClassCount 0 when there are too many. Keyed by the bits of dx:
// equal bits, equal 1 - dx and equal products.
void BilinearClasses(TBilinearColumns& Columns, int32_t NewWidth) {
  std::map<uint64_t, int32_t> Classes;
  std::vector<int32_t> Class(static_cast<size_t>(NewWidth));
  for (int32_t X = 0; X < NewWidth; ++X) {
    uint64_t Key;
    std::memcpy(&Key, &Columns.Dx[static_cast<size_t>(X)], sizeof Key);
    const auto Found = Classes.emplace(Key, static_cast<int32_t>(Classes.size())).first;
    if (Classes.size() > static_cast<size_t>(BilinearMostClasses)) return;
    Class[static_cast<size_t>(X)] = Found->second;
  }
  Columns.ClassCount = static_cast<int32_t>(Classes.size());
  Columns.Class = std::move(Class);
  Columns.ClassDx.resize(Classes.size());
  Columns.ClassOneMinusDx.resize(Classes.size());
  for (int32_t X = 0; X < NewWidth; ++X) {
    const size_t K = static_cast<size_t>(Columns.Class[static_cast<size_t>(X)]);
    Columns.ClassDx[K] = Columns.Dx[static_cast<size_t>(X)];
    Columns.ClassOneMinusDx[K] = Columns.OneMinusDx[static_cast<size_t>(X)];
  }
}

bool Bilinear(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t ReportInterval,
              const TProgressCallback& Progress, bool Double) {
  if (!AcceptsResample(Bitmap, NewWidth, NewHeight)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W == NewWidth && H == NewHeight) return true;

  const double Rx = Double ? static_cast<double>(W) / NewWidth : ToDouble(static_cast<long double>(W) / NewWidth);
  const double Ry = Double ? static_cast<double>(H) / NewHeight : ToDouble(static_cast<long double>(H) / NewHeight);
  TBitmap Target;
  MakeTarget(Target, NewWidth, NewHeight);
  const std::vector<uint8_t*> TargetRows = RowTable(Target);
  const std::vector<uint8_t*> SourceRows = RowTable(Bitmap);

  // Column values depend on the column alone: one table, the same values a
  // per-pixel computation gives.
  TBilinearColumns Columns;
  Columns.SourceWidth = W;
  Columns.Left.resize(static_cast<size_t>(NewWidth));
  Columns.Right.resize(static_cast<size_t>(NewWidth));
  Columns.Dx.resize(static_cast<size_t>(NewWidth));
  Columns.OneMinusDx.resize(static_cast<size_t>(NewWidth));
  Columns.Whole.resize(static_cast<size_t>(NewWidth));
  bool AllColumnsWhole = true;
  for (int32_t X = 0; X < NewWidth; ++X) {
    const TBilinearTap T = Double ? TapDouble(X, Rx, W) : TapExtended(X, Rx, W);
    const size_t Xs = static_cast<size_t>(X);
    Columns.Left[Xs] = T.Near;
    Columns.Right[Xs] = T.Far;
    Columns.Dx[Xs] = T.D;
    Columns.OneMinusDx[Xs] = T.OneMinusD;
    Columns.Whole[Xs] = T.D == 0;
    AllColumnsWhole = AllColumnsWhole && T.D == 0;
  }
  if (Double) BilinearClasses(Columns, NewWidth);
  const TBilinearRowKernel Kernel = Double ? SelectBilinearRowKernel() : nullptr;
  std::unique_ptr<TConvertedRows> Converted;
  const int64_t RowsRead = std::min<int64_t>(H, int64_t(2) * NewHeight);
  if (Double && VectorPathConvertsRows(int64_t(4) * NewWidth * NewHeight, RowsRead * W))
    Converted = std::make_unique<TConvertedRows>(SourceRows, W, 2);
  std::vector<double> Scratch(Double ? static_cast<size_t>(NewWidth) * 4 : 0);

  TSpacedProgress RowProgress(NewHeight, BilinearSpacing(ReportInterval), 3, Progress);
  for (int32_t Y = 0; Y < NewHeight; ++Y) {
    RowProgress.Row(Y);
    const TBilinearTap T = Double ? TapDouble(Y, Ry, H) : TapExtended(Y, Ry, H);
    const uint8_t* Top = SourceRows[static_cast<size_t>(T.Near)];
    const uint8_t* Bottom = SourceRows[static_cast<size_t>(T.Far)];
    uint8_t* Out = TargetRows[static_cast<size_t>(Y)];
    if (Kernel && T.D == 0 && AllColumnsWhole) {
      for (int32_t X = 0; X < NewWidth; ++X) std::memcpy(Out + 3 * X, Top + 3 * Columns.Left[static_cast<size_t>(X)], 3);
      continue;
    }
    if (Kernel) {
      const double* ConvertedRows[2] = {};
      if (Converted) {
        const int32_t Index[2] = {T.Near, T.Far};
        Converted->Acquire(Index, 2, ConvertedRows);
      }
      Kernel(Top, Bottom, ConvertedRows, T.D, T.OneMinusD, Columns, NewWidth, Scratch.data(), Out);
      continue;
    }
    const long double Dy = T.D, Omdy = T.OneMinusD;
    for (int32_t X = 0; X < NewWidth; ++X) {
      const size_t Xs = static_cast<size_t>(X);
      const long double Dx = Columns.Dx[Xs], Omdx = Columns.OneMinusDx[Xs];
      const uint8_t* TL = Top + 3 * Columns.Left[Xs];
      const uint8_t* TR = Top + 3 * Columns.Right[Xs];
      const uint8_t* BL = Bottom + 3 * Columns.Left[Xs];
      const uint8_t* BR = Bottom + 3 * Columns.Right[Xs];
      for (int Ch = 0; Ch < 3; ++Ch) {
        const double TopV = ToDouble(TL[Ch] * Omdx + TR[Ch] * Dx);
        const double BottomV = ToDouble(BL[Ch] * Omdx + BR[Ch] * Dx);
        Out[3 * X + Ch] = FloatToByte(TopV * Omdy + BottomV * Dy);
      }
    }
  }
  Bitmap.TakeOver(Target);
  return true;
}

}  // namespace

bool ResampleBilinear(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t ReportInterval,
                      TProgressCallback Progress) {
  return Bilinear(Bitmap, NewWidth, NewHeight, ReportInterval, Progress, false);
}

bool ResampleBilinearSSE2(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t ReportInterval,
                          TProgressCallback Progress) {
  return Bilinear(Bitmap, NewWidth, NewHeight, ReportInterval, Progress, true);
}
