// Fuzz target for the BMP stream reader: any bytes either load or raise one
// of the platform's exceptions. A record that loads is normalised the way the
// large-picture graphic does it (bit fields to 24 bits, run-length data
// expanded), and its pixel array must then hold every row it announces.
#include <cstdint>
#include <cstdlib>

#include "imagelib/DIBUtils/DIBUtils.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"

namespace {

int64_t RowBytes(const BITMAPINFOHEADER& h) { return ((int64_t{h.biWidth} * h.biBitCount + 31) / 32) * 4; }
int64_t Rows(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  TMemoryStream input;
  if (size > 0) input.WriteBuffer(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TSepDIB dib;
  try {
    LoadDIBFromStream(dib, input);
  } catch (const Exception&) {
    return 0;
  }
  const BITMAPINFOHEADER& h = dib.Header;
  const bool rle = h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8;
  if (h.biSize != 40 || h.biClrUsed > 256) std::abort();
  if (!rle && !dib.Bits.empty() && static_cast<int64_t>(dib.Bits.size()) < Rows(h) * RowBytes(h)) std::abort();

  HPALETTE palette = CreateDIBPalette(dib);
  if (palette == 0 || !DeleteObject(palette)) std::abort();

  // Keep each run fast: run-length pictures may announce 2^28 pixels in a
  // few bytes, and expanding those says nothing new.
  if (Rows(h) * RowBytes(h) > (int64_t{1} << 24)) return 0;
  try {
    if (h.biBitCount == 16 || h.biBitCount == 32) ConvertBitfieldsTo24Bit(dib, dib);
    if (dib.Header.biCompression == BI_RLE4)
      Convert4BitRLETo4BitRGB(dib, dib);
    else if (dib.Header.biCompression == BI_RLE8)
      Convert8BitRLETo8BitRGB(dib, dib);
  } catch (const Exception&) {
    return 0;
  }
  const int64_t expect = Rows(dib.Header) * RowBytes(dib.Header);
  if (dib.Header.biCompression != BI_RGB || (!dib.Bits.empty() && static_cast<int64_t>(dib.Bits.size()) < expect)) std::abort();
  return 0;
}
