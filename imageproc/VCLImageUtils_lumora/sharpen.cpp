// Sharpening with the 3 by 3 Laplacian, focus against the four diagonal
// neighbours and edge emphasis with the 5 by 3 edge kernel, each with its
// batch form (and the Laplacian with a quiet one).
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <memory>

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

// ---- Laplacian ----
//
// Result = FloatToByte(amount (9v - S) + v) with S the 3 by 3 sum. The
// single amount has 24 significant bits and |9v - S| <= 2040 has 11, so the
// product is exact in double as it is in extended. Adding v keeps it exact
// while amount >= 2^-19 (the sum spans at most 11 + 42 bits); below that the
// product is under 0.004 in size and cannot move v across a half, so either
// sum rounds to v. Double arithmetic with the processor's round-to-nearest-
// even conversion therefore gives the extended result's byte everywhere.

// A faster exact form for most amounts. When the amount a is not a multiple
// of 2^-11, a d is never a half-integer for |d| <= 2040 (a = m 2^-s with m
// odd and s >= 12 would need 2^(s-1) >= 2048 to divide d), so the result is
// FloatToByte(v + R(d)) with R(d) = round(a d), odd in d. R(u) for u = |d| is
// then floor((u Q + 2^(15+k)) / 2^(16+k)) for a Q close to a 2^(16+k),
// worked out in 16-bit lanes as (u Qh + ((u Ql) >> 16) + 2^(k-1)) >> k with
// Q = Qh 2^16 + Ql (nested floors by powers of two combine exactly). Whether
// a candidate Q gives round(a u) for every u from 0 to 2040 is checked once
// per call against the exact product; the picture only takes a Q that has
// passed, else the double form.
struct TLaplaceFixed {
  uint16_t Qh = 0, Ql = 0;
  int32_t Shift = 0;  // k
  bool Valid = false;
};

TLaplaceFixed LaplaceFixedFor(float Amount) {
  TLaplaceFixed Best;
  const double A = Amount;
  if (!(A > 0 && A < 1) || std::ldexp(A, 11) == std::floor(std::ldexp(A, 11))) return Best;
  constexpr int32_t MaxD = 2040;
  for (int32_t K = 15; K >= 1 && !Best.Valid; --K) {
    const double Scaled = std::ldexp(A, 16 + K);  // exact
    for (const double Q : {std::ceil(Scaled), std::floor(Scaled)}) {
      if (Q >= 4294967296.0) continue;
      const uint32_t Qi = static_cast<uint32_t>(Q);
      TLaplaceFixed F{static_cast<uint16_t>(Qi >> 16), static_cast<uint16_t>(Qi & 0xFFFF), K, true};
      // No 16-bit sum may overflow (the largest is at u = MaxD).
      if (int64_t{MaxD} * F.Qh + ((int64_t{MaxD} * F.Ql) >> 16) + (int64_t{1} << (K - 1)) > 65535) continue;
      bool Good = true;
      for (int32_t U = 0; U <= MaxD && Good; ++U) {
        const int32_t Fast = (U * F.Qh + ((U * F.Ql) >> 16) + (1 << (K - 1))) >> K;
        Good = Fast == static_cast<int32_t>(std::nearbyint(A * U));  // A U is exact, never a half
      }
      if (Good) {
        Best = F;
        break;
      }
    }
  }
  return Best;
}

#if LM_NB_HAS_AVX2_FORMS
LM_NB_AVX2 inline __m256i Load16(const uint8_t* P) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
}

// Four int32 lanes to doubles: a x d + v (the same product and sum as the
// SSE2 form), converted with ties to even.
LM_NB_AVX2 inline __m128i LaplaceBlend4(__m256d A, __m128i D32, __m128i V32) {
  return _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(A, _mm256_cvtepi32_pd(D32)), _mm256_cvtepi32_pd(V32)));
}

// The whole-row case sixteen channel bytes a step; returns the bytes done.
LM_NB_AVX2 int32_t LaplaceRowAvx2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To,
                                  int32_t Bytes, double Amount) {
  const __m256d A = _mm256_set1_pd(Amount);
  const __m256i Nine = _mm256_set1_epi16(9);
  int32_t I = 0;
  for (; I + 16 <= Bytes; I += 16) {
    const __m256i V = Load16(Mid + I);
    __m256i S = _mm256_add_epi16(_mm256_add_epi16(Load16(Up + I - 3), Load16(Up + I)), Load16(Up + I + 3));
    S = _mm256_add_epi16(S, _mm256_add_epi16(_mm256_add_epi16(Load16(Mid + I - 3), V), Load16(Mid + I + 3)));
    S = _mm256_add_epi16(S, _mm256_add_epi16(_mm256_add_epi16(Load16(Down + I - 3), Load16(Down + I)),
                                             Load16(Down + I + 3)));
    const __m256i D = _mm256_sub_epi16(_mm256_mullo_epi16(V, Nine), S);  // -2040 .. 2040
    const __m256i DLo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(D));
    const __m256i DHi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(D, 1));
    const __m256i VLo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(V));
    const __m256i VHi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(V, 1));
    const __m128i R0 = LaplaceBlend4(A, _mm256_castsi256_si128(DLo), _mm256_castsi256_si128(VLo));
    const __m128i R1 = LaplaceBlend4(A, _mm256_extracti128_si256(DLo, 1), _mm256_extracti128_si256(VLo, 1));
    const __m128i R2 = LaplaceBlend4(A, _mm256_castsi256_si128(DHi), _mm256_castsi256_si128(VHi));
    const __m128i R3 = LaplaceBlend4(A, _mm256_extracti128_si256(DHi, 1), _mm256_extracti128_si256(VHi, 1));
    // -2040 .. 2295 survive the signed pack; the unsigned one clamps.
    const __m128i Out = _mm_packus_epi16(_mm_packs_epi32(R0, R1), _mm_packs_epi32(R2, R3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(To + I), Out);
  }
  return I;
}
#endif

#if LM_NB_HAS_AVX2_FORMS
// The fixed-point form of the whole-row case; returns the bytes done.
LM_NB_AVX2 int32_t LaplaceRowFixedAvx2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To,
                                       int32_t Bytes, const TLaplaceFixed& F) {
  const __m256i Nine = _mm256_set1_epi16(9);
  const __m256i Qh = _mm256_set1_epi16(static_cast<int16_t>(F.Qh));
  const __m256i Ql = _mm256_set1_epi16(static_cast<int16_t>(F.Ql));
  const __m256i Half = _mm256_set1_epi16(static_cast<int16_t>(1 << (F.Shift - 1)));
  const __m128i Shift = _mm_cvtsi32_si128(F.Shift);
  int32_t I = 0;
  for (; I + 16 <= Bytes; I += 16) {
    const __m256i V = Load16(Mid + I);
    __m256i S = _mm256_add_epi16(_mm256_add_epi16(Load16(Up + I - 3), Load16(Up + I)), Load16(Up + I + 3));
    S = _mm256_add_epi16(S, _mm256_add_epi16(_mm256_add_epi16(Load16(Mid + I - 3), V), Load16(Mid + I + 3)));
    S = _mm256_add_epi16(S, _mm256_add_epi16(_mm256_add_epi16(Load16(Down + I - 3), Load16(Down + I)),
                                             Load16(Down + I + 3)));
    const __m256i D = _mm256_sub_epi16(_mm256_mullo_epi16(V, Nine), S);  // -2040 .. 2040
    const __m256i U = _mm256_abs_epi16(D);
    __m256i R = _mm256_add_epi16(_mm256_mullo_epi16(U, Qh), _mm256_mulhi_epu16(U, Ql));
    R = _mm256_srl_epi16(_mm256_add_epi16(R, Half), Shift);
    // v + R(d) lies in -2040 .. 2295; the unsigned pack clamps to a byte.
    const __m256i Y = _mm256_add_epi16(V, _mm256_sign_epi16(R, D));
    const __m256i Packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(Y, Y), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(To + I), _mm256_castsi256_si128(Packed));
  }
  return I;
}
#endif

// One row: Up, Mid, Down are padded window rows, To the row written.
void LaplaceRow(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To, int32_t Width,
                uint8_t Range, bool Every, double Amount, bool Avx2, const TLaplaceFixed& Fixed) {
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
  int32_t I = 0;
#if LM_NB_HAS_AVX2_FORMS
  if (Avx2) {
    I = Fixed.Valid ? LaplaceRowFixedAvx2(Up, Mid, Down, To, Bytes, Fixed)
                    : LaplaceRowAvx2(Up, Mid, Down, To, Bytes, Amount);
  }
#else
  (void)Avx2;
  (void)Fixed;
#endif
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

bool LaplaceRun(TBitmap& Bitmap, uint8_t Range, const TProgressCallback* Progress, float Amount) {
  if (!Is24Bit(Bitmap) || !(Amount >= 0.0f && Amount <= 1.0f)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  TWindow3Rows Window(Bitmap);
  TRowProgress Rows(H, Progress ? *Progress : TProgressCallback());
  const bool Every = RangeTakesEveryPixel(Range);
  const bool Avx2 = NeighbourAvx2();
  const TLaplaceFixed Fixed = Avx2 && Every ? LaplaceFixedFor(Amount) : TLaplaceFixed();
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    LaplaceRow(Window.Up(), Window.Mid(), Window.Down(), Bitmap.ScanLine(Y), W, Range, Every, Amount, Avx2, Fixed);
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

bool EdgeRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const long double T = ToSingle(1.0L - static_cast<long double>(Amount) / 50.0L);
  const long double U = ToSingle(static_cast<long double>(Amount) / 1000.0L);
  FilterFromClone(Bitmap, Range, TProgressCallback(),
                  [T, U](const TWindowReader& Window, int32_t X, int32_t Y, const uint8_t* Centre, uint8_t* Out) {
                    for (int32_t Ch = 0; Ch < 3; ++Ch) {
                      int32_t C = 0;
                      for (int32_t Dy = -1; Dy <= 1; ++Dy)
                        for (int32_t Dx = -2; Dx <= 2; ++Dx) C += EdgeKernel[Dy + 1][Dx + 2] * Window.At(X, Y, Dx, Dy)[Ch];
                      Out[Ch] = FloatToByte(T * static_cast<long double>(Centre[Ch]) + U * static_cast<long double>(C));
                    }
                  });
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
