// The editor's batch run on its throughput job: 50 JPEG files of 2000 x 1500
// resized by half with the SSE2 cubic member, sharpened (amount 50) and saved
// as JPEG at quality 85, with a progress figure per file. Beside it, the
// codec's own share of the same job: decoding the 50 files and encoding the
// 50 finished pictures with the same library, in memory. The run's time over
// the codec's is the figure the batch run is judged by.
//
// The files are made once, in a temporary folder of the benchmark's own, and
// removed at the end; the outputs go to a folder beside them.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/batch_pictures.h"
#include "editor/batch.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/imageresize/imageresize.h"
#include "platform/codecs/codecs.h"
#include "platform/streams.h"

namespace {

constexpr int32_t kFiles = 50;
constexpr int32_t kWidth = kBatchPictureWidth;
constexpr int32_t kHeight = kBatchPictureHeight;
constexpr int32_t kQuality = 85;
constexpr int32_t kSharpen = 50;

// The job's files and folders, made on first use and removed at exit.
class TBatchFixture {
 public:
  static TBatchFixture& Get() {
    static TBatchFixture fixture;
    return fixture;
  }
  ~TBatchFixture() {
    std::error_code ec;
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder, ec);
  }

  std::vector<std::string> Files;
  std::string OutFolder;

  void ClearOutput() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(OutFolder, ec)) std::filesystem::remove(entry, ec);
  }

  TBatchJob Job() const {
    TBatchJob job;
    job.Files = Files;
    job.ResizeMode = 2;
    job.Jpeg = true;
    job.Naming = bnNumbered;
    job.NumberBase = "out";
    job.OwnFolder = false;
    job.Folder = OutFolder;
    job.UseSSE2 = true;
    return job;
  }

  static TBatchValues Values() {
    TBatchValues values;
    values.JpegQuality = kQuality;
    values.Effect[0] = true;
    values.EffectAmount[0] = kSharpen;
    return values;
  }

 private:
  TBatchFixture() {
    RegisterPictureFormats();
    std::string pattern = (std::filesystem::temp_directory_path() / "lm-bench-batch-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    FFolder = pattern;
    OutFolder = FFolder + "/out/";
    std::filesystem::create_directory(OutFolder);
    TBitmap picture;
    for (int32_t i = 0; i < kFiles; ++i) {
      DrawBatchPicture(picture, i);
      TJPEGImage jpeg;
      jpeg.Assign(&picture);
      jpeg.SetCompressionQuality(kQuality);
      Files.push_back(FFolder + "/photo" + std::to_string(i) + ".jpg");
      jpeg.SaveToFile(Files.back());
    }
  }
  std::string FFolder;
};

void SetPerFile(benchmark::State& State) {
  State.counters["s/file"] =
      benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole run as the window starts it, its hooks standing in for the
// progress window: one figure per file.
void BM_BatchRun(benchmark::State& State) {
  TBatchFixture& fixture = TBatchFixture::Get();
  const TBatchJob job = fixture.Job();
  int32_t done = 0;
  int32_t figure = 0;
  TBatchHooks hooks;
  hooks.StepProgress = [&] { figure = ++done * 100 / kFiles; };
  hooks.Running = [] { return true; };
  hooks.ProcessMessages = [] {};
  hooks.Values = [] { return TBatchFixture::Values(); };
  for (auto _ : State) {
    // Each run writes new files, as a run into an empty folder does.
    State.PauseTiming();
    fixture.ClearOutput();
    done = 0;
    State.ResumeTiming();
    const TBatchReport report = RunBatch(job, hooks);
    if (report.Written != kFiles) State.SkipWithError("not every file was written");
    benchmark::DoNotOptimize(figure);
  }
  SetPerFile(State);
}
BENCHMARK(BM_BatchRun)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The finished pictures of the job (half size, sharpened), made once: what
// the codec's share encodes.
const std::vector<std::unique_ptr<TBitmap>>& FinishedPictures() {
  static const std::vector<std::unique_ptr<TBitmap>> finished = [] {
    std::vector<std::unique_ptr<TBitmap>> pictures;
    for (const std::string& file : TBatchFixture::Get().Files) {
      auto picture = std::make_unique<TBitmap>();
      LoadBatchPicture(file, *picture);
      ResampleCubicQuietSSE2(*picture, kWidth / 2, kHeight / 2, 2);
      LaplaceSharpenBatch(*picture, kSharpen / 100.0f);
      pictures.push_back(std::move(picture));
    }
    return pictures;
  }();
  return finished;
}

// The codec's work for file I: decoded through the picture-format registry,
// its finished picture encoded at quality 85 in memory.
void DecodeAndEncode(int32_t I) {
  TPicture decoded;
  decoded.LoadFromFile(TBatchFixture::Get().Files[static_cast<size_t>(I)]);
  benchmark::DoNotOptimize(decoded.Graphic());
  TJPEGImage jpeg;
  jpeg.Assign(FinishedPictures()[static_cast<size_t>(I)].get());
  jpeg.SetCompressionQuality(kQuality);
  TMemoryStream encoded;
  jpeg.SaveToStream(encoded);
  benchmark::DoNotOptimize(encoded.Memory());
}

void BM_BatchCodecFloor(benchmark::State& State) {
  FinishedPictures();
  for (auto _ : State)
    for (int32_t i = 0; i < kFiles; ++i) DecodeAndEncode(i);
  SetPerFile(State);
}
BENCHMARK(BM_BatchCodecFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The two side by side, file by file, so that both meet the same load on a
// shared machine: file i goes through a one-file run and through the codec's
// work, in turns first and second. The counter "ratio" is the run's time over
// the codec's, summed over the 50 files; the time is the run's.
void BM_BatchRunOverCodec(benchmark::State& State) {
  TBatchFixture& fixture = TBatchFixture::Get();
  FinishedPictures();
  TBatchHooks hooks;
  hooks.Values = [] { return TBatchFixture::Values(); };
  using TClock = std::chrono::steady_clock;
  double runSeconds = 0, codecSeconds = 0;
  for (auto _ : State) {
    fixture.ClearOutput();
    runSeconds = codecSeconds = 0;
    for (int32_t i = 0; i < kFiles; ++i) {
      TBatchJob job = fixture.Job();
      job.Files = {fixture.Files[static_cast<size_t>(i)]};
      job.NumberBase = "out" + std::to_string(i) + "_";
      for (int turn = 0; turn < 2; ++turn) {
        const auto start = TClock::now();
        if ((turn == 0) == (i % 2 == 0)) {
          if (RunBatch(job, hooks).Written != 1) State.SkipWithError("a file was not written");
          runSeconds += std::chrono::duration<double>(TClock::now() - start).count();
        } else {
          DecodeAndEncode(i);
          codecSeconds += std::chrono::duration<double>(TClock::now() - start).count();
        }
      }
    }
    State.SetIterationTime(runSeconds);
  }
  State.counters["ratio"] = runSeconds / codecSeconds;
  State.counters["codec_ms"] = codecSeconds * 1000.0;
  SetPerFile(State);
}
BENCHMARK(BM_BatchRunOverCodec)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

}  // namespace
