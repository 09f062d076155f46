// Fuzz target for the large-picture graphic's BMP input: any bytes either
// load or raise one of the platform's exceptions, and a failed load keeps the
// picture that was there. A picture that loads must have consistent strips,
// save, and read back to the same rows; no palette handle may outlive it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_bmp.h"
#include "imagelib/BigBitmap/BigBitmap.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"

namespace {

using fuzz_bmp::HugeRunLength;

int64_t Stride(TBigBitmap& big) {
  return ((int64_t{big.Width()} * TBigBitmap::GetPixelBits(big.BBPixelFormat()) + 31) / 32) * 4;
}

// The strips cover the picture as the geometry rules say.
void CheckStrips(TBigBitmap& big) {
  const auto& strips = big.Bitmaps();
  if (big.Empty()) {
    if (!strips.empty()) std::abort();
    return;
  }
  if (strips.empty()) std::abort();
  const int64_t s = Stride(big);
  if (s >= 65280) std::abort();
  const int64_t h = strips[0]->Height();
  if (h != std::min<int64_t>(big.Height(), 8388608 / s)) std::abort();
  int64_t rows = 0;
  for (const auto& strip : strips) {
    if (strip->Width() != big.Width() || strip->RowBytes() != s) std::abort();
    if (PixelFormatToBBPixelFormat(strip->PixelFormat()) != big.BBPixelFormat()) std::abort();
    rows += strip->Height();
  }
  if (rows != big.Height()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  if (size > 14 && HugeRunLength(data + 14, size - 14)) return 0;
  const int32_t palettes = PaletteHandleCount();
  {
    TMemoryStream input;
    if (size > 0) input.WriteBuffer(data, static_cast<int32_t>(size));
    input.SetPosition(0);
    TBigBitmap big;
    big.SetBitmaps(3, 2, 1);
    std::memset(big.GetScanline(1), 0x5A, 4);
    try {
      big.LoadFromStream(input);
    } catch (const Exception&) {
      // The previous picture stays as it was.
      if (big.Width() != 3 || big.Height() != 2 || big.BBPixelFormat() != 1 || big.GetScanline(1)[0] != 0x5A)
        std::abort();
      big.SetBitmaps(0, 0, 2);
    }
    CheckStrips(big);
    if (!big.Empty()) {
      TMemoryStream saved;
      big.SaveToStream(saved);
      saved.SetPosition(0);
      TBigBitmap again;
      again.LoadFromStream(saved);
      if (again.Width() != big.Width() || again.Height() != big.Height() ||
          again.BBPixelFormat() != big.BBPixelFormat())
        std::abort();
      const size_t s = static_cast<size_t>(Stride(big));
      for (int32_t r = 0; r < big.Height(); ++r)
        if (std::memcmp(again.GetScanline(r), big.GetScanline(r), s) != 0) std::abort();
    }
  }
  if (PaletteHandleCount() != palettes) std::abort();
  return 0;
}
