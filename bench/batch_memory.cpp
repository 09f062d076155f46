// Peak memory of the batch run: a small driver that makes the throughput
// job's JPEG files in one process and runs the batch over them in another,
// so the run's peak is not the making's. It prints the process's peak
// resident size (VmHWM) and, for "run", that peak over the idle process's
// and over one picture's bytes.
//
//   batch_memory make FOLDER COUNT       COUNT files of 2000 x 1500, quality 85
//   batch_memory idle                    the process without a run (baseline)
//   batch_memory run FOLDER MODE FORMAT  resize MODE (0..4), FORMAT bmp or jpg,
//                                        sharpen 50, into FOLDER/out/
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_pictures.h"
#include "editor/batch.h"
#include "platform/codecs/codecs.h"

namespace {

// Peak resident size of this process in KiB.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int Usage() {
  std::fprintf(stderr, "usage: batch_memory make FOLDER COUNT | idle | run FOLDER MODE bmp|jpg\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPictureFormats();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "idle") {
    std::printf("peak %ld KiB\n", PeakKiB());
    return 0;
  }
  if (command == "make" && argc == 4) {
    const std::string folder = argv[2];
    std::filesystem::create_directories(folder);
    TBitmap picture;
    for (int i = 0; i < std::atoi(argv[3]); ++i) {
      DrawBatchPicture(picture, i);
      TJPEGImage jpeg;
      jpeg.Assign(&picture);
      jpeg.SetCompressionQuality(85);
      jpeg.SaveToFile(folder + "/photo" + std::to_string(i) + ".jpg");
    }
    return 0;
  }
  if (command != "run" || argc != 5) return Usage();

  const std::string folder = argv[2];
  TBatchJob job;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".jpg") job.Files.push_back(entry.path().string());
  job.ResizeMode = std::atoi(argv[3]);
  job.Jpeg = std::string(argv[4]) == "jpg";
  job.Naming = bnNumbered;
  job.NumberBase = "out";
  job.OwnFolder = false;
  job.Folder = folder + "/out/";
  std::filesystem::create_directories(job.Folder);
  const long before = PeakKiB();
  TBatchHooks hooks;
  hooks.Values = [] {
    TBatchValues values;
    values.Effect[0] = true;
    values.EffectAmount[0] = 50;
    return values;
  };
  const TBatchReport report = RunBatch(job, hooks);
  const long peak = PeakKiB();
  const double picture = kBatchPictureWidth * 3.0 * kBatchPictureHeight / 1024.0;
  std::printf("files %zu written %d; peak %ld KiB, before the run %ld KiB; %.2f pictures above it\n",
              job.Files.size(), report.Written, peak, before, (peak - before) / picture);
  return report.Written == static_cast<int32_t>(job.Files.size()) ? 0 : 1;
}
