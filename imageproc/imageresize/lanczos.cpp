// Lanczos-3 resampler: 6 x 6 taps, L(t) = sinc(t) sinc(t / 3).
//
// Precision: ratio, position, fraction, distances, the one- and
// two-dimensional weights, their sum and the channel sums are single
// precision. Each row tap's six products are added to the channel sum in
// extended precision and the result is stored back as single, so the order
// (rows c - 2 .. c + 3, within a row columns c - 2 first) is part of the
// result.
//
// The target is built in a bitmap of its own and moved into the caller's at
// the end. The pixel loop of a row has a baseline form (here) and a wider one
// (lanczos_avx2.cpp); both give the rule's bytes.
#include <algorithm>
#include <array>
#include <cmath>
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

// The same sums in double precision, following for each channel an interval
// [Lo, Hi] of singles that holds the rule's single (see LanczosRowRadius);
// when the last interval gives one byte at both ends, that byte is the
// rule's. Otherwise (rarely) the answer is false and the pixel is left to
// LanczosExactPixel.
bool IntervalSums(const uint8_t* const* Rows, const int32_t* Index, const float (*Wt)[6], uint8_t* Out) {
  double Lo[3] = {0, 0, 0}, Hi[3] = {0, 0, 0};
  for (int J = 0; J < 6; ++J) {
    double Abs = 0;
    for (int I = 0; I < 6; ++I) Abs += std::fabs(static_cast<double>(Wt[J][I]));
    const double Bound = 255 * Abs;
    for (int Ch = 0; Ch < 3; ++Ch) {
      double Acc = Lo[Ch];
      for (int I = 0; I < 6; ++I) Acc += Rows[J][3 * Index[I] + Ch] * static_cast<double>(Wt[J][I]);
      const double R = LanczosRowRadius(Lo[Ch], Hi[Ch], Bound);
      Lo[Ch] = static_cast<float>(Acc - R);
      Hi[Ch] = static_cast<float>(Acc + R);
    }
  }
  uint8_t Level[3];
  for (int Ch = 0; Ch < 3; ++Ch) {
    Level[Ch] = DoubleToByte(Lo[Ch]);
    if (DoubleToByte(Hi[Ch]) != Level[Ch]) return false;
  }
  for (int Ch = 0; Ch < 3; ++Ch) Out[Ch] = Level[Ch];
  return true;
}

// Sorts the columns into weight classes and the groups of eight columns
// into patterns of classes (see TLanczosColumns), or leaves PatternCount 0
// when there are too many of either.
void LanczosPatterns(TLanczosColumns& Columns, int32_t NewWidth) {
  // Classes keyed by the weights' bits: equal bits, equal results.
  std::map<std::array<uint32_t, 6>, int32_t> Classes;
  std::vector<int32_t> Class(static_cast<size_t>(NewWidth));
  for (int32_t X = 0; X < NewWidth; ++X) {
    std::array<uint32_t, 6> Key;
    std::memcpy(Key.data(), &Columns.Weight[static_cast<size_t>(X) * 6], sizeof Key);
    const auto Found = Classes.emplace(Key, static_cast<int32_t>(Classes.size())).first;
    if (Classes.size() > static_cast<size_t>(LanczosMostClasses)) return;
    Class[static_cast<size_t>(X)] = Found->second;
  }
  std::map<std::array<int32_t, 8>, int32_t> Patterns;
  std::vector<int32_t> Pattern;
  for (int32_t X0 = 0; X0 < NewWidth; X0 += 8) {
    std::array<int32_t, 8> Key;
    for (int32_t K = 0; K < 8; ++K) Key[static_cast<size_t>(K)] = Class[static_cast<size_t>(std::min(X0 + K, NewWidth - 1))];
    const auto Found = Patterns.emplace(Key, static_cast<int32_t>(Patterns.size())).first;
    if (Patterns.size() > static_cast<size_t>(LanczosMostPatterns)) return;
    Pattern.push_back(Found->second);
  }
  Columns.ClassStride = (static_cast<int32_t>(Classes.size()) + LanczosColumnBlock - 1) / LanczosColumnBlock * LanczosColumnBlock;
  Columns.ClassByTap.assign(static_cast<size_t>(Columns.ClassStride) * 6, 0);
  for (const auto& [Key, K] : Classes) {
    float Weight[6];
    std::memcpy(Weight, Key.data(), sizeof Weight);
    for (int I = 0; I < 6; ++I) Columns.ClassByTap[static_cast<size_t>(I) * Columns.ClassStride + K] = Weight[I];
  }
  for (int32_t K = static_cast<int32_t>(Classes.size()); K < Columns.ClassStride; ++K)
    for (int I = 0; I < 6; ++I)
      Columns.ClassByTap[static_cast<size_t>(I) * Columns.ClassStride + K] =
          Columns.ClassByTap[static_cast<size_t>(I) * Columns.ClassStride];
  Columns.PatternCount = static_cast<int32_t>(Patterns.size());
  Columns.PatternClass.resize(Patterns.size() * 8);
  for (const auto& [Key, P] : Patterns) std::copy(Key.begin(), Key.end(), &Columns.PatternClass[static_cast<size_t>(P) * 8]);
  Columns.Pattern = std::move(Pattern);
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

  TLanczosColumns Columns;
  Columns.SourceWidth = W;
  Columns.Stride = (NewWidth + LanczosColumnBlock - 1) / LanczosColumnBlock * LanczosColumnBlock;
  Columns.Index.resize(static_cast<size_t>(NewWidth) * 6);
  Columns.Offset.resize(static_cast<size_t>(NewWidth) * 6);
  Columns.Weight.resize(static_cast<size_t>(NewWidth) * 6);
  Columns.ByTap.resize(static_cast<size_t>(Columns.Stride) * 6);
  for (int32_t X = 0; X < Columns.Stride; ++X) {
    const TLanczosTaps T = LanczosTaps(X < NewWidth ? X : NewWidth - 1, Rx, W);
    for (int K = 0; K < 6; ++K) {
      if (X < NewWidth) {
        Columns.Index[static_cast<size_t>(X) * 6 + K] = T.Index[K];
        Columns.Offset[static_cast<size_t>(X) * 6 + K] = int64_t(32) * T.Index[K];
        Columns.Weight[static_cast<size_t>(X) * 6 + K] = T.Weight[K];
      }
      Columns.ByTap[static_cast<size_t>(K) * Columns.Stride + X] = T.Weight[K];
    }
  }
  Columns.SameTaps.resize(static_cast<size_t>(NewWidth));
  for (int32_t X = 1; X < NewWidth; ++X)
    Columns.SameTaps[static_cast<size_t>(X)] = std::equal(&Columns.Index[static_cast<size_t>(X) * 6],
                                                          &Columns.Index[static_cast<size_t>(X) * 6 + 6],
                                                          &Columns.Index[static_cast<size_t>(X - 1) * 6]);
  LanczosPatterns(Columns, NewWidth);
  const TLanczosRowKernel Kernel = SelectLanczosRowKernel();
  std::unique_ptr<TConvertedRows> Converted;
  const int64_t RowsRead = std::min<int64_t>(H, int64_t(6) * NewHeight);
  if (VectorPathConvertsRows(int64_t(36) * NewWidth * NewHeight, RowsRead * W))
    Converted = std::make_unique<TConvertedRows>(SourceRows, W, 6);

  const TProgressCallback NoProgress;
  const TProgressCallback& Report = Progress ? *Progress : NoProgress;
  if (Report) Report(0, 100, 10);
  TSpacedProgress RowProgress(NewHeight, 8, 8, Report);

  for (int32_t Y = 0; Y < NewHeight; ++Y) {
    RowProgress.Row(Y);
    const TLanczosTaps RowTaps = LanczosTaps(Y, Ry, H);
    const uint8_t* Rows[6];
    for (int J = 0; J < 6; ++J) Rows[J] = SourceRows[static_cast<size_t>(RowTaps.Index[J])];
    const double* ConvertedRows[6] = {};
    if (Converted) Converted->Acquire(RowTaps.Index, 6, ConvertedRows);
    Kernel(Rows, ConvertedRows, RowTaps.Weight, Columns, NewWidth, TargetRows[static_cast<size_t>(Y)]);
  }
  Bitmap.TakeOver(Target);
  return true;
}

}  // namespace

namespace resample_internal {

void LanczosExactPixel(const uint8_t* const* Rows, const int32_t* Index, const float (*Wt)[6], uint8_t* Out) {
  float Sb = 0, Sg = 0, Sr = 0;
  for (int J = 0; J < 6; ++J) {
    long double Ab = Sb, Ag = Sg, Ar = Sr;
    for (int I = 0; I < 6; ++I) {
      const uint8_t* P = Rows[J] + 3 * Index[I];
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

void LanczosRowSSE2(const uint8_t* const* Rows, const double* const*, const float* Wy, const TLanczosColumns& Columns,
                    int32_t NewWidth, uint8_t* Out) {
  for (int32_t X = 0; X < NewWidth; ++X) {
    const float* Wx = &Columns.Weight[static_cast<size_t>(X) * 6];
    const int32_t* Index = &Columns.Index[static_cast<size_t>(X) * 6];
    // Single products, a single running sum and single quotients: each is
    // one correctly rounded operation on singles, which extended evaluation
    // rounded to single gives exactly as well (the exact result of a sum,
    // product or quotient of two singles rounds the same through any format
    // of at least 2 x 24 + 2 bits).
    float Wt[6][6];
    float S = 0;
    for (int J = 0; J < 6; ++J)
      for (int I = 0; I < 6; ++I) {
        Wt[J][I] = Wx[I] * Wy[J];
        S += Wt[J][I];
      }
    for (int J = 0; J < 6; ++J)
      for (int I = 0; I < 6; ++I) Wt[J][I] /= S;
    uint8_t* Pixel = Out + 3 * X;
    if (!IntervalSums(Rows, Index, Wt, Pixel)) LanczosExactPixel(Rows, Index, Wt, Pixel);
  }
}

}  // namespace resample_internal

bool ResampleLanczos(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, TProgressCallback Progress) {
  return Lanczos(Bitmap, NewWidth, NewHeight, &Progress);
}

bool ResampleLanczosQuiet(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight) {
  return Lanczos(Bitmap, NewWidth, NewHeight, nullptr);
}
