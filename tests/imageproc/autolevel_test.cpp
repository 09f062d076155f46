// Automatic levels (lightness and saturation stretch) and automatic crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/autolevel_rows.h"
#include "tests/imageproc/neighbourhood_fixtures.h"
#include "platform/errors.h"
#include "platform/mathx.h"

namespace {

using nbtest::Bytes;
using nbtest::MakeBitmap;

uint8_t* At(TBitmap& B, int32_t X, int32_t Y) { return B.ScanLine(Y) + 3 * X; }

void Paint(TBitmap& B, int32_t X, int32_t Y, uint32_t RGB) {
  uint8_t* P = At(B, X, Y);
  P[0] = uint8_t(RGB);
  P[1] = uint8_t(RGB >> 8);
  P[2] = uint8_t(RGB >> 16);
}

uint32_t PackedAt(TBitmap& B, int32_t X, int32_t Y) {
  const uint8_t* P = At(B, X, Y);
  return uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0];
}

std::unique_ptr<TBitmap> Greys(std::initializer_list<uint8_t> Levels) {
  auto B = MakeBitmap(int32_t(Levels.size()), 1);
  int32_t X = 0;
  for (uint8_t V : Levels) Paint(*B, X++, 0, V * 0x010101u);
  return B;
}

// Random colours, about a third of them from a few that repeat, as in
// photographs, so repeated colours are met.
std::unique_ptr<TBitmap> RepeatedColours(int32_t W, int32_t H, uint32_t Seed) {
  auto B = RandomPicture(W, H, Seed);
  std::mt19937 Gen(Seed);
  const uint32_t Common[] = {0x000000, 0xFFFFFF, 0x808080, 0x7D7D7D, 0x204060};
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X)
      if (Gen() % 3 == 0) Paint(*B, X, Y, Common[Gen() % 5]);
  return B;
}

// The stretch as written, from a given clip count.
void ReferenceAdjust(TBitmap& B, int32_t Mode, int32_t Clipped) {
  int32_t Count[101] = {};
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X)
      ++Count[Mode == 0 ? Lightness(PackedAt(B, X, Y)) : Saturation(PackedAt(B, X, Y))];
  int32_t Low = 0, High = 0, Sum = 0;
  for (int32_t J = 0; J <= 100; ++J)
    if ((Sum += Count[J]) > Clipped) {
      Low = J;
      break;
    }
  Sum = 0;
  for (int32_t J = 100; J >= 0; --J)
    if ((Sum += Count[J]) > Clipped) {
      High = J;
      break;
    }
  if (High < Low) std::swap(Low, High);
  const float Scale = ToSingle(100.0L / (High - Low + 1));
  int32_t Table[101];
  for (int32_t J = 0; J <= 100; ++J)
    Table[J] = std::min<int32_t>(FloatToByte(static_cast<long double>(J - Low) * Scale), 100);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      int32_t H, S, L;
      RGBToHSL(H, S, L, PackedAt(B, X, Y));
      HSLToRGB(At(B, X, Y), H, Mode == 1 ? Table[S] : S, Mode == 0 ? Table[L] : L);
    }
}

int32_t RoundedClip(TBitmap& B, float Clip) {
  return static_cast<int32_t>(Round(static_cast<long double>(Clip) * (B.Width() * B.Height())));
}

// A level table as AutoAdjust builds it for the limits Low..High.
std::array<int32_t, 101> LevelTable(int32_t Low, int32_t High) {
  const float Scale = ToSingle(100.0L / (High - Low + 1));
  std::array<int32_t, 101> Table;
  for (int32_t J = 0; J <= 100; ++J)
    Table[size_t(J)] = std::min<int32_t>(FloatToByte(static_cast<long double>(J - Low) * Scale), 100);
  return Table;
}

// ---- AutoAdjust ----

// The tests that run pictures through AutoAdjust run the scalar form and,
// where the processor has it, the AVX-512 form.
class AutoAdjustForms : public testing::TestWithParam<TAutoLevelForm> {
 protected:
  void SetUp() override {
    if (GetParam() == TAutoLevelForm::Avx512 && !AutoLevelAvx512Available()) GTEST_SKIP() << "no AVX-512 VBMI";
    SetAutoLevelWidestForm(GetParam());
  }
  void TearDown() override { SetAutoLevelWidestForm(TAutoLevelForm::Avx512); }
};

TEST_P(AutoAdjustForms, StretchesAFlatPictureToTheEnds) {
  struct Case {
    uint32_t Colour;
    int32_t Mode;
    uint32_t Want;
  } const Cases[] = {
      {0x808080, 0, 0x000000},  // Lightness 50 = RGBToHSL's 50: maps to 0
      {0x7D7D7D, 0, 0xFFFFFF},  // Lightness 48, RGBToHSL 49: the level above maps to 100
      {0xC86432, 1, 0x7C7C7C},  // saturation 0: the HSL grey of lightness 49 (49 x 51 / 20)
  };
  for (const Case& C : Cases) {
    auto B = MakeBitmap(4, 3);
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t X = 0; X < 4; ++X) Paint(*B, X, Y, C.Colour);
    ASSERT_TRUE(AutoAdjust(*B, {}, C.Mode, 0.015f));
    EXPECT_EQ(PackedAt(*B, 3, 2), C.Want) << std::hex << C.Colour;
    EXPECT_EQ(PackedAt(*B, 0, 0), C.Want);
  }
}

TEST_P(AutoAdjustForms, KeepsTheScaleInSinglePrecision) {
  // Levels 0..23 in use: Scale = 100/24 in single, so level 9 maps to 37
  // (9 x 4.1666665 = 37.4999...); in double it would be 37.5 -> 38 (grey 96).
  auto B = Greys({0, 23, 59});
  ASSERT_TRUE(AutoAdjust(*B, {}, 0, 0.0f));
  EXPECT_EQ(At(*B, 0, 0)[0], 0);
  EXPECT_EQ(At(*B, 1, 0)[0], 94);   // 37 x 51 / 20
  EXPECT_EQ(At(*B, 2, 0)[0], 244);  // level 23 -> 96
}

TEST_P(AutoAdjustForms, MatchesTheRuleOnRandomPictures) {
  // Widths around the vector form's 64 pixels and its remainders.
  for (auto [W, H] : {std::pair{1, 1}, {2, 1}, {33, 5}, {7, 30}, {63, 2}, {64, 3}, {65, 2}, {120, 90}, {130, 3}})
    for (int32_t Mode : {0, 1})
      for (float Clip : {0.0f, 0.015f, 0.03f, 0.3f}) {
        auto B = RepeatedColours(W, H, uint32_t(W * 31 + H + Mode));
        auto Want = CloneBitmap(*B);
        ReferenceAdjust(*Want, Mode, RoundedClip(*B, Clip));
        auto Batch = CloneBitmap(*B);
        ASSERT_TRUE(AutoAdjust(*B, {}, Mode, Clip));
        ASSERT_EQ(Bytes(*B), Bytes(*Want)) << W << "x" << H << " mode " << Mode << " clip " << Clip;
        if (Mode != 0) continue;
        ASSERT_TRUE(AutoAdjustBatch(*Batch, Clip));
        ASSERT_EQ(Bytes(*Batch), Bytes(*Want));
      }
}

TEST_P(AutoAdjustForms, TheRoundTripMatchesTheHSLRoutinesOverAWideSpreadOfColours) {
  // Every green against reds and blues five apart (hue sectors, channel ties
  // and greys all occur), stretched (clip 0.3) and nearly not (clip 0).
  auto B = MakeBitmap(52 * 52, 256);
  for (int32_t G = 0; G < 256; ++G)
    for (int32_t I = 0; I < 52 * 52; ++I) Paint(*B, I, G, uint32_t((I / 52) * 5) << 16 | uint32_t(G) << 8 | (I % 52) * 5);
  for (int32_t Mode : {0, 1})
    for (float Clip : {0.0f, 0.3f}) {
      auto C = CloneBitmap(*B), Want = CloneBitmap(*B);
      ReferenceAdjust(*Want, Mode, RoundedClip(*C, Clip));
      ASSERT_TRUE(AutoAdjust(*C, {}, Mode, Clip));
      EXPECT_EQ(Bytes(*C), Bytes(*Want)) << "mode " << Mode << " clip " << Clip;
    }
}

TEST_P(AutoAdjustForms, CrossedLimitsOnATinyPictureAreTakenTheOtherWayRound) {
  // Lightness 10 and 11, one pixel each may be clipped: Low 11, High 10, so
  // High - Low + 1 would be 0. Taken as 10..11 the levels map to 0 and 50.
  auto B = Greys({26, 29});
  ASSERT_TRUE(AutoAdjust(*B, {}, 0, 0.3f));
  EXPECT_EQ(At(*B, 0, 0)[1], 0);
  EXPECT_EQ(At(*B, 1, 0)[1], 127);  // 50 x 51 / 20
}

TEST(AutoAdjust, RefusesOtherFormatsModesAndANaNClipUntouched) {
  auto Grey = MakeBitmap(3, 3, pf8bit);
  EXPECT_FALSE(AutoAdjust(*Grey, {}, 0, 0.015f));
  EXPECT_FALSE(AutoAdjustBatch(*Grey, 0.015f));
  auto B = RepeatedColours(5, 4, 3);
  const auto Before = Bytes(*B);
  EXPECT_FALSE(AutoAdjust(*B, {}, 2, 0.015f));
  EXPECT_FALSE(AutoAdjust(*B, {}, -1, 0.015f));
  EXPECT_FALSE(AutoAdjust(*B, {}, 0, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(Bytes(*B), Before);
  auto Empty = MakeBitmap(0, 0);
  EXPECT_TRUE(AutoAdjust(*Empty, {}, 0, 0.015f));
  EXPECT_TRUE(AutoAdjustBatch(*Empty, 0.015f));
}

TEST_P(AutoAdjustForms, ReportsByRowsAndTheBatchFormNot) {
  for (auto [H, Calls] : {std::pair{5, 1}, {64, 7}}) {
    auto B = RepeatedColours(3, H, 8);
    std::vector<int32_t> Steps;
    ASSERT_TRUE(AutoAdjust(*B, [&Steps](int16_t, int16_t, int32_t S) { Steps.push_back(S); return 0; }, 0, 0.015f));
    EXPECT_EQ(Steps, std::vector<int32_t>(size_t(Calls), 9)) << H;
  }
}

TEST_P(AutoAdjustForms, AClipCountBeyond32BitsRaisesUnlessTheViewerWraps) {
  auto B = RepeatedColours(10, 10, 5);
  const auto Before = Bytes(*B);
  EXPECT_THROW(AutoAdjust(*B, {}, 0, 1e10f), ERangeError);
  EXPECT_THROW(AutoAdjustBatch(*B, 1e10f), ERangeError);
  EXPECT_EQ(Bytes(*B), Before);
  // 1e10 x 100 keeps its low 32 bits: a negative count, so Low 0, High 100.
  auto Want = CloneBitmap(*B);
  ReferenceAdjust(*Want, 0, int32_t(uint32_t(1000000000000ull % 4294967296ull)));
  ASSERT_TRUE(AutoAdjustBatch(*B, 1e10f, true));
  EXPECT_EQ(Bytes(*B), Bytes(*Want));
}

INSTANTIATE_TEST_SUITE_P(Forms, AutoAdjustForms, testing::Values(TAutoLevelForm::Plain, TAutoLevelForm::Avx512),
                         [](const testing::TestParamInfo<TAutoLevelForm>& I) {
                           return I.param == TAutoLevelForm::Plain ? "Plain" : "Avx512";
                         });

// The vector form's row kernels over whole input domains.
class AutoLevelKernels : public testing::Test {
 protected:
  void SetUp() override {
    if (!AutoLevelAvx512Available()) GTEST_SKIP() << "no AVX-512 VBMI";
  }
};

TEST_F(AutoLevelKernels, LevelPairsMatchLightnessAndSaturationForEveryPairOfExtremes) {
  // Both levels depend on the largest and smallest channel alone: every
  // pair once, the middle channel and the channel order varying; then the
  // row less its last pixel, whose last pair has no second pixel (101).
  std::vector<uint8_t> Row;
  std::vector<uint32_t> Colours;
  for (uint32_t Max = 0; Max < 256; ++Max)
    for (uint32_t Min = 0; Min <= Max; ++Min) {
      const uint32_t Mid = (Min + Max + Min * 7) / 3 % (Max - Min + 1) + Min;
      const uint32_t C[3] = {Max, Mid, Min}, K = (Max * 31 + Min) % 3;
      const uint32_t Colour = C[K] << 16 | C[(K + 1) % 3] << 8 | C[(K + 2) % 3];
      Colours.push_back(Colour);
      Row.insert(Row.end(), {uint8_t(Colour), uint8_t(Colour >> 8), uint8_t(Colour >> 16)});
    }
  for (int32_t Mode : {0, 1})
    for (int32_t W : {int32_t(Colours.size()), int32_t(Colours.size()) - 1}) {
      std::vector<uint16_t> Pairs(size_t(W + 1) / 2 + 8, 0xFFFF);
      AutoLevelPairsAvx512(Row.data(), W, Mode, Pairs.data(), nullptr);
      auto Level = [&](int32_t X) {
        return X >= W ? 101 : Mode == 0 ? Lightness(Colours[size_t(X)]) : Saturation(Colours[size_t(X)]);
      };
      for (int32_t I = 0; I < (W + 1) / 2; ++I)
        ASSERT_EQ(Pairs[size_t(I)], Level(2 * I) + 128 * Level(2 * I + 1)) << "mode " << Mode << " pair " << I;
      EXPECT_EQ(Pairs[size_t(W + 1) / 2], 0xFFFF);  // nothing written past the row's pairs
    }
}

TEST_F(AutoLevelKernels, RemapMatchesTheHSLRoundTripForEverySortedTriple) {
  // Every Max >= Mid >= Min once, in each of the six channel orders by
  // turns; the tables stretch both ways so that mapped lightness and
  // saturation cover 0..100 on both sides of 50.
  std::vector<uint8_t> Row;
  uint32_t Order = 0;
  for (uint32_t Max = 0; Max < 256; ++Max)
    for (uint32_t Mid = 0; Mid <= Max; ++Mid)
      for (uint32_t Min = 0; Min <= Mid; ++Min, ++Order) {
        static const int32_t Orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        const uint32_t C[3] = {Max, Mid, Min};
        const int32_t* O = Orders[Order % 6];
        Row.insert(Row.end(), {uint8_t(C[O[0]]), uint8_t(C[O[1]]), uint8_t(C[O[2]])});
      }
  const int32_t W = int32_t(Row.size() / 3);
  for (auto [Mode, Low, High] : {std::tuple{0, 12, 81}, {1, 3, 60}}) {
    const std::array<int32_t, 101> Table = LevelTable(Low, High);
    std::vector<uint8_t> Got = Row;
    AutoLevelRemapAvx512(Got.data(), W, Mode, Table.data(), nullptr);
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* P = Row.data() + 3 * X;
      int32_t H, S, L;
      RGBToHSL(H, S, L, uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0]);
      uint8_t Want[3];
      HSLToRGB(Want, H, Mode == 1 ? Table[size_t(S)] : S, Mode == 0 ? Table[size_t(L)] : L);
      ASSERT_TRUE(std::equal(Want, Want + 3, Got.data() + 3 * X))
          << "mode " << Mode << " pixel " << int(P[2]) << " " << int(P[1]) << " " << int(P[0]);
    }
  }
}

// ---- AutoCrop ----

struct TCropCase {
  const char* Name;
  int32_t W, H;
  std::function<uint32_t(int32_t X, int32_t Y)> Colour;
  TRect Kept;  // in the original picture; the whole picture when unchanged
  int32_t Reports;
};

uint32_t Noise(int32_t X, int32_t Y) { return uint32_t(X * 73 + Y * 151) * 2654435761u >> 8; }

TEST(AutoCrop, TrimsUniformBordersAndStopsShortOfAnEmptyPicture) {
  const TCropCase Cases[] = {
      {"flat", 6, 5, [](int32_t, int32_t) { return 0x123456u; }, {0, 0, 6, 5}, 0},
      {"all rows but the last uniform", 6, 5, [](int32_t X, int32_t Y) { return Y == 4 ? Noise(X, Y) : Y * 99u; },
       {0, 0, 6, 5}, 0},
      {"frame of one colour", 9, 7,
       [](int32_t X, int32_t Y) { return X < 2 || X > 7 || Y < 1 || Y > 4 ? 0xFFFFFFu : Noise(X, Y); },
       {2, 1, 8, 5}, 4},
      {"top band of another colour than the sides", 8, 8,
       [](int32_t X, int32_t Y) { return Y < 2 ? 0x0000FFu : X == 0 || X == 7 || Y == 7 ? 0x00FF00u : Noise(X, Y); },
       {0, 2, 8, 7}, 4},
      {"uniform top band only", 5, 9, [](int32_t X, int32_t Y) { return Y < 3 ? Y * 5u : Noise(X, Y); },
       {0, 3, 5, 9}, 4},
      {"one column", 1, 6, [](int32_t, int32_t Y) { return Y * 40u; }, {0, 0, 1, 6}, 0},
      {"one row", 6, 1, [](int32_t X, int32_t) { return X * 40u; }, {0, 0, 6, 1}, 2},
      {"two uniform columns", 2, 4, [](int32_t X, int32_t) { return X * 1000u; }, {0, 0, 2, 4}, 2},
  };
  for (const TCropCase& C : Cases) {
    auto B = MakeBitmap(C.W, C.H);
    for (int32_t Y = 0; Y < C.H; ++Y)
      for (int32_t X = 0; X < C.W; ++X) Paint(*B, X, Y, C.Colour(X, Y) & 0xFFFFFF);
    auto Original = CloneBitmap(*B);
    TBitmap* Same = B.get();
    int32_t Reports = 0;
    AutoCrop(*B, [&Reports](int16_t P, int16_t M, int32_t S) {
      EXPECT_TRUE(P == 0 && M == 100 && S == 20);
      return ++Reports;
    });
    EXPECT_EQ(B.get(), Same);
    EXPECT_EQ(Reports, C.Reports) << C.Name;
    ASSERT_EQ(B->PixelFormat(), pf24bit);
    ASSERT_EQ(B->Width(), C.Kept.Right - C.Kept.Left) << C.Name;
    ASSERT_EQ(B->Height(), C.Kept.Bottom - C.Kept.Top) << C.Name;
    for (int32_t Y = 0; Y < B->Height(); ++Y)
      for (int32_t X = 0; X < B->Width(); ++X)
        ASSERT_EQ(PackedAt(*B, X, Y), PackedAt(*Original, X + C.Kept.Left, Y + C.Kept.Top)) << C.Name;
  }
}

TEST(AutoCrop, LeavesOtherFormatsAndEmptyBitmapsAlone) {
  for (auto [F, W, H] : {std::tuple{pf8bit, 5, 5}, {pf24bit, 0, 0}, {pf24bit, 0, 4}, {pf24bit, 4, 0}}) {
    auto B = MakeBitmap(W, H, F);
    int32_t Reports = 0;
    AutoCrop(*B, [&Reports](int16_t, int16_t, int32_t) { return ++Reports; });
    EXPECT_EQ(B->PixelFormat(), F);
    EXPECT_EQ(B->Width(), W);
    EXPECT_EQ(B->Height(), H);
    EXPECT_EQ(Reports, 0);
  }
}

}  // namespace
