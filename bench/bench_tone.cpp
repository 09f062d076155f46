// Tone and colour adjustments on the 6000 x 4000 picture, per megapixel,
// each with the editor's strongest setting, on the whole picture (range 0)
// and limited to dark bluish pixels. Compare them with BM_MemcpyFloor (one
// copy of the same picture's bytes) in the same run:
//   imgbench_gbench --benchmark_filter='MemcpyFloor|BM_Tone/' --benchmark_repetitions=5
// The routines work in place, so the picture is restored (outside the
// timing) before each iteration: repeated saturation would otherwise drive
// every channel to 0 or 255 and time an easier picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/graphics.h"

namespace {

constexpr int32_t ToneWidth = 6000;
constexpr int32_t ToneHeight = 4000;
constexpr double ToneMegapixels = ToneWidth * static_cast<double>(ToneHeight) / 1e6;

// Content that no routine can shortcut: every level in every channel, the
// channels uncorrelated, so every range class and dominant colour occurs.
void FillTonePicture(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(ToneWidth, ToneHeight);
  uint32_t State = 12345;
  for (int32_t Y = 0; Y < ToneHeight; ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < ToneWidth * 3; ++X) {
      State = State * 1664525u + 1013904223u;
      Row[X] = static_cast<uint8_t>(State >> 24);
    }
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

struct TToneCase {
  const char* Name;
  std::function<bool(TBitmap&, uint8_t)> Run;
};

// The editor's strength 10 (index 0 of its strength box) for each routine.
const TToneCase ToneCases[] = {
    {"AdjustBrightness", [](TBitmap& B, uint8_t R) { return AdjustBrightness(B, 10, R, {}); }},
    {"AdjustContrast", [](TBitmap& B, uint8_t R) { return AdjustContrast(B, 10, R, {}); }},
    {"AdjustGamma", [](TBitmap& B, uint8_t R) { return AdjustGamma(B, R, {}, 1.3f); }},
    {"MatrixSaturation", [](TBitmap& B, uint8_t R) { return MatrixSaturation(B, R, {}, 30); }},
    {"MatrixDesaturation", [](TBitmap& B, uint8_t R) { return MatrixSaturation(B, R, {}, -30); }},
    {"AdjustLightness", [](TBitmap& B, uint8_t R) { return AdjustLightness(B, 10, R, {}); }},
    {"HighlightContrast", [](TBitmap& B, uint8_t R) { return HighlightContrast(B, 10, R, {}); }},
    {"ShadowContrast", [](TBitmap& B, uint8_t R) { return ShadowContrast(B, 10, R, {}); }},
    {"SwapChannels", [](TBitmap& B, uint8_t R) { return SwapChannels(B, 1, R, {}); }},
};

const bool Registered = [] {
  for (const TToneCase& Case : ToneCases) {
    const std::string Name = std::string("BM_Tone/") + Case.Name;
    benchmark::RegisterBenchmark(Name.c_str(),
                                 [Run = Case.Run](benchmark::State& State) {
                                   const uint8_t Range = static_cast<uint8_t>(State.range(0));
                                   TimeInPlace(State, [&Run, Range](TBitmap& B) { return Run(B, Range); });
                                 })
        ->ArgName("range")
        ->Arg(0)
        ->Arg(rbDark | rcBluish << 4)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
