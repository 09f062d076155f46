// Directional smoothing, the unsharp mask over it, the Gaussian blur and the
// nearest-candidate selector, each against a per-pixel form written from the
// rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/imageproc/neighbourhood_fixtures.h"
#include "imageproc/VCLImageUtils_lumora/gaussian_rows.h"
#include "imageproc/VCLImageUtils_lumora/smooth_rows.h"
#include "platform/mathx.h"

namespace {

using nbtest::Bytes;
using nbtest::MakeBitmap;

uint8_t* At(TBitmap& B, int32_t X, int32_t Y) { return B.ScanLine(Y) + 3 * X; }

void Fill(TBitmap& B, uint8_t Bl, uint8_t G, uint8_t R) {
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      uint8_t* P = At(B, X, Y);
      P[0] = Bl;
      P[1] = G;
      P[2] = R;
    }
}

// Random pixels, half of them drawn from a few levels so that flat patches,
// equal line sums and range boundaries occur.
// Random bytes, half of them at levels where the rules clamp or tie.
std::unique_ptr<TBitmap> LevelledNoise(int32_t W, int32_t H, uint32_t Seed) {
  return RandomPicture(W, H, Seed, {0, 255, 100, 101, 128});
}

// ---- reference forms ----

void ReferenceDirectional(TBitmap& B, int32_t Amount, uint8_t Range) {
  const int32_t Half = Amount == 5 ? 2 : Amount == 7 ? 3 : 4, L = 2 * Half + 1;
  auto Copy = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* Centre = At(*Copy, X, Y);
      if (!PixelInRange(Centre, Range)) continue;
      // Lines: 0 top-left diagonal (dy = dx), 1 row, 2 top-right diagonal (dy = -dx), 3 column.
      int32_t Sum[4][3] = {};
      for (int32_t K = -Half; K <= Half; ++K) {
        const int32_t Dx[4] = {K, K, K, 0}, Dy[4] = {K, 0, -K, K};
        for (int32_t I = 0; I < 4; ++I) {
          const uint8_t* P = At(*Copy, std::clamp(X + Dx[I], 0, W - 1), std::clamp(Y + Dy[I], 0, H - 1));
          for (int32_t C = 0; C < 3; ++C) Sum[I][C] += P[C];
        }
      }
      int32_t S[4];
      for (int32_t I = 0; I < 4; ++I) S[I] = Sum[I][0] + Sum[I][1] + Sum[I][2];
      const int32_t Line = NearestPair((Centre[0] + Centre[1] + Centre[2]) * L, S[0], S[1], S[2], S[3]) - 1;
      for (int32_t C = 0; C < 3; ++C)
        At(B, X, Y)[C] = FloatToByte(static_cast<long double>(Sum[Line][C]) / static_cast<long double>(L));
    }
}

void ReferenceUnsharp(TBitmap& B, int32_t Amount, uint8_t Range) {
  const float K = Amount == 5 ? 0.4f : Amount == 7 ? 0.6f : 0.8f;
  auto Smooth = CloneBitmap(B);
  ReferenceDirectional(*Smooth, Amount, Range);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      uint8_t* P = At(B, X, Y);
      if (!PixelInRange(P, Range)) continue;
      for (int32_t C = 0; C < 3; ++C)
        P[C] = FloatToByte(static_cast<long double>(K) * (P[C] - At(*Smooth, X, Y)[C]) + P[C]);
    }
}

// Single sums in extended rounded to single per tap, as written.
void ReferenceGaussian(TBitmap& B, int32_t R, uint8_t Range) {
  std::vector<float> Wt(3 * R + 1);
  for (int32_t I = 0; I <= 3 * R; ++I)
    Wt[I] = ToSingle(std::exp(-static_cast<long double>(I * I) / static_cast<long double>(2 * R * R)));
  auto C = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      if (!PixelInRange(At(B, X, Y), Range)) continue;
      float S[3] = {0, 0, 0}, Sw = 0;
      for (int32_t I = std::max(0, X - 3 * R); I <= std::min(W - 1, X + 3 * R); ++I) {
        const float Wi = Wt[std::abs(I - X)];
        for (int32_t Ch = 0; Ch < 3; ++Ch)
          S[Ch] = ToSingle(static_cast<long double>(S[Ch]) + static_cast<long double>(Wi) * At(B, I, Y)[Ch]);
        Sw = ToSingle(static_cast<long double>(Sw) + Wi);
      }
      for (int32_t Ch = 0; Ch < 3; ++Ch) At(*C, X, Y)[Ch] = FloatToByte(static_cast<long double>(S[Ch]) / Sw);
    }
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      if (!PixelInRange(At(B, X, Y), Range)) continue;
      float S[3] = {0, 0, 0}, Sw = 0;
      for (int32_t I = std::max(0, Y - 3 * R); I <= std::min(H - 1, Y + 3 * R); ++I) {
        const float Wi = Wt[std::abs(I - Y)];
        for (int32_t Ch = 0; Ch < 3; ++Ch)
          S[Ch] = ToSingle(static_cast<long double>(S[Ch]) + static_cast<long double>(Wi) * At(*C, X, I)[Ch]);
        Sw = ToSingle(static_cast<long double>(Sw) + Wi);
      }
      const float Rcp = ToSingle(1.0L / Sw);
      for (int32_t Ch = 0; Ch < 3; ++Ch)
        At(B, X, Y)[Ch] = FloatToByte(static_cast<long double>(S[Ch]) * static_cast<long double>(Rcp));
    }
}

// ---- NearestPair ----

TEST(NearestPair, PicksTheNearestAndTiesGoToTheHigherNumber) {
  struct Case {
    int32_t A, P1, P2, P3, P4, Want;
  } const Cases[] = {
      {10, 10, 10, 10, 10, 4}, {0, 5, -5, 6, 7, 2}, {0, 1, 2, 3, 4, 1}, {0, 3, 2, 1, 5, 3},
      {0, 9, 2, 2, 9, 3},      {7, 7, 7, 0, 0, 2},  {100, 0, 0, 0, 99, 4},
      // Distances beyond 32 bits are still compared correctly.
      {INT32_MIN, INT32_MAX, 0, INT32_MAX, INT32_MAX, 2}, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN, -1, 4},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(NearestPair(C.A, C.P1, C.P2, C.P3, C.P4), C.Want) << C.A << " " << C.P1 << " " << C.P2 << " "
                                                                   << C.P3 << " " << C.P4;
}

// ---- refusals and flat pictures ----

TEST(SmoothingFilters, RefuseOtherFormatsAmountsAndRadiiUntouched) {
  auto Grey = MakeBitmap(4, 4, pf8bit);
  EXPECT_FALSE(DirectionalSmooth(*Grey, 10, 0, {}));
  EXPECT_FALSE(UnsharpMaskSmooth(*Grey, 10, 0, {}));
  EXPECT_FALSE(GaussianBlurMasked(*Grey, 2, 0));
  EXPECT_EQ(Grey->PixelFormat(), pf8bit);
  auto B = LevelledNoise(6, 5, 1);
  const auto Before = Bytes(*B);
  int32_t Calls = 0;
  auto Count = [&Calls](int16_t, int16_t, int32_t) { return ++Calls; };
  for (int32_t Amount : {-1, 0, 1, 6, 8, 50, 100, 101}) {
    EXPECT_FALSE(DirectionalSmooth(*B, Amount, 0, Count)) << Amount;
    EXPECT_FALSE(UnsharpMaskSmooth(*B, Amount, 0, Count)) << Amount;
  }
  for (int32_t Radius : {-1, 0, 31}) EXPECT_FALSE(GaussianBlurMasked(*B, Radius, 0)) << Radius;
  EXPECT_EQ(Bytes(*B), Before);
  EXPECT_EQ(Calls, 0);
}

TEST(SmoothingFilters, LeaveAFlatPictureUnchangedUpToItsEdges) {
  for (auto [W, H] : {std::pair{1, 1}, {9, 1}, {1, 9}, {23, 17}}) {
    auto B = MakeBitmap(W, H);
    Fill(*B, 17, 200, 93);
    const auto Flat = Bytes(*B);
    for (int32_t Amount : {5, 7, 10}) {
      EXPECT_TRUE(DirectionalSmooth(*B, Amount, 0, {}));
      EXPECT_TRUE(UnsharpMaskSmooth(*B, Amount, 0, {}));
    }
    for (int32_t Radius : {1, 2, 30}) EXPECT_TRUE(GaussianBlurMasked(*B, Radius, 0));
    EXPECT_EQ(Bytes(*B), Flat) << W << "x" << H;
  }
  auto Empty = MakeBitmap(0, 0);
  EXPECT_TRUE(DirectionalSmooth(*Empty, 5, 0, {}));
  EXPECT_TRUE(UnsharpMaskSmooth(*Empty, 5, 0, {}));
  EXPECT_TRUE(GaussianBlurMasked(*Empty, 5, 0));
}

// ---- directional smoothing ----

TEST(DirectionalSmooth, KeepsAVerticalEdgeSharp) {
  auto B = MakeBitmap(12, 10);
  for (int32_t Y = 0; Y < 10; ++Y)
    for (int32_t X = 0; X < 12; ++X) std::fill_n(At(*B, X, Y), 3, X < 6 ? 30 : 220);
  const auto Before = Bytes(*B);
  ASSERT_TRUE(DirectionalSmooth(*B, 10, 0, {}));
  EXPECT_EQ(Bytes(*B), Before);  // every pixel's column is flat and its own
}

TEST(DirectionalSmooth, UsesTheColumnWhenAllFourLineSumsTie) {
  // A black centre whose four lines hold one colour each (brightness 255 a
  // pixel): every line sum is 4 x 255, so the column, red, wins.
  auto B = MakeBitmap(5, 5);
  Fill(*B, 0, 0, 0);
  for (int32_t K = -2; K <= 2; ++K) {
    if (K == 0) continue;
    At(*B, 2, 2 + K)[2] = 255;          // column: red
    At(*B, 2 + K, 2)[1] = 255;          // row: green
    At(*B, 2 + K, 2 + K)[0] = 255;      // top-left diagonal: blue
    std::fill_n(At(*B, 2 + K, 2 - K), 3, 85);  // top-right diagonal: grey
  }
  ASSERT_TRUE(DirectionalSmooth(*B, 5, 0, {}));
  const uint8_t* P = At(*B, 2, 2);
  EXPECT_EQ(P[2], 204);  // 4 x 255 / 5
  EXPECT_EQ(P[1], 0);
  EXPECT_EQ(P[0], 0);
}

TEST(DirectionalSmooth, ReportsProgressWithItsOwnStep) {
  for (auto [Amount, Step] : {std::pair{5, 5}, {7, 3}, {10, 2}}) {
    auto B = LevelledNoise(3, 64, 2);
    std::vector<int32_t> Steps;
    auto Record = [&Steps](int16_t Pos, int16_t Max, int32_t S) {
      EXPECT_EQ(Pos, 0);
      EXPECT_EQ(Max, 100);
      Steps.push_back(S);
      return 0;
    };
    ASSERT_TRUE(DirectionalSmooth(*B, Amount, 0, Record));
    EXPECT_EQ(Steps, std::vector<int32_t>(7, Step));
    Steps.clear();
    ASSERT_TRUE(UnsharpMaskSmooth(*B, Amount, 0, Record));
    EXPECT_EQ(Steps, std::vector<int32_t>(7, Step));
  }
}

// The random-picture comparisons run the SSE2 form and, where the processor
// has them, the AVX2 and the AVX-512 forms.
class DirectionalForms : public testing::TestWithParam<TSmoothForm> {
 protected:
  void SetUp() override {
    if (GetParam() == TSmoothForm::Avx2 && !SmoothAvx2Available()) GTEST_SKIP() << "no AVX2";
    if (GetParam() == TSmoothForm::Avx512 && !SmoothAvx512Available()) GTEST_SKIP() << "no AVX-512 VBMI";
    SetSmoothWidestForm(GetParam());
  }
  void TearDown() override { SetSmoothWidestForm(TSmoothForm::Avx512); }
};

TEST_P(DirectionalForms, SmoothingMatchesThePerPixelRuleOnRandomPictures) {
  const uint8_t Ranges[] = {0, rbDark, rcReddish << 4 | rbMidLuminance};
  for (int32_t W = 1; W <= 33; ++W)
    for (int32_t H : {1, 2, 7, 12})
      for (int32_t Amount : {5, 7, 10})
        for (uint8_t Range : Ranges) {
          auto B = LevelledNoise(W, H, uint32_t(W * 1000 + H * 10 + Amount + Range));
          auto Want = CloneBitmap(*B);
          ReferenceDirectional(*Want, Amount, Range);
          ASSERT_TRUE(DirectionalSmooth(*B, Amount, Range, {}));
          ASSERT_EQ(Bytes(*B), Bytes(*Want)) << W << "x" << H << " amount " << Amount << " range " << int(Range);
        }
}

// ---- unsharp mask ----

TEST(UnsharpMaskSmooth, RaisesAPeakByTheMaskStrengthAndClamps) {
  auto B = MakeBitmap(9, 9);
  Fill(*B, 100, 100, 250);
  At(*B, 4, 4)[0] = 120;  // smoothed to 102 along the column: 120 + 0.8 x 18 = 134.4
  ASSERT_TRUE(UnsharpMaskSmooth(*B, 10, 0, {}));
  EXPECT_EQ(At(*B, 4, 4)[0], 134);
  EXPECT_EQ(At(*B, 4, 4)[2], 250);
  EXPECT_EQ(At(*B, 5, 4)[0], 100);  // its column is flat
  auto Bright = MakeBitmap(9, 9);
  Fill(*Bright, 200, 200, 200);
  At(*Bright, 4, 4)[1] = 250;  // 250 + 0.8 x (250 - 206) clamps
  ASSERT_TRUE(UnsharpMaskSmooth(*Bright, 10, 0, {}));
  EXPECT_EQ(At(*Bright, 4, 4)[1], 255);
}

TEST_P(DirectionalForms, UnsharpMaskMatchesThePerPixelRuleOnRandomPictures) {
  for (int32_t W = 1; W <= 33; W += 2)
    for (int32_t H : {1, 3, 10})
      for (int32_t Amount : {5, 7, 10})
        for (uint8_t Range : {uint8_t(0), uint8_t(rbBright)}) {
          auto B = LevelledNoise(W, H, uint32_t(W * 7 + H * 131 + Amount + Range));
          auto Want = CloneBitmap(*B);
          ReferenceUnsharp(*Want, Amount, Range);
          ASSERT_TRUE(UnsharpMaskSmooth(*B, Amount, Range, {}));
          ASSERT_EQ(Bytes(*B), Bytes(*Want)) << W << "x" << H << " amount " << Amount;
        }
}

TEST_P(DirectionalForms, RunningSumsStayExactDownTallPicturesAndAcrossWideRows) {
  // Sums carried over hundreds of rows, rows wider than several vectors with
  // a short last vector, and saturated values that push the line sums to
  // their bounds.
  for (auto [W, H] : {std::pair{3, 300}, {77, 41}, {130, 9}})
    for (int32_t Amount : {5, 10}) {
      auto B = LevelledNoise(W, H, uint32_t(W + H + Amount));
      for (int32_t Y = 0; Y < H; Y += 5) std::fill_n(B->ScanLine(Y), 3 * W, 255);
      auto Smooth = CloneBitmap(*B), Want = CloneBitmap(*B), WantSmooth = CloneBitmap(*B);
      ReferenceUnsharp(*Want, Amount, 0);
      ReferenceDirectional(*WantSmooth, Amount, 0);
      ASSERT_TRUE(UnsharpMaskSmooth(*B, Amount, 0, {}));
      ASSERT_TRUE(DirectionalSmooth(*Smooth, Amount, 0, {}));
      EXPECT_EQ(Bytes(*B), Bytes(*Want)) << W << "x" << H << " amount " << Amount;
      EXPECT_EQ(Bytes(*Smooth), Bytes(*WantSmooth)) << W << "x" << H << " amount " << Amount;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, DirectionalForms, testing::Values(TSmoothForm::Sse2, TSmoothForm::Avx2, TSmoothForm::Avx512),
                         [](const testing::TestParamInfo<TSmoothForm>& I) {
                           return I.param == TSmoothForm::Sse2 ? "Sse2" : I.param == TSmoothForm::Avx2 ? "Avx2" : "Avx512";
                         });

// ---- Gaussian blur ----

// Each test runs the blur's plain form and, where the processor has them,
// the AVX2 + FMA and the AVX-512 forms.
class GaussianBlur : public testing::TestWithParam<TGaussForm> {
 protected:
  void SetUp() override {
    if (GetParam() == TGaussForm::Avx2 && !GaussAvx2Available()) GTEST_SKIP() << "no AVX2 + FMA";
    if (GetParam() == TGaussForm::Avx512 && !GaussAvx512Available()) GTEST_SKIP() << "no AVX-512";
    SetGaussWidestForm(GetParam());
  }
  void TearDown() override { SetGaussWidestForm(TGaussForm::Avx512); }
};

TEST_P(GaussianBlur, ReachesThreeRadiiWithTheGaussianWeights) {
  // An impulse in one row: pixel x receives w[|x - c|] x 255 / W(x); nothing
  // beyond 3r.
  auto B = MakeBitmap(15, 1);
  Fill(*B, 0, 0, 0);
  std::fill_n(At(*B, 7, 0), 3, 255);
  ASSERT_TRUE(GaussianBlurMasked(*B, 1, 0));
  const long double W[4] = {1, std::exp(-0.5L), std::exp(-2.0L), std::exp(-4.5L)};
  const float Wsum = ToSingle(ToSingle(ToSingle(ToSingle(ToSingle(ToSingle(W[3]) + ToSingle(W[2])) + ToSingle(W[1])) +
                                                ToSingle(W[0])) + ToSingle(W[1])) + ToSingle(W[2])) + ToSingle(W[3]);
  for (int32_t D = 0; D <= 3; ++D)
    EXPECT_EQ(At(*B, 7 + D, 0)[1], FloatToByte(ToSingle(ToSingle(W[D]) * 255.0L) / static_cast<long double>(Wsum)))
        << D;
  EXPECT_EQ(At(*B, 11, 0)[1], 0);
  EXPECT_EQ(At(*B, 3, 0)[1], 0);
  EXPECT_EQ(At(*B, 4, 0)[1], At(*B, 10, 0)[1]);
}

TEST_P(GaussianBlur, RoundsTheSumToSingleAtEveryTap) {
  // Summed in double without the per-tap rounding the centre gives 151.
  const uint8_t Row[7] = {155, 61, 197, 114, 199, 80, 194};
  auto B = MakeBitmap(7, 1);
  for (int32_t X = 0; X < 7; ++X) std::fill_n(At(*B, X, 0), 3, Row[X]);
  ASSERT_TRUE(GaussianBlurMasked(*B, 1, 0));
  EXPECT_EQ(At(*B, 3, 0)[0], 150);
}

TEST_P(GaussianBlur, RoundsAnExactHalfOfTheRowQuotientToEven) {
  // At pixel 4 of these rows (radius 2, five taps of the row's eight on its
  // left and three on its right) S / W is exactly 183.5 and 118.5, which
  // round to the even 184 and 118; the rest of the row follows the rule too.
  const uint8_t Rows[2][8] = {{106, 113, 180, 243, 196, 255, 45, 157}, {128, 126, 123, 22, 164, 88, 227, 101}};
  const uint8_t Want[2] = {184, 118};
  for (int32_t I = 0; I < 2; ++I) {
    auto B = MakeBitmap(8, 1);
    for (int32_t X = 0; X < 8; ++X) std::fill_n(At(*B, X, 0), 3, Rows[I][X]);
    auto Reference = CloneBitmap(*B);
    ReferenceGaussian(*Reference, 2, 0);
    ASSERT_TRUE(GaussianBlurMasked(*B, 2, 0));
    EXPECT_EQ(At(*B, 4, 0)[1], Want[I]);
    EXPECT_EQ(Bytes(*B), Bytes(*Reference));
  }
}

TEST_P(GaussianBlur, MatchesThePerPixelRuleOnRandomPictures) {
  for (int32_t W = 1; W <= 33; ++W)
    for (int32_t H : {1, 2, 9, 20})
      for (int32_t Radius : {1, 2, 3})
        for (uint8_t Range : {uint8_t(0), uint8_t(rbLowLuminance), uint8_t(rcBluish << 4)}) {
          auto B = LevelledNoise(W, H, uint32_t(W * 97 + H * 5 + Radius * 3 + Range));
          auto Want = CloneBitmap(*B);
          ReferenceGaussian(*Want, Radius, Range);
          ASSERT_TRUE(GaussianBlurMasked(*B, Radius, Range));
          ASSERT_EQ(Bytes(*B), Bytes(*Want)) << W << "x" << H << " radius " << Radius << " range " << int(Range);
        }
  // Rows long enough for the kernels' widest steps (up to 128 values) with
  // every kind of remainder, heights that leave 1 to 3 rows after the groups
  // of four, and the radii of each way of putting the row's taps together.
  for (int32_t W : {43, 64, 86, 129, 150})
    for (int32_t H : {5, 6, 7, 8})
      for (int32_t Radius : {1, 2, 3, 4}) {
        auto B = LevelledNoise(W, H, uint32_t(W * 13 + H + Radius));
        auto Want = CloneBitmap(*B);
        ReferenceGaussian(*Want, Radius, 0);
        ASSERT_TRUE(GaussianBlurMasked(*B, Radius, 0));
        ASSERT_EQ(Bytes(*B), Bytes(*Want)) << W << "x" << H << " radius " << Radius;
      }
  auto Big = LevelledNoise(70, 65, 9);  // the widest radius on a picture smaller than its reach
  auto Want = CloneBitmap(*Big);
  ReferenceGaussian(*Want, 30, 0);
  ASSERT_TRUE(GaussianBlurMasked(*Big, 30, 0));
  EXPECT_EQ(Bytes(*Big), Bytes(*Want));
}

INSTANTIATE_TEST_SUITE_P(Forms, GaussianBlur, testing::Values(TGaussForm::Plain, TGaussForm::Avx2, TGaussForm::Avx512),
                         [](const testing::TestParamInfo<TGaussForm>& I) {
                           return I.param == TGaussForm::Plain ? "Plain" : I.param == TGaussForm::Avx2 ? "Avx2" : "Avx512";
                         });

}  // namespace
