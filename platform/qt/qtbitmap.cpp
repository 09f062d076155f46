// Platform bitmaps as Qt images.
#include "platform/qt/qtbitmap.h"

#include <cstring>

#include "platform/codecs/raster.h"

QImage BitmapToQImage(const TBitmap& Bitmap) {
  if (Bitmap.Empty()) return QImage();
  const int w = Bitmap.Width();
  const int h = Bitmap.Height();
  if (Bitmap.PixelFormat() == pf24bit) {
    // The const constructor keeps the image read-only: Qt never writes into
    // (or detaches from) the bitmap's rows behind its back.
    return QImage(Bitmap.ScanLine(0), w, h, Bitmap.RowBytes(), QImage::Format_BGR888);
  }
  // Any other format: a 24-bit copy through the platform's own conversion.
  TBitmap copy;
  copy.Assign(const_cast<TBitmap*>(&Bitmap));
  copy.SetPixelFormat(pf24bit);
  QImage image(w, h, QImage::Format_BGR888);
  const qsizetype bytes = static_cast<qsizetype>(w) * 3;
  for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), copy.ScanLine(y), static_cast<size_t>(bytes));
  return image;
}

QImage BitmapToOwningQImage(std::unique_ptr<TBitmap> Bitmap) {
  if (!Bitmap || Bitmap->Empty() || Bitmap->PixelFormat() != pf24bit) return QImage();
  TBitmap* owned = Bitmap.get();
  // The read-only constructor never writes into the rows.
  QImage image(
      static_cast<const uchar*>(owned->ScanLine(0)), owned->Width(), owned->Height(), owned->RowBytes(),
      QImage::Format_BGR888,
      [](void* Rows) { HandBackBitmap(std::unique_ptr<TBitmap>(static_cast<TBitmap*>(Rows))); }, owned);
  if (!image.isNull()) Bitmap.release();
  return image;
}
