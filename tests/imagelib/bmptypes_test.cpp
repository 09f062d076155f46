// Pixel access objects, clamps, sinc, HSL, extension tests, zero padding and
// the aspect fit.
#include "imagelib/bmptypes/bmptypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/errors.h"
#include "tests/common/pictures.h"

namespace {

// ---- pixel access ----

TEST(PixelAccess, RowTableHoldsEveryRowAddressInOrder) {
  // TBmpData24 keeps one row pointer per scan line in Lines, so PixelPtr can index a row directly.
  // At 3 bytes per pixel, column 4 starts 12 bytes into its row.
  auto b24 = MakeBitmap(5, 3, pf24bit);
  TBmpData24 d24(*b24);
  ASSERT_EQ(d24.Lines.size(), 3u);
  EXPECT_EQ(d24.Width, 5);
  EXPECT_EQ(d24.Height, 3);
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(d24.Lines[y], b24->ScanLine(y));
    EXPECT_EQ(d24.PixelPtr(4, y), b24->ScanLine(y) + 12);
  }

  auto b8 = MakeBitmap(7, 2, pf8bit);
  TBmpData8 d8(*b8);
  ASSERT_EQ(d8.Lines.size(), 2u);
  EXPECT_EQ(d8.Width, 7);
  EXPECT_EQ(d8.Height, 2);
  // 8-bit data uses one byte per pixel, so column 6 is 6 bytes into the row.
  EXPECT_EQ(d8.PixelPtr(6, 1), b8->ScanLine(1) + 6);
}

TEST(PixelAccess, WritesThroughPixelPtrLandInTheBitmap) {
  auto b = MakeBitmap(4, 2, pf24bit);
  TBmpData24 d(*b);
  // Column 2 at 3 bytes per pixel is row offset 6. The three bytes are stored blue, green, red, so
  // the writes must show up at row[6], row[7] and row[8].
  uint8_t* p = d.PixelPtr(2, 1);
  p[0] = 10;  // blue
  p[1] = 20;  // green
  p[2] = 30;  // red
  const uint8_t* row = b->ScanLine(1);
  EXPECT_EQ(row[6], 10);
  EXPECT_EQ(row[7], 20);
  EXPECT_EQ(row[8], 30);
}

// A 16-pixel row packs into 2 bytes. Pixel 9 is byte 9/8 = 1, bit 7 - 9%8 = 6, which is mask 0x40.
TEST(PixelAccess, OneBitPixelsAreMostSignificantBitFirst) {
  auto b = MakeBitmap(16, 2, pf1bit);
  TBmpData1 d(*b);
  uint8_t* row0 = b->ScanLine(0);
  uint8_t* row1 = b->ScanLine(1);
  row0[0] = 0x00;
  row0[1] = 0x40;  // only pixel 9 set: bit 6 of byte 1
  row1[0] = row1[1] = 0x00;
  EXPECT_TRUE(d.GetBit(9, 0));
  EXPECT_FALSE(d.GetBit(8, 0));
  EXPECT_FALSE(d.GetBit(10, 0));
  // Pixel 1 has the same mask 0x40 but lives in byte 0. This shows that the byte index is taken
  // from X and not only the bit.
  EXPECT_FALSE(d.GetBit(1, 0));  // same bit position in byte 0
  EXPECT_FALSE(d.GetBit(9, 1));

  row0[1] = 0xFF;
  // With byte 1 at 0xFF, clearing pixel 9 removes only mask 0x40, giving 0xBF. The neighbouring
  // bits and byte 0 must stay as they were.
  d.SetBit(9, 0, false);
  EXPECT_EQ(row0[1], 0xBF);  // only bit 6 cleared
  EXPECT_EQ(row0[0], 0x00);
  d.SetBit(9, 0, true);
  EXPECT_EQ(row0[1], 0xFF);
  // Pixel 0 is mask 0x80 of byte 0 and pixel 15 is mask 0x01 of byte 1. Row 0 staying 0x00 shows
  // that writes land only in the addressed row.
  d.SetBit(0, 1, true);
  d.SetBit(15, 1, true);
  EXPECT_EQ(row1[0], 0x80);
  EXPECT_EQ(row1[1], 0x01);
  EXPECT_EQ(row0[0], 0x00);
}

TEST(PixelAccess, RowOutsideTheTableRaisesRangeError) {
  // A bitmap with no rows leaves Lines empty but keeps Width. Even row 0 then lies outside the
  // table, so all three accessors raise ERangeError.
  auto empty = MakeBitmap(4, 0, pf24bit);
  TBmpData24 e24(*empty);
  TBmpData8 e8(*empty);
  TBmpData1 e1(*empty);
  EXPECT_TRUE(e24.Lines.empty());
  EXPECT_EQ(e24.Width, 4);
  EXPECT_EQ(e24.Height, 0);
  EXPECT_THROW(e24.PixelPtr(0, 0), ERangeError);
  EXPECT_THROW(e8.PixelPtr(0, 0), ERangeError);
  EXPECT_THROW(e1.GetBit(0, 0), ERangeError);
  EXPECT_THROW(e1.SetBit(0, 0, true), ERangeError);

  auto b = MakeBitmap(2, 3, pf24bit);
  TBmpData24 d24(*b);
  TBmpData8 d8(*b);
  TBmpData1 d1(*b);
  // The row check compares against the 3 rows in the table. Negative rows and both int32 extremes
  // throw instead of wrapping into a valid row.
  for (int32_t y : {-1, 3, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    EXPECT_THROW(d24.PixelPtr(0, y), ERangeError) << y;
    EXPECT_THROW(d8.PixelPtr(0, y), ERangeError) << y;
    EXPECT_THROW(d1.GetBit(0, y), ERangeError) << y;
    EXPECT_THROW(d1.SetBit(0, y, false), ERangeError) << y;
  }
  EXPECT_NO_THROW(d24.PixelPtr(0, 2));
}

TEST(PixelAccess, OverflowingPixelOffsetRaisesIntOverflow) {
  auto b = MakeBitmap(2, 1, pf24bit);
  TBmpData24 d(*b);
  // INT32_MAX/3 + 1 = 715827883, and times 3 bytes that is 2147483649, past int32. INT32_MIN/3 - 1
  // = -715827883, and times 3 that is -2147483649. Both offsets raise EIntOverflow even though row
  // 0 is valid.
  EXPECT_THROW(d.PixelPtr(std::numeric_limits<int32_t>::max() / 3 + 1, 0), EIntOverflow);
  EXPECT_THROW(d.PixelPtr(std::numeric_limits<int32_t>::min() / 3 - 1, 0), EIntOverflow);
}

// ---- bitmaps ----

TEST(CloneBitmap, GivesAnIndependentCopyOfSizeFormatAndPixels) {
  // Each of the 18 bytes gets the distinct value y*9+i, with 9 bytes per 3-pixel row. A row or
  // byte copied to the wrong place would therefore be caught.
  auto src = MakeBitmap(3, 2, pf24bit);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t i = 0; i < 9; ++i) src->ScanLine(y)[i] = static_cast<uint8_t>(y * 9 + i);
  auto clone = CloneBitmap(*src);
  ASSERT_NE(clone.get(), src.get());
  EXPECT_EQ(clone->Width(), 3);
  EXPECT_EQ(clone->Height(), 2);
  EXPECT_EQ(clone->PixelFormat(), pf24bit);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(clone->ScanLine(y)[i], y * 9 + i);
  // Writing to the clone must not reach the source, whose first byte is 0. This shows the pixel
  // storage is separate.
  clone->ScanLine(0)[0] = 200;
  EXPECT_EQ(src->ScanLine(0)[0], 0);
}

TEST(PrepareWhiteBitmap, MakesA24BitWhitePictureOfTheGivenSize) {
  // The bitmap starts as 8-bit 2x2. PrepareWhiteBitmap changes the format and size in place, then
  // fills each of the 15 bytes of every 5-pixel row with 255.
  auto b = MakeBitmap(2, 2, pf8bit);
  b->ScanLine(0)[0] = 0;
  PrepareWhiteBitmap(*b, 5, 3);
  ASSERT_EQ(b->PixelFormat(), pf24bit);
  ASSERT_EQ(b->Width(), 5);
  ASSERT_EQ(b->Height(), 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t i = 0; i < 15; ++i) ASSERT_EQ(b->ScanLine(y)[i], 255) << y << ',' << i;
}

// ---- numbers ----

TEST(Clamps, ClampIntegersIntoTheByteRange) {
  // ClampToByteNonZero follows ClampToByte except that a result of 0 becomes 1. The table shows
  // this for every input at or below 0.
  struct {
    int32_t V;
    uint8_t Clamp, NonZero;
  } cases[] = {
      {std::numeric_limits<int32_t>::min(), 0, 1},
      {-1, 0, 1},
      {0, 0, 1},
      {1, 1, 1},
      {128, 128, 128},
      {255, 255, 255},
      {256, 255, 255},
      {300, 255, 255},
      {std::numeric_limits<int32_t>::max(), 255, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampToByte(c.V), c.Clamp) << c.V;
    EXPECT_EQ(ClampToByteNonZero(c.V), c.NonZero) << c.V;
  }
  // ByteDiff is the signed difference of its first argument minus its second, so it spans
  // -255..255 without wrapping as a byte.
  EXPECT_EQ(ByteDiff(0, 255), -255);
  EXPECT_EQ(ByteDiff(255, 0), 255);
  EXPECT_EQ(ByteDiff(7, 7), 0);
}

// FloatToByte rounds ties to even (2.5 gives 2, 3.5 gives 4, 254.5 gives 254) and then clamps.
// 255.6 rounds to 256 and becomes 255, infinities go to the nearer end, and NaN gives 0.
TEST(FloatToByte, RoundsTiesToEvenAndClampsNaNToZero) {
  struct {
    long double V;
    uint8_t Expected;
  } cases[] = {
      {2.5L, 2},   {3.5L, 4},    {0.5L, 0},     {1.5L, 2},    {254.5L, 254}, {2.4999L, 2},
      {2.5001L, 3}, {255.4L, 255}, {255.6L, 255}, {1e30L, 255}, {-0.1L, 0},    {-0.0L, 0},
      {0.0L, 0},   {-1e30L, 0},
      {std::numeric_limits<long double>::infinity(), 255},
      {-std::numeric_limits<long double>::infinity(), 0},
      {std::numeric_limits<long double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToByte(c.V), c.Expected) << static_cast<double>(c.V);
}

TEST(SincValue, IsOneAtZeroAndRoundsPiXToSingleFirst) {
  // SincValue returns 1 for both signed zeros and also for NaN.
  EXPECT_EQ(SincValue(0.0f), 1.0f);
  EXPECT_EQ(SincValue(-0.0f), 1.0f);
  EXPECT_EQ(SincValue(std::numeric_limits<float>::quiet_NaN()), 1.0f);

  // pi rounded to single lies just above pi, so sin of it is a small
  // negative number, not 0.
  const float a = static_cast<float>(3.14159265358979323846264338327950288L);
  // The expected value is sin(a)/a computed in long double from the single-precision pi and then
  // narrowed to float. SincValue(1) must equal it exactly.
  const float expected = static_cast<float>(std::sin(static_cast<long double>(a)) / static_cast<long double>(a));
  const float s1 = SincValue(1.0f);
  EXPECT_NE(s1, 0.0f);
  EXPECT_LT(s1, 0.0f);
  EXPECT_GT(s1, -1e-7f);
  EXPECT_EQ(s1, expected);

  EXPECT_EQ(SincValue(-1.0f), s1);  // even function
  // The results sin(pi/2)/(pi/2) = 2/pi and sin(3pi/2)/(3pi/2) = -2/(3pi) show that the argument
  // is scaled by pi.
  EXPECT_NEAR(SincValue(0.5f), 2.0 / 3.14159265358979, 1e-7);
  EXPECT_NEAR(SincValue(1.5f), -2.0 / (3 * 3.14159265358979), 1e-7);
}

// ---- colours ----

uint32_t Packed(uint8_t R, uint8_t G, uint8_t B) { return (uint32_t{R} << 16) | (uint32_t{G} << 8) | B; }

// Hue is in degrees and saturation and lightness run 0..100. The Lightness column equals L in
// every row, so the standalone Lightness agrees with RGBToHSL. Greys give hue 0 and saturation 0.
TEST(Hsl, ChannelsGiveIntegerHueSaturationLightness) {
  struct {
    uint8_t R, G, B;
    int32_t H, S, L, Lightness;
  } cases[] = {
      {255, 0, 0, 0, 100, 49, 49},
      {0, 255, 0, 120, 100, 49, 49},
      {0, 0, 255, 240, 100, 49, 49},
      {255, 255, 255, 0, 0, 99, 99},
      {0, 0, 0, 0, 0, 0, 0},
      {128, 128, 128, 0, 0, 50, 50},
      {255, 255, 0, 60, 100, 49, 49},
      {255, 0, 255, 300, 100, 49, 49},
      {255, 0, 10, 358, 100, 49, 49},    // -2.35 truncates to -2, then + 360
      {0, 10, 255, 238, 100, 49, 49},    // 240 - 2.35 truncates toward zero
      {10, 0, 255, 242, 100, 49, 49},
      {255, 128, 128, 0, 99, 75, 75},    // lightness above 50 uses 131072 - sum
      {200, 220, 255, 219, 99, 89, 89},
      {10, 200, 30, 126, 90, 41, 41},
      {100, 100, 101, 240, 0, 39, 39},   // one step apart is not grey: hue is kept
  };
  for (const auto& c : cases) {
    const uint32_t px = Packed(c.R, c.G, c.B);
    // Starting all three outputs at -1 shows that RGBToHSL writes each of them.
    int32_t h = -1, s = -1, l = -1;
    RGBToHSL(h, s, l, px);
    EXPECT_EQ(h, c.H) << int(c.R) << ',' << int(c.G) << ',' << int(c.B);
    EXPECT_EQ(s, c.S) << int(c.R) << ',' << int(c.G) << ',' << int(c.B);
    EXPECT_EQ(l, c.L) << int(c.R) << ',' << int(c.G) << ',' << int(c.B);
    EXPECT_EQ(Saturation(px), c.S) << int(c.R) << ',' << int(c.G) << ',' << int(c.B);
    EXPECT_EQ(Lightness(px), c.Lightness) << int(c.R) << ',' << int(c.G) << ',' << int(c.B);
    // The top byte of the packed value is not a channel.
    EXPECT_EQ(Lightness(px | 0xFF000000u), c.Lightness);
    EXPECT_EQ(Saturation(px | 0xFF000000u), c.S);
  }
}

// The output pointer receives blue, green, red in that order, so px[0] is checked against B and
// px[2] against R.
TEST(Hsl, HueSaturationLightnessGiveChannelsInBlueGreenRedOrder) {
  struct {
    int32_t H, S, L;
    uint8_t R, G, B;
  } cases[] = {
      {0, 100, 50, 255, 0, 0},
      {120, 100, 50, 0, 255, 0},
      {240, 100, 50, 0, 0, 255},
      {0, 0, 100, 255, 255, 255},
      {0, 0, 0, 0, 0, 0},
      {77, 0, 50, 127, 127, 127},   // grey: hue ignored, L x 51 div 20
      {30, 50, 75, 223, 191, 159},  // L above 50
      {200, 40, 20, 30, 57, 71},
      {0, 100, 49, 249, 0, 0},      // red through RGBToHSL does not come back as 255
      // Hues outside 0..359 leave the channel angle out of every band: 0.
      {400, 50, 50, 191, 0, 63},
      {-10, 50, 50, 191, 0, 85},
  };
  for (const auto& c : cases) {
    // The first three bytes start with values that every case overwrites. 0xAA in the fourth byte
    // is a sentinel that must survive.
    uint8_t px[4] = {1, 2, 3, 0xAA};
    HSLToRGB(px, c.H, c.S, c.L);
    EXPECT_EQ(px[2], c.R) << c.H << ',' << c.S << ',' << c.L;
    EXPECT_EQ(px[1], c.G) << c.H << ',' << c.S << ',' << c.L;
    EXPECT_EQ(px[0], c.B) << c.H << ',' << c.S << ',' << c.L;
    EXPECT_EQ(px[3], 0xAA);  // only three bytes are written
  }
}

// Lightness or saturation far outside 0..100 makes an internal product overflow int32, which
// raises EIntOverflow rather than wrapping. px is never read back.
TEST(Hsl, OverflowingProductsRaiseIntOverflow) {
  uint8_t px[3];
  EXPECT_THROW(HSLToRGB(px, 0, 0, std::numeric_limits<int32_t>::max()), EIntOverflow);
  EXPECT_THROW(HSLToRGB(px, 0, 100, 30000000), EIntOverflow);
}

// ---- strings ----

TEST(Extensions, LowerExtFoldsCaseAndExtIsComparesExactly) {
  // LowerExt takes the text from the last dot of the final path component and lowercases it. A dot
  // only in a folder name gives an empty result.
  EXPECT_EQ(LowerExt("/pics/Photo.JPG"), ".jpg");
  EXPECT_EQ(LowerExt("/pics/a.tar.GZ"), ".gz");
  EXPECT_EQ(LowerExt("/pics.d/readme"), "");
  EXPECT_EQ(LowerExt("/pics/写真.PNG"), ".png");
  EXPECT_TRUE(ExtIs("/pics/Photo.JPG", ".jpg"));
  // ExtIs compares the lowercased extension with the argument exactly. An uppercase argument
  // cannot match, ".jpeg" differs from ".jpg", and a name without a dot matches "".
  EXPECT_FALSE(ExtIs("/pics/Photo.JPG", ".JPG"));
  EXPECT_FALSE(ExtIs("/pics/photo.jpeg", ".jpg"));
  EXPECT_TRUE(ExtIs("/pics/readme", ""));
}

// ZeroPad3 adds leading zeros up to three digits. Longer numbers keep all their digits.
TEST(ZeroPad3, PadsToThreeDigits) {
  struct {
    int32_t N;
    const char* Text;
  } cases[] = {{0, "000"}, {7, "007"}, {9, "009"}, {10, "010"}, {42, "042"}, {99, "099"}, {100, "100"}, {123, "123"}, {1000, "1000"}};
  for (const auto& c : cases) EXPECT_EQ(ZeroPad3(c.N), c.Text) << c.N;
}

// ---- geometry ----

TEST(FitAspectRect, CentresThePictureByItsProportionIn128ths) {
  // For 999/1000 the proportion is 999*128/1000 = 127. The height is then 1000*127/128 = 992, and
  // the margins (1000-992)/2 = 4 give rows 4..996.
  struct {
    TRect Box;
    int32_t W, H;
    TRect Expected;
  } cases[] = {
      {Rect(0, 0, 200, 200), 100, 50, Rect(0, 50, 200, 150)},
      {Rect(0, 0, 200, 200), 50, 100, Rect(50, 0, 150, 200)},
      {Rect(10, 20, 210, 120), 100, 100, Rect(60, 20, 160, 120)},
      {Rect(0, 0, 200, 200), 100, 100, Rect(0, 0, 200, 200)},
      // 999/1000 is 127/128 in the proportion's precision: 992 rows, not 999.
      {Rect(0, 0, 1000, 1000), 1000, 999, Rect(0, 4, 1000, 996)},
      // Tall picture: a width of 1 with odd margins leaves 2 columns.
      {Rect(0, 0, 200, 200), 1, 200, Rect(99, 0, 101, 200)},
      {Rect(0, 0, 200, 200), 0, 50, Rect(0, 0, 120, 90)},
      {Rect(0, 0, 200, 200), 50, 0, Rect(0, 0, 120, 90)},
      {Rect(5, 5, 5, 5), 0, 0, Rect(0, 0, 120, 90)},
  };
  // When either picture side is 0, the result is the fixed rect 0,0,120,90 whatever the box is.
  for (const auto& c : cases) {
    EXPECT_EQ(FitAspectRect(c.Box, c.W, c.H), c.Expected) << c.W << 'x' << c.H;
  }
}

// A box with no width or height, or an inverted one, collapses to an empty rect at its top-left
// corner. In the 1000:1 case the exact height is 2000/1000 = 2 with margins (100-2)/2 = 49, giving
// rows 49..51.
TEST(FitAspectRect, FallsBackToTheExactProportionWhereTheRuleBreaksDown) {
  struct {
    const char* What;
    TRect Box;
    int32_t W, H;
    TRect Expected;
  } cases[] = {
      {"box of width 0", Rect(5, 5, 5, 100), 100, 50, Rect(5, 5, 5, 5)},
      {"box of height 0", Rect(3, 4, 100, 4), 100, 50, Rect(3, 4, 3, 4)},
      {"empty box", Rect(10, 10, 10, 10), 4, 3, Rect(10, 10, 10, 10)},
      {"inverted box", Rect(100, 100, 0, 0), 4, 3, Rect(100, 100, 100, 100)},
      // 200:1 truncates the proportion to 0, an empty band: exact is 200 x 1.
      {"aspect 200:1", Rect(0, 0, 200, 200), 200, 1, Rect(0, 99, 200, 100)},
      {"aspect 1000:1 in a wide box", Rect(0, 0, 2000, 100), 1000, 1, Rect(0, 49, 2000, 51)},
  };
  for (const auto& c : cases) EXPECT_EQ(FitAspectRect(c.Box, c.W, c.H), c.Expected) << c.What;
}

TEST(FitAspectRect, OverflowingProportionRaisesIntOverflow) {
  // A 1 by 20000000 picture has a proportion of 20000000*128 = 2,560,000,000 in 128ths. That is
  // past int32, so it raises EIntOverflow.
  EXPECT_THROW(FitAspectRect(Rect(0, 0, 100, 100), 1, 20000000), EIntOverflow);
}

}  // namespace
