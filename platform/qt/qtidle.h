// Idle-time work, one unit a step. A step runs only when nothing is
// waiting: no picture waiting to be painted, and the event loop has gone
// once round everything that was pending when the last step ended, so a key
// pressed during a step is handled before the next step starts, and a
// turned page is on screen before idle decoding begins. A work whose
// priority is raised goes first: works of a lower priority wait, whether it
// has steps to take or not, until its priority is lowered again or it
// stops.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <functional>

class TIdleWork : public QObject {
 public:
  // Step does one unit of work and gives false when there was nothing to do;
  // PaintPending (may be empty) tells whether a shown picture still waits
  // for its paint.
  TIdleWork(std::function<bool()> Step, std::function<bool()> PaintPending, QObject* Parent = nullptr);
  ~TIdleWork() override;

  // Starts taking steps whenever work may be there; Stop holds every step
  // off until the next Start (the error handler and the window's end).
  void Start();
  void Stop();
  bool Running() const { return FRunning; }
  // Work may be there (a page operation ended, a picture was painted): a
  // step follows once the loop has gone round what is pending.
  void Wake();
  // 0 unless raised; works that waited for this one go on when it is
  // lowered.
  void SetPriority(int Priority);
  int Priority() const { return FPriority; }

 protected:
  void customEvent(QEvent* Event) override;
  void timerEvent(QTimerEvent* Event) override;

 private:
  // Another running work has a higher priority.
  bool Outranked() const;
  // Wakes the works that waited for one of a higher priority.
  static void WakeWaiting();

  std::function<bool()> FStep;
  std::function<bool()> FPaintPending;
  QBasicTimer FTimer;
  bool FRunning = false;
  // The first hop of a yield is under way (its event is posted).
  bool FPosted = false;
  // A step was due while a work of a higher priority had steps left.
  bool FWaiting = false;
  int FPriority = 0;
};
