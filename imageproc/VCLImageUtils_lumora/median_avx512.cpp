// The median filter's row kernels sixty-four bytes at a time (AVX-512 F and
// BW, chosen at run time). Same network and integer blend as the SSE2 form
// (median_kernel.h): the forms give the same bytes.
// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define LM_MEDIAN_TARGET __attribute__((target("avx512f,avx512bw,avx2")))

#include "imageproc/VCLImageUtils_lumora/median_kernel.h"

namespace {

struct TAvx512Bytes {
  using T = __m512i;
  static constexpr int32_t Bytes = 64;
  LM_MEDIAN_TARGET static T Load(const uint8_t* P) { return _mm512_loadu_si512(reinterpret_cast<const T*>(P)); }
  LM_MEDIAN_TARGET static void Store(uint8_t* P, T A) { _mm512_storeu_si512(reinterpret_cast<T*>(P), A); }
  LM_MEDIAN_TARGET static T Zero() { return _mm512_setzero_si512(); }
  LM_MEDIAN_TARGET static T Set8(int32_t V) { return _mm512_set1_epi8(static_cast<char>(V)); }
  LM_MEDIAN_TARGET static T Set16(int32_t V) { return _mm512_set1_epi16(static_cast<int16_t>(V)); }
  LM_MEDIAN_TARGET static T Min(T A, T B) { return _mm512_min_epu8(A, B); }
  LM_MEDIAN_TARGET static T Max(T A, T B) { return _mm512_max_epu8(A, B); }
  LM_MEDIAN_TARGET static T SubS(T A, T B) { return _mm512_subs_epu8(A, B); }
  LM_MEDIAN_TARGET static T Avg(T A, T B) { return _mm512_avg_epu8(A, B); }  // (A + B + 1) >> 1
  LM_MEDIAN_TARGET static T Sub8(T A, T B) { return _mm512_sub_epi8(A, B); }
  LM_MEDIAN_TARGET static T Or(T A, T B) { return _mm512_or_si512(A, B); }
  LM_MEDIAN_TARGET static T And(T A, T B) { return _mm512_and_si512(A, B); }
  LM_MEDIAN_TARGET static T Xor(T A, T B) { return _mm512_xor_si512(A, B); }
  LM_MEDIAN_TARGET static T EqZero(T A) { return _mm512_movm_epi8(_mm512_testn_epi8_mask(A, A)); }
  LM_MEDIAN_TARGET static T UnpackLo8(T A, T B) { return _mm512_unpacklo_epi8(A, B); }
  LM_MEDIAN_TARGET static T UnpackHi8(T A, T B) { return _mm512_unpackhi_epi8(A, B); }
  LM_MEDIAN_TARGET static T MulHi16(T A, T B) { return _mm512_mulhi_epu16(A, B); }
  LM_MEDIAN_TARGET static T Add16(T A, T B) { return _mm512_add_epi16(A, B); }
  LM_MEDIAN_TARGET static T Srl16By8(T A) { return _mm512_srli_epi16(A, 8); }
  // Per 128-bit lane, like the unpacks: together they keep the byte order.
  LM_MEDIAN_TARGET static T PackUs16(T A, T B) { return _mm512_packus_epi16(A, B); }
};

}  // namespace

void MedianBlendRowAvx512(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                        const TMedianBlendForm& Form) {
  MedianBlendRowKernel<TAvx512Bytes>(Med, Pix, Out, Bytes, Form);
}

void MedianRow3Avx512(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t Bytes,
                    const TMedianBlendForm* Form) {
  MedianRow3Kernel<TAvx512Bytes>(Up, Mid, Down, Out, Bytes, Form);
}

void MedianRow5Avx512(const uint8_t* const* Lines, uint8_t* const* Planes, uint8_t* Out, int32_t Bytes) {
  MedianRow5Kernel<TAvx512Bytes>(Lines, Planes, Out, Bytes);
}

bool MedianAvx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return Has;
}
