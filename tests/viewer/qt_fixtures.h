// Shared ground of the viewer's window tests: waiting for the event loop.
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace viewer_fixtures {

// Lets queued events and timers run until Done holds or Ms pass; false
// when the time ran out.
inline bool WaitFor(const std::function<bool()>& Done, int Ms = 4000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace viewer_fixtures
