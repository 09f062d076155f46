// Tone and colour adjustments: brightness, contrast (whole picture,
// highlights, shadows), gamma, matrix saturation, HSL lightness and channel
// swaps, each interactive routine with its batch twin where one exists.
//
// Where the result of a channel depends on that channel alone (brightness,
// contrast, gamma) the routine builds a 256-entry byte table from the exact
// formula before the pixel loop, so the loop is a lookup; the range and the
// highlight/shadow tests still run per pixel on the pixel's current values.
//
// Each row goes first through the widest vector form the processor allows
// (tone_avx512.cpp, tone_avx2.cpp), which covers whole steps of pixels, and
// the plain form below finishes it. The plain forms are the rules written out pixel by
// pixel; the vector forms give the same bytes (tone_rows.h says how).
//
// Lightness and the channel swaps read each pixel "from a clone" of the
// picture; as each result depends on its own pixel alone, reading the pixel
// just before overwriting it gives the same bytes, so no clone is made.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/tone_rows.h"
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

// The sum interval of each brightness nibble (unnamed values pass every
// pixel) and the byte offset of the channel each colour nibble wants
// dominant (-1: none), as PixelInRange tests them.
constexpr int32_t RangeSums[6][2] = {{0, 765}, {383, 765}, {0, 382}, {510, 765}, {255, 509}, {0, 254}};
constexpr int32_t RangeDominant[4] = {-1, 2, 1, 0};

TTonePass TonePassFor(uint8_t Range, TSumGate Gate) {
  TTonePass Pass;
  const int32_t Brightness = Range & 0x0F, Color = Range >> 4;
  if (Brightness < 6) {
    Pass.SumLo = RangeSums[Brightness][0];
    Pass.SumHi = RangeSums[Brightness][1];
  }
  if (Color < 4) Pass.Dominant = RangeDominant[Color];
  if (Gate == TSumGate::Highlights) Pass.SumLo = std::max(Pass.SumLo, 383);
  if (Gate == TSumGate::Shadows) Pass.SumHi = std::min(Pass.SumHi, 382);
  return Pass;
}

// Runs RowFn(Row, Width) on every row of the bitmap in order, reporting
// progress at the start of the rows.
template <class TRowFn>
void ForEachRow(TBitmap& Bitmap, const TProgressCallback& Progress, TRowFn RowFn) {
  TBmpData24 Data(Bitmap);
  TRowProgress Rows(Data.Height, Progress);
  for (int32_t Y = 0; Y < Data.Height; ++Y) {
    Rows.Row(Y);
    RowFn(Data.PixelPtr(0, Y), Data.Width);
  }
}

// The plain form: Fn(Pixel) on pixels From .. Width - 1 of Row that pass
// Range and Gate.
template <class TFn>
void PlainPixels(uint8_t* Row, int32_t From, int32_t Width, uint8_t Range, TSumGate Gate, TFn Fn) {
  const bool TestRange = !RangeTakesEveryPixel(Range);
  uint8_t* Pixel = Row + 3 * static_cast<int64_t>(From);
  for (int32_t X = From; X < Width; ++X, Pixel += 3) {
    if (TestRange && !PixelInRange(Pixel, Range)) continue;
    if (!SumPasses(Gate, Pixel)) continue;
    Fn(Pixel);
  }
}

// Sends every channel of each pixel that passes the range and the gate
// through Table.
void ApplyChannelTable(TBitmap& Bitmap, const TByteTable& Table, TSumGate Gate, uint8_t Range,
                       const TProgressCallback& Progress) {
  const TToneForm Form = ToneForm();
  const TTonePass Pass = TonePassFor(Range, Gate);
  ForEachRow(Bitmap, Progress, [&](uint8_t* Row, int32_t Width) {
    const int32_t From = Form == TToneForm::Avx512 ? ToneTableRowAvx512(Row, Width, Pass, Table.data())
                         : Form == TToneForm::Avx2   ? ToneTableRowAvx2(Row, Width, Pass, Table.data())
                                                     : 0;
    PlainPixels(Row, From, Width, Range, Gate, [&Table](uint8_t* Pixel) {
      Pixel[0] = Table[Pixel[0]];
      Pixel[1] = Table[Pixel[1]];
      Pixel[2] = Table[Pixel[2]];
    });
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
  const TSaturationPlan Plan = SaturationPlanFor(Amount);
  const TToneForm Form = Plan.Vector ? ToneForm() : TToneForm::Plain;
  const TTonePass Pass = TonePassFor(Range, TSumGate::Every);
  ForEachRow(Bitmap, Progress, [&](uint8_t* Row, int32_t Width) {
    const int32_t From = Form == TToneForm::Avx512 ? SaturationRowAvx512(Row, Width, Pass, Plan)
                         : Form == TToneForm::Avx2   ? SaturationRowAvx2(Row, Width, Pass, Plan)
                                                     : 0;
    PlainPixels(Row, From, Width, Range, TSumGate::Every, [&Plan](uint8_t* Pixel) { SaturatePixel(Pixel, Plan); });
  });
  return true;
}

// ---- lightness ----

// One pixel through the HSL round trip with the new lightness of NewL.
void LightenPixel(uint8_t* Pixel, const std::array<int32_t, 101>& NewL) {
  const uint32_t Packed = static_cast<uint32_t>(Pixel[2]) << 16 | static_cast<uint32_t>(Pixel[1]) << 8 | Pixel[0];
  int32_t H, S, L;
  RGBToHSL(H, S, L, Packed);
  HSLToRGB(Pixel, H, S, NewL[static_cast<size_t>(L)]);
}

bool LightnessRun(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress) {
  if (!Is24Bit(Bitmap) || Amount < -100 || Amount > 100) return false;
  const float F = ToSingle(static_cast<long double>(Amount) / 100.0L);
  const long double Scale = 1.0L + static_cast<long double>(F);  // 0 .. 2, exact in double
  const std::array<int32_t, 101> NewL = NewLightnessTable(Scale);
  const TToneForm Form = ToneForm();
  const TTonePass Pass = TonePassFor(Range, TSumGate::Every);
  ForEachRow(Bitmap, Progress, [&](uint8_t* Row, int32_t Width) {
    const double S = static_cast<double>(Scale);
    const int32_t From = Form == TToneForm::Avx512 ? LightnessRowAvx512(Row, Width, Pass, S)
                         : Form == TToneForm::Avx2   ? LightnessRowAvx2(Row, Width, Pass, S)
                                                     : 0;
    PlainPixels(Row, From, Width, Range, TSumGate::Every, [&NewL](uint8_t* Pixel) { LightenPixel(Pixel, NewL); });
  });
  return true;
}

// ---- channel swaps ----

// Byte offsets within a pixel (blue 0, green 1, red 2) that each mode
// exchanges: red-green, red-blue, green-blue.
constexpr int32_t SwapPairs[3][2] = {{2, 1}, {2, 0}, {1, 0}};

}  // namespace

TSaturationPlan SaturationPlanFor(long double Amount) {
  TSaturationPlan Plan;
  const long double X = Amount;
  Plan.K = X / 100.0L + 1.0L;
  // Each entry x (-w) / 100 i is evaluated left to right in extended and
  // rounded once to single when stored.
  for (int32_t I = 0; I < 256; ++I) {
    const long double L = I;
    Plan.TR[I] = ToSingle(X * -0.3086L / 100.0L * L);
    Plan.TG[I] = ToSingle(X * -0.6094L / 100.0L * L);
    Plan.TB[I] = ToSingle(X * -0.082L / 100.0L * L);
  }
  Plan.Vector = X >= -100.0L && X <= 100.0L;  // false for a NaN too
  Plan.M = Plan.Vector ? ToSingle(X / 1000000.0L) : 0.0f;
  return Plan;
}

std::array<int32_t, 101> NewLightnessTable(long double Scale) {
  std::array<int32_t, 101> NewL;
  // L <= 100 and Scale <= 2 keep the product small; f >= -1 keeps it from
  // going negative.
  for (int32_t L = 0; L <= 100; ++L)
    NewL[static_cast<size_t>(L)] = static_cast<int32_t>(std::min<int64_t>(Trunc(Scale * static_cast<long double>(L)), 100));
  return NewL;
}

namespace {
TToneForm FormLimit = TToneForm::Avx512;
}  // namespace

TToneForm ToneFormAvailable() {
#if defined(__x86_64__) || defined(__i386__)
  static const TToneForm Widest = [] {
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("bmi2"))
      return TToneForm::Avx512;
    return __builtin_cpu_supports("avx2") ? TToneForm::Avx2 : TToneForm::Plain;
  }();
  return Widest;
#endif
  return TToneForm::Plain;
}

void SetToneFormLimit(TToneForm Limit) { FormLimit = Limit; }

TToneForm ToneForm() { return std::min(FormLimit, ToneFormAvailable()); }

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
  const TToneForm Form = ToneForm();
  const TTonePass Pass = TonePassFor(Range, TSumGate::Every);
  ForEachRow(Bitmap, Progress, [&](uint8_t* Row, int32_t Width) {
    const int32_t From = Form == TToneForm::Avx512 ? SwapRowAvx512(Row, Width, Pass, A, B)
                         : Form == TToneForm::Avx2   ? SwapRowAvx2(Row, Width, Pass, A, B)
                                                     : 0;
    PlainPixels(Row, From, Width, Range, TSumGate::Every, [A, B](uint8_t* Pixel) { std::swap(Pixel[A], Pixel[B]); });
  });
  return true;
}
