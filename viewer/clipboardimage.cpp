// A bitmap handed to the Qt clipboard without a copy.
#include "viewer/clipboardimage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "platform/codecs/raster.h"
#include "viewer/output.h"

void CopyViewToClipboard(const TBitmap& View, const TCorrectionChecks& Checks) {
  if (View.Empty()) return;
  QGuiApplication::clipboard()->clear();
  PutPictureOnClipboard(CorrectedCopy(View, Checks));
}

void PutPictureOnClipboard(std::unique_ptr<TBitmap> Picture) {
  if (!Picture || Picture->Empty()) return;
  Picture->SetPixelFormat(pf24bit);
  TBitmap* owned = Picture.get();
  // Rows are top-down, blue-green-red and padded to 4 bytes: Format_BGR888
  // with the bitmap's row length. The read-only constructor never writes
  // into them; the last copy of the image lets the bitmap go.
  const QImage image(
      static_cast<const uchar*>(owned->ScanLine(0)), owned->Width(), owned->Height(), owned->RowBytes(),
      QImage::Format_BGR888,
      [](void* Bitmap) { HandBackBitmap(std::unique_ptr<TBitmap>(static_cast<TBitmap*>(Bitmap))); }, owned);
  if (image.isNull()) return;  // Picture still owns the bitmap
  Picture.release();
  QGuiApplication::clipboard()->setImage(image);
}
