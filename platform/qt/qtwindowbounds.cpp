// Window bounds fitted to Qt's screens and applied to a window.
#include "platform/qt/qtwindowbounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace {

// The frame assumed for a window not yet shown, whose window manager has not
// framed it: no less than the title bars and borders of the common window
// managers, so that a window fitted with it fits with its real frame too
// (a thinner real frame leaves a few pixels free).
constexpr TFrameMargins kUsualFrame = {8, 32, 8, 8};

}  // namespace

std::vector<TRect> AvailableScreenAreas() {
  std::vector<TRect> areas;
  QList<QScreen*> screens = QGuiApplication::screens();
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    screens.removeAll(primary);
    screens.prepend(primary);
  }
  for (const QScreen* screen : screens) {
    const QRect r = screen->availableGeometry();
    areas.push_back(Bounds(r.x(), r.y(), r.width(), r.height()));
  }
  return areas;
}

TFrameMargins WindowFrameMargins(const QWidget& Window) {
  if (!Window.isVisible()) return kUsualFrame;
  const QRect client = Window.geometry();
  const QRect frame = Window.frameGeometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

void PlaceWindowOnScreens(QWidget& Window, const TWindowBounds& Stored, TBoundsCorner Corner) {
  const TFrameMargins frame = WindowFrameMargins(Window);
  // The rule works on the client area; a frame corner is turned into the
  // client's and back.
  const int32_t dx = Corner == TBoundsCorner::Frame ? frame.Left : 0;
  const int32_t dy = Corner == TBoundsCorner::Frame ? frame.Top : 0;
  TWindowBounds client = Stored;
  client.Left = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Stored.Left} + dx, INT32_MIN, INT32_MAX));
  client.Top = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Stored.Top} + dy, INT32_MIN, INT32_MAX));
  const TWindowBounds placed = FitWindowBounds(client, frame, AvailableScreenAreas());
  if (Corner == TBoundsCorner::Client) {
    Window.setGeometry(placed.Left, placed.Top, placed.Width, placed.Height);
  } else {
    Window.move(placed.Left - dx, placed.Top - dy);
    Window.resize(placed.Width, placed.Height);
  }
}
