// Tone and colour adjustments and the pieces every operation shares: the
// application range, the row progress, refusals, rounding points, batch twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/tone_rows.h"
#include "tests/imageproc/neighbourhood_fixtures.h"
#include "platform/errors.h"
#include "platform/mathx.h"

namespace {

using nbtest::GetPixel;
using nbtest::Bytes;
using nbtest::MakeBitmap;
using nbtest::SetPixel;
using nbtest::TRGB;

std::unique_ptr<TBitmap> OnePixel(TRGB C) {
  auto B = MakeBitmap(1, 1);
  SetPixel(*B, 0, 0, C);
  return B;
}

// A random 24-bit picture whose first row runs each channel through all 256
// levels (red up, green down, blue in a stride), so every table entry is hit.
std::unique_ptr<TBitmap> NoiseWithRamps(int32_t W, int32_t H, uint32_t Seed) {
  auto B = RandomPicture(W, H, Seed);
  for (int32_t X = 0; X < std::min(W, 256); ++X)
    SetPixel(*B, X, 0, {uint8_t(X), uint8_t(255 - X), uint8_t(X * 37)});
  return B;
}

// ---- application range ----

TEST(ApplicationRange, BrightnessClassesSplitAtTheirSums) {
  struct TCase {
    uint8_t Range;
    TRGB Pixel;  // sum given in the comment
    bool Passes;
  };
  const TCase Cases[] = {
      {rbAll, {0, 0, 0}, true},
      {rbBright, {128, 128, 127}, true},         // 383
      {rbBright, {128, 127, 127}, false},        // 382
      {rbDark, {128, 127, 127}, true},           // 382
      {rbDark, {128, 128, 127}, false},          // 383
      {rbHighLuminance, {170, 170, 170}, true},  // 510
      {rbHighLuminance, {170, 170, 169}, false}, // 509
      {rbMidLuminance, {85, 85, 85}, true},      // 255
      {rbMidLuminance, {170, 170, 169}, true},   // 509
      {rbMidLuminance, {85, 85, 84}, false},     // 254
      {rbMidLuminance, {170, 170, 170}, false},  // 510
      {rbLowLuminance, {85, 85, 84}, true},      // 254
      {rbLowLuminance, {85, 85, 85}, false},     // 255
  };
  for (const TCase& C : Cases) {
    const uint8_t P[3] = {C.Pixel.B, C.Pixel.G, C.Pixel.R};
    EXPECT_EQ(PixelInRange(P, C.Range), C.Passes) << "range " << int(C.Range) << " pixel " << testing::PrintToString(C.Pixel);
  }
}

TEST(ApplicationRange, DominantColourTiesPass) {
  struct TCase {
    uint8_t Range;
    TRGB Pixel;
    bool Passes;
  };
  const TCase Cases[] = {
      {rcReddish << 4, {200, 100, 50}, true},  {rcReddish << 4, {200, 200, 50}, true},  // tie with green
      {rcReddish << 4, {200, 50, 200}, true},  {rcReddish << 4, {199, 200, 0}, false},
      {rcReddish << 4, {199, 0, 200}, false},  {rcGreenish << 4, {100, 200, 50}, true},
      {rcGreenish << 4, {200, 200, 0}, true},  {rcGreenish << 4, {0, 200, 200}, true},
      {rcGreenish << 4, {201, 200, 0}, false}, {rcGreenish << 4, {0, 200, 201}, false},
      {rcBluish << 4, {10, 10, 10}, true},     {rcBluish << 4, {200, 0, 200}, true},
      {rcBluish << 4, {0, 201, 200}, false},   {rcBluish << 4, {201, 0, 200}, false},
      // The high-channel values 255 must compare unsigned.
      {rcBluish << 4, {255, 0, 1}, false},     {rcReddish << 4, {255, 254, 254}, true},
  };
  for (const TCase& C : Cases) {
    const uint8_t P[3] = {C.Pixel.B, C.Pixel.G, C.Pixel.R};
    EXPECT_EQ(PixelInRange(P, C.Range), C.Passes) << "range " << int(C.Range) << " pixel " << testing::PrintToString(C.Pixel);
  }
}

TEST(ApplicationRange, BothNibblesMustPass) {
  const uint8_t DarkBluish = rbDark | rcBluish << 4;
  const uint8_t Grey10[3] = {10, 10, 10};        // sum 30, blue ties
  const uint8_t Yellowish[3] = {100, 200, 200};  // B 100, G 200, R 200: dark fails
  const uint8_t DarkRed[3] = {0, 0, 100};        // dark, but not bluish
  EXPECT_TRUE(PixelInRange(Grey10, DarkBluish));
  EXPECT_FALSE(PixelInRange(Yellowish, DarkBluish));
  EXPECT_FALSE(PixelInRange(DarkRed, DarkBluish));
}

// Probe pixels covering every brightness class and every dominant channel:
// a range lets them all through exactly when it is one that takes every
// pixel, which is also what the loops' shortcut claims.
TEST(ApplicationRange, UnnamedNibblesPassEveryPixelAndTheShortcutAgrees) {
  const TRGB Probes[] = {{0, 0, 0},       {255, 255, 255}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                         {0, 0, 255},     {200, 200, 100}, {90, 90, 90},    {170, 170, 170}};
  for (int32_t Range = 0; Range < 256; ++Range) {
    bool All = true;
    for (const TRGB& C : Probes) {
      const uint8_t P[3] = {C.B, C.G, C.R};
      All = All && PixelInRange(P, uint8_t(Range));
    }
    const int32_t Lo = Range & 15, Hi = Range >> 4;
    const bool Unlimited = (Lo == 0 || Lo >= 6) && (Hi == 0 || Hi >= 4);
    EXPECT_EQ(All, Unlimited) << "range " << Range;
    EXPECT_EQ(RangeTakesEveryPixel(uint8_t(Range)), Unlimited) << "range " << Range;
  }
}

// ---- row progress ----

TEST(RowProgress, ReportsAtEachMultipleOfAnEighthOfTheHeight) {
  struct TCase {
    int32_t Height;
    std::vector<int32_t> Rows;
  };
  const TCase Cases[] = {
      {0, {}},
      {1, {0}},
      {5, {0}},
      {7, {0}},
      {8, {1, 2, 3, 4, 5, 6, 7}},
      {15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {16, {2, 4, 6, 8, 10, 12, 14}},
      {64, {8, 16, 24, 32, 40, 48, 56}},
      {71, {8, 16, 24, 32, 40, 48, 56, 64}},
  };
  for (const TCase& C : Cases) {
    std::vector<int32_t> Seen;
    int32_t Current = -1;
    TRowProgress Rows(C.Height, [&](int16_t Position, int16_t Max, int32_t Step) {
      EXPECT_EQ(Position, 0);
      EXPECT_EQ(Max, 100);
      EXPECT_EQ(Step, 9);
      Seen.push_back(Current);
      return 0;
    });
    for (Current = 0; Current < C.Height; ++Current) Rows.Row(Current);
    EXPECT_EQ(Seen, C.Rows) << "height " << C.Height;
  }
}

TEST(RowProgress, AnEmptyCallbackIsNotCalled) {
  TRowProgress Rows(16, TProgressCallback());
  for (int32_t Y = 0; Y < 16; ++Y) EXPECT_NO_THROW(Rows.Row(Y));  // calling it would throw bad_function_call
}

// ---- the routines as a family ----

struct TRoutine {
  std::string Name;
  std::function<bool(TBitmap&, uint8_t, TProgressCallback)> Interactive;
  std::function<bool(TBitmap&)> Batch;  // empty: no twin
};

// Each routine with an accepted, non-trivial argument.
std::vector<TRoutine> Routines() {
  return {
      {"AdjustBrightness", [](TBitmap& B, uint8_t R, TProgressCallback P) { return AdjustBrightness(B, -17, R, P); },
       [](TBitmap& B) { return AdjustBrightnessBatch(B, -17); }},
      {"AdjustContrast", [](TBitmap& B, uint8_t R, TProgressCallback P) { return AdjustContrast(B, 20, R, P); },
       [](TBitmap& B) { return AdjustContrastBatch(B, 20); }},
      {"AdjustGamma", [](TBitmap& B, uint8_t R, TProgressCallback P) { return AdjustGamma(B, R, P, 1.3f); },
       [](TBitmap& B) { return AdjustGammaBatch(B, 1.3f); }},
      {"MatrixSaturation", [](TBitmap& B, uint8_t R, TProgressCallback P) { return MatrixSaturation(B, R, P, -21); },
       [](TBitmap& B) { return MatrixSaturationBatch(B, -21); }},
      {"AdjustLightness", [](TBitmap& B, uint8_t R, TProgressCallback P) { return AdjustLightness(B, 30, R, P); },
       [](TBitmap& B) { return AdjustLightnessBatch(B, 30); }},
      {"HighlightContrast", [](TBitmap& B, uint8_t R, TProgressCallback P) { return HighlightContrast(B, -10, R, P); },
       [](TBitmap& B) { return HighlightContrastBatch(B, -10); }},
      {"ShadowContrast", [](TBitmap& B, uint8_t R, TProgressCallback P) { return ShadowContrast(B, 10, R, P); },
       [](TBitmap& B) { return ShadowContrastBatch(B, 10); }},
      {"SwapChannels", [](TBitmap& B, uint8_t R, TProgressCallback P) { return SwapChannels(B, 1, R, P); }, {}},
  };
}

TEST(ToneFamily, OtherPixelFormatsAreRefusedUntouched) {
  for (const TRoutine& R : Routines()) {
    // A new bitmap (pfDevice) and sized bitmaps of other formats.
    for (TPixelFormat Format : {pfDevice, pf8bit, pf32bit}) {
      auto B = MakeBitmap(9, 9, Format);
      const auto Before = Bytes(*B);
      int32_t Calls = 0;
      EXPECT_FALSE(R.Interactive(*B, 0, [&](int16_t, int16_t, int32_t) { return ++Calls; })) << R.Name;
      if (R.Batch) {
        EXPECT_FALSE(R.Batch(*B)) << R.Name;
      }
      EXPECT_EQ(B->PixelFormat(), Format);
      EXPECT_EQ(Bytes(*B), Before) << R.Name;
      EXPECT_EQ(Calls, 0) << R.Name;
    }
  }
}

TEST(ToneFamily, ArgumentsOutsideTheirRangeAreRefusedUntouched) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::pair<std::string, std::function<bool(TBitmap&, TProgressCallback)>>> Cases = {
      {"brightness 0", [](TBitmap& B, TProgressCallback P) { return AdjustBrightness(B, 0, 0, P); }},
      {"brightness batch 0", [](TBitmap& B, TProgressCallback) { return AdjustBrightnessBatch(B, 0); }},
      {"contrast -101", [](TBitmap& B, TProgressCallback P) { return AdjustContrast(B, -101, 0, P); }},
      {"contrast 101", [](TBitmap& B, TProgressCallback P) { return AdjustContrast(B, 101, 0, P); }},
      {"contrast batch 101", [](TBitmap& B, TProgressCallback) { return AdjustContrastBatch(B, 101); }},
      {"gamma 0.19", [](TBitmap& B, TProgressCallback P) { return AdjustGamma(B, 0, P, 0.19f); }},
      {"gamma 5.01", [](TBitmap& B, TProgressCallback P) { return AdjustGamma(B, 0, P, 5.01f); }},
      {"gamma NaN", [NaN](TBitmap& B, TProgressCallback P) { return AdjustGamma(B, 0, P, NaN); }},
      {"gamma batch 0.19", [](TBitmap& B, TProgressCallback) { return AdjustGammaBatch(B, 0.19f); }},
      {"lightness -101", [](TBitmap& B, TProgressCallback P) { return AdjustLightness(B, -101, 0, P); }},
      {"lightness batch 101", [](TBitmap& B, TProgressCallback) { return AdjustLightnessBatch(B, 101); }},
      {"highlight 101", [](TBitmap& B, TProgressCallback P) { return HighlightContrast(B, 101, 0, P); }},
      {"highlight batch -101", [](TBitmap& B, TProgressCallback) { return HighlightContrastBatch(B, -101); }},
      {"shadow -101", [](TBitmap& B, TProgressCallback P) { return ShadowContrast(B, -101, 0, P); }},
      {"shadow batch 101", [](TBitmap& B, TProgressCallback) { return ShadowContrastBatch(B, 101); }},
      {"swap mode 3", [](TBitmap& B, TProgressCallback P) { return SwapChannels(B, 3, 0, P); }},
      {"swap mode -1", [](TBitmap& B, TProgressCallback P) { return SwapChannels(B, -1, 0, P); }},
  };
  for (const auto& [Name, Run] : Cases) {
    auto B = NoiseWithRamps(12, 10, 7);
    const auto Before = Bytes(*B);
    int32_t Calls = 0;
    EXPECT_FALSE(Run(*B, [&](int16_t, int16_t, int32_t) { return ++Calls; })) << Name;
    EXPECT_EQ(Bytes(*B), Before) << Name;
    EXPECT_EQ(Calls, 0) << Name;
  }
}

TEST(ToneFamily, BoundaryArgumentsRun) {
  auto B = NoiseWithRamps(8, 4, 3);
  EXPECT_TRUE(AdjustContrast(*B, -100, 0, {}));
  EXPECT_TRUE(AdjustContrast(*B, 100, 0, {}));
  EXPECT_TRUE(AdjustContrast(*B, 0, 0, {}));
  EXPECT_TRUE(AdjustGamma(*B, 0, {}, 0.2f));
  EXPECT_TRUE(AdjustGamma(*B, 0, {}, 5.0f));
  EXPECT_TRUE(AdjustLightness(*B, -100, 0, {}));
  EXPECT_TRUE(AdjustLightness(*B, 100, 0, {}));
  EXPECT_TRUE(SwapChannels(*B, 0, 0, {}));
  EXPECT_TRUE(SwapChannels(*B, 2, 0, {}));
  EXPECT_TRUE(MatrixSaturation(*B, 0, {}, 1000));
  EXPECT_TRUE(MatrixSaturation(*B, 0, {}, -1000));
  auto Empty = MakeBitmap(0, 0);
  for (const TRoutine& R : Routines()) EXPECT_TRUE(R.Interactive(*Empty, 0, {})) << R.Name;
}

TEST(ToneFamily, ProgressComesAtTheStartOfTheReportedRows) {
  for (const TRoutine& R : Routines()) {
    for (const auto& [Height, Calls] : {std::pair{5, 1}, std::pair{16, 7}, std::pair{64, 7}, std::pair{71, 8}}) {
      // A range that no pixel of the white picture passes still reports:
      // the rows are walked anyway.
      for (uint8_t Range : {uint8_t(rbAll), uint8_t(rbDark)}) {
        auto B = MakeBitmap(3, Height);  // a new area is white
        int32_t Seen = 0;
        EXPECT_TRUE(R.Interactive(*B, Range, [&](int16_t Position, int16_t Max, int32_t Step) {
          EXPECT_EQ(Position, 0);
          EXPECT_EQ(Max, 100);
          EXPECT_EQ(Step, 9);
          return ++Seen;
        })) << R.Name;
        EXPECT_EQ(Seen, Calls) << R.Name << " height " << Height;
      }
    }
  }
}

TEST(ToneFamily, ProgressCallComesBeforeItsRowIsChanged) {
  auto B = MakeBitmap(4, 16);  // white
  std::vector<int32_t> ChangedRows;
  AdjustBrightness(*B, -10, 0, [&](int16_t, int16_t, int32_t) {
    int32_t Changed = 0;
    for (int32_t Y = 0; Y < 16; ++Y) Changed += GetPixel(*B, 0, Y).R != 255;
    ChangedRows.push_back(Changed);
    return 0;
  });
  EXPECT_EQ(ChangedRows, (std::vector<int32_t>{2, 4, 6, 8, 10, 12, 14}));
}

TEST(ToneFamily, BatchTwinEqualsInteractiveWithRangeZero) {
  for (const TRoutine& R : Routines()) {
    if (!R.Batch) continue;
    auto Interactive = NoiseWithRamps(300, 64, 11);
    auto Batch = CloneBitmap(*Interactive);
    int32_t Calls = 0;
    ASSERT_TRUE(R.Interactive(*Interactive, 0, [&](int16_t, int16_t, int32_t) { return ++Calls; })) << R.Name;
    ASSERT_TRUE(R.Batch(*Batch)) << R.Name;
    EXPECT_EQ(Bytes(*Batch), Bytes(*Interactive)) << R.Name;
    EXPECT_EQ(Calls, 7) << R.Name;
  }
}

TEST(ToneFamily, PixelsOutsideTheRangeStayExactly) {
  // Every routine changes these pixels when they pass; with a range that
  // only the dark reddish one passes, the others must be left byte for byte.
  const uint8_t Range = rbDark | rcReddish << 4;
  for (const TRoutine& R : Routines()) {
    auto B = MakeBitmap(3, 1);
    SetPixel(*B, 0, 0, {120, 40, 60});   // dark, reddish: processed
    SetPixel(*B, 1, 0, {60, 40, 120});   // dark, bluish
    SetPixel(*B, 2, 0, {230, 140, 90});  // reddish, bright
    ASSERT_TRUE(R.Interactive(*B, Range, {})) << R.Name;
    EXPECT_EQ(GetPixel(*B, 1, 0), (TRGB{60, 40, 120})) << R.Name;
    EXPECT_EQ(GetPixel(*B, 2, 0), (TRGB{230, 140, 90})) << R.Name;
    if (R.Name != "HighlightContrast") {  // the dark pixel is no highlight
      EXPECT_NE(GetPixel(*B, 0, 0), (TRGB{120, 40, 60})) << R.Name;
    }
  }
}

// ---- reference forms of the table-driven routines ----
//
// Written straight from each rule, one pixel at a time; the routines build a
// byte table and must agree bit for bit on every level and on random pictures.

using TChannelRule = std::function<uint8_t(uint8_t)>;

void ReferenceApply(TBitmap& B, uint8_t Range, const TChannelRule& Rule, int32_t MinSum = 0, int32_t MaxSum = 765) {
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      uint8_t* P = B.ScanLine(Y) + 3 * X;
      const int32_t S = P[0] + P[1] + P[2];
      if (!PixelInRange(P, Range) || S < MinSum || S > MaxSum) continue;
      for (int32_t C = 0; C < 3; ++C) P[C] = Rule(P[C]);
    }
}

uint8_t ContrastRule(int32_t Amount, uint8_t V) {
  const long double K = ContrastFactor(Amount);
  return FloatToByte(K * (static_cast<long double>(V) - 127.5L) + 127.5L);
}

uint8_t GammaRule(float Gamma, uint8_t V) {
  const long double G = Gamma;
  const long double T = std::pow(static_cast<long double>(V) / 255.0L, 1.0L / G) * 255.0L + 0.5L;
  return static_cast<uint8_t>(Trunc(std::min(T, 255.0L)));
}

const uint8_t ReferenceRanges[] = {0x00, rbDark | rcBluish << 4, rbMidLuminance | rcReddish << 4, rbLowLuminance,
                                   rcGreenish << 4, 0xF6};

void ExpectMatchesReference(const std::string& Name, const std::function<bool(TBitmap&, uint8_t)>& Run,
                            const TChannelRule& Rule, int32_t MinSum = 0, int32_t MaxSum = 765) {
  for (uint8_t Range : ReferenceRanges) {
    auto Got = NoiseWithRamps(256, 40, 1000 + Range);
    auto Want = CloneBitmap(*Got);
    ASSERT_TRUE(Run(*Got, Range)) << Name;
    ReferenceApply(*Want, Range, Rule, MinSum, MaxSum);
    ASSERT_EQ(Bytes(*Got), Bytes(*Want)) << Name << " range " << int(Range);
  }
}

TEST(ToneTables, BrightnessMatchesTheClampedOffset) {
  for (int32_t Amount : {-200, -100, -25, -7, 5, 10, 33, 100, 200}) {
    const int32_t D = Amount * 255 / 100;
    ExpectMatchesReference(
        "brightness " + std::to_string(Amount),
        [Amount](TBitmap& B, uint8_t R) { return AdjustBrightness(B, Amount, R, {}); },
        [D](uint8_t V) { return ClampToByte(V + D); });
  }
}

TEST(ToneTables, ContrastMatchesThePerPixelFormula) {
  for (int32_t Amount : {-100, -60, -20, -7, 0, 5, 10, 20, 60, 100}) {
    const auto Rule = [Amount](uint8_t V) { return ContrastRule(Amount, V); };
    ExpectMatchesReference(
        "contrast " + std::to_string(Amount),
        [Amount](TBitmap& B, uint8_t R) { return AdjustContrast(B, Amount, R, {}); }, Rule);
    ExpectMatchesReference(
        "highlights " + std::to_string(Amount),
        [Amount](TBitmap& B, uint8_t R) { return HighlightContrast(B, Amount, R, {}); }, Rule, 383, 765);
    ExpectMatchesReference(
        "shadows " + std::to_string(Amount),
        [Amount](TBitmap& B, uint8_t R) { return ShadowContrast(B, Amount, R, {}); }, Rule, 0, 382);
  }
}

TEST(ToneTables, GammaMatchesThePerPixelFormula) {
  for (float Gamma : {0.2f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 2.5f, 5.0f}) {
    ExpectMatchesReference(
        "gamma " + std::to_string(Gamma), [Gamma](TBitmap& B, uint8_t R) { return AdjustGamma(B, R, {}, Gamma); },
        [Gamma](uint8_t V) { return GammaRule(Gamma, V); });
  }
}

// ---- brightness ----

TEST(Brightness, OffsetTruncatesTowardZeroAndClamps) {
  struct TCase {
    int32_t Amount;
    TRGB In, Out;
  };
  const TCase Cases[] = {
      {10, {0, 100, 240}, {25, 125, 255}},   // +25, clamped at 255
      {7, {0, 100, 240}, {17, 117, 255}},    // 1785 div 100 = 17
      {-5, {0, 100, 240}, {0, 88, 228}},     // -1275 div 100 = -12, clamped at 0
      {-7, {20, 17, 16}, {3, 0, 0}},         // -17
      {300, {0, 1, 2}, {255, 255, 255}},     // beyond 100 just saturates
  };
  for (const TCase& C : Cases) {
    auto B = OnePixel(C.In);
    ASSERT_TRUE(AdjustBrightness(*B, C.Amount, 0, {}));
    EXPECT_EQ(GetPixel(*B, 0, 0), C.Out) << "amount " << C.Amount;
  }
}

TEST(Brightness, AnAmountWhoseOffsetOverflowsRaisesBeforeAnyChange) {
  auto B = NoiseWithRamps(5, 5, 2);
  const auto Before = Bytes(*B);
  EXPECT_THROW(AdjustBrightness(*B, 8421505, 0, {}), EIntOverflow);
  EXPECT_THROW(AdjustBrightnessBatch(*B, std::numeric_limits<int32_t>::min()), EIntOverflow);
  EXPECT_EQ(Bytes(*B), Before);
  EXPECT_TRUE(AdjustBrightness(*B, 8421504, 0, {}));  // 2147483520: the largest that fits
}

// ---- contrast ----

TEST(Contrast, FactorIsRoundedToSingleTwice) {
  // The exact singles, by their decimal: 1.21, 1.1449, 1.1025, 0.81, 0.8649,
  // 0.9025. For 7, 5 and -10 the square of the single ratio rounds to the
  // single next to the one nearest the decimal (which is also what a single
  // rounding of the exact square gives), so these pin both rounding points.
  struct TCase {
    int32_t Amount;
    float K;
    float NearestToDecimal;
  };
  const TCase Cases[] = {
      {10, 0x1.35c29p+0f, 1.21f},      {7, 0x1.25182cp+0f, 1.1449f},    {5, 0x1.1a3d6ep+0f, 1.1025f},
      {-10, 0x1.9eb85p-1f, 0.81f},     {-7, 0x1.bad42cp-1f, 0.8649f},   {-5, 0x1.ce147ap-1f, 0.9025f},
      {0, 1.0f, 1.0f},                 {-100, 0.0f, 0.0f},              {100, 4.0f, 4.0f},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(ContrastFactor(C.Amount), C.K) << "amount " << C.Amount;
    EXPECT_LE(std::fabs(C.K - C.NearestToDecimal), std::nextafter(C.NearestToDecimal, 10.0f) - C.NearestToDecimal)
        << "amount " << C.Amount;  // at most one unit in the last place from the decimal
  }
}

TEST(Contrast, RoundingPointsDecideTies) {
  // k (v - 127.5) + 127.5 lands on x.5 for these in exact arithmetic, so the
  // byte follows the rounding of k:
  //  20, v 40: k in double (1.44 just below) gives 1.5+ -> 2; single-twice 1.
  //  -20, v 40: k rounded once to single gives 72; rounded twice, 71.
  //  -100: k = 0, every channel 127.5 -> the even 128.
  //  100: k = 4, 125.5 and 129.5 go to the even 126 and 130.
  struct TCase {
    int32_t Amount;
    uint8_t In, Out;
  };
  const TCase Cases[] = {{20, 40, 1},     {20, 65, 37},  {-20, 40, 71},   {-20, 140, 136}, {60, 115, 95},
                         {-60, 15, 109},  {-100, 0, 128}, {-100, 255, 128}, {100, 127, 126}, {100, 128, 130}};
  for (const TCase& C : Cases) {
    auto B = OnePixel({C.In, C.In, C.In});
    ASSERT_TRUE(AdjustContrast(*B, C.Amount, 0, {}));
    EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{C.Out, C.Out, C.Out})) << "amount " << C.Amount << " level " << int(C.In);
  }
}

TEST(Contrast, HighlightsAndShadowsSplitBetween382And383) {
  // 383 and 382 as sums; contrast -100 turns a processed pixel into 128s.
  const TRGB Sum383 = {128, 128, 127}, Sum382 = {128, 127, 127}, Grey = {128, 128, 128};
  auto B = MakeBitmap(2, 1);
  SetPixel(*B, 0, 0, Sum383);
  SetPixel(*B, 1, 0, Sum382);
  auto H = CloneBitmap(*B);
  ASSERT_TRUE(ShadowContrast(*B, -100, 0, {}));
  EXPECT_EQ(GetPixel(*B, 0, 0), Sum383);
  EXPECT_EQ(GetPixel(*B, 1, 0), Grey);
  ASSERT_TRUE(HighlightContrast(*H, -100, 0, {}));
  EXPECT_EQ(GetPixel(*H, 0, 0), Grey);
  EXPECT_EQ(GetPixel(*H, 1, 0), Sum382);
}

// ---- gamma ----

TEST(Gamma, EndsStayAndKnownLevels) {
  for (float Gamma : {0.2f, 0.5f, 0.7f, 1.0f, 1.3f, 2.0f, 3.7f, 5.0f}) {
    auto B = MakeBitmap(2, 1);
    SetPixel(*B, 0, 0, {0, 0, 0});
    SetPixel(*B, 1, 0, {255, 255, 255});
    ASSERT_TRUE(AdjustGamma(*B, 0, {}, Gamma));
    EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{0, 0, 0})) << Gamma;
    EXPECT_EQ(GetPixel(*B, 1, 0), (TRGB{255, 255, 255})) << Gamma;
  }
  // sqrt(64/255) x 255 = 127.75 -> 128; (128/255)^2 x 255 = 64.25 -> 64;
  // (1/255)^0.2 x 255 = 84.1 -> 84; the identity for gamma 1.
  struct TCase {
    float Gamma;
    TRGB In, Out;
  };
  const TCase Cases[] = {{2.0f, {64, 1, 128}, {128, 16, 181}},
                         {0.5f, {128, 64, 1}, {64, 16, 0}},
                         {5.0f, {1, 2, 254}, {84, 97, 255}},
                         {1.0f, {1, 127, 254}, {1, 127, 254}}};
  for (const TCase& C : Cases) {
    auto B = OnePixel(C.In);
    ASSERT_TRUE(AdjustGamma(*B, 0, {}, C.Gamma));
    EXPECT_EQ(GetPixel(*B, 0, 0), C.Out) << C.Gamma;
  }
}

// ---- matrix saturation ----

TEST(Saturation, KnownPixelsPinTheSinglePrecisionTables) {
  // (0, 20, 16) at -100: 0.6094 x 20 + 0.082 x 16 is 13.5 exactly, but the
  // single entries sum to just below it, so 13 (extended tables give 14, and
  // partial sums rounded to single give 14 in one channel).
  // (34, 4, 135) at -15: red is 33 from single tables, 32 from extended ones.
  struct TCase {
    long double Amount;
    TRGB In, Out;
  };
  const TCase Cases[] = {
      {-100, {255, 0, 0}, {79, 79, 79}},  // 255 x 0.3086 = 78.69
      {-100, {0, 20, 16}, {13, 13, 13}},
      {-15, {34, 4, 135}, {33, 7, 118}},
      {15, {34, 4, 135}, {35, 1, 152}},
      {30, {41, 241, 201}, {1, 255, 209}},
      // Exact ties go to the even byte: 0.082 x 250 = 20.5 -> 20; red of
      // (0, 239, 127) at -99 is 154.5 -> 154; red of (30, 0, 131) at -85 is
      // 21.5 from the single tables -> 22 (extended tables: just below, 21).
      {-100, {0, 0, 250}, {20, 20, 20}},
      {-99, {0, 239, 127}, {154, 157, 156}},
      {-85, {30, 0, 131}, {22, 17, 37}},
  };
  for (const TCase& C : Cases) {
    auto B = OnePixel(C.In);
    ASSERT_TRUE(MatrixSaturation(*B, 0, {}, C.Amount));
    EXPECT_EQ(GetPixel(*B, 0, 0), C.Out) << "amount " << double(C.Amount) << " pixel " << testing::PrintToString(C.In);
  }
}

// The rule one pixel at a time with the library's FloatToByte: the routine's
// own byte rounding in its loop must agree with it bit for bit.
void ReferenceSaturation(TBitmap& B, uint8_t Range, long double X) {
  const long double K = X / 100.0L + 1.0L;
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t Col = 0; Col < B.Width(); ++Col) {
      uint8_t* P = B.ScanLine(Y) + 3 * Col;
      if (!PixelInRange(P, Range)) continue;
      const long double Rv = P[2], Gv = P[1], Bv = P[0];
      const long double Tr = ToSingle(X * -0.3086L / 100.0L * Rv);
      const long double Tg = ToSingle(X * -0.6094L / 100.0L * Gv);
      const long double Tb = ToSingle(X * -0.082L / 100.0L * Bv);
      const uint8_t R2 = FloatToByte(Rv * K + Tr + Tg + Tb);
      const uint8_t G2 = FloatToByte(Tr + Tg + Gv * K + Tb);
      const uint8_t B2 = FloatToByte(Tr + Tg + Tb + Bv * K);
      P[0] = B2;
      P[1] = G2;
      P[2] = R2;
    }
}

TEST(Saturation, MatchesThePerPixelFormula) {
  for (long double Amount : {-100.0L, -50.0L, -30.0L, -21.0L, -15.0L, 15.0L, 21.0L, 30.0L, 50.0L, 100.0L, 1000.0L}) {
    for (uint8_t Range : ReferenceRanges) {
      auto Got = NoiseWithRamps(256, 40, 2000 + Range);
      auto Want = CloneBitmap(*Got);
      ASSERT_TRUE(MatrixSaturation(*Got, Range, {}, Amount));
      ReferenceSaturation(*Want, Range, Amount);
      ASSERT_EQ(Bytes(*Got), Bytes(*Want)) << "amount " << double(Amount) << " range " << int(Range);
    }
  }
}

TEST(Saturation, ZeroKeepsAndMinusHundredGivesGreyEverywhere) {
  auto Same = NoiseWithRamps(256, 30, 5);
  const auto Before = Bytes(*Same);
  ASSERT_TRUE(MatrixSaturation(*Same, 0, {}, 0));
  EXPECT_EQ(Bytes(*Same), Before);

  auto Grey = NoiseWithRamps(256, 30, 6);
  ASSERT_TRUE(MatrixSaturation(*Grey, 0, {}, -100));
  for (int32_t Y = 0; Y < Grey->Height(); ++Y)
    for (int32_t X = 0; X < Grey->Width(); ++X) {
      const TRGB C = GetPixel(*Grey, X, Y);
      ASSERT_TRUE(C.R == C.G && C.G == C.B) << X << "," << Y << " " << testing::PrintToString(C);
    }
}

TEST(Saturation, ChannelsComeFromThePixelBeforeTheChange) {
  // Writing red first and reading it back for green would move green here.
  auto B = OnePixel({200, 100, 50});
  ASSERT_TRUE(MatrixSaturation(*B, 0, {}, 100));
  // v + (v - lum) with lum = 0.3086 x 200 + 0.6094 x 100 + 0.082 x 50 = 126.76
  EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{255, 73, 0}));
}

// ---- lightness ----

TEST(Lightness, ScalesHslLightnessWithASingleFactor) {
  // Grey 128 has L 50 and S 0, so the result is L' x 51 div 20.
  //  30: f = 0.3f lies above 0.3, 1.3f x 50 = 65.0000006 -> 65 -> 165
  //      (a double 0.3 would give 64.99... -> 64 -> 163);
  //  -10: f = -0.1f lies below -0.1, 44.99... -> 44 -> 112;
  //  100 on white: L 99 x 2 capped at 100 -> 255; -100: L' 0 -> black.
  struct TCase {
    int32_t Amount;
    TRGB In, Out;
  };
  const TCase Cases[] = {
      {30, {128, 128, 128}, {165, 165, 165}},  {-10, {128, 128, 128}, {112, 112, 112}},
      {50, {128, 128, 128}, {191, 191, 191}},  {100, {255, 255, 255}, {255, 255, 255}},
      {100, {128, 128, 128}, {255, 255, 255}}, {-100, {200, 30, 90}, {0, 0, 0}},
  };
  for (const TCase& C : Cases) {
    auto B = OnePixel(C.In);
    ASSERT_TRUE(AdjustLightness(*B, C.Amount, 0, {}));
    EXPECT_EQ(GetPixel(*B, 0, 0), C.Out) << "amount " << C.Amount;
  }
}

TEST(Lightness, EveryPixelComesFromItsOwnUnchangedValue) {
  // Amount 0 keeps L, so each pixel becomes its own HSL round trip.
  auto B = NoiseWithRamps(64, 9, 8);
  auto Original = CloneBitmap(*B);
  ASSERT_TRUE(AdjustLightness(*B, 0, 0, {}));
  int32_t Moved = 0;
  for (int32_t Y = 0; Y < B->Height(); ++Y)
    for (int32_t X = 0; X < B->Width(); ++X) {
      const TRGB C = GetPixel(*Original, X, Y);
      int32_t H, S, L;
      RGBToHSL(H, S, L, uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | C.B);
      uint8_t Want[3];
      HSLToRGB(Want, H, S, L);
      ASSERT_EQ(GetPixel(*B, X, Y), (TRGB{Want[2], Want[1], Want[0]})) << X << "," << Y;
      Moved += !(GetPixel(*B, X, Y) == C);
    }
  EXPECT_GT(Moved, 0);  // the integer round trip is not lossless
}

// ---- channel swaps ----

TEST(SwapChannels, EachModeExchangesItsPairFromTheUnchangedPicture) {
  struct TCase {
    int32_t Mode;
    TRGB Out;
  };
  const TRGB In = {10, 20, 30};
  const TCase Cases[] = {{0, {20, 10, 30}}, {1, {30, 20, 10}}, {2, {10, 30, 20}}};
  for (const TCase& C : Cases) {
    auto B = NoiseWithRamps(40, 6, 9);
    SetPixel(*B, 3, 2, In);
    auto Original = CloneBitmap(*B);
    ASSERT_TRUE(SwapChannels(*B, C.Mode, 0, {}));
    EXPECT_EQ(GetPixel(*B, 3, 2), C.Out) << "mode " << C.Mode;
    // Swapping again restores the picture: every pixel was swapped once.
    ASSERT_TRUE(SwapChannels(*B, C.Mode, 0, {}));
    EXPECT_EQ(Bytes(*B), Bytes(*Original)) << "mode " << C.Mode;
  }
}

TEST(SwapChannels, RangeIsTestedOnThePixelBeforeTheSwap) {
  // Reddish before, greenish after mode 0: swapped once, not undone.
  auto B = OnePixel({200, 100, 50});
  ASSERT_TRUE(SwapChannels(*B, 0, rcReddish << 4, {}));
  EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{100, 200, 50}));
  ASSERT_TRUE(SwapChannels(*B, 0, rcReddish << 4, {}));  // now greenish: left alone
  EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{100, 200, 50}));
}

// ---- the vector forms against the plain ones ----

const TToneForm Forms[] = {TToneForm::Plain, TToneForm::Avx2, TToneForm::Avx512};

const char* FormName(TToneForm Form) {
  return Form == TToneForm::Avx512 ? "avx512" : Form == TToneForm::Avx2 ? "avx2" : "plain";
}

// Restores the widest form however a test ends.
struct TFormLimit {
  explicit TFormLimit(TToneForm Form) { SetToneFormLimit(Form); }
  ~TFormLimit() { SetToneFormLimit(TToneForm::Avx512); }
};

// Pixels whose saturation lies on or next to a half-integer (the vector
// forms must hand them to the plain rule) and ties of every kind.
const TRGB Awkward[] = {{0, 0, 250},   {0, 239, 127}, {30, 0, 131},  {0, 20, 16},   {34, 4, 135},
                        {41, 241, 201}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 255},
                        {0, 0, 0},     {128, 128, 127}, {128, 127, 127}, {200, 200, 100}, {100, 200, 200},
                        {200, 100, 200}, {170, 170, 170}, {85, 85, 84},  {1, 0, 0},     {254, 255, 255}};

// Random pixels mixed with greys, two-channel ties, the awkward pixels and
// channels at the ends of their range.
std::unique_ptr<TBitmap> MixedPicture(int32_t W, int32_t H, uint32_t Seed) {
  auto B = MakeBitmap(W, H);
  std::mt19937 Gen(Seed);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint32_t V = Gen();
      uint8_t R = uint8_t(V), G = uint8_t(V >> 8), Bl = uint8_t(V >> 16);
      switch ((V >> 24) % 8) {
        case 0: G = Bl = R; break;
        case 1: G = R; break;
        case 2: Bl = G; break;
        case 3: {
          const TRGB C = Awkward[(V >> 8) % std::size(Awkward)];
          R = C.R, G = C.G, Bl = C.B;
          break;
        }
        case 4: R = R & 1 ? 255 : 0; break;
        default: break;
      }
      SetPixel(*B, X, Y, {R, G, Bl});
    }
  return B;
}

// Every brightness nibble (6 stands for the unnamed ones) with every colour
// nibble (4 likewise).
std::vector<uint8_t> EveryRange() {
  std::vector<uint8_t> Ranges;
  for (int32_t Color = 0; Color <= 4; ++Color)
    for (int32_t Brightness = 0; Brightness <= 6; ++Brightness) Ranges.push_back(uint8_t(Color << 4 | Brightness));
  Ranges.push_back(0xFF);
  return Ranges;
}

struct TFormCase {
  std::string Name;
  std::function<bool(TBitmap&, uint8_t)> Run;
};

// The editor's arguments (strength 10, 7, 5: brightness and contrast +-s,
// saturation +-3s in extended, gamma 1 +- g formed in single, lightness +-s,
// highlights and shadows s, the three swaps) and odd ones.
std::vector<TFormCase> FormCases() {
  std::vector<TFormCase> Cases;
  const auto Add = [&Cases](std::string Name, std::function<bool(TBitmap&, uint8_t)> Run) {
    Cases.push_back({std::move(Name), std::move(Run)});
  };
  for (int32_t S : {10, 7, 5, -10, -7, -5, 33, -100, 100}) {
    const std::string N = std::to_string(S);
    Add("brightness " + N, [S](TBitmap& B, uint8_t R) { return AdjustBrightness(B, S, R, {}); });
    Add("contrast " + N, [S](TBitmap& B, uint8_t R) { return AdjustContrast(B, S, R, {}); });
    Add("lightness " + N, [S](TBitmap& B, uint8_t R) { return AdjustLightness(B, S, R, {}); });
    Add("highlights " + N, [S](TBitmap& B, uint8_t R) { return HighlightContrast(B, S, R, {}); });
    Add("shadows " + N, [S](TBitmap& B, uint8_t R) { return ShadowContrast(B, S, R, {}); });
  }
  Add("contrast 0", [](TBitmap& B, uint8_t R) { return AdjustContrast(B, 0, R, {}); });
  Add("lightness 0", [](TBitmap& B, uint8_t R) { return AdjustLightness(B, 0, R, {}); });
  for (long double X : {30.0L, 21.0L, 15.0L, -30.0L, -21.0L, -15.0L, -100.0L, 100.0L, -99.0L, -85.0L, 37.25L, 1e-30L,
                        0.0L, 250.0L, -1000.0L})
    Add("saturation " + std::to_string(double(X)), [X](TBitmap& B, uint8_t R) { return MatrixSaturation(B, R, {}, X); });
  for (float G : {0.3f, 0.2f, 0.1f})
    for (float Gamma : {1.0f + G, 1.0f - G})
      Add("gamma " + std::to_string(Gamma), [Gamma](TBitmap& B, uint8_t R) { return AdjustGamma(B, R, {}, Gamma); });
  Add("gamma 0.2", [](TBitmap& B, uint8_t R) { return AdjustGamma(B, R, {}, 0.2f); });
  Add("gamma 5", [](TBitmap& B, uint8_t R) { return AdjustGamma(B, R, {}, 5.0f); });
  for (int32_t Mode : {0, 1, 2})
    Add("swap " + std::to_string(Mode), [Mode](TBitmap& B, uint8_t R) { return SwapChannels(B, Mode, R, {}); });
  return Cases;
}

// Each vector form the processor has gives the plain form's bytes: for rows
// of 1 to 33 pixels (every tail of every step) and a wide row, in the whole
// picture and in a limited range; and in every range on a row of whole
// steps and a tail.
TEST(ToneForms, EveryFormGivesThePlainBytes) {
  struct TRun {
    std::unique_ptr<TBitmap> Picture;
    std::vector<uint8_t> Ranges;
  };
  std::vector<TRun> Runs;
  for (int32_t W = 1; W <= 33; ++W) Runs.push_back({MixedPicture(W, 3, 100 + W), {0, rbDark | rcBluish << 4}});
  Runs.push_back({MixedPicture(517, 4, 7), {0, rbMidLuminance | rcReddish << 4}});
  Runs.push_back({MixedPicture(45, 6, 8), EveryRange()});
  for (const TFormCase& Case : FormCases())
    for (const TRun& Run : Runs)
      for (uint8_t Range : Run.Ranges) {
        auto Want = CloneBitmap(*Run.Picture);
        {
          TFormLimit Plain(TToneForm::Plain);
          ASSERT_TRUE(Case.Run(*Want, Range)) << Case.Name;
        }
        for (TToneForm Form : Forms) {
          if (Form == TToneForm::Plain || Form > ToneFormAvailable()) continue;
          TFormLimit Limit(Form);
          auto Got = CloneBitmap(*Run.Picture);
          ASSERT_TRUE(Case.Run(*Got, Range)) << Case.Name;
          ASSERT_EQ(Bytes(*Got), Bytes(*Want)) << Case.Name << " " << FormName(Form) << " width "
                                               << Run.Picture->Width() << " range " << int(Range);
        }
      }
}

// The vector lightness rests on a rearrangement of the HSL round trip (the
// largest channel takes C2, the smallest C1, the middle one the ramp), so it
// is checked on every colour.
TEST(ToneForms, LightnessAgreesOnEveryColour) {
  auto All = MakeBitmap(4096, 4096);
  for (int32_t Y = 0; Y < 4096; ++Y) {
    uint8_t* Row = All->ScanLine(Y);
    for (int32_t X = 0; X < 4096; ++X) {
      const uint32_t C = uint32_t(Y) * 4096 + uint32_t(X);
      Row[3 * X] = uint8_t(C), Row[3 * X + 1] = uint8_t(C >> 8), Row[3 * X + 2] = uint8_t(C >> 16);
    }
  }
  auto Want = CloneBitmap(*All);
  {
    TFormLimit Plain(TToneForm::Plain);
    ASSERT_TRUE(AdjustLightness(*Want, -7, 0, {}));
  }
  for (TToneForm Form : Forms) {
    if (Form == TToneForm::Plain || Form > ToneFormAvailable()) continue;
    TFormLimit Limit(Form);
    auto Got = CloneBitmap(*All);
    ASSERT_TRUE(AdjustLightness(*Got, -7, 0, {}));
    for (int32_t Y = 0; Y < 4096; ++Y)
      ASSERT_EQ(std::memcmp(Got->ScanLine(Y), Want->ScanLine(Y), 3 * 4096), 0) << FormName(Form) << " row " << Y;
  }
}

// The vector forms run the progress protocol and the refusals unchanged:
// the family tests above, repeated in each form.
TEST(ToneForms, ProgressAndRefusalsHoldInEveryForm) {
  for (TToneForm Form : Forms) {
    if (Form > ToneFormAvailable()) continue;
    TFormLimit Limit(Form);
    for (const TRoutine& R : Routines()) {
      auto B = MixedPicture(40, 71, 3);
      int32_t Calls = 0;
      ASSERT_TRUE(R.Interactive(*B, 0, [&](int16_t, int16_t, int32_t) { return ++Calls; })) << R.Name;
      EXPECT_EQ(Calls, 8) << R.Name << " " << FormName(Form);
      auto Other = MakeBitmap(40, 8, pf32bit);
      EXPECT_FALSE(R.Interactive(*Other, 0, {})) << R.Name << " " << FormName(Form);
    }
  }
}

}  // namespace
