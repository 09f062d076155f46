// Text on platform bitmaps through Qt's font engine.
#pragma once

#include <QColor>
#include <QFont>

#include "platform/graphics.h"

// The Qt font for a platform font: family, pixel height and style. A
// negative height is the character height (Qt's pixel size); a positive one
// is the cell height, ascent plus descent, and is scaled down to the pixel
// size that gives that cell.
QFont QtFontOf(const TFont& Font);

// The Qt colour of a platform colour (0x00BBGGRR).
QColor QtColorOf(TColor Color);

// Installs the Qt text rasteriser for every canvas of the process. Call once a
// QGuiApplication exists.
void InstallQtTextRasterizer();
