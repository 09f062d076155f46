// Cubic resamplers on the x87 unit: 4 x 4 taps c - 1 .. c + 2, kind 2
// (cubic convolution, a = -1) or kind 4 (four-point Lagrange).
//
// Precision: double ratios and positions; the fraction is rounded to single
// (ResampleCubic) or kept double (ResampleCubicQuiet); the one-dimensional
// weights are computed in extended precision and stored as doubles; the
// two-dimensional weights wx(i) * wy(j) are rounded to single (ResampleCubic)
// or double (Quiet); each row tap's four products are added to the double
// channel sum in extended precision, column c - 1 first, rows c - 1 first.
// The target is built in a bitmap of its own and moved into the caller's at
// the end.
#include <cstdint>
#include <vector>

#include "imageproc/imageresize/cubic_weights.h"
#include "imageproc/imageresize/imageresize.h"
#include "imageproc/imageresize/resample_frame.h"
#include "imagelib/bmptypes/bmptypes.h"
#include "platform/mathx.h"

using namespace resample_internal;

namespace {

struct TCubicTaps {
  int32_t Index[4];
  double Weight[4];
};

// Taps of target position Pos at ratio R over Size pixels; SingleFraction
// rounds the fraction to single before the weights are formed.
TCubicTaps CubicTaps(int32_t Pos, double R, int32_t Size, CubicKernelKind Kind, bool SingleFraction) {
  TCubicTaps T;
  const double U = ToDouble(static_cast<long double>(Pos) * R);
  const int32_t Whole = static_cast<int32_t>(U);
  const int32_t C = Whole > Size - 1 ? Size - 1 : Whole;
  const long double D = SingleFraction ? static_cast<long double>(ToSingle(static_cast<long double>(U) - Whole))
                                       : static_cast<long double>(ToDouble(static_cast<long double>(U) - Whole));
  long double Wt[4];
  CubicWeights<long double>(Kind, D, Wt);
  for (int K = 0; K < 4; ++K) {
    T.Index[K] = TapIndex(C, K - 1, Size);
    T.Weight[K] = ToDouble(Wt[K]);
  }
  return T;
}

bool Cubic(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind, bool Fine,
           const TProgressCallback* Progress) {
  if (!AcceptsResample(Bitmap, NewWidth, NewHeight) || !IsCubicKind(Kind)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W == NewWidth && H == NewHeight) return true;

  const double Rx = ToDouble(static_cast<long double>(W) / NewWidth);
  const double Ry = ToDouble(static_cast<long double>(H) / NewHeight);
  TBitmap Target;
  MakeTarget(Target, NewWidth, NewHeight);
  const std::vector<uint8_t*> TargetRows = RowTable(Target);
  const std::vector<uint8_t*> SourceRows = RowTable(Bitmap);

  std::vector<TCubicTaps> Columns(static_cast<size_t>(NewWidth));
  for (int32_t X = 0; X < NewWidth; ++X) {
    TCubicTaps& T = Columns[static_cast<size_t>(X)];
    T = CubicTaps(X, Rx, W, Kind, !Fine);
    for (int K = 0; K < 4; ++K) T.Index[K] *= 3;  // byte offsets in a row
  }

  const TProgressCallback NoProgress;
  TSpacedProgress RowProgress(NewHeight, 8, 3, Progress ? *Progress : NoProgress);

  for (int32_t Y = 0; Y < NewHeight; ++Y) {
    RowProgress.Row(Y);
    const TCubicTaps RowTaps = CubicTaps(Y, Ry, H, Kind, !Fine);
    const uint8_t* Rows[4];
    for (int J = 0; J < 4; ++J) Rows[J] = SourceRows[static_cast<size_t>(RowTaps.Index[J])];
    uint8_t* Out = TargetRows[static_cast<size_t>(Y)];
    for (int32_t X = 0; X < NewWidth; ++X) {
      const TCubicTaps& Col = Columns[static_cast<size_t>(X)];
      double Sb = 0, Sg = 0, Sr = 0;
      for (int J = 0; J < 4; ++J) {
        long double Wt[4];
        for (int I = 0; I < 4; ++I) {
          const long double Product = static_cast<long double>(Col.Weight[I]) * RowTaps.Weight[J];
          Wt[I] = Fine ? static_cast<long double>(ToDouble(Product)) : static_cast<long double>(ToSingle(Product));
        }
        long double Ab = Sb, Ag = Sg, Ar = Sr;
        for (int I = 0; I < 4; ++I) {
          const uint8_t* P = Rows[J] + Col.Index[I];
          Ab += P[0] * Wt[I];
          Ag += P[1] * Wt[I];
          Ar += P[2] * Wt[I];
        }
        Sb = ToDouble(Ab);
        Sg = ToDouble(Ag);
        Sr = ToDouble(Ar);
      }
      Out[3 * X + 0] = FloatToByte(Sb);
      Out[3 * X + 1] = FloatToByte(Sg);
      Out[3 * X + 2] = FloatToByte(Sr);
    }
  }
  Bitmap.TakeOver(Target);
  return true;
}

}  // namespace

bool ResampleCubic(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind,
                   TProgressCallback Progress) {
  return Cubic(Bitmap, NewWidth, NewHeight, Kind, false, &Progress);
}

bool ResampleCubicQuiet(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind) {
  return Cubic(Bitmap, NewWidth, NewHeight, Kind, true, nullptr);
}
