// The resize window in a real main window: from the click on OK to the
// resized picture painted, for a 6000 x 4000 picture by the default method
// ("Lanczos", both sides grown to 7200 x 4800) and by a reduction to
// 3000 x 2000. Run on a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/lumora_window_gbench
// The picture is put back and the undo ring emptied before each iteration,
// outside the timing. The widgetless benchmarks of bench_resizeform.cpp are
// linked in too: the resampler alone and the runner's frame, for the ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "bench/resize_picture.h"
#include "editor/main.h"
#include "editor/resizeform.h"

namespace {

// Notes when the picture has finished a paint at the width it waits for
// (paints during the resize still show the old picture).
class TPaintCounter : public QObject {
 public:
  int32_t Width = 0;
  bool Painted = false;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) {
      // Let the picture paint itself first, then count.
      static_cast<QWidget*>(Watched)->removeEventFilter(this);
      QApplication::sendEvent(Watched, Event);
      Watched->installEventFilter(this);
      if (static_cast<QWidget*>(Watched)->width() == Width) Painted = true;
      return true;
    }
    return false;
  }
};

void BM_ResizeWindowOkToPainted(benchmark::State& State) {
  const auto newW = static_cast<int32_t>(State.range(0)), newH = static_cast<int32_t>(State.range(1));
  TBitmap* original = const_cast<TBitmap*>(&ResizeBenchPicture());
  TScriptedDialogs dialogs;
  TForm1 form(nullptr, &dialogs);
  Tresizeform resize(form);
  form.resize(1200, 900);
  form.show();
  auto picture = std::make_unique<TBitmap>();
  picture->Assign(original);
  form.Document.AssignDocument(std::move(picture));
  form.EnableImageCommands();
  TPaintCounter counter;
  form.Image1->installEventFilter(&counter);
  QApplication::processEvents();

  for (auto _ : State) {
    State.PauseTiming();
    form.Document.ClearUndo();
    form.Document.Image()->Assign(original);
    form.RepaintPicture();
    QApplication::processEvents();
    form.Action("resize1")->trigger();
    resize.Edit1->setText(QString::number(newW));
    resize.Edit2->setText(QString::number(newH));
    QApplication::processEvents();
    counter.Width = newW;
    counter.Painted = false;
    State.ResumeTiming();
    resize.Button1->click();
    while (!counter.Painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    State.PauseTiming();
    if (form.Document.Image()->Width() != newW) State.SkipWithError("not resized");
    State.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ResizeWindowOkToPainted)
    ->ArgNames({"w", "h"})
    ->Args({7200, 4800})
    ->Args({3000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
