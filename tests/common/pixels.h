// Blue, green, red of every pixel of a 24-bit picture, row by row without
// the row padding: what the window and page tests compare.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics.h"

inline std::vector<uint8_t> Pixels(const TBitmap& B) {
  std::vector<uint8_t> Out;
  for (int32_t Y = 0; Y < B.Height(); ++Y) {
    const uint8_t* Row = B.ScanLine(Y);
    Out.insert(Out.end(), Row, Row + 3 * static_cast<int64_t>(B.Width()));
  }
  return Out;
}
