// Horizontal stripes, bubbles (soft blotches along strong brightness edges)
// and ornament (colours dragged along the local grain), with the two small
// choosers the grain brushes share: the neighbour pair nearest a pixel's
// brightness and the one-of-three channel rule.
//
// Bubbles and ornament write in 8 passes by brightness band: pass p takes
// the centres with 96 (p - 1) <= S <= 96 p, and a later write wins. Every
// value is read from the unchanged picture, so a centre whose S lies in two
// bands (a multiple of 96) writes the same values to the same places in both
// of its passes, and only the write of its later pass, band S div 96 + 1,
// can survive. Each centre is therefore handled once, in that pass: the
// writes that remain, and their order, are those of visiting it twice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/painterly.h"

namespace {

bool Is24Bit(const TBitmap& Bitmap) { return Bitmap.PixelFormat() == pf24bit; }

constexpr int32_t BandCount = 8;
constexpr int32_t BandWidth = 96;
// A window pixel whose sum differs from the centre's by this much or more
// takes the average of the two.
constexpr int32_t BubbleContrast = 181;

// Sums S = R + G + B of the picture and, per pixel, the last pass in which it
// is a centre (S div 96 + 1, 1 to 8), or 0 when it fails the range. Rows are
// padded by 16 zero entries so that 16-byte loads from any pixel of a row
// stay inside; a padding pass of 0 never matches and padding sums are
// masked off.
struct TBandPlanes {
  size_t Stride;
  std::unique_ptr<uint16_t[]> Sums;
  std::unique_ptr<uint8_t[]> Pass;
  TBandPlanes(const TBmpData24& Source, uint8_t Range)
      : Stride(static_cast<size_t>(Source.Width) + 16),
        Sums(new uint16_t[Stride * static_cast<size_t>(Source.Height)]),
        Pass(new uint8_t[Stride * static_cast<size_t>(Source.Height)]) {
    const size_t W = static_cast<size_t>(Source.Width), H = static_cast<size_t>(Source.Height);
    const bool Every = RangeTakesEveryPixel(Range);
    for (size_t Y = 0; Y < H; ++Y) {
      const uint8_t* P = Source.Lines[Y];
      uint16_t* SumRow = &Sums[Y * Stride];
      uint8_t* PassRow = &Pass[Y * Stride];
      for (size_t X = 0; X < W; ++X, P += 3) {
        const int32_t S = P[0] + P[1] + P[2];
        SumRow[X] = static_cast<uint16_t>(S);
        PassRow[X] = (Every || PixelInRange(P, Range)) ? static_cast<uint8_t>(S / BandWidth + 1) : 0;
      }
      std::memset(SumRow + W, 0, (Stride - W) * sizeof(uint16_t));
      std::memset(PassRow + W, 0, Stride - W);
    }
  }
  const uint16_t* SumRow(int32_t Y) const { return &Sums[static_cast<size_t>(Y) * Stride]; }

  // Calls Fn(X, Y) for the centres of pass P, rows from the top, pixels from
  // the left.
  template <class TFn>
  void ForEachCentre(int32_t P, int32_t W, int32_t H, TFn Fn) const {
    for (int32_t Y = 0; Y < H; ++Y) {
      const uint8_t* Row = &Pass[static_cast<size_t>(Y) * Stride];
#if defined(__SSE2__)
      const __m128i Want = _mm_set1_epi8(static_cast<char>(P));
      for (int32_t X0 = 0; X0 < W; X0 += 16) {
        uint32_t Bits = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + X0)), Want)));
        for (; Bits != 0; Bits &= Bits - 1) Fn(X0 + __builtin_ctz(Bits), Y);
      }
#else
      for (int32_t X = 0; X < W; ++X)
        if (Row[X] == P) Fn(X, Y);
#endif
    }
  }
};

// The code of the pair nearest 2S, as NearestPairDouble gives it; pixel sums
// are small, so 32 bits hold every distance.
int32_t GrainPair(int32_t S, int32_t P1, int32_t P2, int32_t P3, int32_t P4) {
  const int32_t D1 = std::abs(2 * S - P1), D2 = std::abs(2 * S - P2), D3 = std::abs(2 * S - P3),
                D4 = std::abs(2 * S - P4);
  const int32_t M = std::min(std::min(D1, D2), std::min(D3, D4));
  return D4 == M ? 4 : D3 == M ? 3 : D2 == M ? 2 : 1;
}

// Radius 1, 2, 3 for the strengths 5, 7, 10 (others: their nearest strength).
int32_t BubbleRadius(int32_t Amount) {
  switch (painterly::NearestStrength(Amount)) {
    case 5: return 1;
    case 7: return 2;
    default: return 3;
  }
}

// 10 div (k + 1) with k = 0, 1, 2 for the strengths 5, 7, 10: 10, 5, 3.
int32_t OrnamentStep(int32_t Amount) {
  switch (painterly::NearestStrength(Amount)) {
    case 5: return 10;
    case 7: return 5;
    default: return 3;
  }
}

}  // namespace

int32_t NearestPairDouble(int32_t A, int32_t B, int32_t C, int32_t D, int32_t E) {
  // In 64 bits: 2A and the distances can leave the 32-bit range.
  const int64_t Twice = 2 * static_cast<int64_t>(A);
  const int64_t Db = std::llabs(Twice - B), Dc = std::llabs(Twice - C), Dd = std::llabs(Twice - D),
                De = std::llabs(Twice - E);
  const int64_t M = std::min({Db, Dc, Dd, De});
  if (De == M) return 4;
  if (Dd == M) return 3;
  if (Dc == M) return 2;
  return 1;
}

uint8_t SelectOfThree(int32_t A, int32_t B, int32_t C) {
  if (A >= B && A >= C) return static_cast<uint8_t>(A);
  if (A <= B && B <= C) return static_cast<uint8_t>(B);
  return static_cast<uint8_t>(C);
}

bool HorizontalStripes(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (Amount < 0 || Amount > 10 || !Is24Bit(Bitmap)) return false;
  const int32_t Period = Amount == 5 ? 2 : Amount == 7 ? 3 : 4;
  // Each pixel's new value depends on that pixel alone, so reading and
  // writing the same row gives what reading an unchanged copy gives.
  TBmpData24 Data(Bitmap);
  TRowProgress Rows(Data.Height, Progress);
  for (int32_t Y = 0; Y < Data.Height; ++Y) {
    Rows.Row(Y);
    if (Y % Period != 0) continue;
    uint8_t* P = Data.Lines[Y];
    for (int32_t X = 0; X < Data.Width; ++X, P += 3) {
      if (!PixelInRange(P, Range)) continue;
      for (int32_t C = 0; C < 3; ++C) P[C] = ClampToByte(P[C] + 100);
    }
  }
  return true;
}

bool Bubbles(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const int32_t R = BubbleRadius(Amount);
  TBitmap Copy;
  Copy.Assign(&Bitmap);
  TBmpData24 Source(Bitmap);
  TBmpData24 Target(Copy);
  const int32_t W = Source.Width, H = Source.Height;
  const TBandPlanes Planes(Source, Range);
  for (int32_t Pass = 1; Pass <= BandCount; ++Pass) {
    if (Progress) Progress(0, 100, 10);
    Planes.ForEachCentre(Pass, W, H, [&](int32_t X, int32_t Y) {
      const int32_t S = Planes.SumRow(Y)[X];
      const uint8_t* C = Source.Lines[Y] + 3 * X;
      // The distinct positions of a clamped window are the square cut to the
      // picture; a position visited twice gets the same value twice.
      const int32_t X0 = std::max(0, X - R), X1 = std::min(W - 1, X + R);
      const int32_t Y0 = std::max(0, Y - R), Y1 = std::min(H - 1, Y + R);
      const uint32_t Keep = (1u << (X1 - X0 + 1)) - 1u;
#if defined(__SSE2__)
      // |S - Sn| >= 181: Sn above S + 180 or below S - 180 (sums stay far
      // inside 16 bits).
      const __m128i Above = _mm_set1_epi16(static_cast<int16_t>(S + BubbleContrast - 1));
      const __m128i Below = _mm_set1_epi16(static_cast<int16_t>(S - BubbleContrast + 1));
#endif
      for (int32_t Yy = Y0; Yy <= Y1; ++Yy) {
        const uint16_t* Sums = Planes.SumRow(Yy) + X0;
#if defined(__SSE2__)
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sums));
        const __m128i Far = _mm_or_si128(_mm_cmpgt_epi16(V, Above), _mm_cmpgt_epi16(Below, V));
        uint32_t Bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(Far, Far))) & Keep;
#else
        uint32_t Bits = 0;
        for (int32_t J = 0; J <= X1 - X0; ++J)
          if (std::abs(S - Sums[J]) >= BubbleContrast) Bits |= 1u << J;
        Bits &= Keep;
#endif
        for (; Bits != 0; Bits &= Bits - 1) {
          const int32_t Xx = X0 + __builtin_ctz(Bits);
          const uint8_t* N = Source.Lines[Yy] + 3 * Xx;
          uint8_t* Out = Target.Lines[Yy] + 3 * Xx;
          Out[0] = static_cast<uint8_t>((N[0] + C[0]) >> 1);  // the average rounded down
          Out[1] = static_cast<uint8_t>((N[1] + C[1]) >> 1);
          Out[2] = static_cast<uint8_t>((N[2] + C[2]) >> 1);
        }
      }
    });
  }
  if (Progress) Progress(0, 100, 10);
  Bitmap.Assign(&Copy);
  return true;
}

bool Ornament(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const int32_t Step = OrnamentStep(Amount);
  TBitmap Copy;
  Copy.Assign(&Bitmap);
  TBmpData24 Source(Bitmap);
  TBmpData24 Target(Copy);
  const int32_t W = Source.Width, H = Source.Height;
  const TBandPlanes Planes(Source, Range);
  for (int32_t Pass = 1; Pass <= BandCount; ++Pass) {
    if (Progress) Progress(0, 100, Step);
    Planes.ForEachCentre(Pass, W, H, [&](int32_t X, int32_t Y) {
      const uint16_t* Up = Planes.SumRow(std::max(0, Y - 1));
      const uint16_t* Mid = Planes.SumRow(Y);
      const uint16_t* Down = Planes.SumRow(std::min(H - 1, Y + 1));
      const int32_t L = std::max(0, X - 1), Rt = std::min(W - 1, X + 1);
      const int32_t K = GrainPair(Mid[X], Up[L] + Down[Rt], Mid[L] + Mid[Rt], Down[L] + Up[Rt], Up[X] + Down[X]);
      const painterly::TPair P = painterly::PairPixels(K, X, Y, W, H);
      const uint8_t* C = Source.Lines[Y] + 3 * X;
      std::memcpy(Target.Lines[P.Y1] + 3 * P.X1, C, 3);
      std::memcpy(Target.Lines[P.Y2] + 3 * P.X2, C, 3);
    });
  }
  if (Progress) Progress(0, 100, Step);
  Bitmap.Assign(&Copy);
  return true;
}
