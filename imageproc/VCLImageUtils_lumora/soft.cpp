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
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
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

void SoftRow(const uint8_t* const Rows[3], uint8_t* Out, int32_t Width, long double G, bool Shortcut) {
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

bool SoftBlendRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap)) return false;
  const long double G = BlendFactor(Amount);
  const bool Shortcut = std::abs(static_cast<int64_t>(Amount)) <= SoftShortcutLimit;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const bool Every = RangeTakesEveryPixel(Range);
  TWindow3Rows Window(Bitmap);
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    const uint8_t* Lines[3] = {Window.Up(), Window.Mid(), Window.Down()};
    uint8_t* Out = Bitmap.ScanLine(Y);
    if (Every) {
      SoftRow(Lines, Out, W, G, Shortcut);
      continue;
    }
    for (int32_t X = 0; X < W; ++X)
      if (PixelInRange(Lines[1] + 3 * X, Range)) SoftBytesExact(Lines, Out, 3 * X, 3 * X + 3, G);
  }
  return true;
}

// ---- ReduceJaggies ----

// The single-precision value nearest 1/9 (0.11111111194...).
constexpr float OneNinth = 1.0f / 9.0f;

// The exact rule for the pixel at byte I (its blue): sums, distances and
// means in single precision, each step formed in extended and stored.
void JaggyPixelExact(const uint8_t* const Rows[3], uint8_t* Out, int32_t I, long double G) {
  const uint8_t* Centre = Rows[1] + I;
  float S[3] = {0, 0, 0};
  float E = 0, F = 0;
  for (int32_t R = 0; R < 3; ++R)
    for (int32_t C = -1; C <= 1; ++C) {
      const uint8_t* P = Rows[R] + I + 3 * C;
      int32_t Sq = 0, Abs = 0;
      for (int32_t Ch = 0; Ch < 3; ++Ch) {
        S[Ch] = ToSingle(static_cast<long double>(S[Ch]) + P[Ch]);
        const int32_t D = P[Ch] - Centre[Ch];
        Sq += D * D;
        Abs += D < 0 ? -D : D;
      }
      E = ToSingle(static_cast<long double>(E) + std::sqrt(static_cast<long double>(Sq)));
      F = ToSingle(static_cast<long double>(F) + Abs);
    }
  if (!(std::fabs(static_cast<long double>(E) - static_cast<long double>(F)) > 127.0L)) return;
  for (int32_t Ch = 0; Ch < 3; ++Ch) {
    const float M = ToSingle(static_cast<long double>(S[Ch]) * static_cast<long double>(OneNinth));
    Out[I + Ch] = Blend(G, Centre[Ch], M);
  }
}

// The largest city-block sum F for which F - E cannot exceed 127:
// F (1 - 1 / sqrt 3) <= 126.8 for F <= 300, and the single roundings of E
// move it by less than 0.001.
constexpr int32_t JaggyQuietLimit = 300;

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
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const bool Every = RangeTakesEveryPixel(Range);
  TWindow3Rows Window(Bitmap);
  TRowProgress Rows(H, Progress);
  std::vector<uint16_t> CityBlock(static_cast<size_t>(W) * 3 + 16);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Window.Enter(Y);
    const uint8_t* Lines[3] = {Window.Up(), Window.Mid(), Window.Down()};
    uint8_t* Out = Bitmap.ScanLine(Y);
    CityBlockRow(Lines, CityBlock.data(), 3 * W);
    for (int32_t X = 0; X < W; ++X) {
      const int32_t I = 3 * X;
      if (CityBlock[I] + CityBlock[I + 1] + CityBlock[I + 2] <= JaggyQuietLimit) continue;
      if (!Every && !PixelInRange(Lines[1] + I, Range)) continue;
      JaggyPixelExact(Lines, Out, I, G);
    }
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
