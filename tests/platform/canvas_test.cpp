// Canvas drawing on bitmaps: fills, pen lines and polygons in their mixes,
// the nearest-pixel stretch behind Draw, StretchDraw and CopyRect, font
// sizes and the text rasteriser hook.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "tests/common/pictures.h"

namespace {

// Random bytes over every row (the format's unused bits included).
void FillRandom(TBitmap& b, uint32_t seed) {
  // The fixed seed makes each picture the same on every run. Every byte up to RowBytes is
  // overwritten, row padding and unused pixel bits included, so a later byte comparison also
  // catches writes outside a pixel's own bits.
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t i = 0; i < b.RowBytes(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
}

// Joins each row's full RowBytes bytes, padding included. Two results compare equal only if every
// stored bit matches, not just the visible colours.
std::vector<uint8_t> Pixels(const TBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.RowBytes());
  return out;
}

// Reads a 24-bit pixel stored blue, green, red and repacks it with RGB. It does not check the
// format or the coordinates, so callers pass pf24bit bitmaps and in-range points.
TColor Get24(const TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return RGB(p[2], p[1], p[0]);
}
// Writes in the same blue, green, red byte order that Get24 reads, so Set24 followed by Get24 on
// one pixel gives the colour back.
void Set24(TBitmap& b, int32_t x, int32_t y, TColor c) {
  uint8_t* p = b.ScanLine(y) + 3 * x;
  p[0] = GetBValue(c);
  p[1] = GetGValue(c);
  p[2] = GetRValue(c);
}

// Paints the background pixel by pixel through Set24 rather than the canvas, so tests start from a
// known picture that the code under test did not draw.
std::unique_ptr<TBitmap> Solid24(int32_t w, int32_t h, TColor c) {
  auto b = MakeBitmap(w, h, pf24bit);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) Set24(*b, x, y, c);
  return b;
}

// The pixel value as stored: index, 16-bit word or b | g << 8 | r << 16 (| x << 24).
uint32_t Value(const TBitmap& b, int32_t x, int32_t y) {
  // For 1-bit rows the leftmost pixel is the top bit: x = 3 reads (row[0] >> 4) & 1. In 4-bit rows
  // even x is the high nibble and odd x the low one. Every other format not listed falls to the
  // four-byte read.
  const uint8_t* row = b.ScanLine(y);
  switch (b.PixelFormat()) {
    case pf1bit: return (row[x / 8] >> (7 - x % 8)) & 1;
    case pf4bit: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    case pf8bit: return row[x];
    case pf15bit:
    case pf16bit: return row[2 * x] | row[2 * x + 1] << 8;
    case pf24bit: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    // The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more does
    // not land in the sign bit of a promoted int.
    default: return row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 | uint32_t{row[4 * x + 3]} << 24;
  }
}

// Formats a coordinate pair for failure messages.
std::string Where(int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Replaces the whole colour table (a palette sets its length too).
void SetTable(TBitmap& b, const std::vector<RGBQUAD>& colors) {
  // Each RGBQUAD becomes a PALETTEENTRY with zero flags. The assertion checks that installing the
  // palette makes the colour table exactly as long as the list given.
  std::vector<PALETTEENTRY> entries;
  for (const RGBQUAD& q : colors) entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  b.SetPalette(CreatePaletteFromEntries(entries.data(), static_cast<uint32_t>(entries.size())));
  ASSERT_EQ(b.ColorTableLength(), static_cast<int32_t>(colors.size()));
}
// Takes red, green, blue in reading order and stores them in RGBQUAD's blue, green, red field
// order, with a zero reserved byte.
RGBQUAD Q(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

// ---------------------------------------------------------------------------
// FillRect

TEST(CanvasFillRect, FillsTheDeviceRectangleClippedToTheBitmap) {
  // rect is in logical coordinates, and device = logical minus origin. With origin (10, 20), rect
  // (8, 21, 12, 30) becomes device (-2, 1, 2, 10), which clips to the 6 x 5 bitmap as (0, 1, 2,
  // 5). With origin (-2, -1), rect (0, 0, 2, 2) lands at (2, 1, 4, 3).
  struct Case {
    TPoint origin;
    TRect rect;
    TBrushStyle style;
    TRect filled;  // device pixels expected to change; empty = none
  } cases[] = {
      {{0, 0}, {1, 1, 3, 4}, bsSolid, {1, 1, 3, 4}},
      {{0, 0}, {-5, -5, 100, 100}, bsSolid, {0, 0, 6, 5}},
      {{10, 20}, {8, 21, 12, 30}, bsSolid, {0, 1, 2, 5}},
      {{-2, -1}, {0, 0, 2, 2}, bsSolid, {2, 1, 4, 3}},
      {{0, 0}, {4, 1, 2, 3}, bsSolid, {}},   // inverted left/right
      {{0, 0}, {1, 4, 3, 2}, bsSolid, {}},   // inverted top/bottom
      {{0, 0}, {2, 2, 2, 4}, bsSolid, {}},   // no width
      {{0, 0}, {6, 0, 9, 5}, bsSolid, {}},   // beside the bitmap
      {{0, 0}, {0, 0, 6, 5}, bsClear, {}},
      {{0, 0}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, bsSolid, {0, 0, 6, 5}},
  };
  // Each case gets a fresh random bitmap and a saved copy. Pixels outside the fill must equal
  // their own earlier random values, which a constant background could not show.
  for (const Case& c : cases) {
    auto b = MakeBitmap(6, 5, pf24bit);
    FillRandom(*b, 7);
    auto before = MakeBitmap(6, 5, pf24bit);
    before->Assign(b.get());
    TCanvas& cv = b->Canvas();
    cv.SetWindowOrg(c.origin.X, c.origin.Y);
    cv.Brush().Color = RGB(1, 2, 3);
    cv.Brush().Style = c.style;
    cv.Pen().Mode = pmNotXor;  // a fill is a plain copy whatever the pen mix
    cv.FillRect(c.rect);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        // A pixel must hold the brush colour exactly when it lies in the case's filled rectangle,
        // and must match the saved copy otherwise. An empty filled rectangle therefore demands
        // that nothing changes.
        const TColor want = PtInRect(c.filled, Point(x, y)) ? RGB(1, 2, 3) : Get24(*before, x, y);
        ASSERT_EQ(Get24(*b, x, y), want) << "rect " << c.rect.Left << "," << c.rect.Top << " at " << Where(x, y);
      }
  }
}

// For (100, 100, 100), entries 1 and 3 are each 10 away in red, and the tie goes to the lower
// index, 1. (250, 10, 5) is nearest the red entry 2. (200, 200, 220) is nearest white, index 4.
// (20, 0, 0) is nearest black, index 0.
TEST(CanvasFillRect, PaletteBitmapsGetTheNearestIndexLowestOnATie) {
  auto b = MakeBitmap(4, 1, pf8bit);
  // Entries 1 and 3 are equally near to (100, 100, 100); 2 is an exact match for red.
  SetTable(*b, {Q(0, 0, 0), Q(90, 100, 100), Q(255, 0, 0), Q(110, 100, 100), Q(255, 255, 255)});
  struct Case {
    TColor color;
    uint32_t index;
  } cases[] = {{RGB(100, 100, 100), 1}, {RGB(250, 10, 5), 2}, {RGB(255, 0, 0), 2},
               {RGB(200, 200, 220), 4}, {RGB(20, 0, 0), 0}};
  for (const Case& c : cases) {
    b->Canvas().Brush().Color = c.color;
    b->Canvas().FillRect(Rect(0, 0, 4, 1));
    // All four pixels of the one-row bitmap must carry the same index after each fill.
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Value(*b, x, 0), c.index) << std::hex << c.color;
  }
}

TEST(CanvasFillRect, SubBytePixelsAreWrittenInPlaceAndTrueColourIsPacked) {
  // One pixel at x = 1 of a 4-bit row and x = 3 of a 1-bit row: the
  // neighbouring pixels of the same byte keep their values.
  auto b4 = MakeBitmap(3, 1, pf4bit);
  // RGB(240, 0, 0) is nearest entry 2. Pixel x = 1 is the low nibble of byte 0, so byte 0 becomes
  // 0x02. Pixel 0 in the high nibble, and byte 1, stay zero.
  SetTable(*b4, {Q(0, 0, 0), Q(0, 0, 255), Q(255, 0, 0), Q(255, 255, 255)});
  b4->ScanLine(0)[0] = 0x00;
  b4->ScanLine(0)[1] = 0x00;
  b4->Canvas().Brush().Color = RGB(240, 0, 0);
  b4->Canvas().FillRect(Rect(1, 0, 2, 1));
  EXPECT_EQ(b4->ScanLine(0)[0], 0x02);
  EXPECT_EQ(b4->ScanLine(0)[1], 0x00);

  // Nine 1-bit pixels need two bytes. x = 3 is bit 7 - 3 = 4 of byte 0, giving 0x10. x = 8 is the
  // top bit of byte 1, giving 0x80.
  auto b1 = MakeBitmap(9, 1, pf1bit);
  b1->ScanLine(0)[0] = 0x00;
  b1->ScanLine(0)[1] = 0x00;
  b1->Canvas().Brush().Color = RGB(200, 200, 200);  // nearer to white, the set bit
  b1->Canvas().FillRect(Rect(3, 0, 4, 1));
  b1->Canvas().FillRect(Rect(8, 0, 9, 1));
  EXPECT_EQ(b1->ScanLine(0)[0], 0x10);
  EXPECT_EQ(b1->ScanLine(0)[1], 0x80);

  // RGB(255, 128, 15) packed as 5-5-5 keeps the top five bits of each channel: 31, 16, 1. In
  // 5-6-5, green keeps six bits: 128 >> 2 = 32. The 24-bit value reads as 0x0F | 0x80 << 8 | 0xFF
  // << 16 = 0xFF800F. The 32-bit value also keeps the 0xAB top byte left by the memset.
  struct Case {
    TPixelFormat format;
    uint32_t want;
  } cases[] = {{pf15bit, (31u << 10) | (16u << 5) | 1u},
               {pf16bit, (31u << 11) | (32u << 5) | 1u},
               {pf24bit, 0xFF800Fu},
               {pf32bit, 0xABFF800Fu}};  // the unused byte stays
  for (const Case& c : cases) {
    auto b = MakeBitmap(2, 1, c.format);
    // The 0xAB bytes give the second pixel and the 32-bit unused byte a known non-zero value, so
    // any stray write shows.
    std::memset(b->ScanLine(0), 0xAB, static_cast<size_t>(b->RowBytes()));
    if (c.format == pf15bit) b->ScanLine(0)[1] = 0x80;  // the top bit of a 15-bit pixel stays too
    b->Canvas().Brush().Color = RGB(255, 128, 15);
    b->Canvas().FillRect(Rect(0, 0, 1, 1));
    // Byte 1 was set to 0x80, so the 15-bit pixel starts with its top bit on. The expectation ORs
    // in 0x8000 because the fill must leave that bit alone.
    const uint32_t keep = c.format == pf15bit ? 0x8000u : 0;
    EXPECT_EQ(Value(*b, 0, 0), c.want | keep) << c.format;
  }
}

// The clip is the device bounds (0, 0, 7, 3) moved by the window origin (5, -2), which gives (5,
// -2, 12, 1).
TEST(CanvasClipRect, IsTheWholeBitmapInLogicalCoordinates) {
  auto b = MakeBitmap(7, 3, pf24bit);
  EXPECT_EQ(b->Canvas().ClipRect(), Rect(0, 0, 7, 3));
  b->Canvas().SetWindowOrg(5, -2);
  EXPECT_EQ(b->Canvas().ClipRect(), Rect(5, -2, 12, 1));
}

// ---------------------------------------------------------------------------
// Lines

std::vector<TPoint> Changed(const TBitmap& b, TColor background) {
  // Collects pixels that differ from the background, rows outer and columns inner. front() is
  // therefore the topmost, then leftmost, change, and vector comparisons depend on that order.
  std::vector<TPoint> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (Get24(b, x, y) != background) out.push_back(Point(x, y));
  return out;
}

// The cases cover both directions of horizontal, vertical and diagonal lines, one shallow and one
// steep slope, and a single diagonal step.
TEST(CanvasLineTo, DrawsFromTheStartUpToButNotIncludingTheEnd) {
  struct Case {
    TPoint from, to;
  } cases[] = {
      {{1, 1}, {6, 1}}, {{6, 2}, {1, 2}}, {{3, 0}, {3, 8}}, {{2, 8}, {2, 1}}, {{0, 0}, {7, 7}},
      {{7, 0}, {0, 7}}, {{1, 2}, {8, 5}}, {{8, 1}, {5, 8}}, {{4, 4}, {5, 5}},
  };
  for (const Case& c : cases) {
    auto b = Solid24(10, 10, clWhite);
    TCanvas& cv = b->Canvas();
    cv.MoveTo(c.from.X, c.from.Y);
    cv.LineTo(c.to.X, c.to.Y);
    EXPECT_EQ(cv.PenPos(), c.to);
    const std::string label = Where(c.from.X, c.from.Y) + "->" + Where(c.to.X, c.to.Y);
    const std::vector<TPoint> got = Changed(*b, clWhite);
    // For (1, 2) to (8, 5), dx = 7 and dy = 3, so n = 7: one pixel for each x from 1 to 7, with
    // the end point (8, 5) left white.
    const int32_t n = std::max(std::abs(c.to.X - c.from.X), std::abs(c.to.Y - c.from.Y));
    // One pixel per step along the longer axis, 8-connected from the start.
    ASSERT_EQ(static_cast<int32_t>(got.size()), n) << label;
    EXPECT_EQ(Get24(*b, c.from.X, c.from.Y), clBlack) << label;
    EXPECT_EQ(Get24(*b, c.to.X, c.to.Y), clWhite) << label;
    // A 45-degree tie counts as x-major. perMajor counts the pixels on each major-axis coordinate,
    // and the bounding-box checks keep every pixel inside the span of the two end points. At most
    // one pixel per column (or row) rules out doubled steps.
    const bool xMajor = std::abs(c.to.X - c.from.X) >= std::abs(c.to.Y - c.from.Y);
    std::vector<int> perMajor(10, 0);
    for (TPoint p : got) {
      EXPECT_GE(p.X, std::min(c.from.X, c.to.X)) << label;
      EXPECT_LE(p.X, std::max(c.from.X, c.to.X)) << label;
      EXPECT_GE(p.Y, std::min(c.from.Y, c.to.Y)) << label;
      EXPECT_LE(p.Y, std::max(c.from.Y, c.to.Y)) << label;
      ++perMajor[xMajor ? p.X : p.Y];
    }
    for (int v : perMajor) EXPECT_LE(v, 1) << label;
  }
}

// Both the zero-length line and the clear-pen line still move PenPos, so later drawing starts from
// (4, 2) even though no pixel changed.
TEST(CanvasLineTo, ZeroLengthAndClearPenDrawNothingButMoveThePen) {
  auto b = Solid24(5, 5, clWhite);
  TCanvas& cv = b->Canvas();
  cv.MoveTo(2, 2);
  cv.LineTo(2, 2);
  cv.Pen().Style = psClear;
  cv.LineTo(4, 2);
  EXPECT_EQ(cv.PenPos(), Point(4, 2));
  EXPECT_TRUE(Changed(*b, clWhite).empty());
}

// The first segment covers x = 0 to 6 and dots 0, 2, 4 and 6. The second segment restarts the
// pattern at (7, 0). Its end (7, 2) is excluded, so row 2 is still clean before the long line.
TEST(CanvasLineTo, DottedPenDrawsEveryOtherPixelFromEachLineStart) {
  auto b = Solid24(12, 3, clWhite);
  TCanvas& cv = b->Canvas();
  cv.Pen().Style = psDot;
  cv.MoveTo(0, 0);
  cv.LineTo(7, 0);
  cv.LineTo(7, 2);  // starts afresh with a dot at (7, 0)
  for (int32_t x = 0; x < 12; ++x)
    EXPECT_EQ(Get24(*b, x, 0), ((x % 2 == 0 && x < 7) || x == 7) ? clBlack : clWhite) << x;
  // The pattern counts from the start even where the line begins far outside.
  cv.MoveTo(-1000001, 2);
  // Counting from x = -1000001, a pixel is on when x + 1000001 is even, that is, for odd x. Row 2
  // therefore shows black at odd columns, not a pattern restarted at the clip edge.
  cv.LineTo(1000000, 2);
  for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(Get24(*b, x, 2), x % 2 ? clBlack : clWhite) << x;
}

TEST(CanvasLineTo, UsesTheWindowOriginAndClipsLongLines) {
  auto b = Solid24(6, 4, clWhite);
  TCanvas& cv = b->Canvas();
  // Origin (100, 200) maps logical (101, 203) to (104, 203) onto device (1, 3) to (4, 3). The end
  // is excluded, so three pixels change.
  cv.SetWindowOrg(100, 200);
  cv.MoveTo(100 + 1, 200 + 3);
  cv.LineTo(100 + 4, 200 + 3);
  EXPECT_EQ(Changed(*b, clWhite), (std::vector<TPoint>{{1, 3}, {2, 3}, {3, 3}}));
  auto c = Solid24(6, 4, clWhite);
  // A line from INT32_MIN to INT32_MAX must still clip to exactly the six columns of row 1,
  // starting at column 0.
  c->Canvas().MoveTo(INT32_MIN, 1);
  c->Canvas().LineTo(INT32_MAX, 1);
  EXPECT_EQ(Changed(*c, clWhite).size(), 6u);
  EXPECT_EQ(Changed(*c, clWhite).front(), Point(0, 1));
}

// Pixels x = 2 to 5 on row 3 each get a 3 x 3 square. Together the squares cover x = 1 to 6 and y
// = 2 to 4.
TEST(CanvasLineTo, WidePenDrawsASquareAroundEachPixel) {
  auto b = Solid24(8, 7, clWhite);
  TCanvas& cv = b->Canvas();
  cv.Pen().Width = 3;
  cv.MoveTo(2, 3);
  cv.LineTo(6, 3);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(Get24(*b, x, y), (x >= 1 && x <= 6 && y >= 2 && y <= 4) ? clBlack : clWhite) << Where(x, y);
}

// In not-XOR with a black pen (all bits zero), each bit flips: 0x123456 becomes 0xEDCBA9.
// RGB(0x0F, 0xF0, 0xFF) is stored as 0x0FF0FF, and XOR with 0x123456 gives 0x1DC4A9. In 15-bit
// mode only the low 15 bits flip: 0x1234 becomes 0x6DCB, and the kept top bit makes 0xEDCB.
TEST(CanvasLineTo, MixesWorkOnThePixelBitsOfEachFormat) {
  struct Case {
    TPixelFormat format;
    TColor pen;
    TPenMode mode;
    uint32_t before, after;
  } cases[] = {
      {pf24bit, clBlack, pmNotXor, 0x123456, 0xEDCBA9},
      {pf24bit, RGB(0x0F, 0xF0, 0xFF), pmXor, 0x123456, 0x1DC4A9},
      {pf24bit, RGB(1, 2, 3), pmCopy, 0x123456, 0x010203},
      {pf32bit, clBlack, pmNotXor, 0x77123456, 0x77EDCBA9},
      {pf16bit, clBlack, pmNotXor, 0x1234, 0xEDCB},
      {pf15bit, clBlack, pmNotXor, 0x9234, 0xEDCB | 0x8000},
      {pf8bit, clBlack, pmNotXor, 0x5A, 0xA5},        // grey ramp: black is index 0
      {pf8bit, clWhite, pmXor, 0x5A, 0xA5},           // white is index 255
      {pf1bit, clBlack, pmNotXor, 1, 0},
      {pf1bit, clWhite, pmNotXor, 1, 1},
  };
  for (const Case& c : cases) {
    auto b = MakeBitmap(8, 1, c.format);
    std::memset(b->ScanLine(0), 0, static_cast<size_t>(b->RowBytes()));
    // Write the starting value as raw pixel bits at x = 0.
    uint8_t* row = b->ScanLine(0);
    switch (c.format) {
      // Shifting by 7 places the 0 or 1 in the top bit, which is pixel 0.
      case pf1bit: row[0] = static_cast<uint8_t>(c.before << 7); break;
      case pf8bit: row[0] = static_cast<uint8_t>(c.before); break;
      // PixelFormatBits / 8 copies 2, 3 or 4 bytes of before, low byte first on a little-endian
      // host, which is the order Value reads back.
      default: std::memcpy(row, &c.before, static_cast<size_t>(PixelFormatBits(c.format) / 8)); break;
    }
    TCanvas& cv = b->Canvas();
    cv.Pen().Color = c.pen;
    cv.Pen().Mode = c.mode;
    cv.MoveTo(0, 0);
    // The end point is excluded, so only pixel 0 is drawn. Checking that pixel 1 is still zero
    // confirms the mix did not spill into the neighbouring bits.
    cv.LineTo(1, 0);
    EXPECT_EQ(Value(*b, 0, 0), c.after) << "format " << c.format << " mode " << c.mode;
    EXPECT_EQ(Value(*b, 1, 0), 0u);
  }
}

// ---------------------------------------------------------------------------
// Polygons

std::vector<TPoint> Frame(TPoint a, TPoint c) { return {{a.X, a.Y}, {c.X, a.Y}, {c.X, c.Y}, {a.X, c.Y}}; }

// In not-XOR, the white brush leaves fill bytes as they were (as the fill-mix test checks), while
// each black dot inverts its pixel. Drawing the same polygon twice therefore cancels out.
void SelectionPen(TCanvas& cv) {
  cv.Pen().Color = clBlack;
  cv.Pen().Style = psDot;
  cv.Pen().Mode = pmNotXor;
  cv.Brush().Color = clWhite;
  cv.Brush().Style = bsSolid;
}

TEST(CanvasPolygon, DottedNotXorFrameDrawnTwiceRestoresEveryPixel) {
  struct Frame_ {
    const char* name;
    TPoint anchor, corner;
  } frames[] = {
      {"inside", {3, 2}, {11, 8}},
      {"reversed corners", {11, 8}, {3, 2}},
      {"clipped left", {-4, 2}, {6, 9}},
      {"clipped right", {9, 1}, {25, 7}},
      {"clipped top", {2, -6}, {9, 5}},
      {"clipped bottom", {2, 4}, {10, 30}},
      {"larger than the bitmap", {-3, -3}, {40, 40}},
      {"one pixel wide", {6, 1}, {6, 10}},
      {"one pixel high", {1, 5}, {14, 5}},
      {"two pixels wide", {6, 1}, {7, 10}},
      {"one point", {4, 4}, {4, 4}},
      {"line outside", {-5, 3}, {-5, 9}},
      {"entirely outside", {-10, -9}, {-2, -1}},
      {"along the last column", {15, -2}, {15, 20}},
  };
  // Each frame is tried in five formats and at two window origins. The FillRandom seed adds the
  // format's enum value, so each format gets a different picture.
  const TPixelFormat formats[] = {pf24bit, pf8bit, pf1bit, pf32bit, pf16bit};
  for (TPixelFormat format : formats)
    for (const Frame_& f : frames)
      for (TPoint origin : {Point(0, 0), Point(-7, 5)}) {
        auto b = MakeBitmap(16, 12, format);
        FillRandom(*b, 11 + format);
        const std::vector<uint8_t> before = Pixels(*b);
        TCanvas& cv = b->Canvas();
        SelectionPen(cv);
        cv.SetWindowOrg(origin.X, origin.Y);
        std::vector<TPoint> pts = Frame(f.anchor, f.corner);
        // Shifting the points by the origin keeps every frame at the same device pixels under both
        // origins. Only the logical-to-device mapping changes.
        for (TPoint& p : pts) p = Point(p.X + origin.X, p.Y + origin.Y);
        cv.Polygon(pts);
        cv.Polygon(pts);
        EXPECT_EQ(Pixels(*b), before) << f.name << " format " << format << " origin " << origin.X;
      }
}

TEST(CanvasPolygon, OneDottedNotXorFrameInvertsItsDotsAndLeavesTheRest) {
  // Edges start with a dot at each corner and leave their end point to the
  // next edge:  x = 2,4,6,8 on top; y = 1,3,5 on the right; x = 9,7,5,3 at
  // the bottom; y = 6,4,2 on the left.
  std::vector<int> toggles(16 * 10, 0);
  // dot XORs rather than sets, so a pixel reached by two edges would count as restored. Here the
  // four corners each belong to exactly one edge.
  auto dot = [&](int32_t x, int32_t y) { toggles[y * 16 + x] ^= 1; };
  for (int32_t x = 2; x < 9; x += 2) dot(x, 1);
  for (int32_t y = 1; y < 6; y += 2) dot(9, y);
  for (int32_t x = 9; x > 2; x -= 2) dot(x, 6);
  for (int32_t y = 6; y > 1; y -= 2) dot(2, y);

  for (TPixelFormat format : {pf24bit, pf8bit}) {
    auto b = MakeBitmap(16, 10, format);
    FillRandom(*b, 5);
    auto before = MakeBitmap(16, 10, format);
    before->Assign(b.get());
    SelectionPen(b->Canvas());
    b->Canvas().Polygon(Frame({2, 1}, {9, 6}));
    // Inversion is compared only within the pixel's bits: 24 bits for pf24bit and 8 for pf8bit.
    const uint32_t mask = format == pf24bit ? 0xFFFFFFu : 0xFFu;
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const uint32_t old = Value(*before, x, y);
        EXPECT_EQ(Value(*b, x, y), toggles[y * 16 + x] ? (~old & mask) : old) << format << Where(x, y);
      }
  }
}

// The pen is clear, so only the fill is tested. A pixel counts as inside when its centre (x + 0.5,
// y + 0.5) is. In the triangle, x + y = 7 puts the centre exactly on the slanted edge, which
// counts as outside, so the fill stops at x + y <= 6. The hole is traced inside the same outline,
// so its pixels cross the boundary twice and fall outside under the alternate rule.
TEST(CanvasPolygon, FillCoversPixelCentresInsideByTheAlternateRule) {
  using Inside = std::function<bool(int32_t, int32_t)>;
  struct Case {
    const char* name;
    std::vector<TPoint> points;
    Inside inside;
  } cases[] = {
      {"rectangle leaves out its right and bottom", Frame({2, 1}, {6, 4}),
       [](int32_t x, int32_t y) { return x >= 2 && x < 6 && y >= 1 && y < 4; }},
      {"triangle: centres on the slanted edge are outside", {{0, 0}, {8, 0}, {0, 8}},
       [](int32_t x, int32_t y) { return x + y <= 6; }},
      {"square with a square hole traced in one outline",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}},
       [](int32_t x, int32_t y) { return x < 10 && y < 10 && !(x >= 3 && x < 7 && y >= 3 && y < 7); }},
      {"clipped at every edge", Frame({-5, -5}, {100, 100}), [](int32_t, int32_t) { return true; }},
      {"extreme coordinates", Frame({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}),
       [](int32_t, int32_t) { return true; }},
      {"no height", {{1, 3}, {9, 3}, {5, 3}}, [](int32_t, int32_t) { return false; }},
      {"no width", Frame({4, 1}, {4, 9}), [](int32_t, int32_t) { return false; }},
      {"one point", {{4, 4}}, [](int32_t, int32_t) { return false; }},
  };
  for (const Case& c : cases) {
    auto b = Solid24(12, 11, clWhite);
    TCanvas& cv = b->Canvas();
    cv.Pen().Style = psClear;
    cv.Brush().Color = RGB(200, 0, 0);
    cv.Polygon(c.points);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 12; ++x)
        ASSERT_EQ(Get24(*b, x, y), c.inside(x, y) ? RGB(200, 0, 0) : clWhite) << c.name << Where(x, y);
  }
}

// The fill covers x = 1 to 4 and y = 1 to 3. The outline then blackens both the closed edges x =
// 1, x = 5, y = 1 and y = 4. Only x = 2 to 4 on rows 2 and 3 keep the blue, which shows the
// outline is drawn after the fill.
TEST(CanvasPolygon, OutlineIsDrawnOverTheFillAndAClearBrushFillsNothing) {
  auto b = Solid24(8, 6, clWhite);
  TCanvas& cv = b->Canvas();
  cv.Brush().Color = RGB(0, 0, 200);
  cv.Polygon(Frame({1, 1}, {5, 4}));
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool border = (x >= 1 && x <= 5 && y >= 1 && y <= 4) && (x == 1 || x == 5 || y == 1 || y == 4);
      const bool inner = x > 1 && x < 5 && y > 1 && y < 4;
      EXPECT_EQ(Get24(*b, x, y), border ? clBlack : inner ? RGB(0, 0, 200) : clWhite) << Where(x, y);
    }
  auto c = Solid24(8, 6, clWhite);
  c->Canvas().Brush().Style = bsClear;
  c->Canvas().Brush().Color = RGB(0, 0, 200);
  c->Canvas().Polygon(Frame({1, 1}, {5, 4}));
  EXPECT_EQ(Get24(*c, 3, 2), clWhite);
  EXPECT_EQ(Get24(*c, 1, 1), clBlack);
}

// A fill whose mix gives every pixel its own colour bits back (not-XOR with
// all bits set, XOR with none) changes no byte, unused bits included; any
// other brush mixes every covered pixel as the line rule does.
TEST(CanvasPolygon, FillsMixEveryPixelOrLeaveTheBytesAlone) {
  // keeps marks cases where the mix returns every pixel's own bits: not-XOR with all bits set, or
  // XOR with none. The frame from (-1, -1) to (10, 6) covers the whole 9 x 5 bitmap.
  struct Case {
    TPixelFormat format;
    TColor brush;
    TPenMode mode;
    std::vector<RGBQUAD> table;  // empty: the format's own
    bool keeps;
  } cases[] = {
      {pf24bit, clWhite, pmNotXor, {}, true},
      {pf32bit, clWhite, pmNotXor, {}, true},
      {pf16bit, clWhite, pmNotXor, {}, true},
      {pf15bit, clWhite, pmNotXor, {}, true},
      {pf8bit, clWhite, pmNotXor, {}, true},  // grey ramp: white is index 255
      {pf1bit, clWhite, pmNotXor, {}, true},
      {pf24bit, clBlack, pmXor, {}, true},
      {pf24bit, RGB(0xFF, 0xFF, 0xFE), pmNotXor, {}, false},
      {pf24bit, clWhite, pmXor, {}, false},
      {pf8bit, clWhite, pmNotXor, {Q(0, 0, 0), Q(255, 255, 255), Q(9, 9, 9)}, false},  // white is index 1
      {pf4bit, clBlack, pmNotXor, {}, false},
  };
  for (const Case& c : cases) {
    auto b = MakeBitmap(9, 5, c.format);
    if (!c.table.empty()) SetTable(*b, c.table);
    FillRandom(*b, 3);
    auto before = MakeBitmap(9, 5, c.format);
    before->Assign(b.get());
    TCanvas& cv = b->Canvas();
    cv.Pen().Style = psClear;
    cv.Pen().Mode = c.mode;
    cv.Brush().Color = c.brush;
    cv.Polygon(Frame({-1, -1}, {10, 6}));
    if (c.keeps) {
      EXPECT_EQ(Pixels(*b), Pixels(*before)) << "format " << c.format << " mode " << c.mode;
      continue;
    }
    // The brush's pixel value, as one pixel drawn in the copy mix shows it.
    auto probe = MakeBitmap(1, 1, c.format);
    if (!c.table.empty()) SetTable(*probe, c.table);
    probe->Canvas().Brush().Color = c.brush;
    probe->Canvas().FillRect(Rect(0, 0, 1, 1));
    const uint32_t v = Value(*probe, 0, 0);
    // The cases that reach this point use only pf24bit, pf8bit and pf4bit, so the mask keeps 24, 8
    // or 4 bits of the complemented result.
    const uint32_t mask = c.format == pf24bit ? 0xFFFFFFu : c.format == pf8bit ? 0xFFu : 0xFu;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const uint32_t d = Value(*before, x, y);
        const uint32_t mixed = c.mode == pmNotXor ? ~(v ^ d) : v ^ d;
        EXPECT_EQ(Value(*b, x, y), mixed & mask) << "format " << c.format << Where(x, y);
      }
  }
}

// ---------------------------------------------------------------------------
// Stretching

// One row of distinct colours 0x010101 x (column + 1).
std::unique_ptr<TBitmap> Columns(int32_t w) {
  // Column x gets 0x010101 * (x + 1), so x = 2 gives 0x030303. All three channels are equal, so
  // the byte order of the test's reads cannot hide a swap.
  auto b = MakeBitmap(w, 1, pf24bit);
  for (int32_t x = 0; x < w; ++x) Set24(*b, x, 0, 0x010101u * static_cast<uint32_t>(x + 1));
  return b;
}

// Destination pixel i takes source column (2i + 1) * sw / (2 * dw). For 4 to 3: 1*4/6 = 0, 3*4/6 =
// 2 and 5*4/6 = 3, giving {0, 2, 3}. For 3 to 7, i = 5 gives 33/14 = 2.
TEST(StretchBitmapTest, EachDestinationPixelTakesTheSourcePixelUnderItsCentre) {
  struct Case {
    int32_t sw, dw;
    std::vector<int32_t> columns;
  } cases[] = {
      {2, 4, {0, 0, 1, 1}}, {4, 3, {0, 2, 3}}, {4, 2, {1, 3}}, {3, 1, {1}},
      {5, 5, {0, 1, 2, 3, 4}}, {3, 7, {0, 0, 1, 1, 1, 2, 2}}, {1, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto src = Columns(c.sw);
    auto dst = Solid24(c.dw, 1, clWhite);
    StretchBitmap(*dst, Rect(0, 0, c.dw, 1), *src, Rect(0, 0, c.sw, 1));
    for (int32_t i = 0; i < c.dw; ++i)
      EXPECT_EQ(Get24(*dst, i, 0), Get24(*src, c.columns[i], 0)) << c.sw << " -> " << c.dw << " at " << i;
  }
  // Rows follow the same rule: 2 x 2 to 4 x 4 doubles each pixel both ways.
  auto src = MakeBitmap(2, 2, pf24bit);
  const TColor q[4] = {RGB(10, 0, 0), RGB(0, 20, 0), RGB(0, 0, 30), RGB(40, 40, 40)};
  for (int i = 0; i < 4; ++i) Set24(*src, i % 2, i / 2, q[i]);
  auto dst = Solid24(4, 4, clWhite);
  // Each destination pixel maps to source (x / 2, y / 2), which is entry (y / 2) * 2 + x / 2 of q.
  StretchBitmap(*dst, Rect(0, 0, 4, 4), *src, Rect(0, 0, 2, 2));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Get24(*dst, x, y), q[(y / 2) * 2 + x / 2]) << Where(x, y);
}

// In the first case the source starts at -1 with equal widths of 3. Pixel 0 maps to -1 + 3/6 = -1,
// which does not exist, so it stays white. Pixel 1 maps to -1 + 9/6 = 0. In the third case,
// destination x = 0 is i = 2, which maps to 0 + 5*4/8 = column 2, 0x030303.
TEST(StretchBitmapTest, PixelsOutsideEitherBitmapOrAnEmptyRectangleAreLeftAlone) {
  auto src = Columns(3);
  struct Case {
    TRect dest, srcRect;
    std::vector<TColor> want;  // the 4 destination pixels
  } cases[] = {
      // Source column -1 does not exist: destination pixel 0 stays white.
      {{0, 0, 3, 1}, {-1, 0, 2, 1}, {clWhite, 0x010101, 0x020202, clWhite}},
      {{1, 0, 5, 1}, {1, 0, 5, 1}, {clWhite, 0x020202, 0x030303, clWhite}},
      {{-2, 0, 2, 1}, {0, 0, 4, 1}, {0x030303, clWhite, clWhite, clWhite}},
      {{0, 0, 4, 1}, {0, 1, 3, 2}, {clWhite, clWhite, clWhite, clWhite}},  // no such row
      {{3, 0, 1, 1}, {0, 0, 3, 1}, {clWhite, clWhite, clWhite, clWhite}},  // inverted
      {{0, 0, 4, 1}, {2, 0, 2, 1}, {clWhite, clWhite, clWhite, clWhite}},  // empty source
  };
  for (const Case& c : cases) {
    auto dst = Solid24(4, 1, clWhite);
    StretchBitmap(*dst, c.dest, *src, c.srcRect);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Get24(*dst, x, 0), c.want[x]) << c.dest.Left << "," << c.srcRect.Left;
  }
}

TEST(StretchBitmapTest, ConvertsBetweenFormats) {
  // 8-bit source through its colour table into 24 bits, and back into a
  // 4-bit target by the nearest entry.
  auto src = MakeBitmap(3, 1, pf8bit);
  SetTable(*src, {Q(255, 0, 0), Q(0, 250, 0), Q(0, 0, 245)});
  src->ScanLine(0)[0] = 2;
  src->ScanLine(0)[1] = 0;
  src->ScanLine(0)[2] = 1;
  auto mid = Solid24(3, 1, clWhite);
  // Indices 2, 0 and 1 are looked up in the source table, giving blue, red and green in 24 bits.
  StretchBitmap(*mid, Rect(0, 0, 3, 1), *src, Rect(0, 0, 3, 1));
  EXPECT_EQ(Get24(*mid, 0, 0), RGB(0, 0, 245));
  EXPECT_EQ(Get24(*mid, 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(Get24(*mid, 2, 0), RGB(0, 250, 0));

  auto dst = MakeBitmap(3, 1, pf4bit);
  SetTable(*dst, {Q(0, 0, 0), Q(0, 255, 0), Q(0, 0, 255), Q(255, 0, 0)});
  // Each 24-bit colour goes to the nearest 4-bit entry: (0, 0, 245) to entry 2, red to entry 3,
  // and (0, 250, 0) to entry 1.
  StretchBitmap(*dst, Rect(0, 0, 3, 1), *mid, Rect(0, 0, 3, 1));
  EXPECT_EQ(Value(*dst, 0, 0), 2u);
  EXPECT_EQ(Value(*dst, 1, 0), 3u);
  EXPECT_EQ(Value(*dst, 2, 0), 1u);

  // 16-bit full intensity widens to 255, not 248.
  auto s16 = MakeBitmap(1, 1, pf16bit);
  // 0xFFFF sets every 5-6-5 bit. A bare left shift would give 31 << 3 = 248, so the expected white
  // requires the low bits to be filled when the channel is widened.
  s16->ScanLine(0)[0] = 0xFF;
  s16->ScanLine(0)[1] = 0xFF;
  auto d24 = Solid24(1, 1, clBlack);
  StretchBitmap(*d24, Rect(0, 0, 1, 1), *s16, Rect(0, 0, 1, 1));
  EXPECT_EQ(Get24(*d24, 0, 0), clWhite);
}

// The rule written out pixel by pixel, for comparing against the copying ways.
void ReferenceStretch24(TBitmap& dst, const TRect& d, const TBitmap& src, const TRect& s) {
  // The sizes are taken in 64 bits, so the products (2i + 1) * sw cannot overflow. An empty or
  // inverted rectangle on either side returns before any write.
  const int64_t dw = d.Right - d.Left, dh = d.Bottom - d.Top, sw = s.Right - s.Left, sh = s.Bottom - s.Top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  for (int32_t y = 0; y < dst.Height(); ++y)
    for (int32_t x = 0; x < dst.Width(); ++x) {
      const int64_t i = x - d.Left, j = y - d.Top;
      if (i < 0 || i >= dw || j < 0 || j >= dh) continue;
      const int64_t sx = s.Left + (2 * i + 1) * sw / (2 * dw), sy = s.Top + (2 * j + 1) * sh / (2 * dh);
      // Destination pixels whose source falls outside src are skipped and keep their old value,
      // which matches the case in the edge-handling test where pixel 0 stays white.
      if (sx < 0 || sx >= src.Width() || sy < 0 || sy >= src.Height()) continue;
      Set24(dst, x, y, Get24(src, static_cast<int32_t>(sx), static_cast<int32_t>(sy)));
    }
}

TEST(StretchBitmapTest, CopyingWaysAgreeWithThePixelRuleOnRandomPictures) {
  // pf24bit to pf24bit takes the row copy (equal sizes) or the column table;
  // pf24bit to pf32bit takes the general decode/encode way. All must match.
  std::mt19937 rng(1234);
  // The source rectangle may start up to 10 pixels before the source and run past its end. The
  // destination rectangle may start up to 20 pixels out.
  auto rnd = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    auto src = MakeBitmap(rnd(1, 40), rnd(1, 30), pf24bit);
    FillRandom(*src, static_cast<uint32_t>(round));
    const int32_t tw = rnd(1, 40), th = rnd(1, 30);
    TRect s = Bounds(rnd(-10, src->Width()), rnd(-10, src->Height()), rnd(1, 50), rnd(1, 40));
    TRect d = Bounds(rnd(-20, tw), rnd(-20, th), rnd(1, 60), rnd(1, 50));
    // Bounds takes a width and height, so every third round gives d the size of s and exercises
    // the equal-size copy. Every seventh round swaps d's left and right, and that round must
    // change nothing.
    if (round % 3 == 0) d = Bounds(d.Left, d.Top, s.Width(), s.Height());  // equal sizes
    if (round % 7 == 0) std::swap(d.Left, d.Right);                        // inverted: nothing

    auto want = MakeBitmap(tw, th, pf24bit);
    FillRandom(*want, 99u + round);
    auto got24 = MakeBitmap(tw, th, pf24bit);
    got24->Assign(want.get());
    auto got32 = MakeBitmap(tw, th, pf32bit);
    FillRandom(*got32, 7u);
    // got32 starts with want's colours in its first three bytes and random fourth bytes. before32
    // records those fourth bytes so the check can show they survive the stretch.
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < tw; ++x) std::memcpy(got32->ScanLine(y) + 4 * x, want->ScanLine(y) + 3 * x, 3);
    const std::vector<uint8_t> before32 = Pixels(*got32);

    ReferenceStretch24(*want, d, *src, s);
    StretchBitmap(*got24, d, *src, s);
    StretchBitmap(*got32, d, *src, s);
    ASSERT_EQ(Pixels(*got24), Pixels(*want)) << "round " << round;
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < tw; ++x) {
        ASSERT_EQ(std::memcmp(got32->ScanLine(y) + 4 * x, want->ScanLine(y) + 3 * x, 3), 0)
            << "round " << round << Where(x, y);
        // In Pixels' flat layout, the fourth byte of pixel (x, y) sits at y * RowBytes + 4x + 3.
        ASSERT_EQ(got32->ScanLine(y)[4 * x + 3], before32[static_cast<size_t>(y) * got32->RowBytes() + 4 * x + 3]);
      }
  }
}

// ---------------------------------------------------------------------------
// Draw, StretchDraw and CopyRect

TEST(CanvasCopyRect, EqualRectanglesCopyExactlyThroughBothWindowOrigins) {
  auto src = MakeBitmap(9, 7, pf24bit);
  FillRandom(*src, 3);
  auto dst = Solid24(8, 6, clWhite);
  src->Canvas().SetWindowOrg(5, 7);
  dst->Canvas().SetWindowOrg(-3, 2);
  // Source device (1, 2)-(5, 6) to destination device (2, 1)-(6, 5).
  dst->Canvas().CopyRect(Rect(-3 + 2, 2 + 1, -3 + 6, 2 + 5), src->Canvas(), Rect(5 + 1, 7 + 2, 5 + 5, 7 + 6));
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 1 && y < 5;
      EXPECT_EQ(Get24(*dst, x, y), in ? Get24(*src, x - 1, y + 1) : clWhite) << Where(x, y);
    }
}

TEST(CanvasCopyRect, UnequalRectanglesStretchAndOverlapWithinOneBitmapReadsTheOldPixels) {
  auto src = Columns(2);
  auto dst = Solid24(4, 2, clWhite);
  // The 2 x 1 source doubles into 4 x 2: each column spans two pixels, and the single row fills
  // both rows.
  dst->Canvas().CopyRect(Rect(0, 0, 4, 2), src->Canvas(), Rect(0, 0, 2, 1));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Get24(*dst, x, y), Get24(*src, x / 2, 0)) << Where(x, y);

  // Shifting inside the same bitmap, right and down, at equal size and
  // stretched: every pixel comes from the picture as it was before the copy.
  struct Shift {
    TRect dest, source;
  } shifts[] = {{{1, 0, 6, 6}, {0, 0, 5, 6}}, {{0, 1, 6, 6}, {0, 0, 6, 5}}, {{0, 1, 6, 6}, {0, 0, 3, 4}}};
  for (const Shift& sh : shifts) {
    auto b = MakeBitmap(6, 6, pf24bit);
    FillRandom(*b, 17);
    auto want = MakeBitmap(6, 6, pf24bit);
    want->Assign(b.get());
    auto old = MakeBitmap(6, 6, pf24bit);
    old->Assign(b.get());
    // The reference reads from the untouched copy old. The in-place CopyRect passes only if every
    // source pixel is read as it was before any overlapping write.
    ReferenceStretch24(*want, sh.dest, *old, sh.source);
    b->Canvas().CopyRect(sh.dest, b->Canvas(), sh.source);
    EXPECT_EQ(Pixels(*b), Pixels(*want)) << sh.dest.Left << "," << sh.dest.Top << " from " << sh.source.Right;
  }
}

TEST(CanvasDraw, DrawsAtNaturalSizeClippedAtTheTargetEdges) {
  auto src = MakeBitmap(4, 3, pf24bit);
  FillRandom(*src, 21);
  struct Case {
    TPoint at, origin;
  } cases[] = {{{-2, -1}, {0, 0}}, {{3, 3}, {0, 0}}, {{1, 1}, {0, 0}}, {{12, 11}, {10, 10}}, {{9, 0}, {0, 0}}};
  for (const Case& c : cases) {
    auto dst = Solid24(5, 5, clWhite);
    dst->Canvas().SetWindowOrg(c.origin.X, c.origin.Y);
    dst->Canvas().Draw(c.at.X, c.at.Y, *src);
    // Device offset = draw point minus origin. (12, 11) with origin (10, 10) lands at (2, 2). (9,
    // 0) puts the whole graphic past the right edge, so nothing changes. (-2, -1) shows only
    // source columns 2 to 3 and rows 1 to 2.
    const int32_t ox = c.at.X - c.origin.X, oy = c.at.Y - c.origin.Y;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const bool in = x >= ox && x < ox + 4 && y >= oy && y < oy + 3;
        EXPECT_EQ(Get24(*dst, x, y), in ? Get24(*src, x - ox, y - oy) : clWhite)
            << "at " << Where(c.at.X, c.at.Y) << Where(x, y);
      }
  }
}

TEST(CanvasStretchDraw, StretchesTheGraphicIntoTheRectangle) {
  auto src = Columns(2);
  auto dst = Solid24(6, 2, clWhite);
  dst->Canvas().SetWindowOrg(0, 10);  // as a strip canvas lower down the picture
  // With origin (0, 10), rect (1, 10, 5, 12) becomes device (1, 0, 5, 2). The 2-pixel source row
  // stretches to 4 x 2, each column doubled.
  dst->Canvas().StretchDraw(Rect(1, 10, 5, 12), *src);
  const TColor want[6] = {clWhite, 0x010101, 0x010101, 0x020202, 0x020202, clWhite};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(Get24(*dst, x, y), want[x]) << Where(x, y);
}

// ---------------------------------------------------------------------------
// Fonts and text

TEST(FontSize, ConvertsBetweenPointsAndPixelsAt96PerInch) {
  // A negative Height is a pixel height, and the size in points is -Height * 72 / 96. -13 gives
  // 9.75, which becomes 10. -14 gives 10.5, which becomes 11. -11 gives 8.25, which becomes 8. A
  // positive Height gives a negative size.
  struct Case {
    int32_t height, size;
  } toSize[] = {{-12, 9}, {-13, 10}, {-14, 11}, {-16, 12}, {-11, 8}, {12, -9}, {0, 0}};
  for (const Case& c : toSize) {
    TFont f;
    f.Height = c.height;
    EXPECT_EQ(f.Size(), c.size) << c.height;
  }
  struct Case2 {
    int32_t size, height;
  } toHeight[] = {{9, -12}, {10, -13}, {11, -15}, {12, -16}, {20, -27}, {0, 0}, {-9, 12}};
  for (const Case2& c : toHeight) {
    TFont f;
    f.SetSize(c.size);
    EXPECT_EQ(f.Height, c.height) << c.size;
  }
}

// The fake records every TextOut argument in public fields so the test can see what the canvas
// passed. TextWidth gives 7 pixels per byte of text, so "abc" is 21. TextHeight gives -Height + 3,
// so a Height of -16 gives 19.
class FakeRasterizer : public TTextRasterizer {
 public:
  int32_t TextWidth(const TFont& Font, const std::string& Text) override {
    lastFont = Font.Name;
    return static_cast<int32_t>(Text.size()) * 7;
  }
  int32_t TextHeight(const TFont& Font, const std::string&) override { return -Font.Height + 3; }
  void TextOut(TBitmap& Target, const TRect& Clip, int32_t X, int32_t Y, const TFont& Font, const std::string& Text,
               bool Opaque, TColor Background) override {
    target = &Target;
    clip = Clip;
    at = Point(X, Y);
    lastFont = Font.Name;
    text = Text;
    opaque = Opaque;
    background = Background;
  }
  TBitmap* target = nullptr;
  TRect clip;
  TPoint at;
  std::string lastFont, text;
  bool opaque = false;
  TColor background = 0;
};

// The rasterizer is process-wide state. SetUp saves it and TearDown restores it, so installing a
// fake or null here does not leak into later tests.
class CanvasText : public ::testing::Test {
 protected:
  void SetUp() override { saved = GetTextRasterizer(); }
  void TearDown() override { SetTextRasterizer(saved); }
  std::shared_ptr<TTextRasterizer> saved;
};

// Each of the three calls must throw EInvalidGraphic with exactly that message. A call that
// returns normally records a failure, and any other exception type escapes and fails the test.
TEST_F(CanvasText, TextCallsRaiseWithoutARasterizer) {
  SetTextRasterizer(nullptr);
  auto b = Solid24(4, 4, clWhite);
  TCanvas& cv = b->Canvas();
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] { cv.TextOut(0, 0, "a"); }, [&] { cv.TextWidth("a"); }, [&] { cv.TextHeight("a"); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "No text rasterizer installed");
    }
  }
}

// With origin (4, 5), logical (10, 20) reaches the rasterizer as device (6, 15), clipped to the
// whole 30 x 20 bitmap. A solid brush makes the text opaque on the brush colour. The pen stays at
// (9, 9), so TextOut does not move it. A clear brush turns opaque off.
TEST_F(CanvasText, TextGoesToTheRasterizerInDevicePixels) {
  auto fake = std::make_shared<FakeRasterizer>();
  SetTextRasterizer(fake);
  EXPECT_EQ(GetTextRasterizer(), fake);
  auto b = Solid24(30, 20, clWhite);
  TCanvas& cv = b->Canvas();
  cv.Font().Name = "IPAPGothic";
  cv.Font().Height = -16;
  cv.Brush().Color = RGB(1, 2, 3);
  cv.SetWindowOrg(4, 5);
  cv.MoveTo(9, 9);
  cv.TextOut(10, 20, "文字");
  EXPECT_EQ(fake->target, b.get());
  EXPECT_EQ(fake->at, Point(6, 15));
  EXPECT_EQ(fake->clip, Rect(0, 0, 30, 20));
  EXPECT_EQ(fake->text, "文字");
  EXPECT_TRUE(fake->opaque);
  EXPECT_EQ(fake->background, RGB(1, 2, 3));
  EXPECT_EQ(cv.PenPos(), Point(9, 9));
  cv.Brush().Style = bsClear;
  cv.TextOut(0, 0, "x");
  EXPECT_FALSE(fake->opaque);
  EXPECT_EQ(cv.TextWidth("abc"), 21);
  EXPECT_EQ(cv.TextHeight("abc"), 19);
  EXPECT_EQ(fake->lastFont, "IPAPGothic");
}

}  // namespace
