// Pictures made in code for the tests: a bitmap of a size and format, a
// 24-bit picture of smooth ramps, and one of random bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/graphics.h"

// A bitmap of W x H in Format, its pixels as the bitmap makes them.
inline std::unique_ptr<TBitmap> MakeBitmap(int32_t W, int32_t H, TPixelFormat Format = pf24bit) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(Format);
  b->SetSize(W, H);
  return b;
}

// A 24-bit picture of smooth ramps whose pixels differ within each row and
// column of a small picture: blue rises along the row and a little down the
// column, green down the column, red falls along both.
inline std::unique_ptr<TBitmap> MakePicture(int32_t W, int32_t H) {
  auto b = MakeBitmap(W, H);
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

// A 24-bit picture of uniformly random bytes drawn from Seed. With Levels
// given, a byte is one of them instead at odds of one in OneIn (every byte
// for OneIn = 1), so that values a rule treats apart occur often.
inline std::unique_ptr<TBitmap> RandomPicture(int32_t W, int32_t H, uint32_t Seed,
                                              const std::vector<uint8_t>& Levels = {}, uint32_t OneIn = 2) {
  auto b = MakeBitmap(W, H);
  std::mt19937 gen(Seed);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t i = 0; i < 3 * W; ++i)
      row[i] = !Levels.empty() && gen() % OneIn == 0 ? Levels[gen() % Levels.size()] : static_cast<uint8_t>(gen() >> 24);
  }
  return b;
}
