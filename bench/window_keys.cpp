// Keys and clicks of the real-window benchmarks, sent with XTest.
#include "bench/window_keys.h"

#ifdef LM_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

#ifdef LM_HAVE_XTEST
namespace {
// Casts the opaque FDisplay back to the Xlib Display, which the header keeps as void* without
// including Xlib.
Display* D(void* P) { return static_cast<Display*>(P); }
}  // namespace

// Connects only on the xcb platform; elsewhere FDisplay stays null, Real() is false, and Tap and
// Click send nothing.
TXKeys::TXKeys() {
  if (QGuiApplication::platformName() == "xcb") FDisplay = XOpenDisplay(nullptr);
}

TXKeys::~TXKeys() {
  if (FDisplay) XCloseDisplay(D(FDisplay));
}

Clock::time_point TXKeys::Tap(TKey Key) {
  const auto sent = Clock::now();
  if (!FDisplay) return sent;
  Display* d = D(FDisplay);
  // Any key but kReturn maps to Z.
  const KeyCode code = XKeysymToKeycode(d, Key == kReturn ? XK_Return : XK_z);
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
  // Ctrl goes down before Z and up after it, so the server delivers Ctrl+Z.
  if (Key == kUndo) XTestFakeKeyEvent(d, ctrl, True, 0);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  if (Key == kUndo) XTestFakeKeyEvent(d, ctrl, False, 0);
  XFlush(d);
  return sent;
}

Clock::time_point TXKeys::Click(QPoint At) {
  if (!FDisplay) return Clock::now();
  Display* d = D(FDisplay);
  XTestFakeMotionEvent(d, -1, At.x(), At.y(), 0);
  // XSync waits until the pointer has moved, so the time taken next marks the press and not the
  // motion.
  XSync(d, False);
  const auto sent = Clock::now();
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
  return sent;
}
#else
// Without XTest, FDisplay stays null and both senders only return the current time.
TXKeys::TXKeys() = default;
TXKeys::~TXKeys() = default;
Clock::time_point TXKeys::Tap(TKey) { return Clock::now(); }
Clock::time_point TXKeys::Click(QPoint) { return Clock::now(); }
#endif
