// What the BMP fuzz targets share: which inputs are not worth a run, and the
// global block a clipboard reader is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/types.h"

namespace fuzz_bmp {

inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Run-length pictures may announce 2^28 pixels in a few bytes; expanding
// them says nothing new and would make each run slow. Header is an info
// header (the bytes after a file header, or a packed DIB) of Size bytes.
inline bool HugeRunLength(const uint8_t* header, size_t size) {
  if (size < 40 || U32(header) < 40) return false;
  const uint32_t compression = U32(header + 16);
  if (compression != BI_RLE4 && compression != BI_RLE8) return false;
  const int64_t w = static_cast<int32_t>(U32(header + 4));
  const int64_t h = static_cast<int32_t>(U32(header + 8));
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

}  // namespace fuzz_bmp
