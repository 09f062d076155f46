// The AVX-512 form of the shrink's fast passes: the kernels of
// intstretchf_fast.h over 512-bit vectors, 64 rows a horizontal block and
// 64 byte columns a vertical chunk, each 128-bit quarter doing what one SSE2
// vector does (rows r, r + 16, r + 32, r + 48 of a block). Taken only when
// the processor has AVX-512 F and BW.
#if defined(__x86_64__) || defined(__i386__)
// GCC's AVX-512 intrinsics start some results from an undefined vector,
// which its flow analysis then takes for a value used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define LM_SHRINK_TARGET __attribute__((target("avx512f,avx512bw")))
#include "viewer/intstretchf_fast.h"

namespace {

struct TAvx512Ops {
  using V = __m512i;
  using Count = __m128i;
  static constexpr int Rows = 64;
  static constexpr size_t Bytes = 64;
  LM_SHRINK_WIDE_OPS(_mm512, si512)
  LM_SHRINK_TARGET static V Set1_64(uint32_t X) { return _mm512_set1_epi64(X); }
  LM_SHRINK_TARGET static V Load(const uint8_t* P) { return _mm512_loadu_si512(P); }
  LM_SHRINK_TARGET static void Store(uint8_t* P, V X) { _mm512_storeu_si512(P, X); }
  // Rows Row, Row + 16, Row + 32 and Row + 48 in the four quarters.
  LM_SHRINK_TARGET static V LoadRows(const uint8_t* const* R, int Row, int32_t Offset) {
    const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R[Row] + Offset));
    const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R[Row + 16] + Offset));
    const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R[Row + 32] + Offset));
    const __m128i q3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R[Row + 48] + Offset));
    const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(q0), q1, 1);
    const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(q2), q3, 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
  }
  LM_SHRINK_TARGET static void StoreRows(uint8_t* const* Out, int Row, int32_t Offset, V X) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[Row] + Offset), _mm512_extracti32x4_epi32(X, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[Row + 16] + Offset), _mm512_extracti32x4_epi32(X, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[Row + 32] + Offset), _mm512_extracti32x4_epi32(X, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[Row + 48] + Offset), _mm512_extracti32x4_epi32(X, 3));
  }
};

}  // namespace

LM_SHRINK_TARGET bool ShrinkFastAvx512(const TShrinkSource& Src, TBitmap& Dst, const TShrinkFastPass* H,
                                       const TShrinkFastPass* V) {
  return shrink_kernel::FastShrink<TAvx512Ops>(Src, Dst, H, V);
}
#endif
