// Fuzz target for the bitmap's BMP reader: any bytes either load or raise one
// of the platform's exceptions. A picture that loads must also save, read
// back to the same rows, and survive a change to 24 bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_bmp.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"

using fuzz_bmp::HugeRunLength;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24) || (size > 14 && HugeRunLength(data + 14, size - 14))) return 0;
  TMemoryStream input;
  if (size > 0) input.WriteBuffer(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TBitmap bitmap;
  try {
    bitmap.LoadFromStream(input);
  } catch (const Exception&) {
    return 0;
  }
  // Keep the follow-up work small.
  if (int64_t{bitmap.Width()} * bitmap.Height() > (1 << 22)) return 0;

  TMemoryStream saved;
  bitmap.SaveToStream(saved);
  saved.SetPosition(0);
  TBitmap again;
  again.LoadFromStream(saved);
  if (again.Width() != bitmap.Width() || again.Height() != bitmap.Height() ||
      again.ColorTableLength() != bitmap.ColorTableLength())
    std::abort();
  for (int32_t y = 0; bitmap.RowBytes() > 0 && y < bitmap.Height(); ++y) {
    if (std::memcmp(again.ScanLine(y), bitmap.ScanLine(y), static_cast<size_t>(bitmap.RowBytes())) != 0) std::abort();
  }
  try {
    // A wide picture of few bits a pixel may be too large once widened.
    bitmap.SetPixelFormat(pf24bit);
  } catch (const EOutOfResources&) {
  }
  return 0;
}
