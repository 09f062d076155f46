// DIBUtils: reads one BMP image from a stream into a separated form (header,
// colour table and pixel bytes apart), expands run-length encoded 4- and
// 8-bit data to plain rows, turns 16- and 32-bit data into 24-bit rows and
// builds a logical palette from the colour table. The bytes come from files,
// the clipboard and other programs, so every size is checked before use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/streams.h"
#include "platform/types.h"

// A BMP image held apart. Header is always a 40-byte info header after
// loading. Colors holds the colour table from entry 0, except for
// BI_BITFIELDS with a 40-byte header, where entries 0..2 are the red, green
// and blue masks and the table follows them; at most 256 colours.
struct TSepDIB {
  std::vector<uint8_t> Bits;  // rows in the file's order and padding
  BITMAPINFOHEADER Header{};
  std::array<RGBQUAD, 260> Colors{};
};

class EDIBUtilsError : public Exception {
 public:
  explicit EDIBUtilsError(const std::string& message) : Exception(message) {}
};

// Reads one BMP image from Stream's position into DIB; the stream is left
// after the pixel bytes. Raises EDIBUtilsError for data it refuses and the
// stream read error when a header or colour table ends early. The pixel area
// announced by the file header must lie inside the stream; an uncompressed
// one must hold every row, and a run-length encoded picture may announce at
// most 2^28 pixels. A width or height of 0 loads as an empty picture (Bits
// empty).
void LoadDIBFromStream(TSepDIB& DIB, TStream& Stream);

// A logical palette of biClrUsed entries (the implied count 2/16/256 when 0,
// at most 256) from the colour table; the caller owns it.
HPALETTE CreateDIBPalette(const TSepDIB& DIB);

// 16- or 32-bit BI_RGB / BI_BITFIELDS data to 24-bit BI_RGB rows of the same
// order; the masks are dropped from the colour area.
void ConvertBitfieldsTo24Bit(const TSepDIB& Src, TSepDIB& Dst);

// Expands 4-bit BI_RLE4 data to plain 4-bit rows.
void Convert4BitRLETo4BitRGB(const TSepDIB& Src, TSepDIB& Dst);

// Expands 8-bit BI_RLE8 data to plain 8-bit rows.
void Convert8BitRLETo8BitRGB(const TSepDIB& Src, TSepDIB& Dst);

// The shift s that brings a non-zero mask's highest set bit to bit 7 (right
// by s, left by -s when negative). Returns 0 for a zero mask.
int32_t MaskShift(uint32_t Mask);
