// The GIF picture class: reads the first frame of a GIF file through giflib
// into a 24-bit picture.
#pragma once

#include "platform/codecs/raster.h"

class TGIFImage : public TRasterGraphic {
 public:
  std::string ClassName() const override { return "TGIFImage"; }

  // Decodes the first frame, placed on the logical screen: the screen is
  // white, and so are the frame's transparent pixels (the background colour
  // index is not used; the programs show pictures on white). A frame that
  // reaches past the screen enlarges it. Interlaced frames are put back in
  // row order. Frames after the first are not read. Damaged or truncated
  // data up to the end of the first frame, a missing colour table and
  // pictures of more than 2^28 pixels raise EInvalidGraphic and keep the old
  // picture.
  void LoadFromStream(TStream& Stream) override;
  // Writing GIF files is not offered: raises EInvalidGraphic.
  void SaveToStream(TStream& Stream) override;
};

// The registry descriptor of the class.
const TGraphicClass* TGIFImageClass();
