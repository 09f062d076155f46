// Soft blending with the 3 by 3 soft kernel, jaggy reduction (everywhere
// and along the edges of an edge picture) and the batch run's smoothing.
//
// The soft and jaggy blends end in ClampRound((1 - g) v + g M), formed in
// extended from the single g and the mean M and passed as a double. Every
// form below computes that exactly as written; two shortcuts decide most
// pixels without it and fall back to it wherever they cannot be sure:
//  * SoftBlend: the blend equals v + g D / 100 with D = (8 corners + 12
//    edges + 20 v) - 100 v an integer, up to rounding errors far below 1e-3;
//    single-precision arithmetic gets it to within 3e-4, so unless that
//    value lies within 1e-3 of a half its rounding is the exact one.
//  * ReduceJaggies: the Euclidean distances E never fall below the city-
//    block ones F over the square root of 3, so F - E > 127 needs F > 300;
//    smaller F (most of a photograph) cannot blend and skips the square
//    roots.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/neighbourhood_simd.h"
#include "imageproc/VCLImageUtils_lumora/window3.h"
#include "platform/mathx.h"

namespace {

bool Is24Bit(const TBitmap& Bitmap) { return Bitmap.PixelFormat() == pf24bit; }

// g = Amount / 20 rounded once to single.
float BlendFactor(int32_t Amount) { return ToSingle(static_cast<long double>(Amount) / 20.0L); }

// ClampRound((1 - g) v + g M) in extended, rounded to double on the way in.
inline uint8_t Blend(long double G, int32_t V, long double M) {
  return ClampRound(ToDouble((1.0L - G) * static_cast<long double>(V) + G * M));
}

// Soft kernel by row (y - 1 .. y + 1) and column (x - 1 .. x + 1).
constexpr double SoftKernel[3][3] = {{0.08, 0.12, 0.08}, {0.12, 0.2, 0.12}, {0.08, 0.12, 0.08}};

// The soft-kernel mean of channel byte I: each weight times the value added
// to the running double sum (the product and the sum in extended, the sum
// stored as a double).
inline double SoftMean(const uint8_t* const Rows[3], int32_t I) {
  double Sum = 0.0;
  for (int32_t R = 0; R < 3; ++R)
    for (int32_t C = 0; C < 3; ++C)
      Sum = ToDouble(static_cast<long double>(Sum) +
                     static_cast<long double>(SoftKernel[R][C]) * static_cast<long double>(Rows[R][I + 3 * (C - 1)]));
  return Sum;
}

// ---- SoftBlend ----

// The shortcut's amounts: g within +-5, where the single-precision estimate
// stays within 3e-4 of the blend.
constexpr int32_t SoftShortcutLimit = 100;

// Blends the channel bytes From .. To - 1 of a row where the range passes,
// exactly.
void SoftBytesExact(const uint8_t* const Rows[3], uint8_t* Out, int32_t From, int32_t To, long double G) {
  for (int32_t I = From; I < To; ++I) Out[I] = Blend(G, Rows[1][I], SoftMean(Rows, I));
}

// A faster exact form of the shortcut. The blend's ideal value is
// v + g D / 100 = v + c D' with D = 4 D' (every weight is a multiple of 4 in
// hundredths) and c = g / 25; the computed blend differs from it by less than
// 1e-11 for |g| <= 5 (nine roundings of the double mean below 256 and three
// of the blend, each under 2^-41). So wherever c |D'| lies more than 1e-9
// from a half-integer the byte is ClampRound of v + round(c D') (odd in D'),
// and only the other lanes need the exact blend. round(c u) for u = |D'| up
// to 5100 comes from P = u Qh + ((u Ql) >> 16), about u c 2^K in fixed point
// with Q = Qh 2^16 + Ql near |c| 2^(16+K): R = (P + 2^(K-1)) >> K, and a
// lane is unsure when P's fraction lies within Delta of a half. A candidate
// (Q, K, Delta) is taken only after checking every u from 0 to 5100: each u
// near a half must be unsure and each other one that is not unsure must give
// the exact round(c u).
struct TSoftFixed {
  uint16_t Qh = 0, Ql = 0;
  int32_t Shift = 0, Delta = 0;
  bool Negative = false;  // g < 0: the offsets change sign
  bool Valid = false;
};

constexpr int32_t SoftMaxU = 5100;

TSoftFixed SoftFixedFor(long double G) {
  TSoftFixed Best;
  const double Gd = static_cast<double>(G);  // a single: exact
  const double Ga = std::fabs(Gd);
  if (!(Ga <= 5.0)) return Best;
  // Per u: the exact round(|g| u / 25) and whether |g| u / 25 lies within
  // 1e-9 of a half (|2t - 25 (2k + 1)| < 5e-8 with t = |g| u exact).
  std::vector<int32_t> Exact(SoftMaxU + 1);
  std::vector<bool> NearHalf(SoftMaxU + 1);
  for (int32_t U = 0; U <= SoftMaxU; ++U) {
    const double T = Ga * U;
    const long double Q = static_cast<long double>(T) / 25.0L;
    const double K = std::floor(static_cast<double>(Q));
    NearHalf[static_cast<size_t>(U)] = std::fabs(2.0 * T - 25.0 * (2.0 * K + 1.0)) < 5e-8;
    Exact[static_cast<size_t>(U)] = static_cast<int32_t>(std::nearbyint(static_cast<double>(Q)));
  }
  for (int32_t K = 15; K >= 2 && !Best.Valid; --K) {
    const double Scaled = std::ldexp(Ga / 25.0, 16 + K);
    for (const double Qd : {std::nearbyint(Scaled), std::ceil(Scaled), std::floor(Scaled)}) {
      if (Qd >= 4294967296.0) continue;
      const uint32_t Q = static_cast<uint32_t>(Qd);
      const int64_t Qh = Q >> 16, Ql = Q & 0xFFFF;
      if (SoftMaxU * Qh + ((SoftMaxU * Ql) >> 16) + (int64_t{1} << (K - 1)) > 65535) continue;
      for (int32_t Delta : {1, 2, 4}) {
        bool Good = true;
        for (int32_t U = 0; U <= SoftMaxU && Good; ++U) {
          const int64_t P = U * Qh + ((U * Ql) >> 16);
          const int64_t Frac = P & ((int64_t{1} << K) - 1);
          const bool Unsure = std::abs(Frac - (int64_t{1} << (K - 1))) <= Delta;
          if (NearHalf[static_cast<size_t>(U)] && !Unsure) Good = false;
          if (!Unsure && ((P + (int64_t{1} << (K - 1))) >> K) != Exact[static_cast<size_t>(U)]) Good = false;
        }
        if (Good) {
          Best = {static_cast<uint16_t>(Qh), static_cast<uint16_t>(Ql), K, Delta, Gd < 0, true};
          break;
        }
      }
      if (Best.Valid) break;
    }
  }
  return Best;
}

// Whether g is 0 or plus or minus a power of two.
bool IsPowerOfTwoOrZero(long double G) {
  int Exponent = 0;
  return G == 0 || std::fabs(std::frexp(static_cast<double>(G), &Exponent)) == 0.5;
}

#if LM_NB_HAS_AVX2_FORMS
LM_NB_AVX2 inline __m256i L(const uint8_t* P) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
}

// The soft mean with fused multiply-adds, exactly SoftMean's value: every
// weight is a double of 2^-56 granularity (0.08 and 0.12 lie in [2^-4, 2^-3),
// 0.2 in [2^-3, 2^-2)) and a byte times it is exact in extended; every
// partial sum is 0 or at least 0.08, so also a multiple of 2^-56, and below
// 256. So each extended sum is exact (fewer than 2^64 units) and the one
// rounding is the store to double, which is what one fused multiply-add
// does.
LM_NB_AVX2 inline double SoftMeanFma(const uint8_t* const Rows[3], int32_t I) {
  __m128d Sum = _mm_setzero_pd();
  for (int32_t R = 0; R < 3; ++R)
    for (int32_t C = 0; C < 3; ++C)
      Sum = _mm_fmadd_sd(_mm_set_sd(SoftKernel[R][C]), _mm_set_sd(static_cast<double>(Rows[R][I + 3 * (C - 1)])),
                         Sum);
  return _mm_cvtsd_f64(Sum);
}

// The blend of one channel byte with the fused mean. When g is a power of
// two (or 0), (1 - g) v and g M are exact doubles and their exact sum spans
// fewer than 64 bits (M >= 1 gives units of at least g 2^-52 under (1 + 2|g|)
// 256; M < 1 means v < 5), so the extended sum is exact and the double sum's
// one rounding is the store's.
LM_NB_AVX2 inline uint8_t SoftByteFma(const uint8_t* const Rows[3], int32_t I, long double G, bool PowerOfTwo) {
  const double M = SoftMeanFma(Rows, I);
  const int32_t V = Rows[1][I];
  if (PowerOfTwo) {
    const double Gd = static_cast<double>(G);
    return ClampRound((1.0 - Gd) * static_cast<double>(V) + Gd * M);
  }
  return Blend(G, V, M);
}

// Blends the channel bytes at Index[0 .. Count - 1] exactly, four at a time:
// the fused mean of SoftMeanFma lane by lane (the window bytes gathered as
// 32-bit loads and masked), then the power-of-two blend of SoftByteFma in
// doubles (ClampRound as a clamp and the processor's ties-to-even
// conversion), or the extended blend lane by lane.
LM_NB_AVX2 void SoftResolveAvx2(const uint8_t* const Rows[3], uint8_t* Out, const int32_t* Index, int32_t Count,
                                long double G, bool PowerOfTwo) {
  const __m128i Byte = _mm_set1_epi32(0xFF);
  const double Gd = static_cast<double>(G);
  const __m256d OneMinusG = _mm256_set1_pd(1.0 - Gd), Gv = _mm256_set1_pd(Gd);
  const __m256d Zero = _mm256_setzero_pd(), Top = _mm256_set1_pd(255.0);
  int32_t K = 0;
  for (; K + 4 <= Count; K += 4) {
    const __m128i Idx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Index + K));
    __m256d Sum = _mm256_setzero_pd();
    for (int32_t R = 0; R < 3; ++R)
      for (int32_t C = 0; C < 3; ++C) {
        const int* Base = reinterpret_cast<const int*>(Rows[R] + 3 * (C - 1));
        const __m128i P = _mm_and_si128(_mm_i32gather_epi32(Base, Idx, 1), Byte);
        Sum = _mm256_fmadd_pd(_mm256_set1_pd(SoftKernel[R][C]), _mm256_cvtepi32_pd(P), Sum);
      }
    alignas(32) int32_t Result[4];
    if (PowerOfTwo) {
      const __m128i V = _mm_and_si128(_mm_i32gather_epi32(reinterpret_cast<const int*>(Rows[1]), Idx, 1), Byte);
      const __m256d B = _mm256_add_pd(_mm256_mul_pd(OneMinusG, _mm256_cvtepi32_pd(V)), _mm256_mul_pd(Gv, Sum));
      _mm_store_si128(reinterpret_cast<__m128i*>(Result), _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(B, Zero), Top)));
    } else {
      alignas(32) double M[4];
      _mm256_store_pd(M, Sum);
      for (int32_t L = 0; L < 4; ++L) Result[L] = Blend(G, Rows[1][Index[K + L]], M[L]);
    }
    for (int32_t L = 0; L < 4; ++L) Out[Index[K + L]] = static_cast<uint8_t>(Result[L]);
  }
  for (; K < Count; ++K) Out[Index[K]] = SoftByteFma(Rows, Index[K], G, PowerOfTwo);
}

// For each 8-bit mask, the positions of its set bits in ascending order.
struct TSetBitPositions {
  uint8_t Of[256][8];
  constexpr TSetBitPositions() : Of{} {
    for (int32_t M = 0; M < 256; ++M) {
      int32_t N = 0;
      for (int32_t B = 0; B < 8; ++B)
        if (M >> B & 1) Of[M][N++] = static_cast<uint8_t>(B);
    }
  }
};
constexpr TSetBitPositions SetBitPositions;

// The fixed-point form sixteen channel bytes a step; the unsure lanes are
// listed in UnsureList (room for Bytes + 8 entries) and blended exactly at the
// end. Returns the bytes done.
LM_NB_AVX2 int32_t SoftRowAvx2(const uint8_t* const Rows[3], uint8_t* Out, int32_t Bytes, long double G,
                               const TSoftFixed& F, int32_t* UnsureList) {
  const bool PowerOfTwo = IsPowerOfTwoOrZero(G);
  const __m256i Qh = _mm256_set1_epi16(static_cast<int16_t>(F.Qh));
  const __m256i Ql = _mm256_set1_epi16(static_cast<int16_t>(F.Ql));
  const __m256i Half = _mm256_set1_epi16(static_cast<int16_t>(1 << (F.Shift - 1)));
  const __m256i FracMask = _mm256_set1_epi16(static_cast<int16_t>((1 << F.Shift) - 1));
  const __m256i Low = _mm256_set1_epi16(static_cast<int16_t>((1 << (F.Shift - 1)) - F.Delta));
  const __m256i Width = _mm256_set1_epi16(static_cast<int16_t>(2 * F.Delta));
  const __m128i Shift = _mm_cvtsi32_si128(F.Shift);
  const __m256i Sign = _mm256_set1_epi16(F.Negative ? -1 : 1);
  const uint8_t *Up = Rows[0], *Mid = Rows[1], *Down = Rows[2];
  int32_t Listed = 0;
  int32_t I = 0;
  for (; I + 16 <= Bytes; I += 16) {
    const __m256i V = L(Mid + I);
    const __m256i Corners = _mm256_add_epi16(_mm256_add_epi16(L(Up + I - 3), L(Up + I + 3)),
                                             _mm256_add_epi16(L(Down + I - 3), L(Down + I + 3)));
    const __m256i Edges = _mm256_add_epi16(_mm256_add_epi16(L(Up + I), L(Down + I)),
                                           _mm256_add_epi16(L(Mid + I - 3), L(Mid + I + 3)));
    // D' = (8 corners + 12 edges - 80 v) / 4 = 2 corners + 3 edges - 20 v:
    // -5100 .. 5100.
    __m256i D = _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(Corners, 1),
                                                  _mm256_add_epi16(Edges, _mm256_slli_epi16(Edges, 1))),
                                 _mm256_mullo_epi16(V, _mm256_set1_epi16(20)));
    D = _mm256_sign_epi16(D, Sign);
    const __m256i U = _mm256_abs_epi16(D);
    const __m256i P = _mm256_add_epi16(_mm256_mullo_epi16(U, Qh), _mm256_mulhi_epu16(U, Ql));
    // Unsure: the fraction minus (half - Delta) as unsigned at most 2 Delta.
    const __m256i T = _mm256_sub_epi16(_mm256_and_si256(P, FracMask), Low);
    const __m256i Unsure = _mm256_cmpeq_epi16(_mm256_min_epu16(T, Width), T);
    const __m256i R = _mm256_srl_epi16(_mm256_add_epi16(P, Half), Shift);
    // v + R lies in -5100 .. 5355; the unsigned pack clamps as ClampRound.
    const __m256i Y = _mm256_add_epi16(V, _mm256_sign_epi16(R, D));
    const __m256i Packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(Y, Y), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + I), _mm256_castsi256_si128(Packed));
    // One mask bit a lane, then the unsure lanes' indices appended without
    // a branch: eight at a time through the table of set-bit positions.
    const __m128i Packed16 = _mm_packs_epi16(_mm256_castsi256_si128(Unsure), _mm256_extracti128_si256(Unsure, 1));
    const uint32_t Bits = static_cast<uint32_t>(_mm_movemask_epi8(Packed16));
    for (int32_t Part = 0; Part < 2; ++Part) {
      const uint32_t M = (Bits >> (8 * Part)) & 0xFF;
      const __m128i Lanes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(SetBitPositions.Of[M]));
      const __m256i Index = _mm256_add_epi32(_mm256_cvtepu8_epi32(Lanes), _mm256_set1_epi32(I + 8 * Part));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(UnsureList + Listed), Index);
      Listed += __builtin_popcount(M);
    }
  }
  SoftResolveAvx2(Rows, Out, UnsureList, Listed, G, PowerOfTwo);
  return I;
}
#endif

// The three channels of the pixel at byte I, exactly, by the fastest form.
void SoftPixel(const uint8_t* const Rows[3], uint8_t* Out, int32_t I, long double G, bool Avx2, bool PowerOfTwo) {
#if LM_NB_HAS_AVX2_FORMS
  if (Avx2) {
    for (int32_t C = I; C < I + 3; ++C) Out[C] = SoftByteFma(Rows, C, G, PowerOfTwo);
    return;
  }
#else
  (void)Avx2;
  (void)PowerOfTwo;
#endif
  SoftBytesExact(Rows, Out, I, I + 3, G);
}

void SoftRow(const uint8_t* const Rows[3], uint8_t* Out, int32_t Width, long double G, bool Shortcut, bool Avx2,
             const TSoftFixed& Fixed, int32_t* UnsureList) {
  const int32_t Bytes = 3 * Width;
  int32_t I = 0;
#if LM_NB_HAS_AVX2_FORMS
  if (Shortcut && Avx2 && Fixed.Valid) I = SoftRowAvx2(Rows, Out, Bytes, G, Fixed, UnsureList);
#else
  (void)Avx2;
  (void)Fixed;
  (void)UnsureList;
#endif
#if defined(__SSE2__)
  if (Shortcut) {
    const __m128i Zero = _mm_setzero_si128();
    const __m128 G100 = _mm_set1_ps(static_cast<float>(G / 100.0L));
    const __m128 SignMask = _mm_set1_ps(-0.0f);
    const __m128 Near = _mm_set1_ps(0.499f);
    auto Load = [&Zero](const uint8_t* P) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)), Zero);
    };
    const uint8_t *Up = Rows[0], *Mid = Rows[1], *Down = Rows[2];
    for (; I + 8 <= Bytes; I += 8) {
      const __m128i V = Load(Mid + I);
      const __m128i Corners =
          _mm_add_epi16(_mm_add_epi16(Load(Up + I - 3), Load(Up + I + 3)), _mm_add_epi16(Load(Down + I - 3), Load(Down + I + 3)));
      const __m128i Edges =
          _mm_add_epi16(_mm_add_epi16(Load(Up + I), Load(Down + I)), _mm_add_epi16(Load(Mid + I - 3), Load(Mid + I + 3)));
      // D = 8 corners + 12 edges - 80 v: -20400 .. 20400.
      const __m128i D = _mm_sub_epi16(
          _mm_add_epi16(_mm_slli_epi16(Corners, 3), _mm_mullo_epi16(Edges, _mm_set1_epi16(12))),
          _mm_mullo_epi16(V, _mm_set1_epi16(80)));
      __m128i Result[2];
      int32_t Unsure = 0;
      for (int32_t Half = 0; Half < 2; ++Half) {
        const __m128i D32 = Half == 0 ? _mm_srai_epi32(_mm_unpacklo_epi16(D, D), 16)
                                      : _mm_srai_epi32(_mm_unpackhi_epi16(D, D), 16);
        const __m128i V32 = Half == 0 ? _mm_unpacklo_epi16(V, Zero) : _mm_unpackhi_epi16(V, Zero);
        const __m128 Y = _mm_add_ps(_mm_cvtepi32_ps(V32), _mm_mul_ps(_mm_cvtepi32_ps(D32), G100));
        const __m128i R = _mm_cvtps_epi32(Y);  // to nearest
        const __m128 Off = _mm_andnot_ps(SignMask, _mm_sub_ps(Y, _mm_cvtepi32_ps(R)));
        Unsure |= _mm_movemask_ps(_mm_cmpgt_ps(Off, Near)) << (4 * Half);
        Result[Half] = R;
      }
      const __m128i R16 = _mm_packs_epi32(Result[0], Result[1]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + I), _mm_packus_epi16(R16, R16));
      while (Unsure != 0) {
        const int32_t Lane = __builtin_ctz(static_cast<unsigned>(Unsure));
        Unsure &= Unsure - 1;
        SoftBytesExact(Rows, Out, I + Lane, I + Lane + 1, G);
      }
    }
  }
#else
  (void)Shortcut;
#endif
  SoftBytesExact(Rows, Out, I, Bytes, G);
}

bool SoftBlendRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap)) return false;
  const long double G = BlendFactor(Amount);
  const bool Shortcut = std::abs(static_cast<int64_t>(Amount)) <= SoftShortcutLimit;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const bool Every = RangeTakesEveryPixel(Range);
  const bool Avx2 = NeighbourAvx2();
  const bool PowerOfTwo = IsPowerOfTwoOrZero(G);
  std::vector<int32_t> UnsureList(static_cast<size_t>(W) * 3 + 16);  // + a full store past the last
  const TSoftFixed Fixed = Avx2 && Shortcut && Every ? SoftFixedFor(G) : TSoftFixed();
  TWindow3Rows Window(Bitmap);
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    const uint8_t* Lines[3] = {Window.Up(), Window.Mid(), Window.Down()};
    uint8_t* Out = Bitmap.ScanLine(Y);
    if (Every) {
      SoftRow(Lines, Out, W, G, Shortcut, Avx2, Fixed, UnsureList.data());
      continue;
    }
    for (int32_t X = 0; X < W; ++X)
      if (PixelInRange(Lines[1] + 3 * X, Range)) SoftPixel(Lines, Out, 3 * X, G, Avx2, PowerOfTwo);
  }
  return true;
}

// ---- ReduceJaggies ----

// The single-precision value nearest 1/9 (0.11111111194...).
constexpr float OneNinth = 1.0f / 9.0f;

// The threshold test of the pixel at byte I (its blue) as the rule states
// it: distances summed in single precision, each step formed in extended and
// stored.
bool JaggyBlendsExact(const uint8_t* const Rows[3], int32_t I) {
  const uint8_t* Centre = Rows[1] + I;
  float E = 0, F = 0;
  for (int32_t R = 0; R < 3; ++R)
    for (int32_t C = -1; C <= 1; ++C) {
      const uint8_t* P = Rows[R] + I + 3 * C;
      int32_t Sq = 0, Abs = 0;
      for (int32_t Ch = 0; Ch < 3; ++Ch) {
        const int32_t D = P[Ch] - Centre[Ch];
        Sq += D * D;
        Abs += D < 0 ? -D : D;
      }
      E = ToSingle(static_cast<long double>(E) + std::sqrt(static_cast<long double>(Sq)));
      F = ToSingle(static_cast<long double>(F) + Abs);
    }
  return std::fabs(static_cast<long double>(E) - static_cast<long double>(F)) > 127.0L;
}

// The same test from double sums where they decide it. F is an integer
// below 2^13, exact either way; the single E differs from the real sum by at
// most eight roundings of partial sums below 3534 (2^-13 each) and the double
// one by far less, so F - E in double lies within 0.0011 of the single
// difference (which is never negative beyond rounding: a Euclidean distance
// never exceeds the city-block one). Only a difference within 0.01 of 127
// takes the exact test.
bool JaggyBlends(const uint8_t* const Rows[3], int32_t I) {
  const uint8_t* Centre = Rows[1] + I;
  double E = 0;
  int32_t F = 0;
  for (int32_t R = 0; R < 3; ++R)
    for (int32_t C = -1; C <= 1; ++C) {
      const uint8_t* P = Rows[R] + I + 3 * C;
      int32_t Sq = 0;
      for (int32_t Ch = 0; Ch < 3; ++Ch) {
        const int32_t D = P[Ch] - Centre[Ch];
        Sq += D * D;
        F += D < 0 ? -D : D;
      }
      E += std::sqrt(static_cast<double>(Sq));
    }
  const double Diff = static_cast<double>(F) - E;
  if (Diff > 127.01) return true;
  if (Diff < 126.99) return false;
  return JaggyBlendsExact(Rows, I);
}

// The blend of a pixel that passed the test: the single channel sums of the
// window are exact integers (at most 2295), the means M = S x one ninth
// rounded to single.
void JaggyBlendPixel(const uint8_t* const Rows[3], uint8_t* Out, int32_t I, long double G) {
  const uint8_t* Centre = Rows[1] + I;
  for (int32_t Ch = 0; Ch < 3; ++Ch) {
    int32_t S = 0;
    for (int32_t R = 0; R < 3; ++R)
      for (int32_t C = -3; C <= 3; C += 3) S += Rows[R][I + C + Ch];
    const float M = ToSingle(static_cast<long double>(S) * static_cast<long double>(OneNinth));
    Out[I + Ch] = Blend(G, Centre[Ch], M);
  }
}

// The largest city-block sum F for which F - E cannot exceed 127:
// F (1 - 1 / sqrt 3) <= 126.8 for F <= 300, and the single roundings of E
// move it by less than 0.001.
constexpr int32_t JaggyQuietLimit = 300;

#if LM_NB_HAS_AVX2_FORMS
// CityBlockRow thirty-two channel bytes a step; returns the bytes done.
LM_NB_AVX2 int32_t CityBlockRowAvx2(const uint8_t* const Rows[3], uint16_t* A, int32_t Bytes) {
  const __m256i Zero = _mm256_setzero_si256();
  int32_t I = 0;
  for (; I + 32 <= Bytes; I += 32) {
    const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[1] + I));
    __m256i Lo = Zero, Hi = Zero;
    for (int32_t R = 0; R < 3; ++R)
      for (int32_t C = -3; C <= 3; C += 3) {
        if (R == 1 && C == 0) continue;
        const __m256i N = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[R] + I + C));
        const __m256i D = _mm256_or_si256(_mm256_subs_epu8(N, V), _mm256_subs_epu8(V, N));
        Lo = _mm256_add_epi16(Lo, _mm256_unpacklo_epi8(D, Zero));
        Hi = _mm256_add_epi16(Hi, _mm256_unpackhi_epi8(D, Zero));
      }
    // The unpacks work within 128-bit halves: bytes 0-7 | 16-23 and
    // 8-15 | 24-31.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(A + I), _mm256_permute2x128_si256(Lo, Hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(A + I + 16), _mm256_permute2x128_si256(Lo, Hi, 0x31));
  }
  return I;
}
#endif

// Per channel byte, the city-block distances to the eight neighbours.
void CityBlockRow(const uint8_t* const Rows[3], uint16_t* A, int32_t Bytes, bool Avx2) {
  int32_t I = 0;
#if LM_NB_HAS_AVX2_FORMS
  if (Avx2) I = CityBlockRowAvx2(Rows, A, Bytes);
#else
  (void)Avx2;
#endif
#if defined(__SSE2__)
  const __m128i Zero = _mm_setzero_si128();
  auto L = [](const uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
  for (; I + 16 <= Bytes; I += 16) {
    const __m128i V = L(Rows[1] + I);
    __m128i Lo = Zero, Hi = Zero;
    auto Acc = [&](const uint8_t* P) {
      const __m128i N = L(P);
      const __m128i D = _mm_or_si128(_mm_subs_epu8(N, V), _mm_subs_epu8(V, N));
      Lo = _mm_add_epi16(Lo, _mm_unpacklo_epi8(D, Zero));
      Hi = _mm_add_epi16(Hi, _mm_unpackhi_epi8(D, Zero));
    };
    Acc(Rows[0] + I - 3); Acc(Rows[0] + I); Acc(Rows[0] + I + 3);
    Acc(Rows[1] + I - 3); Acc(Rows[1] + I + 3);
    Acc(Rows[2] + I - 3); Acc(Rows[2] + I); Acc(Rows[2] + I + 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(A + I), Lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(A + I + 8), Hi);
  }
#endif
  for (; I < Bytes; ++I) {
    const int32_t V = Rows[1][I];
    int32_t Sum = 0;
    for (int32_t R = 0; R < 3; ++R)
      for (int32_t C = -3; C <= 3; C += 3) Sum += std::abs(Rows[R][I + C] - V);
    A[I] = static_cast<uint16_t>(Sum);
  }
}

bool JaggyRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const long double G = BlendFactor(Amount);
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const bool Every = RangeTakesEveryPixel(Range);
  const bool Avx2 = NeighbourAvx2();
  TWindow3Rows Window(Bitmap);
  TRowProgress Rows(H, Progress);
  std::vector<uint16_t> CityBlock(static_cast<size_t>(W) * 3 + 16);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    const uint8_t* Lines[3] = {Window.Up(), Window.Mid(), Window.Down()};
    uint8_t* Out = Bitmap.ScanLine(Y);
    CityBlockRow(Lines, CityBlock.data(), 3 * W, Avx2);
    auto Visit = [&](int32_t X) {
      const int32_t I = 3 * X;
      if (CityBlock[I] + CityBlock[I + 1] + CityBlock[I + 2] <= JaggyQuietLimit) return;
      if (!Every && !PixelInRange(Lines[1] + I, Range)) return;
      if (JaggyBlends(Lines, I)) JaggyBlendPixel(Lines, Out, I, G);
    };
    // A pixel above the limit has a channel above a third of it: sixteen
    // channel bytes at a time, only those with one are visited (each pixel
    // once, in order).
    int32_t I = 0, Next = 0;  // Next: the first pixel not yet visited
#if defined(__SSE2__)
    const __m128i Third = _mm_set1_epi16(JaggyQuietLimit / 3);
    for (; I + 16 <= 3 * W; I += 16) {
      const __m128i Lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(CityBlock.data() + I));
      const __m128i Hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(CityBlock.data() + I + 8));
      uint32_t Big = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(Lo, Third), _mm_cmpgt_epi16(Hi, Third))));
      while (Big != 0) {
        const int32_t X = (I + __builtin_ctz(Big)) / 3;
        Big &= Big - 1;
        if (X < Next) continue;
        Visit(X);
        Next = X + 1;
      }
    }
#endif
    for (int32_t X = std::max(Next, I / 3); X < W; ++X) Visit(X);
  }
  return true;
}

// ---- ReduceJaggiesOnEdges ----

bool JaggyEdgeRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const long double G = BlendFactor(Amount);
  // The edge picture: a copy, edge-enhanced with the same range, made 1-bit
  // by the bitmap's own conversion (the nearer of black and white).
  std::unique_ptr<TBitmap> Edges = CloneBitmap(Bitmap);
  EdgeEnhance5x5(*Edges, 15, Range);
  Edges->SetPixelFormat(pf1bit);
  const TBmpData1 Bits(*Edges);
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  TWindow3Rows Window(Bitmap);
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    const uint8_t* Lines[3] = {Window.Up(), Window.Mid(), Window.Down()};
    uint8_t* Out = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X) {
      const int32_t I = 3 * X;
      if (!PixelInRange(Lines[1] + I, Range)) continue;
      bool Edge = false;
      for (int32_t Dy = -1; Dy <= 1 && !Edge; ++Dy)
        for (int32_t Dx = -1; Dx <= 1 && !Edge; ++Dx) {
          const int32_t Yy = Y + Dy < 0 || Y + Dy >= H ? Y : Y + Dy;
          const int32_t Xx = X + Dx < 0 || X + Dx >= W ? X : X + Dx;
          Edge = Bits.GetBit(Xx, Yy);
        }
      if (Edge) SoftBytesExact(Lines, Out, I, I + 3, G);
    }
  }
  return true;
}

// ---- SoftenBitmap ----

bool SoftenRun(TBitmap& Bitmap, int32_t Amount) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const long double X = BlendFactor(Amount);
  const long double Own = 10.0L - X, Divisor = 19.0L - X;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  TWindow3Rows Window(Bitmap);
  for (int32_t Y = 0; Y < H; ++Y) {
    Window.Enter(Y);
    const uint8_t *Up = Window.Up(), *Mid = Window.Mid(), *Down = Window.Down();
    uint8_t* Out = Bitmap.ScanLine(Y);
    for (int32_t I = 0; I < 3 * W; ++I) {
      const int32_t S = Up[I - 3] + Up[I] + Up[I + 3] + Mid[I - 3] + Mid[I] + Mid[I + 3] + Down[I - 3] + Down[I] +
                        Down[I + 3];
      Out[I] = FloatToByte((Own * static_cast<long double>(Mid[I]) + static_cast<long double>(S)) / Divisor);
    }
  }
  return true;
}

}  // namespace

bool SoftBlend(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return SoftBlendRun(Bitmap, Amount, Range, Progress);
}

bool ReduceJaggies(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return JaggyRun(Bitmap, Amount, Range, Progress);
}

bool ReduceJaggiesBatch(TBitmap& Bitmap, int32_t Amount) { return JaggyRun(Bitmap, Amount, rbAll, {}); }

bool ReduceJaggiesOnEdges(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return JaggyEdgeRun(Bitmap, Amount, Range, Progress);
}

bool SoftenBitmap(TBitmap& Bitmap, int32_t Amount) { return SoftenRun(Bitmap, Amount); }
