// Fuzz target for the large-picture graphic's DIB clipboard input: the bytes
// are a packed DIB in a global block, read through LoadFromClipboardFormat.
// They either load or raise one of the platform's exceptions, nothing outside
// the block is read, the block is left unlocked, and a picture that loads
// goes back to the clipboard format and reads again to the same rows. No
// palette or global handle may outlive a run.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_bmp.h"
#include "imagelib/BigBitmap/BigBitmap.h"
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
    const HGLOBAL block = GlobalBlockOf(data, size);
    TBigBitmap big;
    bool loaded = true;
    try {
      big.LoadFromClipboardFormat(CF_DIB, block, 0);
    } catch (const Exception&) {
      loaded = false;
    }
    if (GlobalUnlock(block)) std::abort();  // a lock was left behind
    GlobalFree(block);

    if (loaded && !big.Empty()) {
      uint16_t format = 0;
      HGLOBAL copy = 0;
      HPALETTE palette = 0;
      big.SaveToClipboardFormat(format, copy, palette);
      if (format != CF_DIB || copy == 0 || palette != 0) std::abort();
      TBigBitmap again;
      again.LoadFromClipboardFormat(format, copy, 0);
      GlobalFree(copy);
      if (again.Width() != big.Width() || again.Height() != big.Height() ||
          again.BBPixelFormat() != big.BBPixelFormat())
        std::abort();
      const size_t s =
          static_cast<size_t>(((int64_t{big.Width()} * TBigBitmap::GetPixelBits(big.BBPixelFormat()) + 31) / 32) * 4);
      for (int32_t r = 0; r < big.Height(); ++r)
        if (std::memcmp(again.GetScanline(r), big.GetScanline(r), s) != 0) std::abort();
    }
  }
  if (PaletteHandleCount() != palettes || GlobalHandleCount() != globals) std::abort();
  return 0;
}
