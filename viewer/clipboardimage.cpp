// A bitmap handed to the Qt clipboard without a copy.
#include "viewer/clipboardimage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "platform/qt/qtbitmap.h"
#include "platform/qt/qtclipboardpicture.h"
#include "viewer/output.h"

void CopyViewToClipboard(const TBitmap& View, const TCorrectionChecks& Checks) {
  if (View.Empty()) return;
  // Clearing first lets the previous clipboard picture go, so its pixel store is free to take the
  // corrected copy made on the next line.
  QGuiApplication::clipboard()->clear();
  PutPictureOnClipboard(CorrectedCopy(View, Checks));
}

void PutPictureOnClipboard(std::unique_ptr<TBitmap> Picture) {
  if (!Picture || Picture->Empty()) return;
  // The owning image wraps these rows as they are, so the format is settled before the handover.
  Picture->SetPixelFormat(pf24bit);
  const QImage image = BitmapToOwningQImage(std::move(Picture));
  if (!image.isNull()) SetClipboardPicture(image);
}
