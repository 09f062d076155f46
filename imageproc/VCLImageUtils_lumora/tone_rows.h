// Internal to the tone and colour routines: the pixel test and the per-call
// plans that their row forms share, the exact per-pixel rules that the
// vector forms fall back on, the vector row forms (chosen at run time) and
// the switch that lets tests run the narrower forms on a processor that has
// the wider ones. Every form gives the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"

// Which pixels a call processes: SumLo <= B + G + R <= SumHi and, when
// Dominant is 0, 1 or 2, the channel at that byte offset (blue, green, red)
// at least each of the other two. This is the application range with the
// highlight or shadow gate folded into the sum interval.
struct TTonePass {
  int32_t SumLo = 0, SumHi = 765;
  int32_t Dominant = -1;
};

// ---- matrix saturation ----

struct TSaturationPlan {
  // The rule's own values: k = x / 100 + 1 in extended and the three
  // single-precision tables.
  long double K = 1;
  std::array<float, 256> TR{}, TG{}, TB{};
  // The vector forms' approximation (see SaturationRowAvx2 for its error
  // bound): m = x / 10^6 rounded to single; valid only when Vector is set
  // (a finite amount of at most 100 per cent either way).
  bool Vector = false;
  float M = 0;
};

TSaturationPlan SaturationPlanFor(long double Amount);

// The rule on one pixel: each new channel from the three read before any is
// written, the sums in extended, left to right as written.
inline void SaturatePixel(uint8_t* Pixel, const TSaturationPlan& Plan) {
  const uint8_t B = Pixel[0], G = Pixel[1], R = Pixel[2];
  // The entries are widened before any sum: float + float would round each
  // partial sum to single.
  const long double Tr = Plan.TR[R], Tg = Plan.TG[G], Tb = Plan.TB[B];
  const long double Rk = static_cast<long double>(R) * Plan.K;
  const long double Gk = static_cast<long double>(G) * Plan.K;
  const long double Bk = static_cast<long double>(B) * Plan.K;
  const long double NewR = Rk + Tr + Tg + Tb;
  const long double NewG = Tr + Tg + Gk + Tb;
  const long double NewB = Tr + Tg + Tb + Bk;
  Pixel[0] = FloatToByte(NewB);
  Pixel[1] = FloatToByte(NewG);
  Pixel[2] = FloatToByte(NewR);
}

// ---- lightness ----
//
// The vector forms run RGBToHSL and HSLToRGB on 8-bit channels (the 16-bit
// ones are 257 times them, which leaves every quotient the same), in the
// following equivalent form, with L, S and HSLToRGB's M2, M1 = 200 L' - M2
// and D = M2 - M1 (1/10000 units, each 0 .. 10000) in 32-bit lanes.
//  * L' = Trunc((1 + f) L) is exact in double: 1 + f has at most 31
//    significant bits (f is a single of size 0.01 or more, or 0), L 7.
//  * HueChannel gives C1 = M1 x 51 div 2000 for angles in [240, 360),
//    C2 = M2 x 51 div 2000 in [60, 180), and between them the ramp
//    R(t) = (60 M1 + D t) x 51 div 120000 = (1020 M1 + 17 D t) div 40000,
//    t = h in [0, 60) and t = 240 - h in [180, 240); R(0) = C1, R(60) = C2.
//    Following the hue through its three cases (largest channel red, green
//    or blue) and the angles H + 120, H, H - 120: the largest channel gets
//    C2, the smallest C1, and the middle one R(t) with
//    t = 60 (Mid - Min) div (Max - Min), the hue's own quotient; where two
//    channels tie, t is 0 or 60 and R agrees with C1 or C2. So a channel
//    equal to Max gets C2, one equal to Min C1, the other R(t).
//  * C = (51 M) div 2000 = ((51 M) shr 4) div 125 = (x x 33555) shr 22 for
//    x <= 31875 (33555 / 2^22 exceeds 1 / 125 by 71 / (125 x 2^22), too
//    little to carry any x below 59075 to the next quotient).
//  * For S = 0, M1 = M2 = 100 L' and D = 0: C1, C2 and R all equal the grey
//    L' x 51 div 20, so a grey needs no branch.
//  * R's numerator N is at most 17 x 60 M2 = 10.2 x 10^6 (t <= 60,
//    M1 + D = M2), so N div 40000 = y div 625 with y = N shr 6 < 2^18:
//    (y + 0.5) fl(1 / 625) in single lies within 2^-23 (relative) of
//    (y + 0.5) / 625, which is 0.0008 or more clear of the integers on
//    either side, and truncates to the quotient.
//  * The other two divisions are taken in single precision: for integers
//    0 <= a and 1 <= b with a + b < 2^24, a and b are exact in single and
//    Trunc(a / b) rounded once to single is a div b (an exact quotient stays
//    exact; otherwise a / b = n + f / b with 1 <= f < b, and the rounding, at
//    most (n + 1) 2^-24 < 1 / b away, can neither fall below n nor reach
//    n + 1). The saturation divides a <= 6553500 by b <= 131072, t
//    a <= 15300 by b <= 255.
//  * Every value stays within 0 .. 255, so HSLToRGB's clamp never acts.

// The new lightness of each L (0 .. 100): Trunc(Scale L) capped at 100.
std::array<int32_t, 101> NewLightnessTable(long double Scale);

// ---- the vector row forms ----
//
// Each processes whole steps of pixels from the start of a row of Width
// pixels in place and returns the number of pixels it covered (the AVX-512
// forms cover the whole row); the caller finishes the rest with the plain
// form. Pixels outside Pass are kept.

// Every channel of a passing pixel through the 256-entry Table.
int32_t ToneTableRowAvx2(uint8_t* Row, int32_t Width, const TTonePass& Pass, const uint8_t* Table);
int32_t ToneTableRowAvx512(uint8_t* Row, int32_t Width, const TTonePass& Pass, const uint8_t* Table);
int32_t SaturationRowAvx2(uint8_t* Row, int32_t Width, const TTonePass& Pass, const TSaturationPlan& Plan);
int32_t SaturationRowAvx512(uint8_t* Row, int32_t Width, const TTonePass& Pass, const TSaturationPlan& Plan);
// Scale is 1 + f (exact in double).
int32_t LightnessRowAvx2(uint8_t* Row, int32_t Width, const TTonePass& Pass, double Scale);
int32_t LightnessRowAvx512(uint8_t* Row, int32_t Width, const TTonePass& Pass, double Scale);
// Exchanges the channels at byte offsets A and B.
int32_t SwapRowAvx2(uint8_t* Row, int32_t Width, const TTonePass& Pass, int32_t A, int32_t B);
int32_t SwapRowAvx512(uint8_t* Row, int32_t Width, const TTonePass& Pass, int32_t A, int32_t B);

// The forms, narrowest first: the routines take the widest that is both
// allowed and available on the processor (AVX-512 here means F, BW and DQ).
enum class TToneForm { Plain, Avx2, Avx512 };
TToneForm ToneFormAvailable();
// Tests set a narrower limit to run the narrower forms; the default is the
// widest.
void SetToneFormLimit(TToneForm Limit);
// The form a call made now takes.
TToneForm ToneForm();
