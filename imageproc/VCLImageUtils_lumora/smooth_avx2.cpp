// The directional smoothing's row kernels sixteen pixels at a time (AVX2,
// chosen at run time). Same integer arithmetic as the SSE2 form: the two
// give the same bytes.
#include <immintrin.h>

#include "imageproc/VCLImageUtils_lumora/smooth_rows.h"

#define LM_SMOOTH_TARGET __attribute__((target("avx2")))

namespace {

struct TAvx2 {
  using T = __m256i;
  static constexpr int32_t Lanes = 16;
  LM_SMOOTH_TARGET static T Load(const uint16_t* P) { return _mm256_loadu_si256(reinterpret_cast<const T*>(P)); }
  // 16 bytes widened to 16 bits.
  LM_SMOOTH_TARGET static T LoadBytes(const uint8_t* P) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
  }
  LM_SMOOTH_TARGET static void Store(uint16_t* P, T A) { _mm256_storeu_si256(reinterpret_cast<T*>(P), A); }
  LM_SMOOTH_TARGET static T Set(int32_t V) { return _mm256_set1_epi16(static_cast<int16_t>(V)); }
  LM_SMOOTH_TARGET static T Add(T A, T B) { return _mm256_add_epi16(A, B); }
  LM_SMOOTH_TARGET static T Sub(T A, T B) { return _mm256_sub_epi16(A, B); }
  LM_SMOOTH_TARGET static T Mullo(T A, T B) { return _mm256_mullo_epi16(A, B); }
  LM_SMOOTH_TARGET static T MulHigh(T A, T B) { return _mm256_mulhi_epu16(A, B); }
  LM_SMOOTH_TARGET static T Max(T A, T B) { return _mm256_max_epi16(A, B); }
  LM_SMOOTH_TARGET static T Min(T A, T B) { return _mm256_min_epi16(A, B); }
  LM_SMOOTH_TARGET static T Greater(T A, T B) { return _mm256_cmpgt_epi16(A, B); }
  // |A - B| for values in 0..32767.
  LM_SMOOTH_TARGET static T AbsDiff(T A, T B) { return _mm256_abs_epi16(_mm256_sub_epi16(A, B)); }
  // Mask ? A : B, the mask all ones or all zeros per lane.
  LM_SMOOTH_TARGET static T Select(T Mask, T A, T B) { return _mm256_blendv_epi8(B, A, Mask); }
  // The 16 lanes as bytes, saturated to 0..255. The pack works per 128-bit
  // half; the permute brings the two halves' bytes together.
  LM_SMOOTH_TARGET static void StoreBytes(uint8_t* P, T A) {
    const T Packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(A, A), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(P), _mm256_castsi256_si128(Packed));
  }
};

}  // namespace

#include "imageproc/VCLImageUtils_lumora/smooth_kernel.h"

LM_SMOOTH_TARGET void SmoothConvertAvx2(const uint8_t* Row, int32_t Width, int32_t Half, uint8_t* const* Planes) {
  ConvertKernel<TAvx2>(Row, Width, Half, Planes);
}

LM_SMOOTH_TARGET void SmoothRowAvx2(const TSmoothRow& R) { RowKernel<TAvx2>(R); }

bool SmoothAvx2Available() {
  static const bool Has = __builtin_cpu_supports("avx2");
  return Has;
}
