// The tilt window: a semi-transparent surface laid over the picture, on which
// the user draws a straight line along something that should be level or
// upright; "補正実行" turns the picture so that the line becomes so. The
// line and the correction live in editor/tilt.h; this is the shell.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "editor/tilt.h"

class QLabel;
class QPushButton;
class TForm1;

// How the window is semi-transparent. Where the window system gives a
// translucent always-on-top window (X with a compositing manager running)
// it is one of its own; elsewhere (X without a compositing manager, Wayland,
// which lets a client set neither opacity nor stacking, the offscreen
// platform) such a window would hide the picture, so the window is an
// overlay inside the main window, drawn over its picture view with the same
// translucency and a caption bar to move it by.
enum TTiltWindowMode : uint8_t { twmWindow, twmOverlay };
TTiltWindowMode TiltWindowModeOfPlatform();

// Image1: the surface of the line, with a cross cursor; presses, moves and
// releases go to the window's handlers in the control's coordinates.
class TTiltImage : public QWidget {
 public:
  TTiltImage(TTiltLine& Line, QWidget* Parent);
  std::function<void(Qt::MouseButton, int32_t, int32_t)> OnMouseDown;
  std::function<void(int32_t, int32_t)> OnMouseMove;
  std::function<void(Qt::MouseButton, int32_t, int32_t)> OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  TTiltLine& FLine;
};

class TForm4 : public QWidget {
  Q_OBJECT

 public:
  // In overlay mode the window is a child of Main.
  explicit TForm4(TForm1& Main, TTiltWindowMode Mode = TiltWindowModeOfPlatform());
  ~TForm4() override;

  TTiltWindowMode Mode() const { return FMode; }

  // The line and the surface it is drawn on.
  TTiltLine Line;

  // Controls.
  TTiltImage* Image1 = nullptr;
  QPushButton* Button1 = nullptr;  // "補正実行"
  QPushButton* Button2 = nullptr;  // "キャンセル"
  // The overlay's caption bar (nullptr for a window of its own).
  QLabel* CaptionBar = nullptr;

  // Handlers; X and Y in Image1's coordinates.
  void FormCreate();
  void FormShow();
  void FormHide();
  void Image1MouseDown(Qt::MouseButton Button, int32_t X, int32_t Y);
  void Image1MouseMove(int32_t X, int32_t Y);
  void Image1MouseUp(Qt::MouseButton Button, int32_t X, int32_t Y);
  void Button1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Places the controls over the client area.
  void LayOut();
  // Moves the overlay to Pos, kept inside the main window.
  void MoveOverlay(QPoint Pos);

  TForm1& FMain;
  TTiltWindowMode FMode;
  // Where the caption bar was grabbed, in the overlay's coordinates.
  QPoint FGrab;
  bool FMoving = false;
};

// The tilt window while it exists.
extern TForm4* Form4;
