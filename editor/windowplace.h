// The place of a window that each showing puts at the same spot on the
// screen, its frame's top-left as the window's position.
#pragma once

#include <QPoint>
#include <QRect>
#include <QMargins>
#include <QWidget>
#include <QWindow>

// A move made while the window system maps a window is taken against a
// frame the window does not have yet, and the frame a hidden window knows
// may be none at all (its first showing, or a window manager that had not
// told it before the window was hidden), so such a window would land
// somewhere else at each showing. It is placed before each showing instead,
// by a frame that is known: its inside goes as far from Place as the inside
// of the program's main window, long shown, lies from that window's frame.
// From the window's setVisible(true), before the window is shown.
// The frame is asked of the window system (QWindow::frameMargins); a
// widget's own frame geometry keeps what it last heard, which can be none
// when the window manager framed the window without moving its inside.
inline void PlaceBeforeShowing(QWidget& Window, QPoint Place, const QWidget& Framed) {
  const QWindow* framed = Framed.windowHandle();
  const QMargins frame = framed ? framed->frameMargins() : QMargins();
  Window.setGeometry(QRect(Place + QPoint(frame.left(), frame.top()), Window.size()));
}
