// The floating overlay of the editor: a pasted picture or a rendered line of
// text that floats over the picture in the overlay window until a commit
// blends it in. The parts that need no window: the state flags, the blend
// amount, the dotted frame on the overlay, where a commit lands, the text
// rendering and the commits themselves.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics.h"
#include "platform/types.h"

struct TFloatingState {
  // A pasted picture floats and waits for CommitPaste.
  bool PastePending = false;
  // A rendered text floats and waits for CommitTextStamp.
  bool TextPending = false;
  // Set when a floating text is rendered again: the overlay's next showing
  // keeps its place, once.
  bool KeepOverlayPosition = false;
  void Clear() { PastePending = TextPending = KeepOverlayPosition = false; }
};

// The amount every commit blends with, and the overlay's transparency: the
// alpha spin's value kept within 0..255 when alpha is on, else 255 (opaque).
int32_t BlendAmount(bool AlphaOn, int32_t AlphaValue);

// Draws (or, drawn a second time, removes) the overlay's frame: the closed
// polygon (0, 0), (w-1, 0), (w-1, h-1), (0, h-1) with a dotted pen in the
// not-XOR mix. Only the outline is touched: the inside of a not-XOR polygon
// under the white brush keeps its pixels anyway, so no fill pass is made.
void DrawOverlayFrame(TBitmap& Overlay);

// Screen geometry of a commit. The picture's pixel (0, 0) lies on the
// screen at the view's visible top-left moved by the picture's offset in the
// view (ImageLeft, ImageTop: 0 or negative when scrolled):
//
//     view top-left ──► ┌────────────┐      picture origin = view top-left
//                       │  visible   │                     + (ImageLeft, ImageTop)
//                       │  part of   │      commit position = overlay top-left
//                       │  picture   │                        - picture origin
//                       └────────────┘
//
// An overlay that appears at the view's top-left of a view scrolled to
// (100, 40) and is dragged by (10, 5) lands at picture position (110, 45).
// The differences are taken in 64 bits and kept within 32 (the blends clip
// whatever lies outside the picture).
TPoint PictureScreenOrigin(TPoint ViewTopLeft, int32_t ImageLeft, int32_t ImageTop);
TPoint OverlayCommitPosition(TPoint OverlayTopLeft, TPoint PictureOrigin);

// Renders Text in Font as the text overlay: the text's width W and height H
// measured with the font, a white 24-bit bitmap W + 15 wide and H high, the
// text drawn at (0, 0) on an opaque white background.
void RenderTextBitmap(TBitmap& Out, const TFont& Font, const std::string& Text);

// The commits: the overlay's frame is removed, then the overlay is blended
// into Picture at At with Amount. A pasted picture leaves out its pure white
// pixels only when SkipWhite (the mask box); a text always leaves them out,
// so only the letters land. Picture and overlay are 24-bit; false (nothing
// blended, the frame removed all the same) otherwise.
bool CommitPastedOverlay(TBitmap& Picture, TBitmap& Overlay, int32_t Amount, TPoint At, bool SkipWhite);
bool CommitTextOverlay(TBitmap& Picture, TBitmap& Overlay, int32_t Amount, TPoint At);
