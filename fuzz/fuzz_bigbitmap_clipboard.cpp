// Fuzz target for the large-picture graphic's DIB clipboard input: the bytes
// are a packed DIB in a global block, read through LoadFromClipboardFormat.
// They either load or raise one of the platform's exceptions, nothing outside
// the block is read, the block is left unlocked, and a picture that loads
// goes back to the clipboard format and reads again to the same rows. No
// palette or global handle may outlive a run.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_bmp.h"
#include "fuzz/fuzz_clipboard.h"
#include "imagelib/BigBitmap/BigBitmap.h"

using fuzz_bmp::HugeRunLength;

namespace {

bool SamePicture(TBigBitmap& Again, TBigBitmap& Big) {
  if (Again.Width() != Big.Width() || Again.Height() != Big.Height() || Again.BBPixelFormat() != Big.BBPixelFormat())
    return false;
  const size_t s =
      static_cast<size_t>(((int64_t{Big.Width()} * TBigBitmap::GetPixelBits(Big.BBPixelFormat()) + 31) / 32) * 4);
  for (int32_t r = 0; r < Big.Height(); ++r)
    if (std::memcmp(Again.GetScanline(r), Big.GetScanline(r), s) != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24) || HugeRunLength(data, size)) return 0;
  fuzz_clipboard::WithoutHandleLeaks([&] {
    TBigBitmap big;
    const bool loaded = fuzz_clipboard::LoadClipboardDIB(big, data, size);
    if (loaded && !big.Empty()) fuzz_clipboard::CheckClipboardRoundTrip(big, SamePicture);
  });
  return 0;
}
