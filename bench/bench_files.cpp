// The atomic file write as the batch run uses it (no flush): one 64 KB file
// written over and over into a folder that holds 0, 1,000 or 10,000 other
// files, with the unnamed temporary file and with the named one. Each write
// looks for temporary files a killed writer left of the same target by
// trying the target's few temporary names: the time per write should not
// grow with the folder.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

// A folder of its own holding Entries empty files, removed at the end.
class TFolder {
 public:
  explicit TFolder(int64_t Entries) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lm-bench-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    FPath = pattern;
    for (int64_t i = 0; i < Entries; ++i)
      if (FILE* f = std::fopen((FPath + "/page" + std::to_string(i) + ".jpg").c_str(), "wb")) std::fclose(f);
  }
  ~TFolder() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

void WriteIntoFolder(benchmark::State& State, bool Unnamed) {
  TFolder folder(State.range(0));
  if (folder.Path().empty()) {
    State.SkipWithError("no temporary folder");
    return;
  }
  const std::vector<char> data(64 << 10, 'x');
  const std::string target = folder.Path() + "/out.jpg";
  AllowUnnamedTemporaryFiles(Unnamed);
  for (auto _ : State) WriteFileAtomically(target, data.data(), data.size(), false);
  AllowUnnamedTemporaryFiles(true);
}

void BM_WriteFileAtomicallyUnnamed(benchmark::State& State) { WriteIntoFolder(State, true); }
void BM_WriteFileAtomicallyNamed(benchmark::State& State) { WriteIntoFolder(State, false); }

BENCHMARK(BM_WriteFileAtomicallyUnnamed)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteFileAtomicallyNamed)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
