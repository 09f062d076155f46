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
#include "tests/common/scratch_dir.h"
#include "tests/common/pixels.h"

namespace editor_fixtures {

using ::TScratchDir;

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

}  // namespace editor_fixtures
