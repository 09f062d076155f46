// Neighbourhood filters and the 3 by 3 effect engine on the peer
// comparison's 6000 x 4000 picture, per megapixel: the Laplacian, the 3 by 3
// median (pure, as the peers compute it, and blended as the editor calls
// it), the 5 by 5 median, the soft blend, jaggy reduction and the engine's blur. In-place
// routines get a fresh copy of the picture (outside the timing) before each
// iteration. Compare with BM_MemcpyFloor of the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/graphics.h"

namespace {

constexpr int32_t NbWidth = 6000;
constexpr int32_t NbHeight = 4000;
constexpr double NbMegapixels = NbWidth * static_cast<double>(NbHeight) / 1e6;

// Photograph-like: gradients, hard-edged blocks with slanted borders (the
// jaggy filter's work) and grain in every channel, so neighbours differ a
// little almost everywhere and a lot along the borders.
void FillNeighbourhoodPhoto(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(NbWidth, NbHeight);
  uint32_t Seed = 7;
  for (int32_t Y = 0; Y < NbHeight; ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < NbWidth; ++X) {
      const bool Block = (((X + Y / 3) / 350) + (Y / 270)) % 3 == 0;
      const int32_t Base[3] = {X * 190 / NbWidth + 30, Y * 170 / NbHeight + 40, Block ? 200 : 70};
      for (int32_t C = 0; C < 3; ++C) {
        Seed = Seed * 1664525u + 1013904223u;
        const int32_t V = (Block ? 255 - Base[C] : Base[C]) + static_cast<int32_t>(Seed >> 28) - 8;
        Row[3 * X + C] = static_cast<uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V);
      }
    }
  }
}

void SetPerMegapixel(benchmark::State& State) {
  State.counters["s/MP"] = benchmark::Counter(
      NbMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void TimeInPlace(benchmark::State& State, const std::function<bool(TBitmap&)>& Run) {
  TBitmap Original, Bitmap;
  FillNeighbourhoodPhoto(Original);
  FillNeighbourhoodPhoto(Bitmap);
  const size_t RowLen = static_cast<size_t>(NbWidth) * 3;
  for (auto _ : State) {
    State.PauseTiming();
    for (int32_t Y = 0; Y < NbHeight; ++Y) std::memcpy(Bitmap.ScanLine(Y), Original.ScanLine(Y), RowLen);
    State.ResumeTiming();
    benchmark::DoNotOptimize(Run(Bitmap));
    benchmark::ClobberMemory();
  }
  SetPerMegapixel(State);
}

// Argument: the editor's strength s (the amount s / 100 in single
// precision: 0.1, 0.07, 0.05).
void BM_LaplaceSharpen(benchmark::State& State) {
  const float Amount = static_cast<float>(State.range(0) / 100.0L);
  TimeInPlace(State, [Amount](TBitmap& B) { return LaplaceSharpen(B, 0, {}, Amount); });
}
BENCHMARK(BM_LaplaceSharpen)->Arg(10)->Arg(7)->Arg(5)->Unit(benchmark::kMillisecond);

// Argument: the amount (20 the pure median; 10, 7 and 5 the editor's
// strengths).
void BM_MedianFilter3(benchmark::State& State) {
  const int32_t Amount = static_cast<int32_t>(State.range(0));
  TimeInPlace(State, [Amount](TBitmap& B) { return MedianFilter(B, Amount, 1, 0, {}); });
}
BENCHMARK(BM_MedianFilter3)->Arg(20)->Arg(10)->Arg(7)->Arg(5)->Unit(benchmark::kMillisecond);

// The 5 by 5 window (the editor's 5 x 5 command and the batch form).
void BM_MedianFilter5(benchmark::State& State) {
  const int32_t Amount = static_cast<int32_t>(State.range(0));
  TimeInPlace(State, [Amount](TBitmap& B) { return MedianFilter(B, Amount, 2, 0, {}); });
}
BENCHMARK(BM_MedianFilter5)->Arg(20)->Arg(10)->Unit(benchmark::kMillisecond);

// Argument: the amount, the editor's strength (10, 7 or 5). 10 and 5 make
// g = 0.5 and 0.25, whose exact halves need the exact mean; 7 has none.
void BM_SoftBlend(benchmark::State& State) {
  const int32_t Amount = static_cast<int32_t>(State.range(0));
  TimeInPlace(State, [Amount](TBitmap& B) { return SoftBlend(B, Amount, 0, {}); });
}
BENCHMARK(BM_SoftBlend)->Arg(10)->Arg(7)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_ReduceJaggies(benchmark::State& State) {
  const int32_t Amount = static_cast<int32_t>(State.range(0));
  TimeInPlace(State, [Amount](TBitmap& B) { return ReduceJaggies(B, Amount, 0, {}); });
}
BENCHMARK(BM_ReduceJaggies)->Arg(10)->Arg(7)->Unit(benchmark::kMillisecond);

// Argument: the amount, the editor's strength.
void BM_ReduceJaggiesOnEdges(benchmark::State& State) {
  const int32_t Amount = static_cast<int32_t>(State.range(0));
  TimeInPlace(State, [Amount](TBitmap& B) { return ReduceJaggiesOnEdges(B, Amount, 0, {}); });
}
BENCHMARK(BM_ReduceJaggiesOnEdges)->Arg(10)->Unit(benchmark::kMillisecond);

// The engine writes a second bitmap, kept between iterations as the
// editor's result bitmap is for one run.
void BM_NeighbourhoodEffectBlur(benchmark::State& State) {
  TBitmap Source, Result;
  FillNeighbourhoodPhoto(Source);
  NeighbourhoodEffect(Source, NeighbourKernel, 0, 10, 0, Result, {});
  for (auto _ : State) {
    benchmark::DoNotOptimize(NeighbourhoodEffect(Source, NeighbourKernel, 0, 10, 0, Result, {}));
    benchmark::ClobberMemory();
  }
  SetPerMegapixel(State);
}
BENCHMARK(BM_NeighbourhoodEffectBlur)->Unit(benchmark::kMillisecond);

}  // namespace
