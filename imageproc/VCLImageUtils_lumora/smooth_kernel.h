// The body of the directional smoothing's row kernel, written once over a
// vector type V of 16-bit lanes and compiled by smooth.cpp (SSE2, 8 lanes)
// and smooth_avx2.cpp (AVX2, 16 lanes). The includer defines
// LM_SMOOTH_TARGET (the function attribute of its instruction set) and V.
//
// Rounding:
// - the line mean FloatToByte(S / L) with L = 2b + 1 odd: S / L is never a
//   half, so it is floor((S + b) / L), and floor(n / L) is the high half of
//   n x (65536 div L + 1) for every n up to 9 x 255 + 4 (the multiplier's
//   excess, n x 3 / 65536 / L at most, stays below 1 / L);
// - the mask FloatToByte(k (v - s) + v): v is an integer, so it is
//   clamp(v + round(k d)) with d = v - s. k is the single nearest a / 5
//   (a = 2, 3, 4), within 1.2e-8 of it: k d lies within 3.1e-6 of a d / 5,
//   whose fraction is a fifth, at least 0.1 from a half, so round(k d) =
//   floor((2a d + 5) / 10). With d' = d + 255 >= 0 that is
//   floor((2a d' + 5) / 10) - 51a, and floor(n / 10) for n <= 4085 is the
//   high half of n x 6554.
#pragma once

#include <cstdint>

#include "imageproc/VCLImageUtils_lumora/smooth_rows.h"

namespace {

template <class V>
LM_SMOOTH_TARGET void ConvertKernel(const uint8_t* __restrict Row, int32_t Width, int32_t Half,
                                    uint8_t* const* Planes) {
  uint8_t* __restrict P0 = Planes[0];
  uint8_t* __restrict P1 = Planes[1];
  uint8_t* __restrict P2 = Planes[2];
  for (int32_t X = 0; X < Width; ++X) {
    P0[X] = Row[3 * X];
    P1[X] = Row[3 * X + 1];
    P2[X] = Row[3 * X + 2];
  }
  const uint8_t* Last = Row + 3 * (Width - 1);
  for (int32_t I = 1; I <= Half + 1; ++I) {
    P0[-I] = Row[0];
    P1[-I] = Row[1];
    P2[-I] = Row[2];
    P0[Width - 1 + I] = Last[0];
    P1[Width - 1 + I] = Last[1];
    P2[Width - 1 + I] = Last[2];
  }
}

// One channel's four line sums of a vector: the running ones updated from
// the row above (or taken as the caller set them for row 0), the row sum
// from its pixels. Lines: top-left diagonal, row, top-right diagonal, column.
template <class V, int32_t B>
LM_SMOOTH_TARGET inline void ChannelSums(const TSmoothRow& R, int32_t C, int32_t X, typename V::T Sum[4]) {
  using T = typename V::T;
  const uint8_t* Cen = R.Centre[C] + X;
  T Col, D1, D2;
  if (R.Update) {
    const uint8_t* New = R.New[C] + X;
    const uint8_t* Old = R.Old[C] + X;
    Col = V::Add(V::Load(R.Col[C] + X), V::Sub(V::LoadBytes(New), V::LoadBytes(Old)));
    D1 = V::Add(V::Load(R.D1Old[C] + X - 1), V::Sub(V::LoadBytes(New + B), V::LoadBytes(Old - 1 - B)));
    D2 = V::Add(V::Load(R.D2Old[C] + X + 1), V::Sub(V::LoadBytes(New - B), V::LoadBytes(Old + 1 + B)));
    V::Store(R.Col[C] + X, Col);
    V::Store(R.D1New[C] + X, D1);
    V::Store(R.D2New[C] + X, D2);
  } else {
    Col = V::Load(R.Col[C] + X);
    D1 = V::Load(R.D1New[C] + X);
    D2 = V::Load(R.D2New[C] + X);
  }
  T Rw = V::LoadBytes(Cen - B);
  for (int32_t K = -B + 1; K <= B; ++K) Rw = V::Add(Rw, V::LoadBytes(Cen + K));
  Sum[0] = D1;
  Sum[1] = Rw;
  Sum[2] = D2;
  Sum[3] = Col;
}

// B a constant, so that the row sum and the loads unroll.
template <class V, int32_t B>
LM_SMOOTH_TARGET void RowKernelOf(const TSmoothRow& R) {
  using T = typename V::T;
  constexpr int32_t N = V::Lanes;
  constexpr int32_t L = 2 * B + 1;
  const int32_t W = R.Width;
  const T LineLength = V::Set(L);
  const T MeanBias = V::Set(B);
  const T MeanMagic = V::Set(65536 / L + 1);
  const int32_t A = R.Strength;
  const T Twice = V::Set(2 * A), Five = V::Set(5), Tenth = V::Set(6554), Shift = V::Set(51 * A), Offset = V::Set(255);
  for (int32_t X = 0; X < W; X += N) {
    T Sum[3][4];  // [channel][line]
    for (int32_t C = 0; C < 3; ++C) ChannelSums<V, B>(R, C, X, Sum[C]);
    T Centre[3];
    for (int32_t C = 0; C < 3; ++C) Centre[C] = V::LoadBytes(R.Centre[C] + X);
    const T Ref = V::Mullo(V::Add(V::Add(Centre[0], Centre[1]), Centre[2]), LineLength);
    // Start from the column and move to a lower-numbered line only when it is
    // strictly nearer: ties stay with the higher number.
    T Best = V::AbsDiff(Ref, V::Add(V::Add(Sum[0][3], Sum[1][3]), Sum[2][3]));
    T Pick[3] = {Sum[0][3], Sum[1][3], Sum[2][3]};
    for (int32_t I = 2; I >= 0; --I) {
      const T Dist = V::AbsDiff(Ref, V::Add(V::Add(Sum[0][I], Sum[1][I]), Sum[2][I]));
      const T Nearer = V::Greater(Best, Dist);
      Best = V::Min(Best, Dist);
      for (int32_t C = 0; C < 3; ++C) Pick[C] = V::Select(Nearer, Sum[C][I], Pick[C]);
    }
    for (int32_t C = 0; C < 3; ++C) {
      T S = V::MulHigh(V::Add(Pick[C], MeanBias), MeanMagic);
      if (A != 0) {
        const T D = V::Add(V::Sub(Centre[C], S), Offset);  // d' = v - s + 255
        const T Round = V::Sub(V::MulHigh(V::Add(V::Mullo(D, Twice), Five), Tenth), Shift);
        S = V::Add(Centre[C], Round);  // may leave 0..255: the packing clamps
      }
      V::StoreBytes(R.Planes[C] + X, S);
    }
  }
  const uint8_t* __restrict P0 = R.Planes[0];
  const uint8_t* __restrict P1 = R.Planes[1];
  const uint8_t* __restrict P2 = R.Planes[2];
  uint8_t* __restrict Out = R.Out;
  for (int32_t X = 0; X < W; ++X) {
    Out[3 * X] = P0[X];
    Out[3 * X + 1] = P1[X];
    Out[3 * X + 2] = P2[X];
  }
}

template <class V>
LM_SMOOTH_TARGET void RowKernel(const TSmoothRow& R) {
  switch (R.Half) {
    case 2:
      RowKernelOf<V, 2>(R);
      break;
    case 3:
      RowKernelOf<V, 3>(R);
      break;
    default:
      RowKernelOf<V, 4>(R);
      break;
  }
}

}  // namespace
