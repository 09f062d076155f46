// Directional smoothing, unsharp mask, Gaussian blur, grey + Floyd-Steinberg
// and automatic levels on the peer comparison's 6000 x 4000 picture, per
// megapixel. In-place routines get a fresh copy of the picture (outside the
// timing) before each iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/graphics.h"

namespace {

constexpr int32_t BigWidth = 6000;
constexpr int32_t BigHeight = 4000;
constexpr double BigMegapixels = BigWidth * static_cast<double>(BigHeight) / 1e6;

// Smooth gradients with hard-edged blocks and a little grain, so that line
// choices, histogram limits and diffusion all have work to do.
void FillPhoto(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(BigWidth, BigHeight);
  uint32_t Seed = 1;
  for (int32_t Y = 0; Y < BigHeight; ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < BigWidth; ++X) {
      Seed = Seed * 1664525u + 1013904223u;
      const int32_t Grain = static_cast<int32_t>(Seed >> 28) - 8;
      const bool Block = ((X / 400) + (Y / 300)) % 3 == 0;
      const int32_t Base[3] = {X * 200 / BigWidth + 20, Y * 180 / BigHeight + 30, Block ? 210 : 90};
      for (int32_t C = 0; C < 3; ++C) {
        const int32_t V = Base[C] + Grain;
        Row[3 * X + C] = static_cast<uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V);
      }
    }
  }
}

void SetPerMegapixel(benchmark::State& State) {
  State.counters["s/MP"] = benchmark::Counter(
      BigMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times Run on a fresh copy of the picture each iteration.
void TimeOnCopy(benchmark::State& State, const std::function<bool(TBitmap&)>& Run) {
  TBitmap Original, Bitmap;
  FillPhoto(Original);
  FillPhoto(Bitmap);
  for (auto _ : State) {
    State.PauseTiming();
    Bitmap.Assign(&Original);
    State.ResumeTiming();
    benchmark::DoNotOptimize(Run(Bitmap));
    benchmark::ClobberMemory();
  }
  SetPerMegapixel(State);
}

void BM_GaussianBlurMasked(benchmark::State& State) {
  const int32_t Radius = static_cast<int32_t>(State.range(0));
  TimeOnCopy(State, [Radius](TBitmap& B) { return GaussianBlurMasked(B, Radius, 0); });
}
BENCHMARK(BM_GaussianBlurMasked)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DirectionalSmooth(benchmark::State& State) {
  TimeOnCopy(State, [](TBitmap& B) { return DirectionalSmooth(B, 10, 0, {}); });
}
BENCHMARK(BM_DirectionalSmooth)->Unit(benchmark::kMillisecond);

void BM_UnsharpMaskSmooth(benchmark::State& State) {
  TimeOnCopy(State, [](TBitmap& B) { return UnsharpMaskSmooth(B, 10, 0, {}); });
}
BENCHMARK(BM_UnsharpMaskSmooth)->Unit(benchmark::kMillisecond);

// ErrorDiffuse makes the grey levels itself (ToGray8's conversion) and then
// diffuses them: the whole of the peers' grey + Floyd-Steinberg job.
void BM_GreyFloydSteinberg(benchmark::State& State) {
  TimeOnCopy(State, [](TBitmap& B) { return ErrorDiffuse(B, 1); });
}
BENCHMARK(BM_GreyFloydSteinberg)->Unit(benchmark::kMillisecond);

void BM_ToGray8(benchmark::State& State) {
  TimeOnCopy(State, [](TBitmap& B) { return ToGray8(B, {}); });
}
BENCHMARK(BM_ToGray8)->Unit(benchmark::kMillisecond);

void BM_AutoAdjust(benchmark::State& State) {
  const int32_t Mode = static_cast<int32_t>(State.range(0));
  TimeOnCopy(State, [Mode](TBitmap& B) { return AutoAdjust(B, {}, Mode, 0.015f); });
}
BENCHMARK(BM_AutoAdjust)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
