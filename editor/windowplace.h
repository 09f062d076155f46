// The place of a window that each showing puts at the same spot on the
// screen, its frame's top-left as the window's position.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// A move made while the window system maps a window is taken against a
// frame the window does not have yet, so such a window would land somewhere
// else at each showing; it is moved before it is shown instead. Before its
// first showing the window has no frame to go by at all: its inside is then
// placed as far from Place as the inside of an already framed window of the
// same program (the main window) lies from that window's frame.
class TWindowPlace {
 public:
  // From the window's setVisible(true), before the window is shown.
  void BeforeShow(QWidget& Window, QPoint Place, const QWidget& Framed) {
    // A window hidden before the window manager told its frame (a busy
    // machine) has none to go by either: it takes the main window's.
    const bool framed = FShownBefore && Window.frameGeometry() != Window.geometry();
    FShownBefore = true;
    if (framed) {
      Window.move(Place);
      return;
    }
    const QPoint frame = Framed.geometry().topLeft() - Framed.frameGeometry().topLeft();
    Window.setGeometry(QRect(Place + frame, Window.size()));
  }

 private:
  bool FShownBefore = false;
};
