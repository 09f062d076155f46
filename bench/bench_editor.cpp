// The editor's document path on a 6000 x 4000 picture, without widgets: the
// runner's own cost (a kind without a routine: status, undo snapshot, work
// copy, hand-back), a whole table-driven command, and opening a JPEG up to
// the working bitmap, beside the memory-copy floor (BM_MemcpyFloor) and the
// JPEG decode alone. Run them in one process to compare:
//   imgbench_gbench --benchmark_filter='MemcpyFloor|Editor'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/document.h"
#include "platform/codecs/codecs.h"
#include "platform/graphics.h"

namespace {

constexpr int32_t BigW = 6000, BigH = 4000;
const std::string JpegPath = "/tmp/lumora_bench_6000x4000.jpg";

// The window the document reports to, doing nothing: the figures are the
// document's own.
class TQuietView : public TEditorView {
 public:
  void SetStatusText(int32_t, const std::string&) override {}
  void SetUndoEnabled(bool) override {}
  void SetSelectionCommandsEnabled(bool) override {}
  void RepaintPicture() override {}
  int32_t StrengthIndex() override { return 0; }
  TProgressHost ProgressHostMetrics() override { return {}; }
  void PlaceProgressBar(const TProgressPlacement&) override {}
  void SetProgressPosition(int32_t) override {}
  void StepProgress(int32_t) override {}
  void ShowProgressBar() override {}
  void HideProgressBar() override {}
  void RepaintProgressBar() override {}
  void ProcessMessages() override {}
};

// A photograph-like picture: smooth shading with fine noise, so a JPEG of it
// has realistic entropy and the tone tables see every value.
std::unique_ptr<TBitmap> MakePhoto() {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(BigW, BigH);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < BigH; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < BigW; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 24) & 15);
      row[3 * x + 0] = static_cast<uint8_t>((x / 24 + n) & 255);
      row[3 * x + 1] = static_cast<uint8_t>((y / 16 + ((x ^ y) & 31) + n) & 255);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 40 + n * 2) & 255);
    }
  }
  return b;
}

const std::string& Jpeg() {
  static const std::string path = [] {
    RegisterPictureFormats();
    if (!std::filesystem::exists(JpegPath)) {
      auto bitmap = MakePhoto();
      TJPEGImage jpeg;
      jpeg.Assign(bitmap.get());
      jpeg.SetCompressionQuality(85);
      jpeg.SaveToFile(JpegPath);
    }
    return JpegPath;
  }();
  return path;
}

// A document holding the photograph, its undo ring already full, as after a
// while of editing: every later command rotates the ring.
struct TBigDocument {
  TQuietView View;
  TEditorDocument Doc{View};
  TBigDocument() {
    Doc.AssignDocument(std::unique_ptr<TGraphic>(MakePhoto().release()));
    for (int i = 0; i < TEditorDocument::UndoSlots; ++i) Doc.PushUndo();
  }
};

// Kind 36 has no routine: everything the runner does around one.
void BM_EditorRunnerFrame(benchmark::State& State) {
  TBigDocument big;
  for (auto _ : State) {
    big.Doc.ApplyEffect(36);
    benchmark::DoNotOptimize(big.Doc.Image()->ScanLine(0));
  }
}
BENCHMARK(BM_EditorRunnerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Brightness +, a table lookup: the routine and its frame.
void BM_EditorBrightnessCommand(benchmark::State& State) {
  TBigDocument big;
  for (auto _ : State) {
    big.Doc.ApplyEffect(6);
    benchmark::DoNotOptimize(big.Doc.Image()->ScanLine(0));
  }
}
BENCHMARK(BM_EditorBrightnessCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorJpegDecode(benchmark::State& State) {
  const std::string& file = Jpeg();
  for (auto _ : State) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(file);
    benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
  }
}
BENCHMARK(BM_EditorJpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file read through the picture-format registry and made the document.
void BM_EditorOpenJpeg(benchmark::State& State) {
  const std::string& file = Jpeg();
  TQuietView view;
  TEditorDocument doc(view);
  for (auto _ : State) {
    TPicture loaded;
    loaded.LoadFromFile(file);
    doc.AssignDocument(std::move(loaded));
    benchmark::DoNotOptimize(doc.Image()->ScanLine(0));
  }
}
BENCHMARK(BM_EditorOpenJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
