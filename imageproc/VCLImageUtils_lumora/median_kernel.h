// The body of the median filter's row kernels, written once over a vector
// type V of byte lanes and compiled by median.cpp (SSE2, 16 lanes),
// median_avx2.cpp (32) and median_avx512.cpp (64). The includer defines
// LM_MEDIAN_TARGET (the function attribute of its instruction set) and V.
// The arithmetic of the blend is that of median_rows.h; a row shorter than
// one vector goes through the scalar form of the same arithmetic, and the
// last vector of a longer row is taken so that it ends at the row's end
// (overlapping the one before: the kernels never write what they read).
#pragma once

#include <algorithm>
#include <cstdint>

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
template <class V, bool Halves>
LM_MEDIAN_TARGET inline typename V::T BlendVector(typename V::T M, typename V::T P, const TBlendConstants<V>& K) {
  using T = typename V::T;
  const T Zero = V::Zero();
  const T Up = V::SubS(M, P), Down = V::SubS(P, M);
  const T A = V::Or(Up, Down);
  const T Rising = V::EqZero(Down);  // all ones where M >= P
  // a << 8 in 16-bit lanes, the high half of its product with Q, plus C.
  const T Lo = V::Add16(V::MulHi16(V::UnpackLo8(Zero, A), K.Q), K.C);
  const T Hi = V::Add16(V::MulHi16(V::UnpackHi8(Zero, A), K.Q), K.C);
  T R = V::PackUs16(V::Srl16By8(Lo), V::Srl16By8(Hi));
  if (Halves) {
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

// Mode 0: the medians; 1: blended without halves; 2: blended with halves.
template <class V, int Mode>
LM_MEDIAN_TARGET inline void Row3Step(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out,
                                      const TBlendConstants<V>& K) {
  typename V::T M = Median9<V>(Up, Mid, Down);
  if (Mode != 0) M = BlendVector<V, Mode == 2>(M, V::Load(Mid), K);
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
  else if (Form->Halves) Row3Loop<V, 2>(Up, Mid, Down, Out, Bytes, Form);
  else Row3Loop<V, 1>(Up, Mid, Down, Out, Bytes, Form);
}

template <class V, bool Halves>
LM_MEDIAN_TARGET void BlendLoop(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                                const TMedianBlendForm& Form) {
  const TBlendConstants<V> K(Form);
  int32_t I = 0;
  for (; I + V::Bytes <= Bytes; I += V::Bytes)
    V::Store(Out + I, BlendVector<V, Halves>(V::Load(Med + I), V::Load(Pix + I), K));
  if (I < Bytes) {
    I = Bytes - V::Bytes;
    V::Store(Out + I, BlendVector<V, Halves>(V::Load(Med + I), V::Load(Pix + I), K));
  }
}

template <class V>
LM_MEDIAN_TARGET void MedianBlendRowKernel(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                                           const TMedianBlendForm& Form) {
  if (Bytes < V::Bytes) {
    for (int32_t I = 0; I < Bytes; ++I) Out[I] = MedianBlendByte(Med[I], Pix[I], Form);
    return;
  }
  if (Form.Halves) BlendLoop<V, true>(Med, Pix, Out, Bytes, Form);
  else BlendLoop<V, false>(Med, Pix, Out, Bytes, Form);
}

}  // namespace
