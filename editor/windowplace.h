// The place of a window that each showing puts at the same spot on the
// screen, its frame's top-left as the window's position.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// A move made while the window system maps a window is taken against a
// frame the window does not have yet, and the frame a hidden window knows
// may be none at all (its first showing, or a window manager that had not
// told it before the window was hidden), so such a window would land
// somewhere else at each showing. It is placed before each showing instead,
// by a frame that is known: its inside goes as far from Place as the inside
// of the program's main window, long shown, lies from that window's frame.
// From the window's setVisible(true), before the window is shown.
inline void PlaceBeforeShowing(QWidget& Window, QPoint Place, const QWidget& Framed) {
  const QPoint frame = Framed.geometry().topLeft() - Framed.frameGeometry().topLeft();
  Window.setGeometry(QRect(Place + frame, Window.size()));
}
