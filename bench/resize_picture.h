// The picture the resize benchmarks start from: 6000 x 4000, 24-bit, rows of
// a drawn pattern (the same in every run), made once per process.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics.h"

constexpr int32_t kResizeBenchWidth = 6000, kResizeBenchHeight = 4000;

inline const TBitmap& ResizeBenchPicture() {
  static const std::unique_ptr<TBitmap> picture = [] {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(kResizeBenchWidth, kResizeBenchHeight);
    for (int32_t y = 0; y < kResizeBenchHeight; ++y) {
      uint8_t* row = b->ScanLine(y);
      for (int32_t x = 0; x < kResizeBenchWidth * 3; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 5));
    }
    return b;
  }();
  return *picture;
}
