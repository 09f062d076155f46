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

// ---------------------------------------------------------------------------
// Neighbourhood filters: sharpening, focus, median, edge emphasis, the soft
// and jaggy-reduction filters, batch smoothing and the 3 by 3 effect engine.
//
// Each reads its windows from the picture as it was at the call (so every
// result comes from unchanged neighbours) and tests the range on that
// unchanged pixel; a pixel outside the range keeps its value and still
// serves as a neighbour. A neighbour row outside the picture is replaced by
// the centre's row and a column by the centre's column, each by itself: one
// step out that is the edge pixel, two or more steps out it is the centre's
// own row or column, not the nearest edge.

#include <array>

// Amount 0..1 (not a number is refused): v + amount (8v - the eight
// neighbours), amount taken in extended from its single value.
bool LaplaceSharpen(TBitmap& Bitmap, uint8_t Range, TProgressCallback Progress, float Amount);
bool LaplaceSharpenQuiet(TBitmap& Bitmap, uint8_t Range, float Amount);
bool LaplaceSharpenBatch(TBitmap& Bitmap, float Amount);

// Amount 0..100: v + (Amount / 100 in single) (4v - the four diagonal
// neighbours).
bool Focus(TBitmap& Bitmap, uint8_t Range, TProgressCallback Progress, float Amount);
bool FocusBatch(TBitmap& Bitmap, float Amount);

// Radius 1..4, any Amount: the per-channel median M of the (2 Radius + 1)^2
// window blended as x M + (1 - x) v with x = Amount / 20 in single (20 gives
// the median, beyond 20 or below 0 the result overshoots and clamps). The
// batch form uses radius 2.
bool MedianFilter(TBitmap& Bitmap, int32_t Amount, int32_t Radius, uint8_t Range, TProgressCallback Progress);
bool MedianFilterBatch(TBitmap& Bitmap, int32_t Amount);

// Amount 0..100: t v + u C with t = 1 - Amount / 50 and u = Amount / 1000
// (each in single) and C the 5-wide, 3-high edge kernel (centre 60, weights
// adding up to 18), so a flat area darkens by the factor 1 - Amount / 500.
// No progress.
bool EdgeEnhance5x5(TBitmap& Bitmap, int32_t Amount, uint8_t Range);
bool EdgeEnhance5x5Batch(TBitmap& Bitmap, int32_t Amount);

// 0 and below (and not a number) give 0, 255 and above 255, else the value
// rounded to the nearest integer, ties to even (254.5 gives 254).
uint8_t ClampRound(double Value);

// The soft blends below share g = Amount / 20 in single and the result
// ClampRound((1 - g) v + g M), formed in extended and passed as a double.

// Any Amount: M is the soft-kernel mean (0.08 corners, 0.12 edges, 0.2
// centre), summed in double.
bool SoftBlend(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Amount 0..100: blends with the 3 by 3 mean only where the sum of the
// city-block distances to the window exceeds the sum of the Euclidean ones
// by more than 127, that is where neighbours differ in several channels at
// once (stair-stepped edges).
bool ReduceJaggies(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
bool ReduceJaggiesBatch(TBitmap& Bitmap, int32_t Amount);
// Amount 0..100: blends with the soft-kernel mean where any pixel of the
// window is set in the edge picture: a copy run through EdgeEnhance5x5 with
// amount 15 and the same range, then made 1-bit (the nearer of black and
// white, white set: the bright pixels of the enhanced copy are edges).
bool ReduceJaggiesOnEdges(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// The batch run's smoothing, Amount 0..100, every pixel, no range or
// progress: ((10 - x) v + S) / (19 - x) with x = Amount / 20 in single and S
// the sum of the 3 by 3 window (centre included), so the centre weighs 11 - x.
bool SoftenBitmap(TBitmap& Bitmap, int32_t Amount);

// The 3 by 3 effect engine. Kernel weights 0..2 apply to the row below the
// pixel, 3..5 to its own row, 6..8 to the row above, each group from x - 1
// to x + 1; the editor passes NeighbourKernel, so the sums are those of the
// eight neighbours.
using TNeighbourKernel = std::array<int32_t, 9>;
constexpr TNeighbourKernel NeighbourKernel = {1, 1, 1, 1, 0, 1, 1, 1, 1};
// The kernel of the engine's run. NeighbourhoodEffect: 0 blur, 3 night,
// 4 day, 5 monotone, 6 vivid, 8..13 red, green, blue, aqua, pink and yellow
// light, 14 dark-area blur, 19 white sand, 20 black sand. ChannelEmphasis:
// 16 red, 17 green, 18 blue. Any other code leaves the copy as it is.
using NeighbourEffectCode = uint8_t;
// Makes Destination a copy of Source and overwrites each pixel in the range
// with the code's kernel, read from Source's unchanged pixels. False, with
// Destination untouched, when Source is not 24-bit; any code and amount run
// (an integer overflow of a kernel raises EIntOverflow with Destination
// untouched). Code 19 reseeds the process-wide generator from the clock
// first; codes 19 and 20 then change a pixel only when Random(20) < 3.
// Source and Destination may be the same object. No row-width limit.
bool NeighbourhoodEffect(TBitmap& Source, const TNeighbourKernel& Kernel, NeighbourEffectCode Code, int32_t Amount,
                         uint8_t Range, TBitmap& Destination, TProgressCallback Progress);
// The same frame with per-pixel kernels: codes 16..18 move red or green by
// sign(a) (|a| x 5 div 4) and blue by sign(a) (|a| x 5 div 3); Kernel is not
// used.
bool ChannelEmphasis(TBitmap& Source, const TNeighbourKernel& Kernel, NeighbourEffectCode Code, int32_t Amount,
                     uint8_t Range, TBitmap& Destination, TProgressCallback Progress);

// ---------------------------------------------------------------------------
// Directional smoothing, unsharp mask and Gaussian blur.

// 1 to 4: the candidate Pn nearest A; ties go to the higher number.
int32_t NearestPair(int32_t A, int32_t P1, int32_t P2, int32_t P3, int32_t P4);
// Amount 5, 7 or 10 (lines of 5, 7 or 9 pixels; any other amount is refused).
// Each pixel becomes the mean of whichever line through it (top-left
// diagonal, row, top-right diagonal, column; ties to the later) has the
// brightness sum nearest its own times the line length, rows and columns
// clamped at the edges. Progress steps 10 div half-length (5, 3, 2).
bool DirectionalSmooth(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Amount 5, 7 or 10: v + k (v - s) against the directional smoothing s, with
// k 0.4, 0.6, 0.8; the progress is the smoothing's.
bool UnsharpMaskSmooth(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Radius 1..30: Gaussian taps to 3 x Radius each side in a horizontal then a
// vertical pass, taps outside the picture skipped and the weights
// renormalised. No progress.
bool GaussianBlurMasked(TBitmap& Bitmap, int32_t Radius, uint8_t Range);

// ---------------------------------------------------------------------------
// Greyscale and dithering.

#include <array>

// Loads all 256 entries of an 8-bit bitmap's colour table and drops the
// palette made from the old one. No format check.
void SetGrayPalette(TBitmap& Bitmap, const std::array<RGBQUAD, 256>& Colors);
// Replaces the bitmap by an 8-bit one of grey levels Trunc(0.299 R + 0.587 G
// + 0.114 B) (extended) over the grey ramp. The callback is never called.
bool ToGray8(TBitmap& Bitmap, TProgressCallback Progress);
// Replaces the bitmap by a 1-bit one (set = grey level above 127). Kind 1
// Floyd-Steinberg, 2 Stucki, 3 Sierra, 4 Jarvis-Judice-Ninke diffuse the
// error; any other kind is a plain threshold. No progress.
bool ErrorDiffuse(TBitmap& Bitmap, uint8_t Kind);
// Any amount a: a Stucki mask of the picture, then +4a where it is set and
// -8a elsewhere, clamped. The range is accepted and not applied; one
// progress call (0, 100, 50).
bool DitherPattern(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);

// ---------------------------------------------------------------------------
// Automatic levels and automatic crop (the whole picture; no range).

// Mode 0 stretches the HSL lightness, 1 the saturation, so that the levels
// in use, less Clip of the pixels at each end, fill 0..100. Other modes and a
// NaN Clip are refused. The pixel count and the clip count are checked
// (EIntOverflow, ERangeError).
bool AutoAdjust(TBitmap& Bitmap, TProgressCallback Progress, int32_t Mode, float Clip);
// Mode 0 without progress. WrapOverflow (the viewer's form) keeps the low 32
// bits of the pixel count and the clip count instead of raising.
bool AutoAdjustBatch(TBitmap& Bitmap, float Clip, bool WrapOverflow = false);
// Removes border rows and columns of one colour each (columns tested over the
// full height); leaves the picture as it is when the trim would leave fewer
// than two rows or columns, and leaves other formats and empty bitmaps alone.
// Progress (0, 100, 20) after each of the four passes that completes.
void AutoCrop(TBitmap& Bitmap, TProgressCallback Progress);

// ---------------------------------------------------------------------------
// Painterly effects: oil paint, brushes, shading, line drawing, relief,
// pointillism, stripes, bubbles, ornament, the grain brushes.
//
// S = R + G + B is the brightness by which pixels are compared. Window
// sizes, thresholds, pass counts and steps come from the editor's strengths
// 5, 7 and 10; where nothing is said for another amount it counts as the
// nearest strength (6 as 5, 8 as 7, 9 and up as 10).

// Any Radius: each channel takes the most frequent of 16 value classes
// (v div 16) among the (2 Radius + 1)^2 window positions inside the picture,
// the lower class on a tie, and becomes class x 16. A negative radius counts
// nothing, so every channel becomes 0.
bool OilPaint(TBitmap& Bitmap, int32_t Radius, uint8_t Range, TProgressCallback Progress);
// The same with 64 classes (v div 4, class x 4) and one more progress call
// before the first row.
bool OilPaint2(TBitmap& Bitmap, int32_t Radius, uint8_t Range, TProgressCallback Progress);
// Amount -100..100: ((32 - a) v) shr 5 + (a m) shr 5, clamped, with m the
// channel's minimum over the 3 by 3 window (edges clamped); each shift is
// logical on 32 bits, so outside 0..32 a negative product saturates to 255.
bool FatBrush(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// As FatBrush toward the maximum, then LaplaceSharpen with Amount / 100 in
// single (a negative amount skips it); only the sharpening reports progress.
bool ThinBrush(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Any Amount: AdjustGamma with 1 - Amount / 20 in single, then
// ((40 - a) v + a C) div 40 with C the relief kernel's sum (Kernel 0 or, for
// any other value, kernel 1; outside rows and columns replaced by the
// centre's), then AdjustContrast with Amount - 3; a step that refuses its
// argument is skipped. An amount whose blend could leave 32 bits raises
// EIntOverflow before any change. No progress calls of its own.
bool ShadeRelief(TBitmap& Bitmap, int32_t Amount, int32_t Kernel, uint8_t Range, TProgressCallback Progress);
// Amount 0..100 picks the window (5: 3 by 3, 7: 5 by 5, any other 7 by 7,
// edges clamped). Mode 0 gives the pixel the colour of the first darkest
// window pixel (Mode 1 brightest) if strictly darker (brighter) than itself;
// any other mode changes nothing. One progress call after the rows.
bool FlatBrush(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress, int32_t Mode);
// As FlatBrush mode 0 among the window pixels whose dominant channel test
// for the centre's dominant channel passes (ties pass). Mode 0 takes that
// colour; any other 0.6 of it plus 0.4 of the centre (extended, rounded
// once); a mode above 0 then runs LaplaceSharpenQuiet with Amount / 100.
bool FlatBrushDominant(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress, int32_t Mode);

// Amount 0..100: white paper on which a pixel in the range keeps its colour
// when a pixel of its clamped 3 by 3 window differs in magnitude
// sqrt(R^2 + G^2 + B^2) (extended) from its own (single) by more than 20,
// 35 or 50 (strengths 5, 7, 10). Progress step 5 every Height div 32 rows,
// step 9 at the end.
bool LineDrawing(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Amount 0..100: GaussianBlurMasked with radius Amount div 3, then the
// LineDrawing lines (strength 7) of the unblurred picture laid over it where
// a line pixel has no channel at 255 and the unblurred pixel is in range.
bool ReliefEffect(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Amount 0..100 (5: radius 1, 7: radius 2, any other 3). Reseeds the
// process-wide generator from the clock, then in a forward and a backward
// pass every pixel in the range dabs its colour, with one chance in ten
// (Random(10) = 1) per position, onto the brighter positions of its clamped
// window; the unchanged picture decides, later dabs win. Mode is not used.
bool Pointillism(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress, int32_t Mode);

// Amount 0..10: rows 0, n, 2n, ... (n = 2 for 5, 3 for 7, else 4) get +100
// on every channel, clamped.
bool HorizontalStripes(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Amount 0..100 (radius 1, 2, 3): in 8 brightness-band passes each centre in
// the range writes (n + c) div 2 onto every window pixel n whose sum differs
// from its own by 181 or more; reads from the unchanged picture, later
// writes win. Progress step 10 at each pass and at the end.
bool Bubbles(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Amount 0..100: in the same passes each centre writes its colour onto both
// pixels of its grain pair (NearestPairDouble over the four clamped
// neighbour pairs). Progress step 10, 5 or 3 at each pass and at the end.
bool Ornament(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// The code 1..4 of the argument B..E nearest 2A; ties go to E, then D, C.
int32_t NearestPairDouble(int32_t A, int32_t B, int32_t C, int32_t D, int32_t E);
// A if A >= B and A >= C; else B if A <= B <= C; else C.
uint8_t SelectOfThree(int32_t A, int32_t B, int32_t C);

// Amount 0..100 (1, 2 or 3 passes; progress step 10 div passes by rows over
// all passes and after each pass). Each pixel in the range is set against
// its grain pair p, q: Mode 0 min(c, p, q), Mode 1 SelectOfThree(c, p, q),
// any other mode nothing.
bool BleedBrush(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress, int32_t Mode);
// As BleedBrush with min(c, p, q) + 3 (clamped), only where the grain pair's
// sum lies less than 100 from 2S; the range is tested on the picture as it
// was at the call.
bool Watercolor(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);

// ---------------------------------------------------------------------------
// Flips, quarter turns and rotation by an angle (no range).

// Mirrors left to right (Horizontal; progress by rows) or top to bottom (no
// progress), in place.
bool FlipBitmap(TBitmap& Bitmap, bool Horizontal, TProgressCallback Progress);
// Turns by 90 degrees (Clockwise: the left edge becomes the top edge); the
// bitmap becomes Height x Width. Progress by source rows.
bool RotateBitmap90(TBitmap& Bitmap, bool Clockwise, TProgressCallback Progress);
bool RotateBitmap90Quiet(TBitmap& Bitmap, bool Clockwise);

struct TFloatPoint {
  float X;
  float Y;
};
TFloatPoint MakeFloatPoint(float X, float Y);

// Turns by Degrees (positive: clockwise on screen) into the bounding box of
// the turned corners, Round(extent + 1) each way (0 degrees gives W + 1 by
// H + 1), sampling bilinearly from the picture framed by one pixel of Fill;
// uncovered pixels take Fill. Cosine and sine are single precision, each
// position is formed in extended and rounded to single once. A non-finite
// angle is refused; a box past 32 bits raises ERangeError. The result is
// complete before it replaces the picture.
bool RotateByAngle(TBitmap& Bitmap, TColor Fill, float Degrees);
// Direction of (X, Y) in degrees, in (0, 360] from +X towards +Y: (1, 0)
// gives 360, (0, 1) 90. The zero vector gives 0.
float VectorAngle(float X, float Y);

// ---------------------------------------------------------------------------
// Alpha blending, afterimage and directional light.

// Lays Src over Dst with its top-left pixel at (X, Y), clipped to Dst on
// every side (offsets of any size; the overlap is found in 64 bits). Each
// channel becomes FloatToByte(d (255 - Alpha) / 255 + s Alpha / 255), the
// integer products divided in extended. SkipWhite leaves pixels under a pure
// white source pixel (255, 255, 255) alone. Alpha 0..255; no progress.
bool AlphaBlendAt(TBitmap& Dst, TBitmap& Src, int32_t Alpha, int32_t X, int32_t Y, bool SkipWhite);
bool AlphaBlendKeyedAt(TBitmap& Dst, TBitmap& Src, int32_t Alpha, int32_t X, int32_t Y);
// Blends the unchanged picture shifted by (3, 3) with alpha 150, then for
// Amount > 5 by (6, 6) with 110, for Amount > 7 by (9, 9) with 70. The range
// is taken and not applied. Progress steps 60, 75 and 85 after the stages.
bool Afterimage(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress);
// Direction 0 left, 1 top, 2 right, 3 bottom. With the lit edge turned to the
// top (quarter turns with Progress) and H' rows, row y gets the ramp
// 255 (Amount / 20) (H' - y) / H' (extended, kept as a double) added to
// (DirectionalDark: taken from) each channel in the range, through
// ClampRound; then the picture is turned back.
bool DirectionalLight(TBitmap& Bitmap, int32_t Amount, int32_t Direction, uint8_t Range, TProgressCallback Progress);
bool DirectionalDark(TBitmap& Bitmap, int32_t Amount, int32_t Direction, uint8_t Range, TProgressCallback Progress);

// ---------------------------------------------------------------------------
// Keystone and band warps, close-up and selection stretch (no range). The
// strength factor is f = (Amount + 20) / 20 in single precision.

// Height first, then width, pf24bit, brush white, filled white.
void PrepareWhiteCanvas(TBitmap& Bitmap, int32_t Width, int32_t Height);
// Row y shows the whole source row squeezed into a centred span of width
// 2h, h = y d / H + W / 2 - d (W - 2d at the top, nearly W at the bottom),
// linear along the row from the picture framed in Fill; outside, Fill.
// d = 0 returns true at once; W - 1 < 2d (or d not finite) is refused.
bool KeystoneWarp(TBitmap& Bitmap, TColor Fill, bool Reserved, float Amount);
// Lays the source span [A, B] of every row onto [L, R], L and R moving
// linearly from First (row 0) to Last (row N - 1), the row's ends staying in
// place; the source span is First when Stretching == (LastLow < FirstLow),
// else Last. Turned works on the bitmap turned counter-clockwise. A single
// row takes the First span; R on the last column keeps that column.
bool QuadWarp(TBitmap& Bitmap, int32_t LastLow, int32_t LastHigh, int32_t FirstLow, int32_t FirstHigh,
              bool Stretching, bool Turned);
// Magnifies the column band Band.Left .. Band.Right - 1 and the parts left
// and right of it by f (heights H + 2 Trunc((H f - H) / 2)), the outer parts
// foreshortened by keystones so the wider part's outer edge keeps height H.
// A band of (0, 0, 0, 0), outside the picture or empty is refused; an outer
// part of width 0 contributes nothing. CropBack keeps the old height
// (rows d .. d + H - 1). Progress from the quarter turns.
bool CloseUp(TBitmap& Bitmap, int32_t Amount, TRect& Band, TProgressCallback Progress, bool CropBack);
// Resizes the selection (kept 4 pixels from the left and top edges, 5 from
// the right and bottom; at least 5 x 5 before and after) by f about its
// centre along one axis; with Surround the rows beyond its ends are resized
// to meet it and the side bands are bent with QuadWarp. Selection becomes
// the new block. A size that cannot be resampled is refused, unchanged.
bool StretchSelectionVert(TBitmap& Bitmap, int32_t Amount, TProgressCallback Progress, bool Surround, TRect& Selection);
bool StretchSelectionHorz(TBitmap& Bitmap, int32_t Amount, TProgressCallback Progress, bool Surround, TRect& Selection);
