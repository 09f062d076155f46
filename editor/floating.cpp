// The floating overlay's rules: amount, frame, commit position, text and blends.
#include "editor/floating.h"

#include <algorithm>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"

namespace {

// Saturates a 64-bit sum or difference to the int32 range instead of letting it wrap: INT32_MAX +
// 1 comes back as INT32_MAX, and INT32_MIN - 1 as INT32_MIN.
int32_t Clamp32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

}  // namespace

// With alpha on, a spin value of 300 gives 255 and -5 gives 0. With alpha off, the result is 255
// whatever AlphaValue holds.
int32_t BlendAmount(bool AlphaOn, int32_t AlphaValue) { return AlphaOn ? std::clamp(AlphaValue, 0, 255) : 255; }

void DrawOverlayFrame(TBitmap& Overlay) {
  if (Overlay.Empty()) return;
  TCanvas& canvas = Overlay.Canvas();
  canvas.Pen().Style = psDot;
  canvas.Pen().Mode = pmNotXor;
  canvas.Pen().Color = clBlack;
  canvas.Pen().Width = 1;
  // The brush style is saved here and put back after the polygon. The frame then leaves the
  // canvas's brush as the caller set it.
  const TBrushStyle brush = canvas.Brush().Style;
  canvas.Brush().Style = bsClear;
  const int32_t w = Overlay.Width();
  const int32_t h = Overlay.Height();
  canvas.MoveTo(0, 0);
  // The corners use w - 1 and h - 1 because those are the last pixel indices. For a 1 x 1 overlay
  // all four corners fall on pixel (0, 0).
  canvas.Polygon({Point(0, 0), Point(w - 1, 0), Point(w - 1, h - 1), Point(0, h - 1)});
  canvas.Brush().Style = brush;
}

TPoint PictureScreenOrigin(TPoint ViewTopLeft, int32_t ImageLeft, int32_t ImageTop) {
  // With view top-left (200, 50) and ImageLeft -100, ImageTop -40, the picture origin is (100,
  // 10).
  return Point(Clamp32(int64_t{ViewTopLeft.X} + ImageLeft), Clamp32(int64_t{ViewTopLeft.Y} + ImageTop));
}

TPoint OverlayCommitPosition(TPoint OverlayTopLeft, TPoint PictureOrigin) {
  return Point(Clamp32(int64_t{OverlayTopLeft.X} - PictureOrigin.X),
               Clamp32(int64_t{OverlayTopLeft.Y} - PictureOrigin.Y));
}

void RenderTextBitmap(TBitmap& Out, const TFont& Font, const std::string& Text) {
  // The text is measured on Out's own canvas with Font assigned. The font is assigned again after
  // PrepareWhiteBitmap, so the drawing does not rely on the canvas keeping it across that call.
  TCanvas& measure = Out.Canvas();
  measure.Font() = Font;
  const int32_t w = measure.TextWidth(Text);
  const int32_t h = measure.TextHeight(Text);
  // The bitmap is 15 pixels wider than the measured text width and exactly as high as the text.
  PrepareWhiteBitmap(Out, w + 15, h);
  TCanvas& canvas = Out.Canvas();
  canvas.Font() = Font;
  canvas.Brush().Color = clWhite;
  canvas.Brush().Style = bsSolid;
  canvas.TextOut(0, 0, Text);
}

bool CommitPastedOverlay(TBitmap& Picture, TBitmap& Overlay, int32_t Amount, TPoint At, bool SkipWhite) {
  // The frame is drawn again before the blend, not after. The not-XOR pass restores the frame
  // pixels before they are copied into Picture.
  DrawOverlayFrame(Overlay);
  return AlphaBlendAt(Picture, Overlay, Amount, At.X, At.Y, SkipWhite);
}

bool CommitTextOverlay(TBitmap& Picture, TBitmap& Overlay, int32_t Amount, TPoint At) {
  DrawOverlayFrame(Overlay);
  return AlphaBlendKeyedAt(Picture, Overlay, Amount, At.X, At.Y);
}
