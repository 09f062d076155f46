// Idle steps: a yield through the event loop before each step.
//
// The yield has two hops. A posted event goes behind every event posted
// before it (a repaint request among them); when it arrives, a 1 ms timer
// starts. A zero timer would be ready at once, in the same pass of the loop
// as the input that the window system queued during the step, and timers
// can win that race over and over (measured under X: every key waited for
// all the idle work); for 1 ms the loop has nothing of ours to run, so it
// takes the queued input first. The step itself then checks that no picture
// waits for its paint; if one does, the paint wakes the work again.
#include "platform/qt/qtidle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>
#include <algorithm>
#include <vector>

namespace {

const QEvent::Type YieldEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Every work of the GUI thread.
std::vector<TIdleWork*>& Works() {
  static std::vector<TIdleWork*> works;
  return works;
}

}  // namespace

TIdleWork::TIdleWork(std::function<bool()> Step, std::function<bool()> PaintPending, QObject* Parent)
    : QObject(Parent), FStep(std::move(Step)), FPaintPending(std::move(PaintPending)) {
  Works().push_back(this);
}

TIdleWork::~TIdleWork() {
  auto& works = Works();
  works.erase(std::remove(works.begin(), works.end(), this), works.end());
  if (FPriority > 0) WakeWaiting();
}

void TIdleWork::Start() {
  FRunning = true;
  Wake();
}

void TIdleWork::Stop() {
  FRunning = false;
  FTimer.stop();
  WakeWaiting();
}

void TIdleWork::Wake() {
  if (!FRunning || FPosted || FTimer.isActive()) return;
  FPosted = true;
  QCoreApplication::postEvent(this, new QEvent(YieldEvent), Qt::LowEventPriority);
}

void TIdleWork::SetPriority(int Priority) {
  const bool lowered = Priority < FPriority;
  FPriority = Priority;
  if (lowered) WakeWaiting();
}

bool TIdleWork::Outranked() const {
  for (const TIdleWork* w : Works())
    if (w != this && w->FRunning && w->FPriority > FPriority) return true;
  return false;
}

void TIdleWork::WakeWaiting() {
  // Copied: a woken work may start or end others.
  const std::vector<TIdleWork*> works = Works();
  for (TIdleWork* w : works)
    if (w->FWaiting) {
      w->FWaiting = false;
      w->Wake();
    }
}

void TIdleWork::customEvent(QEvent* Event) {
  if (Event->type() != YieldEvent) return;
  FPosted = false;
  if (FRunning) FTimer.start(1, Qt::PreciseTimer, this);
}

void TIdleWork::timerEvent(QTimerEvent* Event) {
  if (Event->timerId() != FTimer.timerId()) return;
  FTimer.stop();
  if (!FRunning) return;
  // The paint of the waiting picture wakes the work again.
  if (FPaintPending && FPaintPending()) return;
  // The higher work wakes this one when its priority is lowered.
  if (Outranked()) {
    FWaiting = true;
    return;
  }
  if (FStep()) Wake();
}
