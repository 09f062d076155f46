// The body the fuzz targets of the picture-file classes share: the input is
// a file of the extension's class, created through the picture-format
// registry and read from a memory stream. It either loads or raises one of
// the platform's exceptions; a failed load keeps the old picture, and a
// picture that loads is a non-empty 24-bit picture whose every row a bitmap
// assigned from it can read.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"

// Pictures announcing more pixels than this are skipped by the targets:
// decoding them says nothing new and would make each run slow.
constexpr int64_t kFuzzMostPixels = int64_t{1} << 24;

inline int FuzzPictureClass(const char* Extension, const uint8_t* Data, size_t Size) {
  if (Size > (1u << 24)) return 0;
  static const bool registered = (RegisterPictureFormats(), true);
  (void)registered;
  const TGraphicClass* cls = TPicture::FileFormatClass(Extension);
  if (cls == nullptr) std::abort();
  std::unique_ptr<TGraphic> graphic = cls->Create();
  auto* raster = dynamic_cast<TRasterGraphic*>(graphic.get());
  if (raster == nullptr) std::abort();

  // An old picture of 2 x 3, which a failed load must keep.
  TBitmap old;
  old.SetPixelFormat(pf24bit);
  old.SetSize(2, 3);
  raster->Assign(&old);

  TMemoryStream input;
  if (Size > 0) input.WriteBuffer(Data, static_cast<int32_t>(Size));
  input.SetPosition(0);
  try {
    graphic->LoadFromStream(input);
  } catch (const Exception&) {
    if (raster->Width() != 2 || raster->Height() != 3) std::abort();
    return 0;
  }
  if (raster->Empty() || raster->Bitmap().PixelFormat() != pf24bit) std::abort();
  TBitmap copy;
  copy.Assign(graphic.get());
  if (copy.Width() != raster->Width() || copy.Height() != raster->Height()) std::abort();
  // Touch the last byte of every row so a short row shows under AddressSanitizer.
  volatile uint8_t sink = 0;
  for (int32_t y = 0; y < copy.Height(); ++y) sink = sink + copy.ScanLine(y)[3 * copy.Width() - 1];
  (void)sink;
  return 0;
}
