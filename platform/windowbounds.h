// Window bounds that a settings file keeps, and the rule that fits them to
// the screens of the session before a window takes them: a stored size or
// place may come from another screen layout, or from a damaged file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

// A window's place and size as a settings file keeps them: the size is the
// client area's, the place that of the client area's top-left corner (the
// frame's where a program keeps that one, see platform/qt/qtwindowbounds.h).
struct TWindowBounds {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TWindowBounds&, const TWindowBounds&) = default;
};

// The frame the window system draws around a client area; the title bar
// lies in Top.
struct TFrameMargins {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// The height of the strip along the frame's top edge that must lie on the
// screens when the frame has no title bar of its own (or a thinner one).
constexpr int32_t kMinTitleBarHeight = 20;

// The client area Client, framed by Frame, fitted to Screens (the usable
// areas of the screens, the primary one first):
//   - the window's screen is the one that holds the largest part of the
//     framed window, or the first when none holds any;
//   - the framed window is made no wider and no higher than that screen
//     (the client area keeps at least one pixel each way);
//   - when its title bar (the top Frame.Top rows of the frame, at least
//     kMinTitleBarHeight) does not lie wholly on the screens, the window is
//     moved the least distance that puts it wholly on its screen.
// A window that already fits comes back unchanged. Stored values of any
// size are taken, edges computed in 64 bits. With no screens known the
// bounds stay as they are.
TWindowBounds FitWindowBounds(const TWindowBounds& Client, const TFrameMargins& Frame,
                              const std::vector<TRect>& Screens);
