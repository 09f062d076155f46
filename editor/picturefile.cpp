// Picture-file writing: format by extension, encode in memory, then one
// atomic write (temporary file, flush, rename).
#include "editor/picturefile.h"

#include <algorithm>

#include "imagelib/bmptypes/bmptypes.h"
#include "platform/codecs/jpeg.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/text.h"

TSaveFormat SaveFormatOf(const std::string& FileName) {
  if (ExtIs(FileName, ".bmp")) return sfBitmap;
  if (ExtIs(FileName, ".jpg") || ExtIs(FileName, ".jpeg")) return sfJPEG;
  return sfNone;
}

// Returns false without touching FilterIndex or DefaultExt, so the caller's current values stand
// for any other extension.
bool SaveDialogChoiceFor(const std::string& FileName, int32_t& FilterIndex, std::string& DefaultExt) {
  switch (SaveFormatOf(FileName)) {
    case sfBitmap:
      FilterIndex = 1;
      DefaultExt = "bmp";
      return true;
    case sfJPEG:
      FilterIndex = 2;
      DefaultExt = "jpg";
      return true;
    case sfNone:
      break;
  }
  return false;
}

// Pulls an out-of-range value to the nearer end: 5 becomes 20, 150 becomes 100, and 75 stays 75.
int32_t ClampJpegQuality(int32_t Quality) { return std::clamp(Quality, 20, 100); }

void WritePictureFile(TBitmap& Bitmap, const std::string& FileName, int32_t JpegQuality) {
  const TSaveFormat format = SaveFormatOf(FileName);
  // Checked before any encoding, so an unknown extension writes nothing at all.
  if (format == sfNone) throw EFOpenError("Cannot write " + FileName + ": not a .bmp, .jpg or .jpeg file");

  // The whole file is encoded into memory first, so an encoding failure throws before the target
  // file is touched.
  TMemoryStream encoded;
  if (format == sfBitmap) {
    Bitmap.SaveToStream(encoded);
  } else {
    TJPEGImage jpeg;
    jpeg.Assign(&Bitmap);
    jpeg.SetCompressionQuality(ClampJpegQuality(JpegQuality));
    jpeg.SaveToStream(encoded);
  }

  // Reached only after encoding succeeded; the stream's whole contents are handed over in a single
  // call.
  WriteFileAtomically(FileName, encoded.Memory(), static_cast<size_t>(encoded.Size()));
}
