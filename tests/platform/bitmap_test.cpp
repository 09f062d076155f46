// Bitmap storage, resizing, pixel-format changes, colour tables, palette
// ownership, assignment, drawing and the BMP file image (stream and
// clipboard), including damaged and hostile BMP data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/memory.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Colours are held red-green-blue, the order the expected values in every case table use; the
// defaulted == lets EXPECT_EQ compare them.
struct Color {
  uint8_t r, g, b;
  friend bool operator==(const Color&, const Color&) = default;
};

// Prints a Color as (r,g,b), so a failing expectation shows the channel values rather than raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Color& c) {
  return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Takes red, green, blue but fills the RGBQUAD in its declared blue-green-red-reserved order, with
// the reserved byte zero, so its result compares equal to table entries the bitmap stores.
RGBQUAD Quad(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

// Everything that makes up a bitmap's picture, for comparing before/after.
struct Snapshot {
  TPixelFormat format;
  int32_t width, height, rowBytes;
  // Holds every row's full RowBytes bytes, padding included, so two snapshots differ if even a pad
  // byte differs.
  Bytes rows;
  std::vector<RGBQUAD> colors;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Copies row by row through ScanLine, so an empty bitmap gives no rows and no colours instead of
// an out-of-range row request.
Snapshot Snap(const TBitmap& b) {
  Snapshot s{b.PixelFormat(), b.Width(), b.Height(), b.RowBytes(), {}, {}};
  for (int32_t y = 0; y < b.Height(); ++y) s.rows.insert(s.rows.end(), b.ScanLine(y), b.ScanLine(y) + b.RowBytes());
  s.colors.assign(b.ColorTable(), b.ColorTable() + b.ColorTableLength());
  return s;
}

// Reads a pf24bit pixel, stored as three bytes blue, green, red, at byte 3*x of row y; on any
// other format the bytes mean something else.
Color Px24(const TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return Color{p[2], p[1], p[0]};
}

// Writes the three bytes in the same blue-green-red order Px24 reads them.
void SetPx24(TBitmap& b, int32_t x, int32_t y, Color c) {
  uint8_t* p = b.ScanLine(y) + 3 * x;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

// The colour pixel (x, y) shows, read through a pf24bit copy.
Color ColorAt(const TBitmap& b, int32_t x, int32_t y) {
  // Works on a copy so the bitmap under test keeps its format. The const_cast only lets the const
  // argument pass to Assign. Converting to pf24bit lets a colour be read the same way from any
  // source format.
  TBitmap copy;
  copy.Assign(const_cast<TBitmap*>(&b));
  copy.SetPixelFormat(pf24bit);
  return Px24(copy, x, y);
}

// Pixels are given row by row, top row first: index i lands at x = i % w, y = i / w, so for w = 3
// index 4 is (1, 1). The vector must hold at least w*h colours.
std::unique_ptr<TBitmap> Make24(int32_t w, int32_t h, const std::vector<Color>& pixels) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  for (int32_t i = 0; i < w * h; ++i) SetPx24(*b, i % w, i / w, pixels[i]);
  return b;
}

// Pixel value helpers for palette formats.
uint32_t IndexAt(const TBitmap& b, int32_t x, int32_t y) {
  // In pf1bit the leftmost pixel is the top bit of a byte: x = 9 reads byte 1, bit 6. In pf4bit an
  // even x is the high nibble and an odd x the low one. Every other format is read as one byte per
  // pixel, which is only an index for pf8bit.
  const uint8_t* row = b.ScanLine(y);
  switch (b.PixelFormat()) {
    case pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case pf4bit: return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

void SetIndexAt(TBitmap& b, int32_t x, int32_t y, uint32_t v) {
  uint8_t* row = b.ScanLine(y);
  switch (b.PixelFormat()) {
    case pf1bit:
      // Clears the pixel's bit with the inverted mask, then sets it from v's low bit; for x = 1
      // the mask is 0x40, so the other seven pixels of the byte stay as they were.
      row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(0x80 >> (x & 7))) | ((v & 1) << (7 - (x & 7))));
      break;
    case pf4bit:
      // Keeps the other nibble of the byte. v is not masked here, so callers pass values below 16.
      row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | v)
                            : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (v << 4));
      break;
    default: row[x] = static_cast<uint8_t>(v);
  }
}

// The empty vector is not written at all, so its data pointer is never passed. Rewinding to 0
// makes LoadFromStream read from the first byte written.
void LoadBytes(TBitmap& b, const Bytes& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  b.LoadFromStream(s);
}

// Copies the stream's whole memory, from 0 to Size, which is exactly what SaveToStream wrote into
// the fresh stream.
Bytes SaveBytes(TBitmap& b) {
  TMemoryStream s;
  b.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// Reads four bytes at offset at, low byte first. The top byte is widened to uint32_t before the
// shift by 24, so a byte of 0x80 or more does not shift into an int's sign bit.
uint32_t Le32(const Bytes& d, size_t at) { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24; }
uint16_t Le16(const Bytes& d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }

// Appends the low byte first, the byte order the BMP fields use.
void Put16(Bytes& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
// A 32-bit value goes out as its low 16 bits, then its high 16 bits, so all four bytes are in
// little-endian order.
void Put32(Bytes& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

// A BMP file image written field by field, so tests can make every variant
// and every kind of damage.
struct BmpSpec {
  // 12 selects the short core layout with 16-bit sizes and three-byte table entries. Any other
  // value writes the 40-byte layout and pads it with zeros up to this size when the size is
  // larger.
  uint32_t headerSize = 40;
  int32_t width = 0, height = 0;
  uint16_t planes = 1, bits = 24;
  uint32_t compression = BI_RGB;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
  std::vector<uint32_t> masks{};  // after a 40-byte header, inside a longer one
  std::vector<RGBQUAD> table{};   // triples for a core header
  Bytes pixels{};                 // as stored in the file
  // Moves the pixel-offset field away from where the pixels are really written. The header, table
  // and pixels are laid out the same whatever its value, so a nonzero delta makes the offset point
  // inside the header or past the end.
  int64_t offBitsDelta = 0;
};

Bytes MakeBmp(const BmpSpec& s) {
  Bytes h;
  // The core layout stores width and height as 16 bits, so the casts drop their high halves, and
  // it writes three bytes per table entry.
  if (s.headerSize == 12) {
    Put32(h, 12);
    Put16(h, uint16_t(s.width));
    Put16(h, uint16_t(s.height));
    Put16(h, s.planes);
    Put16(h, s.bits);
    for (const RGBQUAD& q : s.table) h.insert(h.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed});
  } else {
    Put32(h, s.headerSize);
    Put32(h, uint32_t(s.width));
    Put32(h, uint32_t(s.height));
    Put16(h, s.planes);
    Put16(h, s.bits);
    Put32(h, s.compression);
    Put32(h, s.sizeImage);
    // The two resolution fields are written with one fixed value; none of the cases reads them.
    Put32(h, 2835);
    Put32(h, 2835);
    Put32(h, s.clrUsed);
    // The last field of the 40-byte layout is always zero. Masks follow it, then zero padding up
    // to headerSize, then the table.
    Put32(h, 0);
    for (uint32_t m : s.masks) Put32(h, m);
    // The max keeps any masks that already reach past headerSize; a 40-byte header with masks is
    // not resized at all.
    if (s.headerSize > 40) h.resize(std::max<size_t>(h.size(), s.headerSize), 0);
    for (const RGBQUAD& q : s.table) h.insert(h.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
  }
  Bytes f;
  // Pixels are said to start after the 14-byte file header, the info header and the table, shifted
  // by offBitsDelta. A plain 24-bit image with a 40-byte header gives 14 + 40 = 54.
  const uint32_t off = uint32_t(14 + h.size() + s.offBitsDelta);
  // The two-byte signature the reader checks; the "not BM" case alters its first byte.
  Put16(f, 19778);
  // The file-size field is worked out from the offset, so with a nonzero offBitsDelta it no longer
  // matches the bytes really written.
  Put32(f, uint32_t(off + s.pixels.size()));
  Put32(f, 0);
  Put32(f, off);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

// Rows as stored (first row first), each padded with zeros to the stride.
Bytes Rows(size_t stride, const std::vector<Bytes>& rows) {
  // Each row is zero-padded to the stride, or cut to it if longer, and rows are appended in the
  // order given, with no reordering for bottom-up files.
  Bytes out;
  for (const Bytes& r : rows) {
    Bytes padded = r;
    padded.resize(stride, 0);
    out.insert(out.end(), padded.begin(), padded.end());
  }
  return out;
}

// Entry i is (10i, 10i+1, 10i+2), cut to 8 bits, so the values wrap once i passes 25 and entries
// 128 apart are equal.
std::vector<RGBQUAD> GreyTable(int n) {
  std::vector<RGBQUAD> t;
  for (int i = 0; i < n; ++i) t.push_back(Quad(uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2)));
  return t;
}

// A bitmap whose content a failed operation must leave alone.
std::unique_ptr<TBitmap> Sentinel() {
  // Six different colours in a 3 x 2 pf24bit picture, so a snapshot shows any change a refused
  // operation might make.
  auto b = Make24(3, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}});
  return b;
}

// ---------------------------------------------------------------------------

TEST(BitmapStorage, NewBitmapIsEmptyDeviceFormatWithNoRows) {
  // A new bitmap starts in pfDevice with no size, no colour table and no rows at all.
  TBitmap b;
  EXPECT_EQ(b.PixelFormat(), pfDevice);
  EXPECT_NE(b.PixelFormat(), pf24bit);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.ColorTableLength(), 0);
  EXPECT_THROW(b.ScanLine(0), ERangeError);
}

TEST(BitmapStorage, RowsArePaddedToFourBytesAndTopDown) {
  // Each case gives the row length expected after rounding up to four bytes. For example, pf1bit
  // width 33 is 33 bits, 5 bytes, padded to 8. pf15bit width 5 is 10 bytes, padded to 12. pf4bit
  // width 9 is 36 bits, 5 bytes, padded to 8.
  struct Case {
    TPixelFormat f;
    int32_t w;
    int32_t rowBytes;
  } cases[] = {{pf1bit, 1, 4},  {pf1bit, 33, 8},  {pf4bit, 7, 4},  {pf4bit, 9, 8},   {pf8bit, 5, 8},
               {pf15bit, 5, 12}, {pf16bit, 2, 4}, {pf24bit, 3, 12}, {pf32bit, 3, 12}, {pfDevice, 1, 4}};
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.f);
    b.SetSize(c.w, 3);
    EXPECT_EQ(b.RowBytes(), c.rowBytes) << c.f << " " << c.w;
    // The free BytesPerScanline function must agree with the row length the bitmap itself uses.
    EXPECT_EQ(BytesPerScanline(c.w, PixelFormatBits(c.f)), c.rowBytes);
    // Rows follow one another every RowBytes bytes, row 0 first, so the store is top-down and has
    // no gap between rows.
    EXPECT_EQ(b.ScanLine(1), b.ScanLine(0) + c.rowBytes);
    EXPECT_EQ(b.ScanLine(2), b.ScanLine(0) + 2 * c.rowBytes);
  }
}

TEST(BitmapStorage, ScanLineOutsideTheRowsRaisesRangeError) {
  TBitmap b;
  // No format is set first, so this exercises the default pfDevice format.
  b.SetSize(4, 3);
  EXPECT_NO_THROW(b.ScanLine(0));
  EXPECT_NO_THROW(b.ScanLine(2));
  EXPECT_THROW(b.ScanLine(-1), ERangeError);
  EXPECT_THROW(b.ScanLine(3), ERangeError);
  // The const ScanLine overload must check the row number as well.
  const TBitmap& cb = b;
  EXPECT_THROW(cb.ScanLine(3), ERangeError);
  // With a height of 0 no row exists any more, so even row 0 is out of range.
  b.SetHeight(0);
  EXPECT_THROW(b.ScanLine(0), ERangeError);
}

TEST(BitmapStorage, SizeAndFormatSetInAnyOrderGiveAWhitePicture) {
  // The three orders cover a format set before any size, after both sizes and between them. Each
  // order must end in the same all-white picture.
  enum Order { FormatWidthHeight, HeightWidthFormat, WidthFormatHeight };
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    for (Order o : {FormatWidthHeight, HeightWidthFormat, WidthFormatHeight}) {
      TBitmap b;
      if (o == FormatWidthHeight) {
        b.SetPixelFormat(f);
        b.SetWidth(5);
        b.SetHeight(3);
      } else if (o == HeightWidthFormat) {
        b.SetHeight(3);
        b.SetWidth(5);
        b.SetPixelFormat(f);
      } else {
        b.SetWidth(5);
        b.SetPixelFormat(f);
        b.SetHeight(3);
      }
      ASSERT_EQ(b.PixelFormat(), f);
      ASSERT_EQ(b.Width(), 5);
      ASSERT_EQ(b.Height(), 3);
      // Every pixel must show white whatever the format, read back through ColorAt's pf24bit copy.
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(ColorAt(b, x, y), (Color{255, 255, 255})) << f << " " << o;
    }
  }
}

TEST(BitmapStorage, ResizeKeepsTopLeftAndWhitensNewArea) {
  auto b = Make24(3, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}});
  // Growing keeps the old pixels at their x, y places: (2,1) still holds the sixth colour. The new
  // column x = 3 and the new row y = 2 are white.
  b->SetWidth(4);
  b->SetHeight(3);
  EXPECT_EQ(Px24(*b, 2, 1), (Color{16, 17, 18}));
  EXPECT_EQ(Px24(*b, 0, 0), (Color{1, 2, 3}));
  EXPECT_EQ(Px24(*b, 3, 0), (Color{255, 255, 255}));
  EXPECT_EQ(Px24(*b, 0, 2), (Color{255, 255, 255}));
  // Shrinking to 2 x 1 keeps the top-left corner, so (1,0) is still the second colour given.
  b->SetSize(2, 1);
  EXPECT_EQ(Px24(*b, 1, 0), (Color{4, 5, 6}));
}

TEST(BitmapStorage, ResizeOfPackedFormatsKeepsPixelsSharingAByteWithNewOnes) {
  // Odd widths put kept and new pixels in one byte.
  for (TPixelFormat f : {pf1bit, pf4bit}) {
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(3, 2);
    // Row 1 becomes 0,1,0. At width 3 those pixels fill only part of a byte, so growing to width
    // 11 puts new pixels into that same byte.
    for (int32_t x = 0; x < 3; ++x) SetIndexAt(b, x, 1, x == 1 ? 1 : 0);
    b.SetSize(11, 3);
    // The white index is the last default entry: 1 in the black-and-white table, 15 in the
    // 16-colour table.
    const uint32_t white = f == pf1bit ? 1 : 15;
    EXPECT_EQ(IndexAt(b, 0, 1), 0u) << f;
    EXPECT_EQ(IndexAt(b, 1, 1), 1u) << f;
    EXPECT_EQ(IndexAt(b, 2, 1), 0u) << f;
    for (int32_t x = 3; x < 11; ++x) EXPECT_EQ(IndexAt(b, x, 1), white) << f << " x " << x;
    // Row 2 is wholly new, so it must be white from end to end.
    for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(IndexAt(b, x, 2), white) << f;
  }
}

TEST(BitmapStorage, NewAreaOfPaletteBitmapTakesEntryNearestWhite) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  const RGBQUAD table[3] = {Quad(0, 0, 0), Quad(250, 250, 240), Quad(128, 128, 128)};
  // Setting a palette with no entries leaves a table of length 0, so SetColorTable builds a table
  // of exactly these three entries.
  b.SetPalette(CreatePaletteFromEntries(nullptr, 0));
  b.SetColorTable(0, 3, table);
  b.SetSize(2, 1);
  // White's squared distance is 25+25+225 = 275 to entry 1 and 3*127*127 to entry 2, so the new
  // pixels take entry 1 and not an index such as 255.
  EXPECT_EQ(IndexAt(b, 0, 0), 1u);
  EXPECT_EQ(IndexAt(b, 1, 0), 1u);
}

TEST(BitmapStorage, BadSizesAreRefusedAndLeaveTheBitmap) {
  auto b = Sentinel();
  const Snapshot before = Snap(*b);
  EXPECT_THROW(b->SetWidth(-1), EInvalidGraphic);
  EXPECT_THROW(b->SetHeight(-5), EInvalidGraphic);
  // 100000 x 100000 x 3 bytes is far past 2^31 - 1: refused before allocating.
  EXPECT_THROW(b->SetSize(100000, 100000), EOutOfResources);
  // A width of INT32_MAX makes one 24-bit row more bytes than fit in 32 bits, so it is refused as
  // too large rather than as a bad value.
  EXPECT_THROW(b->SetWidth(INT32_MAX), EOutOfResources);
  // None of the refusals may have changed format, size, rows or table.
  EXPECT_EQ(Snap(*b), before);
}

// An unfilled size has SetSize's rows; only the bytes after each row's last
// pixel are set (zero), the pixels are the caller's to write, and the sizes
// SetSize refuses are refused the same way, the bitmap left as it was.
TEST(BitmapStorage, UnfilledSizeHasTheRowsOfSetSizeWithZeroPadding) {
  struct Case {
    TPixelFormat format;
    int32_t w, h;
  } cases[] = {{pf24bit, 5, 3}, {pf24bit, 4, 2}, {pf8bit, 7, 2}, {pf1bit, 9, 3}, {pf4bit, 3, 2}, {pf32bit, 3, 1},
               {pf24bit, 0, 4}};
  for (const Case& c : cases) {
    TBitmap sized, unfilled;
    sized.SetPixelFormat(c.format);
    sized.SetSize(c.w, c.h);
    unfilled.SetPixelFormat(c.format);
    unfilled.SetSizeUnfilled(c.w, c.h);
    EXPECT_EQ(unfilled.Width(), c.w);
    EXPECT_EQ(unfilled.Height(), c.h);
    EXPECT_EQ(unfilled.PixelFormat(), c.format);
    EXPECT_EQ(unfilled.RowBytes(), sized.RowBytes());
    // The bytes that hold pixels, rounded up: pf1bit width 9 uses (9+7)/8 = 2 of its 4 row bytes,
    // so bytes 2 and 3 must be zero. Width 0 uses no bytes.
    const int32_t used = (c.w * PixelFormatBits(c.format) + 7) / 8;
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t i = used; i < unfilled.RowBytes(); ++i)
        EXPECT_EQ(unfilled.ScanLine(y)[i], 0) << c.format << " row " << y << " byte " << i;
  }
  auto b = Sentinel();
  const Snapshot before = Snap(*b);
  // The same refusals as SetSize, checked against the same snapshot.
  EXPECT_THROW(b->SetSizeUnfilled(-1, 3), EInvalidGraphic);
  EXPECT_THROW(b->SetSizeUnfilled(100000, 100000), EOutOfResources);
  EXPECT_EQ(Snap(*b), before);
}

// ---------------------------------------------------------------------------

TEST(BitmapFormat, DefaultColourTables) {
  TBitmap b;
  b.SetPixelFormat(pf1bit);
  // The black-and-white table is black then white, which is why index 1 means white in the 1-bit
  // cases.
  ASSERT_EQ(b.ColorTableLength(), 2);
  EXPECT_EQ(b.ColorTable()[0], Quad(0, 0, 0));
  EXPECT_EQ(b.ColorTable()[1], Quad(255, 255, 255));
  b.SetPixelFormat(pf4bit);
  ASSERT_EQ(b.ColorTableLength(), 16);
  const RGBQUAD vga[16] = {Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
                           Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
                           Quad(128, 128, 128), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
                           Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b.ColorTable()[i], vga[i]) << i;
  b.SetPixelFormat(pf8bit);
  ASSERT_EQ(b.ColorTableLength(), 256);
  // The 256-entry default is a grey ramp, entry i being (i,i,i), so index 255 is white.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(b.ColorTable()[i], Quad(uint8_t(i), uint8_t(i), uint8_t(i)));
  // True-colour formats and pfDevice carry no colour table at all.
  for (TPixelFormat f : {pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
    b.SetPixelFormat(f);
    EXPECT_EQ(b.ColorTableLength(), 0) << f;
  }
}

TEST(BitmapFormat, ChangingFormatKeepsThePicture) {
  // In 5-5-5 the value 200 keeps 200>>3 = 25 and widens to (25<<3)|(25>>2) = 206. With 6 green
  // bits in 5-6-5, 100 keeps 25 and widens to 100|1 = 101. The value 7 keeps 0 and reads back as
  // 0.
  struct Case {
    TPixelFormat f;
    Color in, out;
  } cases[] = {
      // nearer of black and white
      {pf1bit, {100, 100, 100}, {0, 0, 0}},
      {pf1bit, {130, 130, 130}, {255, 255, 255}},
      {pf1bit, {200, 0, 0}, {0, 0, 0}},
      // nearest VGA entry; (64,0,0) is as near black as maroon: lowest index wins
      {pf4bit, {190, 190, 190}, {192, 192, 192}},
      {pf4bit, {130, 0, 0}, {128, 0, 0}},
      {pf4bit, {250, 250, 10}, {255, 255, 0}},
      {pf4bit, {64, 0, 0}, {0, 0, 0}},
      // nearest grey
      {pf8bit, {10, 20, 30}, {20, 20, 20}},
      {pf8bit, {0, 1, 1}, {1, 1, 1}},
      // 5-5-5 and 5-6-5: truncated, then widened by repeating the top bits
      {pf15bit, {200, 100, 50}, {206, 99, 49}},
      {pf16bit, {200, 100, 50}, {206, 101, 49}},
      {pf15bit, {255, 255, 255}, {255, 255, 255}},
      {pf16bit, {7, 3, 7}, {0, 0, 0}},
      {pf32bit, {200, 100, 50}, {200, 100, 50}},
      {pfDevice, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // The second pixel is white, so a conversion that spilled into its neighbour would show up
    // there.
    auto b = Make24(2, 1, {c.in, {255, 255, 255}});
    b->SetPixelFormat(c.f);
    ASSERT_EQ(b->PixelFormat(), c.f);
    // The picture is changed back to pf24bit so Px24 can read what the trip through format f kept.
    b->SetPixelFormat(pf24bit);
    EXPECT_EQ(Px24(*b, 0, 0), c.out) << "format " << c.f << " from " << c.in;
    EXPECT_EQ(Px24(*b, 1, 0), (Color{255, 255, 255})) << c.f;
  }
}

TEST(BitmapFormat, OneBitWhiteIsASetBit) {
  auto b = Make24(9, 1, {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                         {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}});
  // White is index 1 and the leftmost pixel is the top bit, so x = 1 sets 0x40 in byte 0 and x = 8
  // sets 0x80 in byte 1.
  b->SetPixelFormat(pf1bit);
  EXPECT_EQ(b->ScanLine(0)[0], 0x40);
  EXPECT_EQ(b->ScanLine(0)[1], 0x80);
}

TEST(BitmapFormat, PaletteFormatsDecodeThroughTheirTable) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(3, 1);
  const PALETTEENTRY e[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
  // Setting the palette replaces the default 256-entry table with the palette's two entries.
  b.SetPalette(CreatePaletteFromEntries(e, 2));
  ASSERT_EQ(b.ColorTableLength(), 2);
  b.ScanLine(0)[0] = 1;
  b.ScanLine(0)[1] = 0;
  b.ScanLine(0)[2] = 200;  // past the table's end: black
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(Px24(b, 0, 0), (Color{40, 50, 60}));
  EXPECT_EQ(Px24(b, 1, 0), (Color{10, 20, 30}));
  EXPECT_EQ(Px24(b, 2, 0), (Color{0, 0, 0}));
}

TEST(BitmapFormat, ThirtyTwoBitTopByteIsDroppedAndWrittenZero) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(1, 1);
  // Stored as blue 3, green 2, red 1, then a fourth byte of 0x7F that no colour channel uses.
  const uint8_t px[4] = {3, 2, 1, 0x7F};
  std::memcpy(b.ScanLine(0), px, 4);
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(Px24(b, 0, 0), (Color{1, 2, 3}));
  // Converting back fills the fourth byte with 0; the 0x7F is not kept.
  b.SetPixelFormat(pf32bit);
  EXPECT_EQ(b.ScanLine(0)[3], 0);
}

TEST(BitmapFormat, SameFormatChangesNothingAndEmptyBitmapJustRecordsIt) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  EXPECT_EQ(b.ColorTableLength(), 256);
  // A format set on an empty bitmap records the format and its table but makes no rows.
  EXPECT_EQ(b.RowBytes(), 0);
  b.SetSize(2, 1);
  // New pixels take index 255, white in the grey ramp.
  EXPECT_EQ(IndexAt(b, 0, 0), 255u);
  b.ScanLine(0)[0] = 7;  // not an entry of any picture a conversion would make
  const HPALETTE pal = b.GetPalette();
  // Setting the format the bitmap already has must not touch the pixel bytes or replace the
  // palette handle.
  b.SetPixelFormat(pf8bit);
  EXPECT_EQ(b.ScanLine(0)[0], 7);
  EXPECT_EQ(b.GetPalette(), pal);
}

// ---------------------------------------------------------------------------

TEST(BitmapColorTable, WritesAreClippedToTheFormatAndGrowTheTable) {
  TBitmap b;
  b.SetPixelFormat(pf4bit);
  b.SetPalette(CreatePaletteFromEntries(nullptr, 0));
  // A palette with no entries gives a 4-bit bitmap an empty table, so the writes below grow it
  // from nothing.
  EXPECT_EQ(b.ColorTableLength(), 0);
  const std::vector<RGBQUAD> t = GreyTable(20);
  // Writes t[0..2] to entries 2 to 4, so the table grows to length 5, and the entries skipped
  // over, 0 and 1, are black.
  EXPECT_EQ(SetDIBColorTable(b, 2, 3, t.data()), 3u);
  EXPECT_EQ(b.ColorTableLength(), 5);
  EXPECT_EQ(b.ColorTable()[0], Quad(0, 0, 0));  // the gap is black
  EXPECT_EQ(b.ColorTable()[4], t[2]);
  // Starting at 10, only entries 10 to 15 fit into 16, so 6 are written and entry 15 gets t[5]. A
  // write that starts at 16 writes nothing.
  EXPECT_EQ(SetDIBColorTable(b, 10, 20, t.data()), 6u);  // clipped to 16 entries
  EXPECT_EQ(b.ColorTableLength(), 16);
  EXPECT_EQ(SetDIBColorTable(b, 16, 1, t.data()), 0u);

  RGBQUAD out[20];
  // Reads are clipped to the table's length: 16 from the start, 2 from index 14, none from 16.
  EXPECT_EQ(GetDIBColorTable(b, 0, 256, out), 16u);
  EXPECT_EQ(out[15], t[5]);
  EXPECT_EQ(GetDIBColorTable(b, 14, 256, out), 2u);
  EXPECT_EQ(GetDIBColorTable(b, 16, 1, out), 0u);

  b.SetPixelFormat(pf24bit);
  // Once the bitmap is pf24bit it has no table, so reads and writes both count 0.
  EXPECT_EQ(GetDIBColorTable(b, 0, 256, out), 0u);
  EXPECT_EQ(SetDIBColorTable(b, 0, 1, t.data()), 0u);
}

// ---------------------------------------------------------------------------

TEST(Palette, HandlesAreCheckedAgainstTheTable) {
  // The test records the number of palette handles alive at the start, so it can check at the end
  // that all it made were freed.
  const int32_t start = PaletteHandleCount();
  EXPECT_EQ(CreatePalette(nullptr), 0u);
  // A null LOGPALETTE and one with a version field other than 0x300 get no handle.
  LOGPALETTE bad{0x200, 1, {{1, 2, 3, 0}}};
  EXPECT_EQ(CreatePalette(&bad), 0u);

  LOGPALETTE one{0x300, 1, {{1, 2, 3, 0}}};
  const HPALETTE h = CreatePalette(&one);
  ASSERT_NE(h, 0u);
  // A palette with no entries still gets a handle, and it reports 0 entries.
  LOGPALETTE none{0x300, 0, {{0, 0, 0, 0}}};
  const HPALETTE empty = CreatePalette(&none);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(GetPaletteEntries(empty, 0, 0, nullptr), 0u);
  EXPECT_EQ(PaletteHandleCount(), start + 2);

  PALETTEENTRY e[4] = {};
  // Called with a count of 0 and no buffer, the function returns how many entries the palette has.
  // Starting at or past the end returns 0.
  EXPECT_EQ(GetPaletteEntries(h, 0, 0, nullptr), 1u);
  EXPECT_EQ(GetPaletteEntries(h, 0, 4, e), 1u);
  EXPECT_EQ(e[0].peRed, 1);
  EXPECT_EQ(e[0].peBlue, 3);
  EXPECT_EQ(GetPaletteEntries(h, 1, 4, e), 0u);

  // The copy has its own handle and its own entries, so it stays readable after the original is
  // deleted.
  const HPALETTE copy = CopyPalette(h);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, h);
  EXPECT_TRUE(DeleteObject(h));
  EXPECT_EQ(GetPaletteEntries(copy, 0, 4, e), 1u);

  // Stale, never-issued and pointer-like values are refused.
  int local = 0;
  // The list covers the now-deleted h, 0, small integers, a stack address and a value next to a
  // real handle. Each of the three calls must refuse every one of them.
  for (HPALETTE bogus : {h, HPALETTE{0}, HPALETTE{1}, HPALETTE{2}, reinterpret_cast<HPALETTE>(&local), h + 1}) {
    EXPECT_FALSE(DeleteObject(bogus)) << bogus;
    EXPECT_EQ(CopyPalette(bogus), 0u) << bogus;
    EXPECT_EQ(GetPaletteEntries(bogus, 0, 0, nullptr), 0u) << bogus;
  }
  EXPECT_TRUE(DeleteObject(copy));
  EXPECT_TRUE(DeleteObject(empty));
  // Deleting the copy and the empty palette brings the count back to where it started.
  EXPECT_EQ(PaletteHandleCount(), start);
}

TEST(BitmapPalette, OwnedPaletteIsMadeOnceAndFreedWithTheBitmap) {
  const int32_t start = PaletteHandleCount();
  {
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    // Getting the palette twice returns the same handle and creates exactly one new one, holding
    // the two-entry black-and-white table.
    const HPALETTE h = b.GetPalette();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(b.GetPalette(), h);
    PALETTEENTRY e[2];
    ASSERT_EQ(GetPaletteEntries(h, 0, 2, e), 2u);
    EXPECT_EQ(e[1].peGreen, 255);
    EXPECT_EQ(PaletteHandleCount(), start + 1);

    TBitmap t;
    t.SetPixelFormat(pf24bit);
    // A true-colour bitmap has no palette to give.
    EXPECT_EQ(t.GetPalette(), 0u);
  }
  // Leaving the scope destroys b, which must free the palette it owned.
  EXPECT_EQ(PaletteHandleCount(), start);
}

TEST(BitmapPalette, SetPaletteTakesOwnershipAndReplacesTheTable) {
  const int32_t start = PaletteHandleCount();
  {
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    const HPALETTE first = b.GetPalette();
    const PALETTEENTRY e[4] = {{9, 8, 7, 0}, {6, 5, 4, 0}, {3, 2, 1, 0}, {1, 1, 1, 0}};
    const HPALETTE mine = CreatePaletteFromEntries(e, 4);
    // SetPalette frees the palette b held before, which is why CopyPalette of first fails, and b
    // then owns mine.
    b.SetPalette(mine);
    EXPECT_EQ(b.GetPalette(), mine);
    EXPECT_EQ(CopyPalette(first), 0u) << "the previous palette is freed";
    // A 1-bit bitmap takes only the first 2 of the palette's 4 entries.
    ASSERT_EQ(b.ColorTableLength(), 2) << "at most 2^bits entries";
    EXPECT_EQ(b.ColorTable()[1], Quad(6, 5, 4));

    // A true-colour bitmap keeps the handle as it is.
    TBitmap t;
    t.SetPixelFormat(pf24bit);
    const HPALETTE kept = CreatePaletteFromEntries(e, 4);
    t.SetPalette(kept);
    // The pf24bit bitmap keeps the handle and takes no table from it, yet still frees it, as the
    // final count shows.
    EXPECT_EQ(t.GetPalette(), kept);
    EXPECT_EQ(t.ColorTableLength(), 0);
  }
  EXPECT_EQ(PaletteHandleCount(), start);
}

TEST(BitmapPalette, ReleaseDetachesAndTableWritesLeaveThePalette) {
  const int32_t start = PaletteHandleCount();
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  // Before anything asks for the palette, none exists, so there is nothing to release.
  EXPECT_EQ(b.ReleasePalette(), 0u);
  const HPALETTE h = b.GetPalette();
  const RGBQUAD red = Quad(255, 0, 0);
  // A table write after the palette exists changes the table but leaves the palette's entries and
  // its handle as they were.
  SetDIBColorTable(b, 0, 1, &red);
  EXPECT_EQ(b.GetPalette(), h);
  PALETTEENTRY e;
  GetPaletteEntries(h, 0, 1, &e);
  EXPECT_EQ(e.peRed, 0) << "the owned palette is not rewritten by a table write";

  // Releasing hands the handle to the caller, who must delete it. The bitmap then no longer owns
  // it.
  EXPECT_EQ(b.ReleasePalette(), h);
  EXPECT_TRUE(DeleteObject(h));
  // The next request builds a new palette from the current table, which now has red in entry 0.
  const HPALETTE fresh = b.GetPalette();
  GetPaletteEntries(fresh, 0, 1, &e);
  EXPECT_EQ(e.peRed, 255) << "a new palette is made from the new table";
  // Setting 0 frees the fresh palette, which brings the handle count back to where it started.
  b.SetPalette(0);
  EXPECT_EQ(PaletteHandleCount(), start);
}

TEST(BitmapPalette, StaleOrForeignHandleIsRefused) {
  const int32_t start = PaletteHandleCount();
  TBitmap b;
  b.SetPixelFormat(pf4bit);
  const HPALETTE stale = CreatePaletteFromEntries(nullptr, 0);
  DeleteObject(stale);
  int local = 0;
  // Each handle is refused with EInvalidGraphic and the default 16-entry table stays in place;
  // none of the refusals leaks or frees a handle.
  for (HPALETTE bogus : {stale, HPALETTE{3}, reinterpret_cast<HPALETTE>(&local)}) {
    EXPECT_THROW(b.SetPalette(bogus), EInvalidGraphic);
    EXPECT_EQ(b.ColorTableLength(), 16);
  }
  EXPECT_EQ(PaletteHandleCount(), start);
}

// ---------------------------------------------------------------------------

class TOtherGraphic : public TGraphic {
 public:
  // A graphic with no picture, whose only job is to be a class TBitmap cannot take from or give
  // to.
  std::string ClassName() const override { return "TOtherGraphic"; }
  void Draw(TCanvas&, const TRect&) override {}
  bool GetEmpty() const override { return true; }
  int32_t GetHeight() const override { return 0; }
  int32_t GetWidth() const override { return 0; }
  void SetHeight(int32_t) override {}
  void SetWidth(int32_t) override {}
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  void LoadFromClipboardFormat(uint16_t, HGLOBAL, HPALETTE) override {}
  void SaveToClipboardFormat(uint16_t&, HGLOBAL&, HPALETTE&) override {}
};

TEST(BitmapAssign, CopyIsDeepAndTheTargetKeepsItsIdentity) {
  const int32_t start = PaletteHandleCount();
  {
    TBitmap src;
    src.SetPixelFormat(pf8bit);
    src.SetSize(3, 2);
    const PALETTEENTRY e[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    src.SetPalette(CreatePaletteFromEntries(e, 3));
    src.ScanLine(1)[2] = 2;

    TBitmap dst;
    // The canvas address is kept so the test can check that Assign keeps the target's own canvas
    // object.
    TCanvas* canvas = &dst.Canvas();
    dst.Assign(&src);
    // After Assign the target has the same format, size, bytes and table, and its palette is a new
    // handle with the source's 3 entries.
    EXPECT_EQ(Snap(dst), Snap(src));
    EXPECT_EQ(&dst.Canvas(), canvas);
    ASSERT_NE(dst.GetPalette(), 0u);
    EXPECT_NE(dst.GetPalette(), src.GetPalette());
    EXPECT_EQ(GetPaletteEntries(dst.GetPalette(), 0, 0, nullptr), 3u);

    // Writes to dst's pixels and table must not reach src, and the write to src below must not
    // reach dst, so no storage is shared either way.
    dst.ScanLine(1)[2] = 0;
    const RGBQUAD q = Quad(99, 99, 99);
    dst.SetColorTable(0, 1, &q);
    EXPECT_EQ(src.ScanLine(1)[2], 2);
    EXPECT_EQ(src.ColorTable()[0], Quad(1, 2, 3));
    const uint8_t was = dst.ScanLine(0)[0];
    src.ScanLine(0)[0] = uint8_t(was + 1);
    EXPECT_EQ(dst.ScanLine(0)[0], was);

    // Assigning a bitmap to itself keeps its current content, including the change just made.
    dst.Assign(&dst);
    EXPECT_EQ(dst.ScanLine(1)[2], 0);
  }
  EXPECT_EQ(PaletteHandleCount(), start);
}

TEST(BitmapAssign, TakeOverMovesThePictureAndEmptiesTheSource) {
  const int32_t start = PaletteHandleCount();
  {
    TBitmap src;
    src.SetPixelFormat(pf8bit);
    src.SetSize(3, 2);
    const PALETTEENTRY e[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    src.SetPalette(CreatePaletteFromEntries(e, 3));
    src.ScanLine(1)[2] = 2;
    const auto before = Snap(src);
    const HPALETTE palette = src.GetPalette();
    // The address of the pixel store is kept, to show that TakeOver moves the store itself.
    const uint8_t* pixels = src.ScanLine(0);

    TBitmap dst;
    dst.SetPixelFormat(pf24bit);
    dst.SetSize(5, 5);
    TCanvas* canvas = &dst.Canvas();
    // dst was a 5 x 5 pf24bit picture; after TakeOver it has src's picture, pixel store and
    // palette handle, but keeps its own canvas.
    dst.TakeOver(src);
    EXPECT_EQ(Snap(dst), before);
    EXPECT_EQ(dst.ScanLine(0), pixels);  // the store itself, not a copy
    EXPECT_EQ(dst.GetPalette(), palette);
    EXPECT_EQ(&dst.Canvas(), canvas);

    // The source is left empty but keeps its pf8bit format and default 256-entry table. A later
    // SetSize fills it with white, index 255.
    EXPECT_TRUE(src.Empty());
    EXPECT_EQ(src.PixelFormat(), pf8bit);
    EXPECT_EQ(src.ColorTableLength(), 256);
    EXPECT_THROW(src.ScanLine(0), ERangeError);
    src.SetSize(1, 1);  // still usable
    EXPECT_EQ(src.ScanLine(0)[0], 255);

    // Taking over from itself must leave the picture unchanged.
    dst.TakeOver(dst);
    EXPECT_EQ(Snap(dst), before);
  }
  EXPECT_EQ(PaletteHandleCount(), start);
}

TEST(BitmapAssign, NilEmptiesTheBitmap) {
  auto b = Sentinel();
  // Assigning nullptr clears the picture to width and height 0 with no rows.
  b->Assign(nullptr);
  EXPECT_TRUE(b->Empty());
  EXPECT_EQ(b->Width(), 0);
  EXPECT_EQ(b->Height(), 0);
  EXPECT_THROW(b->ScanLine(0), ERangeError);
}

TEST(BitmapAssign, ClassesThatCannotTakeEachOtherRaiseConvertError) {
  TBitmap b;
  TOtherGraphic other;
  try {
    // The message names the class of the source, then the class of the target.
    b.Assign(&other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TOtherGraphic to a TBitmap");
  }
  try {
    other.Assign(&b);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TBitmap to a TOtherGraphic");
  }
  try {
    // A nullptr source given to the other class is reported with the word nil in place of a class
    // name.
    other.Assign(nullptr);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TOtherGraphic");
  }
}

// ---------------------------------------------------------------------------

TEST(BitmapDraw, StretchesIntoTheCanvasBitmapAtLogicalCoordinates) {
  auto src = Make24(2, 1, {{10, 0, 0}, {0, 20, 0}});
  auto dst = Make24(4, 2, std::vector<Color>(8, Color{1, 1, 1}));
  // With the window origin at x = 1, the logical rectangle 1..5 maps to bitmap columns 0..4, as
  // the trailing comment says.
  dst->Canvas().SetWindowOrg(1, 0);
  // The 2-pixel-wide source is stretched over 4 columns, so each source pixel fills two columns.
  // Row 1 is outside the rectangle and keeps its colour.
  src->Draw(dst->Canvas(), Rect(1, 0, 5, 1));  // bitmap columns 0..3 of row 0
  EXPECT_EQ(Px24(*dst, 0, 0), (Color{10, 0, 0}));
  EXPECT_EQ(Px24(*dst, 1, 0), (Color{10, 0, 0}));
  EXPECT_EQ(Px24(*dst, 2, 0), (Color{0, 20, 0}));
  EXPECT_EQ(Px24(*dst, 3, 0), (Color{0, 20, 0}));
  EXPECT_EQ(Px24(*dst, 0, 1), (Color{1, 1, 1}));
}

// ---------------------------------------------------------------------------

// A picture with distinct pixels in every format, odd width so packed rows
// end inside a byte.
std::unique_ptr<TBitmap> Sample(TPixelFormat f) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(f);
  b->SetSize(5, 3);
  // Palette formats get index (x*3 + y*7) masked to the format's bits: (2,1) gives 13, which in
  // pf1bit is 1.
  if (f == pf1bit || f == pf4bit || f == pf8bit) {
    const uint32_t mask = f == pf1bit ? 1 : f == pf4bit ? 15 : 255;
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) SetIndexAt(*b, x, y, uint32_t(x * 3 + y * 7) & mask);
    if (f == pf8bit) {
      // The 8-bit sample has a 23-entry table, so the round trips check that a short table keeps
      // its length.
      const std::vector<RGBQUAD> t = GreyTable(23);  // a shortened table keeps its length
      b->SetPalette(CreatePaletteFromEntries(nullptr, 0));
      b->SetColorTable(0, 23, t.data());
    }
  } else {
    // Other formats get byte i of row y set to i*37 + y*11 + 1, cut to 8 bits, over the pixel
    // bytes only; the padding keeps what SetSize put there.
    const int32_t bytes = PixelFormatBits(f) / 8 * 5;
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t i = 0; i < bytes; ++i) b->ScanLine(y)[i] = uint8_t(i * 37 + y * 11 + 1);
  }
  return b;
}

TEST(BitmapStream, EveryFormatRoundTrips) {
  struct Case {
    TPixelFormat f, loaded;
    uint16_t bits;
    uint32_t compression;
  } cases[] = {{pf1bit, pf1bit, 1, BI_RGB},      {pf4bit, pf4bit, 4, BI_RGB},   {pf8bit, pf8bit, 8, BI_RGB},
               {pf15bit, pf15bit, 16, BI_RGB},   {pf16bit, pf16bit, 16, BI_BITFIELDS},
               {pf24bit, pf24bit, 24, BI_RGB},   {pf32bit, pf32bit, 32, BI_RGB}, {pfDevice, pf32bit, 32, BI_RGB}};
  // pfDevice is written as a 32-bit image and reads back as pf32bit. pf16bit is the only format
  // written with BI_BITFIELDS.
  for (const Case& c : cases) {
    auto b = Sample(c.f);
    const Bytes file = SaveBytes(*b);
    // Four bytes per table entry, plus 12 bytes of masks for pf16bit: the 23-entry 8-bit sample
    // gives 92, so pixels start at 54 + 92 = 146.
    const uint32_t tableBytes = 4 * uint32_t(b->ColorTableLength()) + (c.f == pf16bit ? 12 : 0);
    // Offsets into the file: 0 signature, 2 file size, 10 pixel offset, 14 header size, 22 height,
    // 28 bit count, 30 compression, 34 image size, 46 colours used.
    EXPECT_EQ(Le16(file, 0), 19778);
    EXPECT_EQ(Le32(file, 2), file.size());
    EXPECT_EQ(Le32(file, 10), 54 + tableBytes);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(int32_t(Le32(file, 22)), 3) << "bottom-up";
    EXPECT_EQ(Le16(file, 28), c.bits);
    EXPECT_EQ(Le32(file, 30), c.compression);
    EXPECT_EQ(Le32(file, 34), uint32_t(b->RowBytes() * 3));
    EXPECT_EQ(Le32(file, 46), uint32_t(b->ColorTableLength()));
    // The last row is stored first.
    EXPECT_EQ(0, std::memcmp(file.data() + Le32(file, 10), b->ScanLine(2), b->RowBytes()));

    TBitmap loaded;
    // The target first gets a different format and size, so the load must replace both rather than
    // fit the file into them.
    loaded.SetPixelFormat(pf4bit);
    loaded.SetSize(9, 9);
    LoadBytes(loaded, file);
    // The loaded picture must match the saved one byte for byte, with only the format changed
    // where the case names another.
    Snapshot expect = Snap(*b);
    expect.format = c.loaded;
    EXPECT_EQ(Snap(loaded), expect) << c.f;
  }
}

TEST(BitmapStream, EmptyBitmapWritesAnImageThatReadsBackEmpty) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  const Bytes file = SaveBytes(b);
  // 54 bytes is the two headers alone: a 24-bit picture has no table and no pixel bytes.
  EXPECT_EQ(file.size(), 54u);
  auto target = Sentinel();
  // Loading that image empties the sentinel and gives it the file's 24-bit format.
  LoadBytes(*target, file);
  EXPECT_TRUE(target->Empty());
  EXPECT_EQ(target->PixelFormat(), pf24bit);
}

// A 4-bit image of width 0 announcing two billion rows (a few bytes) reads
// as an empty picture, and its change to 24 bits is immediate: there is no
// row with a pixel to convert.
TEST(BitmapStream, AnImageWithoutColumnsButWithManyRowsConvertsAtOnce) {
  TBitmap b;
  b.SetPixelFormat(pf4bit);
  Bytes file = SaveBytes(b);
  // Height, a field of the info header after the 14-byte file header.
  for (int i = 0; i < 4; ++i) file[14 + 8 + i] = static_cast<uint8_t>(0x7A000000u >> (8 * i));
  TBitmap loaded;
  // With width 0 each row is 0 bytes long, so the huge height needs no pixel data and the load
  // succeeds.
  LoadBytes(loaded, file);
  EXPECT_EQ(loaded.Width(), 0);
  EXPECT_EQ(loaded.Height(), 0x7A000000);
  // Both conversions have no pixel to touch, so they end at once and only the recorded format
  // changes.
  loaded.SetPixelFormat(pf24bit);
  loaded.SetPixelFormat(pf1bit);
  EXPECT_EQ(loaded.PixelFormat(), pf1bit);
  EXPECT_TRUE(loaded.Empty());
}

TEST(BitmapStream, ReaderLeavesTheStreamAfterThePixels) {
  auto b = Sample(pf24bit);
  TMemoryStream s;
  b->SaveToStream(s);
  // Two images are written one after the other into a single stream.
  b->SaveToStream(s);
  s.SetPosition(0);
  TBitmap first, second;
  first.LoadFromStream(s);
  // The second load starts where the first one stopped, so the first must have read exactly its
  // own pixels; after the second, the position is at the end.
  second.LoadFromStream(s);
  EXPECT_EQ(Snap(second), Snap(*b));
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(BitmapStream, TopDownAndBottomUpReadToTheSameRows) {
  const Bytes r0 = {1, 2, 3, 4, 5, 6}, r1 = {7, 8, 9, 10, 11, 12};
  // A positive height means the file's first row is the bottom one, so the rows are stored r1 then
  // r0. Stride 8 is 2 pixels of 3 bytes padded to 8.
  BmpSpec up{.width = 2, .height = 2, .bits = 24};
  up.pixels = Rows(8, {r1, r0});
  BmpSpec down = up;
  // A negative height means the file's first row is the top one, so the rows are stored r0 then
  // r1.
  down.height = -2;
  down.pixels = Rows(8, {r0, r1});
  TBitmap a, b;
  LoadBytes(a, MakeBmp(up));
  LoadBytes(b, MakeBmp(down));
  EXPECT_EQ(Snap(a), Snap(b));
  // Row r0's first pixel is the bytes 1,2,3 as blue, green, red, so it reads as (3,2,1).
  EXPECT_EQ(Px24(a, 0, 0), (Color{3, 2, 1}));
  EXPECT_EQ(Px24(a, 1, 1), (Color{12, 11, 10}));
}

TEST(BitmapStream, CoreHeaderWithTripleTable) {
  // A core header with three-byte table entries: width 3 at 4 bits is 12 bits, a 2-byte row padded
  // to 4.
  BmpSpec s{.headerSize = 12, .width = 3, .height = 1, .bits = 4};
  s.table = GreyTable(16);
  // 0x12 0xF0 holds the pixels 1, 2 and 15, the last nibble being padding.
  s.pixels = Rows(4, {{0x12, 0xF0}});
  TBitmap b;
  LoadBytes(b, MakeBmp(s));
  EXPECT_EQ(b.PixelFormat(), pf4bit);
  ASSERT_EQ(b.ColorTableLength(), 16);
  EXPECT_EQ(b.ColorTable()[15], s.table[15]);
  EXPECT_EQ(IndexAt(b, 0, 0), 1u);
  EXPECT_EQ(IndexAt(b, 2, 0), 15u);

  // A core header with 24 bits carries no table; bytes 9,8,7 read as (7,8,9).
  BmpSpec t{.headerSize = 12, .width = 1, .height = 1, .bits = 24};
  t.pixels = Rows(4, {{9, 8, 7}});
  LoadBytes(b, MakeBmp(t));
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(Px24(b, 0, 0), (Color{7, 8, 9}));
}

TEST(BitmapStream, ColourCountZeroMeansFullAndLargerCountsAreClamped) {
  // A colours-used count of 0 means a full 256-entry table. A count of 300 is written with 300
  // entries, and the reader keeps 256 of them.
  for (uint32_t clrUsed : {0u, 300u}) {
    BmpSpec s{.width = 1, .height = 1, .bits = 8, .clrUsed = clrUsed};
    s.table = GreyTable(clrUsed == 0 ? 256 : 300);
    // Pixel 255 reads as index 255 in both cases, so the pixels are found after all 300 written
    // entries and not after 256.
    s.pixels = Rows(4, {{255}});
    TBitmap b;
    LoadBytes(b, MakeBmp(s));
    ASSERT_EQ(b.ColorTableLength(), 256) << clrUsed;
    EXPECT_EQ(b.ColorTable()[255], s.table[255]);
    EXPECT_EQ(IndexAt(b, 0, 0), 255u);
  }
}

TEST(BitmapStream, BitFieldLayoutsKeepOurFormatsOrBecome24Bit) {
  struct Case {
    uint32_t headerSize;
    uint16_t bits;
    std::vector<uint32_t> masks;
    uint32_t pixel;
    TPixelFormat format;
    Color color;
  } cases[] = {
      {40, 16, {0xF800, 0x7E0, 0x1F}, 0x0841, pf16bit, {8, 8, 8}},
      {108, 16, {0xF800, 0x7E0, 0x1F}, 0xFFFF, pf16bit, {255, 255, 255}},
      {124, 16, {0x7C00, 0x3E0, 0x1F}, 0x001F, pf15bit, {0, 0, 255}},
      {52, 32, {0xFF0000, 0xFF00, 0xFF}, 0x00102030, pf32bit, {0x10, 0x20, 0x30}},
      // red in the low byte: not our layout, converted
      {56, 32, {0xFF, 0xFF00, 0xFF0000}, 0x00102030, pf24bit, {0x30, 0x20, 0x10}},
      // 4-4-4 fields widen to 8 bits: 0xF -> 255, 0x8 -> 136
      {40, 16, {0xF00, 0xF0, 0xF}, 0x0F80, pf24bit, {255, 136, 0}},
      // 10-bit fields narrow to 8 bits, rounded
      {40, 32, {0x3FF00000, 0xFFC00, 0x3FF}, (1023u << 20) | (512u << 10) | 2u, pf24bit, {255, 128, 0}},
  };
  for (const Case& c : cases) {
    BmpSpec s{.headerSize = c.headerSize, .width = 1, .height = 1, .bits = c.bits, .compression = BI_BITFIELDS};
    s.masks = c.masks;
    Bytes px;
    Put32(px, c.pixel);
    // A 16-bit pixel is two bytes, so the upper half written by Put32 is dropped.
    if (c.bits == 16) px.resize(2);
    s.pixels = Rows(4, {px});
    TBitmap b;
    LoadBytes(b, MakeBmp(s));
    EXPECT_EQ(b.PixelFormat(), c.format) << c.headerSize << " " << std::hex << c.pixel;
    EXPECT_EQ(ColorAt(b, 0, 0), c.color) << c.headerSize << " " << std::hex << c.pixel;
  }
}

TEST(BitmapStream, SixteenBitWithoutFieldsIs555) {
  BmpSpec s{.width = 1, .height = 1, .bits = 16};
  // 0x7FFF sets all three 5-bit fields to 31, so it reads as white.
  s.pixels = Rows(4, {{0xFF, 0x7F}});
  TBitmap b;
  LoadBytes(b, MakeBmp(s));
  EXPECT_EQ(b.PixelFormat(), pf15bit);
  EXPECT_EQ(ColorAt(b, 0, 0), (Color{255, 255, 255}));
}

// Run-length data, bottom row first.
TEST(BitmapStream, Rle8IsExpandedIntoPlainRows) {
  // 5 x 3. Bottom row: run of 2 x 7, absolute run 7 2 9 (odd count: one
  // pad byte), end of line. Middle row: delta right 3, then a run of 4 x 4
  // of which the two pixels past the row end are dropped, end of line. Top
  // row: end of picture before it, so it stays index 0.
  const Bytes rle = {2, 7, 0, 3, 7, 2, 9, 0, 0, 0, 0, 2, 3, 0, 4, 4, 0, 0, 0, 1};
  // The expected rows are listed top row first, as IndexAt counts them; the decoding starts at the
  // file's bottom row.
  BmpSpec s{.width = 5, .height = 3, .bits = 8, .compression = BI_RLE8};
  s.table = GreyTable(256);
  s.pixels = rle;
  TBitmap b;
  LoadBytes(b, MakeBmp(s));
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  const std::vector<Bytes> expect = {{0, 0, 0, 0, 0}, {0, 0, 0, 4, 4}, {7, 7, 7, 2, 9}};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(IndexAt(b, x, y), expect[y][x]) << x << "," << y;
}

TEST(BitmapStream, Rle8TruncatedDataEndsDecodingWithZeros) {
  BmpSpec s{.width = 4, .height = 2, .bits = 8, .compression = BI_RLE8};
  s.table = GreyTable(256);
  // The decoder runs out of data after 5 and 6. The rest of the bottom row and the whole top row
  // stay 0, and no error is raised.
  s.pixels = {0, 4, 5, 6};  // absolute run of 4 with only 2 bytes present
  TBitmap b;
  LoadBytes(b, MakeBmp(s));
  EXPECT_EQ(IndexAt(b, 0, 1), 5u);
  EXPECT_EQ(IndexAt(b, 1, 1), 6u);
  EXPECT_EQ(IndexAt(b, 2, 1), 0u);
  EXPECT_EQ(IndexAt(b, 0, 0), 0u);
}

TEST(BitmapStream, Rle4IsExpandedIntoPlainRows) {
  // 5 x 2. Bottom row: absolute run of 5 pixels 1 2 1 3 4 (three bytes,
  // padded to a word), end of line. Top row: delta to the odd column 1, then
  // a run of 3 alternating 0xA, 0xB starting in that byte's low nibble; end
  // of picture.
  const Bytes rle = {0, 5, 0x12, 0x13, 0x40, 0, 0, 0, 0, 2, 1, 0, 3, 0xAB, 0, 1};
  BmpSpec s{.width = 5, .height = 2, .bits = 4, .compression = BI_RLE4};
  s.table = GreyTable(16);
  s.pixels = rle;
  TBitmap b;
  LoadBytes(b, MakeBmp(s));
  EXPECT_EQ(b.PixelFormat(), pf4bit);
  const std::vector<Bytes> expect = {{0, 10, 11, 10, 0}, {1, 2, 1, 3, 4}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(IndexAt(b, x, y), expect[y][x]) << x << "," << y;
}

TEST(BitmapStream, DamagedImagesRaiseInvalidGraphicAndLeaveTheBitmap) {
  const Bytes goodPixels = Rows(4, {{1, 2, 3}});
  // Builds a valid 1 x 1 24-bit image, then lets the case change one field before it is written.
  auto info = [&](auto change) {
    BmpSpec s{.width = 1, .height = 1, .bits = 24};
    s.pixels = goodPixels;
    change(s);
    return MakeBmp(s);
  };
  // Keeps only the first n bytes of an image.
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  const Bytes good = info([](BmpSpec&) {});
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty stream", {}},
      {"file header cut short", cut(good, 10)},
      {"info header cut short", cut(good, 30)},
      {"pixels one byte short", cut(good, good.size() - 1)},
      {"not BM", [&] { Bytes b = good; b[0] = 'X'; return b; }()},
      {"header size 20", info([](BmpSpec& s) { s.headerSize = 20; })},
      {"header size 64", info([](BmpSpec& s) { s.headerSize = 64; })},
      {"two planes", info([](BmpSpec& s) { s.planes = 2; })},
      {"bit count 2", info([](BmpSpec& s) { s.bits = 2; })},
      {"bit count 0", info([](BmpSpec& s) { s.bits = 0; })},
      {"bit count 64", info([](BmpSpec& s) { s.bits = 64; })},
      {"core bit count 16", info([](BmpSpec& s) { s.headerSize = 12; s.bits = 16; })},
      {"negative width", info([](BmpSpec& s) { s.width = -1; })},
      {"height of -2^31", info([](BmpSpec& s) { s.height = INT32_MIN; })},
      {"pixel offset inside the header", info([](BmpSpec& s) { s.offBitsDelta = -4; })},
      {"pixel offset past the end", info([](BmpSpec& s) { s.offBitsDelta = 100; })},
      {"huge picture, few bytes", info([](BmpSpec& s) { s.width = 100000; s.height = 100000; })},
      {"row wider than 2^31 bytes", info([](BmpSpec& s) { s.width = INT32_MAX; s.height = 0; s.bits = 32; })},
      {"JPEG compression", info([](BmpSpec& s) { s.compression = 4; })},
      {"RLE8 on 24 bits", info([](BmpSpec& s) { s.compression = BI_RLE8; })},
      {"RLE4 on 8 bits", info([](BmpSpec& s) { s.compression = BI_RLE4; s.bits = 8; s.table = GreyTable(256); })},
      {"RLE8 top-down", info([](BmpSpec& s) { s.compression = BI_RLE8; s.bits = 8; s.height = -1; s.table = GreyTable(256); s.pixels = {0, 1}; })},
      {"RLE8 of more than 2^28 pixels", info([](BmpSpec& s) { s.compression = BI_RLE8; s.bits = 8; s.width = 20000; s.height = 20000; s.table = GreyTable(256); s.pixels = {0, 1}; })},
      {"bit fields on 24 bits", info([](BmpSpec& s) { s.compression = BI_BITFIELDS; s.masks = {0xFF0000, 0xFF00, 0xFF}; })},
      {"bit fields on 8 bits", info([](BmpSpec& s) { s.compression = BI_BITFIELDS; s.bits = 8; s.masks = {0xE0, 0x1C, 3}; })},
      {"zero mask", info([](BmpSpec& s) { s.compression = BI_BITFIELDS; s.bits = 32; s.masks = {0xFF0000, 0, 0xFF}; })},
      {"overlapping masks", info([](BmpSpec& s) { s.compression = BI_BITFIELDS; s.bits = 32; s.masks = {0xFF0000, 0x1FF00, 0xFF}; })},
      {"non-contiguous mask", info([](BmpSpec& s) { s.compression = BI_BITFIELDS; s.bits = 32; s.masks = {0xF0F000, 0xF00, 0xFF}; })},
      {"16-bit mask past the pixel", info([](BmpSpec& s) { s.compression = BI_BITFIELDS; s.bits = 16; s.masks = {0x1F0000, 0x7E0, 0x1F}; })},
      {"masks missing", cut(info([](BmpSpec& s) { s.compression = BI_BITFIELDS; s.bits = 32; s.masks = {0xFF0000, 0xFF00, 0xFF}; s.pixels = {}; }), 14 + 40 + 8)},
      {"colour table cut short", cut(info([](BmpSpec& s) { s.bits = 8; s.table = GreyTable(256); s.pixels = {}; }), 14 + 40 + 1000)},
      {"core colour table cut short", cut(info([](BmpSpec& s) { s.headerSize = 12; s.bits = 8; s.table = GreyTable(256); s.pixels = {}; }), 14 + 12 + 700)},
  };
  for (const Case& c : cases) {
    auto b = Sentinel();
    const Snapshot before = Snap(*b);
    // Each damaged image must raise EInvalidGraphic before it changes anything, so the sentinel's
    // snapshot stays as it was.
    EXPECT_THROW(LoadBytes(*b, c.data), EInvalidGraphic) << c.name;
    EXPECT_EQ(Snap(*b), before) << c.name;
  }
}

TEST(BitmapStream, FileRoundTripAndMissingFile) {
  auto b = Sample(pf4bit);
  // The file goes to gtest's temporary directory and is removed once the round trip is checked.
  const std::string path = testing::TempDir() + "bitmap_test_roundtrip.bmp";
  b->SaveToFile(path);
  TBitmap loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Snap(loaded), Snap(*b));
  std::remove(path.c_str());
  // Opening the removed file raises EFOpenError and leaves the bitmap with what it loaded before.
  EXPECT_THROW(loaded.LoadFromFile(path), EFOpenError);
  EXPECT_EQ(Snap(loaded), Snap(*b));
}

// ---------------------------------------------------------------------------

HGLOBAL BlockOf(const Bytes& bytes) {
  // A moveable block gives no pointer until it is locked. An empty block is locked as well, so
  // that the GlobalUnlock below always has a lock to undo.
  const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!bytes.empty()) std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  else GlobalLock(h);
  GlobalUnlock(h);
  return h;
}

TEST(BitmapClipboard, PackedDibRoundTrips) {
  const int32_t handles = GlobalHandleCount();
  for (TPixelFormat f : {pf1bit, pf8bit, pf16bit, pf24bit}) {
    auto b = Sample(f);
    uint16_t format = 0;
    HGLOBAL data = 0;
    // The palette is preset to a nonzero value so the test can see SaveToClipboardFormat set it to
    // 0.
    HPALETTE palette = 123;
    b->SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_DIB);
    EXPECT_EQ(palette, 0u);
    ASSERT_NE(data, 0u);
    const size_t tableBytes = 4 * b->ColorTableLength() + (f == pf16bit ? 12 : 0);
    // The block is a 40-byte header, the table (plus 12 mask bytes for pf16bit) and three rows,
    // with no 14-byte file header.
    EXPECT_EQ(GlobalSize(data), 40 + tableBytes + size_t(b->RowBytes()) * 3) << f;
    const auto* p = static_cast<const uint8_t*>(GlobalLock(data));
    EXPECT_EQ(p[0], 40);  // no file header
    GlobalUnlock(data);

    TBitmap loaded;
    loaded.LoadFromClipboardFormat(CF_DIB, data, 0);
    EXPECT_EQ(Snap(loaded), Snap(*b)) << f;
    // The caller owns the saved block and must free it; the handle count at the end checks this.
    GlobalFree(data);
  }
  // A core-header DIB: the pixels follow 12 header bytes and a triple table.
  BmpSpec core{.headerSize = 12, .width = 2, .height = 1, .bits = 1};
  core.table = {Quad(1, 2, 3), Quad(4, 5, 6)};
  // 0x40 puts pixel 0 on index 0 and pixel 1 on index 1.
  core.pixels = Rows(4, {{0x40}});
  const Bytes file = MakeBmp(core);
  // Skips MakeBmp's 14-byte file header, leaving the bytes a clipboard DIB holds.
  const HGLOBAL h = BlockOf(Bytes(file.begin() + 14, file.end()));
  TBitmap loaded;
  loaded.LoadFromClipboardFormat(CF_DIB, h, 0);
  EXPECT_EQ(ColorAt(loaded, 0, 0), (Color{1, 2, 3}));
  EXPECT_EQ(ColorAt(loaded, 1, 0), (Color{4, 5, 6}));
  GlobalFree(h);
  EXPECT_EQ(GlobalHandleCount(), handles);
}

TEST(BitmapClipboard, TheBlockIsTheBmpImageWithoutItsFileHeader) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    auto b = Sample(f);
    const Bytes file = SaveBytes(*b);
    uint16_t format = 0;
    HGLOBAL data = 0;
    HPALETTE palette = 0;
    b->SaveToClipboardFormat(format, data, palette);
    // For every format the block must be exactly the saved file with its first 14 bytes dropped.
    ASSERT_EQ(GlobalSize(data), file.size() - 14) << f;
    const auto* p = static_cast<const uint8_t*>(GlobalLock(data));
    EXPECT_TRUE(std::equal(file.begin() + 14, file.end(), p)) << f;
    GlobalUnlock(data);
    GlobalFree(data);
  }
}

TEST(BitmapClipboard, BadBlocksRaiseInvalidGraphicAndLeaveTheBitmap) {
  const int32_t handles = GlobalHandleCount();
  auto b = Sentinel();
  const Snapshot before = Snap(*b);
  const Bytes file = SaveBytes(*b);
  const HGLOBAL ok = BlockOf(Bytes(file.begin() + 14, file.end()));
  try {
    // Only CF_DIB is accepted; other formats are refused with a fixed message.
    b->LoadFromClipboardFormat(CF_BITMAP, ok, 0);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unsupported clipboard format");
  }
  GlobalFree(ok);
  // The handle was freed on the line above, so it must be refused as well.
  EXPECT_THROW(b->LoadFromClipboardFormat(CF_DIB, ok, 0), EInvalidGraphic) << "freed handle";
  EXPECT_THROW(b->LoadFromClipboardFormat(CF_DIB, 0, 0), EInvalidGraphic);

  Bytes header8;  // 8-bit info header announcing 256 colours, then nothing
  Put32(header8, 40);
  Put32(header8, 1);
  Put32(header8, 1);
  Put16(header8, 1);
  Put16(header8, 8);
  header8.resize(40, 0);
  Bytes manyColors = header8;
  // Bytes 32 to 35 are the colours-used field, here set to 0xFFFFFFFF.
  manyColors[32] = 0xFF;
  manyColors[33] = 0xFF;
  manyColors[34] = 0xFF;
  manyColors[35] = 0xFF;
  // The blocks are empty, shorter than any header, a header of size 20, the 8-bit header with no
  // table, and the same header with a huge colour count.
  for (const Bytes& block : {Bytes{}, Bytes{40, 0, 0, 0, 1, 0, 0, 0}, Bytes{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             header8, manyColors}) {
    const HGLOBAL h = BlockOf(block);
    EXPECT_THROW(b->LoadFromClipboardFormat(CF_DIB, h, 0), EInvalidGraphic) << block.size();
    GlobalFree(h);
  }
  // None of the refused blocks may change the bitmap or leak a block handle.
  EXPECT_EQ(Snap(*b), before);
  EXPECT_EQ(GlobalHandleCount(), handles);
}

TEST(BitmapClipboard, EmptyBitmapGivesAnEmptyDib) {
  TBitmap b;
  uint16_t format;
  HGLOBAL data;
  HPALETTE palette;
  b.SaveToClipboardFormat(format, data, palette);
  // An empty bitmap's block is the 40-byte header alone.
  EXPECT_EQ(GlobalSize(data), 40u);
  auto target = Sentinel();
  // Loading that block empties the sentinel, just as the empty stream image does.
  target->LoadFromClipboardFormat(format, data, palette);
  EXPECT_TRUE(target->Empty());
  GlobalFree(data);
}


// The change to pf1bit picks black or white without a table search: it must
// give the index the nearest-entry search (squared RGB distance, lowest index
// on a tie) gives, for every row length around a byte boundary, for the
// sums on both sides of the black/white boundary, and from other formats.
TEST(BitmapPixelFormat, OneBitConversionPicksTheNearerOfBlackAndWhiteLikeTheTableSearch) {
  auto Nearest = [](Color c) {
    // Squared distances to black and to white. White wins only when strictly nearer, so a tie
    // gives index 0, the lower index.
    const int32_t black = c.r * c.r + c.g * c.g + c.b * c.b;
    const int32_t white = (255 - c.r) * (255 - c.r) + (255 - c.g) * (255 - c.g) + (255 - c.b) * (255 - c.b);
    return white < black ? 1u : 0u;
  };
  uint32_t seed = 12345;
  // A fixed seed makes the "random" colours the same on every run. Each value is bits 16 to 23 of
  // the new seed.
  auto Next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  // Colours with sums 381 to 384, where the answer changes, and random ones.
  const Color boundary[] = {{127, 127, 127}, {128, 127, 127}, {128, 128, 127}, {128, 128, 128},
                            {255, 127, 0},   {255, 128, 0},   {0, 0, 255},     {255, 255, 0}};
  for (TPixelFormat from : {pf24bit, pf32bit, pf15bit, pf8bit})
    for (int32_t w = 1; w <= 33; ++w) {
      std::vector<Color> px;
      for (int32_t i = 0; i < w * 3; ++i)
        px.push_back(i % 3 == 0 ? boundary[(i / 3 + w) % 8] : Color{Next(), Next(), Next()});
      auto b = Make24(w, 3, px);
      // A first change to pf15bit or pf8bit can move a colour across the boundary, so the expected
      // answer is worked out from the colours read back here.
      if (from != pf24bit) b->SetPixelFormat(from);
      std::vector<Color> seen;  // the colours as the source format holds them
      for (int32_t i = 0; i < w * 3; ++i) seen.push_back(ColorAt(*b, i % w, i / w));
      b->SetPixelFormat(pf1bit);
      ASSERT_EQ(b->PixelFormat(), pf1bit);
      for (int32_t i = 0; i < w * 3; ++i)
        ASSERT_EQ(IndexAt(*b, i % w, i / w), Nearest(seen[i])) << "from " << from << " width " << w << " pixel " << i;
      // Index 0 must show black and index 1 white.
      EXPECT_EQ(ColorAt(*b, 0, 0), (Nearest(seen[0]) ? Color{255, 255, 255} : Color{0, 0, 0}));
    }
}

}  // namespace
