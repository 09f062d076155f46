// Fuzz target for the icon reader: any bytes either load or raise one of the
// platform's exceptions. A picture that loads is a non-empty 24-bit bitmap
// that a bitmap can be assigned from.
#include <cstdint>
#include <cstdlib>

#include "platform/codecs/icon.h"
#include "platform/errors.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  TMemoryStream input;
  if (size > 0) input.WriteBuffer(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TIcon icon;
  try {
    icon.LoadFromStream(input);
  } catch (const Exception&) {
    return 0;
  }
  if (icon.Empty() || icon.Bitmap().PixelFormat() != pf24bit) std::abort();
  TBitmap copy;
  copy.Assign(&icon);
  if (copy.Width() != icon.Width() || copy.Height() != icon.Height()) std::abort();
  // Touch the last byte of every row so a short row shows under AddressSanitizer.
  volatile uint8_t sink = 0;
  for (int32_t y = 0; y < copy.Height(); ++y) sink = sink + copy.ScanLine(y)[3 * copy.Width() - 1];
  (void)sink;
  return 0;
}
