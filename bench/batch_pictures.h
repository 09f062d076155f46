// The pictures of the batch run's throughput job, drawn in code: shared by
// the benchmark and the memory driver.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/graphics.h"

constexpr int32_t kBatchPictureWidth = 2000;
constexpr int32_t kBatchPictureHeight = 1500;

// A photograph-like picture: broad gradients, a few soft shapes and a fine
// grain, different for each Seed, so the coder meets edges and flat parts.
inline void DrawBatchPicture(TBitmap& Bitmap, int32_t Seed) {
  const int32_t W = kBatchPictureWidth, H = kBatchPictureHeight;
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(W, H);
  uint32_t noise = 2463534242u + static_cast<uint32_t>(Seed) * 7919u;
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = Bitmap.ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const double u = x / static_cast<double>(W), v = y / static_cast<double>(H);
      const double shape = 60.0 * std::sin(9.0 * u + Seed) * std::cos(7.0 * v - Seed);
      const double dx = u - 0.3 - 0.01 * Seed, dy = v - 0.6;
      const double disc = (dx * dx + dy * dy < 0.04) ? 70.0 : 0.0;
      const int grain = static_cast<int>(noise & 15) - 8;
      const double base[3] = {80 + 100 * u, 60 + 120 * v, 200 - 90 * u * v};
      for (int c = 0; c < 3; ++c) {
        const double value = base[c] + shape * (c == 1 ? -0.5 : 1.0) + disc * (c == 2 ? 1.0 : -0.4) + grain;
        row[3 * x + c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  }
}
