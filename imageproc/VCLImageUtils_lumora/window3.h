// Internal to the neighbourhood filters: the three source rows a 3 by 3
// window needs, copied from the picture before anything in them is written,
// each widened by one pixel at both ends.
//
// A 3 by 3 window replaces a row or column outside the picture by the
// centre's own, which one step from the centre is the same as repeating the
// edge pixel. So a copy with the edge pixel repeated once on each side lets
// every column, the first and last included, read x - 1 and x + 1 without a
// test:
//
//   copy:   [p0] p0 p1 ... p(W-1) [p(W-1)]  + slack
//                ^ Row() points here
//
// The copies live in a ring of three; row y + 1 is copied when row y starts,
// before row y (or any row below) is written, so a filter may write the
// picture it reads and a routine that writes another picture may pass the
// same object twice. Each row is copied exactly once, into buffers that stay
// in the cache, instead of cloning the whole picture up front.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graphics.h"

class TWindow3Rows {
 public:
  // Bytes readable past the last padding pixel, for vector loads of up to 32
  // bytes starting at or before the last pixel.
  static constexpr size_t Slack = 32;

  explicit TWindow3Rows(TBitmap& Source)
      : FSource(Source), FWidth(Source.Width()), FHeight(Source.Height()),
        FStride(static_cast<size_t>(FWidth + 2) * 3 + Slack) {
    FStore.assign(FStride * 3, 0);
    if (FHeight > 0) Copy(0);
    if (FHeight > 1) Copy(1);
  }

  // Makes rows y - 1, y and y + 1 (each replaced by y outside the picture)
  // available; call once per row, in order from the top.
  void Enter(int32_t Y) {
    if (Y > 0 && Y + 1 < FHeight) Copy(Y + 1);
    FMid = Y;
    FUp = Y > 0 ? Y - 1 : Y;
    FDown = Y + 1 < FHeight ? Y + 1 : Y;
  }

  // Pixel 0 of the padded copies; pixel -1 and pixel Width are readable.
  const uint8_t* Up() const { return Slot(FUp); }
  const uint8_t* Mid() const { return Slot(FMid); }
  const uint8_t* Down() const { return Slot(FDown); }

 private:
  const uint8_t* Slot(int32_t Y) const { return FStore.data() + static_cast<size_t>(Y % 3) * FStride + 3; }

  void Copy(int32_t Y) {
    uint8_t* To = FStore.data() + static_cast<size_t>(Y % 3) * FStride;
    const uint8_t* From = FSource.ScanLine(Y);
    const size_t RowLen = static_cast<size_t>(FWidth) * 3;
    std::memcpy(To + 3, From, RowLen);
    if (FWidth > 0) {
      std::memcpy(To, From, 3);
      std::memcpy(To + 3 + RowLen, From + RowLen - 3, 3);
    }
  }

  TBitmap& FSource;
  int32_t FWidth;
  int32_t FHeight;
  size_t FStride;
  std::vector<uint8_t> FStore;
  int32_t FUp = 0, FMid = 0, FDown = 0;
};
