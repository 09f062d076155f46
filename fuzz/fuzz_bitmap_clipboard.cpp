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
#include "fuzz/fuzz_clipboard.h"
#include "platform/graphics.h"

using fuzz_bmp::HugeRunLength;

namespace {

bool SamePicture(TBitmap& Again, TBitmap& Bitmap) {
  if (Again.Width() != Bitmap.Width() || Again.Height() != Bitmap.Height() ||
      Again.PixelFormat() != Bitmap.PixelFormat() || Again.ColorTableLength() != Bitmap.ColorTableLength())
    return false;
  for (int32_t y = 0; y < Bitmap.Height(); ++y)
    if (std::memcmp(Again.ScanLine(y), Bitmap.ScanLine(y), static_cast<size_t>(Bitmap.RowBytes())) != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24) || HugeRunLength(data, size)) return 0;
  fuzz_clipboard::WithoutHandleLeaks([&] {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(2, 3);
    const bool loaded = fuzz_clipboard::LoadClipboardDIB(bitmap, data, size);
    if (!loaded && (bitmap.Width() != 2 || bitmap.Height() != 3 || bitmap.PixelFormat() != pf8bit)) std::abort();
    if (loaded && !bitmap.Empty()) fuzz_clipboard::CheckClipboardRoundTrip(bitmap, SamePicture);
  });
  return 0;
}
