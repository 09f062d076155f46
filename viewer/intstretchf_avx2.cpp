// The AVX2 form of the shrink's fast passes: the kernels of
// intstretchf_fast.h over 256-bit vectors, 32 rows a horizontal block and
// 32 byte columns a vertical chunk, each 128-bit half doing what one SSE2
// vector does. Taken only when the processor has AVX2.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LM_SHRINK_TARGET __attribute__((target("avx2")))
#include "viewer/intstretchf_fast.h"

namespace {

struct TAvx2Ops {
  using V = __m256i;
  using Count = __m128i;
  static constexpr int Rows = 32;
  static constexpr size_t Bytes = 32;
  LM_SHRINK_WIDE_OPS(_mm256, si256)
  LM_SHRINK_TARGET static V Set1_64(uint32_t X) { return _mm256_set1_epi64x(X); }
  LM_SHRINK_TARGET static V Load(const uint8_t* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }
  LM_SHRINK_TARGET static void Store(uint8_t* P, V X) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), X); }
  // Row Row in the low half, row Row + 16 in the high half.
  LM_SHRINK_TARGET static V LoadRows(const uint8_t* const* R, int Row, int32_t Offset) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R[Row] + Offset));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R[Row + 16] + Offset));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  LM_SHRINK_TARGET static void StoreRows(uint8_t* const* Out, int Row, int32_t Offset, V X) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[Row] + Offset), _mm256_castsi256_si128(X));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out[Row + 16] + Offset), _mm256_extracti128_si256(X, 1));
  }
};

}  // namespace

LM_SHRINK_TARGET bool ShrinkFastAvx2(const TShrinkSource& Src, TBitmap& Dst, const TShrinkFastPass* H,
                                     const TShrinkFastPass* V) {
  return shrink_kernel::FastShrink<TAvx2Ops>(Src, Dst, H, V);
}
#endif
