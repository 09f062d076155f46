// The pixel loops of the double-precision resamplers, one target row per
// call, in a baseline (SSE2) and a wider (AVX2) form that give the same
// bytes: a vector lane does exactly the operations, in exactly the order,
// of one channel of the scalar form. The path is chosen once from the
// processor (SetResampleVectorPath overrides it). Internal to the unit.
#pragma once

#include <cstdint>
#include <vector>

#include <emmintrin.h>

#include "imageproc/imageresize/imageresize.h"

namespace resample_internal {

// Cubic column table: for target column x, entries 4x .. 4x + 3 hold the
// source column indices and the horizontal weights of the taps c - 1, c,
// c + 1, c + 2.
struct TCubicColumns {
  int32_t SourceWidth = 0;
  std::vector<int32_t> Index;
  std::vector<double> Weight;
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

// Rows: the source rows of the row taps c - 1 .. c + 2; Converted: the same
// rows from a TConvertedRows, or nulls; Wy their weights.
using TCubicRowKernel = void (*)(const uint8_t* const* Rows, const double* const* Converted, const double* Wy,
                                 const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out);
void CubicRowSSE2(const uint8_t* const* Rows, const double* const* Converted, const double* Wy,
                  const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out);
void CubicRowAVX2(const uint8_t* const* Rows, const double* const* Converted, const double* Wy,
                  const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out);
TCubicRowKernel SelectCubicRowKernel();
// Whether the selected path should read converted rows for a job whose
// target rows read TapUses source pixels in all and whose converted rows
// would hold RowPixels pixels in all: when conversion costs less than
// widening each tap as it is read.
bool VectorPathConvertsRows(int64_t TapUses, int64_t RowPixels);

// Bilinear column table: source column indices of the left (cx) and right
// (cx + 1, or cx at the last column) taps, dx and 1 - dx.
struct TBilinearColumns {
  int32_t SourceWidth = 0;
  std::vector<int32_t> Left, Right;
  std::vector<double> Dx, OneMinusDx;
};

// Top: source row c, Bottom: row c + 1 (or c at the last row).
// Converted: the two rows from a TConvertedRows, or nulls.
using TBilinearRowKernel = void (*)(const uint8_t* Top, const uint8_t* Bottom, const double* const* Converted,
                                    double Dy, double OneMinusDy, const TBilinearColumns& Columns, int32_t NewWidth,
                                    uint8_t* Out);
void BilinearRowSSE2(const uint8_t* Top, const uint8_t* Bottom, const double* const* Converted, double Dy,
                     double OneMinusDy, const TBilinearColumns& Columns, int32_t NewWidth, uint8_t* Out);
void BilinearRowAVX2(const uint8_t* Top, const uint8_t* Bottom, const double* const* Converted, double Dy,
                     double OneMinusDy, const TBilinearColumns& Columns, int32_t NewWidth, uint8_t* Out);
TBilinearRowKernel SelectBilinearRowKernel();

// The separated taps of the area resampler's target column or row: source
// indices (ascending, distinct) and non-negative weights.
struct TTaps {
  std::vector<int32_t> Index;
  std::vector<double> Weight;
};

// For one source row (RowBytes pixel bytes), each target column's sum of
// weight x pixel, per channel, into Out (3 doubles a column). The area
// resampler checks these sums against an error bound, so the paths may
// round differently.
using THorizontalSums = void (*)(const uint8_t* Row, int32_t RowBytes, const std::vector<TTaps>& ColumnTaps,
                                 double* Out);
void AreaHorizontalAVX2(const uint8_t* Row, int32_t RowBytes, const std::vector<TTaps>& ColumnTaps, double* Out);

// 0 unless V >= 0 (NaN too), 255 above 255, else V rounded to nearest with
// ties to even: FloatToByte for a double, without the x87 round trip.
inline uint8_t DoubleToByte(double V) {
  if (!(V >= 0)) return 0;
  if (V > 255) return 255;
  return static_cast<uint8_t>(_mm_cvtsd_si32(_mm_set_sd(V)));  // rounds as MXCSR: nearest, ties to even
}

}  // namespace resample_internal
