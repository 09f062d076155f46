// Tone and colour adjustments on a 2000 x 1500 picture, per megapixel.
// The routines work in place, so the picture is restored (outside the
// timing) before each iteration: repeated saturation would otherwise drive
// every channel to 0 or 255 and time an easier picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/graphics.h"

namespace {

constexpr int32_t ToneWidth = 2000;
constexpr int32_t ToneHeight = 1500;
constexpr double ToneMegapixels = ToneWidth * static_cast<double>(ToneHeight) / 1e6;

void FillTonePicture(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(ToneWidth, ToneHeight);
  for (int32_t Y = 0; Y < ToneHeight; ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < ToneWidth * 3; ++X) Row[X] = static_cast<uint8_t>((X * 7 + Y * 13) ^ (X >> 5));
  }
}

// Times Run on a fresh copy of the test picture each iteration.
void TimeInPlace(benchmark::State& State, const std::function<bool(TBitmap&)>& Run) {
  TBitmap Original, Bitmap;
  FillTonePicture(Original);
  FillTonePicture(Bitmap);
  const size_t RowLen = static_cast<size_t>(ToneWidth) * 3;
  for (auto _ : State) {
    State.PauseTiming();
    for (int32_t Y = 0; Y < ToneHeight; ++Y) std::memcpy(Bitmap.ScanLine(Y), Original.ScanLine(Y), RowLen);
    State.ResumeTiming();
    benchmark::DoNotOptimize(Run(Bitmap));
    benchmark::ClobberMemory();
  }
  State.counters["s/MP"] = benchmark::Counter(
      ToneMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Range 0 is the editor's usual setting; a limited range adds the per-pixel test.
void BM_AdjustContrast(benchmark::State& State) {
  const uint8_t Range = static_cast<uint8_t>(State.range(0));
  TimeInPlace(State, [Range](TBitmap& B) { return AdjustContrast(B, 10, Range, {}); });
}
BENCHMARK(BM_AdjustContrast)->Arg(0)->Arg(rbDark | rcBluish << 4)->Unit(benchmark::kMillisecond);

void BM_AdjustGamma(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return AdjustGamma(B, 0, {}, 1.3f); });
}
BENCHMARK(BM_AdjustGamma)->Unit(benchmark::kMillisecond);

void BM_MatrixSaturation(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return MatrixSaturation(B, 0, {}, 21); });
}
BENCHMARK(BM_MatrixSaturation)->Unit(benchmark::kMillisecond);

}  // namespace
