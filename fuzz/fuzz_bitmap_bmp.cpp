// Fuzz target for the bitmap's BMP reader: any bytes either load or raise one
// of the platform's exceptions. A picture that loads must also save, read
// back to the same rows, and survive a change to 24 bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"

namespace {

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A run-length picture may announce 2^28 pixels in a few bytes; expanding
// it into a zeroed picture says nothing new and takes a good part of a
// second, so such inputs are skipped (the info header follows the 14-byte
// file header).
bool HugeRunLength(const uint8_t* data, size_t size) {
  if (size < 14 + 40 || U32(data + 14) < 40) return false;
  const uint8_t* header = data + 14;
  const uint32_t compression = U32(header + 16);
  if (compression != BI_RLE4 && compression != BI_RLE8) return false;
  const int64_t w = static_cast<int32_t>(U32(header + 4));
  const int64_t h = static_cast<int32_t>(U32(header + 8));
  return (w < 0 ? -w : w) * (h < 0 ? -h : h) > (int64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24) || HugeRunLength(data, size)) return 0;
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
