// The main window's picture view: mouse, wheel and leave events of the
// picture and its scroll box handed to the view rules, the scroll requests
// carried out on the scroll bars.
#include <QAction>
#include <QEvent>
#include <QMetaObject>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "editor/main.h"
#include "platform/errors.h"

namespace {

// The picture coordinate under the mouse: the pixel whose square holds it.
int32_t PixelOf(qreal V) {
  const double f = std::floor(static_cast<double>(V));
  if (f < -2147483648.0) return INT32_MIN;
  if (f > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(f);
}

bool ButtonOf(Qt::MouseButton Button, TPictureMouseButton& Out) {
  switch (Button) {
    case Qt::LeftButton:
      Out = pmbLeft;
      return true;
    case Qt::RightButton:
      Out = pmbRight;
      return true;
    case Qt::MiddleButton:
      Out = pmbMiddle;
      return true;
    default:
      return false;
  }
}

// One notch of a wheel turns it by 120 eighths of a degree.
constexpr int kWheelNotch = 120;

}  // namespace

// ---------------------------------------------------------------------------
// Handlers.

// A press that stamps the pending text pushes an undo snapshot first; a
// snapshot that cannot have the memory leaves the ring and the picture as
// they were, and is reported.
void TForm1::Image1MouseDown(TPictureMouseButton Button, int32_t X, int32_t Y) {
  try {
    PictureMouse.MouseDown(Button, X, Y);
  } catch (const EOutOfMemory&) {
    ReportOutOfMemory();
  }
}
void TForm1::Image1MouseMove(int32_t X, int32_t Y) { PictureMouse.MouseMove(X, Y); }
void TForm1::Image1MouseUp(TPictureMouseButton Button, int32_t X, int32_t Y) { PictureMouse.MouseUp(Button, X, Y); }
void TForm1::Image1DblClick() { ScrollToOrigin(); }

void TForm1::ScrollBox1MouseWheelDown() {
  if (Document.Image()) PictureMouse.WheelDown();
}
void TForm1::ScrollBox1MouseWheelUp() {
  if (Document.Image()) PictureMouse.WheelUp();
}

void TForm1::HandleMouseLeave(QWidget* Control) {
  if (Control == Image1 || Control == ScrollBox1) PictureMouse.MouseLeave();
}

void TForm1::ScrollToOrigin() { PictureMouse.ScrollToOrigin(); }

// ---------------------------------------------------------------------------
// The scroll box.

TViewGeometry TForm1::Geometry() {
  TViewGeometry g;
  g.BoxWidth = ScrollBox1->width();
  g.BoxHeight = ScrollBox1->height();
  g.ImageLeft = Image1->x();
  g.ImageTop = Image1->y();
  g.ImageWidth = Image1->width();
  g.ImageHeight = Image1->height();
  g.BoxHasFocus = ScrollBox1->hasFocus();
  return g;
}

void TForm1::SendScroll(TScrollBarKind Bar, int32_t Request) {
  QScrollBar* bar = Bar == sbHorizontal ? ScrollBox1->horizontalScrollBar() : ScrollBox1->verticalScrollBar();
  switch (Request) {
    case SB_LINEUP:
      bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case SB_LINEDOWN:
      bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    case SB_TOP:
      bar->triggerAction(QAbstractSlider::SliderToMinimum);
      break;
    default:
      break;
  }
}

void TForm1::PostScroll(TScrollBarKind Bar, int32_t Request) {
  QMetaObject::invokeMethod(this, [this, Bar, Request] { SendScroll(Bar, Request); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Events.

bool TForm1::event(QEvent* Event) {
  // The hint of what is under the mouse, or nothing once it has left: the
  // status bar's first panel, not a message over the whole bar.
  if (Event->type() == QEvent::StatusTip) {
    StatusPanel[0]->setText(static_cast<QStatusTipEvent*>(Event)->tip());
    return true;
  }
  return QMainWindow::event(Event);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if (FTerminating) return QMainWindow::eventFilter(Watched, Event);
  if (Watched == Combo && Event->type() == QEvent::KeyPress) {
    // The box handles the key first; then the focus goes back.
    QMetaObject::invokeMethod(this, [this] { ComboKeyPress(); }, Qt::QueuedConnection);
    return false;
  }
  if (Watched == SpinEdit1 || Watched == alphaspin) {
    // The spin buttons: a press is a click, and the release its mouse-up.
    // A click on the quality gives the focus back at once, one on the alpha
    // as its change does (not while the settings are applied).
    const bool quality = Watched == SpinEdit1;
    if (Event->type() == QEvent::MouseButtonPress)
      QMetaObject::invokeMethod(
          this, [this, quality] { quality ? brightBoxClick() : SpinEdit1Change(); }, Qt::QueuedConnection);
    else if (Event->type() == QEvent::MouseButtonRelease)
      QMetaObject::invokeMethod(this, [this] { SpinEdit1MouseUp(); }, Qt::QueuedConnection);
    return false;
  }
  if (Watched == Image1) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(Event);
        TPictureMouseButton button;
        if (!ButtonOf(e->button(), button)) return false;
        // The second press of a double click arrives as the double click
        // itself: it scrolls home (left button) and presses as well.
        if (Event->type() == QEvent::MouseButtonDblClick && button == pmbLeft) Image1DblClick();
        Image1MouseDown(button, PixelOf(e->position().x()), PixelOf(e->position().y()));
        // Unhandled: the press goes on to the scroll box, which takes the focus.
        return false;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(Event);
        Image1MouseMove(PixelOf(e->position().x()), PixelOf(e->position().y()));
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(Event);
        TPictureMouseButton button;
        if (!ButtonOf(e->button(), button)) return false;
        Image1MouseUp(button, PixelOf(e->position().x()), PixelOf(e->position().y()));
        return true;
      }
      case QEvent::Leave:
        HandleMouseLeave(Image1);
        return false;
      default:
        return false;
    }
  }
  if (Watched == ScrollBox1 && Event->type() == QEvent::Leave) {
    HandleMouseLeave(ScrollBox1);
    return false;
  }
  if (Event->type() == QEvent::Wheel &&
      (Watched == ScrollBox1->viewport() || Watched == ScrollBox1->horizontalScrollBar() ||
       Watched == ScrollBox1->verticalScrollBar())) {
    // A notch anywhere in the box, its scroll bars included, scrolls one
    // line (8 pixels) up or down; the bars' own wheel scrolling (three lines
    // a notch) is replaced. Turns of less than a notch add up.
    auto* e = static_cast<QWheelEvent*>(Event);
    FWheelRest += e->angleDelta().y();
    while (FWheelRest >= kWheelNotch) {
      FWheelRest -= kWheelNotch;
      ScrollBox1MouseWheelUp();
    }
    while (FWheelRest <= -kWheelNotch) {
      FWheelRest += kWheelNotch;
      ScrollBox1MouseWheelDown();
    }
    return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}
