// Platform bitmaps as Qt images, for painting them in widgets.
#pragma once

#include <QImage>
#include <memory>

#include "platform/graphics.h"

// A QImage of Bitmap. A pf24bit bitmap is wrapped without a copy: its rows are
// top-down, blue-green-red and padded to 4 bytes, which is Format_BGR888 with
// the bitmap's row length; the image is read-only and valid only while the
// bitmap keeps its pixels (no resize, load, assign or format change). Other
// formats are converted into an image of its own. An empty bitmap gives a
// null image.
QImage BitmapToQImage(const TBitmap& Bitmap);

// A QImage that takes Bitmap (pf24bit) over without a copy, as
// BitmapToQImage wraps one; the last copy of the image hands the bitmap to
// the spare pixel stores. A null image for an empty or other bitmap, which
// is then simply freed.
QImage BitmapToOwningQImage(std::unique_ptr<TBitmap> Bitmap);
