// The Gaussian blur's row kernels eight values at a time (AVX2 + FMA, chosen
// at run time).
//
// Exactness: the single sum S := S + w x v is rounded to single once per
// tap, with w x v exact inside it (24 x 8 bits), which is what a fused
// multiply-add does. The byte of S / W (or S x R) is found from a single
// estimate p and then checked exactly: the sign of S - (k + 1/2) W (or
// S x R - (k + 1/2)) survives the one rounding of a fused multiply-add, so k
// moves by one where the estimate fell on the wrong side of a half. An exact
// half is representable, so the estimate is then exact and its
// ties-to-even rounding stands.
#include <immintrin.h>

#include "imageproc/VCLImageUtils_lumora/gaussian_rows.h"

namespace {

#define LM_AVX2 __attribute__((target("avx2,fma")))

// Round to the nearest integer, ties to even, then one step up where
// Above > 0 and one down where Below < 0.
LM_AVX2 inline __m256 Correct(__m256 K0, __m256 Above, __m256 Below) {
  const __m256 Zero = _mm256_setzero_ps();
  const __m256 One = _mm256_set1_ps(1.0f);
  const __m256 Up = _mm256_and_ps(_mm256_cmp_ps(Above, Zero, _CMP_GT_OQ), One);
  const __m256 Down = _mm256_and_ps(_mm256_cmp_ps(Below, Zero, _CMP_LT_OQ), One);
  return _mm256_sub_ps(_mm256_add_ps(K0, Up), Down);
}

// The byte of S / W: estimate, then the exact check of the halves.
LM_AVX2 inline __m256 QuotientByte(__m256 S, __m256 W) {
  const __m256 Half = _mm256_set1_ps(0.5f);
  const __m256 K0 = _mm256_round_ps(_mm256_div_ps(S, W), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 Above = _mm256_fnmadd_ps(_mm256_add_ps(K0, Half), W, S);
  const __m256 Below = _mm256_fnmadd_ps(_mm256_sub_ps(K0, Half), W, S);
  return _mm256_min_ps(_mm256_max_ps(Correct(K0, Above, Below), _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
}

// The byte of S x R likewise.
LM_AVX2 inline __m256 ProductByte(__m256 S, __m256 R) {
  const __m256 Half = _mm256_set1_ps(0.5f);
  const __m256 K0 = _mm256_round_ps(_mm256_mul_ps(S, R), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 Above = _mm256_fmsub_ps(S, R, _mm256_add_ps(K0, Half));
  const __m256 Below = _mm256_fmsub_ps(S, R, _mm256_sub_ps(K0, Half));
  return _mm256_min_ps(_mm256_max_ps(Correct(K0, Above, Below), _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
}

// N vectors a step: N independent chains of fused adds hide their latency.
template <int N>
LM_AVX2 inline void HorizontalStep(const TGaussRow& K, const float* In, const float* Norm, float* Out, int32_t E) {
  const int32_t R3 = 3 * K.Radius;
  // In + 3 R3 is value 0 of the row; tap k of value e is e + 3k.
  const float* Base = In + 3 * R3 + E;
  __m256 S[N];
  for (int I = 0; I < N; ++I) S[I] = _mm256_setzero_ps();
  for (int32_t T = -R3; T <= R3; ++T) {
    const __m256 Wt = _mm256_set1_ps(K.Weight[T < 0 ? -T : T]);
    for (int I = 0; I < N; ++I) S[I] = _mm256_fmadd_ps(Wt, _mm256_loadu_ps(Base + 3 * T + 8 * I), S[I]);
  }
  for (int I = 0; I < N; ++I) _mm256_storeu_ps(Out + E + 8 * I, QuotientByte(S[I], _mm256_loadu_ps(Norm + E + 8 * I)));
}

template <int N>
LM_AVX2 inline void VerticalStep(const TGaussRow& K, const float* const* Rows, __m256 R, uint8_t* Dst, int32_t E) {
  const int32_t Taps = 6 * K.Radius + 1;
  __m256 S[N];
  for (int I = 0; I < N; ++I) S[I] = _mm256_setzero_ps();
  for (int32_t T = 0; T < Taps; ++T) {
    const int32_t D = T - 3 * K.Radius;
    const __m256 Wt = _mm256_set1_ps(K.Weight[D < 0 ? -D : D]);
    for (int I = 0; I < N; ++I) S[I] = _mm256_fmadd_ps(Wt, _mm256_loadu_ps(Rows[T] + E + 8 * I), S[I]);
  }
  if (N == 1) {
    alignas(32) int32_t Lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(Lanes), _mm256_cvtps_epi32(ProductByte(S[0], R)));
    for (int I = 0; I < 8; ++I) Dst[I] = static_cast<uint8_t>(Lanes[I]);
    return;
  }
  for (int I = 0; I + 1 < N; I += 2) {
    const __m256i I0 = _mm256_cvtps_epi32(ProductByte(S[I], R));
    const __m256i I1 = _mm256_cvtps_epi32(ProductByte(S[I + 1], R));
    // packs works within 128-bit lanes: (a0 b0 a1 b1) -> reorder to a0 a1 b0 b1.
    const __m256i P16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(I0, I1), 0xD8);
    const __m128i P8 = _mm_packus_epi16(_mm256_castsi256_si128(P16), _mm256_extracti128_si256(P16, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 8 * I), P8);
  }
}

}  // namespace

LM_AVX2 void GaussHorizontalAvx2(const TGaussRow& K, const float* In, const float* Norm, float* Out,
                                 int32_t Count) {
  int32_t E = 0;
  for (; E + 32 <= Count; E += 32) HorizontalStep<4>(K, In, Norm, Out, E);
  for (; E < Count; E += 8) HorizontalStep<1>(K, In, Norm, Out, E);
}

LM_AVX2 void GaussVerticalAvx2(const TGaussRow& K, const float* const* Rows, float Reciprocal, uint8_t* Out,
                               int32_t Count) {
  const __m256 R = _mm256_set1_ps(Reciprocal);
  int32_t E = 0;
  for (; E + 32 <= Count; E += 32) VerticalStep<4>(K, Rows, R, Out + E, E);
  for (; E < Count; E += 8) VerticalStep<1>(K, Rows, R, Out + E, E);
}

bool GaussAvx2Available() {
  static const bool Has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return Has;
}
