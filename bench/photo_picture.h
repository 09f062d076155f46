// A photograph-like picture for the benchmarks: smooth shading with fine
// noise (the same in every run), so JPEG files of it have realistic entropy
// and tables and filters see every value.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics.h"

inline std::unique_ptr<TBitmap> MakePhotoPicture(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 24) & 15);
      row[3 * x + 0] = static_cast<uint8_t>((x / 24 + n) & 255);
      row[3 * x + 1] = static_cast<uint8_t>((y / 16 + ((x ^ y) & 31) + n) & 255);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 40 + n * 2) & 255);
    }
  }
  return b;
}
