// The picture view's selection, pan and scroll rules.
#include "editor/view_logic.h"

#include <algorithm>

namespace {

const char* const kPastedText = "　貼り付け完了";

}  // namespace

TBandResult FinishBand(TPoint Anchor, TPoint Corner, int32_t Width, int32_t Height) {
  const int32_t left = std::max(std::min(Anchor.X, Corner.X), 0);
  const int32_t right = std::min(std::max(Anchor.X, Corner.X), Width - 1);
  const int32_t top = std::max(std::min(Anchor.Y, Corner.Y), 0);
  const int32_t bottom = std::min(std::max(Anchor.Y, Corner.Y), Height - 1);
  TBandResult r;
  r.Corner.X = right == Anchor.X ? left : right;
  r.Corner.Y = top == Anchor.Y ? bottom : top;
  r.SelRect = Rect(left, top, right + 1, bottom + 1);
  return r;
}

int32_t PanStep(int32_t Pos, int32_t& Anchor) {
  if (Pos < Anchor) {
    Anchor = Pos + kScrollLine;
    return SB_LINEDOWN;
  }
  if (Pos > Anchor) {
    Anchor = Pos - kScrollLine;
    return SB_LINEUP;
  }
  return -1;
}

int32_t AutoScrollStep(int32_t Pos, int32_t BoxExtent, int32_t ImageOffset) {
  // In 64 bits: the box extent and the offset come from the window system.
  const int64_t p = Pos;
  if (p >= int64_t{BoxExtent} - kAutoScrollFarMargin - ImageOffset) return SB_LINEDOWN;
  if (p <= int64_t{kAutoScrollNearMargin} - ImageOffset) return SB_LINEUP;
  return -1;
}

TPictureMouse::TPictureMouse(TEditorDocument& Document, TPictureViewHost& Host) : FDoc(Document), FHost(Host) {}

void TPictureMouse::MouseDown(TPictureMouseButton Button, int32_t X, int32_t Y) {
  if (!FDoc.Image() || FDoc.Busy()) return;
  // A second button pressed while a band is dragged: the band ends first,
  // its frame taken out of the pixels, so the press starts afresh and no
  // release leaves half a frame behind.
  FDoc.EndDrag();
  if (Button == pmbRight) {
    const TViewGeometry g = FHost.Geometry();
    if (g.ImageWidth > g.BoxWidth || g.ImageHeight > g.BoxHeight) {
      FPanAnchor = Point(X, Y);
      FPanning = true;
    } else {
      FPanning = false;
    }
    return;
  }
  if (FHost.PastePending()) {
    FHost.CommitPaste();
    FDoc.View().SetStatusText(1, kPastedText);
  } else if (FHost.TextPending()) {
    if (FDoc.FHasSelection) {
      FDoc.EraseSelectionFrame();
      FDoc.ClearSelection();
    }
    FDoc.PushUndo();
    FHost.CommitTextStamp();
    FDoc.View().SetStatusText(1, kPastedText);
  } else if (FDoc.FHasSelection) {
    FDoc.EraseSelectionFrame();
    FDoc.ClearSelection();
  }
  FPanning = false;
  FDoc.FBandAnchor = FDoc.FBandCorner = Point(X, Y);
  // A single point: no pixel changes, but every later move erases a frame
  // through the anchor and the old corner, so the drawing counts stay paired.
  FDoc.DrawSelectionFrame(FDoc.FBandAnchor, FDoc.FBandCorner);
  FDoc.View().RepaintPicture();
  FDoc.FDragging = true;
}

void TPictureMouse::MouseMove(int32_t X, int32_t Y) {
  if (!FDoc.Image() || FDoc.Busy()) return;
  const TViewGeometry g = FHost.Geometry();
  if (!g.BoxHasFocus) return;
  if (FPanning) {
    const int32_t h = PanStep(X, FPanAnchor.X);
    if (h >= 0) FHost.SendScroll(sbHorizontal, h);
    const int32_t v = PanStep(Y, FPanAnchor.Y);
    if (v >= 0) FHost.SendScroll(sbVertical, v);
  }
  if (FDoc.FDragging) {
    const int32_t h = AutoScrollStep(X, g.BoxWidth, g.ImageLeft);
    if (h >= 0) FHost.PostScroll(sbHorizontal, h);
    const int32_t v = AutoScrollStep(Y, g.BoxHeight, g.ImageTop);
    if (v >= 0) FHost.PostScroll(sbVertical, v);
    FDoc.DrawSelectionFrame(FDoc.FBandAnchor, FDoc.FBandCorner);
    FDoc.DrawSelectionFrame(FDoc.FBandAnchor, Point(X, Y));
    FDoc.FBandCorner = Point(X, Y);
    FDoc.View().RepaintPicture();
  }
}

void TPictureMouse::MouseUp(TPictureMouseButton, int32_t, int32_t) {
  if (!FDoc.Image()) return;
  FPanning = false;
  if (!FDoc.FDragging) return;
  FDoc.FDragging = false;
  const TPoint a = FDoc.FBandAnchor;
  const TPoint c = FDoc.FBandCorner;
  if (a == c) {
    // A click without a drag leaves no selection; its single-point frame
    // changed no pixel.
    FDoc.EraseSelectionFrame();
    FDoc.ClearSelection();
    FDoc.View().RepaintPicture();
    return;
  }
  FDoc.DrawSelectionFrame(a, c);  // erases the dragged frame
  const TBandResult band = FinishBand(a, c, FDoc.Image()->Width(), FDoc.Image()->Height());
  FDoc.FBandCorner = band.Corner;
  FDoc.DrawSelectionFrame(a, band.Corner);
  FDoc.FSelRect = band.SelRect;
  FDoc.FHasSelection = true;
  FDoc.View().SetSelectionCommandsEnabled(true);
  FDoc.View().RepaintPicture();
}

void TPictureMouse::MouseLeave() {
  if (FDoc.Image()) FPanning = false;
}

void TPictureMouse::WheelDown() { FHost.SendScroll(sbVertical, SB_LINEDOWN); }
void TPictureMouse::WheelUp() { FHost.SendScroll(sbVertical, SB_LINEUP); }

void TPictureMouse::ScrollToOrigin() {
  FHost.PostScroll(sbVertical, SB_TOP);
  FHost.PostScroll(sbHorizontal, SB_TOP);
}
