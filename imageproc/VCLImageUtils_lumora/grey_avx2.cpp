// The grey levels eight pixels at a time (AVX2, chosen at run time), in the
// integer form of grey_levels.h.
//
// N comes from two multiply-adds of 16-bit pairs (blue, green) and (red, 0).
// N div 1000 is taken in single precision: N is exact in single (below
// 2^24), and N x 0.001f lies within 3.1e-5 of N / 1000, so it truncates to
// N div 1000 unless N is a multiple of 1000, where it may give n - 1; the
// remainder N - 1000 q (0 or 1000 there) finds those, and the table of
// exceptions is looked up for them alone.
#include <immintrin.h>

#include "imageproc/VCLImageUtils_lumora/grey_levels.h"

#define LM_AVX2 __attribute__((target("avx2")))

LM_AVX2 void GreyRowAvx2(const uint8_t* Pixels, uint8_t* Levels, int32_t Width) {
  const uint16_t* Exceptions = GreyExceptions();
  // Pixels 0..3 of a step in the low half, 4..7 in the high half, each at
  // bytes 0..11 of its half.
  const __m256i BlueGreen = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                             0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m256i Red = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                       2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256i BlueGreenWeights = _mm256_set1_epi32(587 << 16 | 114);
  const __m256i RedWeight = _mm256_set1_epi32(299);
  const __m256 Thousandth = _mm256_set1_ps(0.001f);
  const __m256i Thousand = _mm256_set1_epi32(1000);
  const __m256i Gather = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
  int32_t X = 0;
  // A step reads 28 bytes from pixel X: stop while 10 pixels remain.
  for (; X + 10 <= Width; X += 8) {
    const uint8_t* P = Pixels + 3 * X;
    const __m256i V = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 12)));
    const __m256i N = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(V, BlueGreen), BlueGreenWeights),
                                       _mm256_madd_epi16(_mm256_shuffle_epi8(V, Red), RedWeight));
    __m256i Q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(N), Thousandth));
    const __m256i Rest = _mm256_sub_epi32(N, _mm256_mullo_epi32(Q, Thousand));
    const __m256i Over = _mm256_cmpeq_epi32(Rest, Thousand);
    Q = _mm256_sub_epi32(Q, Over);  // the mask is -1 where q was one short
    const __m256i Multiple = _mm256_or_si256(Over, _mm256_cmpeq_epi32(Rest, _mm256_setzero_si256()));
    const __m256i Bytes = _mm256_packus_epi16(_mm256_packs_epi32(Q, Q), _mm256_setzero_si256());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Levels + X),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(Bytes, Gather)));
    int32_t Lanes = _mm256_movemask_ps(_mm256_castsi256_ps(Multiple));
    while (Lanes != 0) {
      const int32_t I = __builtin_ctz(static_cast<uint32_t>(Lanes));
      Lanes &= Lanes - 1;
      const uint8_t* Q3 = P + 3 * I;
      if (Exceptions[Q3[2] * 256u + Q3[1]] == Q3[0]) --Levels[X + I];
    }
  }
  for (; X < Width; ++X) Levels[X] = GreyLevel(Exceptions, Pixels[3 * X], Pixels[3 * X + 1], Pixels[3 * X + 2]);
}

bool GreyAvx2Available() {
  static const bool Has = __builtin_cpu_supports("avx2");
  return Has;
}
