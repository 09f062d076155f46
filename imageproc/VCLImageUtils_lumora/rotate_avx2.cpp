// The inner part of a turned row eight columns at a time in AVX2 (chosen at
// run time). Why its bytes are those of the exact form is set out in
// rotate_rows.h; no fused multiply-add is used, so every step rounds as in
// the SSE2 form.
//
// Taps: one 8-byte gather per pixel and row brings a's blue, green, red and
// b's (bytes 0 to 5; c and d one row down). The pixels of a step are
// gathered as 0, 1, 4, 5 and 2, 3, 6, 7, so that taking the even and the odd
// words of the two halves puts each channel back in column order.
#include <immintrin.h>

#include <cstdint>

#include "imageproc/VCLImageUtils_lumora/rotate_rows.h"

#define LM_AVX2 __attribute__((target("avx2")))

namespace {

// All ones in each 64-bit lane whose double sum lies within two units of a
// midpoint between singles.
LM_AVX2 inline __m256i NearMidpoint(__m256d Sum) {
  const __m256i Low = _mm256_and_si256(_mm256_sub_epi64(_mm256_castpd_si256(Sum), _mm256_set1_epi64x(kRotateMidLow)),
                                       _mm256_set1_epi64x(kRotateMidMask));
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(5), Low);
}

// Two channels of eight pixels from the gathered halves: bytes I and J of
// each pixel's eight, as singles in column order.
LM_AVX2 inline void TwoChannels(__m256i Lo, __m256i Hi, __m256i Pick, __m256& First, __m256& Second) {
  const __m256 L = _mm256_castsi256_ps(_mm256_shuffle_epi8(Lo, Pick));
  const __m256 H = _mm256_castsi256_ps(_mm256_shuffle_epi8(Hi, Pick));
  First = _mm256_cvtepi32_ps(_mm256_castps_si256(_mm256_shuffle_ps(L, H, 0x88)));
  Second = _mm256_cvtepi32_ps(_mm256_castps_si256(_mm256_shuffle_ps(L, H, 0xDD)));
}

// Per 64-bit pixel lane: byte I into the first word, byte J into the second.
LM_AVX2 inline __m256i PickBytes(char I, char J) {
  const char Z = -1;
  return _mm256_setr_epi8(I, Z, Z, Z, J, Z, Z, Z, char(I + 8), Z, Z, Z, char(J + 8), Z, Z, Z,  //
                          I, Z, Z, Z, J, Z, Z, Z, char(I + 8), Z, Z, Z, char(J + 8), Z, Z, Z);
}

// One channel of eight pixels, as in the SSE2 form.
LM_AVX2 inline __m256i Channel(__m256 A, __m256 B, __m256 C, __m256 D, __m256 FX, __m256 FY, __m256& Far) {
  const __m256 Top = _mm256_add_ps(A, _mm256_mul_ps(_mm256_sub_ps(B, A), FX));
  const __m256 Bottom = _mm256_add_ps(C, _mm256_mul_ps(_mm256_sub_ps(D, C), FX));
  const __m256 V = _mm256_add_ps(Top, _mm256_mul_ps(_mm256_sub_ps(Bottom, Top), FY));
  const __m256i N = _mm256_cvtps_epi32(V);  // to nearest, ties to even
  const __m256 Off =
      _mm256_and_ps(_mm256_sub_ps(V, _mm256_cvtepi32_ps(N)), _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
  Far = _mm256_or_ps(Far, _mm256_cmp_ps(Off, _mm256_set1_ps(kRotateHalfLimit), _CMP_GE_OQ));
  return N;
}

}  // namespace

LM_AVX2 void RotateSpanAvx2(TRotateSpan& K, int32_t X0, int32_t X1) {
  if (X1 - X0 < 8) {
    for (int32_t X = X0; X < X1; ++X) K.Redo[K.RedoCount++] = X;
    return;
  }
  const __m256d C = _mm256_set1_pd(K.C), NegS = _mm256_set1_pd(K.NegS);
  const __m256d VS = _mm256_set1_pd(K.VS), VC = _mm256_set1_pd(K.VC);
  const __m256 Abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 Tiny = _mm256_set1_ps(kRotateTinyLimit);
  const __m256i Stride = _mm256_set1_epi32(K.Stride);
  const __m256i GatherOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const long long* const Top = reinterpret_cast<const long long*>(K.Src);
  const long long* const Bottom = reinterpret_cast<const long long*>(K.Src + K.Stride);
  const uintptr_t Ahead = reinterpret_cast<uintptr_t>(K.Src) + static_cast<uintptr_t>(K.Ahead);
  const __m256i Pick01 = PickBytes(0, 1), Pick23 = PickBytes(2, 3), Pick45 = PickBytes(4, 5);
  // Pixel words (blue, green, red, 0) to 24 bytes: 12 in each half, then
  // the halves joined.
  const __m256i Squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i Join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  // The last step is moved back to end at X1; columns it repeats come out
  // the same.
  for (int32_t X = X0;; X += 8) {
    if (X > X1 - 8) X = X1 - 8;
    const __m256 U = _mm256_loadu_ps(K.U + X);
    const __m256d U0 = _mm256_cvtps_pd(_mm256_castps256_ps128(U)), U1 = _mm256_cvtps_pd(_mm256_extractf128_ps(U, 1));
    const __m256d SX0 = _mm256_add_pd(_mm256_mul_pd(U0, C), VS), SX1 = _mm256_add_pd(_mm256_mul_pd(U1, C), VS);
    const __m256d SY0 = _mm256_add_pd(_mm256_mul_pd(U0, NegS), VC), SY1 = _mm256_add_pd(_mm256_mul_pd(U1, NegS), VC);
    const __m256i Near = _mm256_or_si256(_mm256_or_si256(NearMidpoint(SX0), NearMidpoint(SX1)),
                                         _mm256_or_si256(NearMidpoint(SY0), NearMidpoint(SY1)));
    const __m256 SX = _mm256_set_m128(_mm256_cvtpd_ps(SX1), _mm256_cvtpd_ps(SX0));
    const __m256 SY = _mm256_set_m128(_mm256_cvtpd_ps(SY1), _mm256_cvtpd_ps(SY0));
    const __m256 Small = _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(SX, Abs), Tiny, _CMP_LT_OQ),
                                      _mm256_cmp_ps(_mm256_and_ps(SY, Abs), Tiny, _CMP_LT_OQ));
    if (!_mm256_testz_si256(Near, Near) || _mm256_movemask_ps(Small) != 0) {
      // A position the double sum cannot settle: the exact form does the
      // step, and its taps are not read here.
      for (int32_t I = 0; I < 8; ++I) K.Redo[K.RedoCount++] = X + I;
    } else {
      // sx, sy >= 0 here, so truncation is the floor.
      const __m256i IX = _mm256_cvttps_epi32(SX), IY = _mm256_cvttps_epi32(SY);
      const __m256 FX = _mm256_sub_ps(SX, _mm256_cvtepi32_ps(IX)), FY = _mm256_sub_ps(SY, _mm256_cvtepi32_ps(IY));
      // Below 2^31: the caller checked the source's size.
      const __m256i Off = _mm256_add_epi32(_mm256_mullo_epi32(IY, Stride), _mm256_add_epi32(IX, _mm256_add_epi32(IX, IX)));
      const __m256i Order = _mm256_permutevar8x32_epi32(Off, GatherOrder);
      const __m128i OffLo = _mm256_castsi256_si128(Order), OffHi = _mm256_extracti128_si256(Order, 1);
      const __m256i TLo = _mm256_i32gather_epi64(Top, OffLo, 1), THi = _mm256_i32gather_epi64(Top, OffHi, 1);
      const __m256i BLo = _mm256_i32gather_epi64(Bottom, OffLo, 1), BHi = _mm256_i32gather_epi64(Bottom, OffHi, 1);
      // The rows a few result rows on will need lie past the lines held in
      // cache: ask for them now (a hint; it never faults).
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + static_cast<uint32_t>(_mm_cvtsi128_si32(OffLo))), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + static_cast<uint32_t>(_mm_extract_epi32(OffHi, 3))),
                   _MM_HINT_T0);
      __m256 AB, AG, AR, BB, BG, BR, CB, CG, CR, DB, DG, DR;
      TwoChannels(TLo, THi, Pick01, AB, AG);
      TwoChannels(TLo, THi, Pick23, AR, BB);
      TwoChannels(TLo, THi, Pick45, BG, BR);
      TwoChannels(BLo, BHi, Pick01, CB, CG);
      TwoChannels(BLo, BHi, Pick23, CR, DB);
      TwoChannels(BLo, BHi, Pick45, DG, DR);
      __m256 Far = _mm256_setzero_ps();
      const __m256i NB = Channel(AB, BB, CB, DB, FX, FY, Far);
      const __m256i NG = Channel(AG, BG, CG, DG, FX, FY, Far);
      const __m256i NR = Channel(AR, BR, CR, DR, FX, FY, Far);
      const __m256i Words = _mm256_or_si256(NB, _mm256_or_si256(_mm256_slli_epi32(NG, 8), _mm256_slli_epi32(NR, 16)));
      const __m256i Packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(Words, Squeeze), Join);
      uint8_t* Out = K.Out + 3 * static_cast<int64_t>(X);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm256_castsi256_si128(Packed));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + 16), _mm256_extracti128_si256(Packed, 1));
      int32_t Lanes = _mm256_movemask_ps(Far);
      while (Lanes != 0) {
        K.Redo[K.RedoCount++] = X + __builtin_ctz(static_cast<uint32_t>(Lanes));
        Lanes &= Lanes - 1;
      }
    }
    if (X + 8 >= X1) break;
  }
}

bool RotateAvx2Available() {
  static const bool Has = __builtin_cpu_supports("avx2");
  return Has;
}
