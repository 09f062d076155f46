// The editor's clipboard commands on a 6000 x 4000 picture, through the
// window system's clipboard (Qt: run on a display or with
// QT_QPA_PLATFORM=offscreen), beside the yardstick they are held to:
// encoding the same picture as an uncompressed BMP in memory. Copy is Copy1Click of the whole picture;
// paste is Paste1Click of the clipboard's picture, once as a new document
// and once floating over an open one. Compare medians of one run. On an X
// screen (xvfb-run -a build/bench/lumora_clipboard_gbench) also: another
// program (xclip) pasting the copy as PNG at once, until it has the last
// byte, beside a libpng encode of the picture at compression level 1
// (x_encode) and beside the clipboard's own encode alone (its filter,
// x_own_encode), and the longest the editor's event loop went without
// turning meanwhile.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "bench/resize_picture.h"
#include "bench/window_paste.h"
#include "editor/main.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/qt/qtclipboard.h"
#include "platform/streams.h"

namespace {

// A new copy of the benchmarks' 6000 x 4000 picture.
std::unique_ptr<TBitmap> BigPicture() {
  auto b = std::make_unique<TBitmap>();
  b->Assign(const_cast<TBitmap*>(&ResizeBenchPicture()));
  return b;
}

// One window for every case, as the program has, on the window system's
// clipboard.
struct TEditor {
  TEditor() { InstallQtClipboard(); }
  TScriptedDialogs Dialogs;
  TForm1 Form{nullptr, &Dialogs};
};
TEditor& Editor() {
  static TEditor* editor = new TEditor;
  return *editor;
}

void BM_EncodeBmpInMemory(benchmark::State& State) {
  const auto picture = BigPicture();
  for (auto _ : State) {
    TMemoryStream stream;
    picture->SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
}

void BM_CopyToClipboard(benchmark::State& State) {
  TForm1& form = Editor().Form;
  form.Document.AssignDocument(BigPicture());
  form.EnableImageCommands();
  for (auto _ : State) {
    form.Copy1Click();
    State.PauseTiming();
    Clipboard().Clear();
    State.ResumeTiming();
  }
  form.N34Click();
}

void BM_PasteAsNewDocument(benchmark::State& State) {
  TForm1& form = Editor().Form;
  Clipboard().Assign(BigPicture().get());
  for (auto _ : State) {
    form.Paste1Click();
    State.PauseTiming();
    if (!form.Document.Image()) State.SkipWithError("nothing pasted");
    form.Document.ClearUndo();
    form.N34Click();
    State.ResumeTiming();
  }
}

void BM_PasteFloating(benchmark::State& State) {
  TForm1& form = Editor().Form;
  form.Document.AssignDocument(BigPicture());
  form.EnableImageCommands();
  Clipboard().Assign(BigPicture().get());
  for (auto _ : State) {
    form.Paste1Click();
    State.PauseTiming();
    if (!form.Floating.PastePending) State.SkipWithError("nothing floats");
    form.CancelFloating();
    State.ResumeTiming();
  }
  form.N34Click();
}

void BM_CopyPastedByAnotherProgram(benchmark::State& State) {
  if (QGuiApplication::platformName() != "xcb") {
    State.SkipWithError("needs an X screen");
    return;
  }
  TForm1& form = Editor().Form;
  form.Document.AssignDocument(BigPicture());
  form.EnableImageCommands();
  window_bench::TPasteRounds rounds;
  for (auto _ : State) {
    for (int round = 0; round < 5; ++round) {
      rounds.Yardsticks(*form.Document.Image());
      form.Copy1Click();
      const window_bench::TPaste paste = window_bench::PasteByXclip({}, {});
      if (paste.ArriveMs < 0) {
        State.SkipWithError("no picture arrived");
        break;
      }
      rounds.Add(paste);
    }
    if (rounds.Arrive.empty()) break;
    rounds.Report(State);
  }
  Clipboard().Clear();
  form.N34Click();
}

BENCHMARK(BM_EncodeBmpInMemory)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyToClipboard)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PasteAsNewDocument)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PasteFloating)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyPastedByAnotherProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
