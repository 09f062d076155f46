// The editor's clipboard commands on a 6000 x 4000 picture, through the
// window system's clipboard (Qt: run on a display or with
// QT_QPA_PLATFORM=offscreen), beside the yardstick they are held to:
// encoding the same picture as an uncompressed BMP in memory. Copy is Copy1Click of the whole picture;
// paste is Paste1Click of the clipboard's picture, once as a new document
// and once floating over an open one. Compare medians of one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/resize_picture.h"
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

BENCHMARK(BM_EncodeBmpInMemory)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyToClipboard)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PasteAsNewDocument)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PasteFloating)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
