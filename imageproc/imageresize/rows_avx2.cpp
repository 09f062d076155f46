// The AVX2 pixel loops of the double-precision cubic and bilinear members
// and of the area resampler, compiled for AVX2 in this file alone and run
// only when the processor has it.
//
// One 256-bit register holds a pixel's blue, green and red (and a spare
// lane) as doubles, so each lane performs exactly the multiplications and
// additions, in exactly the order, that the baseline form performs for its
// channel: the bytes are the same. No fused multiply-add is used (it would
// round once where the baseline rounds twice).
//
// A pixel comes either straight from the byte row (widened per tap) or from
// a row converted to doubles once (TConvertedRows), which pays when each
// source pixel feeds several targets. Weights that the baseline forms per
// pixel as products are formed here as the same products, several at a time.
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "imageproc/imageresize/avx2_pixels.h"
#include "imageproc/imageresize/resample_rows.h"

namespace resample_internal {

namespace {

using avx2::StoreRow;
using avx2::TByteRows;
using avx2::TDoubleRows;

// Four bytes at P as four doubles.
LM_AVX2 inline __m256d FourBytes(const uint8_t* P) {
  uint32_t Bits;
  std::memcpy(&Bits, P, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(Bits))));
}

// Columns whose two-dimensional cubic weights are formed together before
// their pixels are summed: 16 x 64 doubles, 8 KiB, stay in the first-level
// cache.
constexpr int32_t CubicChunk = 64;

// The contribution of a row tap to one pixel: (p(c+1) w(2) + p(c+2) w(3))
// + (p(c) w(1) + p(c-1) w(0)), the tap's weight w(i) at Wt[i x Step].
template <typename TRows>
LM_AVX2 inline __m256d CubicRowTap(const TRows& Rows, int J, const int32_t* Ix, const double* Wt, int32_t Step) {
  const __m256d P0 = Rows.Load(J, Ix[0]), P1 = Rows.Load(J, Ix[1]);
  const __m256d P2 = Rows.Load(J, Ix[2]), P3 = Rows.Load(J, Ix[3]);
  const __m256d Right = _mm256_add_pd(_mm256_mul_pd(P2, _mm256_broadcast_sd(Wt + 2 * Step)),
                                      _mm256_mul_pd(P3, _mm256_broadcast_sd(Wt + 3 * Step)));
  const __m256d Left = _mm256_add_pd(_mm256_mul_pd(P1, _mm256_broadcast_sd(Wt + Step)),
                                     _mm256_mul_pd(P0, _mm256_broadcast_sd(Wt)));
  return _mm256_add_pd(Right, Left);
}

// A cubic target row. The sixteen weights of a pixel, w(i, j) = wx(i) wy(j),
// are formed once per weight class for the row, or (with too many classes)
// four columns a vector for a chunk of columns; then each pixel's
// row taps join its sum in the order c + 2, c - 1, c + 1, c. The baseline's
// sum starts at 0 and adds the first contribution T to it: 0 + T is T but
// for the sign of a zero, which no later addition turns into another value
// than a zero and which DoubleToByte maps to 0 either way, so the sum starts
// at T here. Rows and columns of fraction 0 take the shortcuts that
// cubic_sse2.cpp shows exact.
template <typename TRows>
LM_AVX2 void CubicRow(const TRows& Rows, const double* Wy, bool WholeRow, const TCubicColumns& Columns,
                      int32_t NewWidth, uint8_t* Out) {
  const int32_t* Index = Columns.Index.data();
  const uint8_t* Whole = Columns.Whole.data();
  if (WholeRow) {
    // Only the centre row's contribution, its weights wx(i) x 1 = wx(i); in
    // a whole column, the centre pixel itself.
    const double* Weight = Columns.Weight.data();
    StoreRow(0, NewWidth, Out, [&](int32_t X) LM_AVX2 {
      const int32_t* Ix = Index + 4 * static_cast<size_t>(X);
      if (Whole[X]) return Rows.Load(1, Ix[1]);
      return CubicRowTap(Rows, 1, Ix, Weight + 4 * static_cast<size_t>(X), 1);
    });
    return;
  }
  const double* ByTap = Columns.ByTap.data();
  __m256d WyB[4];
  for (int J = 0; J < 4; ++J) WyB[J] = _mm256_set1_pd(Wy[J]);
  auto Vertical = [&](int32_t C) LM_AVX2 {
    // A whole column: the vertical four-tap through its centre column.
    __m256d Sum = _mm256_mul_pd(Rows.Load(3, C), WyB[3]);
    Sum = _mm256_add_pd(Sum, _mm256_mul_pd(Rows.Load(0, C), WyB[0]));
    Sum = _mm256_add_pd(Sum, _mm256_mul_pd(Rows.Load(2, C), WyB[2]));
    return _mm256_add_pd(Sum, _mm256_mul_pd(Rows.Load(1, C), WyB[1]));
  };
  if (Columns.ClassCount > 0) {
    // The sixteen products of each weight class, once for the row.
    alignas(32) double Wc[CubicMostClasses][16];  // entry 4j + i
    for (int32_t K = 0; K < Columns.ClassCount; ++K) {
      const __m256d Wx = _mm256_loadu_pd(&Columns.ClassWeight[static_cast<size_t>(K) * 4]);
      for (int J = 0; J < 4; ++J) _mm256_store_pd(Wc[K] + 4 * J, _mm256_mul_pd(Wx, WyB[J]));
    }
    const int32_t* Class = Columns.Class.data();
    StoreRow(0, NewWidth, Out, [&](int32_t X) LM_AVX2 {
      const int32_t* Ix = Index + 4 * static_cast<size_t>(X);
      if (Whole[X]) return Vertical(Ix[1]);
      const double* W = Wc[Class[X]];
      __m256d Sum = CubicRowTap(Rows, 3, Ix, W + 12, 1);
      Sum = _mm256_add_pd(Sum, CubicRowTap(Rows, 0, Ix, W, 1));
      Sum = _mm256_add_pd(Sum, CubicRowTap(Rows, 2, Ix, W + 8, 1));
      return _mm256_add_pd(Sum, CubicRowTap(Rows, 1, Ix, W + 4, 1));
    });
    return;
  }
  alignas(32) double Wt[16][CubicChunk];  // entry 4j + i, column X0 + k at k
  for (int32_t X0 = 0; X0 < NewWidth; X0 += CubicChunk) {
    const int32_t N = NewWidth - X0 < CubicChunk ? NewWidth - X0 : CubicChunk;
    for (int J = 0; J < 4; ++J) {
      for (int I = 0; I < 4; ++I) {
        const double* Wx = ByTap + static_cast<size_t>(I) * NewWidth + X0;
        double* W = Wt[4 * J + I];
        int32_t K = 0;
        for (; K + 4 <= N; K += 4) _mm256_store_pd(W + K, _mm256_mul_pd(_mm256_loadu_pd(Wx + K), WyB[J]));
        for (; K < N; ++K) W[K] = Wx[K] * Wy[J];
      }
    }
    uint8_t* ChunkOut = Out + 3 * static_cast<size_t>(X0);
    const int32_t* ChunkIndex = Index + 4 * static_cast<size_t>(X0);
    const uint8_t* ChunkWhole = Whole + X0;
    StoreRow(0, N, ChunkOut, [&](int32_t K) LM_AVX2 {
      const int32_t* Ix = ChunkIndex + 4 * K;
      if (ChunkWhole[K]) return Vertical(Ix[1]);
      __m256d Sum = CubicRowTap(Rows, 3, Ix, &Wt[12][K], CubicChunk);
      Sum = _mm256_add_pd(Sum, CubicRowTap(Rows, 0, Ix, &Wt[0][K], CubicChunk));
      Sum = _mm256_add_pd(Sum, CubicRowTap(Rows, 2, Ix, &Wt[8][K], CubicChunk));
      return _mm256_add_pd(Sum, CubicRowTap(Rows, 1, Ix, &Wt[4][K], CubicChunk));
    });
  }
}

// Bilinear: (p00 w00 + p10 w10) + (p01 w01 + p11 w11) with w00 = (1 - dy)
// (1 - dx), w01 = (1 - dy) dx, w10 = dy (1 - dx), w11 = dy dx, the weights
// of a row formed once per weight class, or (with too many classes) four
// columns at a time into Scratch first.
//
// Nothing here is negative, so every zero is +0 and x + 0 = x exactly. A row
// with dy = 0 has w00 = 1 x (1 - dx) = 1 - dx, w01 = dx and w10 = w11 = 0,
// so its sum is (a + 0) + (b + 0) = a + b with a = p00 (1 - dx), b = p01 dx:
// the bottom row is not read. A column with dx = 0 has w00 = 1 - dy, w10 =
// dy and w01 = w11 = 0: the sum is p00 (1 - dy) + p10 dy. Both at once give
// p00 x 1 + 0 = p00.
template <typename TRows>
LM_AVX2 void BilinearRow(const TRows& Rows, double Dy, double OneMinusDy, const TBilinearColumns& Columns,
                         int32_t NewWidth, double* Scratch, uint8_t* Out) {
  const int32_t* Left = Columns.Left.data();
  const int32_t* Right = Columns.Right.data();
  const double* Dx = Columns.Dx.data();
  const double* Omdx = Columns.OneMinusDx.data();
  const uint8_t* Whole = Columns.Whole.data();
  if (Dy == 0) {
    StoreRow(0, NewWidth, Out, [&](int32_t X) LM_AVX2 {
      if (Whole[X]) return Rows.Load(0, Left[X]);
      return _mm256_add_pd(_mm256_mul_pd(Rows.Load(0, Left[X]), _mm256_broadcast_sd(Omdx + X)),
                           _mm256_mul_pd(Rows.Load(0, Right[X]), _mm256_broadcast_sd(Dx + X)));
    });
    return;
  }
  const __m256d DyB = _mm256_set1_pd(Dy), OmdyB = _mm256_set1_pd(OneMinusDy);
  if (Columns.ClassCount > 0) {
    // The four products of each weight class, once for the row.
    alignas(32) double Wc[BilinearMostClasses][4];  // w00, w10, w01, w11
    for (int32_t K = 0; K < Columns.ClassCount; ++K) {
      const double D = Columns.ClassDx[static_cast<size_t>(K)], O = Columns.ClassOneMinusDx[static_cast<size_t>(K)];
      Wc[K][0] = OneMinusDy * O;
      Wc[K][1] = Dy * O;
      Wc[K][2] = OneMinusDy * D;
      Wc[K][3] = Dy * D;
    }
    const int32_t* Class = Columns.Class.data();
    StoreRow(0, NewWidth, Out, [&](int32_t X) LM_AVX2 {
      const int32_t L = Left[X], R = Right[X];
      if (Whole[X])
        return _mm256_add_pd(_mm256_mul_pd(Rows.Load(0, L), OmdyB), _mm256_mul_pd(Rows.Load(1, L), DyB));
      const double* W = Wc[Class[X]];
      const __m256d TL = Rows.Load(0, L), TR = Rows.Load(0, R);
      const __m256d BL = Rows.Load(1, L), BR = Rows.Load(1, R);
      return _mm256_add_pd(
          _mm256_add_pd(_mm256_mul_pd(TL, _mm256_broadcast_sd(W)), _mm256_mul_pd(BL, _mm256_broadcast_sd(W + 1))),
          _mm256_add_pd(_mm256_mul_pd(TR, _mm256_broadcast_sd(W + 2)), _mm256_mul_pd(BR, _mm256_broadcast_sd(W + 3))));
    });
    return;
  }
  double* const W00 = Scratch;
  double* const W01 = Scratch + NewWidth;
  double* const W10 = Scratch + 2 * static_cast<size_t>(NewWidth);
  double* const W11 = Scratch + 3 * static_cast<size_t>(NewWidth);
  int32_t X = 0;
  for (; X + 4 <= NewWidth; X += 4) {
    const __m256d O = _mm256_loadu_pd(Omdx + X), D = _mm256_loadu_pd(Dx + X);
    _mm256_storeu_pd(W00 + X, _mm256_mul_pd(OmdyB, O));
    _mm256_storeu_pd(W01 + X, _mm256_mul_pd(OmdyB, D));
    _mm256_storeu_pd(W10 + X, _mm256_mul_pd(DyB, O));
    _mm256_storeu_pd(W11 + X, _mm256_mul_pd(DyB, D));
  }
  for (; X < NewWidth; ++X) {
    W00[X] = OneMinusDy * Omdx[X];
    W01[X] = OneMinusDy * Dx[X];
    W10[X] = Dy * Omdx[X];
    W11[X] = Dy * Dx[X];
  }
  StoreRow(0, NewWidth, Out, [&](int32_t X) LM_AVX2 {
    const int32_t L = Left[X], R = Right[X];
    if (Whole[X])
      return _mm256_add_pd(_mm256_mul_pd(Rows.Load(0, L), OmdyB), _mm256_mul_pd(Rows.Load(1, L), DyB));
    const __m256d TL = Rows.Load(0, L), TR = Rows.Load(0, R);
    const __m256d BL = Rows.Load(1, L), BR = Rows.Load(1, R);
    return _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(TL, _mm256_broadcast_sd(W00 + X)), _mm256_mul_pd(BL, _mm256_broadcast_sd(W10 + X))),
        _mm256_add_pd(_mm256_mul_pd(TR, _mm256_broadcast_sd(W01 + X)), _mm256_mul_pd(BR, _mm256_broadcast_sd(W11 + X))));
  });
}

}  // namespace

LM_AVX2 void CubicRowAVX2(const uint8_t* const* Rows, const double* const* Converted, const double* Wy, bool WholeRow,
                          const TCubicColumns& Columns, int32_t NewWidth, uint8_t* Out) {
  if (Converted[WholeRow ? 1 : 0])
    CubicRow(TDoubleRows<4>(Converted), Wy, WholeRow, Columns, NewWidth, Out);
  else
    CubicRow(TByteRows<4>(Rows, 3 * Columns.SourceWidth), Wy, WholeRow, Columns, NewWidth, Out);
}

LM_AVX2 void BilinearRowAVX2(const uint8_t* Top, const uint8_t* Bottom, const double* const* Converted, double Dy,
                             double OneMinusDy, const TBilinearColumns& Columns, int32_t NewWidth, double* Scratch,
                             uint8_t* Out) {
  if (Converted[0]) {
    BilinearRow(TDoubleRows<2>(Converted), Dy, OneMinusDy, Columns, NewWidth, Scratch, Out);
  } else {
    const uint8_t* const Rows[2] = {Top, Bottom};
    BilinearRow(TByteRows<2>(Rows, 3 * Columns.SourceWidth), Dy, OneMinusDy, Columns, NewWidth, Scratch, Out);
  }
}

LM_AVX2 void AreaHorizontalAVX2(const uint8_t* Row, int32_t RowBytes, const std::vector<TTaps>& ColumnTaps,
                                double* Out) {
  const uint8_t* const Rows[1] = {Row};
  const TByteRows<1> Bytes(Rows, RowBytes);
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

LM_AVX2 void AreaVerticalAVX2(const uint8_t* const* Rows, const double* Weight, size_t Taps, int32_t RowBytes,
                              double* Out) {
  // Eight bytes of every tap row a step, as two vectors of four sums, the
  // taps in order from 0 as the baseline adds them.
  int32_t I = 0;
  for (; I + 8 <= RowBytes; I += 8) {
    __m256d A = _mm256_setzero_pd(), B = _mm256_setzero_pd();
    for (size_t K = 0; K < Taps; ++K) {
      const __m256d Wk = _mm256_broadcast_sd(Weight + K);
      A = _mm256_add_pd(A, _mm256_mul_pd(Wk, FourBytes(Rows[K] + I)));
      B = _mm256_add_pd(B, _mm256_mul_pd(Wk, FourBytes(Rows[K] + I + 4)));
    }
    _mm256_storeu_pd(Out + I, A);
    _mm256_storeu_pd(Out + I + 4, B);
  }
  for (; I < RowBytes; ++I) {
    double Sum = 0;
    for (size_t K = 0; K < Taps; ++K) Sum += Weight[K] * Rows[K][I];
    Out[I] = Sum;
  }
}

LM_AVX2 void AreaColumnsAVX2(const double* Row, const std::vector<TTaps>& ColumnTaps, double* Out) {
  // A pixel's three sums and the next value as one vector; the fourth lane
  // lands in the next column's first sum (or the spare double), which that
  // column then overwrites.
  for (size_t X = 0; X < ColumnTaps.size(); ++X) {
    const TTaps& T = ColumnTaps[X];
    const int32_t* Index = T.Index.data();
    const double* Weight = T.Weight.data();
    __m256d Sum = _mm256_setzero_pd();
    for (size_t K = 0; K < T.Index.size(); ++K)
      Sum = _mm256_add_pd(Sum, _mm256_mul_pd(_mm256_broadcast_sd(Weight + K),
                                             _mm256_loadu_pd(Row + 3 * static_cast<size_t>(Index[K]))));
    _mm256_storeu_pd(Out + 3 * X, Sum);
  }
}

LM_AVX2 void AreaLevelsAVX2(const double* Sums, int32_t Count, double N, double Bound, uint8_t* Out,
                            uint8_t* Doubtful) {
  const __m256d NB = _mm256_set1_pd(N), BoundB = _mm256_set1_pd(Bound), Half = _mm256_set1_pd(0.5);
  const __m256d Magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  int32_t I = 0;
  for (; I + 4 <= Count; I += 4) {
    const __m256d V = _mm256_div_pd(_mm256_loadu_pd(Sums + I), NB);
    const __m256d Level = _mm256_round_pd(V, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d Near = _mm256_cmp_pd(_mm256_sub_pd(Half, _mm256_and_pd(_mm256_sub_pd(V, Level), Magnitude)), BoundB,
                                       _CMP_LE_OQ);
    const __m128i Ints = _mm256_cvtpd_epi32(Level);
    const __m128i Bytes = _mm_packus_epi16(_mm_packs_epi32(Ints, Ints), Ints);
    const uint32_t Four = static_cast<uint32_t>(_mm_cvtsi128_si32(Bytes));
    std::memcpy(Out + I, &Four, 4);
    const int Mask = _mm256_movemask_pd(Near);
    for (int K = 0; K < 4; ++K) Doubtful[I + K] = static_cast<uint8_t>(Mask >> K & 1);
  }
  AreaLevelsSSE2(Sums + I, Count - I, N, Bound, Out + I, Doubtful + I);
}

}  // namespace resample_internal
