// Shared ground of the editor's widget tests: one Qt application for the
// test program, a scratch folder per test, and pictures made in code.
#pragma once

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace editor_fixtures {

// The test program's application: the one a test environment made, or one
// made here on first use (and kept to the end of the process).
inline void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_editor";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// A folder of its own, removed with everything in it at the end.
class TScratchDir {
 public:
  TScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) FPath = pattern;
  }
  ~TScratchDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(FPath)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string FPath;
};

// A 24-bit picture whose pixels all differ within each row and column.
inline std::unique_ptr<TBitmap> Gradient(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      row[3 * x + 0] = static_cast<uint8_t>(20 + 7 * x + y);
      row[3 * x + 1] = static_cast<uint8_t>(40 + 5 * y);
      row[3 * x + 2] = static_cast<uint8_t>(220 - 3 * x - 2 * y);
    }
  }
  return b;
}

// Blue, green, red of every pixel, row by row.
inline std::vector<uint8_t> Pixels(const TBitmap& B) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < B.Height(); ++y) out.insert(out.end(), B.ScanLine(y), B.ScanLine(y) + 3 * B.Width());
  return out;
}

}  // namespace editor_fixtures
