// The canvas window's rules without widgets: the nine anchors and where
// each puts the old picture, and the enlargement of the working picture
// with white around it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "editor/document.h"
#include "platform/types.h"

// The largest canvas side the window's spin edits offer.
constexpr int32_t kCanvasMaxSide = 20000;

// An anchor button of the 3 x 3 grid; its anchor is row x 3 + column.
struct TCanvasAnchorButton {
  const char* Name;
  const char* Caption;
  int32_t Anchor;
};
const std::array<TCanvasAnchorButton, 9>& CanvasAnchorButtons();

// Where the old W x H picture is drawn on the new NewWidth x NewHeight
// canvas: per axis at 0 (left, top), at half the growth (centre; the halves
// taken with a logical shift right, so 101 halves to 50) or at the whole
// growth (right, bottom):
//
//        col 0      col 1          col 2
//   row 0 (0, 0)    (dW/2, 0)      (dW, 0)
//   row 1 (0, dH/2) (dW/2, dH/2)   (dW, dH/2)
//   row 2 (0, dH)   (dW/2, dH)     (dW, dH)       dW = NewWidth - W, dH = NewHeight - H
//
// The new sides are never below the picture's (see ExpandCanvas).
TPoint CanvasAnchorOffset(int32_t Anchor, int32_t W, int32_t H, int32_t NewWidth, int32_t NewHeight);

// Makes the canvas NewWidth x NewHeight, the old picture at Anchor (0..8)
// and white around it; status text DocPath + "　 " + width + " X " + height.
// A side asked smaller than the picture's (a size read before the picture
// changed) is taken as the picture's, so the canvas never crops. Refused,
// changing nothing, without a picture, for an anchor outside 0..8 and while
// another command works on the document. The document is held busy while
// it works; a selection is erased and cleared before the undo snapshot.
bool ExpandCanvas(TEditorDocument& Doc, int32_t NewWidth, int32_t NewHeight, int32_t Anchor, const std::string& DocPath);
