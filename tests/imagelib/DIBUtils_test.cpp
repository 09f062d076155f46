// Tests of the BMP stream reader: every header kind, the colour-table rules,
// bit-field conversion, run-length expansion, the palette, and a table of
// hostile inputs with the error each one must raise.
#include "imagelib/DIBUtils/DIBUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the value little-endian, low byte first: 0x1234 becomes 0x34 then 0x12. Every multi-byte
// field the helpers below build uses this order.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Same little-endian order over four bytes. For example 2835 (0x0B13) becomes 0x13, 0x0B, 0, 0.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes already in the buffer, so at + 4 must not exceed b.size(); the hostile
// cases use it to corrupt one header field of an otherwise well-formed file.
void Patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Appends the parts in the order given, so Concat({masks, table}) puts the masks first.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An info header of HeaderSize bytes (40, 108 for V4, 124 for V5); a longer
// one carries Masks (red, green, blue) right after the first 40 bytes.
Bytes InfoHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression = BI_RGB, uint32_t clrUsed = 0,
                 uint32_t headerSize = 40, std::vector<uint32_t> masks = {}) {
  // Fields go in on-disk order: size, width, height, planes (always 1), bit count, compression,
  // image size, the two resolutions, colour count, then a zero important-colour count. Width and
  // height are cast, so a negative height is stored as its two's-complement bit pattern.
  Bytes b;
  Put32(b, headerSize);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  Put32(b, 0);     // biSizeImage
  Put32(b, 2835);  // pixels per metre
  Put32(b, 2835);
  Put32(b, clrUsed);
  Put32(b, 0);
  // Only a header longer than 40 bytes gets the masks, written at offset 40. The resize then
  // zero-fills up to headerSize, which is how the 1080-byte header is made; masks passed with
  // headerSize 40 are dropped.
  if (headerSize > 40) {
    for (uint32_t m : masks) Put32(b, m);
    b.resize(headerSize, 0);
  }
  return b;
}

// Twelve bytes: size 12, then 16-bit width, height, planes and bit count. Sizes of this header
// kind cannot go past 65535.
Bytes CoreHeader(uint16_t w, uint16_t h, uint16_t bits) {
  Bytes b;
  Put32(b, 12);
  Put16(b, w);
  Put16(b, h);
  Put16(b, 1);
  Put16(b, bits);
  return b;
}

// Colour table of N entries where entry i is (blue i, green 2i, red 3i, 0);
// Stride 3 gives RGBTRIPLEs for core headers.
Bytes Table(uint32_t n, int stride = 4) {
  // Each byte is truncated to 8 bits, so the entries wrap. Entry 255 holds blue 255, green 510 mod
  // 256 = 254 and red 765 mod 256 = 253, which the extreme-size test checks.
  Bytes b;
  for (uint32_t i = 0; i < n; ++i) {
    b.push_back(static_cast<uint8_t>(i));
    b.push_back(static_cast<uint8_t>(2 * i));
    b.push_back(static_cast<uint8_t>(3 * i));
    // A stride of 3 leaves out the reserved byte, which gives the triples a core header uses.
    if (stride == 4) b.push_back(0);
  }
  return b;
}

// A whole file: file header with the right size and offset, then the parts.
Bytes BmpFile(const Bytes& header, const Bytes& table, const Bytes& pixels) {
  // bfSize at offset 2 counts the whole file, and bfOffBits at offset 10 points just past the
  // table. With a 40-byte header and Table(2) (8 bytes), the pixels start at 14 + 40 + 8 = 62.
  Bytes f;
  Put16(f, BMP_SIGNATURE);
  Put32(f, static_cast<uint32_t>(14 + header.size() + table.size() + pixels.size()));
  Put16(f, 0);
  Put16(f, 0);
  Put32(f, static_cast<uint32_t>(14 + header.size() + table.size()));
  return Concat({f, header, table, pixels});
}

// Offsets of fields within a file built by BmpFile.
constexpr size_t kBfSize = 2, kBfOffBits = 10;

// EndPosition is where the reader left the stream, measured from the start of the file rather than
// the start of the stream.
struct Loaded {
  TSepDIB DIB;
  int32_t EndPosition = 0;
};

// Puts an optional prefix before the file and five trailing bytes after it. The reader therefore
// never starts at stream offset 0 when a prefix is given, and it is never stopped by the end of
// the stream. EndPosition then shows where the reader itself stopped.
Loaded Load(const Bytes& file, const Bytes& prefix = {}) {
  TMemoryStream s;
  if (!prefix.empty()) s.WriteBuffer(prefix.data(), static_cast<int32_t>(prefix.size()));
  s.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
  s.Write("trail", 5);
  // Starts reading at the file's first byte, after the prefix, so header offsets have to be taken
  // relative to this position.
  s.SetPosition(static_cast<int32_t>(prefix.size()));
  Loaded r;
  LoadDIBFromStream(r.DIB, s);
  r.EndPosition = s.Position() - static_cast<int32_t>(prefix.size());
  return r;
}

// Loads and normalises as the large-picture graphic does: bit fields first,
// then run-length expansion by compression.
TSepDIB LoadAndConvert(const Bytes& file) {
  // Unlike Load, there is no prefix and no trailing bytes. Each converter gets the same record as
  // source and destination, so each one has to work in place.
  TMemoryStream s;
  s.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
  s.SetPosition(0);
  TSepDIB d;
  LoadDIBFromStream(d, s);
  // Any 16- or 32-bit picture goes through the bit-field converter, whatever its compression. That
  // is why "RLE8 on 16 bits" is refused with that converter's message rather than the run-length
  // one.
  if (d.Header.biBitCount == 16 || d.Header.biBitCount == 32) ConvertBitfieldsTo24Bit(d, d);
  // This checks the compression left after the bit-field step. A converted picture has BI_RGB
  // here, so it is never expanded twice.
  if (d.Header.biCompression == BI_RLE4)
    Convert4BitRLETo4BitRGB(d, d);
  else if (d.Header.biCompression == BI_RLE8)
    Convert8BitRLETo8BitRGB(d, d);
  return d;
}

// The error text LoadAndConvert raises, or "" when it succeeds.
std::string ErrorOf(const Bytes& file) {
  // Library errors come back with their text unchanged. Stream read errors get a "read error: "
  // prefix, so the table can tell the two kinds apart. Any other exception escapes and fails the
  // calling test.
  try {
    LoadAndConvert(file);
  } catch (const EDIBUtilsError& e) {
    return e.what();
  } catch (const EReadError& e) {
    return std::string("read error: ") + e.what();
  }
  return "";
}

// Reserved is always 0, which is also what the reader leaves in entries past the table.
RGBQUAD Quad(uint32_t b, uint32_t g, uint32_t r) {
  return RGBQUAD{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 0};
}
// Rebuilds the 32-bit little-endian value whose bytes fill one colour entry. This lets a bit-field
// mask stored in Colors be compared as a number: 0x7C00 is stored as blue 0x00, green 0x7C and
// compares equal to 0x7C00.
uint32_t MaskOf(const RGBQUAD& q) {
  return q.rgbBlue | (q.rgbGreen << 8) | (q.rgbRed << 16) | (static_cast<uint32_t>(q.rgbReserved) << 24);
}

// ---------------------------------------------------------------------------
// Headers and colour tables

TEST(LoadDIBFromStream, CoreHeadersBecomeInfoHeadersWithTheirTriples) {
  // Bits per pixel and the number of triples written; 24-bit core pictures carry no table.
  struct Case {
    uint16_t bits;
    uint32_t colors;
  };
  for (Case c : {Case{1, 2}, Case{4, 16}, Case{8, 256}, Case{24, 0}}) {
    SCOPED_TRACE(c.bits);
    const uint16_t w = 3, h = 2;
    // Rows are padded to whole 32-bit words. At 3 pixels, 1 bit gives (3 + 31) / 32 × 4 = 4 bytes
    // per row and 24 bits gives (72 + 31) / 32 × 4 = 12, times 2 rows.
    Bytes pixels(((w * c.bits + 31) / 32) * 4 * h);
    // Each pixel byte is distinct, so a shifted or cut-short copy shows up in the comparison.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(0xA0 + i);
    // A 7-byte prefix checks that the reader measures offsets from where the file starts, not from
    // the start of the stream.
    Loaded r = Load(BmpFile(CoreHeader(w, h, c.bits), Table(c.colors, 3), pixels), Bytes(7, 0xEE));
    const BITMAPINFOHEADER& hd = r.DIB.Header;
    EXPECT_EQ(hd.biSize, 40u);
    EXPECT_EQ(hd.biWidth, 3);
    EXPECT_EQ(hd.biHeight, 2);
    EXPECT_EQ(hd.biBitCount, c.bits);
    EXPECT_EQ(hd.biCompression, BI_RGB);
    // Core headers have no resolution fields; the converted header is expected to carry 3780 in
    // both.
    EXPECT_EQ(hd.biXPelsPerMeter, 3780);
    EXPECT_EQ(hd.biYPelsPerMeter, 3780);
    // The count of triples read becomes biClrUsed, and each triple is widened to a quad with
    // reserved 0.
    EXPECT_EQ(hd.biClrUsed, c.colors);
    if (c.colors > 0) {
      EXPECT_EQ(r.DIB.Colors[c.colors - 1], Quad(c.colors - 1, 2 * (c.colors - 1), 3 * (c.colors - 1)));
    }
    // The entry just past the table stays zero. With 24 bits this is entry 0, showing that no
    // table was invented.
    EXPECT_EQ(r.DIB.Colors[c.colors], Quad(0, 0, 0));
    EXPECT_EQ(r.DIB.Bits, pixels);
    // The reader stops right after the pixels, before the trailing bytes: 14 + 12 + 3 bytes per
    // colour + pixel bytes.
    EXPECT_EQ(r.EndPosition, static_cast<int32_t>(14 + 12 + 3 * c.colors + pixels.size()));
  }
}

// 40000 does not fit a signed 16-bit value, so the width has to be read unsigned. One 24-bit row
// is (960000 + 31) / 32 × 4 = 120000 bytes.
TEST(LoadDIBFromStream, CoreSizesAreUnsigned16Bit) {
  Bytes pixels(((40000 * 24 + 31) / 32) * 4);
  Loaded r = Load(BmpFile(CoreHeader(40000, 1, 24), {}, pixels));
  EXPECT_EQ(r.DIB.Header.biWidth, 40000);
}

// Each case gives biClrUsed as written, the entries actually in the file, the count the header
// should end with, and how many entries should land in Colors.
TEST(LoadDIBFromStream, InfoColourCountRules) {
  struct Case {
    uint16_t bits;
    uint32_t clrUsed, tableEntries, expectUsed, expectRead;
  };
  const Case cases[] = {
      {8, 0, 256, 256, 256},    // 0 means the implied count
      {8, 300, 300, 256, 256},  // more than 256: 256 read and kept
      {8, 2, 2, 2, 2},          // fewer than implied
      {4, 0, 16, 16, 16},
      {24, 0, 0, 0, 0},
      {24, 3, 3, 3, 3},         // a table on a true-colour picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, biClrUsed " << c.clrUsed);
    // Two pixels per row, padded to a word: 4 bytes per row at 8 bits, 8 at 24, times 2 rows.
    Bytes pixels(((2 * c.bits + 31) / 32) * 4 * 2, 0x5A);
    // Bytes beyond the table the reader takes must not leak into Colors.
    Bytes file = BmpFile(InfoHeader(2, 2, c.bits, BI_RGB, c.clrUsed), Table(c.tableEntries), pixels);
    Loaded r = Load(file);
    // 300 is cut to 256. The 44 extra entries in the file are skipped because the pixels are found
    // through bfOffBits.
    EXPECT_EQ(r.DIB.Header.biClrUsed, c.expectUsed);
    if (c.expectRead > 0) {
      const uint32_t last = c.expectRead - 1;
      EXPECT_EQ(r.DIB.Colors[last], Quad(last, 2 * last, 3 * last));
    }
    // The entry after the last one read must be zero, even when the file carries more entries. For
    // the 300 case that is Colors[256].
    EXPECT_EQ(r.DIB.Colors[c.expectRead], Quad(0, 0, 0));
    EXPECT_EQ(r.DIB.Bits, pixels);
  }
}

TEST(LoadDIBFromStream, PixelsAreTakenFromTheOffsetAndTheStreamIsLeftAfterThem) {
  // A gap between table and pixels, and the image not at stream start.
  Bytes header = InfoHeader(1, 1, 24);
  // With 24 bits and biClrUsed 0 no table is read, so the six 0x11 bytes are a gap that only
  // bfOffBits lets the reader jump over.
  Bytes file = BmpFile(header, Bytes(6, 0x11), {1, 2, 3, 0});
  Loaded r = Load(file, Bytes(5, 0xEE));
  EXPECT_EQ(r.DIB.Bits, (Bytes{1, 2, 3, 0}));
  // Equal to the file size: the reader stops before the five trailing bytes, not at the end of the
  // stream.
  EXPECT_EQ(r.EndPosition, static_cast<int32_t>(file.size()));
  // Only the 40-byte part is kept as the header, whatever size the file declares.
  EXPECT_EQ(r.DIB.Header.biSize, 40u);
}

TEST(LoadDIBFromStream, LongerHeadersSpillIntoTheColourArea) {
  // V4 with a palette: the table overwrites the header's extra bytes from entry 0.
  Loaded v4 = Load(BmpFile(InfoHeader(4, 1, 8, BI_RGB, 4, 108, {0xDEADBEEF, 1, 2}), Table(4), Bytes(4, 3)));
  // The 108-byte header is cut back to the 40-byte form; its remaining 68 bytes went into Colors.
  EXPECT_EQ(v4.DIB.Header.biSize, 40u);
  // Entry 0 holds table entry 0 rather than the first mask, so the table was written over the
  // spilled header bytes.
  EXPECT_EQ(v4.DIB.Colors[0], Quad(0, 0, 0));
  EXPECT_EQ(v4.DIB.Colors[3], Quad(3, 6, 9));
  EXPECT_EQ(v4.DIB.Bits, Bytes(4, 3));

  // The longest header that fits the record: 40 + 1,040 bytes.
  Bytes longest = InfoHeader(1, 1, 24, BI_RGB, 0, 1080);
  longest.back() = 0x77;
  Loaded l = Load(BmpFile(longest, {}, {9, 9, 9, 0}));
  // The last header byte is the reserved byte of entry 259, the fourth byte of the 260th entry. So
  // the spill is a plain byte copy that runs to the very end of the colour area.
  EXPECT_EQ(l.DIB.Colors[259].rgbReserved, 0x77);
  EXPECT_EQ(l.DIB.Bits, (Bytes{9, 9, 9, 0}));
}

// ---------------------------------------------------------------------------
// Bit fields to 24 bits

Bytes Pixels16(std::initializer_list<uint16_t> px) {
  // Two bytes per pixel, then zeros up to a word; one pixel takes 2 bytes plus 2 of padding.
  Bytes b;
  for (uint16_t v : px) Put16(b, v);
  while (b.size() % 4) b.push_back(0);
  return b;
}

// Each channel is shifted so its top bit sits at bit 7, then scaled so a full channel reaches 255.
// For 0x001F: 31 << 3 = 248, and 248 × 255 / 248 = 255.
TEST(ConvertBitfieldsTo24Bit, SixteenBitPixelValues) {
  struct Case {
    uint32_t compression;
    uint16_t pixel;
    uint8_t b, g, r;
  };
  const Case cases[] = {
      {BI_RGB, 0x7FFF, 255, 255, 255},
      {BI_RGB, 0x001F, 255, 0, 0},
      {BI_RGB, 0x7C00, 0, 0, 255},
      {BI_RGB, 0x8000, 0, 0, 0},         // top bit outside the 5-5-5 masks
      {BI_RGB, 0x0421, 8, 8, 8},         // 1 in each channel: 8 * 255 div 248
      {BI_BITFIELDS, 0x0841, 8, 8, 8},   // 5-6-5: 8*255/248, 8*255/252 ... truncated
      {BI_BITFIELDS, 0xFFFF, 255, 255, 255},
      {BI_BITFIELDS, 0x07E0, 0, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pixel << " compression " << c.compression);
    Bytes table;
    if (c.compression == BI_BITFIELDS)
      for (uint32_t m : {0xF800u, 0x7E0u, 0x1Fu}) Put32(table, m);
    TSepDIB d = LoadAndConvert(BmpFile(InfoHeader(1, 1, 16, c.compression), table, Pixels16({c.pixel})));
    // Three bytes of blue, green and red, then one pad byte for the word boundary.
    ASSERT_EQ(d.Bits.size(), 4u);
    EXPECT_EQ(d.Bits[0], c.b);
    EXPECT_EQ(d.Bits[1], c.g);
    EXPECT_EQ(d.Bits[2], c.r);
    EXPECT_EQ(d.Bits[3], 0);
    // The header is rewritten as plain 24-bit, so LoadAndConvert's run-length step leaves it
    // alone.
    EXPECT_EQ(d.Header.biBitCount, 24);
    EXPECT_EQ(d.Header.biCompression, BI_RGB);
  }
}

TEST(ConvertBitfieldsTo24Bit, RowsKeepTheirOrderAndPadding) {
  // 3 pixels: source stride 8, destination stride 12; top-down sign kept.
  Bytes pixels = Concat({Pixels16({0x001F, 0x03E0, 0x7C00}), Pixels16({0x7FFF, 0, 0x001F})});
  // Source rows: 3 × 2 = 6 bytes padded to 8. Destination rows: 3 × 3 = 9 bytes padded to 12.
  Bytes file = BmpFile(InfoHeader(3, -2, 16), {}, pixels);
  // Offset 14 + 20 is biSizeImage: 14 bytes of file header plus 20 into the info header.
  Patch32(file, 14 + 20, 0x12345678);  // biSizeImage is reset
  TSepDIB d = LoadAndConvert(file);
  // Row 0 is blue, green, red at full strength; row 1 is white, black, blue. Rows stay in file
  // order and are not flipped for the negative height.
  const Bytes expect = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                        255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0};
  EXPECT_EQ(d.Bits, expect);
  EXPECT_EQ(d.Header.biHeight, -2);
  EXPECT_EQ(d.Header.biSizeImage, 0u);
}

TEST(ConvertBitfieldsTo24Bit, ThirtyTwoBitMasksFromEitherHeaderKind) {
  // Masks in unusual places: red in the low byte, blue in the top byte, and
  // the byte between them ignored.
  const std::vector<uint32_t> masks = {0x000000FF, 0x00FF0000, 0xFF000000};
  const Bytes px = {0x10, 0x99, 0x20, 0x30};  // red 0x10, ignored 0x99, green 0x20, blue 0x30
  // A 40-byte header carries no masks, so they come as a 12-byte table after it. The V5 and V4
  // files carry the same masks inside the header instead.
  Bytes table40;
  for (uint32_t m : masks) Put32(table40, m);
  const Bytes files[] = {
      BmpFile(InfoHeader(1, 1, 32, BI_BITFIELDS), table40, px),
      BmpFile(InfoHeader(1, 1, 32, BI_BITFIELDS, 0, 124, masks), {}, px),
      BmpFile(InfoHeader(1, 1, 32, BI_BITFIELDS, 0, 108, masks), {}, px),
  };
  for (const Bytes& f : files) {
    TSepDIB d = LoadAndConvert(f);
    EXPECT_EQ(d.Bits, (Bytes{0x30, 0x20, 0x10, 0}));
  }
  // Default 8-8-8 with the high byte ignored.
  TSepDIB d = LoadAndConvert(BmpFile(InfoHeader(1, 1, 32), {}, {0x01, 0x02, 0x03, 0xFF}));
  EXPECT_EQ(d.Bits, (Bytes{0x01, 0x02, 0x03, 0}));
}

TEST(ConvertBitfieldsTo24Bit, TableFollowsTheMasksAndMovesDownAfterConversion) {
  Bytes masks;
  // 5-5-5 masks, red first, each stored as one colour entry.
  for (uint32_t m : {0x7C00u, 0x3E0u, 0x1Fu}) Put32(masks, m);
  const Bytes files[] = {
      BmpFile(InfoHeader(1, 1, 16, BI_BITFIELDS, 2), Concat({masks, Table(2)}), Pixels16({0x7FFF})),
      BmpFile(InfoHeader(1, 1, 16, BI_BITFIELDS, 2, 124, {0x7C00, 0x3E0, 0x1F}), Table(2), Pixels16({0x7FFF})),
  };
  for (const Bytes& file : files) {
    TMemoryStream s;
    s.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
    s.SetPosition(0);
    // Separate source and destination records check the copying path that the in-place conversions
    // never use.
    TSepDIB src, dst;
    LoadDIBFromStream(src, s);
    // In both layouts the three masks fill entries 0 to 2, so the table starts at entry 3 and its
    // entry 1 is Colors[4].
    EXPECT_EQ(MaskOf(src.Colors[0]), 0x7C00u);
    EXPECT_EQ(MaskOf(src.Colors[2]), 0x1Fu);
    EXPECT_EQ(src.Colors[4], Quad(1, 2, 3));
    ConvertBitfieldsTo24Bit(src, dst);
    // After conversion the masks are gone and the table sits at entry 0, with biClrUsed still 2.
    EXPECT_EQ(dst.Colors[1], Quad(1, 2, 3));
    EXPECT_EQ(dst.Header.biClrUsed, 2u);
    // 0x7FFF fills all three 5-bit channels, so every channel scales to 255.
    EXPECT_EQ(dst.Bits, (Bytes{255, 255, 255, 0}));
  }
}

// ---------------------------------------------------------------------------
// Run-length expansion

TEST(Convert8BitRLETo8BitRGB, RunsDeltasAndPaddedAbsoluteRuns) {
  const Bytes rle = {
      0x03, 0x07,                          // row 0: three 7s
      0x00, 0x03, 0x0A, 0x0B, 0x0C, 0xFF,  // absolute run of 3, padded to a word
      0x00, 0x00,                          // end of line
      0x01, 0x09,                          // row 1: one 9
      0x00, 0x02, 0x03, 0x00,              // delta 3 right
      0x02, 0x05,                          // two 5s up to the row end
      0x00, 0x00,
      0x00, 0x04, 0x01, 0x02, 0x03, 0x04,  // row 2: absolute run of 4, no pad
      0x00, 0x01,                          // end of bitmap
      0x05, 0x05,                          // after the end: never read
  };
  // Width 6 at 8 bits pads each row to 8 bytes. Pixels no code reaches stay 0, as do the two pad
  // bytes of every row.
  TSepDIB d = LoadAndConvert(BmpFile(InfoHeader(6, 3, 8, BI_RLE8, 2), Table(2), rle));
  const Bytes expect = {7, 7, 7, 0xA, 0xB, 0xC, 0, 0,  //
                        9, 0, 0, 0, 5, 5, 0, 0,        //
                        1, 2, 3, 4, 0, 0, 0, 0};
  EXPECT_EQ(d.Bits, expect);
  // Expansion keeps the bit depth and the palette; only the compression becomes BI_RGB.
  EXPECT_EQ(d.Header.biCompression, BI_RGB);
  EXPECT_EQ(d.Header.biBitCount, 8);
  EXPECT_EQ(d.Header.biClrUsed, 2u);
  EXPECT_EQ(d.Colors[1], Quad(1, 2, 3));
}

TEST(Convert8BitRLETo8BitRGB, LimitsAtTheRowEndAndAfterTheLastRow) {
  // Each file is an RLE8 picture with a two-entry palette and the given run-length bytes.
  auto file = [](int32_t w, int32_t h, const Bytes& rle) { return BmpFile(InfoHeader(w, h, 8, BI_RLE8, 2), Table(2), rle); };
  // A delta to exactly the row end is accepted; a pixel after it is not.
  EXPECT_EQ(ErrorOf(file(4, 1, {0x00, 0x02, 0x04, 0x00, 0x00, 0x01})), "");
  // After the delta the next write lands at column 4, which is past the last column, so the run is
  // refused.
  EXPECT_EQ(ErrorOf(file(4, 1, {0x00, 0x02, 0x04, 0x00, 0x01, 0x05, 0x00, 0x01})), "Convert8BitRLETo8BitRGB: Bad RLE Data 4");
  // End of line may reach row H, not row H + 1.
  EXPECT_EQ(ErrorOf(file(2, 2, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01})), "");
  // A third end of line would reach row 3, one past the row H limit.
  EXPECT_EQ(ErrorOf(file(2, 2, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01})), "Convert8BitRLETo8BitRGB: Bad RLE Data 1");
  // Nothing may be written on row H.
  EXPECT_EQ(ErrorOf(file(2, 1, {0x00, 0x00, 0x01, 0x05, 0x00, 0x01})), "Convert8BitRLETo8BitRGB: Bad RLE Data 4");
}

TEST(Convert4BitRLETo4BitRGB, NibbleRunsOddWidthAndWordPadding) {
  const Bytes rle = {
      0x03, 0xAB,                          // row 0: A B A
      0x00, 0x03, 0xCD, 0xEF,              // absolute C D E (the pad nibble of the odd row)
      0x00, 0x00,
      0x00, 0x05, 0x34, 0x56, 0x7F, 0xFF,  // row 1: absolute 3 4 5 6 7; 5 nibbles take 4 bytes
      0x00, 0x00,
      0x00, 0x02, 0x01, 0x00,              // row 2: delta to the odd column 1
      0x02, 0x12,                          // 1 into the low nibble of byte 0, 2 into byte 1
      0x00, 0x01,
  };
  // Width 5 at 4 bits pads every row to 4 bytes. The sixth nibble, E on row 0, lands in the
  // padding, as the expected bytes show.
  TSepDIB d = LoadAndConvert(BmpFile(InfoHeader(5, 3, 4, BI_RLE4, 2), Table(2), rle));
  const Bytes expect = {0xAB, 0xAC, 0xDE, 0x00,  //
                        0x34, 0x56, 0x70, 0x00,  //
                        0x01, 0x20, 0x00, 0x00};
  EXPECT_EQ(d.Bits, expect);
  EXPECT_EQ(d.Header.biBitCount, 4);
  EXPECT_EQ(d.Header.biCompression, BI_RGB);
}

// ---------------------------------------------------------------------------
// Hostile and malformed input

struct HostileCase {
  // Name for SCOPED_TRACE, the file bytes, and the exact text ErrorOf must return.
  const char* name;
  Bytes file;
  std::string error;
};

// Takes the buffer by value, so the shared good file is never changed.
Bytes With32(Bytes b, size_t at, uint32_t v) {
  Patch32(b, at, v);
  return b;
}
// Keeps the first n bytes; the header fields still claim the full length, so the reader runs out
// of stream.
Bytes Truncated(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
Bytes Masks(uint32_t r, uint32_t g, uint32_t b) {
  Bytes t;
  Put32(t, r);
  Put32(t, g);
  Put32(t, b);
  return t;
}
Bytes Rle8(int32_t w, int32_t h, const Bytes& data) { return BmpFile(InfoHeader(w, h, 8, BI_RLE8, 2), Table(2), data); }
Bytes Rle4(int32_t w, int32_t h, const Bytes& data) { return BmpFile(InfoHeader(w, h, 4, BI_RLE4, 2), Table(2), data); }
// Pictures of 8 bits or fewer get a two-entry table; deeper ones get none. The pixels are
// pixelBytes zeros.
Bytes Plain(int32_t w, int32_t h, uint16_t bits, size_t pixelBytes, uint32_t compression = BI_RGB) {
  return BmpFile(InfoHeader(w, h, bits, compression, bits <= 8 ? 2 : 0), bits <= 8 ? Table(2) : Bytes{}, Bytes(pixelBytes));
}

std::vector<HostileCase> HostileCases() {
  // A 2×2 24-bit picture has 8-byte rows, so 16 pixel bytes fit exactly and bfSize is 54 + 16.
  const Bytes good = Plain(2, 2, 24, 16);
  // Header field offsets within a whole file: the 14-byte file header, then biSize, then 4 bytes
  // each to width and height.
  const size_t biSize = 14, biWidth = 18, biHeight = 22;
  // The text ErrorOf builds from a stream read error.
  const std::string read = "read error: Stream read error";
  // The cases run in groups: cut streams, header sizes, bit counts, masks, compressions, sizes,
  // then run-length data. For "over 256 colours, table missing", bfSize is raised so the size
  // check passes, and then reading the 256-entry table runs past the end. For the size group, the
  // widths are chosen so stride × height would wrap 32 bits: 0x20000000 at 32 bits is 2^31 bytes
  // per row, and 16385 × 16384 is just over 2^28 pixels.
  std::vector<HostileCase> c = {
      {"not BM", [&] { Bytes b = good; b[0] = 'X'; return b; }(), "LoadDIBFromStream: File type is invalid"},
      {"empty stream", {}, read},
      {"file header cut", Truncated(good, 10), read},
      {"info header cut", Truncated(good, 30), read},
      {"V5 header cut", Truncated(BmpFile(InfoHeader(1, 1, 24, BI_RGB, 0, 124), {}, {}), 100), read},
      {"core header cut", Truncated(BmpFile(CoreHeader(1, 1, 8), Table(256, 3), Bytes(4)), 20), read},
      {"core table cut", Truncated(BmpFile(CoreHeader(1, 1, 8), Table(256, 3), Bytes(4)), 26 + 500), read},
      {"info table cut", Truncated(Plain(1, 1, 8, 4), 54 + 4), read},
      {"over 256 colours, table missing",
       With32(BmpFile(InfoHeader(1, 1, 8, BI_RGB, 300), Table(100), Bytes(4)), kBfSize, 54 + 1200 + 4), read},
      {"bitfield masks cut", Truncated(BmpFile(InfoHeader(1, 1, 16, BI_BITFIELDS), Masks(1, 2, 4), Bytes(4)), 60), read},

      {"header size 0", With32(good, biSize, 0), "LoadDIBFromStream: Invalid Bitmap Header Size"},
      {"header size 13", With32(good, biSize, 13), "LoadDIBFromStream: Invalid Bitmap Header Size"},
      {"header size 39", With32(good, biSize, 39), "LoadDIBFromStream: Invalid Bitmap Header Size"},
      {"header past the record", BmpFile(InfoHeader(1, 1, 24, BI_RGB, 0, 1084), {}, Bytes(4)),
       "LoadDIBFromStream: Invalid Bitmap Header Size"},
      {"header size 2^32-1", With32(good, biSize, 0xFFFFFFFF), "LoadDIBFromStream: Invalid Bitmap Header Size"},

      {"info bit count 2", Plain(1, 1, 2, 4), "LoadDIBFromStream: Invalid BitCout"},
      {"info bit count 0", Plain(1, 1, 0, 4), "LoadDIBFromStream: Invalid BitCout"},
      {"info bit count 64", Plain(1, 1, 64, 8), "LoadDIBFromStream: Invalid BitCout"},
      {"core bit count 16", BmpFile(CoreHeader(1, 1, 16), {}, Bytes(4)), "TBigBitmap.LoadFromStream: Invalid BitCount"},
      {"core bit count 32", BmpFile(CoreHeader(1, 1, 32), {}, Bytes(4)), "TBigBitmap.LoadFromStream: Invalid BitCount"},

      {"zero red mask", BmpFile(InfoHeader(1, 1, 16, BI_BITFIELDS), Masks(0, 0x3E0, 0x1F), Bytes(4)),
       "TBigBitmap.LoadFromStream: Invalid Masks"},
      {"zero blue mask", BmpFile(InfoHeader(1, 1, 32, BI_BITFIELDS), Masks(0xFF0000, 0xFF00, 0), Bytes(4)),
       "TBigBitmap.LoadFromStream: Invalid Masks"},
      {"zero green mask in V5", BmpFile(InfoHeader(1, 1, 32, BI_BITFIELDS, 0, 124, {0xFF0000, 0, 0xFF}), {}, Bytes(4)),
       "TBigBitmap.LoadFromStream: Invalid Masks"},

      {"RLE8 on 4 bits", Plain(2, 1, 4, 4, BI_RLE8), "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination"},
      {"RLE8 on 24 bits", Plain(2, 1, 24, 8, BI_RLE8), "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination"},
      {"RLE4 on 8 bits", Plain(2, 1, 8, 4, BI_RLE4), "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination"},
      {"RLE4 on 1 bit", Plain(2, 1, 1, 4, BI_RLE4), "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination"},
      {"RLE8 on 16 bits", Plain(2, 1, 16, 4, BI_RLE8), "ConvertBitfieldsTo24Bit: Invalid Bitcount & Compression Combination"},
      {"RLE4 on 32 bits", Plain(2, 1, 32, 8, BI_RLE4), "ConvertBitfieldsTo24Bit: Invalid Bitcount & Compression Combination"},
      {"bit fields on 8 bits", BmpFile(InfoHeader(1, 1, 8, BI_BITFIELDS, 2), Concat({Masks(1, 2, 4), Table(2)}), Bytes(4)),
       "LoadDIBFromStream: Invalid Compression"},
      {"bit fields on 24 bits", BmpFile(InfoHeader(1, 1, 24, BI_BITFIELDS), Masks(1, 2, 4), Bytes(4)),
       "LoadDIBFromStream: Invalid Compression"},
      {"JPEG compression", Plain(1, 1, 24, 4, 4), "LoadDIBFromStream: Invalid Compression"},
      {"PNG compression", Plain(1, 1, 32, 4, 5), "LoadDIBFromStream: Invalid Compression"},
      {"compression 2^32-1", Plain(1, 1, 8, 4, 0xFFFFFFFF), "LoadDIBFromStream: Invalid Compression"},

      {"negative width", With32(good, biWidth, static_cast<uint32_t>(-2)), "LoadDIBFromStream: Invalid Width"},
      {"height INT_MIN", With32(good, biHeight, 0x80000000u), "LoadDIBFromStream: Invalid Height"},
      {"32-bit stride past 2^31", With32(Plain(1, 1, 32, 4), biWidth, 0x20000000), "LoadDIBFromStream: Too Big Width"},
      {"24-bit stride past 2^31", With32(good, biWidth, 0x7FFFFFFF), "LoadDIBFromStream: Too Big Width"},
      {"RLE past 2^28 pixels", Rle8(16385, 16384, {0x00, 0x01}), "LoadDIBFromStream: Too Many Pixels"},
      {"RLE past 2^28 pixels, top-down", Rle4(16384, -16385, {0x00, 0x01}), "LoadDIBFromStream: Too Many Pixels"},

      {"size below the pixel offset", With32(good, kBfSize, 53), "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"size past the stream", With32(good, kBfSize, 0xFFFFFFFF), "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"offset past the stream", With32(With32(good, kBfOffBits, 0xFFFFFF00), kBfSize, 0xFFFFFF00),
       "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"one byte short of the rows", With32(good, kBfSize, 54 + 15), "LoadDIBFromStream: Invalid Pixel Data Size"},
      // Stride x height must not wrap in 32 bits: 2^28 bytes per row, and
      // 196,608 bytes times 2^31 - 1 rows.
      {"8-bit width 2^28", With32(Plain(1, 1, 8, 4), biWidth, 0x10000000), "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"huge height", With32(With32(good, biWidth, 65536), biHeight, 0x7FFFFFFF), "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"16-bit short rows", With32(Plain(3, 2, 16, 16), kBfSize, 54 + 15), "LoadDIBFromStream: Invalid Pixel Data Size"},

      {"RLE8 end of line past the last row", Rle8(1, 1, {0, 0, 0, 0, 0, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 1"},
      {"RLE8 delta past the row", Rle8(4, 2, {0, 2, 5, 0, 0, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 2"},
      {"RLE8 delta past the rows", Rle8(4, 2, {0, 2, 0, 3, 0, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 2"},
      {"RLE8 absolute run past the row", Rle8(4, 2, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 3"},
      {"RLE8 absolute run on row H", Rle8(4, 1, {0, 0, 0, 3, 1, 2, 3, 0, 0, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 3"},
      {"RLE8 run past the row", Rle8(4, 2, {3, 1, 2, 1, 0, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 4"},
      {"RLE8 without end of bitmap", Rle8(4, 2, {2, 1, 0, 0}), "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
      {"RLE8 odd last byte", Rle8(4, 2, {2, 1, 0}), "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
      {"RLE8 absolute bytes missing", Rle8(8, 1, {0, 6, 1, 2, 3}), "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
      {"RLE8 delta bytes missing", Rle8(8, 2, {0, 2, 1}), "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
      {"RLE8 empty data", Rle8(8, 2, {}), "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},

      {"RLE4 end of line past the last row", Rle4(1, 1, {0, 0, 0, 0, 0, 1}), "Convert4BitRLETo4BitRGB: Bad RLE Data 5"},
      {"RLE4 delta past the even row end", Rle4(3, 2, {0, 2, 5, 0, 0, 1}), "Convert4BitRLETo4BitRGB: Bad RLE Data 6"},
      {"RLE4 delta past the rows", Rle4(4, 2, {0, 2, 0, 3, 0, 1}), "Convert4BitRLETo4BitRGB: Bad RLE Data 6"},
      {"RLE4 absolute run past the row", Rle4(3, 2, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}), "Convert4BitRLETo4BitRGB: Bad RLE Data 7"},
      {"RLE4 absolute run on row H", Rle4(4, 1, {0, 0, 0, 3, 0x12, 0x30, 0, 1}), "Convert4BitRLETo4BitRGB: Bad RLE Data 7"},
      {"RLE4 run past the row", Rle4(3, 2, {5, 0x12, 0, 1}), "Convert4BitRLETo4BitRGB: Bad RLE Data 8"},
      {"RLE4 run on row H", Rle4(3, 1, {0, 0, 1, 0x12, 0, 1}), "Convert4BitRLETo4BitRGB: Bad RLE Data 8"},
      {"RLE4 without end of bitmap", Rle4(4, 2, {2, 0x11}), "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data"},
      {"RLE4 absolute bytes missing", Rle4(8, 1, {0, 7, 0x12, 0x34}), "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data"},
      {"RLE4 absolute word padding missing", Rle4(8, 1, {0, 3, 0x12, 0x30}), "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data"},
      {"RLE4 delta bytes missing", Rle4(8, 2, {0, 2}), "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data"},
  };
  // In the run-length cases, messages 1 to 4 and 5 to 8 pair with end of line, delta, absolute run
  // and plain run for RLE8 and RLE4. Data that ends before an end-of-bitmap marker is reported as
  // unexpected end.
  return c;
}

TEST(LoadDIBFromStream, HostileInputsAreRefusedWithTheirMessage) {
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.file), c.error);
  }
}

// 16384 × 16384 is exactly 2^28, the largest count accepted. Only the reader runs, so the two data
// bytes stay compressed.
TEST(LoadDIBFromStream, ExtremeButValidSizesPass) {
  // Exactly 2^28 pixels of run-length data is allowed (reader only: the
  // expansion itself would be 256 MiB).
  TSepDIB d;
  Bytes file = Rle8(16384, 16384, {0x00, 0x01});
  TMemoryStream s;
  s.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
  s.SetPosition(0);
  EXPECT_NO_THROW(LoadDIBFromStream(d, s));
  EXPECT_EQ(d.Bits, (Bytes{0x00, 0x01}));
  // biClrUsed of 2^32 - 1 on 8 bits reads 256 entries.
  Loaded r = Load(BmpFile(InfoHeader(1, 1, 8, BI_RGB, 0xFFFFFFFF), Table(256), Bytes(4)));
  // 2^32 − 1 colours on 8 bits is cut to 256, and exactly 256 entries are read.
  EXPECT_EQ(r.DIB.Header.biClrUsed, 256u);
  // Entry 255 of Table wraps to green 254 and red 253.
  EXPECT_EQ(r.DIB.Colors[255], Quad(255, 254, 253));
}

TEST(LoadDIBFromStream, ZeroWidthOrHeightLoadsAsAnEmptyPicture) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // Some files here still carry pixel bytes, yet the reader keeps none of them.
  const Case cases[] = {
      {"24-bit, width 0", BmpFile(InfoHeader(0, 5, 24), {}, Bytes(8, 1))},
      {"8-bit, height 0", BmpFile(InfoHeader(5, 0, 8, BI_RGB, 2), Table(2), Bytes(8, 1))},
      {"16-bit bit fields, width 0", BmpFile(InfoHeader(0, 2, 16, BI_BITFIELDS), Masks(0xF800, 0x7E0, 0x1F), {})},
      {"32-bit, height 0", BmpFile(InfoHeader(3, 0, 32), {}, {})},
      {"RLE8, width 0", Rle8(0, 3, {0, 1})},
      {"RLE4, height 0", Rle4(3, 0, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded r = Load(c.file);
    EXPECT_TRUE(r.DIB.Bits.empty());
    // The reader still leaves the stream at the end of the file, so data that follows a picture
    // with no pixels is not misread.
    EXPECT_EQ(r.EndPosition, static_cast<int32_t>(c.file.size()));
    TSepDIB d = LoadAndConvert(c.file);
    EXPECT_TRUE(d.Bits.empty());
    // Even with no pixels, the run-length and bit-field steps run and leave an uncompressed
    // header.
    EXPECT_EQ(d.Header.biCompression, BI_RGB);
  }
}

// Converters taking records that did not come from the reader.
TEST(Converters, RefuseRecordsWhosePixelsCannotHoldThePicture) {
  // Builds a record directly; only these header fields and Bits are set, and the colour table
  // keeps its default.
  auto record = [](int32_t w, int32_t h, uint16_t bits, uint32_t compression, size_t bytes) {
    TSepDIB d;
    d.Header.biSize = 40;
    d.Header.biWidth = w;
    d.Header.biHeight = h;
    d.Header.biBitCount = bits;
    d.Header.biCompression = compression;
    d.Bits.assign(bytes, 0);
    return d;
  };
  struct Case {
    const char* name;
    TSepDIB dib;
    void (*convert)(const TSepDIB&, TSepDIB&);
    std::string error;
  };
  // Width × height here goes past the run-length limit: 2^20 × 2^9 = 2^29. For RLE4, 65536 × 65536
  // = 2^32 wraps to 0 in 32 bits, so the check must not multiply in 32 bits. For bit fields, 3 ×
  // 16 bits pads to 8-byte rows, 16 bytes for 2 rows, and only 15 are given.
  const Case cases[] = {
      {"bit fields short rows", record(3, 2, 16, BI_RGB, 15), ConvertBitfieldsTo24Bit, "ConvertBitfieldsTo24Bit: Invalid Pixel Data Size"},
      {"bit fields on 24 bits", record(1, 1, 24, BI_RGB, 4), ConvertBitfieldsTo24Bit, "ConvertBitfieldsTo24Bit: Invalid Bitcount & Compression Combination"},
      {"bit fields negative width", record(-1, 1, 32, BI_RGB, 4), ConvertBitfieldsTo24Bit, "ConvertBitfieldsTo24Bit: Invalid Width"},
      {"RLE8 too many pixels", record(1 << 20, 1 << 9, 8, BI_RLE8, 2), Convert8BitRLETo8BitRGB, "Convert8BitRLETo8BitRGB: Too Many Pixels"},
      {"RLE8 height INT_MIN", record(1, INT32_MIN, 8, BI_RLE8, 2), Convert8BitRLETo8BitRGB, "Convert8BitRLETo8BitRGB: Invalid Height"},
      {"RLE4 negative width", record(-4, 1, 4, BI_RLE4, 2), Convert4BitRLETo4BitRGB, "Convert4BitRLETo4BitRGB: Invalid Width"},
      {"RLE4 too many pixels", record(65536, 65536, 4, BI_RLE4, 2), Convert4BitRLETo4BitRGB, "Convert4BitRLETo4BitRGB: Too Many Pixels"},
      {"RLE4 uncompressed", record(1, 1, 4, BI_RGB, 4), Convert4BitRLETo4BitRGB, "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination"},
      {"RLE8 uncompressed", record(1, 1, 8, BI_RGB, 4), Convert8BitRLETo8BitRGB, "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSepDIB out;
    // A converter that returns normally fails the case. An exception of another type escapes and
    // fails the whole test.
    try {
      c.convert(c.dib, out);
      ADD_FAILURE() << "no error";
    } catch (const EDIBUtilsError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// ---------------------------------------------------------------------------
// Palette and mask shift

TEST(CreateDIBPalette, EntriesCountAndBitfieldOffset) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint32_t compression, clrUsed, expectCount, first;
  };
  // first is the colour entry that maps to palette entry 0. It is 3 for bit fields, whose masks
  // fill entries 0 to 2, and 1000 colours are cut to 256.
  const Case cases[] = {
      {"8-bit, implied count", 8, BI_RGB, 0, 256, 0},
      {"4-bit, 5 colours", 4, BI_RGB, 5, 5, 0},
      {"1-bit, implied count", 1, BI_RGB, 0, 2, 0},
      {"16-bit bit fields with a table", 16, BI_BITFIELDS, 4, 4, 3},
      {"24-bit, no table", 24, BI_RGB, 0, 0, 0},
      {"count above the colour area", 8, BI_BITFIELDS, 1000, 256, 3},
  };
  // The count of live palette handles before the loop; each case must create exactly one handle
  // and release it.
  const int32_t before = PaletteHandleCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSepDIB d;
    d.Header.biSize = 40;
    d.Header.biBitCount = c.bits;
    d.Header.biCompression = c.compression;
    d.Header.biClrUsed = c.clrUsed;
    // Distinct colours with reserved 0xFF in every entry, so a shifted copy or a leaked reserved
    // byte both show up.
    for (size_t i = 0; i < d.Colors.size(); ++i) d.Colors[i] = RGBQUAD{uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 0xFF};
    HPALETTE p = CreateDIBPalette(d);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(PaletteHandleCount(), before + 1);
    // With count 0 and a null buffer, the palette is expected to report its number of entries.
    ASSERT_EQ(GetPaletteEntries(p, 0, 0, nullptr), c.expectCount);
    // One spare element, so the buffer is never empty, even when no entries are expected.
    std::vector<PALETTEENTRY> e(c.expectCount + 1);
    ASSERT_EQ(GetPaletteEntries(p, 0, c.expectCount, e.data()), c.expectCount);
    for (uint32_t i = 0; i < c.expectCount; ++i) {
      const RGBQUAD& q = d.Colors[c.first + i];
      EXPECT_EQ(e[i].peRed, q.rgbRed);
      EXPECT_EQ(e[i].peGreen, q.rgbGreen);
      EXPECT_EQ(e[i].peBlue, q.rgbBlue);
      // The reserved 0xFF must not leak into the entry flags.
      EXPECT_EQ(e[i].peFlags, 0);
    }
    // The handle count must drop back, showing that DeleteObject released this palette.
    EXPECT_TRUE(DeleteObject(p));
    EXPECT_EQ(PaletteHandleCount(), before);
  }
}

// The result is the shift that brings a mask's top set bit to bit 7; negative means the mask sits
// below bit 7. 0x1F has its top bit at 4, giving 4 − 7 = −3. 0x00FF00FF has its top bit at 23,
// giving 16.
TEST(MaskShift, BringsTheTopBitToBitSeven) {
  struct Case {
    uint32_t mask;
    int32_t shift;
  };
  const Case cases[] = {
      {0xFF, 0},        {0x80, 0},         {0x1F, -3},        {0x01, -7},        {0x7F, -1},
      {0x100, 1},       {0x3E0, 2},        {0x7E0, 3},        {0x7C00, 7},       {0xF800, 8},
      {0xFF0000, 16},   {0xFF000000, 24},  {0x80000000, 24},  {0xFFFFFFFF, 24},  {0x00FF00FF, 16},
  };
  // std::hex prints a failing mask in hexadecimal.
  for (Case c : cases) EXPECT_EQ(MaskShift(c.mask), c.shift) << std::hex << c.mask;
}

}  // namespace
