// The AVX2 pixel loops of the double-precision resamplers, compiled for
// AVX2 in this file alone and run only when the processor has it.
//
// One 256-bit register holds a pixel's blue, green and red (and a spare
// lane) as doubles, so each lane performs exactly the multiplications and
// additions, in exactly the order, that the baseline form performs for its
// channel: the bytes are the same. No fused multiply-add is used (it would
// round once where the baseline rounds twice).
//
// A pixel comes either straight from the byte row (widened per tap) or from
// a row converted to doubles once (TConvertedRows), which pays when each
// source pixel feeds several targets.
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "imageproc/imageresize/resample_rows.h"

namespace resample_internal {

namespace {

#define LM_AVX2 __attribute__((target("avx2")))

// Pixel Index of a byte row of RowBytes pixel bytes, as four doubles (blue,
// green, red, and the next byte or 0). A 4-byte load where the row has a
// byte after the pixel, three single bytes at the row's end.
struct TByteRows {
  const uint8_t* const* Rows;
  int32_t RowBytes;
  LM_AVX2 __m256d Load(int Row, int32_t Index) const {
    const uint8_t* P = Rows[Row] + 3 * Index;
    uint32_t Bits;
    if (3 * Index + 4 <= RowBytes)
      std::memcpy(&Bits, P, 4);
    else
      Bits = P[0] | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16;
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(Bits))));
  }
};

// Pixel Index of a converted row: four doubles in place.
struct TDoubleRows {
  const double* const* Rows;
  LM_AVX2 __m256d Load(int Row, int32_t Index) const { return _mm256_loadu_pd(Rows[Row] + 4 * Index); }
};

// Rounds the three channels (to nearest, ties to even, as MXCSR does),
// limits them to 0..255 and writes blue, green, red at Out.
LM_AVX2 inline void StorePixel(__m256d Value, uint8_t* Out) {
  const __m128i Ints = _mm256_cvtpd_epi32(Value);
  const __m128i Bytes = _mm_packus_epi16(_mm_packs_epi32(Ints, Ints), _mm_setzero_si128());
  const uint32_t Bits = static_cast<uint32_t>(_mm_cvtsi128_si32(Bytes));
  Out[0] = static_cast<uint8_t>(Bits);
  Out[1] = static_cast<uint8_t>(Bits >> 8);
  Out[2] = static_cast<uint8_t>(Bits >> 16);
}

// The contribution of row tap J to one pixel: (p(c+1) w(2,j) + p(c+2) w(3,j))
// + (p(c) w(1,j) + p(c-1) w(0,j)), the weights w(i, j) = wx(i) wy(j).
template <typename TRows>
LM_AVX2 inline __m256d CubicRowTap(const TRows& Rows, int J, const int32_t* Ix, const __m256d* Wx, __m256d Wy) {
  const __m256d W0 = _mm256_mul_pd(Wx[0], Wy), W1 = _mm256_mul_pd(Wx[1], Wy);
  const __m256d W2 = _mm256_mul_pd(Wx[2], Wy), W3 = _mm256_mul_pd(Wx[3], Wy);
  const __m256d P0 = Rows.Load(J, Ix[0]), P1 = Rows.Load(J, Ix[1]);
  const __m256d P2 = Rows.Load(J, Ix[2]), P3 = Rows.Load(J, Ix[3]);
  const __m256d Right = _mm256_add_pd(_mm256_mul_pd(P2, W2), _mm256_mul_pd(P3, W3));
  const __m256d Left = _mm256_add_pd(_mm256_mul_pd(P1, W1), _mm256_mul_pd(P0, W0));
  return _mm256_add_pd(Right, Left);
}

// One target pixel: the row taps join the sum in the order c + 2, c - 1,
// c + 1, c (the first addition is to 0, as in the baseline).
template <typename TRows>
LM_AVX2 inline __m256d CubicPixel(const TRows& Rows, const __m256d* WyB, const TCubicColumns& Columns, int32_t X) {
  const int32_t* Ix = &Columns.Index[static_cast<size_t>(X) * 4];
  const double* W = &Columns.Weight[static_cast<size_t>(X) * 4];
  const __m256d Wx[4] = {_mm256_broadcast_sd(W), _mm256_broadcast_sd(W + 1), _mm256_broadcast_sd(W + 2),
                         _mm256_broadcast_sd(W + 3)};
  __m256d Sum = _mm256_add_pd(_mm256_setzero_pd(), CubicRowTap(Rows, 3, Ix, Wx, WyB[3]));
  Sum = _mm256_add_pd(Sum, CubicRowTap(Rows, 0, Ix, Wx, WyB[0]));
  Sum = _mm256_add_pd(Sum, CubicRowTap(Rows, 2, Ix, Wx, WyB[2]));
  return _mm256_add_pd(Sum, CubicRowTap(Rows, 1, Ix, Wx, WyB[1]));
}

template <typename TRows>
LM_AVX2 void CubicRow(const TRows& Rows, const double* Wy, const TCubicColumns& Columns, int32_t NewWidth,
                      uint8_t* Out) {
  __m256d WyB[4];
  for (int J = 0; J < 4; ++J) WyB[J] = _mm256_set1_pd(Wy[J]);
  int32_t X = 0;
  // Two pixels an iteration: independent chains for the out-of-order core.
  for (; X + 1 < NewWidth; X += 2) {
    const __m256d A = CubicPixel(Rows, WyB, Columns, X);
    const __m256d B = CubicPixel(Rows, WyB, Columns, X + 1);
    StorePixel(A, Out + 3 * X);
    StorePixel(B, Out + 3 * X + 3);
  }
  if (X < NewWidth) StorePixel(CubicPixel(Rows, WyB, Columns, X), Out + 3 * X);
}

// (p00 w00 + p10 w10) + (p01 w01 + p11 w11) with w00 = (1 - dy)(1 - dx),
// w01 = (1 - dy) dx, w10 = dy (1 - dx), w11 = dy dx.
template <typename TRows>
LM_AVX2 void BilinearRow(const TRows& Rows, double Dy, double OneMinusDy, const TBilinearColumns& Columns,
                         int32_t NewWidth, uint8_t* Out) {
  const __m256d DyB = _mm256_set1_pd(Dy), OmdyB = _mm256_set1_pd(OneMinusDy);
  for (int32_t X = 0; X < NewWidth; ++X) {
    const size_t Xs = static_cast<size_t>(X);
    const __m256d Dx = _mm256_broadcast_sd(&Columns.Dx[Xs]), Omdx = _mm256_broadcast_sd(&Columns.OneMinusDx[Xs]);
    const __m256d W00 = _mm256_mul_pd(OmdyB, Omdx), W01 = _mm256_mul_pd(OmdyB, Dx);
    const __m256d W10 = _mm256_mul_pd(DyB, Omdx), W11 = _mm256_mul_pd(DyB, Dx);
    const int32_t L = Columns.Left[Xs], R = Columns.Right[Xs];
    const __m256d TL = Rows.Load(0, L), TR = Rows.Load(0, R);
    const __m256d BL = Rows.Load(1, L), BR = Rows.Load(1, R);
    const __m256d V = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(TL, W00), _mm256_mul_pd(BL, W10)),
                                    _mm256_add_pd(_mm256_mul_pd(TR, W01), _mm256_mul_pd(BR, W11)));
    StorePixel(V, Out + 3 * X);
  }
}

}  // namespace

LM_AVX2 void CubicRowAVX2(const uint8_t* const* Rows, const double* const* Converted, const double* Wy,
                          const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out) {
  if (Converted[0])
    CubicRow(TDoubleRows{Converted}, Wy, Columns, NewWidth, Out);
  else
    CubicRow(TByteRows{Rows, 3 * Columns.SourceWidth}, Wy, Columns, NewWidth, Out);
}

LM_AVX2 void BilinearRowAVX2(const uint8_t* Top, const uint8_t* Bottom, const double* const* Converted, double Dy,
                             double OneMinusDy, const TBilinearColumns& Columns, int32_t NewWidth, uint8_t* Out) {
  if (Converted[0]) {
    BilinearRow(TDoubleRows{Converted}, Dy, OneMinusDy, Columns, NewWidth, Out);
  } else {
    const uint8_t* const Rows[2] = {Top, Bottom};
    BilinearRow(TByteRows{Rows, 3 * Columns.SourceWidth}, Dy, OneMinusDy, Columns, NewWidth, Out);
  }
}

LM_AVX2 void AreaHorizontalAVX2(const uint8_t* Row, int32_t RowBytes, const std::vector<TTaps>& ColumnTaps,
                                double* Out) {
  const uint8_t* const Rows[1] = {Row};
  const TByteRows Bytes{Rows, RowBytes};
  auto Column = [&](size_t X) LM_AVX2 {
    const TTaps& T = ColumnTaps[X];
    __m256d Sum = _mm256_setzero_pd();
    for (size_t K = 0; K < T.Index.size(); ++K)
      Sum = _mm256_add_pd(Sum, _mm256_mul_pd(Bytes.Load(0, T.Index[K]), _mm256_broadcast_sd(&T.Weight[K])));
    return Sum;
  };
  // Three lanes out; the fourth would write into the next column.
  auto Store = [Out](size_t X, __m256d Sum) LM_AVX2 {
    alignas(32) double Lanes[4];
    _mm256_store_pd(Lanes, Sum);
    Out[3 * X] = Lanes[0];
    Out[3 * X + 1] = Lanes[1];
    Out[3 * X + 2] = Lanes[2];
  };
  size_t X = 0;
  for (; X + 1 < ColumnTaps.size(); X += 2) {
    const __m256d A = Column(X), B = Column(X + 1);
    Store(X, A);
    Store(X + 1, B);
  }
  if (X < ColumnTaps.size()) Store(X, Column(X));
}

}  // namespace resample_internal
