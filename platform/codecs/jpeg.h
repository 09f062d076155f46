// The JPEG picture class: reads and writes JPEG files through libjpeg-turbo,
// keeping the picture as a 24-bit bitmap.
#pragma once

#include <cstdint>

#include "platform/codecs/raster.h"

class TJPEGImage : public TRasterGraphic {
 public:
  std::string ClassName() const override { return "TJPEGImage"; }

  // Quality of the next save, 1 (smallest file) to 100 (best picture);
  // values outside are taken as the nearer end. A new object has 90.
  int32_t CompressionQuality() const { return FQuality; }
  void SetCompressionQuality(int32_t Value);

  // Also copies the quality when Source is a JPEG picture.
  void Assign(TPersistent* Source) override;

  // Decodes the JPEG data from the stream's position to its end into a
  // 24-bit picture: grey pictures become grey RGB, CMYK and YCCK ones are
  // converted (Adobe's inverted CMYK as well as plain). Damaged or truncated
  // data and pictures of more than 2^28 pixels raise EInvalidGraphic and keep
  // the old picture.
  void LoadFromStream(TStream& Stream) override;
  // The size from the frame header, with the checks LoadFromStream makes
  // before it decodes the rows.
  bool ReadSizeFromStream(TStream& Stream, int32_t& W, int32_t& H) override;
  // Encodes the picture as a baseline JPEG with 2x2 chroma subsampling at
  // CompressionQuality. An empty picture raises EInvalidGraphic.
  void SaveToStream(TStream& Stream) override;

 private:
  int32_t FQuality = 90;
};

// The registry descriptor of the class.
const TGraphicClass* TJPEGImageClass();
