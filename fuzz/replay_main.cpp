// A stand-in for libFuzzer's main in the normal builds: feeds every file of
// the directories (searched recursively) and files named on the command line
// to the fuzz target once, so a seed corpus runs as an ordinary test. A
// missing or empty directory is no error. Options in libFuzzer's "-name=value"
// form are ignored so the same command lines work with both mains.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// Regular files under Path (Path itself when it is one), sorted so that a run
// is repeatable.
std::vector<fs::path> InputsUnder(const fs::path& Path) {
  std::vector<fs::path> Found;
  std::error_code Error;
  if (fs::is_regular_file(Path, Error)) {
    Found.push_back(Path);
  } else if (fs::is_directory(Path, Error)) {
    for (fs::recursive_directory_iterator It(Path, fs::directory_options::skip_permission_denied, Error), End;
         !Error && It != End; It.increment(Error)) {
      if (It->is_regular_file(Error)) Found.push_back(It->path());
    }
  }
  std::sort(Found.begin(), Found.end());
  return Found;
}

bool ReadWhole(const fs::path& Path, std::vector<uint8_t>& Bytes) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  Bytes.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
  return !File.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t Ran = 0;
  std::vector<uint8_t> Bytes;
  for (int I = 1; I < argc; ++I) {
    if (argv[I][0] == '-') continue;
    for (const fs::path& Input : InputsUnder(argv[I])) {
      if (!ReadWhole(Input, Bytes)) {
        std::fprintf(stderr, "replay: cannot read %s\n", Input.c_str());
        return 1;
      }
      // Named before the run, so the input that brings the target down is the
      // last line printed.
      std::fprintf(stderr, "replay: %s (%zu bytes)\n", Input.c_str(), Bytes.size());
      // A block of exactly Size bytes, so a read past the end is caught by the
      // sanitizer build instead of landing in spare capacity; never a null
      // pointer, as libFuzzer gives none either, even for an empty input.
      std::unique_ptr<uint8_t[]> Exact(new uint8_t[Bytes.empty() ? 1 : Bytes.size()]);
      std::copy(Bytes.begin(), Bytes.end(), Exact.get());
      LLVMFuzzerTestOneInput(Exact.get(), Bytes.size());
      ++Ran;
    }
  }
  std::printf("%zu inputs\n", Ran);
  return 0;
}
