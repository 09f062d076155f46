// The 3 by 3 effect engine, the colour emphasis engine and ClampRound:
// refusal, copying codes, each kernel on small fixtures, the kernel's row
// order, the sand draws, overflow, wide rows, and the fast paths against a
// straightforward engine written from the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/effect3x3_rows.h"
#include "platform/errors.h"
#include "platform/mathx.h"
#include "platform/random.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

// ---- a straightforward engine: per pixel, 64-bit arithmetic ----
// (Good for the amounts used here, where no 32-bit value overflows.)

uint8_t Clamp(int64_t V) { return static_cast<uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V); }
int64_t Shr32(int64_t V, int N) { return static_cast<int64_t>(static_cast<uint32_t>(static_cast<int32_t>(V)) >> N); }

void RefKernel(int Code, const int64_t N3[3], const uint8_t* C, int64_t A, uint8_t* Out) {
  const int64_t B = C[0], G = C[1], R = C[2], V3[3] = {B, G, R};
  const int64_t N = N3[0] + N3[1] + N3[2];
  Out[0] = C[0], Out[1] = C[1], Out[2] = C[2];
  switch (Code) {
    case 0:
      for (int I = 0; I < 3; ++I) Out[I] = ClampRound(double((20 - A) * V3[I] / 20 + A * Shr32(N3[I], 3) / 20));
      break;
    case 3: {
      const int64_t M = Shr32(N, 6), L = ClampToByteNonZero(int32_t((R + G + B) / 3));
      for (int I = 0; I < 3; ++I) {
        const int64_t Q = std::llrint(static_cast<long double>(V3[I] * M) / L);
        Out[I] = ClampRound(double(V3[I] - int64_t(uint64_t(Q * A * 13) >> 7)));
      }
      break;
    }
    case 4: {
      const int64_t O = A * ((R + G + B) / 3 - N / 24 + 30) / 10;
      for (int I = 0; I < 3; ++I) Out[I] = Clamp(V3[I] + O);
      break;
    }
    case 5:
    case 6:
      for (int I = 0; I < 3; ++I) {
        const int64_t D = A * (V3[I] - N / 24) / 20;
        Out[I] = Clamp(Code == 5 ? V3[I] - D : V3[I] + D);
      }
      break;
    case 8: case 9: case 10: case 11: case 12: case 13: {
      // Channels (blue 1, green 2, red 4) each light adds the offset to.
      static const int Masks[6] = {4, 2, 1, 3, 5, 6};
      const int64_t O = A * ((R + G + B) - Shr32(N, 3) + 45) / 30;
      for (int I = 0; I < 3; ++I)
        if (Masks[Code - 8] >> I & 1) Out[I] = Clamp(V3[I] + O);
      break;
    }
    case 14: {
      const int64_t Grey = (R + G + B) / 3;
      if (Grey >= 128) {
        if (Grey - N / 24 >= 128)
          for (int I = 0; I < 3; ++I) Out[I] = Clamp(V3[I] - 2 * A);
      } else {
        const int64_t K = A * (100 - (100 * Grey) / 256) / 10;
        for (int I = 0; I < 3; ++I) Out[I] = Clamp(Shr32((Shr32(N3[I], 3) * K + (100 - K) * V3[I]) * 10, 10));
      }
      break;
    }
    case 19:
      for (int I = 0; I < 3; ++I) Out[I] = ClampRound(double(V3[I] + 5 * A));
      break;
    case 20:
      for (int I = 0; I < 3; ++I) Out[I] = ClampRound(double(V3[I] - 5 * A));
      break;
  }
}

bool HasKernel(int Code) { return Code == 0 || (Code >= 3 && Code <= 6) || (Code >= 8 && Code <= 14) || Code >= 19; }

void ReferenceEngine(TBitmap& Source, const TNeighbourKernel& K, int Code, int32_t A, uint8_t Range, TBitmap& Dest) {
  Dest.Assign(&Source);
  const int32_t W = Source.Width(), H = Source.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* C = Source.ScanLine(Y) + 3 * X;
      if (!PixelInRange(C, Range)) continue;
      int64_t N3[3] = {0, 0, 0};
      // Weights 0..2: the row below, 3..5: the own row, 6..8: the row above.
      for (int32_t Row = 0; Row < 3; ++Row)
        for (int32_t Col = 0; Col < 3; ++Col) {
          const uint8_t* P = WindowPixel(Source, X, Y, Col - 1, 1 - Row);
          for (int I = 0; I < 3; ++I) N3[I] += int64_t{K[Row * 3 + Col]} * P[I];
        }
      if ((Code == 19 || Code == 20) && Random(20) >= 3) continue;
      if (HasKernel(Code) && Code <= 20) RefKernel(Code, N3, C, A, Dest.ScanLine(Y) + 3 * X);
    }
}

bool RunEngine(TBitmap& Source, int Code, int32_t Amount, TBitmap& Dest, uint8_t Range = 0,
         const TNeighbourKernel& K = NeighbourKernel) {
  return NeighbourhoodEffect(Source, K, static_cast<uint8_t>(Code), Amount, Range, Dest, {});
}

TRGB OnePixelResult(int Code, int32_t Amount, TRGB Colour) {
  auto S = Filled(1, 1, Colour);
  TBitmap D;
  EXPECT_TRUE(Code >= 16 && Code <= 18 ? ChannelEmphasis(*S, NeighbourKernel, uint8_t(Code), Amount, 0, D, {})
                                       : RunEngine(*S, Code, Amount, D));
  return GetPixel(D, 0, 0);
}

// ---- ClampRound ----

TEST(ClampRound, ClampsAndRoundsHalvesToEven) {
  const std::vector<std::pair<double, int>> Cases = {
      {254.5, 254}, {253.5, 254}, {0.5, 0}, {1.5, 2}, {-3, 0}, {300, 255}, {255, 255}, {254.51, 255},
      {0.49, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::infinity(), 255}};
  for (auto [V, Expected] : Cases) EXPECT_EQ(ClampRound(V), Expected) << V;
}

// ---- refusal and copies ----

TEST(NeighbourhoodEffect, RefusesASourceThatIsNot24BitLeavingTheDestination) {
  auto Source = MakeBitmap(3, 3, pf8bit);
  auto Dest = Filled(2, 2, {1, 2, 3});
  EXPECT_FALSE(RunEngine(*Source, 0, 10, *Dest));
  EXPECT_FALSE(ChannelEmphasis(*Source, NeighbourKernel, 16, 10, 0, *Dest, {}));
  EXPECT_EQ(Dest->Width(), 2);
  EXPECT_EQ(GetPixel(*Dest, 1, 1), (TRGB{1, 2, 3}));
}

TEST(NeighbourhoodEffect, CodesWithoutAKernelCopyTheSource) {
  auto Source = RandomPicture(7, 5, 3);
  for (int Code : {1, 2, 7, 15, 16, 17, 18, 21, 255}) {
    auto Dest = Filled(2, 9, {0, 0, 0});
    ASSERT_TRUE(RunEngine(*Source, Code, 10, *Dest));
    EXPECT_EQ(Dest->Width(), 7) << Code;
    EXPECT_EQ(Bytes(*Dest), Bytes(*Source)) << Code;
  }
  for (int Code : {0, 15, 19, 255}) {
    TBitmap Dest;
    ASSERT_TRUE(ChannelEmphasis(*Source, NeighbourKernel, uint8_t(Code), 10, 0, Dest, {}));
    EXPECT_EQ(Bytes(Dest), Bytes(*Source)) << Code;
  }
}

// ---- kernels on small fixtures ----

TEST(NeighbourhoodEffect, KernelsOnOnePixelAndFlatPictures) {
  struct TCase {
    int Code;
    int32_t Amount;
    TRGB In, Out;
  };
  // On one pixel every neighbour is the pixel: Nv = 8v.
  const std::vector<TCase> Cases = {
      {0, 0, {10, 20, 30}, {10, 20, 30}},     // amount 0 copies
      {0, 20, {10, 20, 30}, {10, 20, 30}},    // amount 20: the neighbours' mean
      {3, 10, {0, 0, 0}, {0, 0, 0}},          // black stays black (L clamped to 1)
      {5, 10, {90, 90, 90}, {90, 90, 90}},    // a grey is its own grey mean
      {6, 10, {90, 90, 90}, {90, 90, 90}},
      {5, 10, {200, 100, 0}, {150, 100, 50}}, // pulled halfway to the grey 100
      {6, 10, {200, 100, 0}, {250, 100, 0}},  // pushed away (blue clamps at 0)
      {14, 10, {200, 150, 140}, {200, 150, 140}},  // bright, g - h = 0: stays
      {14, 10, {100, 50, 20}, {97, 48, 19}},       // dark: (1000 v) shr 10
      {14, 1000, {100, 50, 20}, {97, 48, 19}},     // whatever the amount
      {16, -10, {5, 30, 30}, {0, 30, 30}},         // red down by 12, not below 0
      {17, -10, {30, 30, 30}, {30, 18, 30}},
      {18, -10, {30, 30, 30}, {30, 30, 14}},       // blue by |a| x 5 div 3 = 16
      {18, 7, {30, 30, 30}, {30, 30, 41}},
      {16, 5, {250, 0, 0}, {255, 0, 0}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(OnePixelResult(C.Code, C.Amount, C.In), C.Out) << "code " << C.Code;
}

TEST(NeighbourhoodEffect, KernelRowsRunFromTheRowBelowToTheRowAbove) {
  // A kernel that only weighs the pixel straight below (weight 1 of the
  // first group) by 8: blur with amount 20 then gives that pixel. On the
  // last row "below" is the row itself. The kernel takes the checked form.
  auto Source = MakeBitmap(1, 3);
  SetPixel(*Source, 0, 0, {10, 10, 10});
  SetPixel(*Source, 0, 1, {20, 20, 20});
  SetPixel(*Source, 0, 2, {30, 30, 30});
  TBitmap Dest;
  ASSERT_TRUE(RunEngine(*Source, 0, 20, Dest, 0, {0, 8, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GetPixel(Dest, 0, 0).R, 20);
  EXPECT_EQ(GetPixel(Dest, 0, 1).R, 30);
  EXPECT_EQ(GetPixel(Dest, 0, 2).R, 30);
}

// ---- the sands ----

TEST(NeighbourhoodEffect, SandChangesAboutThreePixelsInTwentyByTheSameAmountInEveryChannel) {
  auto Source = Filled(100, 100, {100, 120, 140});
  for (int Code : {19, 20}) {
    RandSeed = 777;
    TBitmap Dest;
    ASSERT_TRUE(RunEngine(*Source, Code, 10, Dest));
    const int Delta = Code == 19 ? 50 : -50;
    int Changed = 0;
    for (int32_t Y = 0; Y < 100; ++Y)
      for (int32_t X = 0; X < 100; ++X) {
        const TRGB P = GetPixel(Dest, X, Y);
        if (P == TRGB{100, 120, 140}) continue;
        ++Changed;
        ASSERT_EQ(P, (TRGB{uint8_t(100 + Delta), uint8_t(120 + Delta), uint8_t(140 + Delta)}));
      }
    EXPECT_GT(Changed, 1200) << Code;  // 1500 expected
    EXPECT_LT(Changed, 1800) << Code;
  }
  // Code 20 continues from the generator as it stands; code 19 reseeds from
  // the clock, so the seed set before it does not decide its pixels.
  RandSeed = 777;
  TBitmap First, Second;
  RunEngine(*Source, 20, 10, First);
  RandSeed = 777;
  RunEngine(*Source, 20, 10, Second);
  EXPECT_EQ(Bytes(First), Bytes(Second));
  RandSeed = 777;
  RunEngine(*Source, 19, 10, First);
  RandSeed = 777;
  RunEngine(*Source, 19, 10, Second);
  EXPECT_NE(Bytes(First), Bytes(Second));
}

// ---- overflow, wide rows, in place ----

TEST(NeighbourhoodEffect, AnOverflowRaisesAndLeavesTheDestinationAsItWas) {
  auto Source = Filled(4, 4, {255, 255, 255});
  auto Dest = Filled(1, 1, {7, 7, 7});
  const TNeighbourKernel Huge = {1 << 24, 1, 1, 1, 0, 1, 1, 1, 1};  // 255 x 2^24 leaves 32 bits
  EXPECT_THROW(RunEngine(*Source, 0, 10, *Dest, 0, Huge), EIntOverflow);
  EXPECT_THROW(RunEngine(*Source, 0, std::numeric_limits<int32_t>::max(), *Dest), EIntOverflow);
  EXPECT_EQ(Dest->Width(), 1);
  EXPECT_EQ(GetPixel(*Dest, 0, 0), (TRGB{7, 7, 7}));
}

TEST(NeighbourhoodEffect, RowsWiderThan65536PixelsRun) {
  auto Source = RandomPicture(70001, 2, 5);
  TBitmap Dest, Expected;
  ASSERT_TRUE(RunEngine(*Source, 0, 10, Dest));
  ReferenceEngine(*Source, NeighbourKernel, 0, 10, 0, Expected);
  EXPECT_EQ(Bytes(Dest), Bytes(Expected));
}

TEST(NeighbourhoodEffect, SourceAndDestinationMayBeOneBitmap) {
  for (int Code : {0, 6, 14}) {
    auto Source = SmoothPicture(17, 9, 4);
    TBitmap Apart;
    ASSERT_TRUE(RunEngine(*Source, Code, 7, Apart));
    ASSERT_TRUE(RunEngine(*Source, Code, 7, *Source));
    EXPECT_EQ(Bytes(*Source), Bytes(Apart)) << Code;
  }
}

TEST(NeighbourhoodEffect, ADestinationOfTheSourcesSizeEndsAsAFreshOneWould) {
  // A destination that already has the size keeps its store; its old pixels
  // and row padding (W = 5: one padding byte a row) must all be replaced.
  for (int Code : {0, 6, 1, 20})
    for (uint8_t Range : {uint8_t{0}, SomeRange}) {
      auto Source = RandomPicture(5, 6, 3);
      for (int32_t Y = 0; Y < 6; ++Y) Source->ScanLine(Y)[15] = static_cast<uint8_t>(40 + Y);
      TBitmap Fresh;
      RandSeed = 77;
      ASSERT_TRUE(RunEngine(*Source, Code, 10, Fresh, Range));
      auto Used = RandomPicture(5, 6, 99);
      for (int32_t Y = 0; Y < 6; ++Y) Used->ScanLine(Y)[15] = 0xEE;
      Used->SetModified(false);
      RandSeed = 77;
      ASSERT_TRUE(RunEngine(*Source, Code, 10, *Used, Range));
      EXPECT_TRUE(Used->Modified());
      for (int32_t Y = 0; Y < 6; ++Y)
        ASSERT_EQ(std::vector<uint8_t>(Used->ScanLine(Y), Used->ScanLine(Y) + Used->RowBytes()),
                  std::vector<uint8_t>(Fresh.ScanLine(Y), Fresh.ScanLine(Y) + Fresh.RowBytes()))
            << "code " << Code << " range " << int(Range) << " row " << Y;
    }
}

// ---- fast paths against the straightforward engine ----

TEST(NeighbourhoodEffect, MatchesTheStraightforwardEngineOnRandomPictures) {
  const std::vector<int> Codes = {0, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 20};
  // 10, 7, 5 and their negatives are the editor's; 20 and 21 bound the
  // vector blur; 70000 takes the checked form.
  const std::vector<int32_t> Amounts = {10, 7, 5, 0, 20, 21, -10, 70000};
  const std::vector<TNeighbourKernel> Kernels = {NeighbourKernel, {1, 2, 1, 2, 4, 2, 1, 2, 1}};
  ForEachInstructionPath([&](const std::string& Path) {
  uint32_t Seed = 1000;
  for (int Code : Codes)
    for (int32_t A : Amounts)
      for (const TNeighbourKernel& K : Kernels)
        for (auto [W, H] : CompareSizes())
          for (uint8_t Range : {uint8_t{0}, SomeRange}) {
            if (W % 4 != 1 && H > 2 && A != 10) continue;  // keep the run short: fewer sizes off the main path
            auto Source = Seed % 2 ? RandomPicture(W, H, Seed) : SmoothPicture(W, H, Seed);
            ++Seed;
            TBitmap Fast, Slow;
            RandSeed = Seed;
            ASSERT_TRUE(RunEngine(*Source, Code, A, Fast, Range, K));
            RandSeed = Seed;
            ReferenceEngine(*Source, K, Code, A, Range, Slow);
            ASSERT_EQ(Bytes(Fast), Bytes(Slow)) << Path << " code " << Code << " amount " << A << " " << W << "x"
                                                << H << " range " << int(Range) << " kernel " << K[4];
          }
  });
}

TEST(ChannelEmphasis, MovesOneChannelOfThePixelsInTheRange) {
  auto Source = RandomPicture(23, 6, 11);
  for (int Code : {16, 17, 18})
    for (int32_t A : {10, 7, 5, -10, -7, -5})
      for (uint8_t Range : {uint8_t{0}, SomeRange}) {
        TBitmap Dest;
        ASSERT_TRUE(ChannelEmphasis(*Source, NeighbourKernel, uint8_t(Code), A, Range, Dest, {}));
        const int Offset = Code == 16 ? 2 : Code == 17 ? 1 : 0;
        const int Size = std::abs(A) * 5 / (Code == 18 ? 3 : 4);
        const int D = A < 0 ? -Size : Size;
        for (int32_t Y = 0; Y < 6; ++Y)
          for (int32_t X = 0; X < 23; ++X) {
            const uint8_t* S = Source->ScanLine(Y) + 3 * X;
            const uint8_t* P = Dest.ScanLine(Y) + 3 * X;
            for (int C = 0; C < 3; ++C) {
              const int Expected = C == Offset && PixelInRange(S, Range) ? Clamp(S[C] + D) : S[C];
              ASSERT_EQ(P[C], Expected) << Code << " " << A;
            }
          }
      }
}

TEST(NeighbourhoodEffect, BothEnginesReportProgressByRows) {
  auto Source = RandomPicture(3, 16, 1);
  for (int Engine = 0; Engine < 2; ++Engine) {
    TProgressLog Log;
    TBitmap Dest;
    ASSERT_TRUE(Engine == 0 ? NeighbourhoodEffect(*Source, NeighbourKernel, 1, 10, 0, Dest, Log.Callback())
                            : ChannelEmphasis(*Source, NeighbourKernel, 16, 10, 0, Dest, Log.Callback()));
    ASSERT_EQ(Log.Calls.size(), 7u);
    EXPECT_EQ(Log.Calls[0], std::make_tuple(int16_t{0}, int16_t{100}, 9));
  }
}


// ---- every form of the blur against the straightforward engine ----

// The blur's row forms (plain, AVX2, AVX-512 where the processor has them),
// each run alone.
class BlurForms : public testing::TestWithParam<TEffect3x3Form> {
 protected:
  void SetUp() override {
    if (GetParam() != TEffect3x3Form::Plain && !NeighbourAvx2Available()) GTEST_SKIP() << "no AVX2 + FMA";
    if (GetParam() == TEffect3x3Form::Avx512 && !Effect3x3Avx512Available()) GTEST_SKIP() << "no AVX-512 BW";
    SetEffect3x3WidestForm(GetParam());
  }
  void TearDown() override { SetEffect3x3WidestForm(TEffect3x3Form::Avx512); }
};

TEST_P(BlurForms, MatchesTheStraightforwardEngineForEveryAmountAndWidth) {
  // Widths 1 to 33 take every remainder of the vector steps; the wider ones
  // put a row's end on, just before and just after a 64-byte step (3W = 192,
  // 189, 195) and run several steps.
  std::vector<std::pair<int32_t, int32_t>> Sizes = CompareSizes();
  for (int32_t W : {63, 64, 65, 200}) Sizes.emplace_back(W, 5);
  uint32_t Seed = 5000;
  for (int32_t A = 0; A <= 20; ++A)
    for (auto [W, H] : Sizes) {
      if (A % 5 != 0 && W % 3 != 1) continue;  // keep the run short: fewer sizes for the odd amounts
      auto Source = Seed % 2 ? RandomPicture(W, H, Seed) : SmoothPicture(W, H, Seed);
      ++Seed;
      TBitmap Fast, Slow;
      ASSERT_TRUE(RunEngine(*Source, 0, A, Fast));
      ReferenceEngine(*Source, NeighbourKernel, 0, A, 0, Slow);
      ASSERT_EQ(Bytes(Fast), Bytes(Slow)) << "amount " << A << " " << W << "x" << H;
    }
}

TEST_P(BlurForms, EveryCentreAndNeighbourMeanGivesTheRuleByte) {
  // Every pair of centre byte v and neighbour mean n = S shr 3 occurs, for
  // every amount: row 2k holds the grey min(k, 255), and in row 2k + 1 the
  // odd columns x hold v = (x - 1) / 2 between neighbours of grey k, so that
  // S = 8k + 3 there (and 8 x 255 in the last such row).
  auto Source = MakeBitmap(513, 513);
  for (int32_t Y = 0; Y < 513; ++Y)
    for (int32_t X = 0; X < 513; ++X) {
      const uint8_t K = static_cast<uint8_t>(std::min(Y / 2, 255));
      const uint8_t V = Y % 2 && X % 2 ? static_cast<uint8_t>((X - 1) / 2) : K;
      SetPixel(*Source, X, Y, {V, V, V});
    }
  for (int32_t A = 0; A <= 20; ++A) {
    TBitmap Fast, Slow;
    ASSERT_TRUE(RunEngine(*Source, 0, A, Fast));
    ReferenceEngine(*Source, NeighbourKernel, 0, A, 0, Slow);
    ASSERT_EQ(Bytes(Fast), Bytes(Slow)) << "amount " << A;
  }
}

TEST_P(BlurForms, InPlaceAndIntoAUsedDestinationGiveTheFreshResult) {
  for (int32_t W : {1, 2, 21, 22, 43}) {
    auto Source = RandomPicture(W, 6, static_cast<uint32_t>(W));
    TBitmap Fresh;
    ASSERT_TRUE(RunEngine(*Source, 0, 10, Fresh));
    auto Used = RandomPicture(W, 6, 99);
    ASSERT_TRUE(RunEngine(*Source, 0, 10, *Used));
    EXPECT_EQ(Bytes(*Used), Bytes(Fresh)) << W;
    ASSERT_TRUE(RunEngine(*Source, 0, 10, *Source));
    EXPECT_EQ(Bytes(*Source), Bytes(Fresh)) << W;
  }
}

TEST(BlurRowAvx512, WritesExactlyTheRowAtEveryDestinationAlignment) {
  // The steps follow the destination's 64-byte boundaries, so every offset
  // from one puts the row's ends on other lanes (and odd offsets swap the
  // even and odd halves of each step).
  if (!Effect3x3Avx512Available()) GTEST_SKIP() << "no AVX-512 BW";
  for (int32_t W : {1, 2, 5, 21, 22, 23, 43, 100}) {
    auto Source = RandomPicture(W, 3, static_cast<uint32_t>(W) + 7);
    TBitmap Expected;
    ReferenceEngine(*Source, NeighbourKernel, 0, 13, 0, Expected);
    const std::vector<uint8_t> Row(Expected.ScanLine(1), Expected.ScanLine(1) + 3 * W);
    std::vector<uint8_t> Store(3 * W + 256);
    uint8_t* const Base = Store.data() + (64 - reinterpret_cast<uintptr_t>(Store.data()) % 64) % 64;
    for (int32_t Offset = 0; Offset < 64; ++Offset) {
      std::fill(Store.begin(), Store.end(), uint8_t{0xA5});
      uint8_t* To = Base + 64 + Offset;
      BlurRowAvx512(Source->ScanLine(0), Source->ScanLine(1), Source->ScanLine(2), To, W, 13, Source->ScanLine(2));
      ASSERT_EQ(std::vector<uint8_t>(To, To + 3 * W), Row) << W << " at " << Offset;
      for (uint8_t* P = Store.data(); P < Store.data() + Store.size(); ++P) {
        if (P >= To && P < To + 3 * W) continue;
        ASSERT_EQ(*P, 0xA5) << W << " at " << Offset << ": byte outside the row";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, BlurForms,
                         testing::Values(TEffect3x3Form::Plain, TEffect3x3Form::Avx2, TEffect3x3Form::Avx512),
                         [](const testing::TestParamInfo<TEffect3x3Form>& I) {
                           return I.param == TEffect3x3Form::Plain ? "Plain"
                                  : I.param == TEffect3x3Form::Avx2 ? "Avx2"
                                                                    : "Avx512";
                         });

}  // namespace
