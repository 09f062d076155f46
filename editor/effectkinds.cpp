// The kinds of the two effect runners: for each kind the routine it runs on
// the work bitmap, with the arguments derived from the strength, the
// application range and the progress callback in the routine's own order,
// and the kind's own steps (whole-picture kinds, the quarter turns of a
// selection, the selection stretch, the repeated ornament, the close-up).
#include <cstdint>

#include "editor/document.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/imageresize/imageresize.h"

namespace {

using A = TEffectArgs;

// The 3 x 3 engine's two entry points, as the coded kinds name them.
enum TCodedEngine : uint8_t { ceNeighbourhood, ceEmphasis };

struct TCodedRow {
  int32_t Kind;
  TCodedEngine Engine;
  NeighbourEffectCode Code;
  int32_t Sign;  // the amount is Sign x s
};

// The code and amount of every kind of ApplyCodedEffect.
constexpr TCodedRow kCodedRows[] = {
    {0, ceNeighbourhood, 0, 1},    // ぼかし, blur
    {3, ceNeighbourhood, 3, 1},    // 夜, night
    {4, ceNeighbourhood, 5, 1},    // モノトーン, monotone
    {5, ceNeighbourhood, 4, 1},    // 昼, day
    {6, ceNeighbourhood, 6, 1},    // くっきり鮮やか, vivid
    {7, ceNeighbourhood, 8, 1},    // 光 レッド
    {8, ceNeighbourhood, 9, 1},    // 光 グリーン
    {9, ceNeighbourhood, 10, 1},   // 光 ブルー
    {10, ceNeighbourhood, 11, 1},  // 光 アクア
    {11, ceNeighbourhood, 13, 1},  // 光 イエロー
    {12, ceNeighbourhood, 12, 1},  // 光 ピンク
    {13, ceEmphasis, 16, 1},       // 赤を強調
    {14, ceEmphasis, 17, 1},       // 緑を強調
    {15, ceEmphasis, 18, 1},       // 青を強調
    {16, ceNeighbourhood, 19, 1},  // 白砂, white sand
    {17, ceNeighbourhood, 20, 1},  // 黒砂, black sand
    {18, ceNeighbourhood, 14, 1},  // 暗部のぼかし, dark-area blur
    {19, ceEmphasis, 16, -1},      // 赤を減少
    {20, ceEmphasis, 17, -1},      // 緑を減少
    {21, ceEmphasis, 18, -1},      // 青を減少
};

// A whole-picture kind that ends the selection: the result then replaces
// the whole picture.
void EndSelection(A& a) {
  a.Doc.ClearSelection();
  a.HadSelection = false;
}

// The keystone depth of the view kinds: work width x s div 60, in 64 bits
// (a picture 215 million pixels wide would overflow 32).
float KeystoneDepth(const A& a) {
  return static_cast<float>(int64_t{a.Work.Width()} * a.Strength.s / 60);
}

// A quarter turn. A turned selection no longer fits its rectangle: it is
// resampled back to the selection's width and height before it goes back.
void QuarterTurn(A& a, bool Clockwise) {
  const int32_t w = a.Work.Width();
  const int32_t h = a.Work.Height();
  RotateBitmap90(a.Work, Clockwise, a.Progress);
  if (a.HadSelection) ResampleLanczosQuiet(a.Work, w, h);
}

// The selection stretch and compress: the routine resizes the selected
// block inside the whole picture and moves FSelRect to the new block, and
// the frame follows it.
void StretchSelection(A& a, bool Vertical, int32_t Amount) {
  TRect& sel = a.Doc.FSelRect;
  if (Vertical)
    StretchSelectionVert(a.Work, Amount, a.Progress, a.Surround, sel);
  else
    StretchSelectionHorz(a.Work, Amount, a.Progress, a.Surround, sel);
  a.ReplacesPicture = true;
  a.Anchor = Point(sel.Left, sel.Top);
  a.Corner = Point(sel.Right - 1, sel.Bottom - 1);
}

std::vector<TEffectKind> MakeEffectKinds() {
  return {
      {0, [](A& a) { ReduceJaggies(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {1, [](A& a) { MedianFilter(a.Work, a.Strength.s, 1, a.Range, a.Progress); }},
      // Tone and colour.
      {2, [](A& a) { AdjustContrast(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {3, [](A& a) { AdjustContrast(a.Work, -a.Strength.s, a.Range, a.Progress); }},
      // 3s in extended precision: 30, 21 or 15 per cent.
      {4, [](A& a) { MatrixSaturation(a.Work, a.Range, a.Progress, static_cast<long double>(3 * a.Strength.s)); }},
      {5, [](A& a) { MatrixSaturation(a.Work, a.Range, a.Progress, static_cast<long double>(-3 * a.Strength.s)); }},
      {6, [](A& a) { AdjustBrightness(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {7, [](A& a) { AdjustBrightness(a.Work, -a.Strength.s, a.Range, a.Progress); }},
      // Grey levels come back as an 8-bit picture; the working bitmap stays 24-bit.
      {8,
       [](A& a) {
         ToGray8(a.Work, a.Progress);
         a.Work.SetPixelFormat(pf24bit);
       }},
      // 1 + g and 1 - g are formed in single precision (1.3f, not 1.3).
      {9, [](A& a) { AdjustGamma(a.Work, a.Range, a.Progress, static_cast<float>(1.0f + a.Strength.g)); }},
      {10, [](A& a) { AdjustGamma(a.Work, a.Range, a.Progress, static_cast<float>(1.0f - a.Strength.g)); }},
      {11, [](A& a) { AdjustLightness(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {12, [](A& a) { AdjustLightness(a.Work, -a.Strength.s, a.Range, a.Progress); }},
      {13, [](A& a) { HighlightContrast(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {14, [](A& a) { ShadowContrast(a.Work, a.Strength.s, a.Range, a.Progress); }},
      // Filters. s / 100 is formed in extended and rounded to single once:
      // 0.1f, 0.07f, 0.05f.
      {15, [](A& a) { LaplaceSharpen(a.Work, a.Range, a.Progress, static_cast<float>(a.Strength.s / 100.0L)); }},
      {16, [](A& a) { Focus(a.Work, a.Range, a.Progress, static_cast<float>(a.Strength.s)); }},
      {17, [](A& a) { SoftBlend(a.Work, a.Strength.s, a.Range, a.Progress); }},
      // Geometry of the work bitmap (no range).
      {18, [](A& a) { FlipBitmap(a.Work, true, a.Progress); }},
      {19, [](A& a) { FlipBitmap(a.Work, false, a.Progress); }},
      {20, [](A& a) { QuarterTurn(a, true); }},
      {21, [](A& a) { QuarterTurn(a, false); }},
      // Painterly.
      {22, [](A& a) { OilPaint(a.Work, a.Strength.r, a.Range, a.Progress); }},
      {23, [](A& a) { FatBrush(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {24, [](A& a) { ThinBrush(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {25, [](A& a) { MedianFilter(a.Work, a.Strength.s, 2, a.Range, a.Progress); }},
      {26, [](A& a) { ShadeRelief(a.Work, a.Strength.s, 0, a.Range, a.Progress); }},
      {27, [](A& a) { ReduceJaggiesOnEdges(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {28, [](A& a) { EdgeEnhance5x5(a.Work, a.Strength.s, a.Range); }},
      // Whole-picture kinds.
      {29,
       [](A& a) {
         // The close-up magnifies the selection's columns over the full height.
         TRect band = Rect(a.Doc.FSelRect.Left, 0, a.Doc.FSelRect.Right, a.Work.Height());
         CloseUp(a.Work, a.Strength.s, band, a.Progress, false);
         EndSelection(a);
       }},
      {30,
       [](A& a) {
         // Looking down: the keystone of looking up, upside down.
         EndSelection(a);
         const float d = KeystoneDepth(a);
         FlipBitmap(a.Work, false, a.Progress);
         KeystoneWarp(a.Work, 0xFFFFFF, false, d);
         FlipBitmap(a.Work, false, a.Progress);
       }},
      {31,
       [](A& a) {
         EndSelection(a);
         KeystoneWarp(a.Work, 0xFFFFFF, false, KeystoneDepth(a));
       }},
      {32, [](A& a) { StretchSelection(a, true, a.Strength.s); }},
      {33, [](A& a) { StretchSelection(a, true, -a.Strength.s); }},
      {34, [](A& a) { StretchSelection(a, false, a.Strength.s); }},
      {35, [](A& a) { StretchSelection(a, false, -a.Strength.s); }},
      // Light and dark from one side: direction 0 left, 1 top, 2 right, 3 bottom.
      {37, [](A& a) { DirectionalLight(a.Work, a.Strength.s, 0, a.Range, a.Progress); }},
      {38, [](A& a) { DirectionalLight(a.Work, a.Strength.s, 1, a.Range, a.Progress); }},
      {39, [](A& a) { DirectionalLight(a.Work, a.Strength.s, 2, a.Range, a.Progress); }},
      {40, [](A& a) { DirectionalLight(a.Work, a.Strength.s, 3, a.Range, a.Progress); }},
      {41, [](A& a) { DirectionalDark(a.Work, a.Strength.s, 0, a.Range, a.Progress); }},
      {42, [](A& a) { DirectionalDark(a.Work, a.Strength.s, 1, a.Range, a.Progress); }},
      {43, [](A& a) { DirectionalDark(a.Work, a.Strength.s, 2, a.Range, a.Progress); }},
      {44, [](A& a) { DirectionalDark(a.Work, a.Strength.s, 3, a.Range, a.Progress); }},
      {45, [](A& a) { Afterimage(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {46, [](A& a) { DitherPattern(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {47, [](A& a) { FlatBrush(a.Work, a.Strength.s, a.Range, a.Progress, 0); }},
      {48, [](A& a) { FlatBrushDominant(a.Work, a.Strength.s, a.Range, a.Progress, 0); }},
      {49, [](A& a) { FlatBrushDominant(a.Work, a.Strength.s, a.Range, a.Progress, 1); }},
      {50, [](A& a) { Pointillism(a.Work, a.Strength.s, a.Range, a.Progress, 1); }},
      // Automatic levels: the clip fraction, no range.
      {52, [](A& a) { AutoAdjust(a.Work, a.Progress, 0, a.Strength.c); }},
      {53, [](A& a) { AutoAdjust(a.Work, a.Progress, 1, a.Strength.c); }},
      {54,
       [](A& a) {
         EndSelection(a);
         AutoCrop(a.Work, a.Progress);
       }},
      {55, [](A& a) { OilPaint2(a.Work, a.Strength.r, a.Range, a.Progress); }},
      {56, [](A& a) { DirectionalSmooth(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {57, [](A& a) { SwapChannels(a.Work, 0, a.Range, a.Progress); }},  // red and green
      {58, [](A& a) { SwapChannels(a.Work, 1, a.Range, a.Progress); }},  // red and blue
      {59, [](A& a) { SwapChannels(a.Work, 2, a.Range, a.Progress); }},  // green and blue
      {60, [](A& a) { HorizontalStripes(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {61, [](A& a) { LineDrawing(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {62, [](A& a) { Bubbles(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {63,
       [](A& a) {
         // s div 3 passes: 3, 2, 1 for the strengths 10, 7, 5.
         for (int32_t i = 0; i < a.Strength.s / 3; ++i) Ornament(a.Work, a.Strength.s, a.Range, a.Progress);
       }},
      {64, [](A& a) { ReliefEffect(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {65, [](A& a) { BleedBrush(a.Work, a.Strength.s, a.Range, a.Progress, 0); }},
      {66, [](A& a) { Watercolor(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {67, [](A& a) { BleedBrush(a.Work, a.Strength.s, a.Range, a.Progress, 1); }},
      {68, [](A& a) { UnsharpMaskSmooth(a.Work, a.Strength.s, a.Range, a.Progress); }},
  };
}

std::vector<TEffectKind> MakeCodedKinds() {
  std::vector<TEffectKind> kinds;
  for (const TCodedRow& row : kCodedRows) {
    kinds.push_back({row.Kind, [row](A& a) {
                       // The engine reads the work bitmap and writes a result of
                       // the same size, which then takes the work bitmap's place.
                       TBitmap result;
                       result.SetPixelFormat(pf24bit);
                       const int32_t amount = row.Sign * a.Strength.s;
                       if (row.Engine == ceNeighbourhood)
                         NeighbourhoodEffect(a.Work, NeighbourKernel, row.Code, amount, a.Range, result, a.Progress);
                       else
                         ChannelEmphasis(a.Work, NeighbourKernel, row.Code, amount, a.Range, result, a.Progress);
                       if (result.Width() == a.Work.Width() && result.Height() == a.Work.Height())
                         a.Work.TakeOver(result);
                     }});
  }
  return kinds;
}

}  // namespace

const std::vector<TEffectKind>& EffectKindTable() {
  static const std::vector<TEffectKind> kinds = MakeEffectKinds();
  return kinds;
}

const std::vector<TEffectKind>& CodedKindTable() {
  static const std::vector<TEffectKind> kinds = MakeCodedKinds();
  return kinds;
}
