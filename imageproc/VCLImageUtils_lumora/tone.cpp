// Tone and colour adjustments: brightness, contrast (whole picture,
// highlights, shadows), gamma, matrix saturation, HSL lightness and channel
// swaps, each interactive routine with its batch twin where one exists.
//
// Where the result of a channel depends on that channel alone (brightness,
// contrast, gamma) the routine builds a 256-entry byte table from the exact
// formula before the pixel loop, so the loop is a lookup; the range and the
// highlight/shadow tests still run per pixel on the pixel's current values.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/mathx.h"

namespace {

using TByteTable = std::array<uint8_t, 256>;

// Which pixels, by their sum R + G + B before the change, a channel table
// applies to.
enum class TSumGate { Every, Highlights, Shadows };

bool Is24Bit(const TBitmap& Bitmap) { return Bitmap.PixelFormat() == pf24bit; }

bool SumPasses(TSumGate Gate, const uint8_t* Pixel) {
  if (Gate == TSumGate::Every) return true;
  const int32_t S = Pixel[0] + Pixel[1] + Pixel[2];
  return Gate == TSumGate::Highlights ? S > 382 : S <= 382;
}

// Runs Fn(Pixel) on every pixel of the bitmap that passes Range, in place,
// reporting progress by rows.
template <class TFn>
void ForEachPixelInRange(TBitmap& Bitmap, uint8_t Range, const TProgressCallback& Progress, TFn Fn) {
  TBmpData24 Data(Bitmap);
  TRowProgress Rows(Data.Height, Progress);
  const bool TestRange = !RangeTakesEveryPixel(Range);
  for (int32_t Y = 0; Y < Data.Height; ++Y) {
    Rows.Row(Y);
    uint8_t* Pixel = Data.PixelPtr(0, Y);
    for (int32_t X = 0; X < Data.Width; ++X, Pixel += 3) {
      if (TestRange && !PixelInRange(Pixel, Range)) continue;
      Fn(Pixel);
    }
  }
}

// The same over a clone taken first: Fn(From, To) reads the unchanged pixel
// From of the clone (on which the range is tested) and writes To.
template <class TFn>
void ForEachPixelInRangeFromClone(TBitmap& Bitmap, uint8_t Range, const TProgressCallback& Progress, TFn Fn) {
  std::unique_ptr<TBitmap> Clone = CloneBitmap(Bitmap);
  TBmpData24 Source(*Clone);
  TBmpData24 Target(Bitmap);
  TRowProgress Rows(Target.Height, Progress);
  const bool TestRange = !RangeTakesEveryPixel(Range);
  for (int32_t Y = 0; Y < Target.Height; ++Y) {
    Rows.Row(Y);
    const uint8_t* From = Source.PixelPtr(0, Y);
    uint8_t* To = Target.PixelPtr(0, Y);
    for (int32_t X = 0; X < Target.Width; ++X, From += 3, To += 3) {
      if (TestRange && !PixelInRange(From, Range)) continue;
      Fn(From, To);
    }
  }
}

// Sends every channel of each pixel that passes the range and the gate
// through Table.
void ApplyChannelTable(TBitmap& Bitmap, const TByteTable& Table, TSumGate Gate, uint8_t Range,
                       const TProgressCallback& Progress) {
  ForEachPixelInRange(Bitmap, Range, Progress, [&Table, Gate](uint8_t* Pixel) {
    if (!SumPasses(Gate, Pixel)) return;
    Pixel[0] = Table[Pixel[0]];
    Pixel[1] = Table[Pixel[1]];
    Pixel[2] = Table[Pixel[2]];
  });
}

// ---- brightness ----

bool BrightnessRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap) || Amount == 0) return false;
  // The offset truncates toward zero: 10 -> 25, 7 -> 17, -5 -> -12. Only an
  // Amount beyond +-8421504 overflows the product.
  const int32_t D = Div(CheckedMul(Amount, 255), 100);
  TByteTable Table;
  for (int32_t V = 0; V < 256; ++V) Table[V] = ClampToByte(CheckedAdd(V, D));
  ApplyChannelTable(Bitmap, Table, TSumGate::Every, Range, Progress);
  return true;
}

// ---- contrast ----

// k (v - 127.5) + 127.5 in extended precision, rounded once to a byte.
TByteTable ContrastTable(float K) {
  TByteTable Table;
  for (int32_t V = 0; V < 256; ++V)
    Table[V] = FloatToByte(static_cast<long double>(K) * (static_cast<long double>(V) - 127.5L) + 127.5L);
  return Table;
}

bool ContrastRun(TBitmap& Bitmap, int32_t Amount, TSumGate Gate, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap) || Amount < -100 || Amount > 100) return false;
  ApplyChannelTable(Bitmap, ContrastTable(ContrastFactor(Amount)), Gate, Range, Progress);
  return true;
}

// ---- gamma ----

bool GammaRun(TBitmap& Bitmap, uint8_t Range, const TProgressCallback& Progress, float Gamma) {
  // Written as the accepted interval so that a NaN is refused too. The
  // bounds compare in extended: the single 0.2f lies just above 0.2.
  const long double G = Gamma;
  if (!Is24Bit(Bitmap) || !(G >= 0.2L && G <= 5.0L)) return false;
  // (i / 255)^(1 / Gamma) x 255 + 0.5, capped at 255 and truncated. pow(0, y)
  // is 0 and pow(1, y) is 1, so T[0] = 0 and T[255] = 255 for every gamma.
  const long double Exponent = 1.0L / G;
  TByteTable Table;
  for (int32_t I = 0; I < 256; ++I) {
    const long double V = std::pow(static_cast<long double>(I) / 255.0L, Exponent) * 255.0L + 0.5L;
    Table[I] = static_cast<uint8_t>(Trunc(std::min(V, 255.0L)));
  }
  ApplyChannelTable(Bitmap, Table, TSumGate::Every, Range, Progress);
  return true;
}

// ---- matrix saturation ----

bool SaturationRun(TBitmap& Bitmap, uint8_t Range, const TProgressCallback& Progress, long double Amount) {
  if (!Is24Bit(Bitmap)) return false;
  const long double X = Amount;
  const long double K = X / 100.0L + 1.0L;
  // Each entry x (-w) / 100 i is evaluated left to right in extended and
  // rounded once to single when stored; the pixel sums widen the single
  // entries back to extended.
  std::array<float, 256> TR, TG, TB;
  for (int32_t I = 0; I < 256; ++I) {
    const long double L = I;
    TR[I] = ToSingle(X * -0.3086L / 100.0L * L);
    TG[I] = ToSingle(X * -0.6094L / 100.0L * L);
    TB[I] = ToSingle(X * -0.082L / 100.0L * L);
  }
  ForEachPixelInRange(Bitmap, Range, Progress, [&](uint8_t* Pixel) {
    const uint8_t B = Pixel[0], G = Pixel[1], R = Pixel[2];
    // The entries are widened before any sum: float + float would round
    // each partial sum to single.
    const long double Tr = TR[R], Tg = TG[G], Tb = TB[B];
    const long double Rk = static_cast<long double>(R) * K;
    const long double Gk = static_cast<long double>(G) * K;
    const long double Bk = static_cast<long double>(B) * K;
    // Sums in extended, left to right in the order written; all three from
    // the channels read above.
    const long double NewR = Rk + Tr + Tg + Tb;
    const long double NewG = Tr + Tg + Gk + Tb;
    const long double NewB = Tr + Tg + Tb + Bk;
    Pixel[0] = FloatToByte(NewB);
    Pixel[1] = FloatToByte(NewG);
    Pixel[2] = FloatToByte(NewR);
  });
  return true;
}

// ---- lightness ----

bool LightnessRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap) || Amount < -100 || Amount > 100) return false;
  const float F = ToSingle(static_cast<long double>(Amount) / 100.0L);
  const long double Scale = 1.0L + static_cast<long double>(F);  // 0 .. 2
  ForEachPixelInRangeFromClone(Bitmap, Range, Progress, [Scale](const uint8_t* From, uint8_t* To) {
    const uint32_t Packed = static_cast<uint32_t>(From[2]) << 16 | static_cast<uint32_t>(From[1]) << 8 | From[0];
    int32_t H, S, L;
    RGBToHSL(H, S, L, Packed);
    // L <= 99 and Scale <= 2 keep the product small; f >= -1 keeps it from
    // going negative.
    int64_t NewL = Trunc(Scale * static_cast<long double>(L));
    if (NewL > 100) NewL = 100;
    HSLToRGB(To, H, S, static_cast<int32_t>(NewL));
  });
  return true;
}

// ---- channel swaps ----

// Byte offsets within a pixel (blue 0, green 1, red 2) that each mode
// exchanges: red-green, red-blue, green-blue.
constexpr int32_t SwapPairs[3][2] = {{2, 1}, {2, 0}, {1, 0}};

}  // namespace

// Two rounding points: the ratio is rounded to single, and its square (exact
// in extended, 48 bits of product) is rounded to single again. Computing k in
// double instead moves some channels by one (Amount 20, v 40: 1 here, 2 in
// double).
float ContrastFactor(int32_t Amount) {
  const float Ratio = ToSingle(static_cast<long double>(CheckedAdd(Amount, 100)) / 100.0L);
  return ToSingle(static_cast<long double>(Ratio) * static_cast<long double>(Ratio));
}

bool AdjustBrightness(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return BrightnessRun(Bitmap, Amount, Range, Progress);
}

bool AdjustBrightnessBatch(TBitmap& Bitmap, int32_t Amount) { return BrightnessRun(Bitmap, Amount, 0, {}); }

bool AdjustContrast(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return ContrastRun(Bitmap, Amount, TSumGate::Every, Range, Progress);
}

bool AdjustContrastBatch(TBitmap& Bitmap, int32_t Amount) {
  return ContrastRun(Bitmap, Amount, TSumGate::Every, 0, {});
}

bool HighlightContrast(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return ContrastRun(Bitmap, Amount, TSumGate::Highlights, Range, Progress);
}

bool HighlightContrastBatch(TBitmap& Bitmap, int32_t Amount) {
  return ContrastRun(Bitmap, Amount, TSumGate::Highlights, 0, {});
}

bool ShadowContrast(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return ContrastRun(Bitmap, Amount, TSumGate::Shadows, Range, Progress);
}

bool ShadowContrastBatch(TBitmap& Bitmap, int32_t Amount) {
  return ContrastRun(Bitmap, Amount, TSumGate::Shadows, 0, {});
}

bool AdjustGamma(TBitmap& Bitmap, uint8_t Range, TProgressCallback Progress, float Gamma) {
  return GammaRun(Bitmap, Range, Progress, Gamma);
}

bool AdjustGammaBatch(TBitmap& Bitmap, float Gamma) { return GammaRun(Bitmap, 0, {}, Gamma); }

bool MatrixSaturation(TBitmap& Bitmap, uint8_t Range, TProgressCallback Progress, long double Amount) {
  return SaturationRun(Bitmap, Range, Progress, Amount);
}

bool MatrixSaturationBatch(TBitmap& Bitmap, long double Amount) { return SaturationRun(Bitmap, 0, {}, Amount); }

bool AdjustLightness(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  return LightnessRun(Bitmap, Amount, Range, Progress);
}

bool AdjustLightnessBatch(TBitmap& Bitmap, int32_t Amount) { return LightnessRun(Bitmap, Amount, 0, {}); }

bool SwapChannels(TBitmap& Bitmap, int32_t Mode, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap) || Mode < 0 || Mode > 2) return false;
  const int32_t A = SwapPairs[Mode][0], B = SwapPairs[Mode][1];
  ForEachPixelInRangeFromClone(Bitmap, Range, Progress, [A, B](const uint8_t* From, uint8_t* To) {
    To[A] = From[B];
    To[B] = From[A];
  });
  return true;
}
