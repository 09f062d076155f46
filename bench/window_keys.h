// What the real-window benchmarks share: the clock, medians, an event loop
// run until a condition holds, and keys and clicks sent through the X
// server (XTest), as a user's keyboard and mouse send them.
#pragma once

#include <QEventLoop>
#include <QGuiApplication>
#include <QPoint>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>


using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

inline double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// Runs the event loop until Done() or TimeoutMs.
template <class F>
void Pump(F Done, int TimeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done() && Clock::now() < end) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// Keys and clicks through the X server (window_keys.cpp); Real() is false
// without one (the offscreen platform, or a build without XTest).
class TXKeys {
 public:
  enum TKey { kReturn, kUndo };
  TXKeys();
  ~TXKeys();
  TXKeys(const TXKeys&) = delete;
  TXKeys& operator=(const TXKeys&) = delete;
  bool Real() const { return FDisplay != nullptr; }
  // Presses and releases Key (kUndo: Ctrl+Z); returns when it was sent.
  Clock::time_point Tap(TKey Key);
  // A left click at the global point At; returns when the press was sent.
  Clock::time_point Click(QPoint At);

 private:
  void* FDisplay = nullptr;
};
