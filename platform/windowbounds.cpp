// Stored window bounds fitted to the screens of the session.
#include "platform/windowbounds.h"

#include <algorithm>
#include <utility>

namespace {

// A rectangle with 64-bit edges: a stored left near the top of the integer
// range plus its width must not wrap around onto a screen.
struct TEdges {
  int64_t Left, Top, Right, Bottom;
};

int64_t OverlapArea(const TEdges& A, const TRect& B) {
  const int64_t w = std::min<int64_t>(A.Right, B.Right) - std::max<int64_t>(A.Left, B.Left);
  const int64_t h = std::min<int64_t>(A.Bottom, B.Bottom) - std::max<int64_t>(A.Top, B.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

// True when every point of Strip lies on one of Screens. Only screens that
// span the strip's whole height count; their columns must then cover it
// from its left edge to its right without a gap.
bool CoveredByScreens(const TEdges& Strip, const std::vector<TRect>& Screens) {
  std::vector<std::pair<int64_t, int64_t>> columns;
  for (const TRect& s : Screens)
    if (s.Top <= Strip.Top && s.Bottom >= Strip.Bottom && s.Left < s.Right) columns.emplace_back(s.Left, s.Right);
  std::sort(columns.begin(), columns.end());
  int64_t covered = Strip.Left;  // everything left of this lies on a screen
  for (const auto& [left, right] : columns) {
    if (left > covered) break;
    covered = std::max(covered, right);
    if (covered >= Strip.Right) return true;
  }
  return covered >= Strip.Right;
}

}  // namespace

TWindowBounds FitWindowBounds(const TWindowBounds& Client, const TFrameMargins& Frame,
                              const std::vector<TRect>& Screens) {
  if (Screens.empty()) return Client;
  const int64_t frameX = int64_t{Frame.Left} + Frame.Right;
  const int64_t frameY = int64_t{Frame.Top} + Frame.Bottom;
  const int64_t left = int64_t{Client.Left} - Frame.Left;
  const int64_t top = int64_t{Client.Top} - Frame.Top;
  const TEdges stored = {left, top, left + std::max<int64_t>(Client.Width, 1) + frameX,
                         top + std::max<int64_t>(Client.Height, 1) + frameY};

  size_t home = 0;
  int64_t homeArea = 0;
  for (size_t i = 0; i < Screens.size(); ++i) {
    const int64_t area = OverlapArea(stored, Screens[i]);
    if (area > homeArea) {
      home = i;
      homeArea = area;
    }
  }
  const TRect& screen = Screens[home];

  // The client area shrinks until the framed window fits the screen.
  const int64_t width = std::clamp<int64_t>(Client.Width, 1, std::max<int64_t>(int64_t{screen.Width()} - frameX, 1));
  const int64_t height = std::clamp<int64_t>(Client.Height, 1, std::max<int64_t>(int64_t{screen.Height()} - frameY, 1));
  TEdges framed = {left, top, left + width + frameX, top + height + frameY};

  const TEdges titleBar = {framed.Left, framed.Top, framed.Right,
                           framed.Top + std::max<int64_t>(Frame.Top, kMinTitleBarHeight)};
  if (!CoveredByScreens(titleBar, Screens)) {
    // Wholly on the screen, as near to the stored place as that allows;
    // a frame larger than the screen keeps its top-left on it.
    framed.Left = std::max<int64_t>(std::min<int64_t>(framed.Left, screen.Right - (framed.Right - framed.Left)),
                                    screen.Left);
    framed.Top = std::max<int64_t>(std::min<int64_t>(framed.Top, screen.Bottom - (framed.Bottom - framed.Top)),
                                   screen.Top);
  }
  return {static_cast<int32_t>(framed.Left + Frame.Left), static_cast<int32_t>(framed.Top + Frame.Top),
          static_cast<int32_t>(width), static_cast<int32_t>(height)};
}
