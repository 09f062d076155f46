// Fat and thin brush, shading with the relief kernels, and the two flat
// brushes: the blend values, window sizes and edge rules on small fixtures,
// the routines against per-pixel forms written from the rules, the range,
// progress and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"
#include "platform/mathx.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return std::min(std::max(V, Lo), Hi); }
int32_t Sum(const uint8_t* P) { return P[0] + P[1] + P[2]; }

// ---- per-pixel forms ----

void ReferenceBrush(TBitmap& B, int32_t A, bool TowardMax, uint8_t Range) {
  auto Copy = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* P = Copy->ScanLine(Y) + 3 * X;
      if (!PixelInRange(P, Range)) continue;
      for (int32_t C = 0; C < 3; ++C) {
        int32_t M = P[C];
        for (int32_t Dy = -1; Dy <= 1; ++Dy)
          for (int32_t Dx = -1; Dx <= 1; ++Dx) {
            const int32_t N = Copy->ScanLine(Clamp(Y + Dy, 0, H - 1))[3 * Clamp(X + Dx, 0, W - 1) + C];
            M = TowardMax ? std::max(M, N) : std::min(M, N);
          }
        const uint32_t T1 = static_cast<uint32_t>((32 - A) * P[C]) >> 5;
        const uint32_t T2 = static_cast<uint32_t>(A * M) >> 5;
        B.ScanLine(Y)[3 * X + C] = ClampToByte(static_cast<int32_t>(T1 + T2));
      }
    }
}

void ReferenceShade(TBitmap& B, int32_t A, int32_t Kernel, uint8_t Range) {
  static const int32_t K0[3][3] = {{0, 0, -1}, {1, 4, -2}, {0, 0, -1}};
  static const int32_t K1[3][3] = {{0, -1, -2}, {0, 4, -1}, {1, 0, 0}};
  const auto& K = Kernel == 0 ? K0 : K1;
  AdjustGamma(B, Range, {}, ToSingle(1.0L - A / 20.0L));
  auto Copy = CloneBitmap(B);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      if (!PixelInRange(Copy->ScanLine(Y) + 3 * X, Range)) continue;
      for (int32_t C = 0; C < 3; ++C) {
        int32_t Acc = 0;
        for (int32_t Dy = -1; Dy <= 1; ++Dy)
          for (int32_t Dx = -1; Dx <= 1; ++Dx)
            if (K[Dy + 1][Dx + 1] != 0) Acc += K[Dy + 1][Dx + 1] * WindowPixel(*Copy, X, Y, Dx, Dy)[C];
        const int32_t V = Copy->ScanLine(Y)[3 * X + C];
        B.ScanLine(Y)[3 * X + C] = ClampToByte(((40 - A) * V + A * Acc) / 40);
      }
    }
  AdjustContrast(B, A - 3, Range, {});
}

int32_t FlatRadius(int32_t A) { return A == 5 ? 1 : A == 7 ? 2 : 3; }

// Dominant: -1 for the plain flat brush, else the dominant-channel form.
void ReferenceFlat(TBitmap& B, int32_t A, int32_t Mode, bool Dominant, uint8_t Range) {
  auto Copy = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height(), R = FlatRadius(A);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* Centre = Copy->ScanLine(Y) + 3 * X;
      if (!PixelInRange(Centre, Range)) continue;
      // Byte index of the dominant channel: red 2, green 1, blue 0.
      const int32_t T = (Centre[2] >= Centre[1] && Centre[2] >= Centre[0])   ? 2
                        : (Centre[1] >= Centre[2] && Centre[1] >= Centre[0]) ? 1
                                                                             : 0;
      const uint8_t* Best = Centre;
      for (int32_t Yy = Y - R; Yy <= Y + R; ++Yy)
        for (int32_t Xx = X - R; Xx <= X + R; ++Xx) {
          const uint8_t* P = Copy->ScanLine(Clamp(Yy, 0, H - 1)) + 3 * Clamp(Xx, 0, W - 1);
          if (Dominant) {
            const bool Passes = P[T] >= P[0] && P[T] >= P[1] && P[T] >= P[2];
            if (Passes && Sum(P) < Sum(Best)) Best = P;
          } else if ((Mode == 0 && Sum(P) < Sum(Best)) || (Mode == 1 && Sum(P) > Sum(Best))) {
            Best = P;
          }
        }
      for (int32_t C = 0; C < 3; ++C)
        B.ScanLine(Y)[3 * X + C] =
            Dominant && Mode != 0 ? FloatToByte(0.6L * Best[C] + 0.4L * Centre[C]) : Best[C];
    }
  if (Dominant && Mode > 0) LaplaceSharpenQuiet(B, Range, ToSingle(A / 100.0L));
}

// ---- fat and thin brush ----

TEST(FatBrush, MovesAFractionOfTheWayToTheWindowMinimum) {
  // v = 200 beside m = 100 at amount 10: 22 x 200 shr 5 + 10 x 100 shr 5
  // = 137 + 31 = 168.
  auto B = Filled(3, 1, {200, 200, 200});
  SetPixel(*B, 0, 0, {100, 100, 100});
  ASSERT_TRUE(FatBrush(*B, 10, 0, {}));
  EXPECT_EQ(GetPixel(*B, 1, 0), (TRGB{168, 168, 168}));
  // Where the window holds only the pixel's own value each term still
  // rounds down by itself: 137 + 62 = 199 and 68 + 31 = 99.
  EXPECT_EQ(GetPixel(*B, 2, 0), (TRGB{199, 199, 199}));
  EXPECT_EQ(GetPixel(*B, 0, 0), (TRGB{99, 99, 99}));
}

// A picture of one colour keeps its colour only where both products are
// multiples of 32 (here 64 at amount 16, 0 and 255 at 32); otherwise each
// channel loses the two truncations.
TEST(FatBrush, OneColourLosesOnlyTheTruncationOfBothTerms) {
  const struct {
    int32_t Amount;
    uint8_t V, Want;
  } Cases[] = {{16, 64, 64}, {32, 255, 255}, {10, 200, 199}, {5, 255, 254}, {7, 0, 0}};
  for (const auto& Case : Cases) {
    auto B = Filled(4, 3, {Case.V, Case.V, Case.V});
    ASSERT_TRUE(FatBrush(*B, Case.Amount, 0, {}));
    EXPECT_EQ(Bytes(*B), Bytes(*Filled(4, 3, {Case.Want, Case.Want, Case.Want}))) << Case.Amount;
  }
}

TEST(FatBrush, AmountZeroKeepsAndAmount32TakesTheWindowExtreme) {
  auto Picture = RandomPicture(7, 5, 3);
  using TBrushFn = bool (*)(TBitmap&, int32_t, uint8_t, TProgressCallback);
  for (auto [Toward, Run] : {std::pair<bool, TBrushFn>{false, FatBrush}, std::pair<bool, TBrushFn>{true, ThinBrush}}) {
    auto B = CloneBitmap(*Picture);
    ASSERT_TRUE(Run(*B, 0, 0, {}));
    EXPECT_EQ(Bytes(*B), Bytes(*Picture));
    if (Toward) continue;  // the thin brush sharpens afterwards: see below
    ASSERT_TRUE(Run(*B, 32, 0, {}));
    for (int32_t Y = 0; Y < 5; ++Y)
      for (int32_t X = 0; X < 7; ++X)
        for (int32_t C = 0; C < 3; ++C) {
          int32_t M = 255;
          for (int32_t Dy = -1; Dy <= 1; ++Dy)
            for (int32_t Dx = -1; Dx <= 1; ++Dx)
              M = std::min<int32_t>(M, Picture->ScanLine(Clamp(Y + Dy, 0, 4))[3 * Clamp(X + Dx, 0, 6) + C]);
          ASSERT_EQ(B->ScanLine(Y)[3 * X + C], M);
        }
  }
}

// Every clamped window of a 3 x 3 picture holds its centre, so at amount 32
// the brushed picture is flat in the brightest colour and the sharpening
// that follows cannot move it.
TEST(ThinBrush, AmountThirtyTwoTakesTheWindowMaximumWhereSharpeningCannotMove) {
  auto B = RandomPicture(3, 3, 8);
  for (int32_t I = 0; I < 9; ++I) {
    uint8_t* P = B->ScanLine(I / 3) + 3 * (I % 3);
    for (int32_t C = 0; C < 3; ++C) P[C] = P[C] / 2;
  }
  SetPixel(*B, 1, 1, {240, 200, 160});
  ASSERT_TRUE(ThinBrush(*B, 32, 0, {}));
  EXPECT_EQ(Bytes(*B), Bytes(*Filled(3, 3, {240, 200, 160})));
}

TEST(FatThinBrush, MatchPerPixelFormsOverTheAcceptedAmounts) {
  for (int32_t A : {-100, -7, 1, 5, 7, 10, 31, 33, 100})
    for (auto [W, H] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{9, 4}, std::pair{17, 7}})
      for (uint8_t Range : {uint8_t{0}, SomeRange}) {
        SCOPED_TRACE(::testing::Message() << "amount " << A << ' ' << W << 'x' << H);
        auto Picture = SmoothPicture(W, H, A + 200);
        auto Fat = CloneBitmap(*Picture), WantFat = CloneBitmap(*Picture);
        ReferenceBrush(*WantFat, A, false, Range);
        ASSERT_TRUE(FatBrush(*Fat, A, Range, {}));
        ASSERT_EQ(Bytes(*Fat), Bytes(*WantFat));
        auto Thin = CloneBitmap(*Picture), WantThin = CloneBitmap(*Picture);
        ReferenceBrush(*WantThin, A, true, Range);
        LaplaceSharpen(*WantThin, Range, {}, ToSingle(A / 100.0L));
        ASSERT_TRUE(ThinBrush(*Thin, A, Range, {}));
        ASSERT_EQ(Bytes(*Thin), Bytes(*WantThin));
      }
}

// ---- shading ----

TEST(ShadeRelief, OneColourGetsOnlyTheGammaAndContrastSteps) {
  for (int32_t A : {5, 7, 10}) {
    auto B = Filled(6, 5, {90, 150, 30});
    auto Want = Filled(6, 5, {90, 150, 30});
    AdjustGamma(*Want, 0, {}, ToSingle(1.0L - A / 20.0L));
    AdjustContrast(*Want, A - 3, 0, {});
    ASSERT_TRUE(ShadeRelief(*B, A, 0, 0, {}));
    EXPECT_EQ(Bytes(*B), Bytes(*Want)) << A;
  }
}

// On a 2 x 1 picture with kernel 0 and amount 20 (gamma 0, refused; contrast
// 17): at column 0 the weight 1 at x - 1 reads the pixel itself, so C =
// 5 v - 2 r - 2 r (rows above and below are the pixel's own row).
TEST(ShadeRelief, FirstColumnReadsTheCentreColumnInPlaceOfColumnMinusOne) {
  auto B = MakeBitmap(2, 1);
  SetPixel(*B, 0, 0, {100, 100, 100});
  SetPixel(*B, 1, 0, {90, 90, 90});
  // C = 5 x 100 - 4 x 90 = 140; (20 x 100 + 20 x 140) div 40 = 120.
  auto Want = MakeBitmap(2, 1);
  SetPixel(*Want, 0, 0, {120, 120, 120});
  // Column 1: x + 1 reads itself: C = 100 + 4 x 90 - 4 x 90 = 100; 95.
  SetPixel(*Want, 1, 0, {95, 95, 95});
  AdjustContrast(*Want, 17, 0, {});
  ASSERT_TRUE(ShadeRelief(*B, 20, 0, 0, {}));
  EXPECT_EQ(Bytes(*B), Bytes(*Want));
}

TEST(ShadeRelief, MatchesAPerPixelFormForBothKernels) {
  for (int32_t A : {-30, 0, 5, 7, 10, 41, 100})
    for (int32_t Kernel : {0, 1, -4})
      for (auto [W, H] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{11, 6}})
        for (uint8_t Range : {uint8_t{0}, SomeRange}) {
          SCOPED_TRACE(::testing::Message() << "amount " << A << " kernel " << Kernel << ' ' << W << 'x' << H);
          auto B = RandomPicture(W, H, A + 7 * Kernel + 100);
          auto Want = CloneBitmap(*B);
          ReferenceShade(*Want, A, Kernel, Range);
          ASSERT_TRUE(ShadeRelief(*B, A, Kernel, Range, {}));
          ASSERT_EQ(Bytes(*B), Bytes(*Want));
        }
}

TEST(ShadeRelief, AmountWhoseBlendCouldOverflowRaisesBeforeAnyChange) {
  auto B = RandomPicture(4, 3, 5);
  const std::vector<uint8_t> Before = Bytes(*B);
  EXPECT_THROW(ShadeRelief(*B, 2000000, 0, 0, {}), EIntOverflow);
  EXPECT_THROW(ShadeRelief(*B, INT32_MIN, 1, 0, {}), EIntOverflow);
  EXPECT_EQ(Bytes(*B), Before);
  // The largest amounts that still fit run.
  EXPECT_TRUE(ShadeRelief(*B, 1400000, 0, 0, {}));
}

// ---- flat brushes ----

TEST(FlatBrush, AmountPicksTheWindowSize) {
  // A dark pixel at distance 2 and one at distance 3 from (3, 3) of a 7 x 7
  // picture: radius 1 reaches neither, 2 the first, 3 both.
  auto Picture = Filled(7, 7, {200, 200, 200});
  SetPixel(*Picture, 5, 3, {50, 50, 50});
  SetPixel(*Picture, 0, 0, {20, 20, 20});
  const struct {
    int32_t Amount;
    TRGB Want;
  } Cases[] = {{5, {200, 200, 200}}, {7, {50, 50, 50}}, {10, {20, 20, 20}}, {8, {20, 20, 20}}, {0, {20, 20, 20}}};
  for (const auto& Case : Cases) {
    auto B = CloneBitmap(*Picture);
    ASSERT_TRUE(FlatBrush(*B, Case.Amount, 0, {}, 0));
    EXPECT_EQ(GetPixel(*B, 3, 3), Case.Want) << Case.Amount;
  }
}

TEST(FlatBrush, ModeTwoChangesNothing) {
  auto B = RandomPicture(8, 5, 4);
  const std::vector<uint8_t> Before = Bytes(*B);
  EXPECT_TRUE(FlatBrush(*B, 10, 0, {}, 2));
  EXPECT_EQ(Bytes(*B), Before);
}

// The first pixel in scan order wins among equal sums, the centre over any
// pixel of its own sum.
TEST(FlatBrush, FirstPixelInScanOrderWinsAmongEqualSums) {
  auto B = Filled(3, 3, {100, 100, 100});
  SetPixel(*B, 2, 0, {10, 0, 20});  // sum 30, first in scan order
  SetPixel(*B, 0, 2, {30, 0, 0});   // sum 30, later
  SetPixel(*B, 1, 1, {0, 0, 30});   // the centre of (1, 1), also 30
  ASSERT_TRUE(FlatBrush(*B, 5, 0, {}, 0));
  EXPECT_EQ(GetPixel(*B, 1, 1), (TRGB{0, 0, 30}));  // the centre keeps itself
  EXPECT_EQ(GetPixel(*B, 1, 0), (TRGB{10, 0, 20}));
  EXPECT_EQ(GetPixel(*B, 0, 1), (TRGB{0, 0, 30}));  // (1, 1) comes before (0, 2)
}

TEST(FlatBrushDominant, HazeBlendsTheDarkerSameDominantNeighbour) {
  // Centre (50, 50, 200), blue dominant; the darker blue pixel (0, 0, 100)
  // wins over the darker red one: 0.6 x best + 0.4 x centre = (20, 20, 140).
  auto B = Filled(3, 3, {50, 50, 200});
  SetPixel(*B, 0, 0, {0, 0, 100});
  SetPixel(*B, 2, 2, {20, 0, 0});
  auto Want = CloneBitmap(*B);
  ASSERT_TRUE(FlatBrushDominant(*B, 5, rbAll, {}, -1));  // a mode below 1 does not sharpen
  EXPECT_EQ(GetPixel(*B, 1, 1), (TRGB{20, 20, 140}));
  ASSERT_TRUE(FlatBrushDominant(*Want, 5, rbAll, {}, 0));
  EXPECT_EQ(GetPixel(*Want, 1, 1), (TRGB{0, 0, 100}));
}

TEST(FlatBrushes, MatchPerPixelForms) {
  for (int32_t A : {0, 5, 7, 10})
    for (int32_t Mode : {0, 1, 2, -1})
      for (auto [W, H] : {std::pair{1, 1}, std::pair{2, 5}, std::pair{8, 3}, std::pair{13, 9}})
        for (uint8_t Range : {uint8_t{0}, SomeRange}) {
          SCOPED_TRACE(::testing::Message() << "amount " << A << " mode " << Mode << ' ' << W << 'x' << H);
          auto Picture = (W + Mode) % 2 ? SmoothPicture(W, H, A + W) : RandomPicture(W, H, A + W);
          auto B = CloneBitmap(*Picture), Want = CloneBitmap(*Picture);
          ReferenceFlat(*Want, A, Mode, false, Range);
          ASSERT_TRUE(FlatBrush(*B, A, Range, {}, Mode));
          ASSERT_EQ(Bytes(*B), Bytes(*Want));
          B = CloneBitmap(*Picture), Want = CloneBitmap(*Picture);
          ReferenceFlat(*Want, A, Mode, true, Range);
          ASSERT_TRUE(FlatBrushDominant(*B, A, Range, {}, Mode));
          ASSERT_EQ(Bytes(*B), Bytes(*Want));
        }
}

// ---- shared frame: range, progress, refusals ----

struct TBrushRun {
  const char* Name;
  std::function<bool(TBitmap&, uint8_t, TProgressCallback)> Run;
  size_t Calls;  // on a picture of 16 rows
};

std::vector<TBrushRun> BrushRuns() {
  return {
      {"FatBrush", [](TBitmap& B, uint8_t R, TProgressCallback P) { return FatBrush(B, 10, R, P); }, 7},
      {"ThinBrush", [](TBitmap& B, uint8_t R, TProgressCallback P) { return ThinBrush(B, 10, R, P); }, 7},
      {"ShadeRelief", [](TBitmap& B, uint8_t R, TProgressCallback P) { return ShadeRelief(B, 10, 0, R, P); }, 14},
      {"FlatBrush", [](TBitmap& B, uint8_t R, TProgressCallback P) { return FlatBrush(B, 10, R, P, 0); }, 8},
      {"FlatBrushDominant 0",
       [](TBitmap& B, uint8_t R, TProgressCallback P) { return FlatBrushDominant(B, 10, R, P, 0); }, 8},
      {"FlatBrushDominant 1",
       [](TBitmap& B, uint8_t R, TProgressCallback P) { return FlatBrushDominant(B, 10, R, P, 1); }, 8},
      {"OilPaint", [](TBitmap& B, uint8_t R, TProgressCallback P) { return OilPaint(B, 3, R, P); }, 7},
      {"OilPaint2", [](TBitmap& B, uint8_t R, TProgressCallback P) { return OilPaint2(B, 3, R, P); }, 8},
  };
}

// A pixel outside the range keeps its value through every step, the
// sharpening, gamma and contrast steps included.
TEST(PainterlyBrushes, PixelsOutsideTheRangeKeepTheirValues) {
  for (const TBrushRun& R : BrushRuns()) {
    auto Picture = RandomPicture(12, 9, 21);
    auto B = CloneBitmap(*Picture);
    ASSERT_TRUE(R.Run(*B, SomeRange, {})) << R.Name;
    int32_t Outside = 0;
    for (int32_t Y = 0; Y < 9; ++Y)
      for (int32_t X = 0; X < 12; ++X)
        if (!PixelInRange(Picture->ScanLine(Y) + 3 * X, SomeRange)) {
          ++Outside;
          ASSERT_EQ(GetPixel(*B, X, Y), GetPixel(*Picture, X, Y)) << R.Name << ' ' << X << ',' << Y;
        }
    ASSERT_GT(Outside, 20);
  }
}

TEST(PainterlyBrushes, ProgressCallsStepNineAtTheRowsOfTheProtocol) {
  for (const TBrushRun& R : BrushRuns()) {
    TProgressLog Log;
    auto B = RandomPicture(5, 16, 2);
    ASSERT_TRUE(R.Run(*B, 0, Log.Callback()));
    EXPECT_EQ(Log.Calls.size(), R.Calls) << R.Name;
    for (auto& Call : Log.Calls) EXPECT_EQ(Call, std::make_tuple(int16_t{0}, int16_t{100}, 9)) << R.Name;
  }
}

TEST(PainterlyBrushes, RefuseOtherFormatsAndAmountsOutsideTheirRange) {
  using TRun = std::function<bool(TBitmap&)>;
  const struct {
    const char* Name;
    TRun Run;
    bool Format8;  // false: a 24-bit picture with a refused amount
  } Cases[] = {
      {"FatBrush 101", [](TBitmap& B) { return FatBrush(B, 101, 0, {}); }, false},
      {"FatBrush -101", [](TBitmap& B) { return FatBrush(B, -101, 0, {}); }, false},
      {"ThinBrush 101", [](TBitmap& B) { return ThinBrush(B, 101, 0, {}); }, false},
      {"ThinBrush -101", [](TBitmap& B) { return ThinBrush(B, -101, 0, {}); }, false},
      {"FlatBrush -1", [](TBitmap& B) { return FlatBrush(B, -1, 0, {}, 0); }, false},
      {"FlatBrush 101", [](TBitmap& B) { return FlatBrush(B, 101, 0, {}, 0); }, false},
      {"FlatBrushDominant -1", [](TBitmap& B) { return FlatBrushDominant(B, -1, 0, {}, 1); }, false},
      {"FlatBrushDominant 101", [](TBitmap& B) { return FlatBrushDominant(B, 101, 0, {}, 1); }, false},
      {"FatBrush 8-bit", [](TBitmap& B) { return FatBrush(B, 10, 0, {}); }, true},
      {"ThinBrush 8-bit", [](TBitmap& B) { return ThinBrush(B, 10, 0, {}); }, true},
      {"ShadeRelief 8-bit", [](TBitmap& B) { return ShadeRelief(B, 10, 0, 0, {}); }, true},
      {"FlatBrush 8-bit", [](TBitmap& B) { return FlatBrush(B, 10, 0, {}, 0); }, true},
      {"FlatBrushDominant 8-bit", [](TBitmap& B) { return FlatBrushDominant(B, 10, 0, {}, 1); }, true},
  };
  for (const auto& Case : Cases) {
    auto B = Case.Format8 ? MakeBitmap(5, 4, pf8bit) : RandomPicture(5, 4, 9);
    B->ScanLine(2)[3] = 123;
    const std::vector<uint8_t> Before(B->ScanLine(2), B->ScanLine(2) + 5);
    EXPECT_FALSE(Case.Run(*B)) << Case.Name;
    EXPECT_EQ(std::vector<uint8_t>(B->ScanLine(2), B->ScanLine(2) + 5), Before) << Case.Name;
    EXPECT_EQ(B->PixelFormat(), Case.Format8 ? pf8bit : pf24bit);
  }
}

}  // namespace
