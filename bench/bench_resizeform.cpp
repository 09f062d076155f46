// The resize window's OK on a 6000 x 4000 picture, end to end through the
// document (status, progress reports, undo snapshot, work copy, resampler,
// result moved into the picture), beside the resampler alone and the effect
// runner's frame around a routine that does nothing. The window's default
// method is "Lanczos", which runs when both sides grow (here to 7200 x 4800);
// a reduction to 3000 x 2000 goes to the area resampler whatever the method.
// Compare, in one run:  end to end  <=  1.5 x resampler + runner frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "editor/document.h"
#include "editor/resizing.h"
#include "imageproc/imageresize/imageresize.h"
#include "bench/resize_picture.h"
#include "platform/graphics.h"
#include "tests/common/null_editor_view.h"

namespace {

constexpr int32_t kWidth = kResizeBenchWidth, kHeight = kResizeBenchHeight;

const TBitmap& Original() { return ResizeBenchPicture(); }

void SetPerSourceMegapixel(benchmark::State& State) {
  State.counters["s/MP"] = benchmark::Counter(kWidth * static_cast<double>(kHeight) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: the new width and height.
void BM_ResizeResamplerAlone(benchmark::State& State) {
  const auto newW = static_cast<int32_t>(State.range(0)), newH = static_cast<int32_t>(State.range(1));
  const TResampler resampler = ChooseResampler(kWidth, kHeight, newW, newH, 0, SSE2Available);
  for (auto _ : State) {
    State.PauseTiming();
    TBitmap work;
    work.Assign(const_cast<TBitmap*>(&Original()));
    State.ResumeTiming();
    RunResampler(resampler, work, newW, newH, {});
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
  SetPerSourceMegapixel(State);
}

// The document's picture is put back and the undo ring emptied before each
// iteration, outside the timing.
struct TDocumentBench {
  TNullEditorView View;
  TEditorDocument Doc{View};
  TDocumentBench() {
    auto small = std::make_unique<TBitmap>();
    small->SetPixelFormat(pf24bit);
    small->SetSize(8, 8);
    Doc.AssignDocument(std::move(small));
  }
  void Reset() {
    Doc.ClearUndo();
    Doc.Image()->Assign(const_cast<TBitmap*>(&Original()));
  }
};

void BM_ResizeEndToEnd(benchmark::State& State) {
  const auto newW = static_cast<int32_t>(State.range(0)), newH = static_cast<int32_t>(State.range(1));
  TDocumentBench bench;
  const TProgressCallback progress = [&](int16_t P, int16_t M, int32_t S) {
    return ReportResizeProgress(bench.Doc, P, M, S);
  };
  for (auto _ : State) {
    State.PauseTiming();
    bench.Reset();
    State.ResumeTiming();
    if (!ResizePicture(bench.Doc, newW, newH, 0, SSE2Available, progress)) State.SkipWithError("refused");
  }
  SetPerSourceMegapixel(State);
}

// ApplyEffect around a routine that does nothing: snapshot, work copy and
// the copy back, on the whole picture.
void BM_RunnerFrame(benchmark::State& State) {
  TDocumentBench bench;
  bench.Doc.EffectKinds.push_back({999, [](TEffectArgs&) {}});
  for (auto _ : State) {
    State.PauseTiming();
    bench.Reset();
    State.ResumeTiming();
    bench.Doc.ApplyEffect(999);
  }
  SetPerSourceMegapixel(State);
}

void Sizes(benchmark::internal::Benchmark* B) {
  B->ArgNames({"w", "h"})->Args({7200, 4800})->Args({3000, 2000})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_ResizeResamplerAlone)->Apply(Sizes);
BENCHMARK(BM_ResizeEndToEnd)->Apply(Sizes);
BENCHMARK(BM_RunnerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
