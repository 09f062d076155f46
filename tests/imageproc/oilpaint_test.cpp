// Oil paint with 16 and 64 value classes: the class rule on small fixtures,
// the window cut at the picture's edges, the sliding histograms against a
// per-pixel count, windows large enough for the wide counters, progress and
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

using TOilFn = bool (*)(TBitmap&, int32_t, uint8_t, TProgressCallback);

// Per pixel: clear the histograms, count the window positions inside the
// picture, take the most frequent class (a later class only when strictly
// more frequent).
void ReferenceOil(TBitmap& Bitmap, int32_t Radius, int32_t Classes, uint8_t Range) {
  const int32_t Width = 256 / Classes;
  std::unique_ptr<TBitmap> Copy = CloneBitmap(Bitmap);
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      if (!PixelInRange(Copy->ScanLine(Y) + 3 * X, Range)) continue;
      for (int32_t C = 0; C < 3; ++C) {
        std::vector<int32_t> Count(Classes, 0);
        for (int32_t Dy = -Radius; Dy <= Radius; ++Dy)
          for (int32_t Dx = -Radius; Dx <= Radius; ++Dx) {
            const int32_t Xx = X + Dx, Yy = Y + Dy;
            if (Xx < 0 || Xx >= W || Yy < 0 || Yy >= H) continue;
            ++Count[Copy->ScanLine(Yy)[3 * Xx + C] / Width];
          }
        int32_t Best = 0;
        for (int32_t K = 1; K < Classes; ++K)
          if (Count[K] > Count[Best]) Best = K;
        Bitmap.ScanLine(Y)[3 * X + C] = static_cast<uint8_t>(Best * Width);
      }
    }
}

struct TOilForm {
  const char* Name;
  TOilFn Run;
  int32_t Classes;
};
const TOilForm OilForms[] = {{"OilPaint", OilPaint, 16}, {"OilPaint2", OilPaint2, 64}};

TEST(OilPaint, RadiusZeroKeepsTheLowerEdgeOfEachValuesClass) {
  for (const TOilForm& F : OilForms) {
    SCOPED_TRACE(F.Name);
    auto B = RandomPicture(9, 4, 11);
    const std::vector<uint8_t> Before = Bytes(*B);
    ASSERT_TRUE(F.Run(*B, 0, 0, {}));
    const std::vector<uint8_t> After = Bytes(*B);
    const int32_t Width = 256 / F.Classes;
    for (size_t I = 0; I < Before.size(); ++I) ASSERT_EQ(After[I], Before[I] / Width * Width) << I;
  }
}

// A 3 x 3 picture seen from its centre with radius 1: red falls 4 times in
// class 3, 4 times in class 9 and once in class 6. The first most frequent
// class wins, not class 0 and not the later of the tie.
TEST(OilPaint, MostFrequentClassWinsAndTheLowerClassWinsATie) {
  auto B = MakeBitmap(3, 3);
  const uint8_t Reds[9] = {48, 150, 63, 145, 100, 159, 50, 144, 60};
  for (int32_t I = 0; I < 9; ++I) SetPixel(*B, I % 3, I / 3, {Reds[I], 200, 7});
  ASSERT_TRUE(OilPaint(*B, 1, 0, {}));
  EXPECT_EQ(GetPixel(*B, 1, 1), (TRGB{48, 192, 0}));
  // One more class-9 value turns the majority.
  auto C = MakeBitmap(3, 3);
  for (int32_t I = 0; I < 9; ++I) SetPixel(*C, I % 3, I / 3, {Reds[I], 200, 7});
  SetPixel(*C, 1, 1, {151, 200, 7});
  ASSERT_TRUE(OilPaint(*C, 1, 0, {}));
  EXPECT_EQ(GetPixel(*C, 1, 1).R, 144);
}

// At the corner of a 7 x 7 picture a radius-3 window holds 16 positions:
// the 9 of columns and rows 1..3 dark, the 7 on row 0 and column 0 bright,
// like the rest of the picture. Clamping the outside positions to the edge
// would weigh the bright corner 16 times, counting the whole picture would
// outvote the dark block; either would turn the result.
TEST(OilPaint, CornerWindowCountsOnlyThePositionsInsideThePicture) {
  auto B = Filled(7, 7, {250, 250, 250});
  for (int32_t Y = 1; Y <= 3; ++Y)
    for (int32_t X = 1; X <= 3; ++X) SetPixel(*B, X, Y, {10, 10, 10});
  ASSERT_TRUE(OilPaint(*B, 3, 0, {}));
  EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(GetPixel(*B, 6, 6), (TRGB{240, 240, 240}));
}

TEST(OilPaint, SlidingHistogramsMatchAFreshCountPerPixel) {
  for (const TOilForm& F : OilForms)
    for (int32_t Radius : {1, 2, 3, 5})
      for (auto [W, H] : CompareSizes()) {
        SCOPED_TRACE(::testing::Message() << F.Name << " r " << Radius << ' ' << W << 'x' << H);
        for (uint8_t Range : {uint8_t{0}, SomeRange}) {
          // Smooth pictures give ties and long runs; noise gives neither.
          auto B = (W + H) % 2 ? SmoothPicture(W, H, W * 31 + H) : RandomPicture(W, H, W * 31 + H);
          auto Want = CloneBitmap(*B);
          ReferenceOil(*Want, Radius, F.Classes, Range);
          ASSERT_TRUE(F.Run(*B, Radius, Range, {}));
          ASSERT_EQ(Bytes(*B), Bytes(*Want));
        }
      }
}

// A window covering more than 32767 positions needs counters wider than 16
// bits (181 x 181 is the largest that does without). Only a few bright pixels lie in the range, so the per-pixel count
// stays cheap; the whole picture still feeds every window.
TEST(OilPaint, WindowsBeyondSixteenBitCountsStayExact) {
  for (const TOilForm& F : OilForms)
    for (auto [Size, Radius] : {std::pair{181, 90}, std::pair{200, 100}, std::pair{300, 5000}}) {
      SCOPED_TRACE(::testing::Message() << F.Name << ' ' << Size << " r " << Radius);
      auto B = MakeBitmap(Size, Size);
      std::mt19937 Gen(Size);
      for (int32_t Y = 0; Y < Size; ++Y)
        for (int32_t X = 0; X < Size; ++X)
          // Green is mostly one value, so its class count passes 32767 and
          // (on the largest picture) 65535.
          SetPixel(*B, X, Y, {static_cast<uint8_t>(Gen() % 120), static_cast<uint8_t>(Gen() % 8 ? 100 : Gen() % 100), 7});
      for (int32_t I = 0; I < 12; ++I) SetPixel(*B, (I * 37) % Size, (I * 53) % Size, {250, 250, 250});
      auto Want = CloneBitmap(*B);
      ReferenceOil(*Want, std::min(Radius, Size), F.Classes, rbBright);
      ASSERT_TRUE(F.Run(*B, Radius, rbBright, {}));
      ASSERT_EQ(Bytes(*B), Bytes(*Want));
    }
}

TEST(OilPaint, NegativeRadiusCountsNothingAndGivesBlackInTheRange) {
  auto B = RandomPicture(5, 4, 2);
  auto Want = CloneBitmap(*B);
  ReferenceOil(*Want, -1, 16, SomeRange);
  ASSERT_TRUE(OilPaint(*B, -2, SomeRange, {}));
  EXPECT_EQ(Bytes(*B), Bytes(*Want));
}

TEST(OilPaint, ProgressFollowsTheRowProtocolAndOilPaint2CallsOnceMore) {
  for (const TOilForm& F : OilForms) {
    TProgressLog Log;
    auto B = RandomPicture(4, 16, 1);
    ASSERT_TRUE(F.Run(*B, 2, 0, Log.Callback()));
    const size_t Want = F.Classes == 64 ? 8 : 7;  // rows 2, 4, ..., 14
    EXPECT_EQ(Log.Calls.size(), Want) << F.Name;
    for (auto& Call : Log.Calls) EXPECT_EQ(Call, std::make_tuple(int16_t{0}, int16_t{100}, 9));
  }
}

TEST(OilPaint, RefusesOtherPixelFormatsUntouched) {
  for (const TOilForm& F : OilForms) {
    auto B = MakeBitmap(4, 4, pf8bit);
    B->ScanLine(1)[2] = 77;
    TProgressLog Log;
    EXPECT_FALSE(F.Run(*B, 2, 0, Log.Callback()));
    EXPECT_EQ(B->PixelFormat(), pf8bit);
    EXPECT_EQ(B->ScanLine(1)[2], 77);
    EXPECT_TRUE(Log.Calls.empty());
  }
}

}  // namespace
