// Stripes, bubbles and ornament, and the pair and one-of-three choosers: the
// values on small fixtures, the band passes against a form that visits
// every centre in every band it lies in, progress and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return std::min(std::max(V, Lo), Hi); }
int32_t Sum(const uint8_t* P) { return P[0] + P[1] + P[2]; }

// The eight band passes as they read: every pixel of band p (bounds
// inclusive) in every pass, the window positions clamped one by one.
template <class TCentre>
void BandPasses(TBitmap& B, uint8_t Range, TCentre Centre) {
  // All eight passes read centres and neighbours from this one copy of the starting picture, so a
  // write made in an early band never changes what a later band sees.
  auto Source = CloneBitmap(B);
  // Pass P takes sums from 96(P-1) to 96P, both ends included, and eight passes reach 768, which
  // covers the largest sum of 765. A sum that is an exact multiple of 96 falls in two passes: a
  // sum of 192, for example, is visited in pass 2 and again in pass 3.
  for (int32_t P = 1; P <= 8; ++P)
    for (int32_t Y = 0; Y < B.Height(); ++Y)
      for (int32_t X = 0; X < B.Width(); ++X) {
        const uint8_t* C = Source->ScanLine(Y) + 3 * X;
        const int32_t S = Sum(C);
        // The range is tested on the source pixel. A centre that fails it is skipped in every
        // pass.
        if (PixelInRange(C, Range) && S >= 96 * (P - 1) && S <= 96 * P) Centre(*Source, X, Y, C);
      }
}

// Amounts up to 6 give radius 1, 7 and 8 give 2, and anything larger gives 3. The amounts 5, 7 and
// 10 used below give 1, 2 and 3.
int32_t BubbleRadius(int32_t A) { return A <= 6 ? 1 : A <= 8 ? 2 : 3; }

void ReferenceBubbles(TBitmap& B, int32_t A, uint8_t Range) {
  const int32_t R = BubbleRadius(A), W = B.Width(), H = B.Height();
  BandPasses(B, Range, [&](TBitmap& Source, int32_t X, int32_t Y, const uint8_t* C) {
    for (int32_t Yy = Y - R; Yy <= Y + R; ++Yy)
      for (int32_t Xx = X - R; Xx <= X + R; ++Xx) {
        // Each window position is clamped on its own, so near an edge the same border pixel can
        // come up several times in one window. Every such visit writes the same average.
        const int32_t Cy = Clamp(Yy, 0, H - 1), Cx = Clamp(Xx, 0, W - 1);
        const uint8_t* N = Source.ScanLine(Cy) + 3 * Cx;
        // A neighbour is blended only when its sum differs from the centre's by 181 or more. Black
        // against white differ by 765, so they blend.
        if (std::abs(Sum(C) - Sum(N)) < 181) continue;
        // Each channel becomes the integer mean of the source centre and the source neighbour: (0
        // + 255) / 2 gives 127. When several centres reach the same pixel, the last one in pass
        // order decides its value.
        for (int32_t Ch = 0; Ch < 3; ++Ch) B.ScanLine(Cy)[3 * Cx + Ch] = static_cast<uint8_t>((N[Ch] + C[Ch]) / 2);
      }
  });
}

void ReferenceOrnament(TBitmap& B, uint8_t Range) {
  const int32_t W = B.Width(), H = B.Height();
  BandPasses(B, Range, [&](TBitmap& Source, int32_t X, int32_t Y, const uint8_t* C) {
    // The edges are clamped one at a time. On the top row Yt equals Y, so the vertical pair takes
    // in the centre itself.
    const int32_t Xl = std::max(0, X - 1), Xr = std::min(W - 1, X + 1);
    const int32_t Yt = std::max(0, Y - 1), Yb = std::min(H - 1, Y + 1);
    auto S = [&](int32_t Px, int32_t Py) { return Sum(Source.ScanLine(Py) + 3 * Px); };
    // The rows follow the order of the chooser's four sums: the main diagonal, the horizontal
    // pair, the other diagonal, then the vertical pair. The chooser's result of 1 to 4 indexes
    // them.
    const int32_t Pairs[4][4] = {{Xl, Yt, Xr, Yb}, {Xl, Y, Xr, Y}, {Xl, Yb, Xr, Yt}, {X, Yt, X, Yb}};
    const int32_t K = NearestPairDouble(S(X, Y), S(Xl, Yt) + S(Xr, Yb), S(Xl, Y) + S(Xr, Y), S(Xl, Yb) + S(Xr, Yt),
                                        S(X, Yt) + S(X, Yb));
    const int32_t* P = Pairs[K - 1];
    // The centre's source colour is stamped onto both pixels of the chosen pair in the output
    // bitmap.
    std::copy(C, C + 3, B.ScanLine(P[1]) + 3 * P[0]);
    std::copy(C, C + 3, B.ScanLine(P[3]) + 3 * P[2]);
  });
}

// ---- choosers ----

TEST(NearestPairDouble, PicksTheSumNearestTwiceTheValueTiesToTheLater) {
  // Each row holds a centre value, four pair sums and the expected index. In {50, 100, 0, 100, 0},
  // twice 50 is 100, so the distances are 0, 100, 0 and 100. The pairs at distance 0 tie, and the
  // later one, index 3, wins.
  const struct {
    int32_t A, B, C, D, E, Want;
  } Cases[] = {
      {100, 180, 220, 200, 200, 4},  // distances 20, 20, 0, 0: e wins the tie with d
      {100, 200, 200, 0, 0, 2},      // c wins the tie with b
      {100, 200, 150, 0, 0, 1},
      {50, 100, 0, 100, 0, 3},
      {10, 20, 20, 20, 20, 4},
      {0, 5, 9, 7, 6, 1},
      {INT32_MAX, INT32_MAX, 0, -5, INT32_MIN, 1},  // 2A and the distances leave 32 bits
      {INT32_MIN, 0, INT32_MIN, INT32_MIN, INT32_MIN, 4},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(NearestPairDouble(Case.A, Case.B, Case.C, Case.D, Case.E), Case.Want)
        << Case.A << ' ' << Case.B << ' ' << Case.C << ' ' << Case.D << ' ' << Case.E;
}

// In {200, 100, 50} the first value is the largest, so the result is 200. In {100, 150, 200} the
// three are in order, so the middle value 150 is returned. In {5, 9, 7} neither holds, so the
// result is 7.
TEST(SelectOfThree, FirstIfLargestElseMiddleIfOrderedElseThird) {
  const struct {
    int32_t A, B, C, Want;
  } Cases[] = {{5, 5, 9, 5}, {9, 5, 9, 9}, {5, 9, 7, 7}, {7, 5, 9, 9}, {5, 9, 9, 9},
               {3, 3, 3, 3}, {200, 100, 50, 200}, {100, 150, 200, 150}, {0, 255, 0, 0}};
  for (const auto& Case : Cases)
    EXPECT_EQ(SelectOfThree(Case.A, Case.B, Case.C), Case.Want) << Case.A << ' ' << Case.B << ' ' << Case.C;
}

// ---- stripes ----

TEST(HorizontalStripes, AmountPicksTheStripedRows) {
  // In each case, rows where Y % Period is 0 are striped. Amounts 10 and 9 share period 4, and so
  // do 1 and 0.
  const struct {
    int32_t Amount, Period;
  } Cases[] = {{10, 4}, {7, 3}, {5, 2}, {0, 4}, {9, 4}, {1, 4}};
  for (const auto& Case : Cases) {
    auto B = Filled(3, 13, {100, 200, 10});
    ASSERT_TRUE(HorizontalStripes(*B, Case.Amount, 0, {}));
    for (int32_t Y = 0; Y < 13; ++Y)
      EXPECT_EQ(GetPixel(*B, 1, Y), (Y % Case.Period == 0 ? TRGB{200, 255, 110} : TRGB{100, 200, 10}))
          << "amount " << Case.Amount << " row " << Y;
  }
}

TEST(HorizontalStripes, WhiteStaysAndPixelsOutsideTheRangeStay) {
  // White stays white because every channel is already at 255 when the stripe is added.
  auto B = Filled(4, 4, {255, 255, 255});
  ASSERT_TRUE(HorizontalStripes(*B, 10, 0, {}));
  EXPECT_EQ(Bytes(*B), Bytes(*Filled(4, 4, {255, 255, 255})));
  // With rbBright, the pixel summing to 30 is left alone and the pixel summing to 750, on striped
  // row 0, saturates to white.
  auto C = Filled(2, 1, {10, 10, 10});
  SetPixel(*C, 1, 0, {250, 250, 250});
  ASSERT_TRUE(HorizontalStripes(*C, 10, rbBright, {}));
  EXPECT_EQ(GetPixel(*C, 0, 0), (TRGB{10, 10, 10}));
  EXPECT_EQ(GetPixel(*C, 1, 0), (TRGB{255, 255, 255}));
}

// ---- bubbles ----

TEST(Bubbles, BlackAndWhiteHalvesGreyWithinTheRadiusOfTheBorder) {
  for (int32_t A : {5, 7, 10}) {
    const int32_t R = BubbleRadius(A);
    auto B = Filled(10, 4, {0, 0, 0});
    for (int32_t Y = 0; Y < 4; ++Y)
      for (int32_t X = 5; X < 10; ++X) SetPixel(*B, X, Y, {255, 255, 255});
    ASSERT_TRUE(Bubbles(*B, A, 0, {}));
    for (int32_t X = 0; X < 10; ++X) {
      // Black centres at column 4 reach column 4 + R, and white centres at column 5 reach 5 - R.
      // For R = 2 the grey columns are 3 to 6. Both colours write the same 127, so the order of
      // the writes does not matter.
      const bool Near = X >= 5 - R && X < 5 + R;
      const TRGB Want = Near ? TRGB{127, 127, 127} : X < 5 ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
      for (int32_t Y = 0; Y < 4; ++Y) ASSERT_EQ(GetPixel(*B, X, Y), Want) << "amount " << A << " column " << X;
    }
  }
}

TEST(Bubbles, NoSumsFarEnoughApartChangesNothing) {
  auto B = MakeBitmap(12, 8);
  // Within radius 3, neighbouring sums differ by at most 3 × 8 + 3 × 9 = 51, far below 181.
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 12; ++X) SetPixel(*B, X, Y, {static_cast<uint8_t>(X * 8), 100, static_cast<uint8_t>(Y * 9)});
  const std::vector<uint8_t> Before = Bytes(*B);
  EXPECT_TRUE(Bubbles(*B, 10, 0, {}));
  EXPECT_EQ(Bytes(*B), Before);
}

// Pictures with sums on the band bounds (multiples of 96) put centres in
// two passes; noise and hard blocks give many writers per pixel.
std::unique_ptr<TBitmap> BandPicture(int32_t W, int32_t H, uint32_t Seed) {
  // An odd W + H gives noise and an even one gives a smooth picture.
  auto B = (W + H) % 2 ? RandomPicture(W, H, Seed) : SmoothPicture(W, H, Seed);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = (Y % 3); X < W; X += 3) {
      const uint8_t V = static_cast<uint8_t>(32 * ((X + Y + Seed) % 8));  // sums 0, 96, ..., 672
      SetPixel(*B, X, Y, {V, V, V});
    }
  return B;
}

TEST(BubblesOrnament, MatchTheEightPassesVisitingEveryCentreInEachOfItsBands) {
  for (int32_t A : {5, 7, 10})
    for (auto [W, H] : CompareSizes())
      for (uint8_t Range : {uint8_t{0}, SomeRange}) {
        SCOPED_TRACE(::testing::Message() << "amount " << A << ' ' << W << 'x' << H);
        // The seed changes with the amount and the size, so each case gets its own picture.
        auto Picture = BandPicture(W, H, A * 100 + W * 7 + H);
        auto B = CloneBitmap(*Picture), Want = CloneBitmap(*Picture);
        ReferenceBubbles(*Want, A, Range);
        ASSERT_TRUE(Bubbles(*B, A, Range, {}));
        ASSERT_EQ(Bytes(*B), Bytes(*Want));
        if (A != 5) continue;  // the amount only sets ornament's progress step
        B = CloneBitmap(*Picture), Want = CloneBitmap(*Picture);
        ReferenceOrnament(*Want, Range);
        ASSERT_TRUE(Ornament(*B, A, Range, {}));
        ASSERT_EQ(Bytes(*B), Bytes(*Want));
      }
}

// ---- ornament ----

TEST(Ornament, OneColourStaysTheSame) {
  auto B = Filled(6, 5, {30, 60, 90});
  ASSERT_TRUE(Ornament(*B, 10, 0, {}));
  EXPECT_EQ(Bytes(*B), Bytes(*Filled(6, 5, {30, 60, 90})));
}

// On the top row the vertical pair is the pixel itself and the one below:
// the brighter centre (1, 0), of a later band, stamps both.
TEST(Ornament, TopRowVerticalPairIsThePixelAndTheOneBelow) {
  auto B = Filled(3, 2, {0, 0, 0});
  SetPixel(*B, 1, 0, {200, 100, 100});  // sum 400, band 5
  SetPixel(*B, 1, 1, {60, 160, 160});   // sum 380, band 4
  // For centre (1, 0), twice its sum is 800. The vertical pair sums to 400 + 380 = 780, while each
  // of the other pairs sums to 0, so the vertical pair is chosen. The black centres belong to band
  // 1 and are visited earlier, so band 5 writes last.
  ASSERT_TRUE(Ornament(*B, 5, 0, {}));
  EXPECT_EQ(GetPixel(*B, 1, 0), (TRGB{200, 100, 100}));
  EXPECT_EQ(GetPixel(*B, 1, 1), (TRGB{200, 100, 100}));
  EXPECT_EQ(GetPixel(*B, 0, 1), (TRGB{0, 0, 0}));
}

// ---- shared frame ----

TEST(StripesBubblesOrnament, ProgressSteps) {
  // Each entry gives a run with its expected list of progress steps. HorizontalStripes reports 7
  // times with step 9, and Bubbles 9 times with step 10. Ornament also reports 9 times, but its
  // step falls with the amount: 10, 5 and 3.
  const struct {
    const char* Name;
    std::function<bool(TBitmap&, TProgressCallback)> Run;
    std::vector<int32_t> Steps;
  } Cases[] = {
      {"HorizontalStripes", [](TBitmap& B, TProgressCallback P) { return HorizontalStripes(B, 7, 0, P); },
       std::vector<int32_t>(7, 9)},
      {"Bubbles", [](TBitmap& B, TProgressCallback P) { return Bubbles(B, 10, 0, P); }, std::vector<int32_t>(9, 10)},
      {"Ornament 5", [](TBitmap& B, TProgressCallback P) { return Ornament(B, 5, 0, P); }, std::vector<int32_t>(9, 10)},
      {"Ornament 7", [](TBitmap& B, TProgressCallback P) { return Ornament(B, 7, 0, P); }, std::vector<int32_t>(9, 5)},
      {"Ornament 10", [](TBitmap& B, TProgressCallback P) { return Ornament(B, 10, 0, P); }, std::vector<int32_t>(9, 3)},
  };
  for (const auto& Case : Cases) {
    TProgressLog Log;
    auto B = RandomPicture(4, 16, 6);
    ASSERT_TRUE(Case.Run(*B, Log.Callback()));
    std::vector<int32_t> Steps;
    // Every call must carry position 0 and maximum 100; only the steps are collected.
    for (auto& [Pos, Max, Step] : Log.Calls) {
      EXPECT_EQ(Pos, 0);
      EXPECT_EQ(Max, 100);
      Steps.push_back(Step);
    }
    EXPECT_EQ(Steps, Case.Steps) << Case.Name;
  }
}

TEST(StripesBubblesOrnament, RefuseOtherFormatsAndAmountsOutsideTheirRange) {
  const struct {
    const char* Name;
    std::function<bool(TBitmap&)> Run;
    bool Format8;
  } Cases[] = {
      {"HorizontalStripes 11", [](TBitmap& B) { return HorizontalStripes(B, 11, 0, {}); }, false},
      {"HorizontalStripes -1", [](TBitmap& B) { return HorizontalStripes(B, -1, 0, {}); }, false},
      {"Bubbles 101", [](TBitmap& B) { return Bubbles(B, 101, 0, {}); }, false},
      {"Bubbles -1", [](TBitmap& B) { return Bubbles(B, -1, 0, {}); }, false},
      {"Ornament 101", [](TBitmap& B) { return Ornament(B, 101, 0, {}); }, false},
      {"Ornament -1", [](TBitmap& B) { return Ornament(B, -1, 0, {}); }, false},
      {"HorizontalStripes 8-bit", [](TBitmap& B) { return HorizontalStripes(B, 10, 0, {}); }, true},
      {"Bubbles 8-bit", [](TBitmap& B) { return Bubbles(B, 10, 0, {}); }, true},
      {"Ornament 8-bit", [](TBitmap& B) { return Ornament(B, 10, 0, {}); }, true},
  };
  for (const auto& Case : Cases) {
    // The 8-bit bitmap covers the format refusals. The random 24-bit picture covers the amounts
    // outside their range.
    auto B = Case.Format8 ? MakeBitmap(5, 4, pf8bit) : RandomPicture(5, 4, 9);
    // Byte 3 of row 2 is set to a known value first, so an untouched row can be told apart from a
    // zeroed one. For the 5-pixel 8-bit bitmap, the five bytes compared make up the whole row.
    B->ScanLine(2)[3] = 123;
    const std::vector<uint8_t> Before(B->ScanLine(2), B->ScanLine(2) + 5);
    EXPECT_FALSE(Case.Run(*B)) << Case.Name;
    EXPECT_EQ(std::vector<uint8_t>(B->ScanLine(2), B->ScanLine(2) + 5), Before) << Case.Name;
  }
}

}  // namespace
