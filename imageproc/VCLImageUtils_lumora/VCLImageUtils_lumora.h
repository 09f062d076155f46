// Picture operations of the editor and the viewer: interactive routines that
// take an application range and a progress callback, and their batch twins.
//
// Rules every routine of this unit shares (a routine's own comment says only
// its amount range and what differs):
//
// * 24-bit only. Each routine works in place on a pf24bit bitmap and returns
//   true after it has run. A bitmap of another format, or an argument outside
//   the routine's range, returns false before anything is created or changed.
//   An empty 24-bit bitmap runs (true) and has no rows to touch.
//
// * Application range. One byte: the low four bits hold a TRangeBrightness
//   tested on S = R + G + B (0 to 765), the high four bits a TRangeColor
//   tested on the dominant channel (unsigned byte compares, ties pass).
//   Unlisted nibble values (6..15 and 4..15) pass every pixel.
//
//     rbAll            always          rcAll       always
//     rbBright         S >= 383        rcReddish   R >= B and R >= G
//     rbDark           S <= 382        rcGreenish  G >= B and G >= R
//     rbHighLuminance  S >= 510        rcBluish    B >= R and B >= G
//     rbMidLuminance   255 <= S <= 509
//     rbLowLuminance   S <= 254
//
//   The test runs on each pixel as it is just before it would change (for a
//   routine that reads a copy, on the copy's pixel); a pixel that fails it is
//   left exactly as it is. Per-call values (tables, factors) are computed
//   before the pixel loop whatever the range.
//
// * Progress. With T = Height shr 3 a threshold starts at T; at the start of
//   each row y (0 = top) equal to the threshold the callback gets (0, 100, 9)
//   and the threshold grows by T. So rows T, 2T, ... below the height are
//   reported (7 or 8 calls from a height of 64 up, up to 14 below), and a
//   height under 8 gets one call, at row 0. The result is ignored; an empty
//   callback is not called; nothing is cancelled through it.
//
// * A batch twin computes exactly what its interactive routine computes with
//   range 0 and makes no progress calls.
//
// * Integer products that could overflow are checked (EIntOverflow); with the
//   arguments a routine accepts, none does.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/graphics.h"

// Position and Max (always 0 and 100 here) and the step the bar advances by.
using TProgressCallback = std::function<int32_t(int16_t Position, int16_t Max, int32_t Step)>;

// Low nibble of the application range.
enum TRangeBrightness : uint8_t {
  rbAll = 0,
  rbBright = 1,
  rbDark = 2,
  rbHighLuminance = 3,
  rbMidLuminance = 4,
  rbLowLuminance = 5,
};

// High nibble of the application range.
enum TRangeColor : uint8_t {
  rcAll = 0,
  rcReddish = 1,
  rcGreenish = 2,
  rcBluish = 3,
};

// Whether the 24-bit pixel at Pixel (blue, green, red) lies in Range.
bool PixelInRange(const uint8_t* Pixel, uint8_t Range);
// Whether Range passes every pixel (each nibble is rbAll / rcAll or an
// unnamed value), so a pixel loop may skip the test.
bool RangeTakesEveryPixel(uint8_t Range);

// The row-based progress protocol: construct with the picture's height and
// the callback, call Row(y) at the start of every row y in order.
class TRowProgress {
 public:
  TRowProgress(int32_t Height, TProgressCallback Progress, int32_t Step = 9);
  void Row(int32_t Y);

 private:
  TProgressCallback FProgress;
  int32_t FStep;
  int64_t FInterval;   // Height shr 3; 0 for heights below 8
  int64_t FThreshold;  // next row to report; 64-bit so growing it cannot wrap
};

// ---------------------------------------------------------------------------
// Tone and colour.

// Adds Amount x 255 div 100 to every channel, clamped to 0..255. Any Amount
// but 0 runs (beyond +-100 the picture just saturates); an Amount whose
// product with 255 leaves 32 bits raises EIntOverflow before any change.
bool AdjustBrightness(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
bool AdjustBrightnessBatch(TBitmap& Bitmap, int32_t Amount);

// Amount -100..100. Stretches each channel about 127.5 by
// k = ((Amount + 100) / 100)^2, so -100 turns every pixel to 128; 0 runs.
bool AdjustContrast(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// The factor k of Amount (-100..100): the ratio (Amount + 100) / 100 rounded
// to single, its square rounded to single again (10 gives 1.21f, -7 0.8649f).
float ContrastFactor(int32_t Amount);
bool AdjustContrastBatch(TBitmap& Bitmap, int32_t Amount);

// Gamma 0.2..5.0 (not a number is refused). Each channel goes through
// (v / 255)^(1 / Gamma): above 1 brightens, below 1 darkens; 0 and 255 stay.
bool AdjustGamma(TBitmap& Bitmap, uint8_t Range, TProgressCallback Progress, float Gamma);
bool AdjustGammaBatch(TBitmap& Bitmap, float Gamma);

// Amount in per cent, any value: v' = v + (Amount / 100)(v - luminance) with
// luminance = 0.3086 R + 0.6094 G + 0.082 B. Positive saturates, negative
// desaturates, -100 gives the luminance grey. No amount is refused and none
// raises: an amount so large that the single tables overflow gives channels
// clamped to 0 or 255 (a NaN amount gives black).
bool MatrixSaturation(TBitmap& Bitmap, uint8_t Range, TProgressCallback Progress, long double Amount);
bool MatrixSaturationBatch(TBitmap& Bitmap, long double Amount);

// Amount -100..100. Scales the HSL lightness by 1 + Amount / 100 (capped at
// 100) through the integer HSL round trip, which moves pixels slightly even
// for Amount 0.
bool AdjustLightness(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
bool AdjustLightnessBatch(TBitmap& Bitmap, int32_t Amount);

// Amount -100..100. AdjustContrast limited to pixels with R + G + B > 382
// (highlights) or <= 382 (shadows), the sum taken before the change.
bool HighlightContrast(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
bool HighlightContrastBatch(TBitmap& Bitmap, int32_t Amount);
bool ShadowContrast(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
bool ShadowContrastBatch(TBitmap& Bitmap, int32_t Amount);

// Mode 0 exchanges red and green, 1 red and blue, 2 green and blue.
bool SwapChannels(TBitmap& Bitmap, int32_t Mode, uint8_t Range, TProgressCallback Progress);
