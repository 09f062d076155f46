// Writing the editor's picture files: the format chosen by the file name's
// extension, and a write that never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics.h"

enum TSaveFormat : uint8_t { sfNone, sfBitmap, sfJPEG };

// ".bmp" gives BMP, ".jpg" and ".jpeg" give JPEG, compared without regard to
// case; every other extension (none included) gives sfNone.
TSaveFormat SaveFormatOf(const std::string& FileName);

// The save dialog's filter index and default extension for a document of
// that name: 1 and "bmp" for BMP, 2 and "jpg" for JPEG. False (the dialog
// keeps what it had) for any other format.
bool SaveDialogChoiceFor(const std::string& FileName, int32_t& FilterIndex, std::string& DefaultExt);

// The JPEG quality the save uses: the spin edit's range 20..100.
int32_t ClampJpegQuality(int32_t Quality);

// Writes Bitmap to FileName in the format of its extension (JPEG at
// JpegQuality, clamped to 20..100). The file is encoded in memory, written
// to a new file beside the target and renamed over it, so a failed write
// (no permission, disk full) leaves any old file as it was. An existing
// target that this user may not write is refused, as is an extension that
// names no format. Every failure raises EFOpenError or EWriteError naming
// the file; nothing is left behind.
void WritePictureFile(TBitmap& Bitmap, const std::string& FileName, int32_t JpegQuality);
