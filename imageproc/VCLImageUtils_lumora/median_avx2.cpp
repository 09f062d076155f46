// The median filter's row kernels thirty-two bytes at a time (AVX2, chosen
// at run time). Same network and integer blend as the SSE2 form
// (median_kernel.h): the forms give the same bytes.
#include <immintrin.h>

// The target attribute lets only these functions use AVX2 instructions, so the file can be built
// without AVX2 and the kernels picked at run time.
#define LM_MEDIAN_TARGET __attribute__((target("avx2")))

#include "imageproc/VCLImageUtils_lumora/median_kernel.h"

namespace {

// The traits type the median_kernel.h templates take as V: each step is one AVX2 intrinsic over 32
// byte lanes, or 16 lanes of 16 bits.
struct TAvx2Bytes {
  using T = __m256i;
  // Rows shorter than this take the scalar path; longer rows end with one vector that overlaps the
  // one before.
  static constexpr int32_t Bytes = 32;
  LM_MEDIAN_TARGET static T Load(const uint8_t* P) { return _mm256_loadu_si256(reinterpret_cast<const T*>(P)); }
  LM_MEDIAN_TARGET static void Store(uint8_t* P, T A) { _mm256_storeu_si256(reinterpret_cast<T*>(P), A); }
  LM_MEDIAN_TARGET static T Zero() { return _mm256_setzero_si256(); }
  LM_MEDIAN_TARGET static T Set8(int32_t V) { return _mm256_set1_epi8(static_cast<char>(V)); }
  // Q can exceed 32767; the cast keeps its bits and MulHi16 reads them unsigned, so Q = 40000 is
  // multiplied as 40000.
  LM_MEDIAN_TARGET static T Set16(int32_t V) { return _mm256_set1_epi16(static_cast<int16_t>(V)); }
  LM_MEDIAN_TARGET static T Min(T A, T B) { return _mm256_min_epu8(A, B); }
  LM_MEDIAN_TARGET static T Max(T A, T B) { return _mm256_max_epu8(A, B); }
  // Saturates at zero, so SubS(M, P) | SubS(P, M) is |M - P|.
  LM_MEDIAN_TARGET static T SubS(T A, T B) { return _mm256_subs_epu8(A, B); }
  LM_MEDIAN_TARGET static T Avg(T A, T B) { return _mm256_avg_epu8(A, B); }  // (A + B + 1) >> 1
  LM_MEDIAN_TARGET static T Sub8(T A, T B) { return _mm256_sub_epi8(A, B); }
  LM_MEDIAN_TARGET static T Or(T A, T B) { return _mm256_or_si256(A, B); }
  LM_MEDIAN_TARGET static T And(T A, T B) { return _mm256_and_si256(A, B); }
  LM_MEDIAN_TARGET static T Xor(T A, T B) { return _mm256_xor_si256(A, B); }
  // Gives 0xFF in each byte equal to zero, else 0.
  LM_MEDIAN_TARGET static T EqZero(T A) { return _mm256_cmpeq_epi8(A, _mm256_setzero_si256()); }
  LM_MEDIAN_TARGET static T UnpackLo8(T A, T B) { return _mm256_unpacklo_epi8(A, B); }
  LM_MEDIAN_TARGET static T UnpackHi8(T A, T B) { return _mm256_unpackhi_epi8(A, B); }
  LM_MEDIAN_TARGET static T MulHi16(T A, T B) { return _mm256_mulhi_epu16(A, B); }
  LM_MEDIAN_TARGET static T Add16(T A, T B) { return _mm256_add_epi16(A, B); }
  LM_MEDIAN_TARGET static T Srl16By8(T A) { return _mm256_srli_epi16(A, 8); }
  // Per 128-bit half, like the unpacks: together they keep the byte order.
  LM_MEDIAN_TARGET static T PackUs16(T A, T B) { return _mm256_packus_epi16(A, B); }
};

}  // namespace

void MedianBlendRowAvx2(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                        const TMedianBlendForm& Form) {
  MedianBlendRowKernel<TAvx2Bytes>(Med, Pix, Out, Bytes, Form);
}

void MedianRow3Avx2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t Bytes,
                    const TMedianBlendForm* Form) {
  MedianRow3Kernel<TAvx2Bytes>(Up, Mid, Down, Out, Bytes, Form);
}

void MedianRow5Avx2(const uint8_t* const* Lines, uint8_t* const* Planes, uint8_t* Out, int32_t Bytes) {
  MedianRow5Kernel<TAvx2Bytes>(Lines, Planes, Out, Bytes);
}

bool MedianAvx2Available() {
  // The static local is set once, on the first call, and the cached answer is returned after that.
  static const bool Has = __builtin_cpu_supports("avx2");
  return Has;
}
