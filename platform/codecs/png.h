// The PNG picture class: reads every kind of PNG file through libpng into a
// 24-bit picture, and writes 24-bit RGB PNG files.
#pragma once

#include "platform/codecs/raster.h"

class TPNGObject : public TRasterGraphic {
 public:
  std::string ClassName() const override { return "TPNGObject"; }

  // Decodes the PNG file from the stream's position: palette, grey, grey
  // with alpha, RGB and RGBA pictures, 1 to 16 bits a channel (16-bit values
  // rounded to 8 bits), interlaced or not. Transparency (an alpha channel or
  // a transparent colour) is composited onto white, since the programs show
  // pictures on white; no gamma correction is applied. Damaged or truncated
  // files (up to the end chunk) and pictures of more than 2^28 pixels raise
  // EInvalidGraphic and keep the old picture.
  void LoadFromStream(TStream& Stream) override;
  // Writes the picture as an 8-bit RGB PNG without interlacing. An empty
  // picture raises EInvalidGraphic.
  void SaveToStream(TStream& Stream) override;
};

// The registry descriptor of the class.
const TGraphicClass* TPNGObjectClass();
