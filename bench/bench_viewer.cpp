// The viewer's page turn on a 3000 x 4500 JPEG page shown in a 1600 x 1000
// box: the decode alone, the shrink alone, the cold turn (decode + fit), and
// the warm turn that takes the view prepared in idle time (compose, take,
// show). The page is written once to /tmp/marvane_bench_page.jpg so that
// libjpeg-turbo's own tools can decode the same file beside these figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/photo_picture.h"
#include "imagelib/bmptypes/bmptypes.h"
#include "imagelib/usemmx/usemmx.h"
#include "platform/codecs/codecs.h"
#include "platform/codecs/raster.h"
#include "platform/graphics.h"
#include "viewer/cashe.h"
#include "viewer/intstretchf.h"
#include "viewer/pagelist.h"
#include "viewer/view.h"

namespace {

constexpr int32_t PageW = 3000, PageH = 4500, BoxW = 1600, BoxH = 1000;
const std::string PagePath = "/tmp/marvane_bench_page.jpg";

const std::string& Page() {
  static const std::string path = [] {
    RegisterPictureFormats();
    // A photograph-like page, so the JPEG has realistic entropy.
    if (!std::filesystem::exists(PagePath))
      SaveBenchJpeg(PagePath, *MakePhotoPicture(PageW, PageH, {12, 18, 30}));
    return PagePath;
  }();
  return path;
}

void BM_ViewerDecodePage(benchmark::State& State) {
  const std::string& file = Page();
  for (auto _ : State) {
    TCashe slot;
    slot.SetFile(0, file, true);
    slot.Load();
    benchmark::DoNotOptimize(slot.SharedBitmap()->Width());
  }
}
BENCHMARK(BM_ViewerDecodePage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shrink of the decoded page into the box. Arg 0: the default (fastest)
// form into a new bitmap each time (the first touch of its fresh store
// included); Args 1 to 4: into one target kept from call to call (the
// viewer's fits take the store of a view let go), the default form, the
// plain per-pixel form that it must match byte for byte, the SSE2 form and
// the AVX2 form.
void BM_ViewerShrinkPage(benchmark::State& State) {
  TCashe slot;
  slot.SetFile(0, Page(), true);
  slot.Load();
  const TBitmap& page = *slot.SharedBitmap();
  const TPoint p = FitSizeInBox(BoxW, BoxH, PageW, PageH);
  SetShrinkForm(State.range(0) == 2   ? TShrinkForm::Plain
                : State.range(0) == 3 ? TShrinkForm::Sse2
                : State.range(0) == 4 ? TShrinkForm::Avx2
                                      : DefaultShrinkForm());
  TBitmap target;
  for (auto _ : State) {
    if (State.range(0) == 0)
      benchmark::DoNotOptimize(ShrinkToNew(page, p.X, p.Y));
    else
      ShrinkInto(page, target, p.X, p.Y);
    benchmark::ClobberMemory();
  }
  SetShrinkForm(DefaultShrinkForm());
}
BENCHMARK(BM_ViewerShrinkPage)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer comparison's picture: 6000 x 4000 into a 1920 x 1080 box
// (1620 x 1080, a ratio of 3.7), into a kept target.
void BM_ViewerShrinkWide(benchmark::State& State) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(6000, 4000);
  uint32_t noise = 777;
  for (int32_t y = 0; y < 4000; ++y)
    for (int32_t x = 0; x < 3 * 6000; ++x)
      b->ScanLine(y)[x] = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
  const TPoint p = FitSizeInBox(1920, 1080, 6000, 4000);
  TBitmap target;
  for (auto _ : State) {
    ShrinkInto(*b, target, p.X, p.Y);
    benchmark::ClobberMemory();
  }
  State.counters["s/MP"] =
      benchmark::Counter(24.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ViewerShrinkWide)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cold turn: the page is not in the cache, so it is decoded, composed and
// fitted. Arg 1: as in the viewer, where the stores of the pages and views
// let go serve the next ones; Arg 0: every store fresh from the system.
void BM_ViewerColdTurn(benchmark::State& State) {
  const std::string& file = Page();
  const bool sse2 = HasSSE2();
  for (auto _ : State) {
    if (State.range(0) == 0) {
      State.PauseTiming();
      ReleaseSpareBitmaps();
      State.ResumeTiming();
    }
    TCashe slot;
    slot.SetFile(0, file, true);
    slot.Load();
    const auto view = As24Bit(slot.SharedBitmap());
    benchmark::DoNotOptimize(FitBitmap(view, BoxW, BoxH, TFitMode::LargerOnly, sse2));
  }
}
BENCHMARK(BM_ViewerColdTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class TQuietShell : public TBookShell {
 public:
  void SetStatusPanel(int32_t, const std::string&) override {}
  std::string StatusLabel() const override { return {}; }
  void SetStatusLabel(const std::string&) override {}
  void ProcessMessages() override {}
  void ShowView(const std::shared_ptr<const TBitmap>& Display) override { Shown = Display; }
  void AddRecentFolder(const std::string&) override {}
  std::shared_ptr<const TBitmap> Shown;
};

// A warm turn through the book: idle time (untimed) has prepared the next
// view and decoded the pages ahead; the turn composes, takes and shows.
void BM_ViewerWarmTurn(benchmark::State& State) {
  const std::string folder = "/tmp/marvane_bench_book/";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 8; ++i) {
    const std::string page = folder + "p" + std::to_string(i) + ".jpg";
    if (!std::filesystem::exists(page)) std::filesystem::copy_file(Page(), page);
  }
  TQuietShell shell;
  TBook book(shell);
  book.FHasSSE2 = HasSSE2();
  book.FormResize(BoxW, BoxH);
  book.OpenPath(folder);
  for (auto _ : State) {
    State.PauseTiming();
    book.AppIdle();
    State.ResumeTiming();
    book.nextactExecute();
    benchmark::DoNotOptimize(shell.Shown.get());
  }
}
BENCHMARK(BM_ViewerWarmTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

}  // namespace
