// Area-integrating bilinear resampler: every target pixel is the mean of
// the source's bilinear surface over the source rectangle it covers.
//
// Coordinates put source pixel (c, r) at the point (c, r); target column x
// covers [x sx - 0.5, (x + 1) sx - 0.500001], rows alike. The second bound
// stops 0.000001 short so an interval never reaches the next pixel's start;
// the price is a mean scaled by (s - 0.000001) / s, which is why white
// enlarged a thousandfold comes out at 254.
//
//     p00 ---- p01        the surface over one cell, u and v 0..1:
//      |  +--+  |         f = a + b u + d v + e u v
//      |  |##|  |         a = p00, b = p01 - p00, d = p10 - p00,
//      |  +--+  |         e = p00 + p11 - p01 - p10
//     p10 ---- p11        covered part: width w, height h, centre (c, k)
//
// The integral over the covered part is w h f(c, k) (a bilinear surface's
// mean over a rectangle is its value at the centre), accumulated per channel
// as (w h)(b c + e c k + d k + a). Beyond the edges the edge pixels stand in.
//
// Precision: the bounds, widths, centres and channel sums are doubles; every
// expression is evaluated in extended precision before it is stored, and the
// result is Round(sum / n), ties to even. The pixels are computed from the
// separated form of the same integral (see SeparatedTaps), which gives the
// rule's bytes wherever its error bound leaves no doubt; the rule itself
// (ExactPixel) computes the others.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <emmintrin.h>

#include "imageproc/imageresize/imageresize.h"
#include "imageproc/imageresize/resample_frame.h"
#include "imageproc/imageresize/resample_rows.h"
#include "imagelib/bmptypes/bmptypes.h"
#include "platform/mathx.h"

using namespace resample_internal;

namespace {

constexpr long double ShortEnd = 0.500001L;

// One interval [Lo, Hi] of a target pixel along an axis.
struct TSpan {
  double Lo, Hi;
  int32_t First, Last;  // Floor(Lo) .. Floor(Hi): the cells it touches
};

TSpan SpanOf(int32_t Pos, double Scale) {
  TSpan S;
  S.Lo = ToDouble(Pos * static_cast<long double>(Scale) - 0.5L);
  S.Hi = ToDouble((Pos + 1) * static_cast<long double>(Scale) - ShortEnd);
  S.First = static_cast<int32_t>(std::floor(S.Lo));
  S.Last = static_cast<int32_t>(std::floor(S.Hi));
  return S;
}

// The covered part of cell J of a span: its width and its centre relative
// to the cell's start.
void Cover(const TSpan& S, int32_t J, double& Width, double& Centre) {
  const bool StartsBefore = J > S.Lo;   // the interval starts before this cell
  const bool EndsAfter = J + 1 < S.Hi;  // and ends after it
  if (StartsBefore && EndsAfter) {
    Width = 1;
    Centre = 0.5;
  } else if (EndsAfter) {  // starts in the cell
    Width = ToDouble(1.0L - (static_cast<long double>(S.Lo) - J));
    Centre = ToDouble(((static_cast<long double>(S.Lo) - J) + 1.0L) / 2.0L);
  } else if (StartsBefore) {  // ends in the cell
    Width = ToDouble(static_cast<long double>(S.Hi) - J);
    Centre = ToDouble(Width / 2.0L);
  } else {  // lies inside the cell
    Width = ToDouble(static_cast<long double>(S.Hi) - S.Lo);
    Centre = ToDouble(((static_cast<long double>(S.Hi) - J) + (static_cast<long double>(S.Lo) - J)) / 2.0L);
  }
}

// The covered cells of one target column or row: the span and, for each
// cell First .. Last, its covered width and centre.
struct TAxis {
  TSpan Span;
  std::vector<double> Width, Centre;
};

TAxis AxisOf(int32_t Pos, double Scale) {
  TAxis A;
  A.Span = SpanOf(Pos, Scale);
  for (int32_t J = A.Span.First; J <= A.Span.Last; ++J) {
    double W, C;
    Cover(A.Span, J, W, C);
    A.Width.push_back(W);
    A.Centre.push_back(C);
  }
  return A;
}

// The rule itself for one target pixel: cells row by row, each cell's
// integral in extended precision added to the double channel sums, then
// Round(sum / n).
void ExactPixel(const std::vector<uint8_t*>& SourceRows, int32_t W, int32_t H, const TAxis& Col, const TAxis& Row,
                double N, uint8_t* Out) {
  double Sum[3] = {0, 0, 0};
  for (int32_t I = Row.Span.First; I <= Row.Span.Last; ++I) {
    const uint8_t* R0 = SourceRows[static_cast<size_t>(I < 0 ? 0 : I)];
    const uint8_t* R1 = SourceRows[static_cast<size_t>(I + 1 > H - 1 ? H - 1 : I + 1)];
    const double Ch = Row.Width[static_cast<size_t>(I - Row.Span.First)];
    const double K = Row.Centre[static_cast<size_t>(I - Row.Span.First)];
    for (int32_t J = Col.Span.First; J <= Col.Span.Last; ++J) {
      const int32_t Left = 3 * (J < 0 ? 0 : J), Right = 3 * (J + 1 > W - 1 ? W - 1 : J + 1);
      const double Cw = Col.Width[static_cast<size_t>(J - Col.Span.First)];
      const double C = Col.Centre[static_cast<size_t>(J - Col.Span.First)];
      const long double Area = static_cast<long double>(Cw) * Ch;
      for (int Channel = 0; Channel < 3; ++Channel) {
        const int32_t P00 = R0[Left + Channel], P01 = R0[Right + Channel];
        const int32_t P10 = R1[Left + Channel], P11 = R1[Right + Channel];
        const int32_t Ca = P00, Cb = P01 - P00, Cd = P10 - P00, Ce = P00 + P11 - P01 - P10;
        const long double Mean = Cb * static_cast<long double>(C) + Ce * static_cast<long double>(C) * K +
                                 Cd * static_cast<long double>(K) + Ca;
        Sum[Channel] = ToDouble(Sum[Channel] + Area * Mean);
      }
    }
  }
  // Blue, green, red: the channel order of the row.
  for (int Channel = 0; Channel < 3; ++Channel) {
    const int64_t V = Round(Sum[Channel] / static_cast<long double>(N));
    Out[Channel] = static_cast<uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V);
  }
}

// The same integral, separated. Over one cell the surface's integral is
// w h f(c, k) with f(c, k) = p00 (1-c)(1-k) + p01 c (1-k) + p10 (1-c) k +
// p11 c k, so each source column receives w (1 - c) from the cell it starts
// and w c from the cell it ends, and each row likewise: the area sum is
// sum over rows of Uy(r) * sum over columns of Ux(c) p(r, c), or the same
// with the two sums exchanged. Every weight and pixel is non-negative, so
// in either order the double result is within a relative (ops + 2) x 2^-53
// of the exact integral (ops: the roundings on a term's way, in the weights,
// the products and both sums), and the rule's own evaluation
// (double sums of extended terms) within about cells x 2^-53 x 256 of it.
// A pixel whose separated value lies farther than both bounds from every
// half level rounds the same way as the rule; the others (practically none)
// are computed by the rule itself.
TTaps SeparatedTaps(const TAxis& A, int32_t Size) {
  TTaps T;
  auto Add = [&T](int32_t Index, double Weight) {
    if (!T.Index.empty() && T.Index.back() == Index)
      T.Weight.back() += Weight;
    else {
      T.Index.push_back(Index);
      T.Weight.push_back(Weight);
    }
  };
  for (int32_t J = A.Span.First; J <= A.Span.Last; ++J) {
    const double W = A.Width[static_cast<size_t>(J - A.Span.First)];
    const double C = A.Centre[static_cast<size_t>(J - A.Span.First)];
    Add(J < 0 ? 0 : J, W * (1 - C));
    Add(J + 1 > Size - 1 ? Size - 1 : J + 1, W * C);
  }
  return T;
}

}  // namespace

namespace resample_internal {

void AreaHorizontalSSE2(const uint8_t* Row, int32_t, const std::vector<TTaps>& ColumnTaps, double* Out) {
  for (size_t X = 0; X < ColumnTaps.size(); ++X) {
    const TTaps& T = ColumnTaps[X];
    double B = 0, G = 0, R = 0;
    for (size_t K = 0; K < T.Index.size(); ++K) {
      const uint8_t* P = Row + 3 * T.Index[K];
      const double Wt = T.Weight[K];
      B += P[0] * Wt;
      G += P[1] * Wt;
      R += P[2] * Wt;
    }
    Out[3 * X] = B;
    Out[3 * X + 1] = G;
    Out[3 * X + 2] = R;
  }
}

void AreaVerticalSSE2(const uint8_t* const* Rows, const double* Weight, size_t Taps, int32_t RowBytes, double* Out) {
  for (int32_t I = 0; I < RowBytes; ++I) {
    double Sum = 0;
    for (size_t K = 0; K < Taps; ++K) Sum += Weight[K] * Rows[K][I];
    Out[I] = Sum;
  }
}

void AreaColumnsSSE2(const double* Row, const std::vector<TTaps>& ColumnTaps, double* Out) {
  for (size_t X = 0; X < ColumnTaps.size(); ++X) {
    const TTaps& T = ColumnTaps[X];
    double B = 0, G = 0, R = 0;
    for (size_t K = 0; K < T.Index.size(); ++K) {
      const double* P = Row + 3 * static_cast<size_t>(T.Index[K]);
      const double Wt = T.Weight[K];
      B += Wt * P[0];
      G += Wt * P[1];
      R += Wt * P[2];
    }
    Out[3 * X] = B;
    Out[3 * X + 1] = G;
    Out[3 * X + 2] = R;
  }
}

void AreaLevelsSSE2(const double* Sums, int32_t Count, double N, double Bound, uint8_t* Out, uint8_t* Doubtful) {
  for (int32_t I = 0; I < Count; ++I) {
    const double V = Sums[I] / N;
    // The nearest level (ties to even, as MXCSR rounds) lies within 0.5 of
    // V, so the nearest half level lies 0.5 - |V - level| away.
    const int32_t Level = _mm_cvtsd_si32(_mm_set_sd(V));
    Doubtful[I] = 0.5 - std::fabs(V - Level) <= Bound;
    Out[I] = static_cast<uint8_t>(Level < 0 ? 0 : Level > 255 ? 255 : Level);
  }
}

}  // namespace resample_internal

namespace {

std::unique_ptr<TBitmap> AreaBilinear(TBitmap& Source, int32_t NewWidth, int32_t NewHeight,
                                      const TProgressCallback* Progress) {
  if (NewWidth < 1 || NewHeight < 1 || Source.Empty()) return nullptr;
  const int32_t W = Source.Width(), H = Source.Height();
  const int32_t A = CheckedMul(W, H);
  const double Sx = ToDouble(static_cast<long double>(W) / NewWidth);
  const double Sy = ToDouble(static_cast<long double>(H) / NewHeight);
  const double N = ToDouble(static_cast<long double>(A) / NewWidth / NewHeight);

  auto Result = std::make_unique<TBitmap>();
  MakeTarget(*Result, NewWidth, NewHeight);
  // Other formats are read through a 24-bit copy; a 24-bit source is only
  // read, so its own rows serve (the copy would hold the same bytes).
  std::unique_ptr<TBitmap> Copy;
  if (Source.PixelFormat() != pf24bit) {
    Copy = CloneBitmap(Source);
    Copy->SetPixelFormat(pf24bit);
  }
  const std::vector<uint8_t*> SourceRows = RowTable(Copy ? *Copy : Source);
  if (Progress && *Progress) (*Progress)(10, 100, 0);
  const std::vector<uint8_t*> ResultRows = RowTable(*Result);

  std::vector<TAxis> Columns;
  Columns.reserve(static_cast<size_t>(NewWidth));
  for (int32_t X = 0; X < NewWidth; ++X) Columns.push_back(AxisOf(X, Sx));

  // Intervals shorter than their 0.000001 cut would have negative widths:
  // there the separated weights are not all positive, and the rule runs.
  const bool Separable = Sx > 0.00001 && Sy > 0.00001;
  std::vector<TTaps> ColumnTaps;
  size_t MostColumnTaps = 0;
  if (Separable)
    for (const TAxis& Col : Columns) {
      ColumnTaps.push_back(SeparatedTaps(Col, W));
      MostColumnTaps = std::max(MostColumnTaps, ColumnTaps.back().Index.size());
    }
  // The separated sum in either order: horizontal sums of each source row
  // first (kept while the next target rows read the row too), then the
  // rows' weighted sum per target row; or the vertical sum of the target
  // row's source rows first, then the column taps over it. Both are sums
  // of non-negative terms, so the same bound holds for either; the cheaper
  // order for the sizes is taken (vertical first for reductions, whose
  // vertical pass is one run over contiguous bytes).
  const bool Wide = ResampleVectorPath() == rvpAVX2;
  std::vector<TTaps> RowTapsOf;
  int64_t RowTapSum = 0, ColumnTapSum = 0;
  size_t MostColumnCells = 0;
  if (Separable) {
    for (int32_t Y = 0; Y < NewHeight; ++Y) {
      RowTapsOf.push_back(SeparatedTaps(AxisOf(Y, Sy), H));
      RowTapSum += static_cast<int64_t>(RowTapsOf.back().Index.size());
    }
    for (size_t X = 0; X < ColumnTaps.size(); ++X) {
      ColumnTapSum += static_cast<int64_t>(ColumnTaps[X].Index.size());
      MostColumnCells = std::max(MostColumnCells, Columns[X].Width.size());
    }
  }
  const int64_t RowsRead = std::min<int64_t>(H, RowTapSum);
  // Operations per channel value, weighted by what each costs a value: the
  // vertical pass over bytes runs as a vector, a tap over a row of doubles
  // or a byte row pays a load and a widening.
  const double VerticalFirstCost = static_cast<double>(RowTapSum) * W + 1.5 * NewHeight * static_cast<double>(ColumnTapSum);
  const double HorizontalFirstCost = 2.0 * RowsRead * static_cast<double>(ColumnTapSum) + 0.5 * RowTapSum * static_cast<double>(NewWidth);
  const bool VerticalFirst = VerticalFirstCost < HorizontalFirstCost;

  const THorizontalSums SumRow = Wide ? AreaHorizontalAVX2 : AreaHorizontalSSE2;
  const TAreaVertical SumColumns = Wide ? AreaVerticalAVX2 : AreaVerticalSSE2;
  const TAreaColumns SumTaps = Wide ? AreaColumnsAVX2 : AreaColumnsSSE2;
  const TAreaLevels Levels = Wide ? AreaLevelsAVX2 : AreaLevelsSSE2;
  std::vector<int32_t> HorizontalRow;
  std::vector<std::vector<double>> Horizontal;
  // One spare double after each row: the wide path reads a pixel as four.
  std::vector<double> Acc(static_cast<size_t>(NewWidth) * 3 + 1);
  std::vector<double> Vertical(VerticalFirst ? static_cast<size_t>(W) * 3 + 1 : 0);
  std::vector<const uint8_t*> TapRows;
  std::vector<uint8_t> Doubtful(static_cast<size_t>(NewWidth) * 3);

  const TProgressCallback NoProgress;
  TSpacedProgress RowProgress(NewHeight, 8, 9, Progress ? *Progress : NoProgress);
  for (int32_t Y = 0; Y < NewHeight; ++Y) {
    RowProgress.Row(Y);
    const TAxis RowAxis = AxisOf(Y, Sy);
    uint8_t* Out = ResultRows[static_cast<size_t>(Y)];
    if (!Separable) {
      for (int32_t X = 0; X < NewWidth; ++X)
        ExactPixel(SourceRows, W, H, Columns[static_cast<size_t>(X)], RowAxis, N, Out + 3 * X);
      continue;
    }
    const TTaps& RowTaps = RowTapsOf[static_cast<size_t>(Y)];
    if (VerticalFirst) {
      TapRows.clear();
      for (int32_t R : RowTaps.Index) TapRows.push_back(SourceRows[static_cast<size_t>(R)]);
      SumColumns(TapRows.data(), RowTaps.Weight.data(), TapRows.size(), 3 * W, Vertical.data());
      SumTaps(Vertical.data(), ColumnTaps, Acc.data());
    } else {
      // Drop cached rows this target row no longer reads; add the new ones.
      for (size_t K = 0; K < HorizontalRow.size();) {
        if (HorizontalRow[K] < RowTaps.Index.front()) {
          HorizontalRow.erase(HorizontalRow.begin() + static_cast<std::ptrdiff_t>(K));
          Horizontal.erase(Horizontal.begin() + static_cast<std::ptrdiff_t>(K));
        } else {
          ++K;
        }
      }
      std::fill(Acc.begin(), Acc.end(), 0.0);
      for (size_t R = 0; R < RowTaps.Index.size(); ++R) {
        const int32_t SourceRow = RowTaps.Index[R];
        size_t K = 0;
        while (K < HorizontalRow.size() && HorizontalRow[K] != SourceRow) ++K;
        if (K == HorizontalRow.size()) {
          HorizontalRow.push_back(SourceRow);
          Horizontal.emplace_back(static_cast<size_t>(NewWidth) * 3);
          SumRow(SourceRows[static_cast<size_t>(SourceRow)], 3 * W, ColumnTaps, Horizontal.back().data());
        }
        const double Wy = RowTaps.Weight[R];
        const double* Hr = Horizontal[K].data();
        for (size_t I = 0; I < static_cast<size_t>(NewWidth) * 3; ++I) Acc[I] += Wy * Hr[I];
      }
    }
    // Both evaluations' distance from the exact integral, per level, with a
    // factor 4 to spare (the most cells any pixel of the row covers).
    const int64_t RowCells = RowAxis.Span.Last - RowAxis.Span.First + 1;
    const int64_t Cells = RowCells * static_cast<int64_t>(MostColumnCells);
    const int64_t Ops = static_cast<int64_t>(MostColumnTaps + RowTaps.Index.size()) * 2 + 16;
    const double Bound = static_cast<double>(Ops + Cells + 16) * 0x1p-51 * 256.0;
    Levels(Acc.data(), 3 * NewWidth, N, Bound, Out, Doubtful.data());
    for (int32_t X = 0; X < NewWidth; ++X)
      if (Doubtful[3 * static_cast<size_t>(X)] | Doubtful[3 * static_cast<size_t>(X) + 1] |
          Doubtful[3 * static_cast<size_t>(X) + 2])
        ExactPixel(SourceRows, W, H, Columns[static_cast<size_t>(X)], RowAxis, N, Out + 3 * X);
  }
  return Result;
}

}  // namespace

std::unique_ptr<TBitmap> ResampleAreaBilinear(TBitmap& Source, int32_t NewWidth, int32_t NewHeight,
                                              TProgressCallback Progress) {
  return AreaBilinear(Source, NewWidth, NewHeight, &Progress);
}

std::unique_ptr<TBitmap> ResampleAreaBilinearQuiet(TBitmap& Source, int32_t NewWidth, int32_t NewHeight) {
  return AreaBilinear(Source, NewWidth, NewHeight, nullptr);
}
