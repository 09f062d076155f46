// Helpers the fuzz targets share for reading their input: little-endian
// fields, the test that skips run-length pictures too large to be worth a
// run, and the global block a clipboard reader is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/types.h"

inline uint32_t FuzzU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Whether the info header at Header (Size bytes from there to the end of
// the input) announces a run-length picture of more than 2^22 pixels. Such
// a picture takes a few bytes and expands into a zeroed picture of up to
// 2^28 pixels, a good part of a second that says nothing new, so targets
// skip it and a short run covers many inputs.
inline bool HugeRunLength(const uint8_t* Header, size_t Size) {
  if (Size < 40 || FuzzU32(Header) < 40) return false;
  const uint32_t compression = FuzzU32(Header + 16);
  if (compression != BI_RLE4 && compression != BI_RLE8) return false;
  const int64_t w = static_cast<int32_t>(FuzzU32(Header + 4));
  const int64_t h = static_cast<int32_t>(FuzzU32(Header + 8));
  return (w < 0 ? -w : w) * (h < 0 ? -h : h) > (int64_t{1} << 22);
}

// A movable global block holding a copy of the input, unlocked.
inline HGLOBAL GlobalBlockOf(const uint8_t* Data, size_t Size) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, Size);
  if (block == 0) std::abort();
  if (Size > 0) {
    std::memcpy(GlobalLock(block), Data, Size);
    GlobalUnlock(block);
  }
  return block;
}
