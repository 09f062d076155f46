// The picture-file classes and the start-up call that registers them with
// the picture-format registry.
#pragma once

#include "platform/codecs/gif.h"
#include "platform/codecs/icon.h"
#include "platform/codecs/jpeg.h"
#include "platform/codecs/png.h"

// Registers the file extensions of the built-in classes:
//   ".bmp"                   TBitmap
//   ".jpg", ".jpeg", ".jpe"  TJPEGImage
//   ".png"                   TPNGObject
//   ".gif"                   TGIFImage
//   ".ico"                   TIcon
// Both programs call it at start-up. The editor opens BMP, JPEG, GIF, PNG
// and icon files through it (metafiles are not read: no renderer is
// available); the viewer's pages use ".jpg", ".jpeg", ".jpe", ".bmp", ".png"
// and ".gif" (its page list filters by its own extension list, so the icon
// entry does not make icons pages). Calling it again adds only the entries
// that are missing or no longer name the built-in class, so it is safe to
// call more than once.
void RegisterPictureFormats();
