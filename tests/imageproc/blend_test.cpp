// Alpha blending, afterimage and directional light: blend values and the
// white key, clipping at every side, the afterimage echoes, the ramp values
// in each direction and the application range.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

// Reference blend in long double: D x (255 - A) / 255 + S x A / 255, rounded by FloatToByte. For
// example D = 255, S = 0, A = 150 gives 105, and D = 0, S = 255, A = 150 gives 150.
uint8_t Blend(uint8_t D, uint8_t S, int32_t A) {
  return FloatToByte(static_cast<long double>(D * (255 - A)) / 255 + static_cast<long double>(S * A) / 255);
}

TEST(AlphaBlendAt, BlendsEachChannelAndKeysOutPureWhite) {
  auto Dst = RandomPicture(4, 3, 1);
  auto Src = RandomPicture(4, 3, 2);
  // Pure white at (1, 1) is the key colour. The pixel at (2, 1), one step below white in blue,
  // shows that only exact white is skipped.
  SetPixel(*Src, 1, 1, {255, 255, 255});
  SetPixel(*Src, 2, 1, {255, 255, 254});
  auto Orig = CloneBitmap(*Dst);
  // Both ends of the accepted alpha range and values just inside them, each run with and without
  // the white key.
  for (int32_t Alpha : {0, 1, 128, 254, 255})
    for (bool Skip : {false, true}) {
      auto D = CloneBitmap(*Orig);
      ASSERT_TRUE(AlphaBlendAt(*D, *Src, Alpha, 0, 0, Skip));
      for (int32_t Y = 0; Y < 3; ++Y)
        for (int32_t X = 0; X < 4; ++X) {
          const TRGB O = GetPixel(*Orig, X, Y), S = GetPixel(*Src, X, Y), P = GetPixel(*D, X, Y);
          // Only the keyed white pixel keeps the destination value; every other pixel, including
          // the near-white one, gets the blend.
          const TRGB Want = (Skip && X == 1 && Y == 1)
                                ? O
                                : TRGB{Blend(O.R, S.R, Alpha), Blend(O.G, S.G, Alpha), Blend(O.B, S.B, Alpha)};
          ASSERT_EQ(P, Want) << Alpha << " " << X << "," << Y;
        }
      // Alpha 0 weights the source by zero, so the whole destination must come back unchanged.
      if (Alpha == 0) {
        EXPECT_EQ(Bytes(*D), Bytes(*Orig));
      }
      // At alpha 255 the near-white source pixel is copied exactly: the key does not reach it.
      if (Alpha == 255) {
        EXPECT_EQ(GetPixel(*D, 2, 1), (TRGB{255, 255, 254}));
      }
    }
  // The keyed twin always skips white.
  auto D = CloneBitmap(*Orig);
  // At alpha 255 an unkeyed pixel becomes the source pixel, while the white one still keeps the
  // destination.
  ASSERT_TRUE(AlphaBlendKeyedAt(*D, *Src, 255, 0, 0));
  EXPECT_EQ(GetPixel(*D, 1, 1), GetPixel(*Orig, 1, 1));
  EXPECT_EQ(GetPixel(*D, 0, 0), GetPixel(*Src, 0, 0));
}

TEST(AlphaBlendAt, ClipsTheSourceOnEverySide) {
  struct Case {
    int32_t X, Y;
  };
  auto Src = RandomPicture(20, 6, 3);
  // Offsets give partial overlap at each side, full containment, no overlap at all, and extreme
  // offsets near INT_MAX and INT_MIN.
  for (const Case& C : {Case{-10, 0}, Case{0, -4}, Case{15, 3}, Case{-19, -5}, Case{5, 2}, Case{30, 0},
                        Case{-20, 0}, Case{0, 8}, Case{INT_MAX, INT_MAX}, Case{INT_MIN, INT_MIN},
                        Case{INT_MAX - 5, 0}}) {
    auto Dst = RandomPicture(16, 8, 4);
    auto Orig = CloneBitmap(*Dst);
    ASSERT_TRUE(AlphaBlendAt(*Dst, *Src, 255, C.X, C.Y, false));
    for (int32_t Y = 0; Y < 8; ++Y)
      for (int32_t X = 0; X < 16; ++X) {
        // The source coordinate is worked out in int64_t, so the expected value for X - INT_MIN or
        // Y - INT_MIN cannot overflow.
        const int64_t SX = static_cast<int64_t>(X) - C.X, SY = static_cast<int64_t>(Y) - C.Y;
        const bool Covered = SX >= 0 && SX < 20 && SY >= 0 && SY < 6;
        const TRGB Want = Covered ? GetPixel(*Src, static_cast<int32_t>(SX), static_cast<int32_t>(SY))
                                  : GetPixel(*Orig, X, Y);
        ASSERT_EQ(GetPixel(*Dst, X, Y), Want) << C.X << "," << C.Y << " at " << X << "," << Y;
      }
  }
}

TEST(AlphaBlendAt, RefusesBadAlphaAndFormats) {
  auto Dst = RandomPicture(4, 4, 1);
  auto Src = RandomPicture(4, 4, 2);
  auto Pal = MakeBitmap(4, 4, pf8bit);
  auto Before = Bytes(*Dst);
  EXPECT_FALSE(AlphaBlendAt(*Dst, *Src, -1, 0, 0, false));
  EXPECT_FALSE(AlphaBlendAt(*Dst, *Src, 256, 0, 0, false));
  EXPECT_FALSE(AlphaBlendAt(*Dst, *Pal, 100, 0, 0, false));
  EXPECT_FALSE(AlphaBlendKeyedAt(*Pal, *Src, 100, 0, 0));
  EXPECT_FALSE(Afterimage(*Pal, 5, 0, nullptr));
  EXPECT_FALSE(DirectionalLight(*Pal, 5, 0, 0, nullptr));
  EXPECT_FALSE(DirectionalDark(*Pal, 5, 0, 0, nullptr));
  // None of the refused calls may touch the 24-bit destination.
  EXPECT_EQ(Bytes(*Dst), Before);
}

// A red band in rows 0 to 2 over a blue field. Each echo is shifted three rows down and three
// columns right, and fades further: alpha 150, then 110, then 70.
TEST(Afterimage, EchoesFadeDownAndToTheRight) {
  const TRGB Red{255, 0, 0}, Blue{0, 0, 255};
  for (int32_t Amount : {5, 7, 10}) {
    auto B = Filled(16, 16, Blue);
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t X = 0; X < 16; ++X) SetPixel(*B, X, Y, Red);
    std::vector<int32_t> Steps;
    ASSERT_TRUE(Afterimage(*B, Amount, rbDark, [&](int16_t, int16_t, int32_t S) {
      Steps.push_back(S);
      return 0;
    }));
    // Every amount reports the same three progress steps. Amount 5 draws one echo, 7 draws two and
    // 10 draws three.
    EXPECT_EQ(Steps, (std::vector<int32_t>{60, 75, 85}));
    // Rows 3 to 5 from column 3: 150 of red over blue.
    const TRGB Echo{Blend(0, 255, 150), 0, Blend(255, 0, 150)};
    EXPECT_EQ(Echo, (TRGB{150, 0, 105}));
    for (int32_t Y = 0; Y < 16; ++Y)
      for (int32_t X = 0; X < 16; ++X) {
        TRGB Want = Y < 3 ? Red : Blue;
        if (X >= 3 && Y >= 3 && Y <= 5) Want = Echo;
        if (Amount > 5 && X >= 6 && Y >= 6 && Y <= 8) Want = {Blend(0, 255, 110), 0, Blend(255, 0, 110)};
        if (Amount > 7 && X >= 9 && Y >= 9 && Y <= 11) Want = {Blend(0, 255, 70), 0, Blend(255, 0, 70)};
        ASSERT_EQ(GetPixel(*B, X, Y), Want) << Amount << " at " << X << "," << Y;
      }
  }
}

// From the top, each row gets v + 127.5 x (H - row) / H, then rounding and clamping. Row 0 gives
// 255.5, clamped to 255. Row 50 gives 191.75, which rounds to 192. Row 99 gives 129.275, which
// rounds to 129.
TEST(DirectionalLight, RampFromTheTopOnMidGrey) {
  auto B = Filled(3, 100, {128, 128, 128});
  ASSERT_TRUE(DirectionalLight(*B, 10, 1, 0, nullptr));
  struct Case {
    int32_t Row;
    uint8_t Value;
  };
  for (const Case& C : {Case{0, 255}, Case{50, 192}, Case{99, 129}, Case{1, 254}})
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(GetPixel(*B, X, C.Row), (TRGB{C.Value, C.Value, C.Value})) << C.Row;
  auto D = Filled(3, 100, {128, 128, 128});
  ASSERT_TRUE(DirectionalDark(*D, 10, 1, 0, nullptr));
  EXPECT_EQ(GetPixel(*D, 0, 0).R, 0);    // 128 - 127.5 = 0.5 rounds to even
  EXPECT_EQ(GetPixel(*D, 0, 50).R, 64);  // 128 - 63.75
  EXPECT_EQ(GetPixel(*D, 0, 99).R, 127);
}

// Directions 0 to 3 light the left, top, right and bottom edge. The dim edge gains 127.5 / 200 or
// 127.5 / 100, and both round to 101.
TEST(DirectionalLight, EachDirectionLightsItsEdgeAndKeepsTheOrientation) {
  struct Case {
    int32_t Direction;
    TPoint Lit, Dim;
  };
  // 200 x 100: from the left or right the ramp runs over the 200 columns.
  for (const Case& C : {Case{0, Point(0, 50), Point(199, 50)}, Case{1, Point(100, 0), Point(100, 99)},
                        Case{2, Point(199, 50), Point(0, 50)}, Case{3, Point(100, 99), Point(100, 0)}}) {
    auto B = Filled(200, 100, {100, 100, 100});
    SetPixel(*B, 0, 0, {1, 2, 3});  // a marker: the result must not be turned
    ASSERT_TRUE(DirectionalLight(*B, 10, C.Direction, 0, nullptr));
    ASSERT_EQ(B->Width(), 200);
    ASSERT_EQ(B->Height(), 100);
    EXPECT_EQ(GetPixel(*B, C.Lit.X, C.Lit.Y).R, 228) << C.Direction;  // 100 + 127.5, ties to even
    EXPECT_EQ(GetPixel(*B, C.Dim.X, C.Dim.Y).R, 101) << C.Direction;
    // The marker's blue stays in (3, 140) in every direction: 3 + 127.5 rounds to 130 when lit,
    // and 3 + 0.6375 rounds to 4 when dim. So the marker is still at (0, 0) and has been ramped.
    EXPECT_GT(GetPixel(*B, 0, 0).B, 3);
    EXPECT_LT(GetPixel(*B, 0, 0).B, 140);
  }
  // The marker's neighbour along the ramp shows the ramp runs over 200.
  auto B = Filled(200, 100, {100, 100, 100});
  DirectionalLight(*B, 10, 0, 0, nullptr);
  // 100 + 127.5 x 100 / 200 = 163.75, which rounds to 164 only if the ramp runs over the width.
  EXPECT_EQ(GetPixel(*B, 100, 10).R, FloatToByte(100 + 127.5L * 100 / 200));
}

// Both marked pixels fall in rbDark, even (2, 5) with a green of 200. The field of 200 grey does
// not.
TEST(DirectionalLight, PixelsOutsideTheRangeKeepTheirValues) {
  auto B = Filled(4, 8, {200, 200, 200});
  SetPixel(*B, 1, 2, {10, 10, 10});
  SetPixel(*B, 2, 5, {10, 200, 10});
  auto Orig = CloneBitmap(*B);
  ASSERT_TRUE(DirectionalLight(*B, 5, 1, rbDark, nullptr));
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 4; ++X) {
      const TRGB O = GetPixel(*Orig, X, Y);
      if ((X == 1 && Y == 2) || (X == 2 && Y == 5))
        EXPECT_NE(GetPixel(*B, X, Y), O);
      else
        EXPECT_EQ(GetPixel(*B, X, Y), O);
    }
}

TEST(DirectionalLight, ReportsTheTurnsAndTheRows) {
  auto B = Filled(16, 8, {1, 2, 3});
  int32_t Calls = 0;
  auto Count = [&](int16_t, int16_t, int32_t) { return ++Calls; };
  DirectionalLight(*B, 5, 1, 0, Count);
  EXPECT_EQ(Calls, 7);  // rows 1..7, no turns
  Calls = 0;
  DirectionalLight(*B, 5, 0, 0, Count);
  // Two turns of 8 source rows (7 each), 16 turned rows (7), one turn back
  // of 16 rows (7).
  EXPECT_EQ(Calls, 28);
}

}  // namespace
