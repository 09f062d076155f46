// The PNG picture class: reads every kind of PNG file through libpng into a
// 24-bit picture, and writes 24-bit RGB PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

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
  // The size from the header, with the checks LoadFromStream makes before
  // it decodes the rows.
  bool ReadSizeFromStream(TStream& Stream, int32_t& W, int32_t& H) override;
  // Writes the picture as an 8-bit RGB PNG without interlacing. An empty
  // picture raises EInvalidGraphic.
  void SaveToStream(TStream& Stream) override;
};

// How the rows of a PNG are filtered before compression: Chosen, libpng's
// choice for each row among the five filters (SaveToStream's); Up, every
// row less the row above it, which costs a fraction of the choice and
// compresses photographs about as well at the fastest zlib levels.
enum class TPNGRowFilter { Chosen, Up };

// A PNG file written a row at a time, so that a large picture's encode can
// be spread over many short steps: 8-bit RGB without interlacing, rows given
// top first as blue-green-red. Level is zlib's compression level (0 to 9,
// -1 its default, which SaveToStream uses); the bytes go to Sink as they
// are made and, with the Chosen filters, are those SaveToStream writes at
// the same level. A size of 0 or less raises EInvalidGraphic; an error
// while encoding (a sink that raises, lack of memory) raises
// EInvalidGraphic and ends the file.
class TPNGRowEncoder {
 public:
  using TSink = std::function<void(const uint8_t* Data, size_t Size)>;
  TPNGRowEncoder(int32_t Width, int32_t Height, int32_t Level, TSink Sink,
                 TPNGRowFilter Filter = TPNGRowFilter::Chosen);
  ~TPNGRowEncoder();
  TPNGRowEncoder(const TPNGRowEncoder&) = delete;
  TPNGRowEncoder& operator=(const TPNGRowEncoder&) = delete;
  // Encodes the next row (Width x 3 bytes); the last row ends the file.
  void WriteRow(const uint8_t* Row);
  int32_t RowsLeft() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The registry descriptor of the class.
const TGraphicClass* TPNGObjectClass();
