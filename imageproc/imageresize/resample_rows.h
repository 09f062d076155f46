// The pixel loops of the resamplers, one target row per call, in a baseline
// (SSE2) and a wider (AVX2) form that give the same bytes: a vector lane
// does exactly the operations, in exactly the order, of one channel of the
// baseline form. The path is chosen once from the processor
// (SetResampleVectorPath overrides it). Internal to the unit.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <emmintrin.h>

#include "imageproc/imageresize/imageresize.h"

namespace resample_internal {

// Cubic column table: for target column x, entries 4x .. 4x + 3 hold the
// source column indices and the horizontal weights of the taps c - 1, c,
// c + 1, c + 2. ByTap holds the same weights tap by tap (entry i x new
// width + x), so a wide path reads several columns' weights as one vector.
// Whole marks the columns of fraction 0, whose weights are (0, 1, 0, 0) up
// to the signs of the zeros. Columns with the same four weights (the same
// fraction, as recurs when the ratio is a fraction of small terms) form a
// weight class: when there are at most CubicMostClasses, Class gives each
// column's class and ClassWeight the classes' weights (4 a class);
// otherwise ClassCount is 0.
constexpr int32_t CubicMostClasses = 64;
struct TCubicColumns {
  int32_t SourceWidth = 0;
  std::vector<int32_t> Index;
  std::vector<double> Weight;
  std::vector<double> ByTap;
  std::vector<uint8_t> Whole;
  int32_t ClassCount = 0;
  std::vector<int32_t> Class;
  std::vector<double> ClassWeight;
};

// Source rows as doubles, four a pixel (blue, green, red, 0), converted once
// and kept while target rows keep asking for them, so the wide paths load a
// pixel as one vector. The values are exactly the bytes.
class TConvertedRows {
 public:
  TConvertedRows(const std::vector<uint8_t*>& SourceRows, int32_t Width, int Slots);
  // Fills Out[k] with row Index[k] for k < Count (Count <= Slots). The rows
  // stay valid until the next call.
  void Acquire(const int32_t* Index, int Count, const double** Out);

 private:
  const std::vector<uint8_t*>& FSourceRows;
  int32_t FWidth;
  std::vector<int32_t> FSlotRow;           // source row held by each slot, -1 when none
  std::vector<std::vector<double>> FSlot;  // 4 x width doubles each
};

// Whether the selected path should read converted rows for a job whose
// target rows read TapUses source pixels in all and whose converted rows
// would hold RowPixels pixels in all: when conversion costs less than
// widening each tap as it is read.
bool VectorPathConvertsRows(int64_t TapUses, int64_t RowPixels);

// One cubic target row. Rows: the source rows of the row taps c - 1 .. c + 2;
// Converted: the same rows from a TConvertedRows, or nulls; Wy their weights.
// WholeRow: the row's fraction is 0, so its weights are (0, 1, 0, 0) up to
// the signs of the zeros; then only Rows[1] and Converted[1] need to be
// valid. A path may take the shortcuts such rows and columns allow (see
// cubic_sse2.cpp for why they give the same bytes); the baseline takes none.
using TCubicRowKernel = void (*)(const uint8_t* const* Rows, const double* const* Converted, const double* Wy,
                                 bool WholeRow, const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out);
void CubicRowSSE2(const uint8_t* const* Rows, const double* const* Converted, const double* Wy, bool WholeRow,
                  const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out);
void CubicRowAVX2(const uint8_t* const* Rows, const double* const* Converted, const double* Wy, bool WholeRow,
                  const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out);
TCubicRowKernel SelectCubicRowKernel();

// Bilinear column table: source column indices of the left (cx) and right
// (cx + 1, or cx at the last column) taps, dx and 1 - dx; Whole marks the
// columns with dx = 0. Columns with the same dx form a weight class: when
// there are at most BilinearMostClasses, Class gives each column's class
// and ClassDx, ClassOneMinusDx the classes' values; otherwise ClassCount is
// 0.
constexpr int32_t BilinearMostClasses = 64;
struct TBilinearColumns {
  int32_t SourceWidth = 0;
  std::vector<int32_t> Left, Right;
  std::vector<double> Dx, OneMinusDx;
  std::vector<uint8_t> Whole;
  int32_t ClassCount = 0;
  std::vector<int32_t> Class;
  std::vector<double> ClassDx, ClassOneMinusDx;
};

// One bilinear target row. Top: source row c, Bottom: row c + 1 (or c at the
// last row). Converted: the two rows from a TConvertedRows, or nulls.
// Scratch: room for 4 x NewWidth doubles, the row's weights.
using TBilinearRowKernel = void (*)(const uint8_t* Top, const uint8_t* Bottom, const double* const* Converted,
                                    double Dy, double OneMinusDy, const TBilinearColumns& Columns, int32_t NewWidth,
                                    double* Scratch, uint8_t* Out);
void BilinearRowSSE2(const uint8_t* Top, const uint8_t* Bottom, const double* const* Converted, double Dy,
                     double OneMinusDy, const TBilinearColumns& Columns, int32_t NewWidth, double* Scratch,
                     uint8_t* Out);
void BilinearRowAVX2(const uint8_t* Top, const uint8_t* Bottom, const double* const* Converted, double Dy,
                     double OneMinusDy, const TBilinearColumns& Columns, int32_t NewWidth, double* Scratch,
                     uint8_t* Out);
TBilinearRowKernel SelectBilinearRowKernel();

// Lanczos column table: for target column x, entries 6x .. 6x + 5 hold the
// source column indices, their byte offsets in a converted row (32 bytes a
// pixel) and the single-precision weights of the taps c - 2 .. c + 3. ByTap
// holds the same weights tap by tap (entry i x Stride + x), Stride being the
// new width rounded up to a multiple of LanczosColumnBlock and the columns
// past the new width repeating the last one, so a wide path reads a block
// of columns' weights as vectors. SameTaps marks the columns whose taps
// read the same source columns as the column before.
//
// Weight patterns: columns with the same six weights (the same fraction, as
// recurs when the ratio is a fraction of small terms) get the same
// normalised weights in every row, and groups of eight columns whose
// columns have the same classes the same group of weights. When there are
// at most LanczosMostClasses classes and LanczosMostPatterns patterns,
// ClassByTap holds the classes' weights tap by tap (entry i x ClassStride +
// k, ClassStride a multiple of LanczosColumnBlock, the entries past the
// classes repeating class 0), PatternClass the eight classes of each
// pattern and Pattern the pattern of each group (the last group's missing
// columns count as its last column); otherwise PatternCount is 0. A group
// shares the pattern's weights only where its eight columns have the
// pattern's classes, which the keying by all eight classes ensures.
constexpr int32_t LanczosColumnBlock = 32;
constexpr int32_t LanczosMostClasses = 64;
constexpr int32_t LanczosMostPatterns = 16;
struct TLanczosColumns {
  int32_t SourceWidth = 0;
  int32_t Stride = 0;
  std::vector<int32_t> Index;
  std::vector<int64_t> Offset;
  std::vector<uint8_t> SameTaps;
  std::vector<float> Weight;
  std::vector<float> ByTap;
  int32_t ClassStride = 0;
  std::vector<float> ClassByTap;
  int32_t PatternCount = 0;
  std::vector<int32_t> PatternClass;
  std::vector<int32_t> Pattern;
};

// One Lanczos target row. Rows: the source rows of the row taps c - 2 ..
// c + 3; Converted: the same rows from a TConvertedRows, or nulls; Wy their
// weights.
using TLanczosRowKernel = void (*)(const uint8_t* const* Rows, const double* const* Converted, const float* Wy,
                                   const TLanczosColumns& Columns, int32_t NewWidth, uint8_t* Out);
void LanczosRowSSE2(const uint8_t* const* Rows, const double* const* Converted, const float* Wy,
                    const TLanczosColumns& Columns, int32_t NewWidth, uint8_t* Out);
void LanczosRowAVX2(const uint8_t* const* Rows, const double* const* Converted, const float* Wy,
                    const TLanczosColumns& Columns, int32_t NewWidth, uint8_t* Out);
TLanczosRowKernel SelectLanczosRowKernel();
// Lanczos channel values with double row sums in place of the rule's
// extended ones, and what they tell about the rule's values.
//
// Let s(j) be the rule's single after row tap j and t(j) the double form's,
// P(j) the exact sum of the row's six products p w (each exact in double).
// The rule rounds X(j), the extended evaluation of s(j-1) + P(j), to single;
// the double form rounds Y(j), the double evaluation of t(j-1) + P(j). Each
// evaluation adds six terms whose partial sums stay below M = |s(j-1)| + B,
// B = 255 sum_i |w(i, j)| (or with t), so it errs by at most 6 x 2^-53 M
// (double) or 6 x 2^-64 M (extended); both together stay below
// 2^-50.4 (|t(j-1)| + |s(j-1) - t(j-1)| + B).
//
// Interval form: the rule's s(j) lies in [Lo(j), Hi(j)], two singles, when
// Lo(j) and Hi(j) are single(Y(j) -+ R) with Y(j) evaluated from t(j-1) =
// Lo(j-1) and R = D + ((|Lo(j-1)| + B) + 2D) 2^-49, D = Hi(j-1) - Lo(j-1):
// |X(j) - Y(j)| <= D + 2^-50.4 (|Lo| + D + B), and R exceeds that by enough
// to cover the roundings of R, of Y -+ R and of D itself; rounding to single
// keeps the order. The interval stays a point wherever the rounding is
// certain, so exact ties are decided as the rule decides them.
inline double LanczosRowRadius(double Lo, double Hi, double Bound) {
  const double D = Hi - Lo;
  return D + ((std::fabs(Lo) + Bound) + (D + D)) * 0x1p-49;
}

// Bound form, cheaper but looser: with e(j) = |s(j) - t(j)|, e(-1) = 0, and
// t(j) = single(Y(j)),
//   |X(j) - Y(j)| <= e(j-1) + 2^-50.4 (|t(j-1)| + e(j-1) + B)
//   e(j) <= |X(j) - Y(j)| (1 + 2^-24) + 2^-23 |Y(j)| + 2^-149
// (two roundings to single, each within half an ulp, or 2^-150 below the
// normal range), and |t(j-1)| <= |Y(j-1)| (1 + 2^-23) + 2^-149. Unrolled
// over the six row taps, with every e far below the values:
//   e(5) <= 2^-22.9 sum_j |Y(j)| + 2^-49.8 x 255 sum_ij |w(i, j)| + 2^-145.
// LanczosDeviation returns 2^-22 SumY + Fixed, Fixed = 2^-48 x 255 x Abs +
// 2^-140 (LanczosFixedDeviation), for SumY the double sum of the |Y(j)| and
// Abs the single sum of the 36 |w|: the room left covers the rounding of
// these sums (far below 1 part in 2^20) and of t(5) +- the bound. If both
// ends of [t(5) - D, t(5) + D] give the same byte, so does s(5).
inline double LanczosFixedDeviation(double Abs) { return 0x1p-48 * 255 * Abs + 0x1p-140; }
inline double LanczosDeviation(double SumY, double Fixed) { return 0x1p-22 * SumY + Fixed; }

// The rule's own channel sums of one Lanczos pixel from its 36 normalised
// weights Wt[row tap][column tap] and its column taps' source indices: each
// row tap's six products added to the single sum in extended precision and
// stored back as single. The exact form the fast ones fall back to.
void LanczosExactPixel(const uint8_t* const* Rows, const int32_t* Index, const float (*Wt)[6], uint8_t* Out);

// The separated taps of the area resampler's target column or row: source
// indices (ascending, distinct) and non-negative weights.
struct TTaps {
  std::vector<int32_t> Index;
  std::vector<double> Weight;
};

// The area resampler's separated sums. It checks them against an error
// bound and recomputes doubtful pixels by the rule, so the paths may round
// differently here.
//
// For one source row (RowBytes pixel bytes), each target column's sum of
// weight x pixel, per channel, into Out (3 doubles a column).
using THorizontalSums = void (*)(const uint8_t* Row, int32_t RowBytes, const std::vector<TTaps>& ColumnTaps,
                                 double* Out);
void AreaHorizontalSSE2(const uint8_t* Row, int32_t RowBytes, const std::vector<TTaps>& ColumnTaps, double* Out);
void AreaHorizontalAVX2(const uint8_t* Row, int32_t RowBytes, const std::vector<TTaps>& ColumnTaps, double* Out);
// For each byte I of a row (RowBytes bytes), the sum over the Taps source
// rows of Weight[k] x Rows[k][I], into Out[I].
using TAreaVertical = void (*)(const uint8_t* const* Rows, const double* Weight, size_t Taps, int32_t RowBytes,
                               double* Out);
void AreaVerticalSSE2(const uint8_t* const* Rows, const double* Weight, size_t Taps, int32_t RowBytes, double* Out);
void AreaVerticalAVX2(const uint8_t* const* Rows, const double* Weight, size_t Taps, int32_t RowBytes, double* Out);
// Over such a row of sums (3 doubles a source pixel and one spare double
// after the last), each target column's sum of weight x value, per channel,
// into Out (3 doubles a column and one spare after the last).
using TAreaColumns = void (*)(const double* Row, const std::vector<TTaps>& ColumnTaps, double* Out);
void AreaColumnsSSE2(const double* Row, const std::vector<TTaps>& ColumnTaps, double* Out);
void AreaColumnsAVX2(const double* Row, const std::vector<TTaps>& ColumnTaps, double* Out);
// Out[I] = Sums[I] / N rounded to nearest (ties to even) and limited to
// 0..255, for I < Count; Doubtful[I] = 1 where that quotient lies within
// Bound of a half level (the rule's own value might round the other way).
using TAreaLevels = void (*)(const double* Sums, int32_t Count, double N, double Bound, uint8_t* Out,
                             uint8_t* Doubtful);
void AreaLevelsSSE2(const double* Sums, int32_t Count, double N, double Bound, uint8_t* Out, uint8_t* Doubtful);
void AreaLevelsAVX2(const double* Sums, int32_t Count, double N, double Bound, uint8_t* Out, uint8_t* Doubtful);

// 0 unless V >= 0 (NaN too), 255 above 255, else V rounded to nearest with
// ties to even: FloatToByte for a double, without the x87 round trip.
inline uint8_t DoubleToByte(double V) {
  if (!(V >= 0)) return 0;
  if (V > 255) return 255;
  return static_cast<uint8_t>(_mm_cvtsd_si32(_mm_set_sd(V)));  // rounds as MXCSR: nearest, ties to even
}

}  // namespace resample_internal
