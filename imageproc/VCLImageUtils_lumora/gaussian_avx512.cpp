// The Gaussian blur's row kernels sixteen values a vector (AVX-512, chosen at
// run time). The arithmetic is that of the AVX2 form (gaussian_avx2.cpp),
// whose comment gives the argument: a fused multiply-add per tap is the
// single sum's one rounding, the horizontal byte is settled from the sign of
// S - (floor(S x Rw) + 1/2) W, the vertical one from the signs of
// S x R - (k +- 1/2); so the two forms give the same bytes. What differs is
// the layout: for the radii the editor uses (1 to 3) the horizontal taps
// are put together by permutes from aligned vectors, and the vertical pass
// makes four rows of 64 values at once, sixteen sums in flight.

// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <utility>

#include "imageproc/VCLImageUtils_lumora/gaussian_rows.h"

namespace {

#define LM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma")))

LM_AVX512 inline __m512 QuotientByte(__m512 S, __m512 W, __m512 Rw) {
  const __m512 Zero = _mm512_setzero_ps();
  const __m512 Half = _mm512_set1_ps(0.5f);
  const __m512 One = _mm512_set1_ps(1.0f);
  const __m512 F = _mm512_roundscale_ps(_mm512_mul_ps(S, Rw), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512 A = _mm512_fnmadd_ps(_mm512_add_ps(F, Half), W, S);  // S - (f + 1/2) W
  __m512 K = _mm512_mask_add_ps(F, _mm512_cmp_ps_mask(A, Zero, _CMP_GT_OQ), F, One);
  const __mmask16 Tie = _mm512_cmp_ps_mask(A, Zero, _CMP_EQ_OQ);
  if (Tie != 0) {
    // f odd: f - 2 floor(f / 2) = 1. The even neighbour of an exact half.
    const __m512 Odd = _mm512_fnmadd_ps(
        _mm512_set1_ps(2.0f), _mm512_roundscale_ps(_mm512_mul_ps(F, Half), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
        F);
    K = _mm512_mask_add_ps(K, Tie, K, Odd);
  }
  return K;  // 0 <= K, as S >= 0; above 255 the pack saturates
}

LM_AVX512 inline __m512 ProductByte(__m512 S, __m512 R) {
  const __m512 Zero = _mm512_setzero_ps();
  const __m512 Half = _mm512_set1_ps(0.5f);
  const __m512 One = _mm512_set1_ps(1.0f);
  const __m512 K0 = _mm512_roundscale_ps(_mm512_mul_ps(S, R), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __mmask16 Up = _mm512_cmp_ps_mask(_mm512_fmsub_ps(S, R, _mm512_add_ps(K0, Half)), Zero, _CMP_GT_OQ);
  const __mmask16 Down = _mm512_cmp_ps_mask(_mm512_fmsub_ps(S, R, _mm512_sub_ps(K0, Half)), Zero, _CMP_LT_OQ);
  const __m512 K1 = _mm512_mask_add_ps(K0, Up, K0, One);
  // 0 <= K: one down only from K0 >= 1 (the exact product is >= 0); above
  // 255 the pack saturates.
  return _mm512_mask_sub_ps(K1, Down, K1, One);
}

// 16 bytes as floats.
LM_AVX512 inline __m512 LoadBytes(const uint8_t* P) {
  return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P))));
}

// Float lanes holding whole numbers from 0 as 16 bytes, saturated to 255
// (FloatToByte's upper clamp).
LM_AVX512 inline __m128i PackBytes(__m512 F) { return _mm512_cvtusepi32_epi8(_mm512_cvtps_epi32(F)); }

template <int N>
LM_AVX512 inline void HorizontalStep(const TGaussRow& K, const float* Row, const float* Norm, const float* Rcp,
                                     uint8_t* Out, int32_t E) {
  const int32_t R3 = 3 * K.Radius;
  const float* Base = Row + E;  // tap k of value e is e + 3k
  __m512 S[N];
  for (int I = 0; I < N; ++I) S[I] = _mm512_setzero_ps();
  for (int32_t T = -R3; T <= R3; ++T) {
    const __m512 Wt = _mm512_set1_ps(K.Weight[T < 0 ? -T : T]);
    const float* P = Base + 3 * T;
    for (int I = 0; I < N; ++I) S[I] = _mm512_fmadd_ps(Wt, _mm512_loadu_ps(P + 16 * I), S[I]);
  }
  for (int I = 0; I < N; ++I)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + E + 16 * I),
                     PackBytes(QuotientByte(S[I], _mm512_loadu_ps(Norm + E + 16 * I), _mm512_loadu_ps(Rcp + E + 16 * I))));
}

// The same for radius R (1 to 3) from a row whose value 0 lies on a 64-byte
// boundary: a tap's 16 values, at e + 3k, straddle two aligned vectors of
// the row and are put together from them by one permute, instead of a load
// that crosses cache lines. The aligned vectors each serve up to 13 taps
// and are loaded once per step.
constexpr int32_t FloorDiv16(int32_t V) { return V >= 0 ? V / 16 : -((15 - V) / 16); }

template <int R, int N, int Tap>
LM_AVX512 inline void AlignedTap(const TGaussRow& K, const __m512 (&V)[N + 4], __m512 (&S)[N]) {
  constexpr int32_t Offset = 3 * Tap;
  constexpr int32_t Q = FloorDiv16(Offset), Rem = Offset - 16 * Q;
  constexpr int32_t First = FloorDiv16(-9 * R);  // the vector V[0] stands for
  const __m512 Wt = _mm512_set1_ps(K.Weight[Tap < 0 ? -Tap : Tap]);
  const __m512i Idx = _mm512_add_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                       _mm512_set1_epi32(Rem));
  for (int I = 0; I < N; ++I) {
    const __m512 Lo = V[I + Q - First];
    const __m512 Tapped = Rem == 0 ? Lo : _mm512_permutex2var_ps(Lo, Idx, V[I + Q - First + 1]);
    S[I] = _mm512_fmadd_ps(Wt, Tapped, S[I]);
  }
}

template <int R, int N, int... T>
LM_AVX512 inline void AlignedTaps(const TGaussRow& K, const __m512 (&V)[N + 4], __m512 (&S)[N],
                                  std::integer_sequence<int, T...>) {
  (AlignedTap<R, N, T - 3 * R>(K, V, S), ...);  // taps left to right: the order of the sum
}

template <int R, int N>
LM_AVX512 inline void HorizontalStepAligned(const TGaussRow& K, const float* Row, const float* Norm, const float* Rcp,
                                            uint8_t* Out, int32_t E) {
  // Vectors from the one holding value e - 9r to the one after value
  // e + 16N - 1 + 9r: N + 4 of them for radius 1 to 3 (N + 2 for radius 1).
  constexpr int32_t First = FloorDiv16(-9 * R);
  __m512 V[N + 4];
  for (int I = 0; I < N + 4; ++I) V[I] = _mm512_load_ps(Row + E + 16 * (I + First));
  __m512 S[N];
  for (int I = 0; I < N; ++I) S[I] = _mm512_setzero_ps();
  AlignedTaps<R, N>(K, V, S, std::make_integer_sequence<int, 6 * R + 1>{});
  for (int I = 0; I < N; ++I)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + E + 16 * I),
                     PackBytes(QuotientByte(S[I], _mm512_loadu_ps(Norm + E + 16 * I), _mm512_loadu_ps(Rcp + E + 16 * I))));
}

// One output row, 16 values; only the lanes of Keep are stored.
LM_AVX512 inline void VerticalStep1(const TGaussRow& K, const uint8_t* const* Rows, __m512 R, uint8_t* Dst, int32_t E,
                                    __mmask16 Keep) {
  const int32_t Taps = 6 * K.Radius + 1;
  __m512 S = _mm512_setzero_ps();
  for (int32_t T = 0; T < Taps; ++T) {
    const int32_t D = T - 3 * K.Radius;
    S = _mm512_fmadd_ps(_mm512_set1_ps(K.Weight[D < 0 ? -D : D]), LoadBytes(Rows[T] + E), S);
  }
  _mm_mask_storeu_epi8(Dst + E, Keep, PackBytes(ProductByte(S, R)));
}

// Row T of the ring into the sums of output rows J0 .. J1 (row j takes it as
// tap T - j - 3r), 64 values.
template <int J0, int J1>
LM_AVX512 inline void TapRow4(const TGaussRow& K, const uint8_t* Row, int32_t T, __m512 (&S)[4][4]) {
  const int32_t R3 = 3 * K.Radius;
  __m512 V[4];
  for (int I = 0; I < 4; ++I) V[I] = LoadBytes(Row + 16 * I);
  for (int J = J0; J <= J1; ++J) {
    const int32_t D = T - J - R3;
    const __m512 Wt = _mm512_set1_ps(K.Weight[D < 0 ? -D : D]);
    for (int I = 0; I < 4; ++I) S[J][I] = _mm512_fmadd_ps(Wt, V[I], S[J][I]);
  }
}

// Four output rows, 64 values each, at E.
LM_AVX512 inline void VerticalStep4(const TGaussRow& K, const uint8_t* const* Rows, const __m512 (&R)[4],
                                    uint8_t* const* Out, int32_t E) {
  const int32_t Last = 6 * K.Radius;  // the last tap row of output row 0
  __m512 S[4][4];
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I) S[J][I] = _mm512_setzero_ps();
  TapRow4<0, 0>(K, Rows[0] + E, 0, S);
  TapRow4<0, 1>(K, Rows[1] + E, 1, S);
  TapRow4<0, 2>(K, Rows[2] + E, 2, S);
  for (int32_t T = 3; T <= Last; ++T) TapRow4<0, 3>(K, Rows[T] + E, T, S);
  TapRow4<1, 3>(K, Rows[Last + 1] + E, Last + 1, S);
  TapRow4<2, 3>(K, Rows[Last + 2] + E, Last + 2, S);
  TapRow4<3, 3>(K, Rows[Last + 3] + E, Last + 3, S);
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[J] + E + 16 * I), PackBytes(ProductByte(S[J][I], R[J])));
}

// Lanes 0 .. N - 1 (N <= 16).
LM_AVX512 inline __mmask16 FirstLanes(int32_t N) {
  return N >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << N) - 1);
}

template <int R>
LM_AVX512 void HorizontalRowAligned(const TGaussRow& K, const float* Row, int32_t Count, const float* Norm,
                                    const float* Rcp, uint8_t* Out, const uint8_t* Ahead) {
  int32_t E = 0;
  for (; E + 128 <= Count; E += 128) {
    if (Ahead) {
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + E), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + E + 64), _MM_HINT_T0);
    }
    HorizontalStepAligned<R, 8>(K, Row, Norm, Rcp, Out, E);
  }
  for (; E < Count; E += 16) HorizontalStepAligned<R, 1>(K, Row, Norm, Rcp, Out, E);
}

}  // namespace

LM_AVX512 void GaussHorizontalAvx512(const TGaussRow& K, const uint8_t* Src, int32_t Count, float* Scratch,
                                     const float* Norm, const float* Rcp, uint8_t* Out, const uint8_t* Ahead) {
  // The row as floats between zeros, at least 9r on the left and 9r +
  // GaussSpill on the right, so every tap of every vector reads inside the
  // scratch row; value 0 on a 64-byte boundary (Scratch is one).
  const int32_t Margin = (9 * K.Radius + 15) / 16 * 16;
  float* Row = Scratch + Margin;
  for (int32_t E = -Margin; E < 0; ++E) Row[E] = 0.0f;
  int32_t E = 0;
  for (; E + 16 <= Count; E += 16) _mm512_store_ps(Row + E, LoadBytes(Src + E));
  if (E < Count) {  // the source row ends here: read only its own bytes
    const __m128i Tail = _mm_maskz_loadu_epi8(FirstLanes(Count - E), Src + E);
    _mm512_store_ps(Row + E, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(Tail)));
    E += 16;
  }
  for (; E < Count + Margin + GaussSpill; ++E) Row[E] = 0.0f;
  switch (K.Radius) {
    case 1:
      return HorizontalRowAligned<1>(K, Row, Count, Norm, Rcp, Out, Ahead);
    case 2:
      return HorizontalRowAligned<2>(K, Row, Count, Norm, Rcp, Out, Ahead);
    case 3:
      return HorizontalRowAligned<3>(K, Row, Count, Norm, Rcp, Out, Ahead);
    default:
      break;
  }
  // The next row is fetched two cache lines for each 128 values worked on,
  // so that it is in the cache when its call starts.
  E = 0;
  for (; E + 128 <= Count; E += 128) {
    if (Ahead) {
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + E), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + E + 64), _MM_HINT_T0);
    }
    HorizontalStep<8>(K, Row, Norm, Rcp, Out, E);
  }
  for (; E < Count; E += 16) HorizontalStep<1>(K, Row, Norm, Rcp, Out, E);
}

LM_AVX512 void GaussVerticalAvx512(const TGaussRow& K, const uint8_t* const* Rows, float Reciprocal, uint8_t* Out,
                                   int32_t Count) {
  const __m512 R = _mm512_set1_ps(Reciprocal);
  for (int32_t E = 0; E < Count; E += 16) VerticalStep1(K, Rows, R, Out, E, FirstLanes(Count - E));
}

LM_AVX512 void GaussVertical4Avx512(const TGaussRow& K, const uint8_t* const* Rows, const float* Reciprocal,
                                    uint8_t* const* Out, int32_t Count) {
  const __m512 R[4] = {_mm512_set1_ps(Reciprocal[0]), _mm512_set1_ps(Reciprocal[1]), _mm512_set1_ps(Reciprocal[2]),
                       _mm512_set1_ps(Reciprocal[3])};
  int32_t E = 0;
  for (; E + 64 <= Count; E += 64) VerticalStep4(K, Rows, R, Out, E);
  for (int J = 0; J < 4; ++J)
    for (int32_t F = E; F < Count; F += 16) VerticalStep1(K, Rows + J, R[J], Out[J], F, FirstLanes(Count - F));
}

bool GaussAvx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
  return Has;
}
