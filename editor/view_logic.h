// The picture view's rules without widgets: the rubber-band selection drawn
// into the working bitmap, the right-button hand-pan, auto-scroll while
// selecting, the wheel and the scroll-to-origin request. The window passes
// mouse events in picture coordinates and carries out the scroll requests.
#pragma once

#include <cstdint>

#include "editor/document.h"
#include "platform/types.h"

// The two scroll bars of the scroll box and the requests sent to them.
enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
constexpr int32_t SB_LINEUP = 0;    // one line left or up
constexpr int32_t SB_LINEDOWN = 1;  // one line right or down
constexpr int32_t SB_TOP = 6;       // to the start (SB_LEFT on the horizontal bar)
// One line of either bar, in pixels.
constexpr int32_t kScrollLine = 8;
// Auto-scroll starts this close to the scroll box's far and near edges.
constexpr int32_t kAutoScrollFarMargin = 56;
constexpr int32_t kAutoScrollNearMargin = 32;

enum TPictureMouseButton : uint8_t { pmbLeft, pmbRight, pmbMiddle };

// Where the picture sits in its scroll box, read at each event.
struct TViewGeometry {
  int32_t BoxWidth = 0;   // outer size of the scroll box
  int32_t BoxHeight = 0;
  int32_t ImageLeft = 0;  // the picture's offset in the box: 0 or negative when scrolled
  int32_t ImageTop = 0;
  int32_t ImageWidth = 0;  // the picture control's size
  int32_t ImageHeight = 0;
  bool BoxHasFocus = false;  // the scroll box has the keyboard focus
};

// What the picture's mouse handling needs of the window.
class TPictureViewHost {
 public:
  virtual ~TPictureViewHost() = default;
  virtual TViewGeometry Geometry() = 0;
  // Carries out a scroll request at once (the pan relies on the picture
  // having moved before the next mouse event).
  virtual void SendScroll(TScrollBarKind Bar, int32_t Request) = 0;
  // Queues a scroll request: it takes effect after the current event.
  virtual void PostScroll(TScrollBarKind Bar, int32_t Request) = 0;
  // A pasted picture or a text stamp floating over the picture, and their
  // commits; a press on the picture commits them first. None by default.
  virtual bool PastePending() { return false; }
  virtual void CommitPaste() {}
  virtual bool TextPending() { return false; }
  virtual void CommitTextStamp() {}
};

// The selection a finished drag makes, with the frame's moving corner
// pulled into the picture:
//   left = max(min(a.X, c.X), 0)   right  = min(max(a.X, c.X), W - 1)
//   top  = max(min(a.Y, c.Y), 0)   bottom = min(max(a.Y, c.Y), H - 1)
// The corner takes whichever clamped edge is not the anchor's, so the frame
// still runs from the anchor to the far side; SelRect is (left, top,
// right + 1, bottom + 1).
struct TBandResult {
  TRect SelRect;
  TPoint Corner;
  friend bool operator==(const TBandResult&, const TBandResult&) = default;
};
TBandResult FinishBand(TPoint Anchor, TPoint Corner, int32_t Width, int32_t Height);

// One axis of the hand-pan. Pos is the mouse, Anchor the picture point that
// was under the hand. A mouse left of (above) the anchor scrolls one line
// down and puts the anchor at Pos + 8, where that point now lies; right of
// (below) it scrolls up with the anchor at Pos - 8. Returns the request, or
// -1 when Pos is on the anchor.
int32_t PanStep(int32_t Pos, int32_t& Anchor);

// One axis of the auto-scroll while dragging: SB_LINEDOWN when Pos (picture
// coordinates) is within 56 pixels of the box's far edge, SB_LINEUP within
// 32 pixels of its near edge, -1 otherwise. ImageOffset is the picture's
// Left or Top in the box (0 or negative).
int32_t AutoScrollStep(int32_t Pos, int32_t BoxExtent, int32_t ImageOffset);

// The mouse on the picture: the hand-pan with the right button and the
// rubber band with the left or middle one. The selection itself lives in
// the document; this keeps the drag and pan state.
class TPictureMouse {
 public:
  TPictureMouse(TEditorDocument& Document, TPictureViewHost& Host);

  // The hand-pan is active; the picture point under the hand. Whether the
  // rubber band is being dragged is the document's FDragging.
  bool FPanning = false;
  TPoint FPanAnchor{0, 0};

  // X and Y in picture coordinates. Every handler returns at once without a
  // picture; presses and moves are ignored while a long job holds the
  // document, so the selection it started from stays as it is. A press
  // while a band is dragged (a second button) ends that band first.
  void MouseDown(TPictureMouseButton Button, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(TPictureMouseButton Button, int32_t X, int32_t Y);
  // The mouse left the picture or the scroll box.
  void MouseLeave();
  // One wheel notch.
  void WheelDown();
  void WheelUp();
  // Queues the scroll to the picture's top-left corner.
  void ScrollToOrigin();

 private:
  TEditorDocument& FDoc;
  TPictureViewHost& FHost;
};
