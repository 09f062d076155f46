// A photograph-like picture for the benchmarks: smooth shading with fine
// noise (the same in every run), so JPEG files of it have realistic entropy
// and tables and filters see every value; and the benchmarks' way of
// keeping such a picture as a JPEG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/codecs/codecs.h"
#include "platform/graphics.h"

// The shading's steps (pixels per level) of each channel, the noise's seed
// and offsets on blue and red: pages of one book differ by the last three.
struct TPhotoLook {
  int32_t BlueStep = 24, GreenStep = 16, RedStep = 40;
  uint32_t Seed = 12345;
  int32_t BlueOffset = 0, RedOffset = 0;
};

inline std::unique_ptr<TBitmap> MakePhotoPicture(int32_t W, int32_t H, const TPhotoLook& Look = {}) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  uint32_t noise = Look.Seed;
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 24) & 15);
      row[3 * x + 0] = static_cast<uint8_t>((x / Look.BlueStep + n + Look.BlueOffset) & 255);
      row[3 * x + 1] = static_cast<uint8_t>((y / Look.GreenStep + ((x ^ y) & 31) + n) & 255);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / Look.RedStep + n * 2 + Look.RedOffset) & 255);
    }
  }
  return b;
}

// Writes Picture to Path as a JPEG of quality 85, under a temporary name
// renamed into place: the benchmarks keep their files from run to run, and
// an interrupted run leaves no half file for the next one to take.
inline void SaveBenchJpeg(const std::string& Path, const TBitmap& Picture) {
  TJPEGImage jpeg;
  jpeg.Assign(const_cast<TBitmap*>(&Picture));
  jpeg.SetCompressionQuality(85);
  jpeg.SaveToFile(Path + ".part");
  std::filesystem::rename(Path + ".part", Path);
}
