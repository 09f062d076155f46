// Painterly effects on a 4000 x 3000 photograph-like picture, per
// megapixel: oil paint at the editor's radii, and the scatter effects
// (bubbles, ornament, pointillism) whose cost depends on the picture's
// content; the other effects at the editor's strongest setting.
// The routines work in place, so the picture is restored outside the timing
// before each iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/pointillism_dabs.h"
#include "platform/graphics.h"

namespace {

constexpr int32_t PaintWidth = 4000;
constexpr int32_t PaintHeight = 3000;
constexpr double PaintMegapixels = PaintWidth * static_cast<double>(PaintHeight) / 1e6;

// Gradients, hard-edged blocks and a little grain: smooth areas, strong
// edges and near-equal neighbours all occur, as in a photograph.
void FillPaintPicture(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(PaintWidth, PaintHeight);
  std::mt19937 Gen(7);
  for (int32_t Y = 0; Y < PaintHeight; ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < PaintWidth; ++X) {
      const bool Block = ((X / 97) + (Y / 61)) % 3 == 0;
      for (int32_t C = 0; C < 3; ++C) {
        int32_t V = (X / (3 + C) + Y / (5 - C)) % 256 + static_cast<int32_t>(Gen() % 13) - 6;
        if (Block) V = 255 - V / (C + 1);
        Row[3 * X + C] = static_cast<uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V);
      }
    }
  }
}

void TimeInPlace(benchmark::State& State, const std::function<bool(TBitmap&)>& Run) {
  static TBitmap Original;
  if (Original.Empty()) FillPaintPicture(Original);
  TBitmap Bitmap;
  Bitmap.Assign(&Original);
  const size_t RowLen = static_cast<size_t>(PaintWidth) * 3;
  for (auto _ : State) {
    State.PauseTiming();
    for (int32_t Y = 0; Y < PaintHeight; ++Y) std::memcpy(Bitmap.ScanLine(Y), Original.ScanLine(Y), RowLen);
    State.ResumeTiming();
    benchmark::DoNotOptimize(Run(Bitmap));
    benchmark::ClobberMemory();
  }
  State.counters["s/MP"] = benchmark::Counter(
      PaintMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OilPaint(benchmark::State& State) {
  const int32_t Radius = static_cast<int32_t>(State.range(0));
  TimeInPlace(State, [Radius](TBitmap& B) { return OilPaint(B, Radius, 0, {}); });
}
BENCHMARK(BM_OilPaint)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_OilPaint2(benchmark::State& State) {
  const int32_t Radius = static_cast<int32_t>(State.range(0));
  TimeInPlace(State, [Radius](TBitmap& B) { return OilPaint2(B, Radius, 0, {}); });
}
BENCHMARK(BM_OilPaint2)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Bubbles(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return Bubbles(B, 10, 0, {}); });
}
BENCHMARK(BM_Bubbles)->Unit(benchmark::kMillisecond);

void BM_Ornament(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return Ornament(B, 10, 0, {}); });
}
BENCHMARK(BM_Ornament)->Unit(benchmark::kMillisecond);

void BM_Pointillism(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return Pointillism(B, 10, 0, {}, 1); });
}
BENCHMARK(BM_Pointillism)->Unit(benchmark::kMillisecond);

// The form taken where the processor lacks AVX2 or a fast bit deposit.
void BM_PointillismSse2(benchmark::State& State) {
  SetPointWindowAvx2Allowed(false);
  TimeInPlace(State, [](TBitmap& B) { return Pointillism(B, 10, 0, {}, 1); });
  SetPointWindowAvx2Allowed(true);
}
BENCHMARK(BM_PointillismSse2)->Unit(benchmark::kMillisecond);

void BM_FlatBrush(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return FlatBrush(B, 10, 0, {}, 0); });
}
BENCHMARK(BM_FlatBrush)->Unit(benchmark::kMillisecond);

void BM_FatBrush(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return FatBrush(B, 10, 0, {}); });
}
BENCHMARK(BM_FatBrush)->Unit(benchmark::kMillisecond);

void BM_LineDrawing(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return LineDrawing(B, 10, 0, {}); });
}
BENCHMARK(BM_LineDrawing)->Unit(benchmark::kMillisecond);

void BM_BleedBrush(benchmark::State& State) {
  TimeInPlace(State, [](TBitmap& B) { return BleedBrush(B, 10, 0, {}, 0); });
}
BENCHMARK(BM_BleedBrush)->Unit(benchmark::kMillisecond);

}  // namespace
