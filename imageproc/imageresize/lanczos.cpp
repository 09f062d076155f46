// Lanczos-3 resampler: 6 x 6 taps, L(t) = sinc(t) sinc(t / 3).
//
// Precision: ratio, position, fraction, distances, the one- and
// two-dimensional weights, their sum and the channel sums are single
// precision. Each row tap's six products are added to the channel sum in
// extended precision and the result is stored back as single, so the order
// (rows c - 2 .. c + 3, within a row columns c - 2 first) is part of the
// result.
#include <cmath>
#include <cstdint>
#include <vector>

#include "imageproc/imageresize/imageresize.h"
#include "imageproc/imageresize/resample_frame.h"
#include "imagelib/bmptypes/bmptypes.h"
#include "platform/mathx.h"

using namespace resample_internal;

namespace {

constexpr int32_t LanczosOffsets[6] = {-2, -1, 0, 1, 2, 3};

struct TLanczosTaps {
  int32_t Index[6];
  float Weight[6];
};

// Taps of target position Pos (column or row) at ratio R over Size pixels.
TLanczosTaps LanczosTaps(int32_t Pos, float R, int32_t Size) {
  TLanczosTaps T;
  const float U = ToSingle(static_cast<long double>(Pos) * R);
  const int32_t Whole = static_cast<int32_t>(U);
  const float D = ToSingle(static_cast<long double>(U) - Whole);
  const int32_t C = Whole > Size - 1 ? Size - 1 : Whole;
  // Distances d + 2, d + 1, d, 1 - d, 2 - d, 3 - d, each a single.
  const float Dist[6] = {ToSingle(D + 2.0L), ToSingle(D + 1.0L), D,
                         ToSingle(1.0L - D), ToSingle(2.0L - D), ToSingle(3.0L - D)};
  for (int K = 0; K < 6; ++K) {
    T.Index[K] = TapIndex(C, LanczosOffsets[K], Size);
    const float Third = ToSingle(Dist[K] / 3.0L);
    T.Weight[K] = ToSingle(static_cast<long double>(SincValue(Dist[K])) * SincValue(Third));
  }
  return T;
}

// The channel sums as the rule forms them: per row tap the six products
// added to the single sum in extended precision, stored back as single.
void ExtendedSums(const uint8_t* const* Rows, const int32_t* Offsets, const float (*Wt)[6], uint8_t* Out) {
  float Sb = 0, Sg = 0, Sr = 0;
  for (int J = 0; J < 6; ++J) {
    long double Ab = Sb, Ag = Sg, Ar = Sr;
    for (int I = 0; I < 6; ++I) {
      const uint8_t* P = Rows[J] + Offsets[I];
      const long double Wji = Wt[J][I];
      Ab += P[0] * Wji;
      Ag += P[1] * Wji;
      Ar += P[2] * Wji;
    }
    Sb = ToSingle(Ab);
    Sg = ToSingle(Ag);
    Sr = ToSingle(Ar);
  }
  Out[0] = FloatToByte(Sb);
  Out[1] = FloatToByte(Sg);
  Out[2] = FloatToByte(Sr);
}

// The same sums in double precision, when that provably gives the same
// singles. A product of a byte and a single is exact in double, so each row
// tap's value E = s + sum p w is one exact real that both evaluations
// approach: the double one within 6 x 2^-53 M, the extended one within
// 6 x 2^-64 M, M = |s| + 255 sum |w|. When every real within 2^-49 M of the
// double value (more than both errors together) rounds to one single, both
// evaluations round to it. Otherwise (rarely) the answer is false and the
// pixel is left to ExtendedSums.
bool DoubleSums(const uint8_t* const* Rows, const int32_t* Offsets, const float (*Wt)[6], uint8_t* Out) {
  float S[3] = {0, 0, 0};
  for (int J = 0; J < 6; ++J) {
    double Abs = 0;
    double W[6];
    for (int I = 0; I < 6; ++I) {
      W[I] = Wt[J][I];
      Abs += std::fabs(W[I]);
    }
    for (int Ch = 0; Ch < 3; ++Ch) {
      double Acc = S[Ch];
      for (int I = 0; I < 6; ++I) Acc += Rows[J][Offsets[I] + Ch] * W[I];
      const double Margin = (std::fabs(static_cast<double>(S[Ch])) + 255 * Abs) * 0x1p-49;
      const float Low = static_cast<float>(Acc - Margin), High = static_cast<float>(Acc + Margin);
      if (Low != High) return false;
      S[Ch] = Low;
    }
  }
  for (int Ch = 0; Ch < 3; ++Ch) Out[Ch] = FloatToByte(S[Ch]);
  return true;
}

bool Lanczos(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, const TProgressCallback* Progress) {
  if (!AcceptsResample(Bitmap, NewWidth, NewHeight)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W == NewWidth && H == NewHeight) return true;

  const float Rx = ToSingle(static_cast<long double>(W) / NewWidth);
  const float Ry = ToSingle(static_cast<long double>(H) / NewHeight);
  TBitmap Target;
  MakeTarget(Target, NewWidth, NewHeight);
  const std::vector<uint8_t*> TargetRows = RowTable(Target);
  const std::vector<uint8_t*> SourceRows = RowTable(Bitmap);

  std::vector<TLanczosTaps> Columns(static_cast<size_t>(NewWidth));
  for (int32_t X = 0; X < NewWidth; ++X) Columns[static_cast<size_t>(X)] = LanczosTaps(X, Rx, W);
  // Column byte offsets, so the pixel loop adds instead of multiplying.
  std::vector<int32_t> ColumnOffsets(static_cast<size_t>(NewWidth) * 6);
  for (int32_t X = 0; X < NewWidth; ++X)
    for (int K = 0; K < 6; ++K) ColumnOffsets[static_cast<size_t>(X) * 6 + K] = 3 * Columns[static_cast<size_t>(X)].Index[K];

  const TProgressCallback NoProgress;
  const TProgressCallback& Report = Progress ? *Progress : NoProgress;
  if (Report) Report(0, 100, 10);
  TSpacedProgress RowProgress(NewHeight, 8, 8, Report);

  for (int32_t Y = 0; Y < NewHeight; ++Y) {
    RowProgress.Row(Y);
    const TLanczosTaps RowTaps = LanczosTaps(Y, Ry, H);
    const uint8_t* Rows[6];
    for (int J = 0; J < 6; ++J) Rows[J] = SourceRows[static_cast<size_t>(RowTaps.Index[J])];
    uint8_t* Out = TargetRows[static_cast<size_t>(Y)];
    for (int32_t X = 0; X < NewWidth; ++X) {
      const TLanczosTaps& Col = Columns[static_cast<size_t>(X)];
      const int32_t* Offsets = &ColumnOffsets[static_cast<size_t>(X) * 6];
      // Single products, a single running sum and single quotients: each
      // is one correctly rounded operation on singles, which extended
      // evaluation rounded to single gives exactly as well.
      float Wt[6][6];
      float S = 0;
      for (int J = 0; J < 6; ++J)
        for (int I = 0; I < 6; ++I) {
          Wt[J][I] = Col.Weight[I] * RowTaps.Weight[J];
          S += Wt[J][I];
        }
      for (int J = 0; J < 6; ++J)
        for (int I = 0; I < 6; ++I) Wt[J][I] /= S;
      uint8_t* Pixel = Out + 3 * X;
      if (!DoubleSums(Rows, Offsets, Wt, Pixel)) ExtendedSums(Rows, Offsets, Wt, Pixel);
    }
  }
  Bitmap.Assign(&Target);
  return true;
}

}  // namespace

bool ResampleLanczos(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, TProgressCallback Progress) {
  return Lanczos(Bitmap, NewWidth, NewHeight, &Progress);
}

bool ResampleLanczosQuiet(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight) {
  return Lanczos(Bitmap, NewWidth, NewHeight, nullptr);
}
