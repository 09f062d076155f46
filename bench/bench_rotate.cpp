// The turn by an angle: 13 degrees with a white fill on a 6000 x 4000
// picture, per megapixel of the source, with the form the processor takes
// (AVX2 where it has it) and with the SSE2 form. The routine replaces the
// picture, so each iteration starts from a fresh copy (outside the timing).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/rotate_rows.h"
#include "platform/graphics.h"

namespace {

constexpr int32_t RotateWidth = 6000;
constexpr int32_t RotateHeight = 4000;

void RunRotate(benchmark::State& State, bool Avx2) {
  TBitmap Original;
  Original.SetPixelFormat(pf24bit);
  Original.SetSize(RotateWidth, RotateHeight);
  for (int32_t Y = 0; Y < RotateHeight; ++Y) {
    uint8_t* Row = Original.ScanLine(Y);
    for (int32_t X = 0; X < RotateWidth * 3; ++X) Row[X] = static_cast<uint8_t>((X * 7 + Y * 13) ^ (X >> 5));
  }
  SetRotateAvx2Allowed(Avx2);
  TBitmap Bitmap;
  for (auto _ : State) {
    State.PauseTiming();
    Bitmap.Assign(&Original);
    State.ResumeTiming();
    benchmark::DoNotOptimize(RotateByAngle(Bitmap, clWhite, 13));
    benchmark::ClobberMemory();
  }
  SetRotateAvx2Allowed(true);
  State.counters["s/MP"] = benchmark::Counter(RotateWidth * static_cast<double>(RotateHeight) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void BM_RotateByAngle(benchmark::State& State) { RunRotate(State, true); }
BENCHMARK(BM_RotateByAngle)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RotateByAngleSse2(benchmark::State& State) { RunRotate(State, false); }
BENCHMARK(BM_RotateByAngleSse2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
