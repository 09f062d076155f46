// The anchor table and the canvas enlargement.
#include "editor/canvasexpand.h"

#include <algorithm>

#include "editor/wholepicture.h"
#include "editor/resizing.h"
#include "platform/graphics.h"
#include "platform/mathx.h"
#include "platform/text.h"

const std::array<TCanvasAnchorButton, 9>& CanvasAnchorButtons() {
  // button, caption, anchor (row x 3 + column)
  static const std::array<TCanvasAnchorButton, 9> buttons = {{
      {"Button1", "左上", 0},
      {"Button2", "中上", 1},
      {"Button3", "右上", 2},
      {"Button4", "左中", 3},
      {"Button5", "中央", 4},
      {"Button6", "右中", 5},
      {"Button7", "左下", 6},
      {"Button8", "中下", 7},
      {"Button9", "右下", 8},
  }};
  return buttons;
}

namespace {

// One axis: 0, half the growth or the whole growth for place 0, 1, 2.
int32_t AxisOffset(int32_t Place, int32_t Size, int32_t NewSize) {
  const int32_t growth = NewSize - Size;
  switch (Place) {
    case 1:
      return static_cast<int32_t>(Shr(growth, 1));
    case 2:
      return growth;
    default:
      return 0;
  }
}

}  // namespace

TPoint CanvasAnchorOffset(int32_t Anchor, int32_t W, int32_t H, int32_t NewWidth, int32_t NewHeight) {
  return Point(AxisOffset(Anchor % 3, W, NewWidth), AxisOffset(Anchor / 3, H, NewHeight));
}

bool ExpandCanvas(TEditorDocument& Doc, int32_t NewWidth, int32_t NewHeight, int32_t Anchor, const std::string& DocPath) {
  TBitmap* image = Doc.Image();
  if (!image || image->Empty() || Anchor < 0 || Anchor > 8 || Doc.Locked()) return false;
  const int32_t w = image->Width();
  const int32_t h = image->Height();
  const int32_t newW = std::max(NewWidth, w);
  const int32_t newH = std::max(NewHeight, h);
  if (!FitsWorkingBitmap(newW, newH)) return false;

  TDocumentBusy busy(Doc);
  TUndoPush snapshot = SnapshotWholePicture(Doc);

  // A canvas that cannot have the memory leaves the picture as it was, and
  // its snapshot is taken back.
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  snapshot.TakingBackOnLackOfMemory([&] { canvas.SetSize(newW, newH); });
  canvas.Canvas().Brush().Color = clWhite;
  canvas.Canvas().FillRect(Rect(0, 0, newW, newH));
  const TPoint at = CanvasAnchorOffset(Anchor, w, h, newW, newH);
  canvas.Canvas().Draw(at.X, at.Y, *image);
  image->TakeOver(canvas);
  image->SetPixelFormat(pf24bit);
  Doc.View().RepaintPicture();
  Doc.View().SetStatusText(1, DocPath + "　 " + IntToStr(newW) + " X " + IntToStr(newH));
  return true;
}
