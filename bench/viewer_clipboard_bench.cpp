// The viewer's clipboard copy (Ctrl+C) of a corrected full-size 6000 x 4000
// view onto the window system's clipboard (Qt; offscreen unless a display
// is set), beside the correction chain alone on the same view, for three
// sets of corrections: a light one (brighter), the sharpening, and the
// directional smoothing, and the copy without corrections (its floor: the
// copy of the view and the hand-over). Run it on a display, or with
// QT_QPA_PLATFORM=offscreen. The copy should take at most three
// times the chain: compare the two lines of each set (medians of repeated
// runs: --benchmark_repetitions=7 --benchmark_report_aggregates_only=true).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/photo_picture.h"
#include "platform/graphics.h"
#include "viewer/clipboardimage.h"
#include "viewer/corrections.h"
#include "viewer/output.h"

namespace {

constexpr int32_t ViewW = 6000, ViewH = 4000;

// A photograph-like view.
const TBitmap& View() {
  static const std::unique_ptr<TBitmap> view = MakePhotoPicture(ViewW, ViewH);
  return *view;
}

// The sets by index: brighter, sharpen, smooth, and none (the floor: the
// copy and the hand-over alone).
TCorrectionChecks Set(int64_t Index) {
  TCorrectionChecks c;
  const int32_t items[] = {ciBrigh, ciShar, ciN20};
  if (Index < 3) c.Checked[static_cast<size_t>(items[Index])] = true;
  return c;
}

const char* SetName(int64_t Index) {
  const char* names[] = {"brighter", "sharpen", "smooth", "none"};
  return names[Index];
}

// The chain alone, on a fresh copy each run (the copy is not timed).
void BM_CorrectionChain(benchmark::State& State) {
  const TCorrectionChecks checks = Set(State.range(0));
  TBitmap work;
  for (auto _ : State) {
    State.PauseTiming();
    work.Assign(const_cast<TBitmap*>(&View()));
    State.ResumeTiming();
    ApplyCorrectionChain(work, checks);
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
  State.SetLabel(SetName(State.range(0)));
}

// What Ctrl+C does: copy, chain, and the corrected picture onto the
// window system's clipboard.
void BM_ClipboardCopy(benchmark::State& State) {
  const TCorrectionChecks checks = Set(State.range(0));
  for (auto _ : State) CopyViewToClipboard(View(), checks);
  State.SetLabel(SetName(State.range(0)));
}

// Made before the first run, so no run pays for it.
[[maybe_unused]] const TBitmap& kView = View();

BENCHMARK(BM_CorrectionChain)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipboardCopy)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
