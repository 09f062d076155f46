// Soft blending with the 3 by 3 soft kernel, jaggy reduction (everywhere
// and along the edges of an edge picture) and the batch run's smoothing.
//
// The soft and jaggy blends end in ClampRound((1 - g) v + g M), formed in
// extended from the single g and the mean M and passed as a double. Every
// form below gives that byte; the shortcuts decide most pixels without the
// exact sums and fall back to them wherever they cannot be sure:
//  * SoftBlend: the blend equals v + g D / 100 with D = (8 corners + 12
//    edges + 20 v) - 100 v an integer, up to rounding errors far below 1e-9,
//    so unless that value lies near a half its nearest integer is the byte.
//    The SSE2 form gets the value in single precision (within 3e-4); the
//    AVX2 form gets the nearest integer from 16-bit fixed point, checked
//    against the exact one for every value D can take before a call uses it.
//    The bytes in doubt (2 % of a photograph at amount 10, where exact halves
//    occur) are redone with the exact nine-step mean.
//  * ReduceJaggies: the Euclidean distances E never fall below the city-
//    block ones F over the square root of 3, so F - E > 127 needs F > 300;
//    smaller F (most of a photograph) cannot blend and skips the square
//    roots, which are taken in double (SSE2) or single (AVX2) precision and
//    redone by the rule within 0.01 of the threshold.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
#include "imageproc/VCLImageUtils_lumora/jaggies_rows.h"
#include "imageproc/VCLImageUtils_lumora/neighbourhood_simd.h"
#include "imageproc/VCLImageUtils_lumora/soft_rows.h"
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

// Whether g is 0 or plus or minus a power of two.
bool IsPowerOfTwoOrZero(long double G) {
  int Exponent = 0;
  return G == 0 || std::fabs(std::frexp(static_cast<double>(G), &Exponent)) == 0.5;
}

// ClampRound of a double in the processor's rounding (to nearest, ties to
// even), without the call.
inline uint8_t ClampRoundInline(double B) {
#if defined(__SSE2__)
  if (!(B > 0)) return 0;
  if (B >= 255) return 255;
  return static_cast<uint8_t>(_mm_cvtsd_si32(_mm_set_sd(B)));
#else
  return ClampRound(B);
#endif
}

// The blend ClampRound((1 - g) v + g M) for a double M, exactly, mostly in
// double arithmetic. When g is 0 or a power of two, (1 - g) v and g M are
// exact doubles and their exact sum spans fewer than 64 bits (M >= 1 gives
// units of at least |g| 2^-52 under (1 + 2|g|) 256; M < 1 means v < 5), so
// the extended sum is exact and the double sum's one rounding is the
// store's. Otherwise (1 - g) v is still exact (g a single of at least 2^-28
// granularity, |g| <= 5) and the double and the extended forms each lie
// within a few units of 2^-42 of the exact value (below 2^11): they can round
// to different bytes only when that value lies within 1e-9 of a half, where
// the extended form decides.
inline uint8_t BlendFast(double G, long double GL, bool PowerOfTwo, int32_t V, double M) {
  const double B = (1.0 - G) * static_cast<double>(V) + G * M;
  if (!PowerOfTwo && std::fabs(B - std::floor(B) - 0.5) < 1e-9) return Blend(GL, V, M);
  return ClampRoundInline(B);
}

#if LM_NB_HAS_AVX2_FORMS
// The soft mean with fused multiply-adds, exactly SoftMean's value: every
// weight is a double of 2^-56 granularity (0.08 and 0.12 lie in [2^-4, 2^-3),
// 0.2 in [2^-3, 2^-2)) and a byte times it is exact in extended; every
// partial sum is 0 or at least 0.08, so also a multiple of 2^-56, and below
// 256. So each extended sum is exact (fewer than 2^64 units) and the one
// rounding is the store to double, which is what one fused multiply-add
// does.
// (The bytes come as doubles from a table: a load in place of a conversion.)
struct TByteDoubles {
  double Of[256];
  constexpr TByteDoubles() : Of{} {
    for (int32_t B = 0; B < 256; ++B) Of[B] = B;
  }
};
constexpr TByteDoubles ByteDoubles;

LM_NB_AVX2 inline double SoftMeanFma(const uint8_t* const Rows[3], int32_t I) {
  __m128d Sum = _mm_setzero_pd();
  for (int32_t R = 0; R < 3; ++R)
    for (int32_t C = 0; C < 3; ++C)
      Sum = _mm_fmadd_sd(_mm_set_sd(SoftKernel[R][C]), _mm_load_sd(&ByteDoubles.Of[Rows[R][I + 3 * (C - 1)]]), Sum);
  return _mm_cvtsd_f64(Sum);
}

// Eight bytes of Row from each of I0 .. I3 - 3 on, in the 64-bit lanes.
LM_NB_AVX2 inline __m256i ResolveLanes(const uint8_t* Row, int32_t I0, int32_t I1, int32_t I2, int32_t I3) {
  int64_t Q[4];
  std::memcpy(&Q[0], Row + I0 - 3, 8);
  std::memcpy(&Q[1], Row + I1 - 3, 8);
  std::memcpy(&Q[2], Row + I2 - 3, 8);
  std::memcpy(&Q[3], Row + I3 - 3, 8);
  return _mm256_set_epi64x(Q[3], Q[2], Q[1], Q[0]);
}

// The byte that Take picks from each 64-bit lane of Q, the four as doubles.
LM_NB_AVX2 inline __m256d ResolveStep(__m256i Q, __m256i Take) {
  const __m256i B = _mm256_shuffle_epi8(Q, Take);  // the bytes as the low of two dwords per lane
  return _mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_permute4x64_epi64(B, 0x08)));
}

// The exact blend of the channel bytes at Index[0 .. Count - 1].
LM_NB_AVX2 void SoftResolve(const uint8_t* const Rows[3], uint8_t* Out, const int32_t* Index, int32_t Count,
                            long double GL, bool PowerOfTwo) {
  const double G = static_cast<double>(GL);
  const uint8_t *Up = Rows[0], *Mid = Rows[1], *Down = Rows[2];
  const __m256d W8 = _mm256_set1_pd(SoftKernel[0][0]), W12 = _mm256_set1_pd(SoftKernel[0][1]),
                W20 = _mm256_set1_pd(SoftKernel[1][1]);
  int32_t K = 0;
  // Four bytes at a time, one chain per double lane. Per row, eight bytes
  // from each byte's left neighbour on go into a 64-bit lane; a byte shuffle
  // and a lane permute then give the four bytes of one step.
  constexpr char Z = -128;  // a zero byte; adding 3 or 6 keeps its high bit
  const __m256i Take0 = _mm256_setr_epi8(0, Z, Z, Z, 8, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                         0, Z, Z, Z, 8, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
  const __m256i Take3 = _mm256_add_epi8(Take0, _mm256_set1_epi8(3)), Take6 = _mm256_add_epi8(Take0, _mm256_set1_epi8(6));
  const __m256d Zero = _mm256_setzero_pd(), Top = _mm256_set1_pd(255.0);
  const __m256d OneMinusG = _mm256_set1_pd(1.0 - G), Gv = _mm256_set1_pd(G);
  for (; K + 4 <= Count; K += 4) {
    const int32_t I0 = Index[K], I1 = Index[K + 1], I2 = Index[K + 2], I3 = Index[K + 3];
    const __m256i U = ResolveLanes(Up, I0, I1, I2, I3), M = ResolveLanes(Mid, I0, I1, I2, I3),
                  D = ResolveLanes(Down, I0, I1, I2, I3);
    const __m256d V = ResolveStep(M, Take3);
    __m256d Sum = Zero;
    Sum = _mm256_fmadd_pd(W8, ResolveStep(U, Take0), Sum);
    Sum = _mm256_fmadd_pd(W12, ResolveStep(U, Take3), Sum);
    Sum = _mm256_fmadd_pd(W8, ResolveStep(U, Take6), Sum);
    Sum = _mm256_fmadd_pd(W12, ResolveStep(M, Take0), Sum);
    Sum = _mm256_fmadd_pd(W20, V, Sum);
    Sum = _mm256_fmadd_pd(W12, ResolveStep(M, Take6), Sum);
    Sum = _mm256_fmadd_pd(W8, ResolveStep(D, Take0), Sum);
    Sum = _mm256_fmadd_pd(W12, ResolveStep(D, Take3), Sum);
    Sum = _mm256_fmadd_pd(W8, ResolveStep(D, Take6), Sum);
    // (1 - g) v + g M in double, as BlendFast.
    const __m256d B = _mm256_add_pd(_mm256_mul_pd(OneMinusG, V), _mm256_mul_pd(Gv, Sum));
    if (!PowerOfTwo) {
      const __m256d Off = _mm256_sub_pd(_mm256_sub_pd(B, _mm256_floor_pd(B)), _mm256_set1_pd(0.5));
      const __m256d Abs = _mm256_andnot_pd(_mm256_set1_pd(-0.0), Off);
      if (_mm256_movemask_pd(_mm256_cmp_pd(Abs, _mm256_set1_pd(1e-9), _CMP_LT_OQ)) != 0) {
        alignas(32) double M[4];
        _mm256_store_pd(M, Sum);
        for (int32_t L = 0; L < 4; ++L) Out[Index[K + L]] = BlendFast(G, GL, false, Mid[Index[K + L]], M[L]);
        continue;
      }
    }
    // ClampRound: below 0 to 0, from 255 on to 255, else to nearest with
    // ties to even.
    const __m128i R = _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(B, Zero), Top));
    const uint32_t Packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(R, R), R)));
    Out[I0] = static_cast<uint8_t>(Packed);
    Out[I1] = static_cast<uint8_t>(Packed >> 8);
    Out[I2] = static_cast<uint8_t>(Packed >> 16);
    Out[I3] = static_cast<uint8_t>(Packed >> 24);
  }
  for (; K < Count; ++K) {
    const int32_t I = Index[K];
    Out[I] = BlendFast(G, GL, PowerOfTwo, Mid[I], SoftMeanFma(Rows, I));
  }
}

// ---- the whole-row AVX2 form ----
//
// The blend's ideal value is v + g D / 100 = v + c D' with D = 4 D' (every
// weight is a multiple of 4 in hundredths), D' = 2 corners + 3 edges - 20 v
// (-5100 .. 5100) and c = g / 25; the computed blend differs from it by less
// than 1e-11 for |g| <= 5 (nine roundings of the double mean below 256 and
// three of the blend, each under 2^-41). So wherever the ideal value lies
// more than 1e-9 from a half-integer the byte is ClampRound of its nearest
// integer, and only the other channel bytes need the exact blend.
//
// The nearest integer comes from 16-bit lanes. Per channel byte a nonnegative
// T is formed from the window, the product P = T Q / 2^16 (one multiply, or
// two for a 32-bit Q: T Qh + ((T Ql) >> 16)) plus an offset holds the value
// in fixed point with K fraction bits, R = P >> K, and a byte is unsure when
// P's fraction lies within Delta of 0 (where R changes). Two forms of T:
//  * the offset form, any g: T = t (sign(g) D' + 5100), the byte
//    v + R - Z with R - Z = round(c D');
//  * the integer form, when w = 25 / g is an integer of 20 or more (amounts
//    5, 10, 20, 25): the ideal value itself is X / w with X = D' + w v =
//    2 corners + 3 edges + (w - 20) v >= 0, so T = t X + t w / 2 and the
//    byte is R with no centre to add.
// T is a sum of two side columns and the centre column of the window, each
// column's terms summed once per channel byte in a first pass: with
// s = sign(g) t (or t) and A = up + down, side = s (2 A + 3 mid) and
// centre = s (3 A + m mid) + k, m = -20 (or w - 20). With s even the centre
// is 3/2 side + (m - 9/2) s mid + k, so the pass needs two multiplies.
// A plan (form, t, Q, offset, K, Delta) is taken only after checking every
// value the form's T can take: each one whose ideal value lies near a half
// must be unsure, and each other one that is not unsure must give the exact
// nearest integer. Among the plans that pass, the one with the least
// expected work (operations per lane and unsure bytes to redo) is taken.
// (TSoftPlan is in soft_rows.h: the AVX-512 form takes the same plans.)

// The values X = First .. Last of a form: T(X) = TScale X + TAdd, and
// At(X, Exact, NearHalf), which gives the exact nearest integer of X's ideal
// value and whether that lies near a half.
template <class TAt>
struct TSoftDomain {
  int32_t First, Last, TScale, TAdd;
  TAt At;
  int64_t NearHalfCount;
};

// Per sixteen lanes: about 22 operations, 2 more for each of the second
// multiply and the centre, and some 25 for each unsure byte.
double SoftPlanCost(bool TwoMul, bool Offset, int64_t Flagged, int64_t Values) {
  return (TwoMul ? 2 : 0) + (Offset ? 2 : 0) + 16.0 * 25.0 * static_cast<double>(Flagged) / static_cast<double>(Values);
}

// Checks one candidate over the whole domain and keeps it in Best if it
// passes and costs less.
template <class TAt>
void SoftTryPlan(TSoftPlan Candidate, const TSoftDomain<TAt>& Dom, TSoftPlan& Best) {
  const int64_t Values = int64_t{Dom.Last} - Dom.First + 1;
  // No candidate flags fewer values than lie near a half.
  if (Best.Valid && SoftPlanCost(Candidate.TwoMul, Candidate.Offset, Dom.NearHalfCount, Values) >= Best.Cost) return;
  const int32_t K = Candidate.Shift;
  const int64_t Mask = (int64_t{1} << K) - 1;
  constexpr int32_t MaxDelta = 8;
  int64_t Near[MaxDelta + 1] = {};  // values at each distance |d| <= MaxDelta
  int32_t Delta = 0;
  auto FlaggedSoFar = [&] {
    int64_t Flagged = 0;
    for (int32_t D = 0; D <= Delta; ++D) Flagged += Near[D];
    return Flagged;
  };
  for (int32_t X = Dom.First; X <= Dom.Last; ++X) {
    const uint64_t T = static_cast<uint64_t>(int64_t{Dom.TScale} * X + Dom.TAdd);
    const uint64_t Product = Candidate.TwoMul ? T * Candidate.Qh + ((T * Candidate.Ql) >> 16) : (T * Candidate.Ql) >> 16;
    const int64_t P = static_cast<int64_t>(Product) + Candidate.Off;
    if (P + MaxDelta > 65535) return;  // the 16-bit lanes must hold P exactly
    int64_t D = P & Mask;  // distance from where R changes
    if (D > Mask / 2) D -= Mask + 1;
    const int64_t AbsD = D < 0 ? -D : D;
    if (AbsD <= MaxDelta) ++Near[AbsD];
    int64_t Exact = 0;
    bool NearHalf = false;
    Dom.At(X, Exact, NearHalf);
    if (NearHalf || (P >> K) - Candidate.Z != Exact) {
      if (AbsD > MaxDelta) return;
      Delta = std::max(Delta, static_cast<int32_t>(AbsD));
    }
    // Give up once it cannot win.
    if ((X & 1023) == 1023 && Best.Valid &&
        SoftPlanCost(Candidate.TwoMul, Candidate.Offset, FlaggedSoFar(), Values) >= Best.Cost)
      return;
  }
  Candidate.Delta = Delta;
  Candidate.Cost = SoftPlanCost(Candidate.TwoMul, Candidate.Offset, FlaggedSoFar(), Values);
  Candidate.Valid = true;
  if (!Best.Valid || Candidate.Cost < Best.Cost) Best = Candidate;
}

// Tries one-multiply and two-multiply plans of one form, whose fixed-point
// scale is Rate per unit of T (P = T Rate 2^K), at the two finest K that fit.
template <class TAt>
void SoftTryForm(TSoftPlan Form, long double Rate, double OffsetFraction, const TSoftDomain<TAt>& Dom,
                 TSoftPlan& Best) {
  const long double MaxValue = Rate * (static_cast<long double>(Dom.TScale) * Dom.Last + Dom.TAdd) + OffsetFraction;
  for (bool TwoMul : {false, true}) {
    int32_t Tried = 0;
    for (int32_t K = 14; K >= 1 && Tried < 2; --K) {
      // P's largest value, with room for the offset and the unsure test.
      if (std::ldexp(MaxValue, K) + 16 > 65535) continue;
      const long double Scaled = std::ldexp(Rate, 16 + K);
      if (!TwoMul && Scaled + 1 >= 65536) continue;
      if (TwoMul && Scaled + 1 >= 4294967296.0L) continue;
      ++Tried;
      for (const long double Qd : {std::floor(Scaled), std::ceil(Scaled)}) {
        TSoftPlan C = Form;
        const uint32_t Q = static_cast<uint32_t>(Qd);
        C.TwoMul = TwoMul;
        C.Qh = static_cast<uint16_t>(TwoMul ? Q >> 16 : 0);
        C.Ql = static_cast<uint16_t>(TwoMul ? Q & 0xFFFF : Q);
        C.Shift = K;
        C.Off = static_cast<uint16_t>(std::lround(std::ldexp(OffsetFraction, K)));
        SoftTryPlan(C, Dom, Best);
      }
    }
  }
}

TSoftPlan SoftPlanFor(float G) {
  TSoftPlan Best;
  const double Gd = G;
  if (!(std::fabs(Gd) <= 5.0)) return Best;
  // The integer form: w = 25 / g exactly.
  const double W = 25.0 / Gd;
  if (Gd > 0 && W == std::floor(W) && W >= 20 && W <= 255 && W * Gd == 25.0) {
    const int32_t Wi = static_cast<int32_t>(W);
    // The largest even t (the first pass halves its side term) with
    // T = t (255 w + w / 2) in 16 bits.
    int32_t T = 0;
    for (int32_t Try = 2; Try <= 12; Try += 2)
      if (int64_t{Try} * (255 * Wi) + Try * Wi / 2 <= 65535 - 16) T = Try;
    if (T > 0) {
      TSoftPlan Form;
      Form.Scale = static_cast<int16_t>(T);
      Form.CentreM = static_cast<int16_t>((Wi - 20) * T - 9 * T / 2);
      Form.CentreK = static_cast<int16_t>(T * Wi / 2);
      // X = 0 .. 255 w; the value X / w is a half when 2 X = w (mod 2 w),
      // which for an even w happens for 255 values of X.
      auto At = [Wi](int32_t X, int64_t& Exact, bool& NearHalf) {
        Exact = (2 * X + Wi) / (2 * Wi);
        NearHalf = (2 * X) % (2 * Wi) == Wi;
      };
      const TSoftDomain<decltype(At)> Dom{0, 255 * Wi, T, T * Wi / 2, At, Wi % 2 == 0 ? 255 : 0};
      SoftTryForm(Form, 1.0L / (static_cast<long double>(T) * Wi), 0.0, Dom, Best);
    }
  }
  // The offset form: u = sign(g) D' + 5100 = 0 .. 10200, T = t u. Its two
  // operations more make it worth a try only when no integer form flags
  // little more than the halves of amount 10.
  if (!Best.Valid || Best.Cost > 2.0 + 16.0 * 25.0 / 50.0) {
    constexpr int32_t T = 6;  // t u <= 61200
    const int32_t Sign = Gd < 0 ? -1 : 1;
    const long double C = std::fabs(static_cast<long double>(Gd)) / 25.0L;
    TSoftPlan Form;
    Form.Offset = true;
    Form.Scale = static_cast<int16_t>(Sign * T);
    Form.CentreM = static_cast<int16_t>(-20 * Sign * T - 9 * Sign * T / 2);
    Form.CentreK = static_cast<int16_t>(5100 * T);
    // R = floor(c u + 1/2 + Z - 5100 c) - Z = round(c (u - 5100)).
    const long double Shift = 5100.0L * C;
    Form.Z = static_cast<int16_t>(std::ceil(Shift - 0.5L));
    const double OffsetFraction = static_cast<double>(0.5L + Form.Z - Shift);
    // V = |g| (u - 5100) is exact (24 by 14 bits) and V / 25 lies within
    // 1e-9 of a half when |2 V - 25 (2 k + 1)| < 5e-8, k = floor(V / 25)
    // (the quotient's rounding cannot move it across an integer there).
    // Elsewhere its nearest integer is k or k + 1 as 2 V lies below or above
    // 25 (2 k + 1); a k one too high next to an integer gives the same.
    const double Ga = std::fabs(Gd);
    auto At = [Ga](int32_t U, int64_t& Exact, bool& NearHalf) {
      const double V = Ga * (U - 5100);
      const int64_t K = static_cast<int64_t>(V / 25.0 + 4096.0) - 4096;  // floor: |V / 25| < 1021
      const double Twice = 2.0 * V - 25.0 * (2.0 * static_cast<double>(K) + 1.0);
      Exact = K + (Twice > 0);
      NearHalf = std::fabs(Twice) < 5e-8;
    };
    int64_t NearHalfCount = 0;
    for (int32_t U = 0; U <= 10200; ++U) {
      int64_t Exact = 0;
      bool NearHalf = false;
      At(U, Exact, NearHalf);
      NearHalfCount += NearHalf;
    }
    const TSoftDomain<decltype(At)> Dom{0, 10200, T, 0, At, NearHalfCount};
    SoftTryForm(Form, C / T, OffsetFraction, Dom, Best);
  }
  return Best;
}

// Chunks of a row for the two passes (as in the Laplacian's form): scratch
// lanes per array, for a chunk of fewer than SoftChunk + 64 bytes with up to
// 19 lanes before it, three after and one vector step.
constexpr int32_t SoftChunk = 2048;
constexpr size_t SoftScratch = SoftChunk + 128;

LM_NB_AVX2 inline __m256i Load16(const uint8_t* P) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
}

LM_NB_AVX2 inline __m256i LoadLanes(const int16_t* P) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}

int16_t* AlignLanes(int16_t* P) {
  return P + ((32 - (reinterpret_cast<uintptr_t>(P) & 31)) & 31) / sizeof(int16_t);
}

struct TSoftScratch {
  int16_t* Side;
  int16_t* Centre;
  int16_t* Own;  // v - Z (the offset form)
};

// A plan's constants in vector registers. The scratch stores may alias
// anything, so everything the loops read is copied into locals first.
struct TSoftVectors {
  __m256i Scale, CentreM, CentreK, Z, Qh, Ql, OffDelta, Mask, Limit;
  __m128i Shift;
};

LM_NB_AVX2 inline TSoftVectors SoftVectorsOf(const TSoftPlan& Plan) {
  TSoftVectors V;
  V.Scale = _mm256_set1_epi16(Plan.Scale);
  V.CentreM = _mm256_set1_epi16(Plan.CentreM);
  V.CentreK = _mm256_set1_epi16(Plan.CentreK);
  V.Z = _mm256_set1_epi16(Plan.Z);
  V.Qh = _mm256_set1_epi16(static_cast<int16_t>(Plan.Qh));
  V.Ql = _mm256_set1_epi16(static_cast<int16_t>(Plan.Ql));
  V.OffDelta = _mm256_set1_epi16(static_cast<int16_t>(Plan.Off + Plan.Delta));
  V.Mask = _mm256_set1_epi16(static_cast<int16_t>((1 << Plan.Shift) - 1));
  V.Limit = _mm256_set1_epi16(static_cast<int16_t>(2 * Plan.Delta + 1));
  V.Shift = _mm_cvtsi32_si128(Plan.Shift);
  return V;
}

// Pass 1 for sixteen columns from channel byte P, stored at Side, Centre
// and Own.
template <bool Offset>
LM_NB_AVX2 inline void SoftColumn16(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t P,
                                    const TSoftVectors& K, int16_t* Side, int16_t* Centre, int16_t* Own) {
  const __m256i M = Load16(Mid + P);
  const __m256i A = _mm256_add_epi16(Load16(Up + P), Load16(Down + P));
  // Side = s (2 A + 3 M) (|side| <= 12 1785, so halving it is exact);
  // Centre = side + side / 2 + CentreM M + CentreK, wrapping like T.
  const __m256i B = _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(A, M), 1), M);
  const __m256i S = _mm256_mullo_epi16(B, K.Scale);
  const __m256i C = _mm256_add_epi16(_mm256_add_epi16(S, _mm256_srai_epi16(S, 1)),
                                     _mm256_add_epi16(_mm256_mullo_epi16(M, K.CentreM), K.CentreK));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Side), S);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Centre), C);
  if constexpr (Offset) _mm256_storeu_si256(reinterpret_cast<__m256i*>(Own), _mm256_sub_epi16(M, K.Z));
}

// Pass 1 for scratch lanes 0 .. 16 N - 1, lane L for channel byte Base + L
// (a first step before the padded rows' byte -3 reads from -3 instead): per
// column the side and centre terms and (the offset form) v - Z. Ahead, when
// not null, is fetched into the cache a line at a time.
template <bool Offset>
LM_NB_AVX2 void SoftColumns(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t Base, int32_t N,
                            const TSoftVectors& K, int16_t* Side, int16_t* Centre, int16_t* Own,
                            const uint8_t* Ahead) {
  int32_t Step = 0;
  if (Base < -3) {
    const int32_t L = -3 - Base;
    SoftColumn16<Offset>(Up, Mid, Down, -3, K, Side + L, Centre + L, Own + L);
    Step = 1;
  }
  // Four steps (one cache line of the rows) at a time.
  for (; Step + 4 <= N; Step += 4) {
    const int32_t L = 16 * Step;
    if (Ahead) _mm_prefetch(reinterpret_cast<const char*>(Ahead + Base + L + 64), _MM_HINT_T0);
    for (int32_t Q = 0; Q < 64; Q += 16)
      SoftColumn16<Offset>(Up, Mid, Down, Base + L + Q, K, Side + L + Q, Centre + L + Q, Own + L + Q);
  }
  for (; Step < N; ++Step) {
    const int32_t L = 16 * Step;
    SoftColumn16<Offset>(Up, Mid, Down, Base + L, K, Side + L, Centre + L, Own + L);
  }
}

// Sixteen lanes from scratch lane L: the result (16-bit, clamped by the
// caller's pack) and the unsure lanes (all ones).
template <bool TwoMul, bool Offset>
LM_NB_AVX2 inline __m256i SoftLanes(const int16_t* Side, const int16_t* Centre, const int16_t* Own, int32_t L,
                                    const TSoftVectors& K, __m256i& Unsure) {
  const __m256i T =
      _mm256_add_epi16(_mm256_add_epi16(LoadLanes(Side + L - 3), LoadLanes(Side + L + 3)), LoadLanes(Centre + L));
  // P + Delta: a sure lane's fraction lies in Delta + 1 .. 2^K - Delta - 1,
  // so adding Delta leaves its R; an unsure one's, within Delta of 0, becomes
  // 0 .. 2 Delta.
  __m256i P = _mm256_mulhi_epu16(T, K.Ql);
  if constexpr (TwoMul) P = _mm256_add_epi16(P, _mm256_mullo_epi16(T, K.Qh));
  P = _mm256_add_epi16(P, K.OffDelta);
  Unsure = _mm256_cmpgt_epi16(K.Limit, _mm256_and_si256(P, K.Mask));
  const __m256i R = _mm256_srl_epi16(P, K.Shift);
  if constexpr (Offset) return _mm256_add_epi16(R, LoadLanes(Own + L));
  return R;
}

// Thirty-two channel bytes from scratch lane L, written at To + I; returns
// the unsure ones as a mask (bit b: byte I + b).
template <bool TwoMul, bool Offset>
LM_NB_AVX2 inline uint32_t SoftGroup(const int16_t* Side, const int16_t* Centre, const int16_t* Own, int32_t L,
                                     const TSoftVectors& K, uint8_t* To, int32_t I) {
  __m256i U0, U1;
  const __m256i Y0 = SoftLanes<TwoMul, Offset>(Side, Centre, Own, L, K, U0);
  const __m256i Y1 = SoftLanes<TwoMul, Offset>(Side, Centre, Own, L + 16, K, U1);
  // The unsigned pack clamps as ClampRound does (the offset form's v + R - Z
  // lies in -5100 .. 5355); it works within 128-bit halves.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(To + I), _mm256_permute4x64_epi64(_mm256_packus_epi16(Y0, Y1), 0xD8));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(U0, U1), 0xD8)));
}

// Appends I + b for each set bit b of M to List (Count entries so far), the
// first two without a branch (a byte past the mask, bit 63 forced, is
// written but not counted).
inline int32_t ListBits(uint64_t M, int32_t I, int32_t* List, int32_t Count) {
  for (int32_t Twice = 0; Twice < 2; ++Twice) {
    List[Count] = I + __builtin_ctzll(M | (uint64_t{1} << 63));
    Count += M != 0;
    M &= M - 1;
  }
  while (M != 0) {
    List[Count++] = I + __builtin_ctzll(M);
    M &= M - 1;
  }
  return Count;
}

// A whole row of at least 32 channel bytes; returns the unsure bytes listed
// (List: room for Bytes + 64 entries). Groups go in pairs, whose masks are
// listed together.
template <bool TwoMul, bool Offset>
LM_NB_AVX2 int32_t SoftRowAvx2(const uint8_t* const Rows[3], uint8_t* To, int32_t Bytes, const TSoftPlan& Plan,
                               const TSoftScratch& S, int32_t* List, const uint8_t* Ahead) {
  const TSoftVectors K = SoftVectorsOf(Plan);
  const uint8_t *Up = Rows[0], *Mid = Rows[1], *Down = Rows[2];
  int16_t *Side = S.Side, *Centre = S.Centre, *Own = S.Own;
  const int32_t Lead = static_cast<int32_t>((32 - (reinterpret_cast<uintptr_t>(To) & 31)) & 31);
  int32_t Count = 0;
  for (int32_t C0 = 0; C0 < Bytes;) {
    const int32_t First = C0 == 0 ? Lead : C0;
    const int32_t C1 = Bytes - (First + SoftChunk) < 32 ? Bytes : First + SoftChunk;
    const int32_t Base = First - 16 * ((First - C0 + 3 + 15) / 16);
    SoftColumns<Offset>(Up, Mid, Down, Base, (C1 + 3 - Base + 15) / 16, K, Side, Centre, Own, Ahead);
    if (First > C0) Count = ListBits(SoftGroup<TwoMul, Offset>(Side, Centre, Own, C0 - Base, K, To, C0), C0, List, Count);
    int32_t I = First;
    for (; I + 64 <= C1; I += 64) {
      const uint64_t M0 = SoftGroup<TwoMul, Offset>(Side, Centre, Own, I - Base, K, To, I);
      const uint64_t M1 = SoftGroup<TwoMul, Offset>(Side, Centre, Own, I + 32 - Base, K, To, I + 32);
      Count = ListBits(M0 | M1 << 32, I, List, Count);
    }
    if (I + 32 <= C1) {
      Count = ListBits(SoftGroup<TwoMul, Offset>(Side, Centre, Own, I - Base, K, To, I), I, List, Count);
      I += 32;
    }
    if (I < C1)
      Count = ListBits(SoftGroup<TwoMul, Offset>(Side, Centre, Own, C1 - 32 - Base, K, To, C1 - 32), C1 - 32, List, Count);
    C0 = C1;
  }
  return Count;
}

LM_NB_AVX2 void SoftRowAvx2Any(const uint8_t* const Rows[3], uint8_t* To, int32_t Bytes, const TSoftPlan& Plan,
                               const TSoftScratch& S, int32_t* List, const uint8_t* Ahead, long double G,
                               bool PowerOfTwo) {
  int32_t Count = 0;
  if (Plan.TwoMul)
    Count = Plan.Offset ? SoftRowAvx2<true, true>(Rows, To, Bytes, Plan, S, List, Ahead)
                        : SoftRowAvx2<true, false>(Rows, To, Bytes, Plan, S, List, Ahead);
  else
    Count = Plan.Offset ? SoftRowAvx2<false, true>(Rows, To, Bytes, Plan, S, List, Ahead)
                        : SoftRowAvx2<false, false>(Rows, To, Bytes, Plan, S, List, Ahead);
  SoftResolve(Rows, To, List, Count, G, PowerOfTwo);
}
#endif

// The three channels of the pixel at byte I, exactly, by the fastest form.
void SoftPixel(const uint8_t* const Rows[3], uint8_t* Out, int32_t I, long double G, bool Avx2, bool PowerOfTwo) {
#if LM_NB_HAS_AVX2_FORMS
  if (Avx2) {
    const int32_t Index[3] = {I, I + 1, I + 2};
    SoftResolve(Rows, Out, Index, 3, G, PowerOfTwo);
    return;
  }
#else
  (void)Avx2;
  (void)PowerOfTwo;
#endif
  SoftBytesExact(Rows, Out, I, I + 3, G);
}

// The SSE2 form of a whole row: the blend in single precision, and the exact
// one wherever that lies within 1e-3 of a half.
void SoftRowSse2(const uint8_t* const Rows[3], uint8_t* Out, int32_t Width, long double G, bool Shortcut) {
  const int32_t Bytes = 3 * Width;
  int32_t I = 0;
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

// Whole rows of the soft blend by the fastest form here, each giving the
// rule's exact bytes: AVX-512 or AVX2 on a checked fixed-point plan, else
// the SSE2 form. Planned: the plan forms may serve (the AVX2 forms are
// allowed and the amount takes the shortcut); rows narrower than one vector
// step take the SSE2 form.
class TSoftRows {
 public:
  TSoftRows(int32_t W, long double G, bool Planned, bool Shortcut)
      : FW(W), FG(G), FShortcut(Shortcut) {
#if LM_NB_HAS_AVX2_FORMS
    FPowerOfTwo = IsPowerOfTwoOrZero(G);
    if (Planned && 3 * int64_t{W} >= 32) FPlan = SoftPlanFor(static_cast<float>(G));
    FWide = FPlan.Valid && SoftAvx512();
    FScratch.resize(FPlan.Valid && !FWide ? 3 * SoftScratch + 16 : 0);
    FList.resize(FPlan.Valid ? 3 * static_cast<size_t>(W) + 64 : 0);
    int16_t* Lanes = AlignLanes(FScratch.data());
    FLanes = TSoftScratch{Lanes, Lanes + SoftScratch, Lanes + 2 * SoftScratch};
#else
    (void)Planned;
#endif
  }

  // The blended row of the window Lines into Out; Ahead, when not null, is
  // fetched into the cache meanwhile.
  void Row(const uint8_t* const Lines[3], uint8_t* Out, const uint8_t* Ahead) {
#if LM_NB_HAS_AVX2_FORMS
    if (FWide) {
      const int32_t Count = SoftRowAvx512(Lines, Out, 3 * FW, FPlan, FList.data(), Ahead);
      SoftResolveAvx512(Lines, Out, FList.data(), Count, FG, FPowerOfTwo);
      return;
    }
    if (FPlan.Valid) {
      SoftRowAvx2Any(Lines, Out, 3 * FW, FPlan, FLanes, FList.data(), Ahead, FG, FPowerOfTwo);
      return;
    }
#else
    (void)Ahead;
#endif
    SoftRowSse2(Lines, Out, FW, FG, FShortcut);
  }

 private:
  int32_t FW;
  long double FG;
  bool FShortcut;
#if LM_NB_HAS_AVX2_FORMS
  bool FPowerOfTwo = false;
  TSoftPlan FPlan;
  bool FWide = false;
  std::vector<int16_t> FScratch;
  std::vector<int32_t> FList;
  TSoftScratch FLanes{};
#endif
};

bool SoftBlendRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap)) return false;
  const long double G = BlendFactor(Amount);
  const bool Shortcut = std::abs(static_cast<int64_t>(Amount)) <= SoftShortcutLimit;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const bool Every = RangeTakesEveryPixel(Range);
  const bool Avx2 = NeighbourAvx2();
  const bool PowerOfTwo = IsPowerOfTwoOrZero(G);
  TSoftRows Blend(W, G, Avx2 && Shortcut && Every, Shortcut);
  TWindow3Rows Window(Bitmap);
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    const uint8_t* Lines[3] = {Window.Up(), Window.Mid(), Window.Down()};
    uint8_t* Out = Bitmap.ScanLine(Y);
    if (Every) {
      Blend.Row(Lines, Out, Y + 2 < H ? Bitmap.ScanLine(Y + 2) : nullptr);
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

// The blend of the pixel at byte I, written to Out[0 .. 2]: the single
// channel sums of the window are exact integers (at most 2295), the means
// M = S x one ninth rounded to single (S times the single one ninth is exact
// in double, so rounding it to single is the extended product's one
// rounding).
void JaggyBlendPixel(const uint8_t* const Rows[3], uint8_t* Out, int32_t I, long double G, bool PowerOfTwo) {
  const uint8_t* Centre = Rows[1] + I;
  for (int32_t Ch = 0; Ch < 3; ++Ch) {
    int32_t S = 0;
    for (int32_t R = 0; R < 3; ++R)
      for (int32_t C = -3; C <= 3; C += 3) S += Rows[R][I + C + Ch];
    const float M = static_cast<float>(static_cast<double>(S) * static_cast<double>(OneNinth));
    Out[Ch] = BlendFast(static_cast<double>(G), G, PowerOfTwo, Centre[Ch], M);
  }
}

// The largest city-block sum F for which F - E cannot exceed 127:
// F (1 - 1 / sqrt 3) <= 126.8 for F <= 300, and the single roundings of E
// move it by less than 0.001.
constexpr int32_t JaggyQuietLimit = 300;

// A pixel above the limit has a channel whose own sum of the eight
// city-block terms exceeds a third of it.
constexpr int32_t JaggyChannelLimit = JaggyQuietLimit / 3;

#if LM_NB_HAS_AVX2_FORMS
// The pixel at byte I with the vector registers: returns F - E, with F
// exactly, E from single-precision square roots summed in single precision. Each root is within
// 2.7e-5 of the exact one (at most 442) and the seven sums (below 3534)
// within 1.2e-4 each, so this E lies within 1.1e-3 of the exact sum; the
// rule's single E lies within 1e-3 of it too. So F - E decides the rule's
// test unless it lies within 0.01 of 127, where the exact test runs.
LM_NB_AVX2 inline double JaggyMeasureAvx2(const uint8_t* const Rows[3], int32_t I, int32_t& F) {
  const __m128i Ur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[0] + I - 3));
  const __m128i Mr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[1] + I - 3));
  const __m128i Dr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[2] + I - 3));
  // The eight neighbours in four-byte slots (blue, green, red, 0): up-left,
  // up, up-right, left | right, down-left, down, down-right.
  constexpr char Z = -128;  // a zero byte
  const __m256i UD = _mm256_set_m128i(Dr, Ur), MM = _mm256_set_m128i(Mr, Mr);
  const __m256i FromUD = _mm256_setr_epi8(0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, Z, Z, Z, Z,  //
                                          Z, Z, Z, Z, 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z);
  const __m256i FromM = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 2, Z,  //
                                         6, 7, 8, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
  const __m256i CentreOf = _mm256_setr_epi8(3, 4, 5, Z, 3, 4, 5, Z, 3, 4, 5, Z, 3, 4, 5, Z,  //
                                            3, 4, 5, Z, 3, 4, 5, Z, 3, 4, 5, Z, 3, 4, 5, Z);
  const __m256i N = _mm256_or_si256(_mm256_shuffle_epi8(UD, FromUD), _mm256_shuffle_epi8(MM, FromM));
  const __m256i C = _mm256_shuffle_epi8(MM, CentreOf);
  const __m256i AbsD = _mm256_or_si256(_mm256_subs_epu8(N, C), _mm256_subs_epu8(C, N));
  // F: all 24 differences.
  const __m256i Sad = _mm256_sad_epu8(AbsD, _mm256_setzero_si256());
  __m128i F2 = _mm_add_epi64(_mm256_castsi256_si128(Sad), _mm256_extracti128_si256(Sad, 1));
  F2 = _mm_add_epi64(F2, _mm_unpackhi_epi64(F2, F2));
  F = _mm_cvtsi128_si32(F2);
  // E: per slot b^2 + g^2 and r^2 + 0, added pairwise.
  const __m256i Lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(AbsD));
  const __m256i Hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(AbsD, 1));
  const __m256i Sq = _mm256_hadd_epi32(_mm256_madd_epi16(Lo, Lo), _mm256_madd_epi16(Hi, Hi));
  const __m256 Roots = _mm256_sqrt_ps(_mm256_cvtepi32_ps(Sq));  // squares below 2^24: exact
  __m128 E4 = _mm_add_ps(_mm256_castps256_ps128(Roots), _mm256_extractf128_ps(Roots, 1));
  E4 = _mm_add_ps(E4, _mm_movehl_ps(E4, E4));
  E4 = _mm_add_ss(E4, _mm_movehdup_ps(E4));
  return static_cast<double>(F) - static_cast<double>(_mm_cvtss_f32(E4));
}

LM_NB_AVX2 inline __m256i AbsDiff(__m256i A, __m256i B) {
  return _mm256_or_si256(_mm256_subs_epu8(A, B), _mm256_subs_epu8(B, A));
}

LM_NB_AVX2 inline __m256i Load32(const uint8_t* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }

// The channel bytes I .. I + 31 whose sum of the eight city-block terms
// exceeds the channel limit, as a bit mask.
LM_NB_AVX2 inline uint32_t JaggyBigChannels(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t I) {
  const __m256i V = Load32(Mid + I);
  __m256i Sum = _mm256_adds_epu8(AbsDiff(Load32(Up + I - 3), V), AbsDiff(Load32(Up + I), V));
  Sum = _mm256_adds_epu8(Sum, _mm256_adds_epu8(AbsDiff(Load32(Up + I + 3), V), AbsDiff(Load32(Mid + I - 3), V)));
  Sum = _mm256_adds_epu8(Sum, _mm256_adds_epu8(AbsDiff(Load32(Mid + I + 3), V), AbsDiff(Load32(Down + I - 3), V)));
  Sum = _mm256_adds_epu8(Sum, _mm256_adds_epu8(AbsDiff(Load32(Down + I), V), AbsDiff(Load32(Down + I + 3), V)));
  // Bytes at most the limit give 0 after the saturating subtraction.
  const __m256i Small = _mm256_cmpeq_epi8(_mm256_subs_epu8(Sum, _mm256_set1_epi8(static_cast<char>(JaggyChannelLimit))),
                                          _mm256_setzero_si256());
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(Small));
}

// JaggyBlendPixel in vector registers, the same arithmetic: the channel
// sums of the window as 16-bit lanes, S x one ninth in double rounded to
// single, the blend in double; when g is not a power of two and a channel's
// blend lies within 1e-9 of a half, JaggyBlendPixel decides.
LM_NB_AVX2 void JaggyBlendPixelAvx2(const uint8_t* const Rows[3], uint8_t* Out, int32_t I, double G,
                                    long double GL, bool PowerOfTwo) {
  const __m256i Columns = _mm256_add_epi16(_mm256_add_epi16(Load16(Rows[0] + I - 3), Load16(Rows[1] + I - 3)),
                                           Load16(Rows[2] + I - 3));  // lanes 0 .. 8
  const __m128i Lo = _mm256_castsi256_si128(Columns), Hi = _mm256_extracti128_si256(Columns, 1);
  // Lanes 0 .. 2: the left, centre and right columns of blue, green, red.
  const __m128i S = _mm_add_epi16(_mm_add_epi16(Lo, _mm_srli_si128(Lo, 6)), _mm_alignr_epi8(Hi, Lo, 12));
  const __m256d Sd = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(S));
  const __m256d M = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(Sd, _mm256_set1_pd(static_cast<double>(OneNinth)))));
  const __m128i Centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[1] + I));
  const __m256d V = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(Centre));
  const __m256d B = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(1.0 - G), V), _mm256_mul_pd(_mm256_set1_pd(G), M));
  if (!PowerOfTwo) {
    const __m256d Off = _mm256_sub_pd(_mm256_sub_pd(B, _mm256_floor_pd(B)), _mm256_set1_pd(0.5));
    const __m256d Abs = _mm256_andnot_pd(_mm256_set1_pd(-0.0), Off);
    if ((_mm256_movemask_pd(_mm256_cmp_pd(Abs, _mm256_set1_pd(1e-9), _CMP_LT_OQ)) & 7) != 0) {
      JaggyBlendPixel(Rows, Out, I, GL, false);
      return;
    }
  }
  const __m128i R = _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(B, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
  const uint32_t Packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(R, R), R)));
  Out[0] = static_cast<uint8_t>(Packed);
  Out[1] = static_cast<uint8_t>(Packed >> 8);
  Out[2] = static_cast<uint8_t>(Packed >> 16);
}

// The listed pixels (bytes Cand[0 .. Count - 1]): measured four at a time
// without a branch, so that the four long chains of square roots and sums
// overlap, then blended where the test passes.
LM_NB_AVX2 void JaggyTestAvx2(const uint8_t* const Rows[3], uint8_t* Out, const int32_t* Cand, int32_t Count,
                              uint8_t Range, bool Every, long double G, bool PowerOfTwo) {
  for (int32_t K = 0; K < Count; K += 4) {
    const int32_t N = std::min<int32_t>(4, Count - K);
    int32_t F[4];
    double Diff[4];
    for (int32_t L = 0; L < 4; ++L) Diff[L] = JaggyMeasureAvx2(Rows, Cand[K + (L < N ? L : 0)], F[L]);
    for (int32_t L = 0; L < N; ++L) {
      const int32_t P = Cand[K + L];
      if (F[L] <= JaggyQuietLimit || Diff[L] < 126.99) continue;
      if (!Every && !PixelInRange(Rows[1] + P, Range)) continue;
      if (Diff[L] > 127.01 || JaggyBlendsExact(Rows, P))
        JaggyBlendPixelAvx2(Rows, Out + P, P, static_cast<double>(G), G, PowerOfTwo);
    }
  }
}

// A whole row of at least 32 channel bytes. Per 32 channel bytes, the eight
// city-block terms are summed with unsigned saturation (a sum above 255
// stays above the limit), and the pixels with a channel above the limit are
// listed, each once (Cand: room for one entry per pixel), then tested.
LM_NB_AVX2 void JaggyRowAvx2(const uint8_t* const Rows[3], uint8_t* Out, int32_t Bytes, uint8_t Range, bool Every,
                             long double G, bool PowerOfTwo, const uint8_t* Ahead, int32_t* Cand) {
  const uint8_t *Up = Rows[0], *Mid = Rows[1], *Down = Rows[2];
  int32_t Next = 0;  // the first pixel's byte not yet listed
  int32_t Count = 0;
  for (int32_t Start = 0; Start < Bytes; Start += 32) {
    if (Ahead && (Start & 63) == 0) _mm_prefetch(reinterpret_cast<const char*>(Ahead + Start), _MM_HINT_T0);
    const int32_t I = Start + 32 <= Bytes ? Start : Bytes - 32;  // the last group overlaps the one before
    uint32_t Big = JaggyBigChannels(Up, Mid, Down, I);
    while (Big != 0) {
      const int32_t Byte = I + __builtin_ctz(Big);
      const int32_t P = Byte - Byte % 3;  // the pixel's first byte
      if (P >= Next) {
        Cand[Count++] = P;
        Next = P + 3;
      }
      const int32_t Past = P + 3 - I;  // clear the pixel's bits
      Big = Past >= 32 ? 0 : Big & ~((1u << Past) - 1);
    }
  }
  JaggyTestAvx2(Rows, Out, Cand, Count, Range, Every, G, PowerOfTwo);
}
#endif

// Per channel byte, the city-block distances to the eight neighbours.
void CityBlockRow(const uint8_t* const Rows[3], uint16_t* A, int32_t Bytes) {
  int32_t I = 0;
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
  const bool PowerOfTwo = IsPowerOfTwoOrZero(G);
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const bool Every = RangeTakesEveryPixel(Range);
  TRowProgress Rows(H, Progress);
  // The AVX-512 form (jaggies_avx512.cpp) takes rows of one step (21
  // pixels) or more.
  if (JaggyAvx512() && W >= 21) {
    JaggyPictureAvx512(Bitmap, Range, Every, G, Rows);
    return true;
  }
  const bool Avx2 = NeighbourAvx2() && 3 * int64_t{W} >= 32;
  TWindow3Rows Window(Bitmap);
  std::vector<uint16_t> CityBlock(Avx2 ? 0 : static_cast<size_t>(W) * 3 + 16);
  std::vector<int32_t> Candidates(Avx2 ? static_cast<size_t>(W) : 0);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    const uint8_t* Lines[3] = {Window.Up(), Window.Mid(), Window.Down()};
    uint8_t* Out = Bitmap.ScanLine(Y);
#if LM_NB_HAS_AVX2_FORMS
    if (Avx2) {
      // Ahead: the row the window copies next, fetched into the cache
      // meanwhile.
      JaggyRowAvx2(Lines, Out, 3 * W, Range, Every, G, PowerOfTwo, Y + 2 < H ? Bitmap.ScanLine(Y + 2) : nullptr,
                   Candidates.data());
      continue;
    }
#endif
    CityBlockRow(Lines, CityBlock.data(), 3 * W);
    auto Visit = [&](int32_t X) {
      const int32_t I = 3 * X;
      if (CityBlock[I] + CityBlock[I + 1] + CityBlock[I + 2] <= JaggyQuietLimit) return;
      if (!Every && !PixelInRange(Lines[1] + I, Range)) return;
      if (JaggyBlends(Lines, I)) JaggyBlendPixel(Lines, Out + I, I, G, PowerOfTwo);
    };
    // A pixel above the limit has a channel above a third of it: sixteen
    // channel bytes at a time, only those with one are visited (each pixel
    // once, in order).
    int32_t I = 0, Next = 0;  // Next: the first pixel not yet visited
#if defined(__SSE2__)
    const __m128i Third = _mm_set1_epi16(JaggyChannelLimit);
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

// The number of set bits of each byte.
struct TBitCounts {
  uint8_t Of[256];
  constexpr TBitCounts() : Of{} {
    for (int32_t B = 0; B < 256; ++B) Of[B] = static_cast<uint8_t>((B & 1) + (B >> 1 & 1) + (B >> 2 & 1) + (B >> 3 & 1) +
                                                                   (B >> 4 & 1) + (B >> 5 & 1) + (B >> 6 & 1) + (B >> 7));
  }
};
constexpr TBitCounts MarkedInByte;

bool JaggyEdgeRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const long double G = BlendFactor(Amount);
  // The edge picture: a copy, edge-enhanced with the same range, made 1-bit
  // by the bitmap's own conversion (the nearer of black and white).
  std::unique_ptr<TBitmap> Edges = CloneBitmap(Bitmap);
  EdgeEnhance5x5(*Edges, 15, Range);
  Edges->SetPixelFormat(pf1bit);
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  // "One of the nine window bits is set" is the 3 by 3 dilation of the edge
  // picture: the OR of the three rows (outside rows replaced by the centre's,
  // which adds nothing new), then each bit ORed with its left and right
  // neighbours (an outside column reads the centre's bit, already counted),
  // a byte of eight pixels at a time. Bits past the last pixel are cleared
  // first, so they cannot mark pixel W - 1.
  const int32_t NBytes = W > 0 ? (W + 7) / 8 : 0;
  const uint8_t LastMask = static_cast<uint8_t>(0xFFu << ((8 - W % 8) % 8));
  std::vector<uint8_t> Or(static_cast<size_t>(NBytes) + 2, 0), Near(static_cast<size_t>(NBytes), 0);
  // Rows with many marked pixels are blended whole by SoftBlend's row forms
  // (the same exact bytes) into Soft and the marked pixels copied from it;
  // rows with few blend those pixels one by one.
  const bool Avx2 = NeighbourAvx2();
  const bool PowerOfTwo = IsPowerOfTwoOrZero(G);
  const bool Every = RangeTakesEveryPixel(Range);
  std::vector<uint8_t> Soft(3 * static_cast<size_t>(W > 0 ? W : 0) + 64);
  // (Amounts 0 .. 100 all take the shortcut.)
  TSoftRows Blend(W, G, Avx2, true);
  TWindow3Rows Window(Bitmap);
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    const uint8_t* const B0 = Edges->ScanLine(Y > 0 ? Y - 1 : Y);
    const uint8_t* const B1 = Edges->ScanLine(Y);
    const uint8_t* const B2 = Edges->ScanLine(Y + 1 < H ? Y + 1 : Y);
    uint8_t* const O = Or.data() + 1;  // O[-1] and O[NBytes] stay 0
    for (int32_t I = 0; I < NBytes; ++I) O[I] = static_cast<uint8_t>(B0[I] | B1[I] | B2[I]);
    if (NBytes > 0) O[NBytes - 1] &= LastMask;
    for (int32_t I = 0; I < NBytes; ++I) {
      const uint32_t V = O[I];
      Near[I] = static_cast<uint8_t>(V | (V >> 1) | (V << 1) | (uint32_t{O[I - 1]} << 7) | (uint32_t{O[I + 1]} >> 7));
    }
    if (NBytes > 0) Near[NBytes - 1] &= LastMask;
    // Marked pixels of the row, counted by eight-bit table (the baseline
    // has no population-count instruction).
    int32_t Count = 0;
    for (int32_t I = 0; I < NBytes; ++I) Count += MarkedInByte.Of[Near[I]];
    if (Count == 0) continue;
    const uint8_t* Lines[3] = {Window.Up(), Window.Mid(), Window.Down()};
    uint8_t* Out = Bitmap.ScanLine(Y);
    const bool WholeRow = 8 * Count >= W;
    if (WholeRow) Blend.Row(Lines, Soft.data(), nullptr);
    for (int32_t I = 0; I < NBytes; ++I) {
      uint32_t Marked = Near[I];
      if (Every && WholeRow && Marked == 0xFFu) {  // eight whole pixels (the last byte is masked)
        std::memcpy(Out + 24 * I, Soft.data() + 24 * I, 24);
        continue;
      }
      while (Marked != 0) {
        // The highest bit is the leftmost pixel of the byte.
        const int32_t Bit = 31 - __builtin_clz(Marked);
        Marked &= ~(1u << Bit);
        const int32_t P = 3 * (8 * I + 7 - Bit);
        if (!Every && !PixelInRange(Lines[1] + P, Range)) continue;
        if (WholeRow) {
          Out[P] = Soft[P];
          Out[P + 1] = Soft[P + 1];
          Out[P + 2] = Soft[P + 2];
        } else {
          SoftPixel(Lines, Out, P, G, Avx2, PowerOfTwo);
        }
      }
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

bool JaggyBlendsByRule(const uint8_t* const Rows[3], int32_t I) { return JaggyBlendsExact(Rows, I); }

bool ReduceJaggies(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return JaggyRun(Bitmap, Amount, Range, Progress);
}

bool ReduceJaggiesBatch(TBitmap& Bitmap, int32_t Amount) { return JaggyRun(Bitmap, Amount, rbAll, {}); }

bool ReduceJaggiesOnEdges(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return JaggyEdgeRun(Bitmap, Amount, Range, Progress);
}

bool SoftenBitmap(TBitmap& Bitmap, int32_t Amount) { return SoftenRun(Bitmap, Amount); }
