// The editor's document path on a 6000 x 4000 picture, without widgets: the
// runner's own cost (a kind without a routine: status, progress, undo
// snapshot, work copy, hand-back and, in a Qt build, the repaint's
// conversion of a window's worth of the picture) and opening a JPEG up to
// the shown picture beside the decode alone, for profiling the document.
// They leave out the window (its messages, repaints and flushes to the
// screen); what a command, Undo or an open costs its user is measured in the
// real window by lumora_window_gbench (bench/window_editor.cpp). Compare
// them with the memory-copy floor (BM_MemcpyFloor) in one run:
//   imgbench_gbench --benchmark_filter='MemcpyFloor|EditorRunner|EditorOpen|EditorJpeg'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/photo_picture.h"
#include "editor/document.h"
#include "platform/codecs/codecs.h"
#include "platform/graphics.h"
#include "tests/common/null_editor_view.h"

#ifdef LM_BENCH_PAINT
#include <QImage>
#include <QPainter>

#include "platform/qt/qtbitmap.h"
#endif

namespace {

constexpr int32_t BigW = 6000, BigH = 4000;
// What a window shows of the picture: the part that a repaint converts.
constexpr int32_t ScreenW = 1280, ScreenH = 1024;
const std::string JpegPath = "/tmp/lumora_bench_6000x4000.jpg";

// The window the document reports to. Its repaint converts the visible
// part of the working bitmap into a screen image as the picture view's
// paint does (in a Qt build); everything else does nothing, so the figures
// are the document's own.
class TBenchView : public TNullEditorView {
 public:
  TEditorDocument* Doc = nullptr;
  void RepaintPicture() override {
#ifdef LM_BENCH_PAINT
    const TBitmap* image = Doc ? Doc->Image() : nullptr;
    if (!image || image->Empty()) return;
    QPainter painter(&FScreen);
    painter.drawImage(QPoint(0, 0), BitmapToQImage(*image), QRect(0, 0, ScreenW, ScreenH));
#endif
  }

 private:
#ifdef LM_BENCH_PAINT
  QImage FScreen{ScreenW, ScreenH, QImage::Format_RGB32};
#endif
};

std::unique_ptr<TBitmap> MakePhoto() { return MakePhotoPicture(BigW, BigH); }

const std::string& Jpeg() {
  static const std::string path = [] {
    RegisterPictureFormats();
    if (!std::filesystem::exists(JpegPath)) SaveBenchJpeg(JpegPath, *MakePhoto());
    return JpegPath;
  }();
  return path;
}

// A document holding the photograph. Full: its undo ring already full, as
// after a while of editing, so every later command rotates the ring.
struct TBigDocument {
  TBenchView View;
  TEditorDocument Doc{View};
  explicit TBigDocument(bool Full) {
    View.Doc = &Doc;
    Doc.AssignDocument(std::unique_ptr<TGraphic>(MakePhoto().release()));
    if (Full)
      for (int i = 0; i < TEditorDocument::UndoSlots; ++i) Doc.PushUndo();
  }
};

// Kind 36 has no routine: everything the runner does around one. Arg 1:
// the ring is full (the usual case); 0: each command fills a fresh slot of
// an emptied ring (the first ten commands after an open).
void BM_EditorRunnerFrame(benchmark::State& State) {
  const bool full = State.range(0) != 0;
  TBigDocument big(full);
  for (auto _ : State) {
    if (!full) {
      State.PauseTiming();
      big.Doc.ClearUndo();
      State.ResumeTiming();
    }
    big.Doc.ApplyEffect(36);
    benchmark::DoNotOptimize(big.Doc.Image()->ScanLine(0));
  }
}
BENCHMARK(BM_EditorRunnerFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorJpegDecode(benchmark::State& State) {
  const std::string& file = Jpeg();
  for (auto _ : State) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(file);
    benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
  }
}
BENCHMARK(BM_EditorJpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file read through the picture-format registry, made the document and
// shown, as the window's open does (it opens one file after another).
void BM_EditorOpenJpeg(benchmark::State& State) {
  const std::string& file = Jpeg();
  TBenchView view;
  TEditorDocument doc(view);
  view.Doc = &doc;
  for (auto _ : State) {
    TPicture loaded;
    loaded.LoadFromFile(file);
    doc.AssignDocument(std::move(loaded));
    benchmark::DoNotOptimize(doc.Image()->ScanLine(0));
  }
}
BENCHMARK(BM_EditorOpenJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
