// The Gaussian blur's row kernels eight values a vector (AVX2 + FMA, chosen
// at run time).
//
// Exactness of the sums: the single sum S := S + w x v is rounded to single
// once per tap, with w x v exact inside it (24 x 8 bits), which is what a
// fused multiply-add does (gaussian.cpp shows that the extended sum before
// that rounding is exact, so rounding it to single is the one rounding).
//
// The bytes:
// - horizontal, round(S / W): with Rw = 1 / W in single, e = S x Rw lies
//   within 2^-15 of q = S / W (two roundings of 2^-24 relative, q < 256), so
//   q lies between floor(e) - 1/2 and floor(e) + 3/2 and rounds to f =
//   floor(e) or f + 1 by the side of f + 1/2 it lies on. The sign of
//   S - (f + 1/2) W survives the one rounding of a fused multiply-add, and it
//   is zero only for an exact half, which goes to the even one of f, f + 1.
// - vertical, round(S x R): the product of two singles is exact in extended,
//   so its byte is the rounding of the exact product. The single product p
//   is within 2^-16 of it; k = round(p) moves by one where the exact product
//   lies beyond k +- 1/2, found from the sign of S x R - (k +- 1/2) in one
//   fused rounding. An exact half is representable, so p is then exact and
//   its ties-to-even rounding stands.
//
// Chains: a fused multiply-add waits about four cycles for its sum and two
// start each cycle, so eight sums are kept in flight. The vertical pass makes
// four output rows at once: each row vector loaded feeds up to four sums.
#include <immintrin.h>

#include <cstring>

#include "imageproc/VCLImageUtils_lumora/gaussian_rows.h"

namespace {

#define LM_AVX2 __attribute__((target("avx2,fma")))

// round(S / W) as above; Rw = 1 / W in single.
LM_AVX2 inline __m256 QuotientByte(__m256 S, __m256 W, __m256 Rw) {
  const __m256 Zero = _mm256_setzero_ps();
  const __m256 Half = _mm256_set1_ps(0.5f);
  const __m256 One = _mm256_set1_ps(1.0f);
  const __m256 F = _mm256_round_ps(_mm256_mul_ps(S, Rw), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256 A = _mm256_fnmadd_ps(_mm256_add_ps(F, Half), W, S);  // S - (f + 1/2) W
  __m256 K = _mm256_add_ps(F, _mm256_and_ps(_mm256_cmp_ps(A, Zero, _CMP_GT_OQ), One));
  const __m256 Tie = _mm256_cmp_ps(A, Zero, _CMP_EQ_OQ);
  if (!_mm256_testz_ps(Tie, Tie)) {
    // f odd: f - 2 floor(f / 2) = 1. The even neighbour of an exact half.
    const __m256 Odd = _mm256_fnmadd_ps(
        _mm256_set1_ps(2.0f), _mm256_round_ps(_mm256_mul_ps(F, Half), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), F);
    K = _mm256_add_ps(K, _mm256_and_ps(Tie, Odd));
  }
  return K;  // the saturating packs clamp to 0..255, FloatToByte's range
}

// round(S x R) as above.
LM_AVX2 inline __m256 ProductByte(__m256 S, __m256 R) {
  const __m256 Zero = _mm256_setzero_ps();
  const __m256 Half = _mm256_set1_ps(0.5f);
  const __m256 One = _mm256_set1_ps(1.0f);
  const __m256 K0 = _mm256_round_ps(_mm256_mul_ps(S, R), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 Above = _mm256_fmsub_ps(S, R, _mm256_add_ps(K0, Half));
  const __m256 Below = _mm256_fmsub_ps(S, R, _mm256_sub_ps(K0, Half));
  const __m256 Up = _mm256_and_ps(_mm256_cmp_ps(Above, Zero, _CMP_GT_OQ), One);
  const __m256 Down = _mm256_and_ps(_mm256_cmp_ps(Below, Zero, _CMP_LT_OQ), One);
  return _mm256_sub_ps(_mm256_add_ps(K0, Up), Down);  // clamped by the saturating packs
}

// 8 bytes as floats.
LM_AVX2 inline __m256 LoadBytes(const uint8_t* P) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P))));
}

// Stores 8 bytes of float lanes holding whole numbers, saturated to 0..255.
LM_AVX2 inline void StoreBytes8(uint8_t* Dst, __m256 F) {
  const __m256i V = _mm256_cvtps_epi32(F);
  const __m128i P16 = _mm_packs_epi32(_mm256_castsi256_si128(V), _mm256_extracti128_si256(V, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Dst), _mm_packus_epi16(P16, P16));
}

// Stores 16 bytes of two vectors of float lanes holding whole numbers,
// saturated to 0..255.
LM_AVX2 inline void StoreBytes16(uint8_t* Dst, __m256 A, __m256 B) {
  // The pack works within 128-bit halves: (a0 b0 | a1 b1), which one permute
  // of quadwords orders before the second pack.
  const __m256i P16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cvtps_epi32(A), _mm256_cvtps_epi32(B)), 0xD8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst),
                   _mm_packus_epi16(_mm256_castsi256_si128(P16), _mm256_extracti128_si256(P16, 1)));
}

// 8 x N values of the row (N vectors, N chains); Row points at value 0.
template <int N>
LM_AVX2 inline void HorizontalStep(const TGaussRow& K, const float* Row, const float* Norm, const float* Rcp,
                                   uint8_t* Out, int32_t E) {
  const int32_t R3 = 3 * K.Radius;
  const float* Base = Row + E;  // tap k of value e is e + 3k
  __m256 S[N];
  for (int I = 0; I < N; ++I) S[I] = _mm256_setzero_ps();
  for (int32_t T = -R3; T <= R3; ++T) {
    const __m256 Wt = _mm256_broadcast_ss(K.Weight + (T < 0 ? -T : T));
    const float* P = Base + 3 * T;
    for (int I = 0; I < N; ++I) S[I] = _mm256_fmadd_ps(Wt, _mm256_loadu_ps(P + 8 * I), S[I]);
  }
  for (int I = 0; I < N; ++I) S[I] = QuotientByte(S[I], _mm256_loadu_ps(Norm + E + 8 * I), _mm256_loadu_ps(Rcp + E + 8 * I));
  if (N == 1) {
    StoreBytes8(Out + E, S[0]);
  } else {
    for (int I = 0; I + 1 < N; I += 2) StoreBytes16(Out + E + 8 * I, S[I], S[I + 1]);
  }
}

// One output row, 8 values, into Dst (8 bytes).
LM_AVX2 inline void VerticalStep1(const TGaussRow& K, const uint8_t* const* Rows, __m256 R, uint8_t* Dst, int32_t E) {
  const int32_t Taps = 6 * K.Radius + 1;
  __m256 S = _mm256_setzero_ps();
  for (int32_t T = 0; T < Taps; ++T) {
    const int32_t D = T - 3 * K.Radius;
    S = _mm256_fmadd_ps(_mm256_broadcast_ss(K.Weight + (D < 0 ? -D : D)), LoadBytes(Rows[T] + E), S);
  }
  StoreBytes8(Dst, ProductByte(S, R));
}

// Row T of the ring into the sums of output rows J0 .. J1 (row j takes it as
// tap T - j - 3r), 16 values.
template <int J0, int J1>
LM_AVX2 inline void TapRow4(const TGaussRow& K, const uint8_t* Row, int32_t T, __m256 (&S)[4][2]) {
  const int32_t R3 = 3 * K.Radius;
  const __m256 V0 = LoadBytes(Row), V1 = LoadBytes(Row + 8);
  for (int J = J0; J <= J1; ++J) {
    const int32_t D = T - J - R3;
    const __m256 Wt = _mm256_broadcast_ss(K.Weight + (D < 0 ? -D : D));
    S[J][0] = _mm256_fmadd_ps(Wt, V0, S[J][0]);
    S[J][1] = _mm256_fmadd_ps(Wt, V1, S[J][1]);
  }
}

// Four output rows, 16 values each, at E.
LM_AVX2 inline void VerticalStep4(const TGaussRow& K, const uint8_t* const* Rows, const __m256 (&R)[4],
                                  uint8_t* const* Out, int32_t E) {
  const int32_t Last = 6 * K.Radius;  // the last tap row of output row 0
  __m256 S[4][2];
  for (int J = 0; J < 4; ++J) S[J][0] = S[J][1] = _mm256_setzero_ps();
  TapRow4<0, 0>(K, Rows[0] + E, 0, S);
  TapRow4<0, 1>(K, Rows[1] + E, 1, S);
  TapRow4<0, 2>(K, Rows[2] + E, 2, S);
  for (int32_t T = 3; T <= Last; ++T) TapRow4<0, 3>(K, Rows[T] + E, T, S);
  TapRow4<1, 3>(K, Rows[Last + 1] + E, Last + 1, S);
  TapRow4<2, 3>(K, Rows[Last + 2] + E, Last + 2, S);
  TapRow4<3, 3>(K, Rows[Last + 3] + E, Last + 3, S);
  for (int J = 0; J < 4; ++J) StoreBytes16(Out[J] + E, ProductByte(S[J][0], R[J]), ProductByte(S[J][1], R[J]));
}

// The last Count - E (< 8) bytes of a row, through a small buffer: exactly
// Count bytes of an output row are written.
LM_AVX2 inline void VerticalTail(const TGaussRow& K, const uint8_t* const* Rows, float Reciprocal, uint8_t* Out,
                                 int32_t E, int32_t Count) {
  if (E >= Count) return;
  uint8_t Last[8];
  VerticalStep1(K, Rows, _mm256_set1_ps(Reciprocal), Last, E);
  std::memcpy(Out + E, Last, static_cast<size_t>(Count - E));
}

}  // namespace

LM_AVX2 void GaussHorizontalAvx2(const TGaussRow& K, const uint8_t* Src, int32_t Count, float* Scratch,
                                 const float* Norm, const float* Rcp, uint8_t* Out, const uint8_t* Ahead) {
  // The row as floats between 9r zeros on the left and 9r + GaussSpill on
  // the right, so every tap of every vector reads inside the scratch row.
  const int32_t Margin = 9 * K.Radius;
  float* Row = Scratch + Margin;
  for (int32_t E = -Margin; E < 0; ++E) Row[E] = 0.0f;
  int32_t E = 0;
  for (; E + 8 <= Count; E += 8) _mm256_storeu_ps(Row + E, LoadBytes(Src + E));
  for (; E < Count; ++E) Row[E] = Src[E];
  for (; E < Count + Margin + GaussSpill; ++E) Row[E] = 0.0f;
  E = 0;
  // The next row is fetched a cache line for each 64 values worked on, so
  // that it is in the cache when its call starts.
  for (; E + 64 <= Count; E += 64) {
    if (Ahead) _mm_prefetch(reinterpret_cast<const char*>(Ahead + E), _MM_HINT_T0);
    HorizontalStep<8>(K, Row, Norm, Rcp, Out, E);
  }
  for (; E < Count; E += 8) HorizontalStep<1>(K, Row, Norm, Rcp, Out, E);
}

LM_AVX2 void GaussVerticalAvx2(const TGaussRow& K, const uint8_t* const* Rows, float Reciprocal, uint8_t* Out,
                               int32_t Count) {
  const __m256 R = _mm256_set1_ps(Reciprocal);
  int32_t E = 0;
  for (; E + 8 <= Count; E += 8) VerticalStep1(K, Rows, R, Out + E, E);
  VerticalTail(K, Rows, Reciprocal, Out, E, Count);
}

LM_AVX2 void GaussVertical4Avx2(const TGaussRow& K, const uint8_t* const* Rows, const float* Reciprocal,
                                uint8_t* const* Out, int32_t Count) {
  const __m256 R[4] = {_mm256_set1_ps(Reciprocal[0]), _mm256_set1_ps(Reciprocal[1]), _mm256_set1_ps(Reciprocal[2]),
                       _mm256_set1_ps(Reciprocal[3])};
  int32_t E = 0;
  for (; E + 16 <= Count; E += 16) VerticalStep4(K, Rows, R, Out, E);
  for (int J = 0; J < 4; ++J) {
    int32_t F = E;
    for (; F + 8 <= Count; F += 8) VerticalStep1(K, Rows + J, R[J], Out[J] + F, F);
    VerticalTail(K, Rows + J, Reciprocal[J], Out[J], F, Count);
  }
}

bool GaussAvx2Available() {
  static const bool Has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return Has;
}
