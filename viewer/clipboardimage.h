// The viewer's clipboard copy (Ctrl+C) onto the window system's clipboard.
#pragma once

#include <memory>

#include "platform/graphics.h"
#include "viewer/corrections.h"

// Puts the corrected copy of View (CorrectedCopy, viewer/output.h) on the
// window system's clipboard as a picture. The picture put there before is
// let go first, so that its store can take the new copy. Nothing for an
// empty view.
void CopyViewToClipboard(const TBitmap& View, const TCorrectionChecks& Checks);

// Puts Picture on the window system's clipboard as an image. Its pixels are
// not copied: the clipboard's image wraps the bitmap's rows and hands the
// bitmap back as a spare (platform/codecs/raster.h) when the clipboard lets
// it go. Other programs take it as any clipboard picture: its PNG is
// encoded in idle steps from now on (platform/qt/qtclipboardpicture.h),
// other formats are converted when they ask. A bitmap that is not 24-bit
// is made so first; an empty one leaves the clipboard as it was.
void PutPictureOnClipboard(std::unique_ptr<TBitmap> Picture);
