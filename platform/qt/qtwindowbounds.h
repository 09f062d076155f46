// Stored window bounds placed on the screens of the session: the screens'
// usable areas and the window's frame as Qt knows them, handed to the
// fitting rule of platform/windowbounds.h.
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/windowbounds.h"

class QWidget;

// The usable area of every screen (without panels and docks), the primary
// screen first.
std::vector<TRect> AvailableScreenAreas();

// The frame the window system draws around Window: the one it reports once
// the window is on screen, and before that (a window being set up from its
// settings) the frame of a common window manager's title bar and borders.
TFrameMargins WindowFrameMargins(const QWidget& Window);

// Which corner a stored Left and Top give: the client area's top-left
// (QWidget::geometry) or the frame's (QWidget::pos).
enum class TBoundsCorner { Client, Frame };

// Places the top-level Window at Stored (Left and Top at the corner Corner
// names, Width and Height those of the client area) after fitting it to the
// screens (FitWindowBounds).
void PlaceWindowOnScreens(QWidget& Window, const TWindowBounds& Stored, TBoundsCorner Corner);
