// Flips, quarter turns, the turn by an angle and the vector direction: pixel
// mappings on small pictures, round trips, sizes of the turned box, the fill
// of uncovered pixels, and refusals that leave the picture alone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

// Every row byte, for bitmaps of any format.
std::vector<uint8_t> RowBytes(TBitmap& B) {
  std::vector<uint8_t> Out;
  for (int32_t Y = 0; Y < B.Height(); ++Y) Out.insert(Out.end(), B.ScanLine(Y), B.ScanLine(Y) + B.RowBytes());
  return Out;
}

TEST(FlipBitmap, MirrorsEachDirectionAndTwiceGivesThePictureBack) {
  for (int32_t W : {1, 2, 5, 8})
    for (int32_t H : {1, 3, 9}) {
      auto B = RandomPicture(W, H, 7 * W + H);
      auto Orig = CloneBitmap(*B);
      ASSERT_TRUE(FlipBitmap(*B, true, nullptr));
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) ASSERT_EQ(GetPixel(*B, W - 1 - X, Y), GetPixel(*Orig, X, Y));
      ASSERT_TRUE(FlipBitmap(*B, true, nullptr));
      EXPECT_EQ(Bytes(*B), Bytes(*Orig));
      ASSERT_TRUE(FlipBitmap(*B, false, nullptr));
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) ASSERT_EQ(GetPixel(*B, X, H - 1 - Y), GetPixel(*Orig, X, Y));
      ASSERT_TRUE(FlipBitmap(*B, false, nullptr));
      EXPECT_EQ(Bytes(*B), Bytes(*Orig));
    }
}

TEST(FlipBitmap, OnlyTheLeftToRightMirrorReportsProgress) {
  auto B = RandomPicture(4, 16, 1);
  int32_t Calls = 0;
  auto Count = [&](int16_t, int16_t, int32_t S) {
    EXPECT_EQ(S, 9);
    return ++Calls;
  };
  FlipBitmap(*B, true, Count);
  EXPECT_EQ(Calls, 7);  // rows 2, 4, ..., 14
  Calls = 0;
  FlipBitmap(*B, false, Count);
  EXPECT_EQ(Calls, 0);
}

TEST(RotateBitmap90, MapsCornersAndFourTurnsGiveThePictureBack) {
  auto B = RandomPicture(3, 2, 3);
  auto Orig = CloneBitmap(*B);
  ASSERT_TRUE(RotateBitmap90(*B, true, nullptr));
  ASSERT_EQ(B->Width(), 2);
  ASSERT_EQ(B->Height(), 3);
  // Clockwise: N(H - 1 - y, x) = source(x, y).
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(GetPixel(*B, 1 - Y, X), GetPixel(*Orig, X, Y));
  EXPECT_EQ(GetPixel(*B, 1, 0), GetPixel(*Orig, 0, 0));

  auto C = CloneBitmap(*Orig);
  ASSERT_TRUE(RotateBitmap90Quiet(*C, false));
  // Counter-clockwise: N(y, W - 1 - x) = source(x, y).
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(GetPixel(*C, Y, 2 - X), GetPixel(*Orig, X, Y));

  for (bool Clockwise : {true, false}) {
    auto D = RandomPicture(5, 7, 11);
    auto Start = CloneBitmap(*D);
    for (int I = 0; I < 4; ++I) ASSERT_TRUE(RotateBitmap90(*D, Clockwise, nullptr));
    EXPECT_EQ(Bytes(*D), Bytes(*Start));
    RotateBitmap90(*D, Clockwise, nullptr);
    RotateBitmap90Quiet(*D, !Clockwise);
    EXPECT_EQ(Bytes(*D), Bytes(*Start));
  }
}

TEST(RotateBitmap90, ReportsByTheSourceRows) {
  // 4 source rows: one report, at row 0 (40 target rows would give 7).
  auto B = RandomPicture(40, 4, 2);
  int32_t Calls = 0;
  RotateBitmap90(*B, true, [&](int16_t, int16_t, int32_t) { return ++Calls; });
  EXPECT_EQ(Calls, 1);
}

TEST(Geometry, RefusesOtherFormatsAndLeavesThemAlone) {
  auto B = MakeBitmap(4, 3, pf8bit);
  auto Before = RowBytes(*B);
  EXPECT_FALSE(FlipBitmap(*B, true, nullptr));
  EXPECT_FALSE(RotateBitmap90(*B, true, nullptr));
  EXPECT_FALSE(RotateBitmap90Quiet(*B, false));
  EXPECT_FALSE(RotateByAngle(*B, clWhite, 10));
  EXPECT_EQ(B->Width(), 4);
  EXPECT_EQ(B->PixelFormat(), pf8bit);
  EXPECT_EQ(RowBytes(*B), Before);
}

TEST(RotateByAngle, ZeroDegreesCopiesThePictureAndAddsAFilledRowAndColumn) {
  auto B = RandomPicture(6, 4, 5);
  auto Orig = CloneBitmap(*B);
  ASSERT_TRUE(RotateByAngle(*B, RGB(10, 20, 30), 0));
  ASSERT_EQ(B->Width(), 7);
  ASSERT_EQ(B->Height(), 5);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 7; ++X) {
      const TRGB Want = (X < 6 && Y < 4) ? GetPixel(*Orig, X, Y) : TRGB{10, 20, 30};
      ASSERT_EQ(GetPixel(*B, X, Y), Want) << X << "," << Y;
    }
}

TEST(RotateByAngle, SizesOfTheTurnedBox) {
  struct Case {
    float Degrees;
    int32_t W, H;
    int32_t SrcW = 100, SrcH = 50;
  };
  // 40 x 39 by -3.7 degrees: with the corners computed in float the height
  // would round to 42; formed in extended and rounded once it is 43.
  for (const Case& C : {Case{90, 51, 101}, Case{10, 108, 68}, Case{-10, 108, 68}, Case{45, 107, 107},
                        Case{180, 101, 51}, Case{-3.7f, 43, 43, 40, 39}}) {
    auto B = RandomPicture(C.SrcW, C.SrcH, 9);
    ASSERT_TRUE(RotateByAngle(*B, clWhite, C.Degrees));
    EXPECT_EQ(B->Width(), C.W) << C.Degrees;
    EXPECT_EQ(B->Height(), C.H) << C.Degrees;
  }
}

TEST(RotateByAngle, NinetyDegreesTurnsClockwise) {
  auto B = RandomPicture(5, 3, 4);
  auto Turned = CloneBitmap(*B);
  RotateBitmap90Quiet(*Turned, true);
  ASSERT_TRUE(RotateByAngle(*B, clBlack, 90));
  ASSERT_EQ(B->Width(), 4);
  ASSERT_EQ(B->Height(), 6);
  // The single-precision cosine leaves the samples a hair off the grid;
  // the turned picture still reads within one level.
  int32_t Matched = 0;
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 3; ++X) {
      const TRGB A = GetPixel(*Turned, X, Y);
      for (int32_t DX = 0; DX <= 1; ++DX) {
        const TRGB P = GetPixel(*B, X + DX, Y);
        if (std::abs(P.R - A.R) <= 1 && std::abs(P.G - A.G) <= 1 && std::abs(P.B - A.B) <= 1) {
          ++Matched;
          break;
        }
      }
    }
  EXPECT_EQ(Matched, 15);
}

TEST(RotateByAngle, CornersTakeTheFillAndEdgesShadeIntoIt) {
  auto B = Filled(100, 50, {255, 255, 255});
  ASSERT_TRUE(RotateByAngle(*B, clBlack, 10));
  ASSERT_EQ(B->Width(), 108);
  const int32_t W = B->Width(), H = B->Height();
  for (TPoint P : {Point(0, 0), Point(W - 1, 0), Point(0, H - 1), Point(W - 1, H - 1)})
    EXPECT_EQ(GetPixel(*B, P.X, P.Y), (TRGB{0, 0, 0}));
  EXPECT_EQ(GetPixel(*B, W / 2, H / 2), (TRGB{255, 255, 255}));
  // Along the middle row the picture's left edge goes from black to white
  // through at most one blended pixel.
  int32_t Grey = 0;
  for (int32_t X = 0; X < W / 2; ++X) {
    const uint8_t V = GetPixel(*B, X, H / 2).R;
    if (V != 0 && V != 255) ++Grey;
  }
  EXPECT_LE(Grey, 1);
  for (int32_t X = 0; X < W / 2; ++X) {
    const TRGB P = GetPixel(*B, X, H / 2);
    EXPECT_TRUE(P.R == P.G && P.G == P.B);
  }
}

TEST(RotateByAngle, NonFiniteAngleIsRefused) {
  auto B = RandomPicture(4, 4, 1);
  auto Before = Bytes(*B);
  EXPECT_FALSE(RotateByAngle(*B, clWhite, std::nanf("")));
  EXPECT_FALSE(RotateByAngle(*B, clWhite, INFINITY));
  EXPECT_EQ(B->Width(), 4);
  EXPECT_EQ(Bytes(*B), Before);
}

TEST(VectorAngle, QuadrantsAndAxes) {
  struct Case {
    float X, Y, Degrees;
  };
  for (const Case& C : {Case{1, 0, 360}, Case{0, 1, 90}, Case{-1, 0, 180}, Case{0, -1, 270}, Case{1, 1, 45},
                        Case{-1, 1, 135}, Case{-1, -1, 225}, Case{1, -1, 315}, Case{5, 0, 360}, Case{0, 0, 0}})
    EXPECT_NEAR(VectorAngle(C.X, C.Y), C.Degrees, 1e-4) << C.X << "," << C.Y;
  EXPECT_EQ(VectorAngle(1, 0), 360.0f);
  EXPECT_EQ(VectorAngle(0, 1), 90.0f);
}

}  // namespace
