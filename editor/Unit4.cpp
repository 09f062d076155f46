// The tilt window's controls and handlers over the rules of editor/tilt.h,
// and the choice between a translucent window and an overlay.
#include "editor/Unit4.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

#include "editor/main.h"
#include "platform/errors.h"
#include "platform/qt/qtbitmap.h"

#if defined(LM_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

TForm4* Form4 = nullptr;

namespace {

QString Q(const char* Text) { return QString::fromUtf8(Text); }

const char* const kCaption = "傾き補正　補正後、水平又は垂直線にしたい直線を引く";
// AlphaBlendValue 150 of 255.
constexpr double kOpacity = 150.0 / 255.0;
constexpr int kWidth = 450;
constexpr int kHeight = 144;
// Where the window goes, from the main window's top-left corner.
constexpr int kOffsetX = 50;
constexpr int kOffsetY = 200;
constexpr int kCaptionHeight = 20;
constexpr int kMargin = 8;

// The pixel under a mouse position.
int32_t PixelOf(qreal V) { return static_cast<int32_t>(std::clamp(std::floor(static_cast<double>(V)), -1e9, 1e9)); }

// The button face colour of the application's palette, as a TColor.
TColor FaceColour() {
  const QColor c = QApplication::palette().color(QPalette::Button);
  // Packs red into the low byte and blue into the third: pure red gives 0x0000FF.
  return static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

#if defined(LM_HAVE_XCB)
// A compositing manager owns the selection _NET_WM_CM_S<n> of its screen.
bool X11HasCompositor() {
  // There is no X11 interface on other platforms, and then no compositor is reported.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  const int screens = xcb_setup_roots_length(xcb_get_setup(c));
  for (int s = 0; s < screens; ++s) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(s);
    // Asks only for an atom that already exists, so an unknown name comes back as XCB_ATOM_NONE
    // and is skipped.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    if (!atom) continue;
    const xcb_atom_t id = atom->atom;
    // xcb replies are malloc'd and freed by the caller with free, never with delete.
    std::free(atom);
    if (id == XCB_ATOM_NONE) continue;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, id), nullptr);
    if (!owner) continue;
    // Any screen whose selection has an owner is enough.
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    if (owned) return true;
  }
  return false;
}
#endif

}  // namespace

TTiltWindowMode TiltWindowModeOfPlatform() {
  const QString platform = QGuiApplication::platformName();
  // Wayland composites, but gives a client neither window opacity nor
  // staying on top: the overlay serves there too.
  if (platform == "windows" || platform == "cocoa") return twmWindow;
#if defined(LM_HAVE_XCB)
  // Under X a translucent window is chosen only when a compositing manager is running.
  if (platform == "xcb" && X11HasCompositor()) return twmWindow;
#endif
  return twmOverlay;
}

// ---------------------------------------------------------------------------
// Image1.

TTiltImage::TTiltImage(TTiltLine& Line, QWidget* Parent) : QWidget(Parent), FLine(Line) {
  setObjectName("Image1");
  setCursor(Qt::CrossCursor);
}

void TTiltImage::paintEvent(QPaintEvent*) {
  // With nothing on the surface, nothing is painted.
  if (FLine.Surface.Empty()) return;
  // The image wraps the surface's rows; it is used only inside this call.
  const QImage image = BitmapToQImage(FLine.Surface);
  QPainter painter(this);
  painter.drawImage(0, 0, image);
}

void TTiltImage::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // Keeps the line's surface the same size as the control.
  FLine.SetSize(width(), height());
}

void TTiltImage::mousePressEvent(QMouseEvent* Event) {
  // Positions are floored to whole pixels before they reach the window's handlers.
  if (OnMouseDown) OnMouseDown(Event->button(), PixelOf(Event->position().x()), PixelOf(Event->position().y()));
}

void TTiltImage::mouseMoveEvent(QMouseEvent* Event) {
  if (OnMouseMove) OnMouseMove(PixelOf(Event->position().x()), PixelOf(Event->position().y()));
}

void TTiltImage::mouseReleaseEvent(QMouseEvent* Event) {
  if (OnMouseUp) OnMouseUp(Event->button(), PixelOf(Event->position().x()), PixelOf(Event->position().y()));
}

// ---------------------------------------------------------------------------
// The window.

TForm4::TForm4(TForm1& Main, TTiltWindowMode Mode)
    : QWidget(Mode == twmOverlay ? &Main : nullptr), Line(FaceColour()), FMain(Main), FMode(Mode) {
  // The overlay's parent is the main window, while a window of its own has none.
  Form4 = this;
  setObjectName("Form4");
  setWindowTitle(Q(kCaption));
  if (FMode == twmWindow) {
    // Window flags are set before the window is first shown.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    setWindowOpacity(kOpacity);
  } else {
    // Drawn over the main window's picture with the window's translucency;
    // the caption bar stands in for the title bar.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(kOpacity);
    setGraphicsEffect(effect);
    // Fills the background so the opacity effect blends a solid face over the picture.
    setAutoFillBackground(true);
    CaptionBar = new QLabel(Q(kCaption), this);
    CaptionBar->setObjectName("CaptionBar");
    CaptionBar->setTextFormat(Qt::PlainText);
    CaptionBar->setAutoFillBackground(true);
    CaptionBar->setBackgroundRole(QPalette::Highlight);
    CaptionBar->setForegroundRole(QPalette::HighlightedText);
    CaptionBar->setContentsMargins(4, 0, 4, 0);
    CaptionBar->setCursor(Qt::SizeAllCursor);
    // The filter turns drags on the caption bar into moves of the overlay.
    CaptionBar->installEventFilter(this);
  }

  Image1 = new TTiltImage(Line, this);
  // The image's callbacks go straight to the handlers in image coordinates.
  Image1->OnMouseDown = [this](Qt::MouseButton B, int32_t X, int32_t Y) { Image1MouseDown(B, X, Y); };
  Image1->OnMouseMove = [this](int32_t X, int32_t Y) { Image1MouseMove(X, Y); };
  Image1->OnMouseUp = [this](Qt::MouseButton B, int32_t X, int32_t Y) { Image1MouseUp(B, X, Y); };
  Button1 = new QPushButton(Q("補正実行"), this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(Q("キャンセル"), this);
  Button2->setObjectName("Button2");
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

  resize(kWidth, kHeight);
  // Lays the controls out now, without waiting for a resize event.
  LayOut();
  // Keeps the overlay out of sight until it is shown explicitly.
  if (FMode == twmOverlay) hide();
  // Puts the line into its starting state.
  FormCreate();
}

TForm4::~TForm4() {
  if (Form4 == this) Form4 = nullptr;
}

void TForm4::LayOut() {
  // In overlay mode the caption bar takes the top 20 pixels, and the image begins below it.
  const int top = CaptionBar ? kCaptionHeight : 0;
  if (CaptionBar) CaptionBar->setGeometry(0, 0, width(), kCaptionHeight);
  // A window shorter than the caption leaves the image with zero height, never a negative one.
  Image1->setGeometry(0, top, width(), std::max(0, height() - top));
  const QSize b2 = Button2->sizeHint();
  const QSize b1 = Button1->sizeHint();
  // Cancel sits 8 pixels from the bottom-right corner: at a width of 450 with an 80-pixel button,
  // x is 362. The execute button goes 8 pixels to its left.
  Button2->setGeometry(width() - kMargin - b2.width(), height() - kMargin - b2.height(), b2.width(), b2.height());
  Button1->setGeometry(Button2->x() - kMargin - b1.width(), height() - kMargin - b1.height(), b1.width(),
                       b1.height());
  // The image covers the whole client area, so the buttons are raised above it.
  Button1->raise();
  Button2->raise();
}

void TForm4::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  LayOut();
}

void TForm4::MoveOverlay(QPoint Pos) {
  const QWidget* parent = parentWidget();
  if (!parent) return;
  // Keeps the overlay inside the main window: with a parent 800 wide and an overlay 450 wide, x
  // stays within 0..350, and a parent narrower than the overlay pins it at 0.
  const int x = std::clamp(Pos.x(), 0, std::max(0, parent->width() - width()));
  const int y = std::clamp(Pos.y(), 0, std::max(0, parent->height() - height()));
  move(x, y);
}

bool TForm4::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == CaptionBar) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(Event);
        // Only the left button starts a drag, and other buttons fall through to the default
        // handling.
        if (e->button() != Qt::LeftButton) break;
        // The caption bar sits at (0,0), so its coordinates are the overlay's own.
        FGrab = e->position().toPoint();
        FMoving = true;
        return true;
      }
      case QEvent::MouseMove:
        if (FMoving) {
          auto* e = static_cast<QMouseEvent*>(Event);
          // The new top-left is the cursor in the parent less the grab point. Grabbed at (30,5)
          // with the overlay at (100,50), a cursor at (40,5) gives (140,55) less (30,5), which is
          // (110,50).
          MoveOverlay(mapToParent(e->position().toPoint()) - FGrab);
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        // The release ends the drag but is passed on, not consumed.
        FMoving = false;
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TForm4::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Shows that come from the window system leave the size and position alone.
  if (!Event->spontaneous()) FormShow();
}

void TForm4::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  if (!Event->spontaneous()) FormHide();
}

// ---------------------------------------------------------------------------
// Handlers.

void TForm4::FormCreate() {
  Line.FDrawing = false;
  Line.FLineReady = false;
  Line.FRubberEnd = Point(0, 0);
  // The same end value that Button1Click sets after a correction.
  Line.FLineEnd = Point(-1, -1);
}

void TForm4::FormShow() {
  // Each show restores the default size.
  resize(kWidth, kHeight);
  if (FMode == twmOverlay) {
    // The same place on the screen as the window would take.
    MoveOverlay(FMain.mapFromGlobal(FMain.frameGeometry().topLeft() + QPoint(kOffsetX, kOffsetY)));
    // Keeps the overlay above the main window's other children.
    raise();
  } else {
    move(FMain.x() + kOffsetX, FMain.y() + kOffsetY);
  }
}

void TForm4::FormHide() {
  // Hiding the window discards any line, whichever way it was hidden.
  Line.Reset();
  Image1->update();
}

void TForm4::Image1MouseDown(Qt::MouseButton Button, int32_t X, int32_t Y) {
  // Only the right button is passed on as a flag, so any other button counts as the left.
  Line.MouseDown(Button == Qt::RightButton, X, Y);
  Image1->update();
}

void TForm4::Image1MouseMove(int32_t X, int32_t Y) {
  // Moves between presses change nothing.
  if (!Line.FDrawing) return;
  Line.MouseMove(X, Y);
  Image1->update();
}

void TForm4::Image1MouseUp(Qt::MouseButton Button, int32_t X, int32_t Y) {
  Line.MouseUp(Button == Qt::RightButton, X, Y);
  Image1->update();
}

void TForm4::Button1Click() {
  // With no finished line, the click does nothing.
  if (!Line.FLineReady) return;
  TEditorDocument& doc = FMain.Document;
  // While another command works the line stays for a later try.
  if (!doc.Image() || doc.Locked()) return;
  // Takes the endpoints before the finished line is erased from the surface.
  const TPoint start = Line.FLineStart;
  const TPoint end = Line.FLineEnd;
  Line.EraseFinishedLine();
  // Repaints at once, so the erased line leaves the screen before the correction runs.
  Image1->repaint();
  try {
    CorrectTilt(doc, start, end);
  } catch (const EOutOfMemory&) {
    // A lack of memory is only reported, while any other exception goes to the main window's
    // termination path.
    FMain.ReportOutOfMemory();
  } catch (const std::exception& E) {
    FMain.TerminateOnException(E.what());
  }
  Line.FLineEnd = Point(-1, -1);
}

void TForm4::Button2Click() {
  // Cancel discards the line and hides the window.
  Line.Reset();
  Image1->update();
  hide();
}
