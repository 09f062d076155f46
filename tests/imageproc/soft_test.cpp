// Soft blending, jaggy reduction and batch smoothing: refusals, flat and
// one-pixel pictures, the jaggy threshold, the rounding points, and the fast
// paths against straightforward forms written from the rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/soft_rows.h"
#include "imageproc/VCLImageUtils_lumora/jaggies_rows.h"
#include "platform/mathx.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

// ---- straightforward forms ----

const double SoftWeights[3][3] = {{0.08, 0.12, 0.08}, {0.12, 0.2, 0.12}, {0.08, 0.12, 0.08}};

long double GOf(int32_t Amount) { return ToSingle(static_cast<long double>(Amount) / 20.0L); }

uint8_t RefBlend(long double G, int32_t V, long double M) {
  return ClampRound(ToDouble((1.0L - G) * V + G * M));
}

// The soft mean of channel C: each product added to the double sum in
// extended, the sum stored as a double.
double RefSoftMean(TBitmap& S, int32_t X, int32_t Y, int32_t C) {
  double Sum = 0;
  for (int32_t Dy = -1; Dy <= 1; ++Dy)
    for (int32_t Dx = -1; Dx <= 1; ++Dx)
      Sum = ToDouble(Sum + static_cast<long double>(SoftWeights[Dy + 1][Dx + 1]) * WindowPixel(S, X, Y, Dx, Dy)[C]);
  return Sum;
}

void ReferenceSoftBlend(TBitmap& B, int32_t Amount, uint8_t Range) {
  auto S = CloneBitmap(B);
  const long double G = GOf(Amount);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      const uint8_t* P = S->ScanLine(Y) + 3 * X;
      if (!PixelInRange(P, Range)) continue;
      for (int32_t C = 0; C < 3; ++C) B.ScanLine(Y)[3 * X + C] = RefBlend(G, P[C], RefSoftMean(*S, X, Y, C));
    }
}

void ReferenceJaggies(TBitmap& B, int32_t Amount, uint8_t Range) {
  auto S = CloneBitmap(B);
  const long double G = GOf(Amount);
  const float Ninth = 1.0f / 9.0f;
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      const uint8_t* P = S->ScanLine(Y) + 3 * X;
      if (!PixelInRange(P, Range)) continue;
      float Sum[3] = {0, 0, 0}, E = 0, F = 0;
      for (int32_t Dy = -1; Dy <= 1; ++Dy)
        for (int32_t Dx = -1; Dx <= 1; ++Dx) {
          const uint8_t* Q = WindowPixel(*S, X, Y, Dx, Dy);
          int32_t Sq = 0, Abs = 0;
          for (int32_t C = 0; C < 3; ++C) {
            Sum[C] = ToSingle(static_cast<long double>(Sum[C]) + Q[C]);
            Sq += (Q[C] - P[C]) * (Q[C] - P[C]);
            Abs += std::abs(Q[C] - P[C]);
          }
          E = ToSingle(E + std::sqrt(static_cast<long double>(Sq)));
          F = ToSingle(static_cast<long double>(F) + Abs);
        }
      if (!(std::fabs(static_cast<long double>(E) - F) > 127)) continue;
      for (int32_t C = 0; C < 3; ++C)
        B.ScanLine(Y)[3 * X + C] = RefBlend(G, P[C], ToSingle(static_cast<long double>(Sum[C]) * Ninth));
    }
}

void ReferenceJaggiesOnEdges(TBitmap& B, int32_t Amount, uint8_t Range) {
  auto Edges = CloneBitmap(B);
  EdgeEnhance5x5(*Edges, 15, Range);
  Edges->SetPixelFormat(pf1bit);
  const TBmpData1 Bits(*Edges);
  auto S = CloneBitmap(B);
  const long double G = GOf(Amount);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      const uint8_t* P = S->ScanLine(Y) + 3 * X;
      if (!PixelInRange(P, Range)) continue;
      bool Edge = false;
      for (int32_t Dy = -1; Dy <= 1; ++Dy)
        for (int32_t Dx = -1; Dx <= 1; ++Dx) {
          const int32_t Xx = X + Dx < 0 || X + Dx >= B.Width() ? X : X + Dx;
          const int32_t Yy = Y + Dy < 0 || Y + Dy >= B.Height() ? Y : Y + Dy;
          Edge = Edge || Bits.GetBit(Xx, Yy);
        }
      if (!Edge) continue;
      for (int32_t C = 0; C < 3; ++C) B.ScanLine(Y)[3 * X + C] = RefBlend(G, P[C], RefSoftMean(*S, X, Y, C));
    }
}

void ReferenceSoften(TBitmap& B, int32_t Amount) {
  auto S = CloneBitmap(B);
  const long double X = GOf(Amount);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t Px = 0; Px < B.Width(); ++Px)
      for (int32_t C = 0; C < 3; ++C) {
        int32_t Sum = 0;
        for (int32_t Dy = -1; Dy <= 1; ++Dy)
          for (int32_t Dx = -1; Dx <= 1; ++Dx) Sum += WindowPixel(*S, Px, Y, Dx, Dy)[C];
        B.ScanLine(Y)[3 * Px + C] = FloatToByte(((10.0L - X) * S->ScanLine(Y)[3 * Px + C] + Sum) / (19.0L - X));
      }
}

// Noise of a small spread (56 levels), where the jaggy sums F - E of
// neighbouring pixels fall on both sides of the threshold.
std::unique_ptr<TBitmap> MildNoise(int32_t W, int32_t H, uint32_t Seed) {
  auto B = MakeBitmap(W, H);
  std::mt19937 Gen(Seed);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t I = 0; I < 3 * W; ++I) B->ScanLine(Y)[I] = static_cast<uint8_t>(90 + Gen() % 56);
  return B;
}

// ---- refusals ----

TEST(SoftFamily, RefusesOtherFormatsAndAmountsOutOfRangeUntouched) {
  const std::vector<std::pair<const char*, std::function<bool(TBitmap&, int32_t)>>> Runs = {
      {"SoftBlend", [](TBitmap& B, int32_t A) { return SoftBlend(B, A, 0, {}); }},
      {"ReduceJaggies", [](TBitmap& B, int32_t A) { return ReduceJaggies(B, A, 0, {}); }},
      {"ReduceJaggiesBatch", [](TBitmap& B, int32_t A) { return ReduceJaggiesBatch(B, A); }},
      {"ReduceJaggiesOnEdges", [](TBitmap& B, int32_t A) { return ReduceJaggiesOnEdges(B, A, 0, {}); }},
      {"SoftenBitmap", [](TBitmap& B, int32_t A) { return SoftenBitmap(B, A); }},
  };
  for (const auto& [Name, Run] : Runs) {
    auto Other = MakeBitmap(4, 3, pf32bit);
    Other->ScanLine(2)[5] = 9;
    EXPECT_FALSE(Run(*Other, 10)) << Name;
    EXPECT_EQ(Other->PixelFormat(), pf32bit) << Name;
    EXPECT_EQ(Other->ScanLine(2)[5], 9) << Name;
    if (std::string(Name) == "SoftBlend") continue;  // takes any amount
    for (int32_t Bad : {101, -1}) {
      auto B = RandomPicture(5, 4, 8);
      const auto Before = Bytes(*B);
      EXPECT_FALSE(Run(*B, Bad)) << Name << " " << Bad;
      EXPECT_EQ(Bytes(*B), Before) << Name << " " << Bad;
    }
  }
  // SoftBlend with 101 smooths past the mean (g = 5.05) and clamps.
  auto B = Filled(3, 1, {0, 0, 0});
  SetPixel(*B, 1, 0, {255, 255, 255});
  ASSERT_TRUE(SoftBlend(*B, 101, 0, {}));
  EXPECT_EQ(GetPixel(*B, 1, 0).R, 0);
}

// ---- flat, one-pixel, amount 0 ----

TEST(SoftFamily, FlatAndOnePixelPicturesAndAmountZeroChangeNothingButSoftenStillSmooths) {
  for (auto [W, H] : {std::pair{1, 1}, std::pair{7, 4}}) {
    for (int32_t Amount : {0, 10, 100}) {
      auto B = Filled(W, H, {250, 3, 128});
      const auto Before = Bytes(*B);
      EXPECT_TRUE(SoftBlend(*B, Amount, 0, {}));
      EXPECT_TRUE(ReduceJaggies(*B, Amount, 0, {}));
      EXPECT_TRUE(ReduceJaggiesOnEdges(*B, Amount, 0, {}));
      EXPECT_TRUE(SoftenBitmap(*B, Amount));
      EXPECT_EQ(Bytes(*B), Before) << W << "x" << H << " amount " << Amount;
    }
  }
  for (const auto& Run : std::vector<std::function<bool(TBitmap&)>>{
           [](TBitmap& B) { return SoftBlend(B, 0, 0, {}); }, [](TBitmap& B) { return ReduceJaggies(B, 0, 0, {}); },
           [](TBitmap& B) { return ReduceJaggiesOnEdges(B, 0, 0, {}); }}) {
    auto B = RandomPicture(9, 6, 4);
    const auto Before = Bytes(*B);
    EXPECT_TRUE(Run(*B));
    EXPECT_EQ(Bytes(*B), Before);
  }
  // Amount 0: (11 v + neighbours) / 19 around a lone white pixel: 255 x 11 / 19.
  auto B = Filled(3, 3, {0, 0, 0});
  SetPixel(*B, 1, 1, {255, 255, 255});
  ASSERT_TRUE(SoftenBitmap(*B, 0));
  EXPECT_EQ(GetPixel(*B, 1, 1).R, 148);
  EXPECT_EQ(GetPixel(*B, 0, 0).R, 13);  // 255 / 19
}

// ---- the jaggy threshold ----

TEST(SoftFamily, JaggiesBlendOnlyWhereNeighboursDifferInSeveralChannelsAtOnce) {
  // A centre that differs from its eight neighbours by d in every channel:
  // F - E = 8 (3 - sqrt 3) d, above 127 from d = 13.
  auto Centre = [](int32_t D, bool OneChannel) {
    auto B = Filled(3, 3, {100, 100, 100});
    const uint8_t V = static_cast<uint8_t>(100 + D);
    SetPixel(*B, 1, 1, OneChannel ? TRGB{V, 100, 100} : TRGB{V, V, V});
    EXPECT_TRUE(ReduceJaggies(*B, 20, 0, {}));
    return GetPixel(*B, 1, 1);
  };
  EXPECT_EQ(Centre(12, false), (TRGB{112, 112, 112}));
  // Amount 20 gives the mean: (8 x 100 + 113) / 9 = 101.4 -> 101.
  EXPECT_EQ(Centre(13, false), (TRGB{101, 101, 101}));
  // One channel only adds the same to E and F: never blends.
  EXPECT_EQ(Centre(155, true), (TRGB{255, 100, 100}));
}

// ---- rounding points ----

TEST(SoftFamily, TheBlendIsFormedInExtendedFromTheDoubleMean) {
  // Amount 25 (g = 1.25) over this window: formed in extended and passed as
  // a double the blend rounds to 148; the same sums in plain double
  // arithmetic give 147.
  const uint8_t Window[3][3] = {{131, 68, 147}, {137, 167, 238}, {196, 185, 59}};
  auto B = MakeBitmap(3, 3);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 3; ++X) SetPixel(*B, X, Y, {Window[Y][X], Window[Y][X], Window[Y][X]});
  ASSERT_TRUE(SoftBlend(*B, 25, 0, {}));
  EXPECT_EQ(GetPixel(*B, 1, 1), (TRGB{148, 148, 148}));

  double Sum = 0;
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 3; ++X) Sum += SoftWeights[Y][X] * Window[Y][X];
  EXPECT_EQ(ClampRound((1.0 - 1.25) * 167 + 1.25 * Sum), 147);  // the double reading
}

// ---- fast paths against the straightforward forms ----

TEST(SoftFamily, MatchesTheStraightforwardFormsOnRandomPictures) {
  struct TCase {
    const char* Name;
    int32_t Amount;
    std::function<bool(TBitmap&, int32_t, uint8_t)> Run;
    std::function<void(TBitmap&, int32_t, uint8_t)> Reference;
  };
  std::vector<TCase> Cases;
  // 10 (g = 0.5) makes exact halves common, so the unsure lanes are hit.
  // 5, 10, 20, 40, -5 and -20 make g plus or minus a power of two.
  // 15 and 30 make g dyadic but not a power of two: exact halves whose
  // blend the extended form decides.
  for (int32_t A : {10, 7, 5, 1, 37, 100, 101, -20, 3000, 20, 40, -5, 15, 30})
    Cases.push_back({"SoftBlend", A, [](TBitmap& B, int32_t A, uint8_t R) { return SoftBlend(B, A, R, {}); },
                     ReferenceSoftBlend});
  for (int32_t A : {10, 100, 7, 15})
    Cases.push_back({"ReduceJaggies", A, [](TBitmap& B, int32_t A, uint8_t R) { return ReduceJaggies(B, A, R, {}); },
                     ReferenceJaggies});
  Cases.push_back({"ReduceJaggiesOnEdges", 10,
                   [](TBitmap& B, int32_t A, uint8_t R) { return ReduceJaggiesOnEdges(B, A, R, {}); },
                   ReferenceJaggiesOnEdges});
  for (int32_t A : {0, 50, 100})
    Cases.push_back({"SoftenBitmap", A, [](TBitmap& B, int32_t A, uint8_t) { return SoftenBitmap(B, A); },
                     [](TBitmap& B, int32_t A, uint8_t) { ReferenceSoften(B, A); }});
  ForEachInstructionPath([&](const std::string& Path) {
    uint32_t Seed = 100;
    for (const TCase& C : Cases)
      for (auto [W, H] : CompareSizes())
        for (uint8_t Range : {uint8_t{0}, SomeRange})
          for (int32_t Kind = 0; Kind < 3; ++Kind) {
            auto Fast = Kind == 0 ? RandomPicture(W, H, Seed) : Kind == 1 ? SmoothPicture(W, H, Seed)
                                                                          : MildNoise(W, H, Seed);
            ++Seed;
            auto Slow = CloneBitmap(*Fast);
            ASSERT_TRUE(C.Run(*Fast, C.Amount, Range));
            C.Reference(*Slow, C.Amount, Range);
            ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " " << C.Name << " " << C.Amount << " " << W << "x"
                                                  << H << " range " << int(Range) << " kind " << Kind;
          }
  });
}

TEST(SoftFamily, WideRowsMatchTheStraightforwardForms) {
  // Rows long enough to be worked in several chunks, the last one longer,
  // and rows starting at every alignment (odd widths).
  ForEachInstructionPath([](const std::string& Path) {
    uint32_t Seed = 900;
    for (auto [W, H] : {std::pair{1367, 3}, std::pair{3071, 2}})
      for (int32_t Kind = 0; Kind < 2; ++Kind) {
        auto Picture = Kind == 0 ? RandomPicture(W, H, Seed++) : SmoothPicture(W, H, Seed++);
        for (int32_t Amount : {10, 7, 5, -20}) {
          auto Fast = CloneBitmap(*Picture), Slow = CloneBitmap(*Picture);
          ASSERT_TRUE(SoftBlend(*Fast, Amount, 0, {}));
          ReferenceSoftBlend(*Slow, Amount, 0);
          ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " SoftBlend " << Amount << " " << W << "x" << H;
        }
        auto Fast = CloneBitmap(*Picture), Slow = CloneBitmap(*Picture);
        ASSERT_TRUE(ReduceJaggies(*Fast, 10, 0, {}));
        ReferenceJaggies(*Slow, 10, 0);
        ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " ReduceJaggies " << W << "x" << H;
      }
  });
}

TEST(SoftFamily, EveryAmountOfTheFastSoftBlendMatchesTheStraightforwardForm) {
  // Each amount takes its own fixed-point plan (or none): all of them from
  // -100 to 100, where the fast form works, and a few beyond.
  auto Picture = RandomPicture(37, 3, 77);
  auto Mild = MildNoise(37, 3, 78);
  ForEachInstructionPath([&](const std::string& Path) {
    for (int32_t Amount = -105; Amount <= 105; ++Amount)
      for (TBitmap* Source : {Picture.get(), Mild.get()}) {
        auto Fast = CloneBitmap(*Source), Slow = CloneBitmap(*Source);
        ASSERT_TRUE(SoftBlend(*Fast, Amount, 0, {}));
        ReferenceSoftBlend(*Slow, Amount, 0);
        ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " amount " << Amount;
      }
  });
}

// Windows whose F - E the rule's single sums put at exactly 127 (no blend)
// or one unit of their last place above it (blend), while single square
// roots summed in another order land on the other side; found by a long
// search. Bytes per pixel in memory order, row by row.
const uint8_t ThresholdWindows[][9][3] = {
    {{116, 115, 128}, {122, 101, 120}, {145, 129, 127}, {129, 133, 135}, {142, 109, 152},
     {148, 119, 117}, {130, 108, 111}, {140, 108, 125}, {117, 106, 119}},
    {{144, 114, 114}, {104, 113, 148}, {153, 100, 128}, {130, 100, 134}, {136, 106, 118},
     {146, 105, 140}, {141, 134, 121}, {113, 128, 124}, {103, 154, 101}},
    {{148, 119, 155}, {111, 147, 143}, {154, 113, 143}, {137, 132, 120}, {103, 108, 143},
     {103, 106, 123}, {116, 122, 138}, {131, 114, 125}, {150, 116, 112}},
    {{132, 135, 105}, {153, 116, 129}, {146, 102, 134}, {140, 143, 135}, {148, 113, 116},
     {107, 141, 113}, {142, 138, 107}, {105, 126, 149}, {146, 113, 136}},
};

TEST(SoftFamily, JaggiesDecideWindowsNearTheThresholdAsTheRuleDoes) {
  // Windows whose F - E lies within 0.02 of 127, where the single sums of
  // the rule and any shortcut are closest to disagreeing, found by search;
  // each sits at columns 4 to 6 of a 12 by 3 picture, wide enough for every
  // vector form.
  std::mt19937 Gen(5);
  int32_t Found = 0;
  for (int32_t Try = 0; Try < 400000 && Found < 40; ++Try) {
    auto B = MakeBitmap(12, 3);
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t I = 0; I < 36; ++I) B->ScanLine(Y)[I] = static_cast<uint8_t>(100 + Gen() % 56);
    const uint8_t* Centre = B->ScanLine(1) + 15;
    double E = 0, F = 0;
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t X = 4; X <= 6; ++X) {
        const uint8_t* P = B->ScanLine(Y) + 3 * X;
        double Sq = 0;
        for (int32_t C = 0; C < 3; ++C) {
          Sq += (P[C] - Centre[C]) * (P[C] - Centre[C]);
          F += std::abs(P[C] - Centre[C]);
        }
        E += std::sqrt(Sq);
      }
    if (std::fabs(F - E - 127) > 0.02) continue;
    ++Found;
    ForEachInstructionPath([&](const std::string& Path) {
      auto Fast = CloneBitmap(*B), Slow = CloneBitmap(*B);
      ASSERT_TRUE(ReduceJaggies(*Fast, 10, 0, {}));
      ReferenceJaggies(*Slow, 10, 0);
      ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " F - E = " << F - E;
    });
  }
  EXPECT_GE(Found, 10);
  // The windows on the threshold itself.
  for (const auto& Window : ThresholdWindows) {
    auto B = Filled(12, 3, {128, 128, 128});
    for (int32_t K = 0; K < 9; ++K)
      for (int32_t C = 0; C < 3; ++C) B->ScanLine(K / 3)[3 * (4 + K % 3) + C] = Window[K][C];
    ForEachInstructionPath([&](const std::string& Path) {
      auto Fast = CloneBitmap(*B), Slow = CloneBitmap(*B);
      ASSERT_TRUE(ReduceJaggies(*Fast, 20, 0, {}));
      ReferenceJaggies(*Slow, 20, 0);
      ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " window " << &Window - ThresholdWindows;
    });
  }
}

TEST(SoftFamily, BatchJaggiesEqualTheInteractiveFormAndProgressComesByRows) {
  auto A = SmoothPicture(31, 16, 9);
  auto B = CloneBitmap(*A);
  ASSERT_TRUE(ReduceJaggiesBatch(*A, 60));
  TProgressLog Log;
  ASSERT_TRUE(ReduceJaggies(*B, 60, 0, Log.Callback()));
  EXPECT_EQ(Bytes(*A), Bytes(*B));
  EXPECT_EQ(Log.Calls.size(), 7u);
  for (const auto& Run : std::vector<std::function<bool(TBitmap&, TProgressCallback)>>{
           [](TBitmap& B, TProgressCallback P) { return SoftBlend(B, 10, 0, P); },
           [](TBitmap& B, TProgressCallback P) { return ReduceJaggiesOnEdges(B, 10, 0, P); }}) {
    TProgressLog L;
    ASSERT_TRUE(Run(*A, L.Callback()));
    EXPECT_EQ(L.Calls.size(), 7u);
  }
}

// ---- the soft blend's AVX-512 and AVX2 forms ----

// Runs Body on every form the soft blend can take here: the AVX-512 one (the
// default where the processor has it), the AVX2 one and the plain one.
void ForEachSoftForm(const std::function<void(const std::string&)>& Body) {
  if (SoftAvx512Available()) {
    SetSoftAvx512Allowed(true);
    Body(NeighbourAvx2Available() ? "avx512" : "plain");
    SetSoftAvx512Allowed(false);
  }
  ForEachInstructionPath(Body);
  SetSoftAvx512Allowed(true);
}

TEST(SoftFamily, ExactHalvesTakeTheByteOfTheDoubleSumsNotTheTieRule) {
  // Amount 10 (g = 0.5): both windows' ideal blend is an exact half (117.5
  // and 122.5), the unsure case of the fixed-point forms. The nine rounded
  // steps of the double mean leave it 1.4e-14 below and above the half, so
  // the rule gives 117 and 123 where rounding the ideal value to even would
  // give 118 and 122. Grey windows in the middle of a 40 by 3 picture, wide
  // enough for every vector form.
  struct TCase {
    uint8_t Window[3][3];
    uint8_t Expected;
  };
  const TCase Cases[] = {{{{149, 120, 124}, {147, 106, 140}, {112, 158, 115}}, 117},
                         {{{120, 128, 124}, {155, 116, 134}, {130, 126, 134}}, 123}};
  for (const TCase& C : Cases)
    ForEachSoftForm([&](const std::string& Form) {
      auto B = Filled(40, 3, {128, 128, 128});
      for (int32_t Y = 0; Y < 3; ++Y)
        for (int32_t X = 0; X < 3; ++X) {
          const uint8_t V = C.Window[Y][X];
          SetPixel(*B, 19 + X, Y, {V, V, V});
        }
      ASSERT_TRUE(SoftBlend(*B, 10, 0, {}));
      EXPECT_EQ(GetPixel(*B, 20, 1), (TRGB{C.Expected, C.Expected, C.Expected})) << Form;
    });
}

TEST(SoftFamily, TheAvx2FormBesideTheAvx512OneMatchesTheStraightforwardForm) {
  // The other tests run the widest form; this one runs the AVX2 form that
  // processors without AVX-512 take: small pictures of every width from 1 to
  // 33, every amount from -105 to 105, and long rows.
  if (!SoftAvx512Available() || !NeighbourAvx2Available()) GTEST_SKIP() << "the other tests run the AVX2 form";
  SetSoftAvx512Allowed(false);
  uint32_t Seed = 3000;
  for (int32_t Amount : {10, 7, 5, -20, 15})
    for (auto [W, H] : CompareSizes())
      for (int32_t Kind = 0; Kind < 2; ++Kind) {
        auto Fast = Kind == 0 ? RandomPicture(W, H, Seed) : MildNoise(W, H, Seed);
        ++Seed;
        auto Slow = CloneBitmap(*Fast);
        ASSERT_TRUE(SoftBlend(*Fast, Amount, 0, {}));
        ReferenceSoftBlend(*Slow, Amount, 0);
        ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << "amount " << Amount << " " << W << "x" << H << " kind " << Kind;
      }
  auto Picture = RandomPicture(37, 3, 77), Mild = MildNoise(37, 3, 78), Wide = MildNoise(1367, 3, 79);
  for (int32_t Amount = -105; Amount <= 105; ++Amount)
    for (TBitmap* Source : {Picture.get(), Mild.get(), Amount % 5 == 0 ? Wide.get() : Mild.get()}) {
      auto Fast = CloneBitmap(*Source), Slow = CloneBitmap(*Source);
      ASSERT_TRUE(SoftBlend(*Fast, Amount, 0, {}));
      ReferenceSoftBlend(*Slow, Amount, 0);
      ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << "amount " << Amount << " width " << Source->Width();
    }
  SetSoftAvx512Allowed(true);
}

// ---- every row form of ReduceJaggies ----

// Runs Body once for each form ReduceJaggies can take on this processor:
// AVX-512, AVX2 and the plain form; the defaults are restored afterwards.
void ForEachJaggyForm(const std::function<void(const std::string&)>& Body) {
  if (JaggyAvx512Available() && NeighbourAvx2Available()) Body("avx512");
  SetJaggyAvx512Allowed(false);
  ForEachInstructionPath(Body);
  SetJaggyAvx512Allowed(true);
}

// Saturated colours (each channel 0 or 255, the same along short runs):
// hard edges in every channel, where most pixels are candidates and most
// of them blend.
std::unique_ptr<TBitmap> HardEdges(int32_t W, int32_t H, uint32_t Seed) {
  auto B = MakeBitmap(W, H);
  std::mt19937 Gen(Seed);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint32_t Bits = X % 3 == 0 || Gen() % 4 == 0 ? Gen() : 0;
      for (int32_t C = 0; C < 3; ++C) {
        uint8_t* P = B->ScanLine(Y) + 3 * X + C;
        *P = X % 3 == 0 || Bits ? static_cast<uint8_t>(Bits >> C & 1 ? 255 : 0) : P[-3];
      }
    }
  return B;
}

TEST(SoftFamily, EveryJaggyRowFormMatchesTheRule) {
  // Widths 1 to 33 and widths around the wide forms' steps (21 pixels), on
  // noise, photograph-like pictures, mild noise near the threshold and hard
  // edges; amounts with g a power of two (10, 20), dyadic (15: exact halves
  // the extended form decides) and neither (7, 100).
  std::vector<std::pair<int32_t, int32_t>> Sizes = CompareSizes();
  for (int32_t W : {41, 42, 43, 62, 63, 64, 85, 200}) Sizes.emplace_back(W, 3);
  for (auto Size : {std::pair{64, 1}, std::pair{85, 2}, std::pair{130, 7}}) Sizes.push_back(Size);
  ForEachJaggyForm([&](const std::string& Form) {
    uint32_t Seed = 3000;
    for (int32_t Amount : {10, 7, 15, 20, 100})
      for (auto [W, H] : Sizes)
        for (int32_t Kind = 0; Kind < 4; ++Kind) {
          const uint8_t Range = Kind == 1 ? SomeRange : uint8_t{0};
          auto Fast = Kind == 0   ? RandomPicture(W, H, Seed)
                      : Kind == 1 ? SmoothPicture(W, H, Seed)
                      : Kind == 2 ? MildNoise(W, H, Seed)
                                  : HardEdges(W, H, Seed);
          ++Seed;
          auto Slow = CloneBitmap(*Fast);
          ASSERT_TRUE(ReduceJaggies(*Fast, Amount, Range, {}));
          ReferenceJaggies(*Slow, Amount, Range);
          ASSERT_EQ(Bytes(*Fast), Bytes(*Slow))
              << Form << " amount " << Amount << " " << W << "x" << H << " kind " << Kind;
        }
  });
}

TEST(SoftFamily, EveryJaggyRowFormDecidesTheThresholdAndTheCandidatesAsTheRuleDoes) {
  // In a picture wide enough for every form (the windows at columns 4 to 6
  // and at the last three columns, so both the first and the last steps of
  // a row hold one): the threshold windows, and a centre that differs from
  // five neighbours by 13 and from three by 12 in every channel, so each
  // channel's eight city-block terms add up to 101, just over the limit a
  // candidate needs, and it blends (F - E = (3 - sqrt 3) 101 = 128.0).
  std::vector<std::vector<TRGB>> Windows;
  for (const auto& Window : ThresholdWindows) {
    std::vector<TRGB> Pixels;
    for (const auto& P : Window) Pixels.push_back({P[2], P[1], P[0]});
    Windows.push_back(Pixels);
  }
  std::vector<TRGB> JustOver(9, TRGB{100, 100, 100});
  JustOver[4] = {113, 113, 113};
  for (int32_t K : {0, 2, 7}) JustOver[K] = {101, 101, 101};
  Windows.push_back(JustOver);
  for (int32_t W : {26, 47, 90}) {
    for (size_t N = 0; N < Windows.size(); ++N) {
      auto B = Filled(W, 3, {128, 128, 128});
      for (int32_t Left : {4, W - 3})
        for (int32_t K = 0; K < 9; ++K) SetPixel(*B, Left + K % 3, K / 3, Windows[N][K]);
      ForEachJaggyForm([&](const std::string& Form) {
        auto Fast = CloneBitmap(*B), Slow = CloneBitmap(*B);
        ASSERT_TRUE(ReduceJaggies(*Fast, 20, 0, {}));
        ReferenceJaggies(*Slow, 20, 0);
        ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Form << " window " << N << " width " << W;
      });
    }
  }
  auto B = Filled(26, 3, {100, 100, 100});
  for (int32_t K = 0; K < 9; ++K) SetPixel(*B, 4 + K % 3, K / 3, JustOver[K]);
  ASSERT_TRUE(ReduceJaggies(*B, 20, 0, {}));
  EXPECT_EQ(GetPixel(*B, 5, 1), (TRGB{102, 102, 102}));  // (5 x 100 + 3 x 101 + 113) / 9 = 101.8, in place of 113
}

TEST(SoftFamily, TheDoubleJaggyBlendGivesTheExtendedBytesForEveryAmountMeanAndCentre) {
  // The wide forms blend in double: for every accepted amount, channel sum
  // S of the window (0 to 2295, the mean S x one ninth rounded to single)
  // and centre v, the double (1 - g) v + g M rounds to the byte of the
  // extended form.
  const float Ninth = 1.0f / 9.0f;
  for (int32_t Amount = 0; Amount <= 100; ++Amount) {
    const long double G = GOf(Amount);
    const double Gd = static_cast<double>(G);
    for (int32_t S = 0; S <= 2295; ++S) {
      const float M = ToSingle(static_cast<long double>(S) * Ninth);
      for (int32_t V = 0; V < 256; ++V)
        if (ClampRound((1.0 - Gd) * V + Gd * M) != RefBlend(G, V, M))
          FAIL() << "amount " << Amount << " S " << S << " v " << V;
    }
  }
}

TEST(SoftFamily, JaggiesOnEdgesMarkTheThreeByThreeNeighbourhoodOfEachEdgeBitAcrossBytes) {
  // The edge bits are spread over their neighbours eight pixels at a time:
  // a lone bright pixel (a single edge bit) at every column of rows 1 to 26
  // pixels wide, including the last column of a partial byte and the first
  // and last rows, must mark exactly its 3 by 3 neighbourhood. Rows with few
  // marked pixels blend them one by one, others take a whole-row form: both
  // on every instruction path.
  auto Body = [](const std::string& Path) {
    for (int32_t W = 1; W <= 26; ++W)
      for (int32_t H : {1, 3}) {
        for (int32_t X = 0; X < W; ++X) {
          auto Fast = std::make_unique<TBitmap>();
          Fast->SetPixelFormat(pf24bit);
          Fast->SetSize(W, H);
          for (int32_t Y = 0; Y < H; ++Y)
            for (int32_t I = 0; I < 3 * W; ++I) Fast->ScanLine(Y)[I] = static_cast<uint8_t>(40 + (I * 7 + Y * 13) % 50);
          uint8_t* P = Fast->ScanLine(H - 1) + 3 * X;
          P[0] = P[1] = P[2] = 255;
          auto Slow = CloneBitmap(*Fast);
          ASSERT_TRUE(ReduceJaggiesOnEdges(*Fast, 10, 0, {}));
          ReferenceJaggiesOnEdges(*Slow, 10, 0);
          ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " " << W << "x" << H << " edge at " << X;
        }
      }
    // Random pictures, wide rows and other amounts.
    uint32_t Seed = 777;
    for (int32_t Amount : {1, 20, 55, 100})
      for (int32_t W : {7, 8, 9, 15, 16, 17, 31, 64, 65, 71})
        for (uint8_t Range : {uint8_t{0}, SomeRange}) {
          auto Fast = Seed % 2 ? RandomPicture(W, 4, Seed) : SmoothPicture(W, 4, Seed);
          ++Seed;
          auto Slow = CloneBitmap(*Fast);
          ASSERT_TRUE(ReduceJaggiesOnEdges(*Fast, Amount, Range, {}));
          ReferenceJaggiesOnEdges(*Slow, Amount, Range);
          ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " " << Amount << " " << W << " range " << int(Range);
        }
  };
  ForEachInstructionPath([&](const std::string& Path) {
    for (bool Wide : {true, false}) {
      SetSoftAvx512Allowed(Wide);
      Body(Path + (Wide ? " avx512" : ""));
    }
    SetSoftAvx512Allowed(true);
  });
}

}  // namespace
