// Sharpening with the 3 by 3 Laplacian, focus against the four diagonal
// neighbours and edge emphasis with the 5 by 3 edge kernel, each with its
// batch form (and the Laplacian with a quiet one).
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <cstring>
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
#include "imageproc/VCLImageUtils_lumora/sharpen_rows.h"
#include "imageproc/VCLImageUtils_lumora/window3.h"
#include "platform/mathx.h"

namespace {

bool Is24Bit(const TBitmap& Bitmap) { return Bitmap.PixelFormat() == pf24bit; }

// ---- Laplacian ----
//
// Result = FloatToByte(amount (9v - S) + v) with S the 3 by 3 sum. The
// single amount has 24 significant bits and |9v - S| <= 2040 has 11, so the
// product is exact in double as it is in extended. Adding v keeps it exact
// while amount >= 2^-19 (the sum spans at most 11 + 42 bits); below that the
// product is under 0.004 in size and cannot move v across a half, so either
// sum rounds to v. Double arithmetic with the processor's round-to-nearest-
// even conversion therefore gives the extended result's byte everywhere.

// Faster exact forms for most amounts. When the amount a is not a multiple
// of 2^-11, a d is never a half-integer for |d| <= 2040 (a = m 2^-s with m
// odd and s >= 12 would need 2^(s-1) >= 2048 to divide d), so the result is
// FloatToByte(v + R(d)) with R(d) = round(a d), and R can come from integer
// arithmetic on d in 16-bit lanes:
//  * one rounding multiply, R = (d Q + 2^14) >> 15 (arithmetic shift), where
//    a 15-bit Q is close enough to a 2^15 (0.1 and 0.05 are);
//  * else one high multiply with K more fraction bits, R = ((d Q) >> 16 +
//    2^(K-1)) >> K, where a 16-bit signed Q is close enough to a 2^(16+K)
//    (0.07 is, with K = 2: Q = 18351 lies just above 0.07 2^18, the side
//    that rounds the products just above a half, such as 50 a, upwards);
//  * else a fixed-point product with K fraction bits from two multiplies:
//    Q = Qh 2^16 + Ql with Ql signed, P = d Qh + ((d Ql) >> 16) =
//    floor(d Q / 2^16), R = (P + 2^(K-1)) >> K (nested floors by powers of
//    two combine exactly).
// A candidate is taken only after checking every d from -2040 to 2040
// against the exact product (a d is exact in double); else the double form.
// TLaplaceKind and TLaplacePlan are in sharpen_rows.h.

constexpr int32_t LaplaceMaxD = 2040;

template <class TFn>
bool RoundsLikeTheProduct(double A, TFn Fast) {
  for (int32_t D = -LaplaceMaxD; D <= LaplaceMaxD; ++D)
    if (Fast(D) != static_cast<int64_t>(std::nearbyint(A * D))) return false;  // A D is exact, never a half
  return true;
}

TLaplacePlan LaplacePlanFor(float Amount) {
  TLaplacePlan Plan;
  const double A = Amount;
  if (!(A > 0 && A < 1) || std::ldexp(A, 11) == std::floor(std::ldexp(A, 11))) return Plan;
  const double Scaled15 = std::ldexp(A, 15);
  for (const double Qd : {std::nearbyint(Scaled15), std::ceil(Scaled15), std::floor(Scaled15)}) {
    if (!(Qd >= 1 && Qd <= 32767)) continue;
    const int64_t Q = static_cast<int64_t>(Qd);
    // The lanes' product d Q stays within 32 bits and the result within 16.
    if (RoundsLikeTheProduct(A, [Q](int64_t D) { return (D * Q + (1 << 14)) >> 15; })) {
      Plan.Kind = TLaplaceKind::Rounding;
      Plan.Q = static_cast<int16_t>(Q);
      return Plan;
    }
  }
  for (int32_t K = 14; K >= 1; --K) {
    const double Scaled = std::ldexp(A, 16 + K);  // exact
    for (const double Qd : {std::ceil(Scaled), std::floor(Scaled), std::nearbyint(Scaled)}) {
      if (!(Qd >= 1 && Qd <= 32767)) continue;
      const int64_t Q = static_cast<int64_t>(Qd);
      const int64_t Half = int64_t{1} << (K - 1);
      // (d Q) >> 16 lies within |d| Q / 2^16 + 1 <= 1021: adding Half stays
      // within 16 bits for every K up to 14.
      if (RoundsLikeTheProduct(A, [=](int64_t D) { return (((D * Q) >> 16) + Half) >> K; })) {
        Plan.Kind = TLaplaceKind::HighShift;
        Plan.Q = static_cast<int16_t>(Q);
        Plan.Shift = K;
        return Plan;
      }
    }
  }
  for (int32_t K = 14; K >= 1; --K) {
    const double Scaled = std::ldexp(A, 16 + K);  // exact
    for (const double Qd : {std::ceil(Scaled), std::floor(Scaled), std::nearbyint(Scaled)}) {
      const int64_t Q = static_cast<int64_t>(Qd);
      const int64_t Qh = (Q + 32768) >> 16;  // so that Ql lies in -32768 .. 32767
      const int64_t Ql = Q - Qh * 65536;
      if (Qh > 32767) continue;
      const int64_t Half = int64_t{1} << (K - 1);
      // Each lane's P + 2^(K-1) must be a 16-bit signed value: then the
      // wrapping low product d Qh and the sums are exact.
      bool Fits = true;
      for (int64_t D : {int64_t{-LaplaceMaxD}, int64_t{LaplaceMaxD}}) {
        const int64_t P = D * Qh + ((D * Ql) >> 16);
        Fits = Fits && P >= -32768 && P + Half <= 32767;
      }
      if (!Fits) continue;
      if (RoundsLikeTheProduct(A, [=](int64_t D) { return (D * Qh + ((D * Ql) >> 16) + Half) >> K; })) {
        Plan.Kind = TLaplaceKind::FixedPoint;
        Plan.Qh = static_cast<int16_t>(Qh);
        Plan.Ql = static_cast<int16_t>(Ql);
        Plan.Shift = K;
        return Plan;
      }
    }
  }
  return Plan;
}

// The AVX2 whole-row form (the AVX-512 one, in sharpen_avx512.cpp, works
// in one pass) for rows of at least 32 channel bytes, in chunks that
// stay in the first-level cache. Pass 1 widens each source byte once and
// stores, per channel byte, the column sum of the three rows and the centre
// row's value as 16-bit lanes; pass 2 adds three column sums for the 3 by 3
// sum S (at most 2295), so no byte is widened nine times. Pass 2 writes
// groups of 32 bytes at addresses aligned to 32 in the row written, with one
// more group at each end of the row that overlaps its neighbour (the same
// bytes twice); the scratch lanes are aligned with those groups.
constexpr int32_t LaplaceChunk = 2048;
// Scratch lanes per array: a chunk spans fewer than LaplaceChunk + 64
// bytes, plus up to 19 lanes before it, three after and one vector step.
constexpr size_t LaplaceScratch = LaplaceChunk + 128;

#if LM_NB_HAS_AVX2_FORMS
LM_NB_AVX2 inline __m256i Load16(const uint8_t* P) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
}

LM_NB_AVX2 inline __m256i LoadLanes(const int16_t* P) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}

// Four int32 lanes to doubles: a x d + v (the same product and sum as the
// SSE2 form), converted with ties to even.
LM_NB_AVX2 inline __m128i LaplaceBlend4(__m256d A, __m128i D32, __m128i V32) {
  return _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(A, _mm256_cvtepi32_pd(D32)), _mm256_cvtepi32_pd(V32)));
}

// Pass 1: sixteen lanes of column sums and centre values from channel byte
// P, stored at lane L of the scratch.
LM_NB_AVX2 inline void LaplaceColumn16(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t P,
                                       int16_t* Col, int16_t* Val, int32_t L) {
  const __m256i M = Load16(Mid + P);
  const __m256i C = _mm256_add_epi16(_mm256_add_epi16(Load16(Up + P), M), Load16(Down + P));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Col + L), C);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Val + L), M);
}

// Pass 1 for scratch lanes 0 .. 16 N - 1, lane L for channel byte Base + L.
// The padded rows start at byte -3, so a first step that would read before
// it reads from -3 instead (the lanes it stores twice get the same values).
// Ahead, when not null, is fetched into the cache a line at a time.
LM_NB_AVX2 void LaplaceColumns(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t Base, int32_t N,
                               int16_t* Col, int16_t* Val, const uint8_t* Ahead) {
  int32_t S = 0;
  if (Base < -3) {
    LaplaceColumn16(Up, Mid, Down, -3, Col, Val, -3 - Base);
    S = 1;
  }
  // Four steps (one cache line of the rows) at a time.
  for (; S + 4 <= N; S += 4) {
    if (Ahead) _mm_prefetch(reinterpret_cast<const char*>(Ahead + Base + 16 * S + 64), _MM_HINT_T0);
    for (int32_t Q = 0; Q < 64; Q += 16) LaplaceColumn16(Up, Mid, Down, Base + 16 * S + Q, Col, Val, 16 * S + Q);
  }
  for (; S < N; ++S) LaplaceColumn16(Up, Mid, Down, Base + 16 * S, Col, Val, 16 * S);
}

// A plan's constants in vector registers (the scratch stores may alias
// anything, so the loops read locals).
struct TLaplaceVectors {
  __m256i Q, Qh, Ql, Half;
  __m128i Shift;
  __m256d A;
};

LM_NB_AVX2 inline TLaplaceVectors LaplaceVectorsOf(const TLaplacePlan& Plan, double Amount) {
  TLaplaceVectors V;
  V.Q = _mm256_set1_epi16(Plan.Q);
  V.Qh = _mm256_set1_epi16(Plan.Qh);
  V.Ql = _mm256_set1_epi16(Plan.Ql);
  V.Half = _mm256_set1_epi16(static_cast<int16_t>(Plan.Shift > 0 ? 1 << (Plan.Shift - 1) : 0));
  V.Shift = _mm_cvtsi32_si128(Plan.Shift);
  V.A = _mm256_set1_pd(Amount);
  return V;
}

// Sixteen results as 16-bit lanes (-2040 .. 2295) from the column sums at
// Col[-3], Col[0], Col[3] and the centre values at Val[0].
template <TLaplaceKind Kind>
LM_NB_AVX2 inline __m256i LaplaceLanes(const int16_t* Col, const int16_t* Val, const TLaplaceVectors& K) {
  const __m256i V = LoadLanes(Val);
  const __m256i S = _mm256_add_epi16(_mm256_add_epi16(LoadLanes(Col - 3), LoadLanes(Col)), LoadLanes(Col + 3));
  const __m256i D = _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(V, 3), V), S);  // 9 v - S
  if constexpr (Kind == TLaplaceKind::Rounding) {
    return _mm256_add_epi16(V, _mm256_mulhrs_epi16(D, K.Q));
  } else if constexpr (Kind == TLaplaceKind::HighShift) {
    return _mm256_add_epi16(V, _mm256_sra_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(D, K.Q), K.Half), K.Shift));
  } else if constexpr (Kind == TLaplaceKind::FixedPoint) {
    const __m256i P = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(D, K.Qh), _mm256_mulhi_epi16(D, K.Ql)),
                                       K.Half);
    return _mm256_add_epi16(V, _mm256_sra_epi16(P, K.Shift));
  } else {
    const __m256i DLo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(D));
    const __m256i DHi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(D, 1));
    const __m256i VLo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(V));
    const __m256i VHi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(V, 1));
    const __m128i R0 = LaplaceBlend4(K.A, _mm256_castsi256_si128(DLo), _mm256_castsi256_si128(VLo));
    const __m128i R1 = LaplaceBlend4(K.A, _mm256_extracti128_si256(DLo, 1), _mm256_extracti128_si256(VLo, 1));
    const __m128i R2 = LaplaceBlend4(K.A, _mm256_castsi256_si128(DHi), _mm256_castsi256_si128(VHi));
    const __m128i R3 = LaplaceBlend4(K.A, _mm256_extracti128_si256(DHi, 1), _mm256_extracti128_si256(VHi, 1));
    return _mm256_set_m128i(_mm_packs_epi32(R2, R3), _mm_packs_epi32(R0, R1));
  }
}

// Thirty-two channel bytes from lane O of the scratch on.
template <TLaplaceKind Kind>
LM_NB_AVX2 inline void LaplaceGroup(const int16_t* Col, const int16_t* Val, int32_t O, const TLaplaceVectors& K,
                                    uint8_t* To) {
  const __m256i Y0 = LaplaceLanes<Kind>(Col + O, Val + O, K);
  const __m256i Y1 = LaplaceLanes<Kind>(Col + O + 16, Val + O + 16, K);
  // The unsigned pack clamps to 0 .. 255 as FloatToByte does; it works
  // within 128-bit halves, so the quarters are put back in order.
  const __m256i Out = _mm256_permute4x64_epi64(_mm256_packus_epi16(Y0, Y1), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(To), Out);
}

template <TLaplaceKind Kind>
LM_NB_AVX2 void LaplaceRowAvx2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To,
                               int32_t Bytes, const TLaplacePlan& Plan, double Amount, int16_t* Col,
                               int16_t* Val, const uint8_t* Ahead) {
  const TLaplaceVectors K = LaplaceVectorsOf(Plan, Amount);
  const int32_t Lead = static_cast<int32_t>((32 - (reinterpret_cast<uintptr_t>(To) & 31)) & 31);
  for (int32_t C0 = 0; C0 < Bytes;) {
    // The chunk's aligned groups start at First (the first chunk also has a
    // group at 0 when the row does not start aligned); the last chunk takes
    // the rest, at least 32 bytes, and ends with a group at Bytes - 32.
    const int32_t First = C0 == 0 ? Lead : C0;
    const int32_t C1 = Bytes - (First + LaplaceChunk) < 32 ? Bytes : First + LaplaceChunk;
    // Base = First (mod 16) and at most C0 - 3.
    const int32_t Base = First - 16 * ((First - C0 + 3 + 15) / 16);
    LaplaceColumns(Up, Mid, Down, Base, (C1 + 3 - Base + 15) / 16, Col, Val, Ahead);
    if (First > C0) LaplaceGroup<Kind>(Col, Val, C0 - Base, K, To + C0);
    int32_t I = First;
    for (; I + 32 <= C1; I += 32) LaplaceGroup<Kind>(Col, Val, I - Base, K, To + I);
    if (I < C1) LaplaceGroup<Kind>(Col, Val, C1 - 32 - Base, K, To + C1 - 32);
    C0 = C1;
  }
}

LM_NB_AVX2 void LaplaceRowAvx2Any(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To,
                                  int32_t Bytes, const TLaplacePlan& Plan, double Amount, int16_t* Col,
                                  int16_t* Val, const uint8_t* Ahead) {
  switch (Plan.Kind) {
    case TLaplaceKind::Rounding:
      return LaplaceRowAvx2<TLaplaceKind::Rounding>(Up, Mid, Down, To, Bytes, Plan, Amount, Col, Val, Ahead);
    case TLaplaceKind::HighShift:
      return LaplaceRowAvx2<TLaplaceKind::HighShift>(Up, Mid, Down, To, Bytes, Plan, Amount, Col, Val, Ahead);
    case TLaplaceKind::FixedPoint:
      return LaplaceRowAvx2<TLaplaceKind::FixedPoint>(Up, Mid, Down, To, Bytes, Plan, Amount, Col, Val, Ahead);
    case TLaplaceKind::Double:
      return LaplaceRowAvx2<TLaplaceKind::Double>(Up, Mid, Down, To, Bytes, Plan, Amount, Col, Val, Ahead);
  }
}
#endif

// One row: Up, Mid, Down are padded window rows, To the row written. Col
// and Val are the AVX2 form's scratch (LaplaceScratch lanes each); Ahead,
// when not null, the picture row that the window copies next, fetched into
// the cache while this row is worked on.
void LaplaceRow(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To, int32_t Width,
                uint8_t Range, bool Every, double Amount, bool Avx2, const TLaplacePlan& Plan, int16_t* Col,
                int16_t* Val, const uint8_t* Ahead) {
  const int32_t Bytes = 3 * Width;
  auto Scalar = [&](int32_t I) {
    const int32_t S = Up[I - 3] + Up[I] + Up[I + 3] + Mid[I - 3] + Mid[I] + Mid[I + 3] + Down[I - 3] + Down[I] +
                      Down[I + 3];
    const int32_t V = Mid[I];
    const double R = Amount * static_cast<double>(9 * V - S) + static_cast<double>(V);
    return FloatToByte(R);
  };
  if (!Every) {
    for (int32_t X = 0; X < Width; ++X) {
      const int32_t I = 3 * X;
      if (!PixelInRange(Mid + I, Range)) continue;
      for (int32_t C = 0; C < 3; ++C) To[I + C] = Scalar(I + C);
    }
    return;
  }
#if LM_NB_HAS_AVX2_FORMS
  if (Avx2 && Bytes >= 32) {
    LaplaceRowAvx2Any(Up, Mid, Down, To, Bytes, Plan, Amount, Col, Val, Ahead);
    return;
  }
#else
  (void)Avx2;
  (void)Plan;
  (void)Col;
  (void)Val;
  (void)Ahead;
#endif
  int32_t I = 0;
#if defined(__SSE2__)
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Nine = _mm_set1_epi16(9);
  const __m128d A = _mm_set1_pd(Amount);
  auto Load = [&Zero](const uint8_t* P) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)), Zero);
  };
  // Four int32 lanes to doubles: a x d + v, converted with ties to even.
  auto Blend4 = [&A](__m128i D32, __m128i V32) {
    const __m128d DLo = _mm_cvtepi32_pd(D32), DHi = _mm_cvtepi32_pd(_mm_shuffle_epi32(D32, 0x4E));
    const __m128d VLo = _mm_cvtepi32_pd(V32), VHi = _mm_cvtepi32_pd(_mm_shuffle_epi32(V32, 0x4E));
    const __m128i RLo = _mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(A, DLo), VLo));
    const __m128i RHi = _mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(A, DHi), VHi));
    return _mm_unpacklo_epi64(RLo, RHi);
  };
  for (; I + 8 <= Bytes; I += 8) {
    const __m128i V = Load(Mid + I);
    __m128i S = _mm_add_epi16(_mm_add_epi16(Load(Up + I - 3), Load(Up + I)), Load(Up + I + 3));
    S = _mm_add_epi16(S, _mm_add_epi16(_mm_add_epi16(Load(Mid + I - 3), V), Load(Mid + I + 3)));
    S = _mm_add_epi16(S, _mm_add_epi16(_mm_add_epi16(Load(Down + I - 3), Load(Down + I)), Load(Down + I + 3)));
    const __m128i D = _mm_sub_epi16(_mm_mullo_epi16(V, Nine), S);  // -2040 .. 2040
    // Sign-extend d and zero-extend v to 32 bits.
    const __m128i DLo = _mm_srai_epi32(_mm_unpacklo_epi16(D, D), 16);
    const __m128i DHi = _mm_srai_epi32(_mm_unpackhi_epi16(D, D), 16);
    const __m128i VLo = _mm_unpacklo_epi16(V, Zero), VHi = _mm_unpackhi_epi16(V, Zero);
    // Results lie in -2040 .. 2295: the signed pack keeps them, the unsigned
    // one clamps to 0 .. 255 as FloatToByte does.
    const __m128i R16 = _mm_packs_epi32(Blend4(DLo, VLo), Blend4(DHi, VHi));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(To + I), _mm_packus_epi16(R16, R16));
  }
#endif
  for (; I < Bytes; ++I) To[I] = Scalar(I);
}

int16_t* AlignLanes(int16_t* P) {
  return P + ((32 - (reinterpret_cast<uintptr_t>(P) & 31)) & 31) / sizeof(int16_t);
}

bool LaplaceRun(TBitmap& Bitmap, uint8_t Range, const TProgressCallback* Progress, float Amount) {
  if (!Is24Bit(Bitmap) || !(Amount >= 0.0f && Amount <= 1.0f)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  TRowProgress Rows(H, Progress ? *Progress : TProgressCallback());
  const bool Every = RangeTakesEveryPixel(Range);
  const bool Avx2 = NeighbourAvx2() && Every && 3 * int64_t{W} >= 32;
  const TLaplacePlan Plan = Avx2 ? LaplacePlanFor(Amount) : TLaplacePlan();
  // The AVX-512 form takes the integer plans; the double one stays on AVX2.
  if (Avx2 && LaplaceAvx512Allowed() && LaplaceAvx512Available() && Plan.Kind != TLaplaceKind::Double &&
      3 * int64_t{W} >= 64) {
    LaplacePictureAvx512(Bitmap, Plan, Rows);
    return true;
  }
  TWindow3Rows Window(Bitmap);
  // Two scratch arrays for the AVX2 form, each aligned to 32 bytes.
  std::vector<int16_t> Scratch(Avx2 ? 2 * LaplaceScratch + 16 : 0);
  int16_t* Col = AlignLanes(Scratch.data());
  int16_t* Val = Avx2 ? Col + LaplaceScratch : nullptr;
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    LaplaceRow(Window.Up(), Window.Mid(), Window.Down(), Bitmap.ScanLine(Y), W, Range, Every, Amount, Avx2, Plan,
               Col, Val, Avx2 && Y + 2 < H ? Bitmap.ScanLine(Y + 2) : nullptr);
  }
  return true;
}

// ---- the general window filters ----

// Reads a window from a copy of the picture with the replacement rule: a row
// or column outside the picture becomes the centre's own.
class TWindowReader {
 public:
  explicit TWindowReader(TBmpData24& Source) : FSource(Source) {}
  const uint8_t* At(int32_t X, int32_t Y, int32_t Dx, int32_t Dy) const {
    int32_t Xx = X + Dx, Yy = Y + Dy;
    if (Xx < 0 || Xx >= FSource.Width) Xx = X;
    if (Yy < 0 || Yy >= FSource.Height) Yy = Y;
    return FSource.PixelPtr(Xx, Yy);
  }

 private:
  TBmpData24& FSource;
};

// Runs Fn(Window, X, Y, Centre, Out) for every pixel in the range, reading a
// clone and writing Bitmap.
template <class TFn>
void FilterFromClone(TBitmap& Bitmap, uint8_t Range, const TProgressCallback& Progress, TFn Fn) {
  std::unique_ptr<TBitmap> Clone = CloneBitmap(Bitmap);
  TBmpData24 Source(*Clone);
  TBmpData24 Target(Bitmap);
  const TWindowReader Window(Source);
  TRowProgress Rows(Target.Height, Progress);
  for (int32_t Y = 0; Y < Target.Height; ++Y) {
    Rows.Row(Y);
    for (int32_t X = 0; X < Target.Width; ++X) {
      const uint8_t* Centre = Source.PixelPtr(X, Y);
      if (!PixelInRange(Centre, Range)) continue;
      Fn(Window, X, Y, Centre, Target.PixelPtr(X, Y));
    }
  }
}

// ---- focus ----

// The focus kernel, rows y - 1 .. y + 1, columns x - 1 .. x + 1; zero
// weights are not read.
constexpr int32_t FocusKernel[3][3] = {{-1, 0, -1}, {0, 4, 0}, {-1, 0, -1}};

bool FocusRun(TBitmap& Bitmap, uint8_t Range, const TProgressCallback& Progress, float Amount) {
  if (!Is24Bit(Bitmap) || !(Amount >= 0.0f && Amount <= 100.0f)) return false;
  const long double F = ToSingle(static_cast<long double>(Amount) / 100.0L);
  FilterFromClone(Bitmap, Range, Progress,
                  [F](const TWindowReader& Window, int32_t X, int32_t Y, const uint8_t* Centre, uint8_t* Out) {
                    for (int32_t Ch = 0; Ch < 3; ++Ch) {
                      int32_t C = 0;
                      for (int32_t Dy = -1; Dy <= 1; ++Dy)
                        for (int32_t Dx = -1; Dx <= 1; ++Dx) {
                          const int32_t Weight = FocusKernel[Dy + 1][Dx + 1];
                          if (Weight != 0) C += Weight * Window.At(X, Y, Dx, Dy)[Ch];
                        }
                      Out[Ch] = FloatToByte(F * static_cast<long double>(C) + static_cast<long double>(Centre[Ch]));
                    }
                  });
  return true;
}

// ---- edge emphasis ----

// Rows y - 1 .. y + 1, columns x - 2 .. x + 2; the weights add up to 18.
constexpr int32_t EdgeKernel[3][5] = {{-2, -3, -4, -3, -2}, {-3, -4, 60, -4, -3}, {-2, -3, -4, -3, -2}};

// The whole sum is exact in double: t and u are singles (24 significant
// bits), v has 8 and |C| <= 60 x 255 = 15300 has 14, so both products are
// exact in double; u >= 0.001 > 2^-10 and |t| >= 0.02 > 2^-6 (or t = 0) put
// both products on multiples of 2^-33, and |t v + u C| < 2^12, so their sum
// spans at most 45 bits and is exact too. Double arithmetic therefore gives
// the very value the extended form rounds, and the same byte.
//
// C by columns: the rows above and below carry the same weights, so with
// P = above + below and M the centre row,
//   C = -2 (P[x-2] + P[x+2]) - 3 (P[x-1] + P[x+1]) - 4 P[x]
//       - 3 (M[x-2] + M[x+2]) - 4 (M[x-1] + M[x+1]) + 60 M[x].
// Columns 0, 1, W-2 and W-1 replace outside columns by the centre's own
// (not the edge), so they go through the per-pixel form.

// FloatToByte of an exact double: clamp, then round to nearest with ties to
// even (adding and taking away 2^52 rounds in the default mode).
inline uint8_t DoubleToByteExact(double R) {
  if (!(R >= 0.0)) return 0;
  if (R > 255.0) return 255;
  const double Big = 4503599627370496.0;  // 2^52
  const double Rounded = (R + Big) - Big;
  return static_cast<uint8_t>(Rounded);
}

// One row of edge results for bytes I0 .. I1 - 1 (whole interior pixels),
// from the rows above, at and below the centre row.
void EdgeRowInterior(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t I0, int32_t I1, double T,
                     double U, uint8_t* Out) {
#if defined(__SSE2__)
  const __m128d Tv = _mm_set1_pd(T), Uv = _mm_set1_pd(U);
  const __m128d Zero = _mm_setzero_pd(), Max = _mm_set1_pd(255.0);
  const __m128i Z = _mm_setzero_si128();
  auto Load = [Z](const uint8_t* P) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)), Z);
  };
  int32_t I = I0;
  // Eight channel bytes a step; loads reach 6 bytes either side, which stay
  // inside the row since I - 6 >= 0 and I + 8 <= I1 = 3 (W - 2).
  for (; I + 8 <= I1; I += 8) {
    auto Pcol = [&](int32_t Off) { return _mm_add_epi16(Load(Up + I + Off), Load(Down + I + Off)); };
    const __m128i M0 = Load(Mid + I);
    __m128i C = _mm_sub_epi16(_mm_slli_epi16(M0, 6), _mm_slli_epi16(M0, 2));  // 60 M
    const __m128i P0 = Pcol(0);
    C = _mm_sub_epi16(C, _mm_slli_epi16(P0, 2));
    const __m128i P1 = _mm_add_epi16(Pcol(-3), Pcol(3));
    C = _mm_sub_epi16(C, _mm_add_epi16(P1, _mm_add_epi16(P1, P1)));
    const __m128i P2 = _mm_add_epi16(Pcol(-6), Pcol(6));
    C = _mm_sub_epi16(C, _mm_add_epi16(P2, P2));
    const __m128i M1 = _mm_add_epi16(Load(Mid + I - 3), Load(Mid + I + 3));
    C = _mm_sub_epi16(C, _mm_slli_epi16(M1, 2));
    const __m128i M2 = _mm_add_epi16(Load(Mid + I - 6), Load(Mid + I + 6));
    C = _mm_sub_epi16(C, _mm_add_epi16(M2, _mm_add_epi16(M2, M2)));
    // Sign-extend C and widen v to 32 bits, then four pairs of doubles.
    const __m128i CLo = _mm_srai_epi32(_mm_unpacklo_epi16(C, C), 16);
    const __m128i CHi = _mm_srai_epi32(_mm_unpackhi_epi16(C, C), 16);
    const __m128i VLo = _mm_unpacklo_epi16(M0, Z), VHi = _mm_unpackhi_epi16(M0, Z);
    auto Pair = [&](__m128i V32, __m128i C32) {
      const __m128d R = _mm_add_pd(_mm_mul_pd(Tv, _mm_cvtepi32_pd(V32)), _mm_mul_pd(Uv, _mm_cvtepi32_pd(C32)));
      // Clamped first, then rounded to nearest even by the conversion (the
      // default rounding mode); a clamp commutes with that rounding.
      return _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(R, Zero), Max));
    };
    const __m128i R0 = _mm_unpacklo_epi64(Pair(VLo, CLo), Pair(_mm_srli_si128(VLo, 8), _mm_srli_si128(CLo, 8)));
    const __m128i R1 = _mm_unpacklo_epi64(Pair(VHi, CHi), Pair(_mm_srli_si128(VHi, 8), _mm_srli_si128(CHi, 8)));
    const __m128i Bytes = _mm_packus_epi16(_mm_packs_epi32(R0, R1), Z);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + I), Bytes);
  }
  I0 = I;
#endif
  for (int32_t I = I0; I < I1; ++I) {
    const int32_t P0 = Up[I] + Down[I];
    const int32_t P1 = Up[I - 3] + Down[I - 3] + Up[I + 3] + Down[I + 3];
    const int32_t P2 = Up[I - 6] + Down[I - 6] + Up[I + 6] + Down[I + 6];
    const int32_t C = 60 * Mid[I] - 4 * P0 - 3 * P1 - 2 * P2 - 4 * (Mid[I - 3] + Mid[I + 3]) -
                      3 * (Mid[I - 6] + Mid[I + 6]);
    Out[I] = DoubleToByteExact(T * static_cast<double>(Mid[I]) + U * static_cast<double>(C));
  }
}

#if LM_NB_HAS_AVX2_FORMS
// Sixteen lanes of above + below from channel byte I.
LM_NB_AVX2 inline __m256i EdgePairSum16(const uint8_t* Up, const uint8_t* Down, int32_t I) {
  return _mm256_add_epi16(Load16(Up + I), Load16(Down + I));
}

// The same row with sixteen channel bytes a step and four doubles a lane
// group (the same products, sum and conversion as the SSE2 form); returns
// where it stopped, the rest left to EdgeRowInterior.
LM_NB_AVX2 int32_t EdgeRowInteriorAvx2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t I0,
                                       int32_t I1, double T, double U, uint8_t* Out) {
  const __m256d Tv = _mm256_set1_pd(T), Uv = _mm256_set1_pd(U);
  const __m256d Zero = _mm256_setzero_pd(), Max = _mm256_set1_pd(255.0);
  int32_t I = I0;
  // Loads reach 6 bytes either side of the 16: inside the row while
  // I + 16 <= I1 = 3 (W - 2).
  for (; I + 16 <= I1; I += 16) {
    const __m256i M0 = Load16(Mid + I);
    __m256i C = _mm256_sub_epi16(_mm256_slli_epi16(M0, 6), _mm256_slli_epi16(M0, 2));  // 60 M
    C = _mm256_sub_epi16(C, _mm256_slli_epi16(EdgePairSum16(Up, Down, I), 2));
    const __m256i P1 = _mm256_add_epi16(EdgePairSum16(Up, Down, I - 3), EdgePairSum16(Up, Down, I + 3));
    C = _mm256_sub_epi16(C, _mm256_add_epi16(P1, _mm256_add_epi16(P1, P1)));
    const __m256i P2 = _mm256_add_epi16(EdgePairSum16(Up, Down, I - 6), EdgePairSum16(Up, Down, I + 6));
    C = _mm256_sub_epi16(C, _mm256_add_epi16(P2, P2));
    const __m256i M1 = _mm256_add_epi16(Load16(Mid + I - 3), Load16(Mid + I + 3));
    C = _mm256_sub_epi16(C, _mm256_slli_epi16(M1, 2));
    const __m256i M2 = _mm256_add_epi16(Load16(Mid + I - 6), Load16(Mid + I + 6));
    C = _mm256_sub_epi16(C, _mm256_add_epi16(M2, _mm256_add_epi16(M2, M2)));
    __m128i R[4];
    for (int32_t Q = 0; Q < 4; ++Q) {
      const __m128i C16 = Q < 2 ? _mm256_castsi256_si128(C) : _mm256_extracti128_si256(C, 1);
      const __m128i V16 = Q < 2 ? _mm256_castsi256_si128(M0) : _mm256_extracti128_si256(M0, 1);
      const __m128i C4 = _mm_cvtepi16_epi32(Q % 2 == 0 ? C16 : _mm_srli_si128(C16, 8));
      const __m128i V4 = _mm_cvtepi16_epi32(Q % 2 == 0 ? V16 : _mm_srli_si128(V16, 8));
      const __m256d Sum = _mm256_add_pd(_mm256_mul_pd(Tv, _mm256_cvtepi32_pd(V4)), _mm256_mul_pd(Uv, _mm256_cvtepi32_pd(C4)));
      R[Q] = _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(Sum, Zero), Max));
    }
    const __m128i Bytes = _mm_packus_epi16(_mm_packs_epi32(R[0], R[1]), _mm_packs_epi32(R[2], R[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + I), Bytes);
  }
  return I;
}
#endif

#if LM_NB_HAS_AVX2_FORMS
#define LM_EDGE512 __attribute__((target("avx512f,avx512bw,avx2")))
// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which it reports as uninitialised once inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

LM_EDGE512 inline __m512i EdgeLoad32(const uint8_t* P) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)));
}

LM_EDGE512 inline __m512i EdgePairSum32(const uint8_t* Up, const uint8_t* Down, int32_t I) {
  return _mm512_add_epi16(EdgeLoad32(Up + I), EdgeLoad32(Down + I));
}

// Eight lanes of t v + u C in double, clamped and rounded to nearest even.
LM_EDGE512 inline __m256i EdgeBlend8(__m256i V16x8Lo, __m256i C32, __m512d Tv, __m512d Uv) {
  const __m512d Sum = _mm512_add_pd(_mm512_mul_pd(Tv, _mm512_cvtepi32_pd(V16x8Lo)), _mm512_mul_pd(Uv, _mm512_cvtepi32_pd(C32)));
  return _mm512_cvtpd_epi32(_mm512_min_pd(_mm512_max_pd(Sum, _mm512_setzero_pd()), _mm512_set1_pd(255.0)));
}

// The AVX2 form's arithmetic on thirty-two channel bytes a step (eight
// doubles a lane group): the same exact integers, products, sum and
// conversion, so the same bytes. Returns where it stopped.
LM_EDGE512 int32_t EdgeRowInteriorAvx512(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t I0,
                                         int32_t I1, double T, double U, uint8_t* Out) {
  const __m512d Tv = _mm512_set1_pd(T), Uv = _mm512_set1_pd(U);
  int32_t I = I0;
  // Loads reach 6 bytes either side of the 32: inside the row while
  // I + 32 <= I1 = 3 (W - 2).
  for (; I + 32 <= I1; I += 32) {
    const __m512i M0 = EdgeLoad32(Mid + I);
    __m512i C = _mm512_sub_epi16(_mm512_slli_epi16(M0, 6), _mm512_slli_epi16(M0, 2));  // 60 M
    C = _mm512_sub_epi16(C, _mm512_slli_epi16(EdgePairSum32(Up, Down, I), 2));
    const __m512i P1 = _mm512_add_epi16(EdgePairSum32(Up, Down, I - 3), EdgePairSum32(Up, Down, I + 3));
    C = _mm512_sub_epi16(C, _mm512_add_epi16(P1, _mm512_add_epi16(P1, P1)));
    const __m512i P2 = _mm512_add_epi16(EdgePairSum32(Up, Down, I - 6), EdgePairSum32(Up, Down, I + 6));
    C = _mm512_sub_epi16(C, _mm512_add_epi16(P2, P2));
    const __m512i M1 = _mm512_add_epi16(EdgeLoad32(Mid + I - 3), EdgeLoad32(Mid + I + 3));
    C = _mm512_sub_epi16(C, _mm512_slli_epi16(M1, 2));
    const __m512i M2 = _mm512_add_epi16(EdgeLoad32(Mid + I - 6), EdgeLoad32(Mid + I + 6));
    C = _mm512_sub_epi16(C, _mm512_add_epi16(M2, _mm512_add_epi16(M2, M2)));
    for (int32_t Half = 0; Half < 2; ++Half) {
      // Sixteen lanes: to 32 bits, then two groups of eight doubles.
      const __m512i C32 = _mm512_cvtepi16_epi32(Half == 0 ? _mm512_castsi512_si256(C) : _mm512_extracti64x4_epi64(C, 1));
      const __m512i V32 =
          _mm512_cvtepi16_epi32(Half == 0 ? _mm512_castsi512_si256(M0) : _mm512_extracti64x4_epi64(M0, 1));
      const __m256i R0 = EdgeBlend8(_mm512_castsi512_si256(V32), _mm512_castsi512_si256(C32), Tv, Uv);
      const __m256i R1 = EdgeBlend8(_mm512_extracti64x4_epi64(V32, 1), _mm512_extracti64x4_epi64(C32, 1), Tv, Uv);
      const __m512i R = _mm512_inserti64x4(_mm512_castsi256_si512(R0), R1, 1);
      // Every lane is 0 .. 255: the narrowing keeps it.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + I + 16 * Half), _mm512_cvtepi32_epi8(R));
    }
  }
  return I;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

bool EdgeRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const long double T = ToSingle(1.0L - static_cast<long double>(Amount) / 50.0L);
  const long double U = ToSingle(static_cast<long double>(Amount) / 1000.0L);
  const double Td = static_cast<double>(T), Ud = static_cast<double>(U);
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const bool Every = RangeTakesEveryPixel(Range);
  const bool Avx2 = NeighbourAvx2();
  // The sharpen family's AVX-512 switch (the Laplacian's) also governs this
  // form: it needs AVX-512 F and BW and runs only where AVX2 is allowed.
  const bool Wide = Avx2 && LaplaceAvx512Allowed() && LaplaceAvx512Available();
  // Interior pixels 2 .. W - 3 have all five columns inside the picture.
  const int32_t X0 = std::min<int32_t>(2, W), X1 = std::max<int32_t>(W - 2, X0);
  std::vector<uint8_t> Row(static_cast<size_t>(W) * 3 + 16);
  // The rows above, at and below each row, copied before it is written.
  TWindow3Rows Window(Bitmap);
  for (int32_t Y = 0; Y < H; ++Y) {
    Window.Enter(Y);
    const uint8_t* Up = Window.Up();
    const uint8_t* Mid = Window.Mid();
    const uint8_t* Down = Window.Down();
    int32_t I = 3 * X0;
#if LM_NB_HAS_AVX2_FORMS
    if (Wide) I = EdgeRowInteriorAvx512(Up, Mid, Down, I, 3 * X1, Td, Ud, Row.data());
    if (Avx2) I = EdgeRowInteriorAvx2(Up, Mid, Down, I, 3 * X1, Td, Ud, Row.data());
#else
    (void)Avx2;
#endif
    EdgeRowInterior(Up, Mid, Down, I, 3 * X1, Td, Ud, Row.data());
    uint8_t* Out = Bitmap.ScanLine(Y);
    if (Every && X1 > X0) std::memcpy(Out + 3 * X0, Row.data() + 3 * X0, 3 * static_cast<size_t>(X1 - X0));
    const uint8_t* Lines[3] = {Up, Mid, Down};
    for (int32_t X = 0; X < W; ++X) {
      const bool Interior = X >= X0 && X < X1;
      if (Every && Interior) {
        X = X1 - 1;
        continue;
      }
      const uint8_t* Centre = Mid + 3 * X;
      if (!Every && !PixelInRange(Centre, Range)) continue;
      if (Interior) {
        Out[3 * X] = Row[3 * X];
        Out[3 * X + 1] = Row[3 * X + 1];
        Out[3 * X + 2] = Row[3 * X + 2];
        continue;
      }
      // A border pixel: an outside column reads the centre's own.
      for (int32_t Ch = 0; Ch < 3; ++Ch) {
        int32_t C = 0;
        for (int32_t Dy = -1; Dy <= 1; ++Dy)
          for (int32_t Dx = -2; Dx <= 2; ++Dx) {
            const int32_t Xx = X + Dx < 0 || X + Dx >= W ? X : X + Dx;
            C += EdgeKernel[Dy + 1][Dx + 2] * Lines[Dy + 1][3 * Xx + Ch];
          }
        Out[3 * X + Ch] = FloatToByte(T * static_cast<long double>(Centre[Ch]) + U * static_cast<long double>(C));
      }
    }
  }
  return true;
}

}  // namespace

bool LaplaceSharpen(TBitmap& Bitmap, uint8_t Range, TProgressCallback Progress, float Amount) {
  return LaplaceRun(Bitmap, Range, &Progress, Amount);
}

bool LaplaceSharpenQuiet(TBitmap& Bitmap, uint8_t Range, float Amount) {
  return LaplaceRun(Bitmap, Range, nullptr, Amount);
}

bool LaplaceSharpenBatch(TBitmap& Bitmap, float Amount) { return LaplaceRun(Bitmap, rbAll, nullptr, Amount); }

bool Focus(TBitmap& Bitmap, uint8_t Range, TProgressCallback Progress, float Amount) {
  return FocusRun(Bitmap, Range, Progress, Amount);
}

bool FocusBatch(TBitmap& Bitmap, float Amount) { return FocusRun(Bitmap, rbAll, TProgressCallback(), Amount); }

bool EdgeEnhance5x5(TBitmap& Bitmap, int32_t Amount, uint8_t Range) { return EdgeRun(Bitmap, Amount, Range); }

bool EdgeEnhance5x5Batch(TBitmap& Bitmap, int32_t Amount) { return EdgeRun(Bitmap, Amount, rbAll); }
