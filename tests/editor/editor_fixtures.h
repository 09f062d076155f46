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
#include "tests/common/pictures.h"
#include "tests/common/pixels.h"
#include "tests/common/scratch_dir.h"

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

// The editor tests' name for the common picture of smooth ramps.
inline std::unique_ptr<TBitmap> Gradient(int32_t W, int32_t H) { return MakePicture(W, H); }

}  // namespace editor_fixtures
