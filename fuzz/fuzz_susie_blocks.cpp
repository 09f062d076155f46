// Fuzz target for the plug-in host's checks of the blocks a plug-in hands
// back: the input becomes the two blocks of a GetPicture (its first two
// bytes, little-endian, the length of the info block; the info block; the
// pixel block is the rest), handed to tsusiegraphic in local-memory handles.
// The result is 0 or 12; both handles are freed; a picture that comes out
// has the size it reports, every row of it readable, and assigns to a
// bitmap; one that does not leaves the graphic empty. No palette or local
// handle may outlive a run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/graphics.h"
#include "platform/localmem.h"
#include "susiehost/susieplugin.h"

namespace {

uintptr_t BlockOf(const uint8_t* Data, size_t Size) {
  const uintptr_t h = LocalAlloc(LHND, Size);
  if (h == 0) std::abort();
  if (Size > 0) {
    std::memcpy(LocalLock(h), Data, Size);
    LocalUnlock(h);
  }
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 24)) return 0;
  const size_t infoSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  const int32_t handles = LocalHandleCount();
  const int32_t palettes = PaletteHandleCount();
  {
    tsusiegraphic graphic;
    const int32_t code =
        graphic.LoadFromBlocks(BlockOf(data + 2, infoSize), BlockOf(data + 2 + infoSize, size - 2 - infoSize));
    if (LocalHandleCount() != handles) std::abort();
    if (code == 0) {
      if (graphic.Empty() || graphic.TBitmap::GetWidth() != graphic.Width() ||
          graphic.TBitmap::GetHeight() != graphic.Height())
        std::abort();
      volatile uint8_t sink = 0;
      for (int32_t y = 0; y < graphic.Height(); ++y) sink = sink + graphic.ScanLine(y)[graphic.RowBytes() - 1];
      (void)sink;
      TBitmap copy;
      copy.Assign(&graphic);
      if (copy.Width() != graphic.Width() || copy.Height() != graphic.Height()) std::abort();
    } else if (code != 12 || !graphic.Empty() || graphic.TBitmap::GetWidth() != 0) {
      std::abort();
    }
  }
  if (PaletteHandleCount() != palettes) std::abort();
  return 0;
}
