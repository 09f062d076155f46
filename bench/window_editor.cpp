// The editor as its user sees it: from the last key or click (a menu item's
// Return, Ctrl+Z, a dialog's button) to the changed picture painted in the
// real main window, 1600 x 975, holding a 6000 x 4000 JPEG. Keys and clicks
// are real X events (XTest) that reach the window through the X server, so run it
// on a display with a window manager:
//   scripts/window-bench build/bench/lumora_window_gbench --benchmark_filter=Window
// (Xvfb 1600 x 1200 with openbox, see that script).
// Each figure sits beside its yardstick measured in the same run, between
// the presses: the 72 MB copy of the picture's bytes (the copy floor), the
// routine alone on the same picture, or the decode of the file.
//   WindowCommand/<item>  the item's Return to the painted result, then
//       Ctrl+Z to the painted original, five times each; screen_ms and
//       undo_ms beside routine_ms (the kind's routine on a copy of the
//       picture, no frame, no progress), floor_ms, and
//       x_floor = (screen_ms - routine_ms) / floor_ms,
//       undo_x_floor = undo_ms / floor_ms, paint_ms (the picture's paint
//       that showed the result); x_floor_paired is the median of each
//       round's own difference over the floor; x_floor_min is x_floor
//       from the fastest of the five rounds of each.
//   WindowOpen  the open dialog's Return to the painted picture, beside
//       decode_ms (the file read through the picture registry).
//   WindowResize  the resize window's OK (a click) to the painted picture,
//       6000 x 4000 to 3000 x 2000, beside resampler_ms (the area resampler
//       alone on a copy) and frame_ms (the effect runner's frame around a
//       kind without a routine, in a document without a window):
//       x_resampler_frame = resize_ms / (resampler_ms + frame_ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/photo_picture.h"
#include "bench/window_keys.h"
#include "editor/commands.h"
#include "editor/framemain.h"
#include "editor/main.h"
#include "editor/pattern.h"
#include "editor/resizeform.h"
#include "editor/resizing.h"
#include "platform/codecs/codecs.h"
#include "platform/graphics.h"
#include "platform/vectorstate.h"
#include "tests/common/null_editor_view.h"

namespace {

constexpr int32_t PicW = 6000, PicH = 4000;
constexpr int kRounds = 5;
const std::string JpegPath = "/tmp/lumora_window_6000x4000.jpg";

const std::string& Jpeg() {
  static const std::string path = [] {
    RegisterPictureFormats();
    if (!std::filesystem::exists(JpegPath)) SaveBenchJpeg(JpegPath, *MakePhotoPicture(PicW, PicH));
    return JpegPath;
  }();
  return path;
}

// The main window, noting the first paint of the picture after the document
// asked for a repaint once a key was sent: the first change on screen.
class TWatchedForm : public TForm1 {
 public:
  using TForm1::TForm1;
  void Arm() {
    FArmed = true;
    FAsked = false;
    Painted.reset();
  }
  void Disarm() { FArmed = false; }
  void RepaintPicture() override {
    if (FArmed) FAsked = true;
    TForm1::RepaintPicture();
  }
  void NotePaint(Clock::time_point Start) {
    if (FArmed && FAsked && !Painted) {
      Painted = Clock::now();
      PaintMs = Ms(*Painted - Start);
    }
  }
  std::optional<Clock::time_point> Painted;
  double PaintMs = 0;

 private:
  bool FArmed = false;
  bool FAsked = false;
};

class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(TWatchedForm& Form) : FForm(Form) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Paint) return false;
    // The picture paints itself first; the time is taken after.
    const auto start = Clock::now();
    Watched->removeEventFilter(this);
    QApplication::sendEvent(Watched, Event);
    Watched->installEventFilter(this);
    FForm.NotePaint(start);
    return true;
  }

 private:
  TWatchedForm& FForm;
};

// The copy floor: the picture's bytes copied once between two stores that
// have been written before.
double CopyFloorMs() {
  static std::vector<uint8_t> from(size_t{PicW} * PicH * 3, 1), to(size_t{PicW} * PicH * 3, 2);
  std::vector<double> t;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    t.push_back(Ms(Clock::now() - t0));
  }
  return Median(t);
}

struct TEditorWindow {
  TWatchedForm Form{nullptr, nullptr};
  Tresizeform Resize{Form};
  TPaintWatch Watch{Form};
  TXKeys Keys;
  std::vector<double> Floors;

  TEditorWindow() {
    Form.resize(1600, 975);
    Form.show();
    Form.activateWindow();
    Form.raise();
    ::Pump([&] { return Form.windowHandle() && Form.windowHandle()->isExposed(); }, 5000);
    Form.Image1->installEventFilter(&Watch);
    if (!Form.OpenImageFile(Jpeg())) std::abort();
    Settle();
  }
  // Lets the window finish what it has to show.
  void Settle() { Pump([] { return false; }, 60); }
  // Waits for the picture's first change on screen after Arm.
  double WaitPainted(Clock::time_point Sent) {
    Pump([&] { return Form.Painted.has_value(); }, 60000);
    Form.Disarm();
    return Form.Painted ? Ms(*Form.Painted - Sent) : -1;
  }
  void SampleFloor() { Floors.push_back(CopyFloorMs()); }
  double Floor() { return Median(Floors); }
};

double Fastest(const std::vector<double>& V) { return V.empty() ? 0 : *std::min_element(V.begin(), V.end()); }

TEditorWindow& Window() {
  static TEditorWindow* w = new TEditorWindow;
  return *w;
}

// The menu item's own menu opened over the picture with the item
// highlighted, as the user's arrow keys leave it; the Return is the key.
double PressMenuItem(TEditorWindow& W, QAction* Item, QMenu* Menu) {
  Menu->popup(W.Form.mapToGlobal(QPoint(300, 200)));
  Menu->setActiveAction(Item);
  Pump([&] { return Menu->windowHandle() && Menu->windowHandle()->isExposed(); }, 5000);
  W.Settle();
  W.Form.Arm();
  const auto sent = W.Keys.Tap(TXKeys::kReturn);
  return W.WaitPainted(sent);
}

double PressUndo(TEditorWindow& W) {
  W.Form.Arm();
  const auto sent = W.Keys.Tap(TXKeys::kUndo);
  return W.WaitPainted(sent);
}

// The kind's routine alone on a copy of the picture, in a document of its
// own without a window: no progress reports, no snapshot, no placing.
class TRoutineAlone {
 public:
  explicit TRoutineAlone(const TBitmap& Picture) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(const_cast<TBitmap*>(&Picture));
    FDoc.AssignDocument(std::move(copy));
  }
  // The runner's frame: ApplyEffect of a kind without a routine, undone
  // afterwards as in the window.
  double Frame() {
    const auto t0 = Clock::now();
    FDoc.ApplyEffect(36);
    const double ms = Ms(Clock::now() - t0);
    FDoc.Undo();
    return ms;
  }
  // The area resampler alone from 6000 x 4000 to NewW x NewH.
  double Resampler(int32_t NewW, int32_t NewH) {
    FWork.Assign(FDoc.Image());
    const TResampler resampler = ChooseResampler(PicW, PicH, NewW, NewH, 0, SSE2Available);
    const auto t0 = Clock::now();
    RunResampler(resampler, FWork, NewW, NewH, {});
    return Ms(Clock::now() - t0);
  }
  double Run(const TCommandBinding& Row, const TFrame1& Frame) {
    const bool selection = Row.Runner == crSelectionEffect;
    TBitmap& picture = *FDoc.Image();
    if (selection) FDoc.SetSelection(Point(PicW / 4, PicH / 4), Point(3 * PicW / 4, 3 * PicH / 4));
    FDoc.EraseSelectionFrame();
    FWork.Assign(&picture);
    bool hadSelection = selection;
    TPoint anchor = FDoc.FBandAnchor, corner = FDoc.FBandCorner;
    TEffectArgs args{FDoc, FWork, EffectStrength(0), 0, {}, hadSelection, anchor, corner};
    const std::vector<TEffectKind>& kinds = Row.Runner == crCoded ? FDoc.CodedKinds : FDoc.EffectKinds;
    // The window's routine starts after a round of messages whose vector
    // state is cleared (ProcessPendingMessages); this one starts after the
    // benchmark's own message loop, which does not clear it.
    ClearUpperVectorState();
    const auto t0 = Clock::now();
    if (Row.Runner == crPattern) {
      StampPattern(FWork, Row.Kind, 0, Frame);
    } else {
      for (const TEffectKind& k : kinds)
        if (k.Kind == Row.Kind) {
          k.Run(args);
          break;
        }
    }
    const double ms = Ms(Clock::now() - t0);
    if (FDoc.FHasSelection) FDoc.ClearSelection();
    return ms;
  }

 private:
  TNullEditorView FView;
  TEditorDocument FDoc{FView};
  TBitmap FWork;
};

TRoutineAlone& Routines() {
  static TRoutineAlone* r = new TRoutineAlone(*Window().Form.Document.Image());
  return *r;
}

void BM_WindowCommand(benchmark::State& State, const TCommandBinding* Row) {
  TEditorWindow& w = Window();
  if (!w.Keys.Real()) {
    State.SkipWithError("needs an X display with XTest");
    return;
  }
  static TFrame1 frame;
  QAction* item = w.Form.Action(Row->Name);
  QMenu* menu = w.Form.Menu(Row->Menu);
  std::vector<double> screen, undo, routine, paint, undoPaint;
  for (auto _ : State) {
    w.Floors.clear();
    for (int i = 0; i < kRounds; ++i) {
      w.SampleFloor();
      // The routine alone runs before the window's command in even rounds
      // and after it in odd ones, so that a drift of the machine's speed
      // weighs on both alike.
      if (i % 2 == 0) routine.push_back(Routines().Run(*Row, frame));
      if (Row->Runner == crSelectionEffect)
        w.Form.Document.SetSelection(Point(PicW / 4, PicH / 4), Point(3 * PicW / 4, 3 * PicH / 4));
      w.Settle();
      screen.push_back(PressMenuItem(w, item, menu));
      paint.push_back(w.Form.PaintMs);
      w.Settle();
      undo.push_back(PressUndo(w));
      undoPaint.push_back(w.Form.PaintMs);
      w.Settle();
      if (i % 2 == 1) routine.push_back(Routines().Run(*Row, frame));
    }
    State.SetIterationTime(Median(screen) / 1000);
  }
  const double floor = w.Floor(), s = Median(screen), r = Median(routine), u = Median(undo);
  State.counters["screen_ms"] = s;
  State.counters["routine_ms"] = r;
  State.counters["undo_ms"] = u;
  State.counters["floor_ms"] = floor;
  State.counters["x_floor"] = (s - r) / floor;
  // The same from the fastest rounds: the machine is shared, and another
  // program's load only ever adds time, to the window's run and to the
  // routine's alone in turn.
  State.counters["x_floor_min"] = (Fastest(screen) - Fastest(routine)) / floor;
  // And from each round's own pair: the window's command less the routine
  // alone run next to it, so that a change of the machine's speed between
  // rounds (which a routine of seconds feels far more than the floor) falls
  // out of the difference.
  std::vector<double> paired;
  for (size_t i = 0; i < screen.size() && i < routine.size(); ++i) paired.push_back(screen[i] - routine[i]);
  State.counters["x_floor_paired"] = Median(paired) / floor;
  State.counters["undo_x_floor"] = u / floor;
  State.counters["paint_ms"] = Median(paint);
  State.counters["undo_paint_ms"] = Median(undoPaint);
  if (s < 0 || u < 0) State.SkipWithError("no paint");
}

// The open dialog is the window's own; once it shows, the file's name is
// typed into its name box and the Return sent.
void BM_WindowOpen(benchmark::State& State) {
  TEditorWindow& w = Window();
  if (!w.Keys.Real()) {
    State.SkipWithError("needs an X display with XTest");
    return;
  }
  std::vector<double> open, decode;
  for (auto _ : State) {
    for (int i = 0; i < 7; ++i) {
      {
        const auto t0 = Clock::now();
        TPicture loaded;
        loaded.LoadFromFile(Jpeg());
        decode.push_back(Ms(Clock::now() - t0));
      }
      w.Settle();
      Clock::time_point sent{};
      bool pressed = false;
      QTimer typist;
      Clock::time_point given = Clock::now();
      bool failed = false;
      QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A dialog that the key did not reach is closed, and the run fails.
        if (dialog && Clock::now() - given > std::chrono::seconds(20)) {
          failed = true;
          dialog->reject();
          return;
        }
        if (pressed || !dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) return;
        pressed = true;
        // The name typed into the dialog's file name box.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return;
        name->setText(QString::fromStdString(Jpeg()));
        Pump([] { return false; }, 300);
        w.Form.Arm();
        sent = w.Keys.Tap(TXKeys::kReturn);
      });
      typist.start(20);
      w.Form.Action("Open1")->trigger();
      typist.stop();
      if (failed || !pressed) {
        w.Form.Disarm();
        State.SkipWithError("the open dialog did not take the key");
        return;
      }
      open.push_back(w.WaitPainted(sent));
      w.Settle();
    }
    State.SetIterationTime(Median(open) / 1000);
  }
  State.counters["open_ms"] = Median(open);
  State.counters["decode_ms"] = Median(decode);
  State.counters["x_decode"] = Median(open) / Median(decode);
}

// The resize window opened through its menu item, the new width typed (the
// height follows the picture's aspect), and OK clicked; Ctrl+Z then brings
// the picture back for the next round.
void BM_WindowResize(benchmark::State& State) {
  constexpr int32_t NewW = 3000, NewH = 2000;
  TEditorWindow& w = Window();
  if (!w.Keys.Real()) {
    State.SkipWithError("needs an X display with XTest");
    return;
  }
  std::vector<double> resize, resampler, frame;
  for (auto _ : State) {
    w.Floors.clear();
    for (int i = 0; i < kRounds; ++i) {
      w.SampleFloor();
      resampler.push_back(Routines().Resampler(NewW, NewH));
      frame.push_back(Routines().Frame());
      w.Form.Action("resize1")->trigger();
      Pump([&] { return w.Resize.windowHandle() && w.Resize.windowHandle()->isExposed(); }, 5000);
      w.Resize.Edit1->setText(QString::number(NewW));
      w.Settle();
      if (w.Resize.Edit2->text() != QString::number(NewH)) State.SkipWithError("the height did not follow");
      w.Form.Arm();
      const auto sent = w.Keys.Click(w.Resize.Button1->mapToGlobal(w.Resize.Button1->rect().center()));
      resize.push_back(w.WaitPainted(sent));
      if (w.Form.Document.Image()->Width() != NewW) State.SkipWithError("not resized");
      w.Settle();
      PressUndo(w);
      w.Settle();
    }
    State.SetIterationTime(Median(resize) / 1000);
  }
  const double r = Median(resize), a = Median(resampler), f = Median(frame);
  State.counters["resize_ms"] = r;
  State.counters["resampler_ms"] = a;
  State.counters["frame_ms"] = f;
  State.counters["floor_ms"] = w.Floor();
  State.counters["x_resampler_frame"] = r / (a + f);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("BM_WindowResize", BM_WindowResize)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_WindowOpen", BM_WindowOpen)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  for (const TCommandBinding& row : CommandBindings()) {
    if (row.Runner != crEffect && row.Runner != crCoded && row.Runner != crPattern &&
        row.Runner != crSelectionEffect)
      continue;
    if (!row.Menu || !*row.Menu) continue;
    benchmark::RegisterBenchmark((std::string("BM_WindowCommand/") + row.Name).c_str(), BM_WindowCommand, &row)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
