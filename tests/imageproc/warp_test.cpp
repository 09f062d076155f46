// Keystone and band warps, close-up and selection stretch: the keystone's
// spans and refusal, the band warp's mapping and its one-row and last-column
// frames, close-up sizes and foreshortening, and the stretch's blocks,
// surroundings and selection updates.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/imageresize/imageresize.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

const TRGB White{255, 255, 255}, Black{0, 0, 0};

std::unique_ptr<TBitmap> Block(TBitmap& B, int32_t L, int32_t T, int32_t R, int32_t Bo) {
  auto Out = MakeBitmap(R - L, Bo - T);
  for (int32_t Y = T; Y < Bo; ++Y)
    for (int32_t X = L; X < R; ++X) SetPixel(*Out, X - L, Y - T, GetPixel(B, X, Y));
  return Out;
}

void ExpectBlockAt(TBitmap& B, TBitmap& Want, int32_t L, int32_t T) {
  for (int32_t Y = 0; Y < Want.Height(); ++Y)
    for (int32_t X = 0; X < Want.Width(); ++X)
      ASSERT_EQ(GetPixel(B, L + X, T + Y), GetPixel(Want, X, Y)) << "at " << L + X << "," << T + Y;
}

// First row index (from the top) of column X that is not white.
int32_t FirstDark(TBitmap& B, int32_t X) {
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    if (!(GetPixel(B, X, Y) == White)) return Y;
  return -1;
}

TEST(KeystoneWarp, SqueezesTheTopRowIntoTheMiddleSpan) {
  auto B = Filled(600, 400, Black);
  ASSERT_TRUE(KeystoneWarp(*B, clWhite, false, 60));
  ASSERT_EQ(B->Width(), 600);
  ASSERT_EQ(B->Height(), 400);
  for (int32_t X = 0; X < 60; ++X) ASSERT_EQ(GetPixel(*B, X, 0), White) << X;
  // Column 60 samples 0 exactly, column 539 samples 598.75.
  for (int32_t X = 60; X < 540; ++X) ASSERT_EQ(GetPixel(*B, X, 0), Black) << X;
  for (int32_t X = 540; X < 600; ++X) ASSERT_EQ(GetPixel(*B, X, 0), White) << X;
  // The bottom row spans nearly the whole width.
  EXPECT_NE(GetPixel(*B, 0, 399), White);
  EXPECT_EQ(GetPixel(*B, 1, 399), Black);
  EXPECT_EQ(GetPixel(*B, 598, 399), Black);
}

TEST(KeystoneWarp, RefusesAnAmountTheWidthCannotTake) {
  auto B = RandomPicture(20, 6, 1);
  auto Before = Bytes(*B);
  EXPECT_FALSE(KeystoneWarp(*B, clWhite, false, 10));  // 2d = W
  EXPECT_EQ(Bytes(*B), Before);
  EXPECT_TRUE(KeystoneWarp(*B, clWhite, false, 0));
  EXPECT_EQ(Bytes(*B), Before);
  auto Pal = MakeBitmap(20, 6, pf8bit);
  EXPECT_FALSE(KeystoneWarp(*Pal, clWhite, false, 3));
  EXPECT_TRUE(KeystoneWarp(*B, clWhite, false, 9.5f));  // 2d = W - 1
  EXPECT_NE(Bytes(*B), Before);
}

TEST(KeystoneWarp, BetweenTwoFlipsNarrowsTheBottomEdge) {
  auto B = Filled(60, 40, Black);
  FlipBitmap(*B, false, nullptr);
  ASSERT_TRUE(KeystoneWarp(*B, clWhite, false, 6));
  FlipBitmap(*B, false, nullptr);
  EXPECT_EQ(GetPixel(*B, 3, 39), White);
  EXPECT_EQ(GetPixel(*B, 3, 0), Black);
}

TEST(QuadWarp, EqualSpansLeaveTheFrameAsItIs) {
  struct Case {
    int32_t W, H, Low, High;
    bool Turned;
  };
  // One-row frames and a span ending on the last column included.
  for (const Case& C : {Case{12, 7, 3, 8, false}, Case{7, 12, 3, 8, true}, Case{10, 1, 2, 9, false},
                        Case{1, 10, 2, 9, true}, Case{10, 4, 2, 9, false}}) {
    auto B = RandomPicture(C.W, C.H, C.W * 31 + C.H);
    auto Before = Bytes(*B);
    ASSERT_TRUE(QuadWarp(*B, C.Low, C.High, C.Low, C.High, true, C.Turned));
    ASSERT_EQ(B->Width(), C.W);
    EXPECT_EQ(Bytes(*B), Before) << C.W << "x" << C.H;
  }
}

TEST(QuadWarp, MovesTheSourceSpanAcrossTheRows) {
  auto B = MakeBitmap(12, 5);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 12; ++X) SetPixel(*B, X, Y, {static_cast<uint8_t>(10 * X), 0, 0});
  // Source span [4, 8] (the first one: Stretching == (2 < 4)) laid onto
  // [4, 8] in row 0 and onto [2, 6] in the last row.
  ASSERT_TRUE(QuadWarp(*B, 2, 6, 4, 8, true, false));
  for (int32_t X = 0; X < 12; ++X) EXPECT_EQ(GetPixel(*B, X, 0).R, 10 * X);
  struct Case {
    int32_t X;
    uint8_t R;
  };
  for (const Case& C : {Case{0, 0}, Case{1, 20}, Case{2, 40}, Case{4, 60}, Case{6, 80}, Case{11, 110}})
    EXPECT_EQ(GetPixel(*B, C.X, 4).R, C.R) << C.X;
  // A one-pixel-deep span one column before the end still stays in range.
  auto D = RandomPicture(6, 1, 3);
  EXPECT_TRUE(QuadWarp(*D, 1, 5, 0, 4, false, false));
}

TEST(CloseUp, SizesAndForeshorteningOfTheOuterParts) {
  struct Case {
    int32_t Left, Right, DLeft, DRight;
  };
  for (const Case& C : {Case{100, 200, 37, 75}, Case{200, 300, 75, 37}}) {
    auto B = Filled(400, 300, Black);
    TRect Band = Rect(C.Left, 0, C.Right, 300);
    ASSERT_TRUE(CloseUp(*B, 10, Band, nullptr, false));
    EXPECT_EQ(B->Width(), 600);
    EXPECT_EQ(B->Height(), 450);
    EXPECT_EQ(Band, Rect(C.Left, 0, C.Right, 300));
    // The outer edges are narrowed by their amounts at both ends.
    EXPECT_EQ(FirstDark(*B, 0), C.DLeft) << C.Left;
    EXPECT_EQ(FirstDark(*B, 599), C.DRight) << C.Left;
    EXPECT_EQ(FirstDark(*B, 300), 0);
  }
}

TEST(CloseUp, CropBackKeepsTheMiddleRows) {
  auto B = SmoothPicture(80, 40, 5);
  auto Full = CloneBitmap(*B);
  TRect Band = Rect(20, 0, 50, 40);
  std::vector<int32_t> Steps;
  ASSERT_TRUE(CloseUp(*Full, 10, Band, [&](int16_t, int16_t, int32_t S) {
    Steps.push_back(S);
    return 0;
  }, false));
  EXPECT_FALSE(Steps.empty());  // the quarter turns report
  ASSERT_TRUE(CloseUp(*B, 10, Band, nullptr, true));
  ASSERT_EQ(B->Width(), Full->Width());
  ASSERT_EQ(B->Height(), 40);
  auto Want = Block(*Full, 0, 10, Full->Width(), 50);  // d = 10
  ExpectBlockAt(*B, *Want, 0, 0);
}

TEST(CloseUp, BandAtAnEdgeAndRefusals) {
  auto B = SmoothPicture(40, 20, 2);
  TRect Band = Rect(0, 0, 20, 20);
  ASSERT_TRUE(CloseUp(*B, 10, Band, nullptr, false));
  EXPECT_EQ(B->Width(), 30 + 30);  // no left part
  EXPECT_EQ(B->Height(), 30);
  auto C = SmoothPicture(40, 20, 2);
  auto Before = Bytes(*C);
  for (TRect Bad : {Rect(0, 0, 0, 0), Rect(30, 0, 20, 20), Rect(10, 0, 50, 20), Rect(-1, 0, 10, 20)}) {
    EXPECT_FALSE(CloseUp(*C, 10, Bad, nullptr, false));
    EXPECT_EQ(Bytes(*C), Before);
  }
  auto Pal = MakeBitmap(40, 20, pf8bit);
  EXPECT_FALSE(CloseUp(*Pal, 10, Band, nullptr, false));
}

TEST(StretchSelectionVert, StretchWithSurroundSqueezesTheRowsAbove) {
  auto B = SmoothPicture(40, 300, 8);
  auto Orig = CloneBitmap(*B);
  TRect Sel = Rect(10, 100, 30, 200);
  ASSERT_TRUE(StretchSelectionVert(*B, 10, nullptr, true, Sel));
  EXPECT_EQ(Sel, Rect(10, 75, 30, 225));
  // The block: 100 rows enlarged to 150 by the quiet Lanczos.
  auto Want = Block(*Orig, 10, 100, 30, 200);
  ASSERT_TRUE(ResampleLanczosQuiet(*Want, 20, 150));
  ExpectBlockAt(*B, *Want, 10, 75);
  // Rows 50 .. 99 squeezed into 25 by the area resampler.
  auto Above = Block(*Orig, 10, 50, 30, 100);
  auto AboveWant = ResampleAreaBilinear(*Above, 20, 25, nullptr);
  ExpectBlockAt(*B, *AboveWant, 10, 50);
  // The side bands' outer columns keep their place; beyond them nothing moves.
  const int32_t Outer = 10 - 10;  // dw = |Round(20 * 1.5 - 20)| = 10
  for (int32_t Y = 0; Y < 300; ++Y) ASSERT_EQ(GetPixel(*B, Outer, Y), GetPixel(*Orig, Outer, Y)) << Y;
  for (int32_t Y = 0; Y < 50; ++Y)
    for (int32_t X = 0; X < 40; ++X) ASSERT_EQ(GetPixel(*B, X, Y), GetPixel(*Orig, X, Y));
}

TEST(StretchSelectionVert, CompressWithoutSurroundLeavesTheUncoveredRows) {
  auto B = SmoothPicture(40, 300, 9);
  auto Orig = CloneBitmap(*B);
  TRect Sel = Rect(10, 100, 30, 200);
  ASSERT_TRUE(StretchSelectionVert(*B, -10, nullptr, false, Sel));
  EXPECT_EQ(Sel, Rect(10, 125, 30, 175));
  auto Want = ResampleAreaBilinearQuiet(*Block(*Orig, 10, 100, 30, 200), 20, 50);
  ExpectBlockAt(*B, *Want, 10, 125);
  for (int32_t Y = 0; Y < 300; ++Y)
    for (int32_t X = 0; X < 40; ++X)
      if (!(X >= 10 && X < 30 && Y >= 125 && Y < 175)) {
        ASSERT_EQ(GetPixel(*B, X, Y), GetPixel(*Orig, X, Y));
      }
}

TEST(StretchSelectionVert, ClampsTheSelectionAndRefusesSmallOnes) {
  auto B = SmoothPicture(60, 60, 4);
  TRect Sel = Rect(10, 0, 50, 30);
  ASSERT_TRUE(StretchSelectionVert(*B, 10, nullptr, true, Sel));
  EXPECT_EQ(Sel, Rect(10, 0, 50, 39));  // rows 4 .. 29 grown to 39 about their centre, top at 0
  auto C = SmoothPicture(60, 60, 4);
  auto Before = Bytes(*C);
  for (TRect Bad : {Rect(10, 10, 14, 40), Rect(10, 10, 40, 14), Rect(0, 0, 8, 30), Rect(10, 52, 40, 60)}) {
    TRect S = Bad;
    EXPECT_FALSE(StretchSelectionVert(*C, 10, nullptr, true, S));
    EXPECT_FALSE(StretchSelectionHorz(*C, 10, nullptr, true, S));
    EXPECT_EQ(S, Bad);
    EXPECT_EQ(Bytes(*C), Before);
  }
  auto Pal = MakeBitmap(60, 60, pf8bit);
  TRect S = Rect(10, 10, 40, 40);
  EXPECT_FALSE(StretchSelectionVert(*Pal, 10, nullptr, true, S));
}

TEST(StretchSelectionHorz, StretchesAlongTheRowsWithBandsAboveAndBelow) {
  for (bool Surround : {false, true}) {
    auto B = SmoothPicture(300, 40, 6);
    auto Orig = CloneBitmap(*B);
    TRect Sel = Rect(100, 10, 200, 30);
    ASSERT_TRUE(StretchSelectionHorz(*B, 10, nullptr, Surround, Sel));
    EXPECT_EQ(Sel, Rect(75, 10, 225, 30));
    auto Want = Block(*Orig, 100, 10, 200, 30);
    ASSERT_TRUE(ResampleLanczosQuiet(*Want, 150, 20));
    ExpectBlockAt(*B, *Want, 75, 10);
    // dh = 10: row 0 is the band's outer edge and stays put.
    for (int32_t X = 0; X < 300; ++X) ASSERT_EQ(GetPixel(*B, X, 0), GetPixel(*Orig, X, 0)) << X;
    if (Surround) {
      auto Left = ResampleAreaBilinearQuiet(*Block(*Orig, 50, 10, 100, 30), 25, 20);
      ExpectBlockAt(*B, *Left, 50, 10);
    } else {
      EXPECT_EQ(GetPixel(*B, 60, 5), GetPixel(*Orig, 60, 5));
    }
  }
}

// The calls one area-resampler run with progress makes for a result H rows
// high: position 10 with step 0 at its start, then step 9 at every
// H div 8-th row (one report, at row 0, below 8 rows).
std::vector<std::tuple<int16_t, int16_t, int32_t>> AreaReports(int32_t H) {
  std::vector<std::tuple<int16_t, int16_t, int32_t>> Calls{{10, 100, 0}};
  const int32_t Step = H / 8;
  if (Step == 0) {
    Calls.emplace_back(0, 100, 9);
  } else {
    for (int32_t Y = Step; Y < H; Y += Step) Calls.emplace_back(0, 100, 9);
  }
  return Calls;
}

TEST(StretchSelection, ReportsProgressOnlyFromTheAreaResamplerStepsThatTakeIt) {
  // Vertical: 40 x 300, selection rows 100 .. 200; horizontal: 300 x 40,
  // columns 100 .. 200. Stretching by 10 squeezes the 50 rows or columns
  // beyond each end into 25; compressing by 10 halves the block.
  struct Case {
    bool Vertical;
    int32_t Amount;
    bool Surround;
    std::vector<int32_t> AreaHeights;  // the area runs with progress, in order
  };
  const Case Cases[] = {
      {true, 10, true, {25, 25}},  // the parts above and below, shrunk with progress
      {true, 10, false, {}},       // the block grows by the quiet Lanczos
      {true, -10, true, {}},       // the block shrinks quietly, the parts grow by Lanczos
      {false, -10, false, {20}},   // the block shrinks with progress: its 20 rows
      {false, -10, true, {20}},
      {false, 10, true, {}},       // the parts left and right shrink quietly
      {true, 0, true, {}},         // nothing moves: the block keeps its height quietly
  };
  for (const Case& C : Cases) {
    auto B = C.Vertical ? SmoothPicture(40, 300, 3) : SmoothPicture(300, 40, 3);
    TRect Sel = C.Vertical ? Rect(10, 100, 30, 200) : Rect(100, 10, 200, 30);
    TProgressLog Log;
    ASSERT_TRUE(C.Vertical ? StretchSelectionVert(*B, C.Amount, Log.Callback(), C.Surround, Sel)
                           : StretchSelectionHorz(*B, C.Amount, Log.Callback(), C.Surround, Sel));
    std::vector<std::tuple<int16_t, int16_t, int32_t>> Want;
    for (int32_t H : C.AreaHeights) {
      const auto Run = AreaReports(H);
      Want.insert(Want.end(), Run.begin(), Run.end());
    }
    EXPECT_EQ(Log.Calls, Want) << (C.Vertical ? "vertical " : "horizontal ") << C.Amount << (C.Surround ? " surround" : "");
  }
}

}  // namespace
