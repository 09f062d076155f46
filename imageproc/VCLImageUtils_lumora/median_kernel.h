// The body of the median filter's row kernels, written once over a vector
// type V of byte lanes and compiled by median.cpp (SSE2, 16 lanes),
// median_avx2.cpp (32) and median_avx512.cpp (64). The includer defines
// LM_MEDIAN_TARGET (the function attribute of its instruction set) and a
// traits type for V (its loads, stores and byte and 16-bit steps).
// The arithmetic of the blend is that of median_rows.h; a row shorter than
// one vector goes through the scalar form of the same arithmetic, and the
// last vector of a longer row is taken so that it ends at the row's end
// (overlapping the one before: the kernels never write what they read).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "imageproc/VCLImageUtils_lumora/median_rows.h"

namespace {

// The blend of one byte, the scalar form of the vector arithmetic below.
inline uint8_t MedianBlendByte(uint8_t M, uint8_t P, const TMedianBlendForm& F) {
  const int32_t A = M >= P ? M - P : P - M;
  const int32_t S = ((A * F.Q) >> 8) + F.C;  // the high half of (A << 8) Q, plus C
  int32_t R = S >> 8;
  if (F.Halves && (S & 255) == 0 && ((P ^ R) & 1) != 0) --R;
  return static_cast<uint8_t>(M >= P ? P + R : P - R);
}

inline uint8_t Median9Scalar(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down) {
  uint8_t V[9] = {Up[-3], Up[0], Up[3], Mid[-3], Mid[0], Mid[3], Down[-3], Down[0], Down[3]};
  std::nth_element(V, V + 4, V + 9);
  return V[4];
}

template <class V>
struct TBlendConstants {
  typename V::T Q, C, LowByte, One;
  LM_MEDIAN_TARGET explicit TBlendConstants(const TMedianBlendForm& F)
      : Q(V::Set16(F.Q)), C(V::Set16(F.C)), LowByte(V::Set16(255)), One(V::Set8(1)) {}
};

// The blend of a vector of medians M with the pixels P (median_rows.h).
// Mode 1: no halves; 2: halves; 3: x = 1/2, where the rounded-up mean of
// the two, one less when it is odd and the sum M + P is odd, is the same
// result in fewer steps.
template <class V, int Mode>
LM_MEDIAN_TARGET inline typename V::T BlendVector(typename V::T M, typename V::T P, const TBlendConstants<V>& K) {
  using T = typename V::T;
  if (Mode == 3) {
    const T Mean = V::Avg(M, P);
    return V::Sub8(Mean, V::And(V::And(V::Xor(M, P), Mean), K.One));
  }
  const T Zero = V::Zero();
  const T Up = V::SubS(M, P), Down = V::SubS(P, M);
  const T A = V::Or(Up, Down);
  const T Rising = V::EqZero(Down);  // all ones where M >= P
  // a << 8 in 16-bit lanes, the high half of its product with Q, plus C.
  const T Lo = V::Add16(V::MulHi16(V::UnpackLo8(Zero, A), K.Q), K.C);
  const T Hi = V::Add16(V::MulHi16(V::UnpackHi8(Zero, A), K.Q), K.C);
  T R = V::PackUs16(V::Srl16By8(Lo), V::Srl16By8(Hi));
  if (Mode == 2) {
    const T Half = V::EqZero(V::PackUs16(V::And(Lo, K.LowByte), V::And(Hi, K.LowByte)));
    R = V::Sub8(R, V::And(Half, V::And(V::Xor(P, R), K.One)));
  }
  // P + R where rising, else P - R: (R ^ Rising) - Rising is -R or R.
  return V::Sub8(P, V::Sub8(V::Xor(R, Rising), Rising));
}

template <class V>
LM_MEDIAN_TARGET inline void Sort2(typename V::T& A, typename V::T& B) {
  const typename V::T T = V::Min(A, B);
  B = V::Max(A, B);
  A = T;
}

// The median of nine: the classic 19-step network (each row of three
// sorted, then the maxima of the minima, the median of the medians and the
// minima of the maxima, then the median of those three).
template <class V>
LM_MEDIAN_TARGET inline typename V::T Median9(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down) {
  using T = typename V::T;
  T P0 = V::Load(Up - 3), P1 = V::Load(Up), P2 = V::Load(Up + 3);
  T P3 = V::Load(Mid - 3), P4 = V::Load(Mid), P5 = V::Load(Mid + 3);
  T P6 = V::Load(Down - 3), P7 = V::Load(Down), P8 = V::Load(Down + 3);
  Sort2<V>(P1, P2); Sort2<V>(P4, P5); Sort2<V>(P7, P8);
  Sort2<V>(P0, P1); Sort2<V>(P3, P4); Sort2<V>(P6, P7);
  Sort2<V>(P1, P2); Sort2<V>(P4, P5); Sort2<V>(P7, P8);
  P3 = V::Max(P0, P3); P5 = V::Min(P5, P8); Sort2<V>(P4, P7);
  P6 = V::Max(P3, P6); P4 = V::Max(P1, P4); P2 = V::Min(P2, P5);
  P4 = V::Min(P4, P7); Sort2<V>(P4, P2); P4 = V::Max(P6, P4);
  return V::Min(P4, P2);
}

// Mode 0: the medians; 1 to 3: blended (BlendVector).
template <class V, int Mode>
LM_MEDIAN_TARGET inline void Row3Step(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out,
                                      const TBlendConstants<V>& K) {
  typename V::T M = Median9<V>(Up, Mid, Down);
  if (Mode != 0) M = BlendVector<V, Mode>(M, V::Load(Mid), K);
  V::Store(Out, M);
}

template <class V, int Mode>
LM_MEDIAN_TARGET void Row3Loop(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out,
                               int32_t Bytes, const TMedianBlendForm* Form) {
  const TBlendConstants<V> K(Form ? *Form : TMedianBlendForm{});
  int32_t I = 0;
  for (; I + V::Bytes <= Bytes; I += V::Bytes) Row3Step<V, Mode>(Up + I, Mid + I, Down + I, Out + I, K);
  if (I < Bytes) {
    I = Bytes - V::Bytes;
    Row3Step<V, Mode>(Up + I, Mid + I, Down + I, Out + I, K);
  }
}

template <class V>
LM_MEDIAN_TARGET void MedianRow3Kernel(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out,
                                       int32_t Bytes, const TMedianBlendForm* Form) {
  if (Bytes < V::Bytes) {
    for (int32_t I = 0; I < Bytes; ++I) {
      const uint8_t M = Median9Scalar(Up + I, Mid + I, Down + I);
      Out[I] = Form ? MedianBlendByte(M, Mid[I], *Form) : M;
    }
    return;
  }
  if (!Form) Row3Loop<V, 0>(Up, Mid, Down, Out, Bytes, Form);
  else if (Form->Q == 32768) Row3Loop<V, 3>(Up, Mid, Down, Out, Bytes, Form);
  else if (Form->Halves) Row3Loop<V, 2>(Up, Mid, Down, Out, Bytes, Form);
  else Row3Loop<V, 1>(Up, Mid, Down, Out, Bytes, Form);
}

template <class V, int Mode>
LM_MEDIAN_TARGET void BlendLoop(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                                const TMedianBlendForm& Form) {
  const TBlendConstants<V> K(Form);
  int32_t I = 0;
  for (; I + V::Bytes <= Bytes; I += V::Bytes)
    V::Store(Out + I, BlendVector<V, Mode>(V::Load(Med + I), V::Load(Pix + I), K));
  if (I < Bytes) {
    I = Bytes - V::Bytes;
    V::Store(Out + I, BlendVector<V, Mode>(V::Load(Med + I), V::Load(Pix + I), K));
  }
}

template <class V>
LM_MEDIAN_TARGET void MedianBlendRowKernel(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                                           const TMedianBlendForm& Form) {
  if (Bytes < V::Bytes) {
    for (int32_t I = 0; I < Bytes; ++I) Out[I] = MedianBlendByte(Med[I], Pix[I], Form);
    return;
  }
  if (Form.Q == 32768) BlendLoop<V, 3>(Med, Pix, Out, Bytes, Form);
  else if (Form.Halves) BlendLoop<V, 2>(Med, Pix, Out, Bytes, Form);
  else BlendLoop<V, 1>(Med, Pix, Out, Bytes, Form);
}


// ---- radius 2 ----
//
// The 25 values of a 5 by 5 window as five columns of five, each column
// sorted once per row position (nine compare-exchanges) and shared by the
// five windows that contain it. Value c * 5 + r of the window is rank r of
// column c (the column at x + c - 2); the network below takes those 25 to
// the value at index 12 of their ascending order. It is Batcher's odd-even
// merge sort of 32 wires (columns 0 to 3 on wires 8c to 8c + 4, column 4 on
// wires 5, 6, 7, 13 and 14, the other 7 standing for values above all
// others) with every step dropped whose order is already known from the
// sorted columns or whose result does not reach index 12: 134 single min or
// max steps. Step k writes value 25 + k; the last one is the median.
struct TNetStep {
  uint8_t Max, A, B;  // value 25 + k = (Max ? max : min)(value A, value B)
};
inline constexpr TNetStep Median25Net[] = {
    {0, 4, 20}, {1, 4, 20}, {0, 9, 23}, {1, 9, 23}, {0, 26, 22}, {1, 26, 22}, {0, 29, 21}, {1, 29, 21},
    {0, 28, 24}, {1, 28, 24}, {0, 0, 25}, {1, 0, 25}, {0, 1, 31}, {1, 1, 31}, {0, 2, 32}, {1, 2, 32},
    {0, 5, 27}, {1, 5, 27}, {0, 6, 33}, {1, 6, 33}, {0, 39, 36}, {1, 39, 36}, {0, 3, 38}, {1, 3, 38},
    {0, 7, 42}, {1, 7, 42}, {0, 8, 44}, {1, 8, 44}, {0, 37, 45}, {1, 37, 45}, {0, 47, 46}, {1, 47, 46},
    {0, 48, 40}, {1, 48, 40}, {0, 43, 49}, {1, 43, 49}, {0, 51, 50}, {1, 51, 50}, {0, 35, 41}, {1, 35, 41},
    {0, 53, 59}, {1, 53, 59}, {0, 54, 60}, {1, 54, 60}, {0, 55, 61}, {1, 55, 61}, {0, 56, 62}, {1, 56, 62},
    {0, 57, 52}, {1, 57, 52}, {0, 58, 34}, {1, 58, 34}, {0, 10, 15}, {1, 10, 15}, {0, 11, 16}, {1, 11, 16},
    {0, 12, 17}, {1, 12, 17}, {0, 13, 18}, {1, 13, 18}, {0, 14, 19}, {1, 14, 19}, {0, 71, 64}, {1, 71, 64},
    {0, 73, 66}, {1, 73, 66}, {0, 75, 68}, {1, 75, 68}, {0, 30, 70}, {1, 30, 70}, {0, 85, 78}, {1, 85, 78},
    {0, 67, 87}, {1, 67, 87}, {0, 69, 89}, {1, 69, 89}, {0, 91, 88}, {1, 91, 88}, {0, 93, 90}, {1, 93, 90},
    {0, 92, 72}, {1, 92, 72}, {0, 94, 74}, {1, 94, 74}, {0, 81, 95}, {1, 81, 95}, {0, 83, 80}, {1, 83, 80},
    {0, 82, 96}, {1, 82, 96}, {0, 65, 97}, {1, 65, 97}, {0, 99, 98}, {1, 99, 98}, {0, 100, 101},
    {1, 100, 101}, {0, 103, 102}, {1, 103, 102}, {0, 104, 105}, {1, 104, 105}, {0, 107, 106}, {1, 107, 106},
    {0, 108, 76}, {0, 79, 109}, {1, 79, 109}, {0, 111, 110}, {1, 111, 110}, {0, 112, 113}, {1, 112, 113},
    {0, 84, 114}, {1, 84, 114}, {1, 63, 77}, {1, 115, 128}, {1, 116, 129}, {1, 117, 130}, {1, 118, 131},
    {1, 119, 132}, {0, 120, 133}, {0, 121, 134}, {0, 122, 135}, {0, 123, 86}, {1, 144, 136}, {1, 145, 137},
    {0, 124, 138}, {0, 125, 139}, {0, 126, 140}, {0, 127, 141}, {1, 142, 148}, {1, 143, 149}, {0, 150, 146},
    {0, 151, 147}, {1, 152, 154}, {0, 153, 155}, {1, 157, 156},
};
inline constexpr size_t Median25Steps = sizeof(Median25Net) / sizeof(Median25Net[0]);

// Sorts five values ascending: the nine-step network for five.
template <class V>
LM_MEDIAN_TARGET inline void Sort5(typename V::T& P0, typename V::T& P1, typename V::T& P2, typename V::T& P3,
                                   typename V::T& P4) {
  Sort2<V>(P0, P1); Sort2<V>(P3, P4); Sort2<V>(P2, P4);
  Sort2<V>(P2, P3); Sort2<V>(P0, P3); Sort2<V>(P0, P2);
  Sort2<V>(P1, P4); Sort2<V>(P1, P3); Sort2<V>(P1, P2);
}

template <class V, size_t K>
LM_MEDIAN_TARGET inline __attribute__((always_inline)) void NetStep(typename V::T* W) {
  constexpr TNetStep S = Median25Net[K];
  if constexpr (S.Max != 0) W[25 + K] = V::Max(W[S.A], W[S.B]);
  else W[25 + K] = V::Min(W[S.A], W[S.B]);
}

// Kept inline, so that the values stay in registers rather than in the
// array.
template <class V, size_t... K>
LM_MEDIAN_TARGET inline __attribute__((always_inline)) typename V::T Median25(typename V::T* W, std::index_sequence<K...>) {
  (NetStep<V, K>(W), ...);
  return W[25 + Median25Steps - 1];
}

// Scalar forms of the same steps, for short rows.
struct TScalarBytes {
  using T = uint8_t;
  static T Min(T A, T B) { return A < B ? A : B; }
  static T Max(T A, T B) { return A < B ? B : A; }
};

// Sorted columns of one row: Planes[r][p] = rank r of Lines[0..4][p], for
// Bytes bytes.
template <class V>
LM_MEDIAN_TARGET inline void SortColumnsStep(const uint8_t* const* Lines, uint8_t* const* Planes, int32_t P) {
  typename V::T C0 = V::Load(Lines[0] + P), C1 = V::Load(Lines[1] + P), C2 = V::Load(Lines[2] + P),
                C3 = V::Load(Lines[3] + P), C4 = V::Load(Lines[4] + P);
  Sort5<V>(C0, C1, C2, C3, C4);
  V::Store(Planes[0] + P, C0);
  V::Store(Planes[1] + P, C1);
  V::Store(Planes[2] + P, C2);
  V::Store(Planes[3] + P, C3);
  V::Store(Planes[4] + P, C4);
}

template <class V>
LM_MEDIAN_TARGET inline void Median25Step(const uint8_t* const* Planes, uint8_t* Out, int32_t P) {
  typename V::T W[25 + Median25Steps];
  for (int32_t C = 0; C < 5; ++C)
    for (int32_t R = 0; R < 5; ++R) W[C * 5 + R] = V::Load(Planes[R] + P + 3 * (C - 2));
  V::Store(Out + P, Median25<V>(W, std::make_index_sequence<Median25Steps>()));
}

template <class V>
LM_MEDIAN_TARGET void MedianRow5Kernel(const uint8_t* const* Lines, uint8_t* const* Planes, uint8_t* Out,
                                       int32_t Bytes) {
  // The sorted columns of the whole row.
  if (Bytes < V::Bytes) {
    for (int32_t P = 0; P < Bytes; ++P) {
      uint8_t C[5] = {Lines[0][P], Lines[1][P], Lines[2][P], Lines[3][P], Lines[4][P]};
      Sort5<TScalarBytes>(C[0], C[1], C[2], C[3], C[4]);
      for (int32_t R = 0; R < 5; ++R) Planes[R][P] = C[R];
    }
  } else {
    int32_t P = 0;
    for (; P + V::Bytes <= Bytes; P += V::Bytes) SortColumnsStep<V>(Lines, Planes, P);
    if (P < Bytes) SortColumnsStep<V>(Lines, Planes, Bytes - V::Bytes);
  }
  // The pixels within two of the left or right edge: a column outside the
  // picture is replaced by the pixel's own (not the nearest edge).
  const int32_t Width = Bytes / 3;
  for (int32_t X = 0; X < Width; ++X) {
    if (X == 2 && Width - 2 > X) X = Width - 2;
    for (int32_t Ch = 0; Ch < 3; ++Ch) {
      uint8_t W[25 + Median25Steps];
      for (int32_t C = 0; C < 5; ++C) {
        const int32_t Xx = X + C - 2 < 0 || X + C - 2 >= Width ? X : X + C - 2;
        for (int32_t R = 0; R < 5; ++R) W[C * 5 + R] = Planes[R][3 * Xx + Ch];
      }
      Out[3 * X + Ch] = Median25<TScalarBytes>(W, std::make_index_sequence<Median25Steps>());
    }
  }
  // The others: bytes 6 to Bytes - 7.
  const int32_t First = 6, Last = Bytes - 7;
  if (Last < First) return;
  if (Last - First + 1 < V::Bytes) {
    for (int32_t P = First; P <= Last; ++P) {
      uint8_t W[25 + Median25Steps];
      for (int32_t C = 0; C < 5; ++C)
        for (int32_t R = 0; R < 5; ++R) W[C * 5 + R] = Planes[R][P + 3 * (C - 2)];
      Out[P] = Median25<TScalarBytes>(W, std::make_index_sequence<Median25Steps>());
    }
    return;
  }
  int32_t P = First;
  for (; P + V::Bytes <= Last + 1; P += V::Bytes) Median25Step<V>(Planes, Out, P);
  if (P <= Last) Median25Step<V>(Planes, Out, Last + 1 - V::Bytes);
}

}  // namespace
