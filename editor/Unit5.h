// The floating overlay window TForm5: a borderless, always-on-top window
// that shows a pasted picture or a rendered text at 1:1, see-through by the
// blend amount, and that the user drags to where it is to land. Where the
// window system gives no translucent window of the program's own, the
// overlay floats as a layer over the picture view instead; its position on
// the screen and the blend are the same either way.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/graphics.h"
#include "platform/types.h"

class TForm1;
class TImageView;

class TForm5 : public QWidget {
 public:
  // AsLayer: a layer over Main's picture view instead of a window.
  TForm5(TForm1& Main, bool AsLayer);
  ~TForm5() override;

  // Where the window system gives no translucent always-on-top window of
  // the program's own (no compositing manager on X, Wayland, offscreen):
  // the rule of the tilt window, whose surface floats the same way.
  static bool LayerNeeded();
  bool AsLayer() const { return FAsLayer; }
  // Shown (as a layer it may be shown while the main window is not).
  bool Showing() const { return !isHidden(); }

  // The overlay picture at 1:1 (Image1.Picture.Bitmap), always 24-bit.
  TImageView* Image1 = nullptr;
  TBitmap& Bitmap() { return *FBitmap; }
  // Image1's picture := Picture, made 24-bit; the window takes its size.
  void SetPicture(std::unique_ptr<TBitmap> Picture);

  // The window's transparency, 0 (invisible) .. 255 (opaque).
  void SetAlphaBlendValue(int32_t Value);
  int32_t AlphaBlendValue() const { return FAlphaBlendValue; }

  // The window's top-left on the screen (Left, Top), and a move there.
  TPoint ScreenPos() const;
  void MoveToScreen(TPoint Pos);

  // The last press on the window, and whether a drag may start from it.
  TPoint FDownPos{0, 0};
  bool FArmed = false;

  // Shown: to the view's visible top-left unless the main window asks it
  // to keep its place once; then the dotted frame is drawn on the picture.
  void FormShow();
  // Hidden: the main window's image commands and undo item come back.
  void FormHide();
  void FormMouseDown(int32_t X, int32_t Y);
  // A move with the left button held away from the press point starts
  // dragging the window (once per press); a drag under way follows the
  // mouse to Global, the mouse's screen point.
  void FormMouseMove(bool LeftHeld, int32_t X, int32_t Y, TPoint Global);
  void FormMouseUp();

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  TForm1& FMain;
  bool FAsLayer = false;
  std::unique_ptr<TBitmap> FBitmap;
  int32_t FAlphaBlendValue = 255;
  // The window follows the mouse itself (no window manager to move it).
  bool FFollowing = false;
};
