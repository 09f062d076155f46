// In-process benchmarks of the picture library, reported per megapixel so
// that pictures of other sizes compare. The memory-bandwidth floor comes
// first: no operation over a picture can beat one copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graphics.h"
#include "platform/streams.h"

namespace {

// The peer comparison's big picture: 6000 x 4000, 3 bytes a pixel.
constexpr int32_t BigWidth = 6000;
constexpr int32_t BigHeight = 4000;
constexpr double BigMegapixels = BigWidth * static_cast<double>(BigHeight) / 1e6;
constexpr size_t BigBytes = static_cast<size_t>(BigWidth) * BigHeight * 3;

// Seconds per megapixel of one iteration: an iteration-invariant rate of the
// picture's megapixels, inverted.
void SetPerMegapixel(benchmark::State& State) {
  State.counters["s/MP"] = benchmark::Counter(
      BigMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MemcpyFloor(benchmark::State& State) {
  std::vector<uint8_t> Source(BigBytes), Target(BigBytes);
  for (size_t I = 0; I < BigBytes; ++I) Source[I] = static_cast<uint8_t>(I * 2654435761u >> 24);
  std::memset(Target.data(), 0, BigBytes);  // fault the pages in before timing
  for (auto _ : State) {
    std::memcpy(Target.data(), Source.data(), BigBytes);
    benchmark::DoNotOptimize(Target.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(BigBytes));
  SetPerMegapixel(State);
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);

// A big 24-bit bitmap with content that no writer can shortcut.
void FillBig(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(BigWidth, BigHeight);
  for (int32_t Y = 0; Y < BigHeight; ++Y) {
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < BigWidth * 3; ++X) Row[X] = static_cast<uint8_t>((X * 7 + Y * 13) ^ (X >> 5));
  }
}

// The big bitmap and a stream it has been written to once, so the stream
// has grown outside the timing. The stream is emptied, not recreated,
// between iterations, as the undo ring reuses its streams: the figure is the
// writer's, not the first touch of a fresh 72 MB block (which costs more
// than the writing on a virtual machine).
struct TBigSave {
  TBitmap Bitmap;
  TMemoryStream Stream;
  TBigSave() {
    FillBig(Bitmap);
    Bitmap.SaveToStream(Stream);
  }
  // Writes the bitmap into the emptied stream.
  void Save() {
    Stream.SetSize(0);
    Stream.SetPosition(0);
    Bitmap.SaveToStream(Stream);
  }
};

void BM_BmpSave(benchmark::State& State) {
  TBigSave Big;
  for (auto _ : State) {
    Big.Save();
    benchmark::DoNotOptimize(Big.Stream.Memory());
  }
  SetPerMegapixel(State);
}
BENCHMARK(BM_BmpSave)->Unit(benchmark::kMillisecond);

void BM_BmpLoad(benchmark::State& State) {
  TMemoryStream Stream;
  {
    TBitmap Bitmap;
    FillBig(Bitmap);
    Bitmap.SaveToStream(Stream);
  }
  for (auto _ : State) {
    Stream.SetPosition(0);
    TBitmap Loaded;
    Loaded.LoadFromStream(Stream);
    benchmark::DoNotOptimize(Loaded.ScanLine(0));
  }
  SetPerMegapixel(State);
}
BENCHMARK(BM_BmpLoad)->Unit(benchmark::kMillisecond);

// The round trip the undo ring makes for every snapshot.
void BM_BmpSaveLoad(benchmark::State& State) {
  TBigSave Big;
  for (auto _ : State) {
    Big.Save();
    Big.Stream.SetPosition(0);
    TBitmap Loaded;
    Loaded.LoadFromStream(Big.Stream);
    benchmark::DoNotOptimize(Loaded.ScanLine(0));
  }
  SetPerMegapixel(State);
}
BENCHMARK(BM_BmpSaveLoad)->Unit(benchmark::kMillisecond);

}  // namespace
