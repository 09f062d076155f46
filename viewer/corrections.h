// The viewer's picture corrections: small filters of fixed strength that
// change a 24-bit bitmap in place, the check state of the correction menu
// with its interlocks, and the chain that runs the checked corrections in
// their fixed order on a copy of a view. No window system here.
//
// Rules every filter shares:
// - 24-bit only: any other pixel format gives false and leaves the bitmap
//   untouched; otherwise the result is true (also for an empty bitmap).
// - Pixels are blue, green, red bytes. "Clamp" limits an integer to 0..255;
//   "to-byte" rounds an extended value to the nearest integer (ties to even)
//   and limits it to 0..255. Integer divisions truncate toward zero.
// - A neighbourhood filter reads the unchanged picture: every window is
//   taken from the pixels as they were when the call began.
// - Tables (curves, weights, quotients) are built once per call (the edge
//   filter's table of half-way results once per process), so the work per
//   pixel is lookups and integer or short floating arithmetic.
#pragma once

#include <array>
#include <cstdint>

#include "platform/graphics.h"

// On x86 processors with AVX2 the filters use forms that work on many bytes
// at a time and give the same bytes as the portable forms. Tests switch them
// off to check the portable forms; CorrectionsAvx2Active tells which run.
void SetCorrectionsAvx2Allowed(bool Allowed);
bool CorrectionsAvx2Active();

// ---------------------------------------------------------------------------
// Tone filters (one pixel at a time).

// Amount 10 adds 25 to every channel, any other non-zero amount subtracts 25,
// clamped. Amount 0 is refused (false, untouched).
bool BrightnessStep(TBitmap& Bitmap, int32_t Amount);
// Every channel v := clamp(((v x 9555) shr 13) - 21): a slope of about 1.166
// that keeps 128 and sends 18 and below to 0, 237 and above to 255.
bool ContrastStep(TBitmap& Bitmap);
// The ContrastStep curve on the pixels whose R + G + B is above 382 only.
bool HighlightStep(TBitmap& Bitmap);
// The ContrastStep curve on the pixels whose R + G + B is below 383 only.
bool ShadowStep(TBitmap& Bitmap);
// Every channel through t[i] = Trunc(Min((i / 255)^e x 255 + 0.5, 255)) in
// extended precision, e = 0.769 (brighter) when Up is not 0, 1.429 (darker)
// when it is 0.
bool GammaStep(TBitmap& Bitmap, int32_t Up);
// Saturation raised by 1.3 around the luminance (weights 0.3086, 0.6094,
// 0.082): channel X := to-byte(s X + tR[R] + tG[G] + tB[B]) with the single
// factor s = 1.3 and single tables tR[i] = -0.09258 i, tG[i] = -0.18282 i,
// tB[i] = -0.0246 i, summed in extended precision (R, G, B the old values).
bool SaturationStep(TBitmap& Bitmap);
// Grey level (19589 R shr 16) + (38444 G shr 16) + (7502 B shr 16) in all
// three channels (each term truncated on its own; at most 254).
bool GrayscaleTable(TBitmap& Bitmap);

// ---------------------------------------------------------------------------
// Neighbourhood filters. What happens at the picture's edge differs, so each
// comment says it: "clamped" repeats the edge pixels; "own row / column"
// puts the pixel's own row or column in place of one outside the picture
// (for a 3 x 3 window the two agree; for the 5-wide window they do not).

// Channel by channel: v := clamp(((3 v) shr 2) + m div 4), m the minimum of
// the channel over the 3 x 3 window, clamped. Dark lines grow a little.
bool ThickLines(TBitmap& Bitmap);
// s := 8 v - (the eight neighbours), own row / column; v := clamp(v + s / 16).
bool SharpenStep(TBitmap& Bitmap);
// Amount 0..100, otherwise refused; it selects nothing else. A 3-row by
// 5-column window, own row / column (never the nearest edge), weights
//   -2 -3 -4 -3 -2
//   -3 -4 60 -4 -3
//   -2 -3 -4 -3 -2
// (sum 18); v := to-byte(s x 0.01 + v x 0.8) in extended precision, so a
// flat area keeps 0.98 of its value.
bool EdgeEnhance(TBitmap& Bitmap, int32_t Amount);
// Four lines of 7 pixels through each pixel, coordinates clamped: the main
// diagonal (up-left to down-right), the row, the anti-diagonal (up-right to
// down-left) and the column. The line whose B + G + R total is nearest 7
// times the pixel's own wins; among equally near lines the column wins, then
// the anti-diagonal, then the row, then the main diagonal. Each channel
// becomes to-byte(line sum / 7).
bool DirectionalSmooth3(TBitmap& Bitmap);
// v := to-byte((v - m) x 0.6 + v), m the DirectionalSmooth3 result and 0.6
// the single-precision value.
bool UnsharpMask(TBitmap& Bitmap);
// Softens jaggies away from lines. A pixel's energy is E = q(R) + q(B) +
// q(G), q(v) = v x v as a 16-bit signed value (v >= 182 wraps negative),
// summed in 32 bits; a cell of the 3 x 3 window (own row / column) is
// similar to the pixel when the energies differ by at most 127. A pixel for
// which MatchesLineTemplate holds keeps its value; any other becomes, per
// channel, clamp(v div 2 + ((9-cell sum x 455) shr 13)), about half the
// pixel plus half the window's mean.
bool AntiAlias(TBitmap& Bitmap);

// The line templates of AntiAlias: 3 x 3 grids stored column by column (left
// column top to bottom, then the middle and the right column). Only cells of
// value 2 are tested: they must all differ from the pixel; cells of value 1
// or 3 are not looked at.
using TLineTemplate = std::array<uint8_t, 9>;
extern const std::array<TLineTemplate, 8> LineTemplates;
// Bit 3 x column + row of Different (column 0 the left one, row 0 the top)
// is set when that cell of the window differs from the pixel. True when at
// least one template has every cell of value 2 different: the left, right,
// top or bottom three all differ, or the four edge neighbours do.
bool MatchesLineTemplate(uint16_t Different);

// ---------------------------------------------------------------------------
// The correction menu. Item indices are the menu's positions.

enum TCorrectionIndex : int32_t {
  ciBrigh = 0,
  ciDarke = 1,
  ciN3 = 2,
  ciN4 = 3,
  ciCont = 4,
  ciHil = 5,
  ciShad = 6,
  ciAuto = 7,
  ciN7 = 9,
  ciN11 = 11,
  ciShar = 12,
  ciN12 = 13,
  ciN21 = 14,
  ciN20 = 15,
  ciAnti = 16,
  ciGray = 18,
  ciN2 = 20,
};
constexpr int32_t CorrectionItemCount = 21;

struct TCorrectionItem {
  const char* Name;     // the item's name; "" for a separator
  const char* Caption;  // "" for a separator
  const char* Hint;     // "" when none
  const char* Key;      // settings key of its check (section option); "" when not stored
  bool Separator;
  bool Checkable;       // a correction switched on and off by its check
};
// Index = menu position.
extern const std::array<TCorrectionItem, CorrectionItemCount> CorrectionItems;

// The check of every menu item (separators included: the automatic
// adjustment clears a range of positions that contains two of them).
struct TCorrectionChecks {
  std::array<bool, CorrectionItemCount> Checked{};
  bool operator[](int32_t Index) const { return Checked[static_cast<size_t>(Index)]; }
  // True when at least one item is checked.
  bool Any() const;
};

// A click on item Index, with the interlocks:
// - brigh / darke: when one becomes checked the other is unchecked; likewise
//   N3 / N4, so at most one of each pair is on.
// - auto: switching it on first unchecks positions 5 to 11 (hil, shad, auto
//   itself, N7, N11 and the separators between them), then checks it;
//   switching it off changes nothing else.
// - N2 unchecks every item.
// - any other correction just toggles; a separator or a position outside
//   the menu does nothing.
void ToggleCorrection(TCorrectionChecks& Checks, int32_t Index);
void UncheckAllCorrections(TCorrectionChecks& Checks);

// ---------------------------------------------------------------------------
// The chain.

struct TCorrectionStep {
  int32_t Item;                // the menu item whose check runs the step
  const char* Correction;      // the filter and its argument, for reports
  bool (*Run)(TBitmap&);
};
// The fixed order (not the order of the menu): N11 ThickLines, brigh
// BrightnessStep(10), darke BrightnessStep(-10), N4 GammaStep(0), N3
// GammaStep(1), cont ContrastStep, hil HighlightStep, shad ShadowStep, auto
// AutoAdjustBatch(0.015, wrapping on overflow), N7 SaturationStep, shar
// SharpenStep, N12 EdgeEnhance(15), N21 UnsharpMask, N20 DirectionalSmooth3,
// anti AntiAlias, gray GrayscaleTable.
extern const std::array<TCorrectionStep, 16> CorrectionChain;

// Runs the checked steps of the chain on Bitmap in the chain's order. A step
// that refuses the bitmap (not 24-bit) is passed over and the chain goes on;
// the callers hand it a 24-bit copy of the view, never a stored view.
void ApplyCorrectionChain(TBitmap& Bitmap, const TCorrectionChecks& Checks);
