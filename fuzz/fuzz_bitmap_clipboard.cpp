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

#include "fuzz/fuzz_bmp.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/memory.h"

using fuzz_bmp::GlobalBlockOf;
using fuzz_bmp::HugeRunLength;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24) || HugeRunLength(data, size)) return 0;
  const int32_t palettes = PaletteHandleCount();
  const int32_t globals = GlobalHandleCount();
  {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(2, 3);
    const HGLOBAL block = GlobalBlockOf(data, size);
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
