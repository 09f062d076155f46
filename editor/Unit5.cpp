// The floating overlay window.
#include "editor/Unit5.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>

#include "editor/Unit4.h"
#include "editor/main.h"

TForm5::TForm5(TForm1& Main, bool AsLayer)
    : QWidget(AsLayer ? Main.ScrollBox1->viewport() : static_cast<QWidget*>(&Main),
              AsLayer ? Qt::Widget
                      : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FMain(Main),
      FAsLayer(AsLayer),
      FBitmap(std::make_unique<TBitmap>()) {
  setObjectName("Form5");
  FBitmap->SetPixelFormat(pf24bit);
  // The keyboard stays with the main window, so its shortcuts (Paste
  // commits) keep working while the overlay is dragged.
  setFocusPolicy(Qt::NoFocus);
  if (!AsLayer) setAttribute(Qt::WA_ShowWithoutActivating);
  Image1 = new TImageView([this] { return FBitmap.get(); }, this);
  Image1->setObjectName("Image1");
  // The window's own mouse handlers serve the image too.
  Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Image1->move(0, 0);
  hide();
}

TForm5::~TForm5() = default;

bool TForm5::LayerNeeded() { return TiltWindowModeOfPlatform() == twmOverlay; }

void TForm5::SetPicture(std::unique_ptr<TBitmap> Picture) {
  if (!Picture) Picture = std::make_unique<TBitmap>();
  Picture->SetPixelFormat(pf24bit);
  FBitmap = std::move(Picture);
  Image1->Refresh();
  setFixedSize(FBitmap->Width(), FBitmap->Height());
}

void TForm5::SetAlphaBlendValue(int32_t Value) {
  FAlphaBlendValue = std::clamp(Value, 0, 255);
  const double opacity = FAlphaBlendValue / 255.0;
  if (FAsLayer)
    Image1->SetOpacity(opacity);
  else
    setWindowOpacity(opacity);
}

TPoint TForm5::ScreenPos() const {
  const QPoint p = FAsLayer ? parentWidget()->mapToGlobal(pos()) : pos();
  return Point(p.x(), p.y());
}

void TForm5::MoveToScreen(TPoint Pos) {
  const QPoint p(Pos.X, Pos.Y);
  move(FAsLayer ? parentWidget()->mapFromGlobal(p) : p);
}

void TForm5::FormShow() {
  if (FMain.Floating.KeepOverlayPosition)
    FMain.Floating.KeepOverlayPosition = false;
  else
    MoveToScreen(FMain.OverlayHome());
  DrawOverlayFrame(*FBitmap);
  Image1->Refresh();
  raise();
}

void TForm5::FormHide() {
  FFollowing = false;
  FMain.EnableImageCommands();
  FMain.SetUndoEnabled(true);
}

void TForm5::FormMouseDown(int32_t X, int32_t Y) {
  FDownPos = Point(X, Y);
  FArmed = true;
}

void TForm5::FormMouseMove(bool LeftHeld, int32_t X, int32_t Y, TPoint Global) {
  if (!LeftHeld) {
    FFollowing = false;
    return;
  }
  if (FFollowing) {
    MoveToScreen(Point(Global.X - FDownPos.X, Global.Y - FDownPos.Y));
    return;
  }
  if (!FArmed || Point(X, Y) == FDownPos) return;
  FArmed = false;
  // A window manager moves the window by itself, as it would by a caption;
  // without one (or as a layer) the window follows the mouse here.
  if (!FAsLayer && windowHandle() && windowHandle()->startSystemMove()) return;
  FFollowing = true;
  MoveToScreen(Point(Global.X - FDownPos.X, Global.Y - FDownPos.Y));
}

void TForm5::FormMouseUp() { FFollowing = false; }

// Spontaneous show and hide events come from the window system (the main
// window minimised and restored): the overlay stays what it was.
void TForm5::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

void TForm5::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  if (!Event->spontaneous()) FormHide();
}

void TForm5::mousePressEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  FormMouseDown(p.x(), p.y());
  Event->accept();
}

void TForm5::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  const QPoint g = Event->globalPosition().toPoint();
  FormMouseMove((Event->buttons() & Qt::LeftButton) != 0, p.x(), p.y(), Point(g.x(), g.y()));
  Event->accept();
}

void TForm5::mouseReleaseEvent(QMouseEvent* Event) {
  FormMouseUp();
  Event->accept();
}
