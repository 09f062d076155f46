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

// The codec's share: each file decoded through the picture-format registry,
// each finished picture (half size, sharpened) encoded at quality 85.
void BM_BatchCodecFloor(benchmark::State& State) {
  TBatchFixture& fixture = TBatchFixture::Get();
  std::vector<std::unique_ptr<TBitmap>> finished;
  for (const std::string& file : fixture.Files) {
    auto picture = std::make_unique<TBitmap>();
    LoadBatchPicture(file, *picture);
    ResampleCubicQuietSSE2(*picture, kWidth / 2, kHeight / 2, 2);
    LaplaceSharpenBatch(*picture, kSharpen / 100.0f);
    finished.push_back(std::move(picture));
  }
  for (auto _ : State) {
    for (int32_t i = 0; i < kFiles; ++i) {
      TPicture decoded;
      decoded.LoadFromFile(fixture.Files[static_cast<size_t>(i)]);
      benchmark::DoNotOptimize(decoded.Graphic());
      TJPEGImage jpeg;
      jpeg.Assign(finished[static_cast<size_t>(i)].get());
      jpeg.SetCompressionQuality(kQuality);
      TMemoryStream encoded;
      jpeg.SaveToStream(encoded);
      benchmark::DoNotOptimize(encoded.Memory());
    }
  }
  SetPerFile(State);
}
BENCHMARK(BM_BatchCodecFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
