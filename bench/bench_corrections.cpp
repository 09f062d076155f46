// The viewer's correction chain on a 1600 x 1000 fitted view: the whole
// chain with every step on (the menu's interlocks would never allow that;
// here every step runs), and each correction alone. The chain runs on every
// page turn, so the figure that matters is milliseconds per view; s/MP is
// there to compare with the editor's filters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/graphics.h"
#include "viewer/corrections.h"

namespace {

constexpr int32_t ViewW = 1600, ViewH = 1000;
constexpr double ViewMegapixels = ViewW * static_cast<double>(ViewH) / 1e6;

// A photograph-like view: smooth shading, fine texture, and hard edges
// (panel borders and text-like strokes), so the line tests, the smoothing's
// choice of line and the highlight/shadow split all see both outcomes.
void FillView(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(ViewW, ViewH);
  uint32_t Noise = 2463534242u;
  for (int32_t Y = 0; Y < ViewH; ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < ViewW; ++X) {
      Noise ^= Noise << 13;
      Noise ^= Noise >> 17;
      Noise ^= Noise << 5;
      const int32_t N = static_cast<int32_t>(Noise & 15);
      const bool Stroke = (X % 97 < 2) || (Y % 61 < 2) || ((X + 2 * Y) % 151 < 3);
      const int32_t Base = Stroke ? 20 : 60 + (X / 9 + Y / 7) % 170;
      Row[3 * X + 0] = static_cast<uint8_t>(Base + N);
      Row[3 * X + 1] = static_cast<uint8_t>(Stroke ? Base : (Base + X / 20) % 256);
      Row[3 * X + 2] = static_cast<uint8_t>(Stroke ? Base + 2 * N : (Base + Y / 15 + N) % 256);
    }
  }
}

// Times Run on a fresh copy of the view each iteration (the copy is not
// timed): the filters work in place, and a corrected picture run again
// would be an easier one.
template <class TRun>
void TimeOnView(benchmark::State& State, TRun Run) {
  TBitmap Original, Bitmap;
  FillView(Original);
  FillView(Bitmap);
  const size_t RowLen = static_cast<size_t>(ViewW) * 3;
  for (auto _ : State) {
    State.PauseTiming();
    for (int32_t Y = 0; Y < ViewH; ++Y) std::memcpy(Bitmap.ScanLine(Y), Original.ScanLine(Y), RowLen);
    State.ResumeTiming();
    Run(Bitmap);
    benchmark::DoNotOptimize(Bitmap.ScanLine(0));
    benchmark::ClobberMemory();
  }
  State.counters["s/MP"] = benchmark::Counter(
      ViewMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CorrectionChainAll(benchmark::State& State) {
  TCorrectionChecks All;
  All.Checked.fill(true);
  TimeOnView(State, [&All](TBitmap& B) { ApplyCorrectionChain(B, All); });
}
BENCHMARK(BM_CorrectionChainAll)->Unit(benchmark::kMillisecond);

// One benchmark per step of the chain, named after its correction.
const bool Registered = [] {
  for (const TCorrectionStep& Step : CorrectionChain) {
    const std::string Name = std::string("BM_Correction/") + Step.Correction;
    benchmark::RegisterBenchmark(Name.c_str(), [Run = Step.Run](benchmark::State& State) {
      TimeOnView(State, [Run](TBitmap& B) { benchmark::DoNotOptimize(Run(B)); });
    })->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
