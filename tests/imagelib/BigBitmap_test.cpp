// Tests of the large-picture graphic: strip arithmetic and width limits, BMP
// load and save across strips, assignment, drawing by bands, the strip
// canvas, the shifted stream, the DIB clipboard format, the registry entry,
// and tables of hostile stream and clipboard inputs that must be refused
// with the previous picture kept. Every test checks that no palette or
// global memory handle outlives it.
#include "imagelib/BigBitmap/BigBitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/codecs/codecs.h"
#include "platform/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends V as two bytes, low byte first, the order every BMP and DIB field in these tests uses.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Appends V as four bytes, low byte first; a negative width or height cast to uint32_t lands as
// its two's-complement bytes.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Reads a little-endian 32-bit field at byte offset At; the caller must keep At + 3 inside B.
uint32_t Get32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Reads a little-endian 16-bit field at offset At, the counterpart of Put16.
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// B is taken by value, so the caller's bytes stay untouched and a changed copy is returned, e.g. a
// header whose size field at offset 0 is rewritten to 60.
Bytes Patched32(Bytes b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}
// Keeps the first N bytes; N must not exceed B.size(), so truncated headers and blocks are built
// only from longer inputs.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// Row length in bytes, padded to a multiple of four: 7 pixels at 8 bits give (56 + 31) / 32 = 2
// words, so 8 bytes; 1,000 pixels at 24 bits give 3,000.
int64_t StrideOf(int64_t w, int64_t bits) { return ((w * bits + 31) / 32) * 4; }

// Builds the 40-byte info header field by field: size, width, height, planes, bit count,
// compression, then image size, two resolutions, colours used and colours important, with every
// field not passed in left zero.
Bytes InfoHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression = BI_RGB, uint32_t clrUsed = 0,
                 uint32_t headerSize = 40, uint16_t planes = 1) {
  Bytes b;
  Put32(b, headerSize);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, planes);
  Put16(b, bits);
  Put32(b, compression);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, clrUsed);
  Put32(b, 0);
  // A header size above 40 pads the record with zeros up to that size, giving V5-sized (124)
  // records or oversized ones such as 2,000; a smaller value only changes the size field.
  if (headerSize > 40) b.resize(headerSize, 0);
  return b;
}

// The 12-byte core header, whose width and height are 16 bits wide and unsigned, so it cannot
// describe a top-down picture.
Bytes CoreHeader(uint16_t w, uint16_t h, uint16_t bits, uint16_t planes = 1) {
  Bytes b;
  Put32(b, 12);
  Put16(b, w);
  Put16(b, h);
  Put16(b, planes);
  Put16(b, bits);
  return b;
}

// N colour entries, entry i = (blue 255 - i, green 3i, red 7i).
Bytes Table(uint32_t n) {
  Bytes b;
  for (uint32_t i = 0; i < n; ++i) {
    b.push_back(static_cast<uint8_t>(255 - i));
    // The green and red bytes wrap modulo 256 once 3i or 7i pass 255, so entries stay distinct
    // enough to show a table copied whole rather than equal by chance.
    b.push_back(static_cast<uint8_t>(3 * i));
    b.push_back(static_cast<uint8_t>(7 * i));
    b.push_back(0);
  }
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A whole BMP file with a correct size and pixel offset.
Bytes BmpFile(const Bytes& headerAndTable, const Bytes& pixels) {
  Bytes f;
  Put16(f, BMP_SIGNATURE);
  // bfSize counts the 14-byte file header, the header with its table, and the pixels; the
  // hostile-stream tests patch this field to make it lie.
  Put32(f, static_cast<uint32_t>(14 + headerAndTable.size() + pixels.size()));
  Put32(f, 0);
  // bfOffBits points just past the colour table, e.g. 14 + 40 + 1,024 = 1,078 for an 8-bit file
  // with 256 entries.
  Put32(f, static_cast<uint32_t>(14 + headerAndTable.size()));
  return Cat({f, headerAndTable, pixels});
}

// Picture rows, top row first: byte x of row r.
uint8_t PatternByte(int64_t r, int64_t x) { return static_cast<uint8_t>(r * 31 + x * 7 + (r >> 8)); }
// Fills Rows x Stride bytes including the row padding, so comparisons also check padding bytes;
// the (r >> 8) term in PatternByte matters because r * 31 repeats every 256 rows, so a picture
// shifted by 256 rows would otherwise still match.
Bytes PatternRows(int64_t stride, int64_t rows) {
  Bytes b(static_cast<size_t>(stride * rows));
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t x = 0; x < stride; ++x) b[static_cast<size_t>(r * stride + x)] = PatternByte(r, x);
  return b;
}
// The rows in file order: reversed for a bottom-up file.
Bytes FileOrder(const Bytes& topFirst, int64_t stride, bool bottomUp) {
  // A top-down file already stores the top row first, so only bottom-up files need their rows
  // reversed.
  if (!bottomUp) return topFirst;
  const int64_t rows = static_cast<int64_t>(topFirst.size()) / stride;
  Bytes b(topFirst.size());
  for (int64_t r = 0; r < rows; ++r)
    std::memcpy(b.data() + (rows - 1 - r) * stride, topFirst.data() + r * stride, static_cast<size_t>(stride));
  return b;
}

// A plain BMP with the pattern rows; Colors entries of table for palette formats.
Bytes PatternBmp(int32_t w, int32_t h, uint16_t bits, uint32_t colors, bool bottomUp = true) {
  // A negative height in the header marks a top-down file; the same top-first rows are produced
  // either way, so both orders must load to identical pictures.
  const int64_t s = StrideOf(w, bits);
  return BmpFile(Cat({InfoHeader(w, bottomUp ? h : -h, bits, BI_RGB, colors), Table(colors)}),
                 FileOrder(PatternRows(s, h), s, bottomUp));
}

// The stream is rewound after writing because LoadFromStream reads from the current position; an
// empty input gives an empty stream without calling WriteBuffer.
TMemoryStream StreamOf(const Bytes& b) {
  TMemoryStream s;
  if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  s.SetPosition(0);
  return s;
}
// A new stream for each call, so each load starts at the file's first byte.
void Load(TBigBitmap& big, const Bytes& file) {
  TMemoryStream s = StreamOf(file);
  big.LoadFromStream(s);
}
// Copies the whole written stream out, so an empty graphic that writes nothing yields an empty
// vector.
Bytes Saved(TBigBitmap& big) {
  TMemoryStream s;
  big.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// The first picture row (0 = top) whose stride bytes differ from Expected
// (top row first), or -1 when all match.
int64_t FirstDifferentRow(TBigBitmap& big, const Bytes& expected) {
  // The stride comes from the graphic's own width and format, so Expected must hold at least
  // Height x stride bytes, top row first.
  const int64_t s = StrideOf(big.Width(), TBigBitmap::GetPixelBits(big.BBPixelFormat()));
  // Reads through GetScanline, which maps a picture row to its strip, so strip boundaries are
  // exercised as well as the rows themselves.
  for (int32_t r = 0; r < big.Height(); ++r)
    if (std::memcmp(big.GetScanline(r), expected.data() + r * s, static_cast<size_t>(s)) != 0) return r;
  return -1;
}

// One height per strip in order, e.g. {2796, 5} for a 1,000-pixel 24-bit picture of 2,801 rows.
std::vector<int32_t> StripHeights(const TBigBitmap& big) {
  std::vector<int32_t> h;
  for (const auto& b : big.Bitmaps()) h.push_back(b->Height());
  return h;
}

std::vector<RGBQUAD> ColorTableOf(const TBitmap& b) {
  std::vector<RGBQUAD> t(256);
  // GetDIBColorTable returns how many entries it copied, and the vector is trimmed to that count,
  // so a 200-entry table compares as 200 entries rather than 256.
  t.resize(GetDIBColorTable(b, 0, 256, t.data()));
  return t;
}

// The block is movable, as clipboard blocks are, and must be locked to copy in; an empty input
// gives a zero-size block with nothing copied.
HGLOBAL BlockOf(const Bytes& b) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, b.size());
  if (h != 0 && !b.empty()) {
    std::memcpy(GlobalLock(h), b.data(), b.size());
    GlobalUnlock(h);
  }
  return h;
}
// Copies the block's full allocated size, so the caller's size expectations include any slack the
// allocator reports.
Bytes BytesOf(HGLOBAL h) {
  const size_t n = GlobalSize(h);
  const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  Bytes b(p, p + n);
  GlobalUnlock(h);
  return b;
}
// A packed DIB: the file without its 14-byte header.
Bytes Packed(const Bytes& file) { return Bytes(file.begin() + 14, file.end()); }

// The message of the exception Action raises ("" when none).
std::string ErrorOf(const std::function<void()>& action) {
  // Only std::exception is caught; anything else escapes and fails the test, and "" means the
  // action returned normally.
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A small picture that a failed operation must leave in place.
struct Snapshot {
  // Width, height, format, strip count and every row, enough to tell whether a refused operation
  // changed anything.
  int32_t Width, Height;
  TBBPixelFormat Format;
  size_t Strips;
  Bytes Rows;
};
Snapshot Snap(TBigBitmap& big) {
  Snapshot s{big.Width(), big.Height(), big.BBPixelFormat(), big.Bitmaps().size(), {}};
  const int64_t stride = StrideOf(big.Width(), TBigBitmap::GetPixelBits(big.BBPixelFormat()));
  // The strip check is needed because a graphic can report a non-zero height with no strips, and
  // GetScanline raises on a graphic without strips; Rows then stays empty.
  for (int32_t r = 0; r < big.Height() && !big.Bitmaps().empty(); ++r)
    s.Rows.insert(s.Rows.end(), big.GetScanline(r), big.GetScanline(r) + stride);
  return s;
}
// Compares a fresh snapshot field by field so a failure names the field that changed, not just
// that something did.
void ExpectSame(const Snapshot& a, TBigBitmap& big) {
  const Snapshot b = Snap(big);
  EXPECT_EQ(a.Width, b.Width);
  EXPECT_EQ(a.Height, b.Height);
  EXPECT_EQ(a.Format, b.Format);
  EXPECT_EQ(a.Strips, b.Strips);
  EXPECT_EQ(a.Rows, b.Rows);
}

// Every test must leave the palette and global handle tables as it found them.
class BigBitmapTest : public ::testing::Test {
 protected:
  // Handle counts are taken before each test so TearDown can see a leak or a double free as a
  // changed count.
  void SetUp() override {
    FPalettes = PaletteHandleCount();
    FGlobals = GlobalHandleCount();
  }
  void TearDown() override {
    Clipboard().Clear();  // frees the blocks the clipboard handed out
    EXPECT_EQ(FPalettes, PaletteHandleCount()) << "palette handles leaked or freed twice";
    EXPECT_EQ(FGlobals, GlobalHandleCount()) << "global handles leaked";
  }
  // Palette and global-memory handle counts seen at SetUp, compared again at TearDown.
  int32_t FPalettes = 0;
  int32_t FGlobals = 0;
};

// A 1,000 x 6,000 24-bit picture (three strips of 2,796, 2,796 and 408 rows),
// each strip's rows filled with its own grey, shared by the tests that only
// read it.
class ThreeStrips : public BigBitmapTest {
 protected:
  // One grey per strip; row r belongs to strip r / 2796, so rows 0 to 2795 get 0x10, rows 2796 to
  // 5591 get 0x80 and the rest 0xF0.
  static constexpr uint8_t kGrey[3] = {0x10, 0x80, 0xF0};
  // The picture is built once for the whole suite because its 18 MB of rows would be costly to
  // rebuild per test, so tests here must restore anything they change.
  static void SetUpTestSuite() {
    Big = new TBigBitmap;
    // Format code 3 is 24-bit; a 3,000-byte row gives strips of 2,796 rows, the most rows that fit
    // in 8,388,608 bytes, so 6,000 rows split as 2,796 + 2,796 + 408.
    Big->SetBitmaps(1000, 6000, 3);
    // Fills all 3,000 bytes of each row, 1,000 pixels of three bytes.
    for (int32_t r = 0; r < 6000; ++r) std::memset(Big->GetScanline(r), kGrey[r / 2796], 3000);
  }
  static void TearDownTestSuite() {
    delete Big;
    Big = nullptr;
  }
  static TBigBitmap* Big;
};
TBigBitmap* ThreeStrips::Big = nullptr;

// ---------------------------------------------------------------------------
// Strips and rows

TEST_F(ThreeStrips, StripArithmeticPlacesEveryRow) {
  // Full strips first and the remainder last; every strip keeps the picture's width and format.
  EXPECT_EQ(StripHeights(*Big), (std::vector<int32_t>{2796, 2796, 408}));
  for (const auto& strip : Big->Bitmaps()) {
    EXPECT_EQ(strip->PixelFormat(), pf24bit);
    EXPECT_EQ(strip->Width(), 1000);
  }
  // Row 5,600 is row 8 of the third strip; the strip edges map as well.
  EXPECT_EQ(Big->GetScanline(5600), Big->Bitmaps()[2]->ScanLine(8));
  // Rows 2,795 and 2,796 sit on either side of the first strip edge, so an off-by-one in the
  // division would show here.
  EXPECT_EQ(Big->GetScanline(2795), Big->Bitmaps()[0]->ScanLine(2795));
  EXPECT_EQ(Big->GetScanline(2796), Big->Bitmaps()[1]->ScanLine(0));
  EXPECT_EQ(Big->GetScanline(5999), Big->Bitmaps()[2]->ScanLine(407));
  // Both ends are checked: 6,000 is one past the last row, and -1 must be refused rather than
  // taken as a negative strip index.
  EXPECT_EQ(ErrorOf([&] { Big->GetScanline(6000); }), "TBigBitmap.GetScanline: Index is out of Range");
  EXPECT_EQ(ErrorOf([&] { Big->GetScanline(-1); }), "TBigBitmap.GetScanline: Index is out of Range");
}

// Each case pairs a width with the format that reaches the limit: accepted strides top out at
// 65,276 bytes, and one pixel more rounds up to 65,280 and is refused.
TEST_F(BigBitmapTest, SizingChecksWidthLimitsAndArguments) {
  struct Case {
    int32_t W, H;
    TBBPixelFormat Format;
    const char* Error;  // "" when accepted
  } cases[] = {
      {21758, 1, 3, ""},
      {21759, 1, 3, "TBigBitmap.SetBitmaps: Too Big Width or Too Many Pixel Bits"},
      {65276, 1, 2, ""},
      {65277, 1, 2, "TBigBitmap.SetBitmaps: Too Big Width or Too Many Pixel Bits"},
      {130552, 1, 1, ""},
      {522208, 1, 0, ""},
      {522209, 1, 0, "TBigBitmap.SetBitmaps: Too Big Width or Too Many Pixel Bits"},
      {-1, 1, 3, "TBigBitmap.SetBitmaps: Negative Width"},
      {1, -1, 3, "TBigBitmap.SetBitmaps: Negative Height"},
      {1, 1, 4, "TBigBitmap.GetPixelBits: Invalid Pixel Format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " format " << int{c.Format});
    TBigBitmap big;
    // A small 3 x 2 4-bit picture is set first so a refused call can be checked against it.
    big.SetBitmaps(3, 2, 1);
    const Snapshot before = Snap(big);
    EXPECT_EQ(ErrorOf([&] { big.SetBitmaps(c.W, c.H, c.Format); }), c.Error);
    // A refused call must leave width, height, format, strips and rows as they were, including
    // when the format code itself is invalid.
    if (*c.Error != '\0') {
      ExpectSame(before, big);
    } else {
      EXPECT_EQ(big.Width(), c.W);
      EXPECT_EQ(big.Bitmaps().size(), 1u);
      // An accepted width gives a single strip whose row length is the padded stride, e.g. 21,758
      // pixels at 24 bits give 65,274 bytes padded to 65,276.
      EXPECT_EQ(big.Bitmaps()[0]->RowBytes(), StrideOf(c.W, TBigBitmap::GetPixelBits(c.Format)));
    }
  }
}

// The default format code is 2, 8-bit; a zero width then yields no strips while the height and the
// new format are still kept.
TEST_F(BigBitmapTest, ZeroSizeHasNoStripsAndKeepsTheOtherValue) {
  TBigBitmap big;
  EXPECT_EQ(big.BBPixelFormat(), 2);
  big.SetBitmaps(0, 7, 3);
  EXPECT_TRUE(big.Empty());
  EXPECT_TRUE(big.Bitmaps().empty());
  EXPECT_EQ(big.Height(), 7);
  EXPECT_EQ(big.BBPixelFormat(), 3);
  // With no strips there is no palette handle to report, and saving writes no bytes at all.
  EXPECT_EQ(big.GetPalette(), 0u);
  EXPECT_EQ(ErrorOf([&] { big.GetScanline(0); }), "TBigBitmap.GetScanline: No Bitomaps");
  EXPECT_TRUE(Saved(big).empty());
}

// SetWidth keeps height and format but replaces the content with a white picture, and marks the
// graphic modified even after Modified was cleared.
TEST_F(BigBitmapTest, SetWidthGivesAWhitePictureOfTheNewWidth) {
  TBigBitmap big;
  Load(big, PatternBmp(4, 3, 24, 0));
  big.SetModified(false);
  big.SetWidth(5);
  EXPECT_TRUE(big.Modified());
  EXPECT_EQ(big.Width(), 5);
  EXPECT_EQ(big.Height(), 3);
  EXPECT_EQ(big.BBPixelFormat(), 3);
  for (int32_t r = 0; r < 3; ++r)
    for (int x = 0; x < 15; ++x) ASSERT_EQ(big.GetScanline(r)[x], 0xFF) << r << "," << x;
  // On a palette format white is the table entry nearest white.
  big.SetBBPixelFormat(0);
  // Five 1-bit pixels occupy the top five bits of the first byte, so 0xF8 masks exactly them and
  // ignores the padding bits.
  EXPECT_EQ(big.GetScanline(2)[0] & 0xF8, 0xF8);
}

// Codes 0 to 3 stand for 1, 4, 8 and 24 bits in both directions; every other code or pixel format
// raises its own named error.
TEST_F(BigBitmapTest, PixelFormatCodesMapBothWays) {
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf24bit};
  const int32_t bits[] = {1, 4, 8, 24};
  for (TBBPixelFormat f = 0; f < 4; ++f) {
    EXPECT_EQ(BBPixelFormatToPixelFormat(f), formats[f]);
    EXPECT_EQ(PixelFormatToBBPixelFormat(formats[f]), f);
    EXPECT_EQ(TBigBitmap::GetPixelBits(f), bits[f]);
  }
  EXPECT_EQ(ErrorOf([] { BBPixelFormatToPixelFormat(4); }), "BBPixelFormatToPixelFormat: Invalid Pixel Format");
  for (TPixelFormat pf : {pfDevice, pf15bit, pf16bit, pf32bit})
    EXPECT_EQ(ErrorOf([&] { PixelFormatToBBPixelFormat(pf); }), "PixelFormatToBBPixelFormat: Invalid Pixel Format");
  // GetPixelBits checks the code itself, so 255 is refused by it without reaching the conversion
  // functions.
  EXPECT_EQ(ErrorOf([] { TBigBitmap::GetPixelBits(255); }), "TBigBitmap.GetPixelBits: Invalid Pixel Format");
}

// ---------------------------------------------------------------------------
// BMP streams

TEST_F(BigBitmapTest, BottomUpAndTopDownLoadToTheSameRowsAcrossStrips) {
  // 1,000 x 2,801 24-bit: two strips, the second of 5 rows.
  const int32_t w = 1000, h = 2801;
  // 3,000 bytes per row for 1,000 pixels at 24 bits; 2,801 rows is one full strip of 2,796 plus 5.
  const Bytes expected = PatternRows(3000, h);
  for (bool bottomUp : {true, false}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    TBigBitmap big;
    Load(big, PatternBmp(w, h, 24, 0, bottomUp));
    // The strip split depends only on size, not on the file's row order, so both loads must split
    // the same way.
    EXPECT_EQ(StripHeights(big), (std::vector<int32_t>{2796, 5}));
    EXPECT_EQ(FirstDifferentRow(big, expected), -1);
    // The last strip holds the last rows.
    EXPECT_EQ(std::memcmp(big.Bitmaps()[1]->ScanLine(4), expected.data() + (h - 1) * 3000, 3000), 0);
  }
}

// Each format is loaded top-down, saved, and loaded again; a saved file is always bottom-up with a
// 40-byte header and only as many table entries as the picture has.
TEST_F(BigBitmapTest, SaveAndLoadKeepRowsFormatSizeAndColourTable) {
  struct Case {
    uint16_t Bits;
    int32_t Width;
    uint32_t Colors;
    TBBPixelFormat Format;
  } cases[] = {
      {1, 8000, 2, 0},   // stride 1,000
      {4, 2000, 16, 1},  // stride 1,000
      {8, 1000, 200, 2}, // a short colour table must stay short
      {24, 1000, 0, 3},  // stride 3,000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bits << " bits");
    const int64_t s = StrideOf(c.Width, c.Bits);
    // One strip holds 8,388,608 / s rows, so three more rows force a second strip, e.g. 8,391 rows
    // for stride 1,000.
    const int32_t h = static_cast<int32_t>(8388608 / s + 3);  // two strips
    const Bytes rows = PatternRows(s, h);
    TBigBitmap first;
    Load(first, PatternBmp(c.Width, h, c.Bits, c.Colors, false));
    ASSERT_EQ(first.Bitmaps().size(), 2u);
    EXPECT_EQ(first.BBPixelFormat(), c.Format);

    const Bytes file = Saved(first);
    // 14-byte file header, 40-byte info header, then four bytes per colour entry; 24-bit pictures
    // save no table.
    const uint32_t offBits = 54 + 4 * c.Colors;
    ASSERT_EQ(static_cast<int64_t>(file.size()), offBits + s * h);
    EXPECT_EQ(Get16(file, 0), BMP_SIGNATURE);
    // bfSize must equal the whole saved length, and the reserved fields at offset 6 must be zero.
    EXPECT_EQ(Get32(file, 2), file.size());
    EXPECT_EQ(Get32(file, 6), 0u);
    EXPECT_EQ(Get32(file, 10), offBits);
    EXPECT_EQ(Get32(file, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(Get32(file, 18)), c.Width);
    EXPECT_EQ(static_cast<int32_t>(Get32(file, 22)), h);  // positive: bottom-up
    EXPECT_EQ(Get16(file, 26), 1);
    EXPECT_EQ(Get16(file, 28), c.Bits);
    EXPECT_EQ(Get32(file, 30), BI_RGB);
    // Offset 46 is the colours-used field, written as the real count so a 200-entry table is not
    // padded to 256.
    EXPECT_EQ(Get32(file, 46), c.Colors);
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + offBits), Table(c.Colors));
    // The first row in the file is the picture's last.
    EXPECT_EQ(std::memcmp(file.data() + offBits, rows.data() + (h - 1) * s, static_cast<size_t>(s)), 0);

    TBigBitmap second;
    Load(second, file);
    EXPECT_EQ(second.Width(), c.Width);
    EXPECT_EQ(second.Height(), h);
    EXPECT_EQ(second.BBPixelFormat(), c.Format);
    EXPECT_EQ(StripHeights(second), StripHeights(first));
    EXPECT_EQ(FirstDifferentRow(second, rows), -1);
    // The second strip of the reloaded picture must carry the same table as the first strip of the
    // original, so the table reaches every strip, not only the first.
    EXPECT_EQ(ColorTableOf(*second.Bitmaps()[1]), ColorTableOf(*first.Bitmaps()[0]));
    EXPECT_EQ(ColorTableOf(*second.Bitmaps()[0]).size(), c.Colors);
  }
}

// Formats the strips cannot hold are converted on load: 16 and 32 bits become 24-bit, run-length
// 8-bit becomes plain 8-bit rows.
TEST_F(BigBitmapTest, SixteenAndThirtyTwoBitAndRunLengthPicturesLoadAsPlainRows) {
  // 2 x 1, 16-bit 5-5-5: white and pure blue.
  Bytes px16;
  // 0x7FFF sets all three 5-bit channels, which expands to 255 in each byte; 0x001F sets only
  // blue, giving bytes 255, 0, 0 in blue-green-red order.
  Put16(px16, 0x7FFF);
  Put16(px16, 0x001F);
  // 3 x 2 RLE8: row 0 (bottom) three of index 5, row 1 two of index 9.
  const Bytes rle = {3, 5, 0, 0, 2, 9, 0, 0, 0, 1};
  struct Case {
    Bytes File;
    TBBPixelFormat Format;
    Bytes Rows;  // top row first, stride bytes each
  } cases[] = {
      {BmpFile(InfoHeader(2, 1, 16), px16), 3, {255, 255, 255, 255, 0, 0, 0, 0}},
      {BmpFile(InfoHeader(1, 1, 32), {1, 2, 3, 99}), 3, {1, 2, 3, 0}},
      {BmpFile(Cat({InfoHeader(3, 2, 8, BI_RLE8, 16), Table(16)}), rle), 2, {9, 9, 0, 0, 5, 5, 5, 0}},
      {BmpFile(Cat({CoreHeader(1, 1, 24)}), {7, 8, 9, 0}), 3, {7, 8, 9, 0}},
  };
  // Expected rows are top first with padding, e.g. 2 pixels at 24 bits give stride 8, the last two
  // bytes zero; the 32-bit case drops its fourth byte 99.
  for (const Case& c : cases) {
    TBigBitmap big;
    Load(big, c.File);
    EXPECT_EQ(big.BBPixelFormat(), c.Format);
    EXPECT_EQ(FirstDifferentRow(big, c.Rows), -1);
  }
}

TEST_F(BigBitmapTest, ZeroWidthOrHeightLoadsAsAnEmptyGraphic) {
  // An 8-bit picture is loaded first so that a later zero-area load must really replace it, with
  // the format taken from the new 24-bit header.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
    TBigBitmap big;
    Load(big, PatternBmp(3, 3, 8, 256));
    // No pixel bytes follow, since a zero width or height announces an empty pixel area.
    Load(big, BmpFile(InfoHeader(w, h, 24), {}));
    EXPECT_TRUE(big.Empty());
    EXPECT_TRUE(big.Bitmaps().empty());
    EXPECT_EQ(big.Width(), w);
    EXPECT_EQ(big.Height(), h);
    EXPECT_EQ(big.BBPixelFormat(), 3);
  }
}

// Hostile stream inputs: each is refused with its error and the previous
// picture stays as it was.
TEST_F(BigBitmapTest, HostileStreamsAreRefusedAndKeepThePicture) {
  // Four bytes are one padded row of a 1 x 1 8-bit picture.
  const Bytes pixels8(4, 1);
  Bytes negativeArea = BmpFile(Cat({InfoHeader(1, 1, 8), Table(256)}), pixels8);
  // bfSize of 10 is far below bfOffBits of 1,078, so size minus offset would be negative.
  negativeArea[2] = 10;  // bfSize below bfOffBits
  negativeArea[3] = negativeArea[4] = negativeArea[5] = 0;
  Bytes areaPastEnd = BmpFile(InfoHeader(1, 1, 24), {1, 2, 3, 0});
  // Raising bfSize by 8 announces eight more pixel bytes than the stream holds.
  areaPastEnd[2] += 8;  // the announced area runs past the stream
  // A 16-bit bit-fields file whose first mask is zero, followed by the green mask 0x3E0, the blue
  // mask 0x1F and one padded row of pixel data.
  Bytes zeroMask = BmpFile(InfoHeader(1, 1, 16, BI_BITFIELDS), {0, 0, 0, 0, 0xE0, 3, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* Name;
    Bytes File;
    const char* Error;
  } cases[] = {
      {"bad signature", Bytes{'B', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0},
       "LoadDIBFromStream: File type is invalid"},
      {"truncated header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0}, "Stream read error"},
      {"header above the record", BmpFile(InfoHeader(1, 1, 24, BI_RGB, 0, 2000), Bytes(4, 0)),
       "LoadDIBFromStream: Invalid Bitmap Header Size"},
      {"negative pixel area", negativeArea, "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"pixel area past the stream", areaPastEnd, "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"pixel area below height x stride", BmpFile(InfoHeader(2, 2, 24), Bytes(12, 0)),
       "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"negative width", BmpFile(InfoHeader(-1, 1, 24), Bytes(4, 0)), "LoadDIBFromStream: Invalid Width"},
      {"height INT_MIN", BmpFile(InfoHeader(1, INT32_MIN, 24), Bytes(4, 0)), "LoadDIBFromStream: Invalid Height"},
      {"stride beyond 32 bits", BmpFile(InfoHeader(INT32_MAX, 1, 32), Bytes(4, 0)), "LoadDIBFromStream: Too Big Width"},
      {"24-bit stride 65,280", BmpFile(InfoHeader(21759, 1, 24), Bytes(65280, 0)),
       "TBigBitmap.LoadFromStream: Too Big Width or Too Many Pixel Bits"},
      {"16-bit picture too wide once 24-bit", BmpFile(InfoHeader(21759, 1, 16), Bytes(43520, 0)),
       "TBigBitmap.LoadFromStream: Too Big Width or Too Many Pixel Bits"},
      {"RLE above 2^28 pixels", BmpFile(Cat({InfoHeader(16385, 16385, 8, BI_RLE8), Table(256)}), {0, 1}),
       "LoadDIBFromStream: Too Many Pixels"},
      {"RLE8 without end", BmpFile(Cat({InfoHeader(4, 2, 8, BI_RLE8), Table(256)}), {2, 7, 0, 0}),
       "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
      {"RLE8 run past the row", BmpFile(Cat({InfoHeader(4, 2, 8, BI_RLE8), Table(256)}), {5, 7, 0, 1}),
       "Convert8BitRLETo8BitRGB: Bad RLE Data 4"},
      {"RLE8 delta past the picture", BmpFile(Cat({InfoHeader(4, 2, 8, BI_RLE8), Table(256)}), {0, 2, 0, 3, 0, 1}),
       "Convert8BitRLETo8BitRGB: Bad RLE Data 2"},
      {"RLE4 absolute run past the row",
       BmpFile(Cat({InfoHeader(4, 1, 4, BI_RLE4), Table(16)}), {0, 6, 0x12, 0x34, 0x56, 0, 0, 1}),
       "Convert4BitRLETo4BitRGB: Bad RLE Data 7"},
      {"RLE4 absolute run past the data", BmpFile(Cat({InfoHeader(8, 1, 4, BI_RLE4), Table(16)}), {0, 8, 0x12}),
       "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data"},
      {"bit fields on 8 bits", BmpFile(Cat({InfoHeader(1, 1, 8, BI_BITFIELDS), Table(3), Table(256)}), pixels8),
       "LoadDIBFromStream: Invalid Compression"},
      {"compression 4", BmpFile(InfoHeader(1, 1, 24, 4), Bytes(4, 0)), "LoadDIBFromStream: Invalid Compression"},
      {"RLE8 on 4 bits", BmpFile(Cat({InfoHeader(2, 1, 4, BI_RLE8), Table(16)}), {0, 1}),
       "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination"},
      {"RLE4 on 24 bits", BmpFile(InfoHeader(1, 1, 24, BI_RLE4), {0, 1}),
       "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination"},
      {"RLE8 on 16 bits", BmpFile(InfoHeader(1, 1, 16, BI_RLE8), {0, 1, 0, 0}),
       "ConvertBitfieldsTo24Bit: Invalid Bitcount & Compression Combination"},
      {"zero mask", zeroMask, "TBigBitmap.LoadFromStream: Invalid Masks"},
      {"info bit count 2", BmpFile(Cat({InfoHeader(1, 1, 2, BI_RGB, 4), Table(4)}), Bytes(4, 0)),
       "LoadDIBFromStream: Invalid BitCout"},
  };
  // Every case starts from the same 5 x 3 4-bit picture, and checks the error text, that the
  // picture is unchanged, and that the palette handle is still the same one, so a failed load
  // neither replaces nor frees it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBigBitmap big;
    Load(big, PatternBmp(5, 3, 4, 16));
    const HPALETTE palette = big.GetPalette();
    const Snapshot before = Snap(big);
    EXPECT_EQ(ErrorOf([&] { Load(big, c.File); }), c.Error);
    ExpectSame(before, big);
    EXPECT_EQ(big.GetPalette(), palette);
  }
}

// Sizes that would wrap a 32-bit field of a saved file or clipboard block.
TEST_F(BigBitmapTest, SavedSizesThatWouldWrapAreRefused) {
  // Prefix + Stride x Rows must not exceed Limit, and the product is formed in 64 bits so the
  // check itself cannot wrap.
  struct Case {
    int64_t Prefix, Stride, Rows, Limit;
    int64_t Size;  // -1: refused
  } cases[] = {
      {54, 65276, 65800, UINT32_MAX, -1},             // 4,295,160,854 bytes: past 4 GiB
      {54, 65276, 65795, UINT32_MAX, 54 + 65276LL * 65795},
      {54, 0, 0, UINT32_MAX, 54},
      {0, 1, UINT32_MAX, UINT32_MAX, UINT32_MAX},
      {1, 1, UINT32_MAX, UINT32_MAX, -1},
      {40, 1, INT32_MAX - 54, INT32_MAX - 14, INT32_MAX - 14},
      {40, 1, INT32_MAX - 53, INT32_MAX - 14, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Prefix << " + " << c.Stride << " x " << c.Rows);
    if (c.Size < 0) {
      EXPECT_EQ(ErrorOf([&] { CheckedImageSize("TBigBitmap.SaveToStream", c.Prefix, c.Stride, c.Rows, c.Limit); }),
                "TBigBitmap.SaveToStream: Too Big Picture");
    } else {
      EXPECT_EQ(CheckedImageSize("TBigBitmap.SaveToStream", c.Prefix, c.Stride, c.Rows, c.Limit), c.Size);
    }
  }
}

// ---------------------------------------------------------------------------
// Assignment

TEST_F(BigBitmapTest, AssignNilLeavesAnEmptyGraphic) {
  // Assigning null clears the strips but keeps the format code, here 1 from the 4-bit picture
  // loaded before.
  TBigBitmap big;
  Load(big, PatternBmp(3, 2, 4, 16));
  big.Assign(nullptr);
  EXPECT_TRUE(big.Empty());
  EXPECT_TRUE(big.Bitmaps().empty());
  EXPECT_EQ(big.BBPixelFormat(), 1);
  EXPECT_EQ(ErrorOf([&] { big.GetScanline(0); }), "TBigBitmap.GetScanline: No Bitomaps");
}

// Assign takes the source's rows after converting the source itself to 24-bit, which the test
// checks: the caller's bitmap is changed by the assignment.
TEST_F(BigBitmapTest, AssignFromAnEightBitBitmapGivesTwentyFourBitsAndConvertsTheSource) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  bmp.SetSize(3, 2);
  const RGBQUAD colors[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  bmp.SetColorTable(0, 3, colors);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) bmp.ScanLine(y)[x] = static_cast<uint8_t>((x + y) % 3);
  TBigBitmap big;
  big.Assign(&bmp);
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
  EXPECT_EQ(big.BBPixelFormat(), 3);
  EXPECT_EQ(big.Width(), 3);
  EXPECT_EQ(big.Height(), 2);
  // Each pixel must hold its table entry's colour in blue-green-red order, showing the indices
  // were resolved through the colour table.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const RGBQUAD& q = colors[(x + y) % 3];
      const uint8_t* p = big.GetScanline(y) + 3 * x;
      EXPECT_EQ(p[0], q.rgbBlue);
      EXPECT_EQ(p[1], q.rgbGreen);
      EXPECT_EQ(p[2], q.rgbRed);
    }
}

// Copies every strip and the 100-entry table, and sets Modified even though it was cleared just
// before.
TEST_F(BigBitmapTest, AssignFromABigBitmapGivesAnIndependentCopy) {
  TBigBitmap source;
  Load(source, PatternBmp(1000, 8392, 8, 100));  // two strips
  TBigBitmap copy;
  copy.SetModified(false);
  copy.Assign(&source);
  EXPECT_TRUE(copy.Modified());
  EXPECT_EQ(copy.Width(), 1000);
  EXPECT_EQ(copy.Height(), 8392);
  EXPECT_EQ(copy.BBPixelFormat(), 2);
  EXPECT_EQ(StripHeights(copy), StripHeights(source));
  EXPECT_EQ(ColorTableOf(*copy.Bitmaps()[1]).size(), 100u);
  const Bytes rows = PatternRows(1000, 8392);
  // The source's first and last rows are changed after the copy; the copy must still match the
  // pattern, so its strips share no memory with the source's.
  source.GetScanline(8391)[0] ^= 0xFF;
  source.GetScanline(0)[0] ^= 0xFF;
  EXPECT_EQ(FirstDifferentRow(copy, rows), -1);
  copy.Assign(&copy);  // self-assignment keeps the picture
  EXPECT_EQ(FirstDifferentRow(copy, rows), -1);
}

// Row 8,388 is the first row of the second strip for stride 1,000, so the three rows checked cover
// both strips and the last row.
TEST_F(BigBitmapTest, AssignToABitmapGivesTheWholePictureInItsFormat) {
  TBigBitmap big;
  Load(big, PatternBmp(1000, 8392, 8, 100));  // two strips
  TBitmap bmp;
  bmp.Assign(&big);
  EXPECT_EQ(bmp.PixelFormat(), pf8bit);
  EXPECT_EQ(bmp.Width(), 1000);
  ASSERT_EQ(bmp.Height(), 8392);
  EXPECT_EQ(ColorTableOf(bmp), ColorTableOf(*big.Bitmaps()[0]));
  for (int32_t r : {0, 8388, 8391}) EXPECT_EQ(std::memcmp(bmp.ScanLine(r), big.GetScanline(r), 1000), 0) << r;

  TBigBitmap empty;
  // Format code 0 with zero size: the target bitmap becomes empty and 1-bit.
  empty.SetBitmaps(0, 0, 0);
  bmp.Assign(&empty);
  EXPECT_TRUE(bmp.Empty());
  EXPECT_EQ(bmp.PixelFormat(), pf1bit);
}

// The source is 8-bit and stays 8-bit, so any 24-bit result comes from the graphic class's own
// bitmap, not from the source being converted in place.
TEST_F(BigBitmapTest, AssignFromThePictureFileClassesGivesTheirTwentyFourBitPicture) {
  // An 8-bit source, so the 24-bit result shows the conversion happened.
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  source.SetSize(7, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) source.ScanLine(y)[x] = static_cast<uint8_t>(x * 30 + y * 7);
  TJPEGImage jpeg;
  TGIFImage gif;
  TPNGObject png;
  TIcon icon;
  TRasterGraphic* const sources[] = {&jpeg, &gif, &png};
  for (TRasterGraphic* graphic : sources) {
    graphic->Assign(&source);
    TBigBitmap big;
    big.Assign(graphic);
    EXPECT_EQ(big.BBPixelFormat(), 3) << graphic->ClassName();
    ASSERT_EQ(big.Width(), 7) << graphic->ClassName();
    ASSERT_EQ(big.Height(), 5) << graphic->ClassName();
    // 21 bytes are 7 pixels of three bytes each, the row without its padding.
    for (int32_t y = 0; y < 5; ++y)
      EXPECT_EQ(std::memcmp(big.GetScanline(y), graphic->Bitmap().ScanLine(y), 21), 0) << graphic->ClassName() << y;
  }
  EXPECT_EQ(source.PixelFormat(), pf8bit) << "the picture classes copy the bitmap";
  // The icon class is not among the graphic's sources.
  icon.Assign(&source);
  TBigBitmap big;
  // An icon cannot be taken even though it holds the same picture, and the message names both
  // classes.
  EXPECT_EQ(ErrorOf([&] { big.Assign(&icon); }), "Cannot assign a TIcon to a TBigBitmap");
}

// An empty picture holds no graphic to copy from, and a picture cannot take the big graphic
// either, in both directions with the same message form.
TEST_F(BigBitmapTest, AssignmentsTheClassCannotTakeRaiseTheCannotAssignError) {
  TBigBitmap big;
  TPicture picture;  // holds no graphic
  EXPECT_EQ(ErrorOf([&] { big.Assign(&picture); }), "Cannot assign a TPicture to a TBigBitmap");
  EXPECT_EQ(ErrorOf([&] { picture.Assign(&big); }), "Cannot assign a TBigBitmap to a TPicture");
}

TEST_F(BigBitmapTest, AssignFromTheClipboardReadsItsDIB) {
  // An in-memory backend stands in for the system clipboard, so the test can later make opening
  // fail.
  auto backend = std::make_shared<TMemoryClipboardBackend>();
  Clipboard().SetBackend(backend);
  TBigBitmap source;
  Load(source, PatternBmp(5, 4, 8, 256));
  // The clipboard takes the picture as a DIB, and pasting reads it back into a new graphic with
  // the same rows and 8-bit format.
  Clipboard().Assign(&source);
  TBigBitmap pasted;
  pasted.Assign(&Clipboard());
  EXPECT_EQ(pasted.Width(), 5);
  EXPECT_EQ(pasted.BBPixelFormat(), 2);
  EXPECT_EQ(FirstDifferentRow(pasted, Snap(source).Rows), -1);

  // An empty clipboard: no block to read, the picture stays.
  Clipboard().Clear();
  const Snapshot before = Snap(pasted);
  // After Clear no DIB block exists, so the paste is refused and the earlier pasted picture must
  // be left as it was.
  EXPECT_EQ(ErrorOf([&] { pasted.Assign(&Clipboard()); }), "Invalid Clipbboard data");
  ExpectSame(before, pasted);
  // The clipboard was closed on every way out: the next use opens the
  // backend again (and meets its refusal).
  backend->RefuseOpen = true;
  // HasFormat must open the clipboard anew; the refusal proves the failed paste did not leave it
  // open.
  EXPECT_EQ(ErrorOf([] { Clipboard().HasFormat(CF_DIB); }), "Cannot open clipboard");
}

// ---------------------------------------------------------------------------
// Palettes

TEST_F(BigBitmapTest, SetPaletteGivesEveryStripACopyAndTakesTheHandle) {
  // SetPalette takes ownership of the handle it is given; each strip receives its own palette
  // built from the same entries.
  TBigBitmap big;
  Load(big, PatternBmp(1000, 8392, 8, 256));  // two strips
  const PALETTEENTRY entries[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  const HPALETTE given = CreatePaletteFromEntries(entries, 3);
  big.SetPalette(given);
  // DeleteObject failing shows the caller no longer holds a live handle it may free; TearDown's
  // handle count would catch a leak or a second free.
  EXPECT_FALSE(DeleteObject(given)) << "the handle passed in belongs to the graphic";
  for (const auto& strip : big.Bitmaps()) {
    const std::vector<RGBQUAD> t = ColorTableOf(*strip);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2], (RGBQUAD{9, 8, 7, 0}));
  }
  // Distinct handles per strip, so freeing one strip's palette cannot free another's.
  EXPECT_NE(big.Bitmaps()[0]->GetPalette(), big.Bitmaps()[1]->GetPalette());

  // The graphic's own palette (the first strip's) handed back in: every
  // strip must still get its entries, so the strips' tables are changed
  // first (which leaves the palettes as they are).
  const RGBQUAD other[3] = {};
  // The tables are zeroed while the palettes are kept, so if SetPalette skipped strips because the
  // handle is already their own, the zeros would show.
  for (const auto& strip : big.Bitmaps()) SetDIBColorTable(*strip, 0, 3, other);
  const HPALETTE own = big.GetPalette();
  big.SetPalette(own);
  for (const auto& strip : big.Bitmaps()) {
    const std::vector<RGBQUAD> t = ColorTableOf(*strip);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2], (RGBQUAD{9, 8, 7, 0}));
  }
  PALETTEENTRY e{};
  // The graphic's own palette must still be valid after being handed back to itself, with entry 2
  // still blue 9.
  EXPECT_EQ(GetPaletteEntries(big.GetPalette(), 2, 1, &e), 1u);
  EXPECT_EQ(e.peBlue, 9);

  // Without strips the handle is still taken.
  TBigBitmap empty;
  // Even with no strips to give it to, the graphic takes the handle, so the caller must not free
  // it.
  const HPALETTE lone = CreatePaletteFromEntries(entries, 1);
  empty.SetPalette(lone);
  EXPECT_FALSE(DeleteObject(lone));
}

// ---------------------------------------------------------------------------
// Drawing and the strip canvas

TEST_F(ThreeStrips, DrawGivesEachStripItsBandWithoutGapOrOverlap) {
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(4, 600);
  // Each strip is stretched into its own band; band edges follow the strip's first row scaled by
  // 600 / 6,000.
  target.Canvas().StretchDraw(Rect(0, 0, 4, 600), *Big);
  // Band edges t x 600 div 6,000: 0-279, 279-559, 559-600.
  for (int32_t y = 0; y < 600; ++y) {
    // 2,796 x 600 / 6,000 = 279.6 truncates to 279, and 5,592 x 600 / 6,000 = 559.2 to 559, so no
    // target row is left out or drawn twice.
    const uint8_t want = y < 279 ? kGrey[0] : y < 559 ? kGrey[1] : kGrey[2];
    ASSERT_EQ(target.ScanLine(y)[0], want) << "row " << y;
    // Byte 11 is the last byte of the fourth pixel, so each band must span the full target width.
    ASSERT_EQ(target.ScanLine(y)[11], want) << "row " << y;
  }
  // An empty rectangle draws nothing.
  TBitmap untouched;
  untouched.SetPixelFormat(pf24bit);
  untouched.SetSize(2, 2);
  // A zero-height and a zero-width rectangle must both leave the white target untouched.
  Big->Draw(untouched.Canvas(), Rect(0, 0, 2, 0));
  Big->Draw(untouched.Canvas(), Rect(1, 0, 1, 2));
  for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(untouched.ScanLine(y)[0], 0xFF);
}

TEST_F(ThreeStrips, StripCanvasCarriesAttributesAndShiftsOrigins) {
  // The canvas belongs to the shared picture, so every attribute changed here is reset at the end
  // of the test.
  TBigBitmapCanvas& canvas = Big->Canvas();
  EXPECT_EQ(canvas.Owner, Big);
  EXPECT_EQ(canvas.CopyMode, SRCCOPY);
  EXPECT_EQ(canvas.TextFlags, 0);
  canvas.Pen().Color = RGB(200, 0, 0);
  canvas.Brush().Color = RGB(0, 0, 200);
  canvas.Font().Height = -20;
  canvas.TextFlags = 4;
  // PrepareStrips copies pen, brush, font and text flags into each strip's canvas and moves each
  // strip's window origin down by the strip's first row, so picture coordinates land in the right
  // strip.
  canvas.PrepareStrips();
  for (size_t i = 0; i < 3; ++i) {
    TCanvas& c = Big->Bitmaps()[i]->Canvas();
    EXPECT_EQ(c.WindowOrg(), Point(0, static_cast<int32_t>(2796 * i)));
    EXPECT_EQ(c.Pen().Color, RGB(200, 0, 0));
    EXPECT_EQ(c.Brush().Color, RGB(0, 0, 200));
    EXPECT_EQ(c.Font().Height, -20);
    EXPECT_EQ(c.TextFlags, 4);
  }
  // A copy, not a share: changing the strip's pen leaves the canvas's.
  Big->Bitmaps()[0]->Canvas().Pen().Color = clBlack;
  EXPECT_EQ(canvas.Pen().Color, RGB(200, 0, 0));
  // After a MoveTo every strip's origin reads (0, 0) again and every strip holds the same pen
  // position, in picture coordinates.
  canvas.MoveTo(5, 3000);
  for (const auto& strip : Big->Bitmaps()) {
    EXPECT_EQ(strip->Canvas().WindowOrg(), Point(0, 0));
    EXPECT_EQ(strip->Canvas().PenPos(), Point(5, 3000));
  }
  // Restores the defaults so other tests sharing the suite's picture see a fresh canvas.
  canvas.Pen() = TPen{};
  canvas.Brush() = TBrush{};
  canvas.Font() = TFont{};
  canvas.TextFlags = 0;
}

// ---------------------------------------------------------------------------
// The shifted stream

TEST_F(BigBitmapTest, ShiftedStreamReadsAcrossBothBlocks) {
  uint8_t header[14], body[50];
  for (int i = 0; i < 14; ++i) header[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 50; ++i) body[i] = static_cast<uint8_t>(100 + i);
  // Presents a 14-byte header block followed by a 50-byte body block as one 64-byte stream.
  TShiftedMemoryStream s(header, 14, body, 50);
  EXPECT_EQ(s.Size(), 64);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Seek(10, soFromBeginning), 10);
  uint8_t out[100];
  std::memset(out, 0xEE, sizeof out);
  // From position 10, a read of 100 returns only the 54 bytes left: 4 from the header block, then
  // all 50 from the body.
  EXPECT_EQ(s.Read(out, 100), 54);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{10, 11, 12, 13}));
  EXPECT_EQ(Bytes(out + 4, out + 54), Bytes(body, body + 50));
  EXPECT_EQ(out[54], 0xEE) << "exactly n bytes are copied";
  EXPECT_EQ(s.Read(out, 100), 0);

  struct Case {
    int32_t Offset;
    uint16_t Origin;
    int32_t Position, Count, Read;
  } cases[] = {
      {0, soFromEnd, 64, 10, 0},
      {-4, soFromEnd, 60, 10, 4},
      {20, soFromBeginning, 20, 5, 5},
      {7, soFromCurrent, 27, 3, 3},   // from 20
      {-30, soFromBeginning, -30, 5, 0},
      {5, 3, -30, 5, 0},              // unknown origin: unchanged
      {100, soFromBeginning, 100, 5, 0},
      {3, soFromBeginning, 3, -1, 0},
      {3, soFromBeginning, 3, 0, 0},
  };
  // Cases run in order from position 20 and each seek starts where the last read left off, except
  // soFromCurrent cases, which reset to 20 first.
  s.SetPosition(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Offset << " from " << c.Origin);
    if (c.Origin == soFromCurrent) s.SetPosition(20);
    // Seeks are not clamped: the position may go negative or past the end, and a read there
    // returns 0 without moving it.
    EXPECT_EQ(s.Seek(c.Offset, c.Origin), c.Position);
    EXPECT_EQ(s.Read(out, c.Count), c.Read);
    EXPECT_EQ(s.Position(), c.Position + c.Read);
  }
}

TEST_F(BigBitmapTest, ShiftedStreamWritesNeverPassTheBodyBlock) {
  uint8_t header[14] = {}, body[20];
  std::memset(body, 0xAA, sizeof body);
  // The stream's size is 14 + 10 = 24, so body bytes 10 to 19 lie outside it and must never be
  // written.
  TShiftedMemoryStream s(header, 14, body, 10);  // body bytes 10.. lie outside
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  s.SetPosition(12);
  // From position 12 a write of 5 puts 2 bytes at the end of the header block and 3 at the start
  // of the body.
  EXPECT_EQ(s.Write(data, 5), 5);
  EXPECT_EQ(header[12], 1);
  EXPECT_EQ(header[13], 2);
  EXPECT_EQ(Bytes(body, body + 3), (Bytes{3, 4, 5}));
  s.SetPosition(20);
  // Position 20 is body offset 6, so only 4 of the 8 bytes fit before the stream's end, and body
  // byte 10 keeps its 0xAA.
  EXPECT_EQ(s.Write(data, 8), 4);
  EXPECT_EQ(Bytes(body + 6, body + 11), (Bytes{1, 2, 3, 4, 0xAA}));
  // At the end, at a negative position, or with a negative count, Write returns 0 without copying.
  EXPECT_EQ(s.Write(data, 1), 0);
  s.SetPosition(-1);
  EXPECT_EQ(s.Write(data, 1), 0);
  s.SetPosition(0);
  EXPECT_EQ(s.Write(data, -1), 0);
  s.SetPosition(24);
  // WriteBuffer turns the short write into an EWriteError instead of returning a count.
  EXPECT_THROW(s.WriteBuffer(data, 1), EWriteError) << "a short write is an error for WriteBuffer";
}

// ---------------------------------------------------------------------------
// The clipboard

TEST_F(BigBitmapTest, FileHeaderOffsetsFollowTheHeaderAndColourTable) {
  // BuildFileHeader derives bfOffBits from the block's header and table: 8-bit gives 14 + 40 + 256
  // x 4 = 1,078, 16-bit bit fields add three 4-byte masks for 66, and core tables use 3-byte
  // entries, so 1-bit core gives 14 + 12 + 6 = 32.
  struct Case {
    const char* Name;
    Bytes Block;
    int64_t OffBits;    // 0: refused
    const char* Error;  // when refused
  } cases[] = {
      {"8-bit, implied 256 colours", Cat({InfoHeader(1, 1, 8), Table(256), Bytes(4, 0)}), 1078, ""},
      {"16-bit bit fields, 40-byte header", Cat({InfoHeader(1, 1, 16, BI_BITFIELDS), Bytes(16, 0)}), 66, ""},
      {"24-bit core", Cat({CoreHeader(1, 1, 24), Bytes(4, 0)}), 26, ""},
      {"1-bit core", Cat({CoreHeader(1, 1, 1), Bytes(10, 0)}), 32, ""},
      {"4-bit info", Cat({InfoHeader(1, 1, 4), Table(16), Bytes(4, 0)}), 118, ""},
      {"V5 32-bit bit fields: masks in the header",
       Cat({InfoHeader(1, 1, 32, BI_BITFIELDS, 0, 124), Bytes(4, 0)}), 138, ""},
      {"8-bit with 3 colours used", Cat({InfoHeader(1, 1, 8, BI_RGB, 3), Table(3), Bytes(4, 0)}), 66, ""},
      {"planes 2 x 4 bits reads as 8", Cat({InfoHeader(1, 1, 4, BI_RGB, 0, 40, 2), Table(256)}), 1078, ""},
      {"2-bit, no colours used", Cat({InfoHeader(1, 1, 2), Bytes(64, 0)}), 0, "Invalid Clipbboard Data"},
      {"2-bit core", Cat({CoreHeader(1, 1, 2), Bytes(64, 0)}), 0, "Invalid Clipbboard Data"},
      {"16-bit core", Cat({CoreHeader(1, 1, 16), Bytes(64, 0)}), 0, "Invalid Clipbboard Data"},
      {"shorter than 12 bytes", Bytes{40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, 0, "Invalid Clipbboard data"},
      {"info header cut short", Prefix(InfoHeader(1, 1, 24), 30), 0, "Invalid Clipbboard data"},
      {"colour table cut short", Cat({InfoHeader(1, 1, 8), Table(100)}), 0, "Invalid Clipbboard data"},
      {"header size beyond the block", Cat({Patched32(InfoHeader(1, 1, 24), 0, 60), Bytes(4, 0)}), 0,
       "Invalid Clipbboard data"},
      {"huge colour count", Cat({InfoHeader(1, 1, 8, BI_RGB, 0xFFFFFFFF), Bytes(8, 0)}), 0, "Invalid Clipbboard data"},
      {"huge header size", Cat({Patched32(InfoHeader(1, 1, 24), 0, 0xFFFFFFF0u), Bytes(8, 0)}), 0,
       "Invalid Clipbboard data"},
      {"core header size beyond the block", Cat({Bytes{30, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0}, Bytes(4, 0)}), 0,
       "Invalid Clipbboard data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BITMAPFILEHEADER fh{};
    const int64_t blockSize = static_cast<int64_t>(c.Block.size());
    // The block size is passed in, so every read of the header and table is checked against the
    // block's real length.
    const std::string error = ErrorOf([&] { BuildFileHeader(c.Block.data(), blockSize, fh); });
    EXPECT_EQ(error, c.OffBits == 0 ? c.Error : "");
    if (c.OffBits != 0) {
      // Packed fields are copied out before the comparisons bind to them.
      const uint32_t type = fh.bfType, size = fh.bfSize, reserved = fh.bfReserved1 | fh.bfReserved2,
                     offBits = fh.bfOffBits;
      EXPECT_EQ(type, BMP_SIGNATURE);
      // bfSize is the packed block plus the 14-byte file header.
      EXPECT_EQ(size, c.Block.size() + 14);
      EXPECT_EQ(reserved, 0u);
      EXPECT_EQ(offBits, c.OffBits);
    }
  }
}

// Hostile or unusable clipboard blocks: refused, the picture stays.
TEST_F(BigBitmapTest, HostileClipboardDataIsRefusedAndKeepsThePicture) {
  // Each hostile block replaces a 5 x 3 24-bit picture; the good block is a valid 3 x 2 8-bit DIB
  // cut or changed per case.
  const Bytes good = Packed(PatternBmp(3, 2, 8, 256));
  struct Case {
    const char* Name;
    uint16_t Format;
    Bytes Block;
    bool FailLock;
    const char* Error;
  } cases[] = {
      {"not CF_DIB", CF_BITMAP, good, false, "Invalid Clipbboard Data"},
      {"11 bytes", CF_DIB, Prefix(good, 11), false, "Invalid Clipbboard data"},
      {"cannot be locked", CF_DIB, good, true, "Invalid Clipbboard data"},
      {"2-bit, no colours used", CF_DIB, Cat({InfoHeader(1, 1, 2), Bytes(64, 0)}), false, "Invalid Clipbboard Data"},
      {"2-bit with colours used", CF_DIB, Cat({InfoHeader(1, 1, 2, BI_RGB, 4), Table(4), Bytes(4, 0)}), false,
       "LoadDIBFromStream: Invalid BitCout"},
      {"colour table past the block", CF_DIB, Prefix(good, 600), false, "Invalid Clipbboard data"},
      {"rows past the block", CF_DIB, Prefix(good, good.size() - 1), false,
       "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"header size beyond the record", CF_DIB, Cat({InfoHeader(1, 1, 24, BI_RGB, 0, 1200), Bytes(8, 0)}), false,
       "LoadDIBFromStream: Invalid Bitmap Header Size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBigBitmap big;
    Load(big, PatternBmp(5, 3, 24, 0));
    const Snapshot before = Snap(big);
    // A fresh block per case, freed at the end of the loop, so TearDown sees no extra global
    // handles.
    const HGLOBAL h = BlockOf(c.Block);
    // Makes only the next GlobalLock fail, so the graphic's own attempt to lock the block is the
    // one that fails.
    if (c.FailLock) GlobalFailNextLock();
    EXPECT_EQ(ErrorOf([&] { big.LoadFromClipboardFormat(c.Format, h, 0); }), c.Error);
    ExpectSame(before, big);
    // GlobalUnlock returning false means the lock count is already zero, so no error path left the
    // block locked.
    EXPECT_FALSE(GlobalUnlock(h)) << "the block is left unlocked";
    GlobalFree(h);
  }
  TBigBitmap big;
  // A null block handle is refused as invalid data rather than read.
  EXPECT_EQ(ErrorOf([&] { big.LoadFromClipboardFormat(CF_DIB, 0, 0); }), "Invalid Clipbboard data");
}

TEST_F(BigBitmapTest, ClipboardFormatRoundTripsAnEightBitPicture) {
  TBigBitmap empty;
  uint16_t format = 0;
  // The block is preset to a non-zero value so the test can see the empty graphic overwrite it
  // with 0 rather than leave it.
  HGLOBAL block = 123;
  HPALETTE palette = 0;
  empty.SaveToClipboardFormat(format, block, palette);
  EXPECT_EQ(format, CF_DIB);
  EXPECT_EQ(block, 0u);

  TBigBitmap big;
  Load(big, PatternBmp(7, 5, 8, 256));  // stride 8
  big.SaveToClipboardFormat(format, block, palette);
  EXPECT_EQ(format, CF_DIB);
  EXPECT_EQ(palette, 0u);
  ASSERT_NE(block, 0u);
  // 40-byte header, 256 four-byte entries, and 5 rows of stride 8 for 7 pixels at 8 bits.
  EXPECT_EQ(GlobalSize(block), 40u + 1024u + 8u * 5u);
  const Bytes packed = BytesOf(block);
  EXPECT_EQ(Get32(packed, 0), 40u);
  // Offset 32 of the info header is the colours-used field, written as 256.
  EXPECT_EQ(Get32(packed, 32), 256u);

  TBigBitmap back;
  // The block is read in place, so the test still owns it and frees it afterwards.
  back.LoadFromClipboardFormat(CF_DIB, block, 0);
  EXPECT_EQ(back.Width(), 7);
  EXPECT_EQ(back.Height(), 5);
  EXPECT_EQ(back.BBPixelFormat(), 2);
  EXPECT_EQ(FirstDifferentRow(back, PatternRows(8, 5)), -1);
  EXPECT_EQ(ColorTableOf(*back.Bitmaps()[0]), ColorTableOf(*big.Bitmaps()[0]));
  GlobalFree(block);
}

// Each case arranges one allocation or lock failure; SaveToClipboardFormat must raise and leave
// the block handle at 0, so nothing is handed out to leak.
TEST_F(BigBitmapTest, ClipboardSaveFailuresHandOutNoBlock) {
  TBigBitmap big;
  Load(big, PatternBmp(4, 4, 24, 0));
  struct Case {
    void (*Arrange)();
    const char* Error;
  } cases[] = {
      {GlobalFailNextAlloc, "Cannot Allocate Memory"},
      {GlobalFailNextLock, "Cannnot Lock Memory for CLipboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Error);
    uint16_t format = 0;
    HGLOBAL block = 0;
    HPALETTE palette = 0;
    c.Arrange();
    EXPECT_EQ(ErrorOf([&] { big.SaveToClipboardFormat(format, block, palette); }), c.Error);
    EXPECT_EQ(block, 0u);
  }
}

TEST_F(BigBitmapTest, RegisteredForTheDIBClipboardFormat) {
  // CF_DIB is registered to this class, so a picture loading that format creates a TBigBitmap to
  // hold it.
  EXPECT_EQ(TPicture::ClipboardFormatClass(CF_DIB), TBigBitmapClass());
  EXPECT_STREQ(TBigBitmapClass()->Name, "TBigBitmap");
  const HGLOBAL h = BlockOf(Packed(PatternBmp(2, 2, 24, 0)));
  TPicture picture;
  picture.LoadFromClipboardFormat(CF_DIB, h, 0);
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Graphic()->ClassName(), "TBigBitmap");
  EXPECT_EQ(picture.Width(), 2);
  GlobalFree(h);
}

}  // namespace
