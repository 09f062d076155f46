// A picture this process puts on the window system's clipboard, with its
// PNG. Other programs mostly take a picture as PNG, and encoding a large one
// takes seconds: the PNG is encoded in idle steps right after the copy, so
// the program goes on answering its user, and is served from the finished
// bytes. On X a request for it that comes while it is being encoded gets
// the bytes as they are made (an incremental transfer), the encode going
// before other idle work meanwhile; elsewhere the rest of it is encoded
// when it is asked for.
#pragma once

#include <QImage>

#include "platform/codecs/png.h"

// Puts Picture on the clipboard (its pixels are shared, not copied) and
// starts encoding its PNG (8-bit RGB, zlib level ClipboardPngLevel, rows
// filtered as ClipboardPngFilter says). A null picture empties the
// clipboard.
void SetClipboardPicture(const QImage& Picture);

// The zlib level of the clipboard's PNG: the fastest, since the encode is
// what a pasting program waits for.
constexpr int ClipboardPngLevel = 1;
// Its rows' filter: the same for every row, since choosing one for each
// row would take a third of the encode.
constexpr TPNGRowFilter ClipboardPngFilter = TPNGRowFilter::Up;

// True while the PNG of the picture on the clipboard is still being
// encoded.
bool ClipboardPngPending();
