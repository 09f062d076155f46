// The inner part of a turned row four columns at a time in SSE2, the
// baseline of every x86-64 processor. Why its bytes are those of the exact
// form is set out in rotate_rows.h.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "imageproc/VCLImageUtils_lumora/rotate_rows.h"

namespace {

// All ones in the low 32 bits of each 64-bit lane whose double sum lies
// within two units of a midpoint between singles. The high 32 bits compare
// true always and are not to be read.
inline __m128i NearMidpoint(__m128d Sum) {
  const __m128i Low = _mm_and_si128(_mm_sub_epi64(_mm_castpd_si128(Sum), _mm_set1_epi64x(kRotateMidLow)),
                                    _mm_set1_epi64x(kRotateMidMask));
  return _mm_cmplt_epi32(Low, _mm_set1_epi32(5));
}

// One channel of four pixels from its taps a, b (top row) and c, d (bottom
// row): the nearest integer of the single-precision value, and in Far the
// lanes whose value lies too near a half to trust.
inline __m128i Channel(__m128 A, __m128 B, __m128 C, __m128 D, __m128 FX, __m128 FY, __m128& Far) {
  const __m128 Top = _mm_add_ps(A, _mm_mul_ps(_mm_sub_ps(B, A), FX));
  const __m128 Bottom = _mm_add_ps(C, _mm_mul_ps(_mm_sub_ps(D, C), FX));
  const __m128 V = _mm_add_ps(Top, _mm_mul_ps(_mm_sub_ps(Bottom, Top), FY));
  const __m128i N = _mm_cvtps_epi32(V);  // to nearest, ties to even
  const __m128 Off = _mm_and_ps(_mm_sub_ps(V, _mm_cvtepi32_ps(N)), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  Far = _mm_or_ps(Far, _mm_cmpge_ps(Off, _mm_set1_ps(kRotateHalfLimit)));
  return N;
}

inline __m128 ByteAt(__m128i Words, int Shift) {
  return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(Words, Shift), _mm_set1_epi32(0xFF)));
}

}  // namespace

void RotateSpanSse2(TRotateSpan& K, int32_t X0, int32_t X1) {
  if (X1 - X0 < 4) {
    for (int32_t X = X0; X < X1; ++X) K.Redo[K.RedoCount++] = X;
    return;
  }
  const __m128d C = _mm_set1_pd(K.C), NegS = _mm_set1_pd(K.NegS);
  const __m128d VS = _mm_set1_pd(K.VS), VC = _mm_set1_pd(K.VC);
  const __m128 Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 Tiny = _mm_set1_ps(kRotateTinyLimit);
  const int64_t Stride = K.Stride;
  // The last group is moved back to end at X1; columns it repeats come out
  // the same.
  for (int32_t X = X0;; X += 4) {
    if (X > X1 - 4) X = X1 - 4;
    const __m128 U = _mm_loadu_ps(K.U + X);
    const __m128d U0 = _mm_cvtps_pd(U), U1 = _mm_cvtps_pd(_mm_movehl_ps(U, U));
    const __m128d SX0 = _mm_add_pd(_mm_mul_pd(U0, C), VS), SX1 = _mm_add_pd(_mm_mul_pd(U1, C), VS);
    const __m128d SY0 = _mm_add_pd(_mm_mul_pd(U0, NegS), VC), SY1 = _mm_add_pd(_mm_mul_pd(U1, NegS), VC);
    const __m128i Near =
        _mm_or_si128(_mm_or_si128(NearMidpoint(SX0), NearMidpoint(SX1)), _mm_or_si128(NearMidpoint(SY0), NearMidpoint(SY1)));
    const __m128 SX = _mm_movelh_ps(_mm_cvtpd_ps(SX0), _mm_cvtpd_ps(SX1));
    const __m128 SY = _mm_movelh_ps(_mm_cvtpd_ps(SY0), _mm_cvtpd_ps(SY1));
    const __m128 Small = _mm_or_ps(_mm_cmplt_ps(_mm_and_ps(SX, Abs), Tiny), _mm_cmplt_ps(_mm_and_ps(SY, Abs), Tiny));
    if (((_mm_movemask_ps(_mm_castsi128_ps(Near)) & 0x5) | _mm_movemask_ps(Small)) != 0) {
      // A position the double sum cannot settle: the exact form does the
      // group, and its taps are not read here.
      for (int32_t I = 0; I < 4; ++I) K.Redo[K.RedoCount++] = X + I;
    } else {
      // sx, sy >= 0 here, so truncation is the floor.
      const __m128i IX = _mm_cvttps_epi32(SX), IY = _mm_cvttps_epi32(SY);
      const __m128 FX = _mm_sub_ps(SX, _mm_cvtepi32_ps(IX)), FY = _mm_sub_ps(SY, _mm_cvtepi32_ps(IY));
      alignas(16) int32_t Ix[4], Iy[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(Ix), IX);
      _mm_store_si128(reinterpret_cast<__m128i*>(Iy), IY);
      // Per pixel and row eight bytes from tap a on: a's word is bytes 0 to
      // 3 (blue, green, red of a), b's bytes 2 to 5 (blue, green, red of b
      // in its bytes 1 to 3); the same one row down for c and d.
      alignas(16) uint32_t A[4], B[4], Cw[4], D[4];
      for (int32_t I = 0; I < 4; ++I) {
        const uint8_t* P = K.Src + Iy[I] * Stride + 3 * static_cast<int64_t>(Ix[I]);
        uint64_t Top, Bottom;
        std::memcpy(&Top, P, 8);
        std::memcpy(&Bottom, P + Stride, 8);
        A[I] = static_cast<uint32_t>(Top);
        B[I] = static_cast<uint32_t>(Top >> 16);
        Cw[I] = static_cast<uint32_t>(Bottom);
        D[I] = static_cast<uint32_t>(Bottom >> 16);
      }
      // The rows a few result rows on will need lie past the lines held in
      // cache: ask for them now (a hint; it never faults).
      const uintptr_t Ahead = reinterpret_cast<uintptr_t>(K.Src) + static_cast<uintptr_t>(K.Ahead);
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + static_cast<uintptr_t>(Iy[0] * Stride + 3 * Ix[0])), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + static_cast<uintptr_t>(Iy[3] * Stride + 3 * Ix[3])), _MM_HINT_T0);
      const __m128i AW = _mm_load_si128(reinterpret_cast<const __m128i*>(A));
      const __m128i BW = _mm_load_si128(reinterpret_cast<const __m128i*>(B));
      const __m128i CW = _mm_load_si128(reinterpret_cast<const __m128i*>(Cw));
      const __m128i DW = _mm_load_si128(reinterpret_cast<const __m128i*>(D));
      __m128 Far = _mm_setzero_ps();
      const __m128i NB = Channel(ByteAt(AW, 0), ByteAt(BW, 8), ByteAt(CW, 0), ByteAt(DW, 8), FX, FY, Far);
      const __m128i NG = Channel(ByteAt(AW, 8), ByteAt(BW, 16), ByteAt(CW, 8), ByteAt(DW, 16), FX, FY, Far);
      const __m128i NR = Channel(ByteAt(AW, 16), ByteAt(BW, 24), ByteAt(CW, 16), ByteAt(DW, 24), FX, FY, Far);
      alignas(16) uint32_t Px[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(Px),
                      _mm_or_si128(NB, _mm_or_si128(_mm_slli_epi32(NG, 8), _mm_slli_epi32(NR, 16))));
      uint8_t* Out = K.Out + 3 * static_cast<int64_t>(X);
      for (int32_t I = 0; I < 4; ++I) std::memcpy(Out + 3 * I, &Px[I], 3);
      int32_t Lanes = _mm_movemask_ps(Far);
      while (Lanes != 0) {
        K.Redo[K.RedoCount++] = X + __builtin_ctz(static_cast<uint32_t>(Lanes));
        Lanes &= Lanes - 1;
      }
    }
    if (X + 4 >= X1) break;
  }
}
