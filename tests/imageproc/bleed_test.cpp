// Bleeding brush and watercolour: the grain pair and its rules on small
// fixtures, the passes against a per-pixel form, where each tests the range,
// progress over the passes and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

int32_t Sum(const uint8_t* P) { return P[0] + P[1] + P[2]; }
int32_t Passes(int32_t A) { return A <= 6 ? 1 : A <= 8 ? 2 : 3; }

// Mode 0 / 1: the bleeding brush; Mode -1: watercolour.
void ReferenceGrain(TBitmap& B, int32_t A, uint8_t Range, int32_t Mode) {
  auto Unchanged = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Pass = 0; Pass < Passes(A); ++Pass) {
    auto Work = CloneBitmap(B);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        const uint8_t* C = Work->ScanLine(Y) + 3 * X;
        if (!PixelInRange(Mode < 0 ? Unchanged->ScanLine(Y) + 3 * X : C, Range)) continue;
        const int32_t Xl = std::max(0, X - 1), Xr = std::min(W - 1, X + 1);
        const int32_t Yt = std::max(0, Y - 1), Yb = std::min(H - 1, Y + 1);
        const int32_t Pairs[4][4] = {{Xl, Yt, Xr, Yb}, {Xl, Y, Xr, Y}, {Xl, Yb, Xr, Yt}, {X, Yt, X, Yb}};
        int32_t PairSum[4];
        for (int32_t K = 0; K < 4; ++K)
          PairSum[K] = Sum(Work->ScanLine(Pairs[K][1]) + 3 * Pairs[K][0]) +
                       Sum(Work->ScanLine(Pairs[K][3]) + 3 * Pairs[K][2]);
        const int32_t K = NearestPairDouble(Sum(C), PairSum[0], PairSum[1], PairSum[2], PairSum[3]) - 1;
        const uint8_t* P = Work->ScanLine(Pairs[K][1]) + 3 * Pairs[K][0];
        const uint8_t* Q = Work->ScanLine(Pairs[K][3]) + 3 * Pairs[K][2];
        uint8_t* Out = B.ScanLine(Y) + 3 * X;
        if (Mode < 0 && std::abs(PairSum[K] - 2 * Sum(C)) >= 100) continue;
        for (int32_t Ch = 0; Ch < 3; ++Ch) {
          const int32_t M = std::min({C[Ch], P[Ch], Q[Ch]});
          if (Mode < 0) Out[Ch] = ClampToByte(M + 3);
          else if (Mode == 0) Out[Ch] = static_cast<uint8_t>(M);
          else if (Mode == 1) Out[Ch] = SelectOfThree(C[Ch], P[Ch], Q[Ch]);
        }
      }
  }
}

// A 3 x 3 picture whose centre (1, 1) has the vertical pair as its grain:
// every other pixel is white, so the other pairs sum to 1530.
std::unique_ptr<TBitmap> VerticalGrain(TRGB Centre, TRGB Up, TRGB Down) {
  auto B = Filled(3, 3, {255, 255, 255});
  SetPixel(*B, 1, 1, Centre);
  SetPixel(*B, 1, 0, Up);
  SetPixel(*B, 1, 2, Down);
  return B;
}

TEST(GrainBrushes, OneColourBleedsNothingAndWatercolourAddsThreePerPass) {
  const TRGB Colour{40, 120, 254};
  for (int32_t Mode : {0, 1}) {
    auto B = Filled(5, 4, Colour);
    ASSERT_TRUE(BleedBrush(*B, 10, 0, {}, Mode));
    EXPECT_EQ(Bytes(*B), Bytes(*Filled(5, 4, Colour))) << Mode;
  }
  const struct {
    int32_t Amount, Add;
  } Cases[] = {{5, 3}, {7, 6}, {10, 9}};
  for (const auto& Case : Cases) {
    auto B = Filled(5, 4, Colour);
    ASSERT_TRUE(Watercolor(*B, Case.Amount, 0, {}));
    const TRGB Want{static_cast<uint8_t>(40 + Case.Add), static_cast<uint8_t>(120 + Case.Add), 255};
    EXPECT_EQ(Bytes(*B), Bytes(*Filled(5, 4, Want))) << Case.Amount;
  }
}

TEST(Watercolor, GrainMustLieLessThan100FromTwiceTheSum) {
  // Centre sum 300; up 350 and down 350 or 349: the pair lies 100 or 99 from
  // 600, every other pair 930 away.
  const struct {
    TRGB Down;
    bool Written;
  } Cases[] = {{{116, 117, 117}, false}, {{116, 117, 116}, true}};
  for (const auto& Case : Cases) {
    auto B = VerticalGrain({100, 100, 100}, {116, 117, 117}, Case.Down);
    ASSERT_TRUE(Watercolor(*B, 5, 0, {}));
    EXPECT_EQ(GetPixel(*B, 1, 1), (Case.Written ? TRGB{103, 103, 103} : TRGB{100, 100, 100}));
  }
}

TEST(BleedBrush, ScratchyModeTakesSelectOfThreePerChannel) {
  // Red 5 between 5 and 9 (up, then down) stays 5; between 9 and 7 becomes
  // 7. Green and blue keep the sums at 205 so the vertical pair is the grain.
  const struct {
    TRGB Up, Down;
    uint8_t Red;
  } Cases[] = {{{5, 100, 100}, {9, 98, 98}, 5}, {{9, 98, 98}, {7, 99, 99}, 7}};
  for (const auto& Case : Cases) {
    auto B = VerticalGrain({5, 100, 100}, Case.Up, Case.Down);
    ASSERT_TRUE(BleedBrush(*B, 5, 0, {}, 1));
    EXPECT_EQ(GetPixel(*B, 1, 1).R, Case.Red);
  }
}

TEST(BleedBrush, ModeTwoChangesNothing) {
  auto B = RandomPicture(6, 5, 3);
  const std::vector<uint8_t> Before = Bytes(*B);
  EXPECT_TRUE(BleedBrush(*B, 10, 0, {}, 2));
  EXPECT_EQ(Bytes(*B), Before);
}

// At the top-left corner the falling-diagonal pair is (0, 0) and (1, 1): the
// minimum mode compares the pixel with (1, 1) only.
TEST(BleedBrush, TopLeftCornerPairsBeginWithThePixelItself) {
  auto B = Filled(3, 3, {250, 250, 250});
  SetPixel(*B, 0, 0, {100, 10, 100});  // sum 210
  SetPixel(*B, 1, 1, {10, 100, 100});  // sum 210: falling diagonal 420 = 2S
  SetPixel(*B, 1, 0, {0, 0, 0});       // horizontal 210 + 0, rising diagonal 0 + 0
  SetPixel(*B, 0, 1, {0, 0, 0});       // vertical 210 + 0
  ASSERT_TRUE(BleedBrush(*B, 5, 0, {}, 0));
  EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{10, 10, 100}));
}

// The bleeding brush tests the range on the state a pass starts from,
// watercolour on the picture as it was at the call.
TEST(GrainBrushes, WhereEachTestsTheRange) {
  // Each pass brightens a flat picture by 3: 125 x 3 = 375 is dark, 384
  // after the first pass and 393 after the second are not.
  auto W = Filled(4, 4, {125, 125, 125});
  ASSERT_TRUE(Watercolor(*W, 10, rbDark, {}));
  EXPECT_EQ(GetPixel(*W, 2, 2), (TRGB{134, 134, 134}));
  // Bleeding: a dark pixel in a bright field takes the field's minimum in
  // pass one and stays in the range; the field is never in it.
  auto B = Filled(4, 4, {200, 200, 200});
  SetPixel(*B, 1, 1, {100, 20, 90});
  auto Want = CloneBitmap(*B);
  ReferenceGrain(*Want, 10, rbDark, 0);
  ASSERT_TRUE(BleedBrush(*B, 10, rbDark, {}, 0));
  EXPECT_EQ(Bytes(*B), Bytes(*Want));
  EXPECT_EQ(GetPixel(*B, 3, 3), (TRGB{200, 200, 200}));
}

TEST(GrainBrushes, MatchAPerPixelFormOverThePasses) {
  for (int32_t A : {0, 5, 7, 10, 100})
    for (int32_t Mode : {0, 1, -1})
      for (auto [W, H] : CompareSizes())
        for (uint8_t Range : {uint8_t{0}, SomeRange}) {
          if (W % 4 != 1 && A != 10) continue;  // every width at one amount, a few at the others
          SCOPED_TRACE(::testing::Message() << "amount " << A << " mode " << Mode << ' ' << W << 'x' << H);
          auto Picture = (W + H) % 2 ? SmoothPicture(W, H, A + W) : RandomPicture(W, H, A + W);
          auto B = CloneBitmap(*Picture), Want = CloneBitmap(*Picture);
          ReferenceGrain(*Want, A, Range, Mode);
          ASSERT_TRUE(Mode < 0 ? Watercolor(*B, A, Range, {}) : BleedBrush(*B, A, Range, {}, Mode));
          ASSERT_EQ(Bytes(*B), Bytes(*Want));
        }
}

TEST(GrainBrushes, RowProgressCountsOnceOverAllPassesThenOnceAfterEachPass) {
  const struct {
    int32_t Amount, Height;
    std::vector<int32_t> Steps;
  } Cases[] = {
      // 3 passes of step 3: rows 2, 4, ..., 14 in the first pass only.
      {10, 16, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
      {7, 16, {5, 5, 5, 5, 5, 5, 5, 5, 5}},
      {5, 16, {10, 10, 10, 10, 10, 10, 10, 10}},
      // Under 8 rows every pass calls at row 0.
      {10, 5, {3, 3, 3, 3, 3, 3}},
  };
  for (const auto& Case : Cases)
    for (int32_t Mode : {0, -1}) {
      TProgressLog Log;
      auto B = RandomPicture(3, Case.Height, 2);
      ASSERT_TRUE(Mode < 0 ? Watercolor(*B, Case.Amount, 0, Log.Callback())
                           : BleedBrush(*B, Case.Amount, 0, Log.Callback(), Mode));
      std::vector<int32_t> Steps;
      for (auto& [Pos, Max, Step] : Log.Calls) {
        EXPECT_EQ(Pos, 0);
        EXPECT_EQ(Max, 100);
        Steps.push_back(Step);
      }
      EXPECT_EQ(Steps, Case.Steps) << Case.Amount << ' ' << Case.Height << ' ' << Mode;
    }
}

TEST(GrainBrushes, RefuseOtherFormatsAndAmountsOutside0To100) {
  for (int32_t Mode : {0, -1})
    for (int32_t A : {-1, 101, 10}) {
      auto B = A == 10 ? MakeBitmap(5, 3, pf8bit) : RandomPicture(5, 3, 4);
      B->ScanLine(1)[2] = 99;
      const std::vector<uint8_t> Before(B->ScanLine(1), B->ScanLine(1) + 5);
      TProgressLog Log;
      EXPECT_FALSE(Mode < 0 ? Watercolor(*B, A, 0, Log.Callback()) : BleedBrush(*B, A, 0, Log.Callback(), Mode));
      EXPECT_EQ(std::vector<uint8_t>(B->ScanLine(1), B->ScanLine(1) + 5), Before);
      EXPECT_TRUE(Log.Calls.empty());
    }
}

}  // namespace
