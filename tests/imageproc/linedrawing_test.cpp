// Line drawing, relief and pointillism: the thresholds on small fixtures,
// the routines against per-pixel forms, pointillism's draws replayed from
// the seed it took, the range, progress and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/pointillism_dabs.h"
#include "platform/mathx.h"
#include "platform/random.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return std::min(std::max(V, Lo), Hi); }
int32_t Sum(const uint8_t* P) { return P[0] + P[1] + P[2]; }
long double Magnitude(const uint8_t* P) { return std::sqrt(static_cast<long double>(P[0] * P[0] + P[1] * P[1] + P[2] * P[2])); }

// The thresholds of the strengths 5, 7, 10; other amounts take the nearest
// strength's.
int32_t Threshold(int32_t A) { return A <= 6 ? 20 : A <= 8 ? 35 : 50; }

void ReferenceLineDrawing(TBitmap& B, int32_t A, uint8_t Range) {
  auto Copy = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* P = Copy->ScanLine(Y) + 3 * X;
      const long double M = ToSingle(Magnitude(P));
      bool Edge = false;
      for (int32_t Dy = -1; Dy <= 1; ++Dy)
        for (int32_t Dx = -1; Dx <= 1; ++Dx)
          if (std::fabs(Magnitude(Copy->ScanLine(Clamp(Y + Dy, 0, H - 1)) + 3 * Clamp(X + Dx, 0, W - 1)) - M) >
              Threshold(A))
            Edge = true;
      uint8_t* Out = B.ScanLine(Y) + 3 * X;
      if (!Edge || !PixelInRange(P, Range)) Out[0] = Out[1] = Out[2] = 255;
    }
}

void ReferenceRelief(TBitmap& B, int32_t A, uint8_t Range) {
  auto Lines = CloneBitmap(B), Test = CloneBitmap(B);
  GaussianBlurMasked(B, A / 3, Range);
  ReferenceLineDrawing(*Lines, 7, Range);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      const uint8_t* L = Lines->ScanLine(Y) + 3 * X;
      if (PixelInRange(Test->ScanLine(Y) + 3 * X, Range) && L[0] != 255 && L[1] != 255 && L[2] != 255)
        std::copy(L, L + 3, B.ScanLine(Y) + 3 * X);
    }
}

int32_t DabRadius(int32_t A) { return A == 5 ? 1 : A == 7 ? 2 : 3; }

// Both passes with Random(10) from the generator as it stands; returns the
// number of draws.
int64_t ReferencePointillism(TBitmap& B, int32_t A, uint8_t Range, bool Dab = true) {
  auto Copy = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height(), R = DabRadius(A);
  int64_t Draws = 0;
  auto Centre = [&](int32_t X, int32_t Y, int32_t Dir) {
    const uint8_t* C = Copy->ScanLine(Y) + 3 * X;
    if (!PixelInRange(C, Range)) return;
    for (int32_t I = -R; I <= R; ++I)
      for (int32_t J = -R; J <= R; ++J) {
        const int32_t Yy = Clamp(Y + Dir * I, 0, H - 1), Xx = Clamp(X + Dir * J, 0, W - 1);
        if (Sum(Copy->ScanLine(Yy) + 3 * Xx) <= Sum(C)) continue;
        ++Draws;
        if (Dab && Random(10) == 1) std::copy(C, C + 3, B.ScanLine(Yy) + 3 * Xx);
      }
  };
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) Centre(X, Y, 1);
  for (int32_t Y = H - 1; Y >= 0; --Y)
    for (int32_t X = W - 1; X >= 0; --X) Centre(X, Y, -1);
  return Draws;
}

// The generator's state N draws before State.
uint32_t StepBack(uint32_t State, int64_t N) {
  uint32_t Inverse = 134775813u;  // Newton's iteration for the inverse mod 2^32
  for (int32_t I = 0; I < 5; ++I) Inverse *= 2u - 134775813u * Inverse;
  for (int64_t I = 0; I < N; ++I) State = (State - 1u) * Inverse;
  return State;
}

// ---- line drawing ----

TEST(LineDrawing, MagnitudeDifferenceMustExceedTheThreshold) {
  // Magnitudes 0 and 50: not more than 50 (amount 10), more than 35 (7).
  const struct {
    int32_t Amount;
    bool Kept;
  } Cases[] = {{10, false}, {7, true}, {5, true}};
  for (const auto& Case : Cases) {
    auto B = MakeBitmap(2, 1);
    SetPixel(*B, 0, 0, {0, 0, 0});
    SetPixel(*B, 1, 0, {40, 30, 0});
    ASSERT_TRUE(LineDrawing(*B, Case.Amount, 0, {}));
    EXPECT_EQ(GetPixel(*B, 0, 0), (Case.Kept ? TRGB{0, 0, 0} : TRGB{255, 255, 255})) << Case.Amount;
    EXPECT_EQ(GetPixel(*B, 1, 0), (Case.Kept ? TRGB{40, 30, 0} : TRGB{255, 255, 255})) << Case.Amount;
  }
}

TEST(LineDrawing, OneColourGivesWhitePaper) {
  auto B = Filled(9, 6, {10, 200, 40});
  ASSERT_TRUE(LineDrawing(*B, 5, 0, {}));
  EXPECT_EQ(Bytes(*B), Bytes(*Filled(9, 6, {255, 255, 255})));
}

TEST(LineDrawing, EdgePixelOutsideTheRangeIsWhite) {
  // Both pixels lie on the edge; the bright one fails rbDark.
  auto B = MakeBitmap(2, 1);
  SetPixel(*B, 0, 0, {0, 0, 0});
  SetPixel(*B, 1, 0, {250, 250, 250});
  ASSERT_TRUE(LineDrawing(*B, 10, rbDark, {}));
  EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(GetPixel(*B, 1, 0), (TRGB{255, 255, 255}));
}

TEST(LineDrawing, MatchesAPerPixelForm) {
  for (int32_t A : {0, 5, 6, 7, 8, 9, 10, 100})
    for (auto [W, H] : {std::pair{1, 1}, std::pair{1, 5}, std::pair{4, 2}, std::pair{16, 9}})
      for (uint8_t Range : {uint8_t{0}, SomeRange}) {
        SCOPED_TRACE(::testing::Message() << "amount " << A << ' ' << W << 'x' << H);
        auto B = (A + W) % 2 ? SmoothPicture(W, H, A) : RandomPicture(W, H, A);
        auto Want = CloneBitmap(*B);
        ReferenceLineDrawing(*Want, A, Range);
        ASSERT_TRUE(LineDrawing(*B, A, Range, {}));
        ASSERT_EQ(Bytes(*B), Bytes(*Want));
      }
}

// ---- relief ----

TEST(ReliefEffect, OneColourGivesTheBlurredPicture) {
  auto B = Filled(8, 8, {120, 60, 30});
  auto Want = Filled(8, 8, {120, 60, 30});
  GaussianBlurMasked(*Want, 3, 0);
  ASSERT_TRUE(ReliefEffect(*B, 10, 0, {}));
  EXPECT_EQ(Bytes(*B), Bytes(*Want));
}

TEST(ReliefEffect, LinePixelWithAChannelAt255IsNotLaidOver) {
  // A pure red pixel and a dark red one on black: all three lie on an edge
  // of the line drawing; only the one without a 255 channel comes back.
  auto B = Filled(3, 1, {0, 0, 0});
  SetPixel(*B, 1, 0, {255, 0, 0});
  auto C = Filled(3, 1, {0, 0, 0});
  SetPixel(*C, 1, 0, {200, 0, 0});
  for (TBitmap* P : {B.get(), C.get()}) {
    auto Blurred = CloneBitmap(*P);
    GaussianBlurMasked(*Blurred, 1, 0);
    const TRGB Centre = GetPixel(*P, 1, 0);
    ASSERT_TRUE(ReliefEffect(*P, 5, 0, {}));
    EXPECT_EQ(GetPixel(*P, 1, 0), Centre.R == 255 ? GetPixel(*Blurred, 1, 0) : Centre);
    EXPECT_EQ(GetPixel(*P, 0, 0), (TRGB{0, 0, 0}));  // black is a line pixel too
  }
}

TEST(ReliefEffect, MatchesAPerPixelForm) {
  for (int32_t A : {0, 2, 5, 7, 10, 93, 100})
    for (auto [W, H] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{14, 11}})
      for (uint8_t Range : {uint8_t{0}, SomeRange}) {
        SCOPED_TRACE(::testing::Message() << "amount " << A << ' ' << W << 'x' << H);
        auto B = SmoothPicture(W, H, A + W);
        auto Want = CloneBitmap(*B);
        ReferenceRelief(*Want, A, Range);
        ASSERT_TRUE(ReliefEffect(*B, A, Range, {}));
        ASSERT_EQ(Bytes(*B), Bytes(*Want));
      }
}

// ---- pointillism ----

// The routine seeds from the clock; the number of draws follows from the
// picture alone, so the seed it took is found by stepping the generator
// back, and the per-pixel form replays the same draws. Both the SSE2 and the
// AVX2 form (where the processor has it) are compared, on every width up to
// 33 and on pictures whose draws run through many refills of the stream of
// dab bits, with and without interior windows.
TEST(Pointillism, EqualsAPerPixelFormReplayedFromTheSeedItTook) {
  std::vector<std::pair<int32_t, int32_t>> Sizes;
  for (int32_t W = 1; W <= 33; ++W) Sizes.emplace_back(W, 1 + (W * 5) % 11);
  for (auto Size : {std::pair{33, 20}, std::pair{150, 70}, std::pair{6, 40}, std::pair{90, 4}}) Sizes.push_back(Size);
  for (bool Avx2 : {false, true}) {
    SetPointWindowAvx2Allowed(Avx2);
    for (int32_t A : {5, 7, 10, 0})
      for (auto [W, H] : Sizes)
        for (uint8_t Range : {uint8_t{0}, SomeRange}) {
          SCOPED_TRACE(::testing::Message() << (Avx2 ? "AVX2" : "SSE2") << " amount " << A << ' ' << W << 'x' << H
                                            << " range " << int32_t{Range});
          auto Picture = (W + A) % 2 ? SmoothPicture(W, H, A + H) : RandomPicture(W, H, A + H);
          auto B = CloneBitmap(*Picture);
          ASSERT_TRUE(Pointillism(*B, A, Range, {}, 1));
          const uint32_t After = RandSeed;
          auto Counted = CloneBitmap(*Picture);
          const int64_t Draws = ReferencePointillism(*Counted, A, Range, false);
          RandSeed = StepBack(After, Draws);
          auto Want = CloneBitmap(*Picture);
          ReferencePointillism(*Want, A, Range);
          EXPECT_EQ(RandSeed, After);
          ASSERT_EQ(Bytes(*B), Bytes(*Want));
        }
  }
  SetPointWindowAvx2Allowed(true);
}

// The draws are formed ahead from jumps of the generator: N steps at once,
// and steps back as steps forward round its period of 2^32.
TEST(Pointillism, GeneratorJumpsEqualSingleSteps) {
  for (uint32_t Seed : {0u, 1u, 0x9E3779B9u})
    for (uint32_t N : {0u, 1u, 2u, 63u, 64u, 65u, 1000u, 123457u}) {
      uint32_t State = Seed;
      for (uint32_t I = 0; I < N; ++I) State = State * 134775813u + 1u;
      EXPECT_EQ(LcgPower(N).Apply(Seed), State) << N;
      EXPECT_EQ(LcgPower(0u - N).Apply(State), Seed) << N;
      EXPECT_EQ(StepBack(State, N), Seed) << N;
    }
}

// Which pixels may change and to what: a changed pixel holds the colour of
// a pixel in the range, within the dab radius, darker than it was.
TEST(Pointillism, OnlyDarkensFromInRangePixelsWithinTheRadius) {
  for (int32_t A : {5, 7, 10})
    for (uint8_t Range : {uint8_t{0}, uint8_t{rbDark}}) {
      auto Picture = SmoothPicture(40, 30, A);
      auto B = CloneBitmap(*Picture);
      ASSERT_TRUE(Pointillism(*B, A, Range, {}, 1));
      const int32_t R = DabRadius(A);
      int32_t Changed = 0, FromOutsideRange = 0;
      for (int32_t Y = 0; Y < 30; ++Y)
        for (int32_t X = 0; X < 40; ++X) {
          const TRGB Now = GetPixel(*B, X, Y);
          if (Now == GetPixel(*Picture, X, Y)) continue;
          ++Changed;
          bool Source = false;
          for (int32_t Yy = std::max(0, Y - R); Yy <= std::min(29, Y + R) && !Source; ++Yy)
            for (int32_t Xx = std::max(0, X - R); Xx <= std::min(39, X + R) && !Source; ++Xx) {
              const uint8_t* P = Picture->ScanLine(Yy) + 3 * Xx;
              Source = GetPixel(*Picture, Xx, Yy) == Now && PixelInRange(P, Range) &&
                       Sum(P) < Sum(Picture->ScanLine(Y) + 3 * X);
            }
          EXPECT_TRUE(Source) << "amount " << A << " at " << X << ',' << Y;
          if (!PixelInRange(Picture->ScanLine(Y) + 3 * X, Range)) ++FromOutsideRange;
        }
      EXPECT_GT(Changed, 40);
      if (Range != 0) {
        EXPECT_GT(FromOutsideRange, 0) << "a pixel outside the range still receives dabs";
      }
    }
}

TEST(Pointillism, OneColourChangesNothing) {
  auto B = Filled(10, 10, {80, 90, 100});
  ASSERT_TRUE(Pointillism(*B, 10, 0, {}, 1));
  EXPECT_EQ(Bytes(*B), Bytes(*Filled(10, 10, {80, 90, 100})));
}

// ---- shared frame ----

struct TLineRun {
  const char* Name;
  std::function<bool(TBitmap&, int32_t, TProgressCallback)> Run;
};

std::vector<TLineRun> LineRuns() {
  return {{"LineDrawing", [](TBitmap& B, int32_t A, TProgressCallback P) { return LineDrawing(B, A, 0, P); }},
          {"ReliefEffect", [](TBitmap& B, int32_t A, TProgressCallback P) { return ReliefEffect(B, A, 0, P); }},
          {"Pointillism", [](TBitmap& B, int32_t A, TProgressCallback P) { return Pointillism(B, A, 0, P, 1); }}};
}

TEST(LineReliefPointillism, ProgressSteps) {
  std::vector<int32_t> Line64(31, 5);  // rows 2, 4, ..., 62
  Line64.push_back(9);
  const struct {
    const char* Name;
    int32_t Height;
    std::vector<int32_t> Steps;
  } Cases[] = {
      {"LineDrawing", 64, Line64},
      {"LineDrawing", 31, {5, 9}},
      // Two calls, the line drawing's (one at row 0 and the end), then rows
      // 0, 4, 8, 12; a picture under 4 rows gets one, at row 0.
      {"ReliefEffect", 16, {5, 5, 5, 9, 5, 5, 5, 5}},
      {"ReliefEffect", 18, {5, 5, 5, 9, 5, 5, 5, 5, 5}},
      {"ReliefEffect", 3, {5, 5, 5, 9, 5}},
      // Forward rows 2, 4, ..., 14; backward rows 14 and 0; the end.
      {"Pointillism", 16, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"Pointillism", 5, {7, 7, 7}},
  };
  for (const auto& Case : Cases)
    for (const TLineRun& R : LineRuns()) {
      if (std::string(R.Name) != Case.Name) continue;
      TProgressLog Log;
      auto B = SmoothPicture(6, Case.Height, 3);
      ASSERT_TRUE(R.Run(*B, 10, Log.Callback()));
      std::vector<int32_t> Steps;
      for (auto& [Pos, Max, Step] : Log.Calls) {
        EXPECT_EQ(Pos, 0);
        EXPECT_EQ(Max, 100);
        Steps.push_back(Step);
      }
      EXPECT_EQ(Steps, Case.Steps) << Case.Name << ' ' << Case.Height;
    }
}

TEST(LineReliefPointillism, RefuseOtherFormatsAndAmountsOutside0To100) {
  for (const TLineRun& R : LineRuns())
    for (int32_t A : {-1, 101, 10}) {
      auto B = A == 10 ? MakeBitmap(5, 3, pf8bit) : RandomPicture(5, 3, 4);
      B->ScanLine(1)[2] = 99;
      const std::vector<uint8_t> Before(B->ScanLine(1), B->ScanLine(1) + 5);
      TProgressLog Log;
      EXPECT_FALSE(R.Run(*B, A, Log.Callback())) << R.Name << ' ' << A;
      EXPECT_EQ(std::vector<uint8_t>(B->ScanLine(1), B->ScanLine(1) + 5), Before);
      EXPECT_TRUE(Log.Calls.empty());
    }
}

}  // namespace
