// Shared ground of the viewer tests: a page class that counts its decodes,
// scratch folders, BMP pages made in code, and pages in the format of the
// project's test plug-ins.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/pixels.h"

namespace viewer_fixtures {

using ::TScratchDir;

// Files decoded by the counting class, in order.
inline std::vector<std::string>& Decodes() {
  static std::vector<std::string> log;
  return log;
}
// Files whose header the counting class read, in order.
inline std::vector<std::string>& Headers() {
  static std::vector<std::string> log;
  return log;
}

// Pages of the extension ".pg" are made from their names without reading the
// file: "<any>_<W>x<H>.pg" gives a W x H picture filled with the byte sum of
// the name's file part, "<any>bad<any>.pg" fails to decode (its header still
// tells the size of its name, as a cut file's does). Every decode is logged
// in Decodes(), every header read in Headers().
class TCountedPage : public TBitmap {
 public:
  static void NameSize(const std::string& FileName, int32_t& W, int32_t& H) {
    const std::string name = std::filesystem::path(FileName).filename().string();
    int w = 1, h = 1;
    const size_t us = name.rfind('_');
    if (us != std::string::npos) std::sscanf(name.c_str() + us + 1, "%dx%d", &w, &h);
    W = w;
    H = h;
  }
  bool ReadSizeFromFile(const std::string& FileName, int32_t& W, int32_t& H) override {
    Headers().push_back(FileName);
    NameSize(FileName, W, H);
    return true;
  }
  void LoadFromFile(const std::string& FileName) override {
    Decodes().push_back(FileName);
    const std::string name = std::filesystem::path(FileName).filename().string();
    if (name.find("bad") != std::string::npos) throw EInvalidGraphic("damaged page");
    int32_t w = 1, h = 1;
    NameSize(FileName, w, h);
    uint8_t v = 0;
    for (char c : name) v = static_cast<uint8_t>(v + static_cast<uint8_t>(c));
    SetPixelFormat(pf24bit);
    SetSize(w, h);
    for (int y = 0; y < h; ++y) std::fill(ScanLine(y), ScanLine(y) + 3 * w, v);
  }
};

inline void RegisterCountedPages() {
  static const TGraphicClass cls{"TCountedPage", [] { return std::unique_ptr<TGraphic>(new TCountedPage); }};
  if (TPicture::FileFormatClass(".pg") != &cls) TPicture::RegisterFileFormat(".pg", "counted page", &cls);
}

// A 24-bit W x H picture whose pixels depend on Seed, x and y.
inline std::unique_ptr<TBitmap> Picture(int32_t W, int32_t H, int32_t Seed) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      row[3 * x + 0] = static_cast<uint8_t>(Seed * 37 + 7 * x);
      row[3 * x + 1] = static_cast<uint8_t>(Seed * 11 + 5 * y);
      row[3 * x + 2] = static_cast<uint8_t>(Seed * 53 + x * y);
    }
  }
  return b;
}

// Writes Picture as a 24-bit file of the test plug-ins' format (the header
// of susiehost/testplugins/testpicture.h, rows bottom-up and padded), which
// the plug-in iftpic decodes for the extensions .tpi and .tpx.
inline void WritePluginPage(const std::string& Path, const TBitmap& Picture) {
  const int32_t w = Picture.Width(), h = Picture.Height();
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> f(16 + stride * static_cast<size_t>(h), 0);
  std::memcpy(f.data(), "TPI1", 4);
  f[4] = 24;
  for (int i = 0; i < 4; ++i) {
    f[8 + i] = static_cast<uint8_t>(w >> (8 * i));
    f[12 + i] = static_cast<uint8_t>(h >> (8 * i));
  }
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(f.data() + 16 + stride * static_cast<size_t>(h - 1 - y), Picture.ScanLine(y), static_cast<size_t>(w) * 3);
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// A folder holding copies of the named test plug-ins ("iftpic", ...).
inline void InstallTestPlugins(const std::string& Folder, std::initializer_list<const char*> Names) {
#ifdef LM_TEST_PLUGIN_DIR
  for (const char* n : Names)
    std::filesystem::copy_file(std::filesystem::path(LM_TEST_PLUGIN_DIR) / (std::string(n) + ".spi"),
                               std::filesystem::path(Folder) / (std::string(n) + ".spi"));
#else
  (void)Folder;
  (void)Names;
#endif
}

}  // namespace viewer_fixtures
