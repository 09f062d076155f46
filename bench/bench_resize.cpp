// Resamplers on the peer comparison's jobs, per megapixel of the target:
// 6000 x 4000 down to 1500 x 1000 (no kernel widening) and 2000 x 1500 up
// to 4000 x 3000. The interpolating members replace their bitmap, so each
// iteration starts from a fresh copy of the source (copied outside the
// timing); the area resampler leaves its source alone. The members with
// vector paths also run with the baseline forced (sse2:1).
//
// The pictures are the peer comparison's own (big.bmp, mid.bmp in
// $BENCH_FIXTURES or /tmp/bench-fixtures) when they are there, so the
// figures stand beside the peers' in-process ones for the same job; else a
// drawn pattern of the same size. The pattern's rows are linear ramps with
// an odd step, which puts half the values of a doubling exactly on half
// levels, the slow case of the Lanczos resampler: its figures on the two
// pictures differ.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "imageproc/imageresize/imageresize.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"

namespace {

void FillPicture(TBitmap& Bitmap, int32_t W, int32_t H) {
  const char* Folder = std::getenv("BENCH_FIXTURES");
  const std::string Name = std::string(Folder ? Folder : "/tmp/bench-fixtures") + (W == 6000 ? "/big.bmp" : "/mid.bmp");
  try {
    TFileStream File(Name, fmOpenRead);
    Bitmap.LoadFromStream(File);
    if (Bitmap.Width() == W && Bitmap.Height() == H && Bitmap.PixelFormat() == pf24bit) return;
  } catch (const Exception&) {
  }
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(W, H);
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < W * 3; ++X) Row[X] = static_cast<uint8_t>((X * 7 + Y * 13) ^ (X >> 5));
  }
}

struct TJob {
  int32_t W, H, NewW, NewH;
};
constexpr TJob Down{6000, 4000, 1500, 1000};
constexpr TJob Up{2000, 1500, 4000, 3000};

void TimeResize(benchmark::State& State, const TJob& Job, const std::function<bool(TBitmap&, int32_t, int32_t)>& Run) {
  TBitmap Original;
  FillPicture(Original, Job.W, Job.H);
  for (auto _ : State) {
    State.PauseTiming();
    TBitmap Bitmap;
    Bitmap.Assign(&Original);
    State.ResumeTiming();
    benchmark::DoNotOptimize(Run(Bitmap, Job.NewW, Job.NewH));
    benchmark::ClobberMemory();
  }
  State.counters["s/MP"] = benchmark::Counter(Job.NewW * static_cast<double>(Job.NewH) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const TJob& JobOf(benchmark::State& State) { return State.range(0) ? Up : Down; }

// Runs the case on the path of its second argument (1: the baseline), then
// gives the choice back to the processor.
struct TPathChoice {
  explicit TPathChoice(benchmark::State& State) { SetResampleVectorPath(State.range(1) ? rvpSSE2 : rvpAuto); }
  ~TPathChoice() { SetResampleVectorPath(rvpAuto); }
};

void PathArgs(benchmark::internal::Benchmark* B) {
  B->ArgNames({"up", "sse2"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
}

void BM_ResampleCubicSSE2(benchmark::State& State) {
  const TPathChoice Path(State);
  TimeResize(State, JobOf(State), [](TBitmap& B, int32_t W, int32_t H) { return ResampleCubicSSE2(B, W, H, 2, {}); });
}
BENCHMARK(BM_ResampleCubicSSE2)->Apply(PathArgs);

void BM_ResampleCubicQuietSSE2(benchmark::State& State) {
  const TPathChoice Path(State);
  TimeResize(State, JobOf(State), [](TBitmap& B, int32_t W, int32_t H) { return ResampleCubicQuietSSE2(B, W, H, 2); });
}
BENCHMARK(BM_ResampleCubicQuietSSE2)->Apply(PathArgs);

void BM_ResampleBilinearSSE2(benchmark::State& State) {
  const TPathChoice Path(State);
  TimeResize(State, JobOf(State), [](TBitmap& B, int32_t W, int32_t H) { return ResampleBilinearSSE2(B, W, H, 1, {}); });
}
BENCHMARK(BM_ResampleBilinearSSE2)->Apply(PathArgs);

void BM_ResampleLanczos(benchmark::State& State) {
  const TPathChoice Path(State);
  TimeResize(State, JobOf(State), [](TBitmap& B, int32_t W, int32_t H) { return ResampleLanczosQuiet(B, W, H); });
}
BENCHMARK(BM_ResampleLanczos)->Apply(PathArgs);

void BM_ResampleCubicX87(benchmark::State& State) {
  TimeResize(State, JobOf(State), [](TBitmap& B, int32_t W, int32_t H) { return ResampleCubic(B, W, H, 2, {}); });
}
BENCHMARK(BM_ResampleCubicX87)->ArgName("up")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ResampleBilinearX87(benchmark::State& State) {
  TimeResize(State, JobOf(State), [](TBitmap& B, int32_t W, int32_t H) { return ResampleBilinear(B, W, H, 1, {}); });
}
BENCHMARK(BM_ResampleBilinearX87)->ArgName("up")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ResampleAreaBilinear(benchmark::State& State) {
  const TPathChoice Path(State);
  TBitmap Source;
  FillPicture(Source, Down.W, Down.H);
  for (auto _ : State) {
    std::unique_ptr<TBitmap> Result = ResampleAreaBilinearQuiet(Source, Down.NewW, Down.NewH);
    benchmark::DoNotOptimize(Result.get());
  }
  State.counters["s/MP"] = benchmark::Counter(Down.NewW * static_cast<double>(Down.NewH) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResampleAreaBilinear)->ArgNames({"up", "sse2"})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

}  // namespace
