// The icon picture class: our own reader of icon (.ico) files, giving the
// largest image of the file as a 24-bit picture.
#pragma once

#include "platform/codecs/raster.h"

class TIcon : public TRasterGraphic {
 public:
  std::string ClassName() const override { return "TIcon"; }

  // Reads an icon file from the stream's position to its end and decodes
  // its largest image (by width x height as the directory gives it, then by
  // bit depth; the first of equals). An image is either a PNG file or a DIB:
  // a 40-byte (or longer) info header with twice the picture's height, a
  // colour table for 1, 4 and 8 bits, the colour rows (1, 4, 8, 24 or 32
  // bits, uncompressed, bottom-up) and a 1-bit mask of the same size.
  // Transparent pixels become white, as the programs show pictures on white:
  // those with the mask bit set, or, when a 32-bit image has any non-zero
  // alpha, every pixel blended onto white by its alpha (the mask is then
  // not used). Every size and offset is checked against the data; a damaged
  // or truncated file raises EInvalidGraphic and keeps the old picture.
  void LoadFromStream(TStream& Stream) override;
  // Writing icon files is not offered: raises EInvalidGraphic.
  void SaveToStream(TStream& Stream) override;
};

// The registry descriptor of the class.
const TGraphicClass* TIconClass();
