// Fuzz target for the platform bitmap's clipboard reader: the bytes are a
// packed DIB in a global block, read through LoadFromClipboardFormat. They
// either load or raise one of the platform's exceptions, nothing outside
// the block is read, the block is left unlocked, a failed load keeps the old
// picture, and a picture that loads goes back to the clipboard format and
// reads again to the same rows. No palette or global handle may outlive a
// run.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/memory.h"

namespace {

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Run-length pictures may announce 2^28 pixels in a few bytes; expanding
// them says nothing new and would make each run slow.
bool HugeRunLength(const uint8_t* header, size_t size) {
  if (size < 40 || U32(header) < 40) return false;
  const uint32_t compression = U32(header + 16);
  if (compression != BI_RLE4 && compression != BI_RLE8) return false;
  const int64_t w = static_cast<int32_t>(U32(header + 4));
  const int64_t h = static_cast<int32_t>(U32(header + 8));
  return (w < 0 ? -w : w) * (h < 0 ? -h : h) > (int64_t{1} << 22);
}

HGLOBAL BlockOf(const uint8_t* data, size_t size) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == 0) std::abort();
  if (size > 0) {
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
  }
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24) || HugeRunLength(data, size)) return 0;
  const int32_t palettes = PaletteHandleCount();
  const int32_t globals = GlobalHandleCount();
  {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(2, 3);
    const HGLOBAL block = BlockOf(data, size);
    bool loaded = true;
    try {
      bitmap.LoadFromClipboardFormat(CF_DIB, block, 0);
    } catch (const Exception&) {
      loaded = false;
    }
    if (GlobalUnlock(block)) std::abort();  // a lock was left behind
    GlobalFree(block);
    if (!loaded && (bitmap.Width() != 2 || bitmap.Height() != 3 || bitmap.PixelFormat() != pf8bit)) std::abort();

    if (loaded && !bitmap.Empty()) {
      uint16_t format = 0;
      HGLOBAL copy = 0;
      HPALETTE palette = 0;
      bitmap.SaveToClipboardFormat(format, copy, palette);
      if (format != CF_DIB || copy == 0 || palette != 0) std::abort();
      TBitmap again;
      again.LoadFromClipboardFormat(format, copy, 0);
      GlobalFree(copy);
      if (again.Width() != bitmap.Width() || again.Height() != bitmap.Height() ||
          again.PixelFormat() != bitmap.PixelFormat() || again.ColorTableLength() != bitmap.ColorTableLength())
        std::abort();
      for (int32_t y = 0; y < bitmap.Height(); ++y)
        if (std::memcmp(again.ScanLine(y), bitmap.ScanLine(y), static_cast<size_t>(bitmap.RowBytes())) != 0)
          std::abort();
    }
  }
  if (PaletteHandleCount() != palettes || GlobalHandleCount() != globals) std::abort();
  return 0;
}
