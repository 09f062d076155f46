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
//   copy:   lead [p0] p0 p1 ... p(W-1) [p(W-1)]  + slack
//                     ^ Up(), Mid(), Down() point here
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
  // Bytes readable before pixel 0 (the padding pixel included) and past the
  // last padding pixel, for vector loads of up to 64 bytes that start
  // before the first pixel or at or before the last.
  static constexpr size_t Lead = 64;
  static constexpr size_t Slack = 96;

  // Pixel 0 of every copy starts a cache line, so the blocks of the three
  // rows are aligned alike.
  explicit TWindow3Rows(TBitmap& Source)
      : FSource(Source), FWidth(Source.Width()), FHeight(Source.Height()),
        FStride((Lead + static_cast<size_t>(FWidth + 1) * 3 + Slack + 63) / 64 * 64), FStore(FStride * 3 + 64, 0) {
    FBase = FStore.data() + (64 - reinterpret_cast<uintptr_t>(FStore.data()) % 64) % 64 + Lead;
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
  uint8_t* Slot(int32_t Y) const { return FBase + static_cast<size_t>(Y % 3) * FStride; }

  void Copy(int32_t Y) {
    uint8_t* To = Slot(Y);
    const uint8_t* From = FSource.ScanLine(Y);
    const size_t RowLen = static_cast<size_t>(FWidth) * 3;
    std::memcpy(To, From, RowLen);
    if (FWidth > 0) {
      std::memcpy(To - 3, From, 3);
      std::memcpy(To + RowLen, From + RowLen - 3, 3);
    }
  }

  TBitmap& FSource;
  int32_t FWidth;
  int32_t FHeight;
  size_t FStride;
  std::vector<uint8_t> FStore;
  uint8_t* FBase;
  int32_t FUp = 0, FMid = 0, FDown = 0;
};
