// The viewer's picture corrections: each filter against a plain reading of
// its rule (the fast forms, with and without AVX2, on random pictures), the
// values the rules give, the edge rules with fixtures where another rule
// would show, the smoothing's tie order, the menu's interlocks and the chain.
#include "viewer/corrections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/mathx.h"
#include "tests/common/pictures.h"
#include "tests/common/pixels.h"

namespace {

// ---- pictures ----

// A picture of W x H pixels given as (B, G, R) triples, rows from the top.
struct TRgb {
  uint8_t B, G, R;
};
std::unique_ptr<TBitmap> FromPixels(int32_t W, int32_t H, const std::vector<TRgb>& P) {
  auto B = MakeBitmap(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const TRgb& C = P[static_cast<size_t>(Y * W + X)];
      uint8_t* Q = B->ScanLine(Y) + 3 * X;
      Q[0] = C.B;
      Q[1] = C.G;
      Q[2] = C.R;
    }
  return B;
}

std::unique_ptr<TBitmap> Flat(int32_t W, int32_t H, uint8_t V) { return FromPixels(W, H, std::vector<TRgb>(static_cast<size_t>(W * H), {V, V, V})); }

TRgb PixelAt(const TBitmap& B, int32_t X, int32_t Y) {
  const uint8_t* P = B.ScanLine(Y) + 3 * X;
  return {P[0], P[1], P[2]};
}

// Kinds of random picture: full-range noise; a few colours chosen so that
// energies collide, lines tie and values straddle the wrap of v x v at 182;
// a near-flat area; and a photograph-like mix of gradients and strokes.
std::unique_ptr<TBitmap> PictureOfKind(int32_t W, int32_t H, int32_t Kind, std::mt19937& Rng) {
  if (Kind == 0) return RandomPicture(W, H, Rng());
  if (Kind == 1) return RandomPicture(W, H, Rng(), {0, 3, 100, 181, 182, 200, 255}, 1);
  if (Kind == 2) return RandomPicture(W, H, Rng(), {100, 101, 102, 103}, 1);
  auto B = MakeBitmap(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < 3 * W; ++X)
      B->ScanLine(Y)[X] = static_cast<uint8_t>((X % 29 < 2 ? 20 : 60 + X * 3 + Y * 5) + Rng() % 8);
  return B;
}

// ---- the rules read plainly (the reference forms) ----

using TFilter = std::function<bool(TBitmap&)>;

uint8_t& At(TBitmap& B, int32_t X, int32_t Y, int32_t C) { return B.ScanLine(Y)[3 * X + C]; }
int32_t ClampIndex(int32_t V, int32_t N) { return std::clamp(V, 0, N - 1); }
// The pixel's own row or column in place of one outside the picture.
int32_t OwnIndex(int32_t V, int32_t Own, int32_t N) { return V < 0 || V >= N ? Own : V; }

bool RefBrightness(TBitmap& B, int32_t Amount) {
  if (B.PixelFormat() != pf24bit || Amount == 0) return false;
  const int32_t D = Amount == 10 ? 25 : -25;
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < 3 * B.Width(); ++X) B.ScanLine(Y)[X] = ClampToByte(B.ScanLine(Y)[X] + D);
  return true;
}

uint8_t RefCurve(int32_t V) { return ClampToByte(((V * 9555) >> 13) - 21); }


// The contrast curve on the pixels whose sum passes Test.
bool RefContrastWhere(TBitmap& B, const std::function<bool(int32_t)>& Test) {
  if (B.PixelFormat() != pf24bit) return false;
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X)
      if (Test(At(B, X, Y, 0) + At(B, X, Y, 1) + At(B, X, Y, 2)))
        for (int32_t C = 0; C < 3; ++C) At(B, X, Y, C) = RefCurve(At(B, X, Y, C));
  return true;
}

bool RefGamma(TBitmap& B, int32_t Up) {
  if (B.PixelFormat() != pf24bit) return false;
  const long double E = Up != 0 ? 0.769L : 1.429L;
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < 3 * B.Width(); ++X) {
      const long double V = std::pow(B.ScanLine(Y)[X] / 255.0L, E) * 255.0L + 0.5L;
      B.ScanLine(Y)[X] = static_cast<uint8_t>(Trunc(std::min(V, 255.0L)));
    }
  return true;
}

bool RefSaturation(TBitmap& B) {
  if (B.PixelFormat() != pf24bit) return false;
  const float S = ToSingle(1.3L);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      const int32_t Bl = At(B, X, Y, 0), G = At(B, X, Y, 1), R = At(B, X, Y, 2);
      const float TR = ToSingle(-0.09258L * R), TG = ToSingle(-0.18282L * G), TB = ToSingle(-0.0246L * Bl);
      const long double SR = static_cast<long double>(S) * R, SG = static_cast<long double>(S) * G,
                        SB = static_cast<long double>(S) * Bl;
      At(B, X, Y, 2) = FloatToByte(((SR + TR) + TG) + TB);
      At(B, X, Y, 1) = FloatToByte(((static_cast<long double>(TR) + TG) + SG) + TB);
      At(B, X, Y, 0) = FloatToByte(((static_cast<long double>(TR) + TG) + TB) + SB);
    }
  return true;
}

// Through an 8-bit bitmap over the grey ramp, made 24-bit again.
bool RefGrey(TBitmap& B) {
  if (B.PixelFormat() != pf24bit) return false;
  TBitmap Grey;
  Grey.SetPixelFormat(pf8bit);
  Grey.SetWidth(B.Width());
  Grey.SetHeight(B.Height());
  std::array<RGBQUAD, 256> Ramp;
  for (int32_t I = 0; I < 256; ++I) {
    const uint8_t V = static_cast<uint8_t>(I);
    Ramp[static_cast<size_t>(I)] = RGBQUAD{V, V, V, 0};
  }
  SetGrayPalette(Grey, Ramp);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      const uint32_t R = At(B, X, Y, 2), G = At(B, X, Y, 1), Bl = At(B, X, Y, 0);
      Grey.ScanLine(Y)[X] = static_cast<uint8_t>(((19589 * R) >> 16) + ((38444 * G) >> 16) + ((7502 * Bl) >> 16));
    }
  B.Assign(&Grey);
  B.SetPixelFormat(pf24bit);
  return true;
}

bool RefThickLines(TBitmap& B) {
  if (B.PixelFormat() != pf24bit) return false;
  const auto Src = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X)
      for (int32_t C = 0; C < 3; ++C) {
        int32_t M = 255;
        for (int32_t DY = -1; DY <= 1; ++DY)
          for (int32_t DX = -1; DX <= 1; ++DX)
            M = std::min<int32_t>(M, At(*Src, ClampIndex(X + DX, W), ClampIndex(Y + DY, H), C));
        At(B, X, Y, C) = ClampToByte(((3 * At(*Src, X, Y, C)) >> 2) + M / 4);
      }
  return true;
}

bool RefSharpen(TBitmap& B) {
  if (B.PixelFormat() != pf24bit) return false;
  const auto Src = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X)
      for (int32_t C = 0; C < 3; ++C) {
        int32_t S = 0;
        for (int32_t DY = -1; DY <= 1; ++DY)
          for (int32_t DX = -1; DX <= 1; ++DX)
            S += (DX == 0 && DY == 0 ? 8 : -1) * At(*Src, OwnIndex(X + DX, X, W), OwnIndex(Y + DY, Y, H), C);
        At(B, X, Y, C) = ClampToByte(At(*Src, X, Y, C) + S / 16);
      }
  return true;
}

bool RefEdge(TBitmap& B, int32_t Amount) {
  if (B.PixelFormat() != pf24bit || Amount < 0 || Amount > 100) return false;
  static const int32_t Weight[3][5] = {{-2, -3, -4, -3, -2}, {-3, -4, 60, -4, -3}, {-2, -3, -4, -3, -2}};
  const auto Src = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X)
      for (int32_t C = 0; C < 3; ++C) {
        int32_t S = 0;
        for (int32_t DY = -1; DY <= 1; ++DY)
          for (int32_t DX = -2; DX <= 2; ++DX)
            S += Weight[DY + 1][DX + 2] * At(*Src, OwnIndex(X + DX, X, W), OwnIndex(Y + DY, Y, H), C);
        At(B, X, Y, C) = FloatToByte(static_cast<long double>(S) * 0.01L + At(*Src, X, Y, C) * 0.8L);
      }
  return true;
}

bool RefSmooth(TBitmap& B) {
  if (B.PixelFormat() != pf24bit) return false;
  const auto Src = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  // The four lines by their step: main diagonal, row, anti-diagonal, column.
  static const int32_t Step[4][2] = {{1, 1}, {1, 0}, {-1, 1}, {0, 1}};
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      int32_t Sum[4][3] = {};
      for (int32_t L = 0; L < 4; ++L)
        for (int32_t K = -3; K <= 3; ++K)
          for (int32_t C = 0; C < 3; ++C)
            Sum[L][C] += At(*Src, ClampIndex(X + K * Step[L][0], W), ClampIndex(Y + K * Step[L][1], H), C);
      auto Tot = [&Sum](int32_t L) { return Sum[L][0] + Sum[L][1] + Sum[L][2]; };
      const int32_t Target = 7 * (At(*Src, X, Y, 0) + At(*Src, X, Y, 1) + At(*Src, X, Y, 2));
      // Candidates in the order main diagonal, row, anti-diagonal, column:
      // NearestPair gives ties to the later one, so equally near lines go
      // to the column, then the anti-diagonal, then the row.
      const int32_t Pick = NearestPair(Target, Tot(0), Tot(1), Tot(2), Tot(3)) - 1;
      for (int32_t C = 0; C < 3; ++C) At(B, X, Y, C) = FloatToByte(Sum[Pick][C] / 7.0L);
    }
  return true;
}

bool RefUnsharp(TBitmap& B) {
  if (B.PixelFormat() != pf24bit) return false;
  const auto Smooth = CloneBitmap(B);
  RefSmooth(*Smooth);
  const float K = ToSingle(0.6L);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < 3 * B.Width(); ++X) {
      const int32_t V = B.ScanLine(Y)[X], M = Smooth->ScanLine(Y)[X];
      B.ScanLine(Y)[X] = FloatToByte(static_cast<long double>(V - M) * K + V);
    }
  return true;
}

int32_t RefEnergy(TBitmap& B, int32_t X, int32_t Y) {
  auto Q = [](int32_t V) { return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(V * V))); };
  return Q(At(B, X, Y, 2)) + Q(At(B, X, Y, 0)) + Q(At(B, X, Y, 1));
}

bool RefAntiAlias(TBitmap& B) {
  if (B.PixelFormat() != pf24bit) return false;
  const auto Src = CloneBitmap(B);
  const int32_t W = B.Width(), H = B.Height();
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      // Diff[column][row] of the window, -1..1 each way.
      bool Diff[3][3];
      int32_t Sum[3] = {};
      const int32_t E = RefEnergy(*Src, X, Y);
      for (int32_t DX = -1; DX <= 1; ++DX)
        for (int32_t DY = -1; DY <= 1; ++DY) {
          const int32_t CX = OwnIndex(X + DX, X, W), CY = OwnIndex(Y + DY, Y, H);
          Diff[DX + 1][DY + 1] = std::abs(E - RefEnergy(*Src, CX, CY)) > 127;
          for (int32_t C = 0; C < 3; ++C) Sum[C] += At(*Src, CX, CY, C);
        }
      const bool Line = (Diff[0][0] && Diff[0][1] && Diff[0][2]) || (Diff[2][0] && Diff[2][1] && Diff[2][2]) ||
                        (Diff[0][0] && Diff[1][0] && Diff[2][0]) || (Diff[0][2] && Diff[1][2] && Diff[2][2]) ||
                        (Diff[0][1] && Diff[2][1] && Diff[1][0] && Diff[1][2]);
      if (Line) continue;
      for (int32_t C = 0; C < 3; ++C) At(B, X, Y, C) = ClampToByte(At(*Src, X, Y, C) / 2 + ((Sum[C] * 455) >> 13));
    }
  return true;
}

struct TFilterCase {
  const char* Name;
  TFilter Fast;
  TFilter Plain;
};

const std::vector<TFilterCase>& Filters() {
  static const std::vector<TFilterCase> Cases = {
      {"BrightnessStep(10)", [](TBitmap& B) { return BrightnessStep(B, 10); },
       [](TBitmap& B) { return RefBrightness(B, 10); }},
      {"BrightnessStep(-10)", [](TBitmap& B) { return BrightnessStep(B, -10); },
       [](TBitmap& B) { return RefBrightness(B, -10); }},
      {"ContrastStep", ContrastStep, [](TBitmap& B) { return RefContrastWhere(B, [](int32_t) { return true; }); }},
      {"HighlightStep", HighlightStep,
       [](TBitmap& B) { return RefContrastWhere(B, [](int32_t S) { return S > 382; }); }},
      {"ShadowStep", ShadowStep, [](TBitmap& B) { return RefContrastWhere(B, [](int32_t S) { return S < 383; }); }},
      {"GammaStep(1)", [](TBitmap& B) { return GammaStep(B, 1); }, [](TBitmap& B) { return RefGamma(B, 1); }},
      {"GammaStep(0)", [](TBitmap& B) { return GammaStep(B, 0); }, [](TBitmap& B) { return RefGamma(B, 0); }},
      {"SaturationStep", SaturationStep, RefSaturation},
      {"GrayscaleTable", GrayscaleTable, RefGrey},
      {"ThickLines", ThickLines, RefThickLines},
      {"SharpenStep", SharpenStep, RefSharpen},
      {"EdgeEnhance(15)", [](TBitmap& B) { return EdgeEnhance(B, 15); }, [](TBitmap& B) { return RefEdge(B, 15); }},
      {"DirectionalSmooth3", DirectionalSmooth3, RefSmooth},
      {"UnsharpMask", UnsharpMask, RefUnsharp},
      {"AntiAlias", AntiAlias, RefAntiAlias},
  };
  return Cases;
}

// Runs the test body with the AVX2 forms allowed and then refused.
class CorrectionFormsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetCorrectionsAvx2Allowed(GetParam()); }
  void TearDown() override { SetCorrectionsAvx2Allowed(true); }
};

std::string FormName(const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "Avx2" : "Portable"; }

// ---- fast forms against the plain rules ----

TEST_P(CorrectionFormsTest, EveryFilterMatchesItsPlainRuleOnRandomPictures) {
  std::mt19937 Rng(20240613);
  // Widths 1..33 cover rows shorter than every vector step and the partial
  // steps after whole ones; 100 x 12 runs the wide loops many times.
  std::vector<std::pair<int32_t, int32_t>> Sizes;
  for (int32_t W = 1; W <= 33; ++W)
    for (int32_t H : {1, 2, 4, 9}) Sizes.emplace_back(W, H);
  Sizes.emplace_back(100, 12);
  for (const auto& [W, H] : Sizes)
    for (int32_t Kind = 0; Kind < 4; ++Kind) {
      const auto Picture = PictureOfKind(W, H, Kind, Rng);
      for (const TFilterCase& F : Filters()) {
        const auto Fast = CloneBitmap(*Picture);
        const auto Plain = CloneBitmap(*Picture);
        ASSERT_TRUE(F.Fast(*Fast));
        F.Plain(*Plain);
        ASSERT_EQ(Pixels(*Fast), Pixels(*Plain)) << F.Name << " " << W << " x " << H << " kind " << Kind;
        EXPECT_EQ(Fast->PixelFormat(), pf24bit);
      }
    }
}

TEST_P(CorrectionFormsTest, SaturationMatchesItsRuleOnManyColours) {
  // 16384 random colours: the single-precision wide form must hand the
  // colours that lie close to a half over to the exact arithmetic.
  std::mt19937 Rng(7);
  const auto Picture = PictureOfKind(256, 64, 0, Rng);
  const auto Fast = CloneBitmap(*Picture);
  const auto Plain = CloneBitmap(*Picture);
  SaturationStep(*Fast);
  RefSaturation(*Plain);
  EXPECT_EQ(Pixels(*Fast), Pixels(*Plain));
}

INSTANTIATE_TEST_SUITE_P(Forms, CorrectionFormsTest, ::testing::Bool(), FormName);

// ---- refusals and sizes ----

TEST(CorrectionsTest, EveryFilterRefusesOtherFormatsAndLeavesThemAlone) {
  for (const TPixelFormat Format : {pf8bit, pf32bit, pf1bit}) {
    TBitmap B;
    B.SetPixelFormat(Format);
    B.SetSize(9, 4);
    for (int32_t Y = 0; Y < 4; ++Y)
      for (int32_t X = 0; X < B.RowBytes(); ++X) B.ScanLine(Y)[X] = static_cast<uint8_t>(X * 37 + Y);
    std::vector<uint8_t> Before;
    for (int32_t Y = 0; Y < 4; ++Y) Before.insert(Before.end(), B.ScanLine(Y), B.ScanLine(Y) + B.RowBytes());
    for (const TFilterCase& F : Filters()) {
      EXPECT_FALSE(F.Fast(B)) << F.Name << " format " << Format;
      std::vector<uint8_t> After;
      for (int32_t Y = 0; Y < 4; ++Y) After.insert(After.end(), B.ScanLine(Y), B.ScanLine(Y) + B.RowBytes());
      EXPECT_EQ(After, Before) << F.Name;
      EXPECT_EQ(B.PixelFormat(), Format) << F.Name;
    }
  }
}

TEST(CorrectionsTest, EmptyPicturesAreAcceptedUnchanged) {
  for (const auto& [W, H] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
    for (const TFilterCase& F : Filters()) {
      const auto B = MakeBitmap(W, H);
      EXPECT_TRUE(F.Fast(*B)) << F.Name;
      EXPECT_EQ(B->Width(), W);
      EXPECT_EQ(B->Height(), H);
    }
  }
}

TEST(CorrectionsTest, ArgumentsOutsideTheirRangeAreRefused) {
  const auto B = Flat(4, 4, 100);
  EXPECT_FALSE(BrightnessStep(*B, 0));
  EXPECT_FALSE(EdgeEnhance(*B, -1));
  EXPECT_FALSE(EdgeEnhance(*B, 101));
  EXPECT_EQ(Pixels(*B), Pixels(*Flat(4, 4, 100)));
  EXPECT_TRUE(EdgeEnhance(*B, 0));  // the amount picks nothing else
  const auto C = Flat(4, 4, 100);
  EXPECT_TRUE(EdgeEnhance(*C, 100));
  EXPECT_EQ(Pixels(*B), Pixels(*C));
}

// ---- values of the rules ----

// One channel value through a filter (a flat 20 x 3 picture, so the wide
// forms run too).
uint8_t Through(const TFilter& F, uint8_t V) {
  const auto B = Flat(20, 3, V);
  F(*B);
  return B->ScanLine(1)[30];
}

TEST(CorrectionsTest, ToneCurvesGiveTheirPoints) {
  struct TCase {
    const char* Name;
    TFilter F;
    uint8_t In, Out;
  };
  const TFilter Bright = [](TBitmap& B) { return BrightnessStep(B, 10); };
  const TFilter Dark = [](TBitmap& B) { return BrightnessStep(B, -10); };
  const TFilter Other = [](TBitmap& B) { return BrightnessStep(B, 5); };  // any other amount darkens
  const TFilter GammaUp = [](TBitmap& B) { return GammaStep(B, 1); };
  const TFilter GammaDown = [](TBitmap& B) { return GammaStep(B, 0); };
  const TCase Cases[] = {
      {"bright", Bright, 240, 255}, {"bright", Bright, 0, 25},    {"dark", Dark, 10, 0},
      {"dark", Dark, 100, 75},      {"other amount", Other, 100, 75},
      {"contrast", ContrastStep, 0, 0},   {"contrast", ContrastStep, 18, 0},  {"contrast", ContrastStep, 128, 128},
      {"contrast", ContrastStep, 236, 254}, {"contrast", ContrastStep, 237, 255}, {"contrast", ContrastStep, 255, 255},
      {"gamma up", GammaUp, 0, 0},     {"gamma up", GammaUp, 1, 4},     {"gamma up", GammaUp, 128, 150},
      {"gamma up", GammaUp, 255, 255}, {"gamma down", GammaDown, 1, 0}, {"gamma down", GammaDown, 128, 95},
      {"gamma down", GammaDown, 255, 255},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Through(C.F, C.In), C.Out) << C.Name << " " << int(C.In);
}

TEST(CorrectionsTest, HighlightAndShadowSplitAtTheMiddleSumAndTogetherMakeContrast) {
  // Sums 382 and 383 on either side of the split; the curve takes 100 to 95.
  const auto Low = FromPixels(2, 1, {{100, 100, 182}, {100, 100, 183}});
  const auto High = CloneBitmap(*Low);
  HighlightStep(*High);
  EXPECT_EQ(PixelAt(*High, 0, 0).B, 100);  // 382: not a highlight
  EXPECT_EQ(PixelAt(*High, 1, 0).B, 95);
  ShadowStep(*Low);
  EXPECT_EQ(PixelAt(*Low, 0, 0).B, 95);
  EXPECT_EQ(PixelAt(*Low, 1, 0).B, 100);  // 383: not a shadow

  // Every pixel takes the curve from exactly one of the two.
  std::mt19937 Rng(3);
  const auto Picture = PictureOfKind(40, 7, 0, Rng);
  const auto Highs = CloneBitmap(*Picture), Shadows = CloneBitmap(*Picture), Whole = CloneBitmap(*Picture);
  HighlightStep(*Highs);
  ShadowStep(*Shadows);
  ContrastStep(*Whole);
  for (int32_t Y = 0; Y < 7; ++Y)
    for (int32_t X = 0; X < 40; ++X) {
      const TRgb P = PixelAt(*Picture, X, Y), C = PixelAt(*Whole, X, Y);
      const bool IsHigh = P.B + P.G + P.R > 382;
      const TRgb H = PixelAt(*Highs, X, Y), S = PixelAt(*Shadows, X, Y);
      const TRgb& Curved = IsHigh ? H : S;
      const TRgb& Kept = IsHigh ? S : H;
      EXPECT_TRUE(Curved.B == C.B && Curved.G == C.G && Curved.R == C.R) << X << " " << Y;
      EXPECT_TRUE(Kept.B == P.B && Kept.G == P.G && Kept.R == P.R) << X << " " << Y;
    }
}

TEST(CorrectionsTest, GreyOfAPureGreyTruncatesEachTerm) {
  EXPECT_EQ(Through(GrayscaleTable, 100), 98);  // 29 + 58 + 11
  EXPECT_EQ(Through(GrayscaleTable, 255), 254);
  const auto B = FromPixels(1, 1, {{10, 20, 200}});
  GrayscaleTable(*B);
  const TRgb P = PixelAt(*B, 0, 0);
  EXPECT_EQ(P.B, (19589 * 200 >> 16) + (38444 * 20 >> 16) + (7502 * 10 >> 16));
  EXPECT_EQ(P.G, P.B);
  EXPECT_EQ(P.R, P.B);
  EXPECT_EQ(B->PixelFormat(), pf24bit);
}

TEST(CorrectionsTest, SaturationRoundsTheSingleTablesNotTheDecimalWeights) {
  // Blue of (R, G, B) = (0, 40, 32) is 1.3 x 32 - 0.18282 x 40 - 0.0246 x 32
  // = 33.5 with decimal weights; double arithmetic gives 34, the single
  // tables put the sum just below the half: 33.
  const double Decimal = 1.3 * 32 - 0.18282 * 40 - 0.0246 * 32;
  ASSERT_EQ(FloatToByte(Decimal), 34);
  // Sixteen copies, so the wide form meets it inside a group of eight.
  const auto B = FromPixels(16, 1, std::vector<TRgb>(16, {32, 40, 0}));
  SaturationStep(*B);
  for (int32_t X = 0; X < 16; ++X) {
    const TRgb P = PixelAt(*B, X, 0);
    EXPECT_EQ(P.B, 33) << X;
    EXPECT_EQ(P.G, 44) << X;  // 52 - 7.3128 - 0.7872
    EXPECT_EQ(P.R, 0) << X;   // -8.1
  }
  EXPECT_EQ(Through(SaturationStep, 100), 100);  // a grey stays grey
}

TEST(CorrectionsTest, AntiAliasKeepsLinesAndDotsAndSoftensFlatAreas) {
  // A one-pixel black line on white: every cell beside it differs.
  auto Line = Flat(9, 7, 255);
  for (int32_t Y = 0; Y < 7; ++Y) std::fill_n(Line->ScanLine(Y) + 3 * 4, 3, 0);
  AntiAlias(*Line);
  for (int32_t Y = 0; Y < 7; ++Y) EXPECT_EQ(PixelAt(*Line, 4, Y).G, 0) << Y;
  EXPECT_EQ(PixelAt(*Line, 0, 3).G, 254);  // white away from the line: 127 + 127

  auto Dot = Flat(7, 7, 255);
  std::fill_n(Dot->ScanLine(3) + 3 * 3, 3, 0);
  AntiAlias(*Dot);
  EXPECT_EQ(PixelAt(*Dot, 3, 3).R, 0);

  EXPECT_EQ(Through(AntiAlias, 100), 99);  // 50 + 49
}

TEST(CorrectionsTest, EdgeEnhanceKeepsNinetyEightHundredthsOfAFlatArea) {
  EXPECT_EQ(Through([](TBitmap& B) { return EdgeEnhance(B, 15); }, 200), 196);
  EXPECT_EQ(Through([](TBitmap& B) { return EdgeEnhance(B, 15); }, 50), 49);
}

TEST(CorrectionsTest, LineTemplatesAreTheFiveLineShapes) {
  // Bit 3 x column + row; the centre (bit 4) is never tested.
  const uint16_t Left = 0b000000111, Right = 0b111000000, Top = 0b001001001, Bottom = 0b100100100,
                 Edges = 0b010101010;
  for (const uint16_t M : {Left, Right, Top, Bottom, Edges}) {
    EXPECT_TRUE(MatchesLineTemplate(M)) << M;
    for (int32_t K = 0; K < 9; ++K) {
      if ((M >> K) & 1) {
        EXPECT_FALSE(MatchesLineTemplate(static_cast<uint16_t>(M & ~(1u << K)))) << M << " " << K;
      }
    }
  }
  EXPECT_FALSE(MatchesLineTemplate(0));
  EXPECT_FALSE(MatchesLineTemplate(0b000001011));  // a corner: two cells of the left column, two of the top row
  EXPECT_TRUE(MatchesLineTemplate(0x1FF));
}

// ---- edges of the picture ----

TEST(CorrectionsTest, ThickLinesRepeatsTheEdgePixels) {
  // Row 200 200 200 0: the left end's window is 200 200 (repeated edge),
  // so it keeps 150 + 50; wrapping round or filling with 0 would give 150.
  const auto B = FromPixels(4, 1, {{200, 200, 200}, {200, 200, 200}, {200, 200, 200}, {0, 0, 0}});
  ThickLines(*B);
  EXPECT_EQ(PixelAt(*B, 0, 0).G, 200);
  EXPECT_EQ(PixelAt(*B, 2, 0).G, 150);  // 150 + 0 / 4
  EXPECT_EQ(PixelAt(*B, 3, 0).G, 0);
}

TEST(CorrectionsTest, SharpenUsesThePixelsOwnRowAndColumnOutside) {
  // Row 100 0 50, one pixel high: at the left end the window is columns
  // 0 0 1 in all three rows, s = 9 x 100 - 3 x 200 = 300 and 100 + 18;
  // mirrored columns would give 137, zeros outside 150.
  const auto B = FromPixels(3, 1, {{100, 100, 100}, {0, 0, 0}, {50, 50, 50}});
  SharpenStep(*B);
  EXPECT_EQ(PixelAt(*B, 0, 0).R, 118);
}

TEST(CorrectionsTest, EdgeEnhanceUsesTheOwnColumnNotTheNearestEdge) {
  // Row 0 100 100 100 100: for pixel 1 the column two to the left is
  // outside and is replaced by pixel 1's own (100), not by pixel 0 (0):
  // s = 2800 and 28 + 80 = 108; the nearest edge would give 115.
  const auto B = FromPixels(5, 1, {{0, 0, 0}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100}});
  EdgeEnhance(*B, 15);
  EXPECT_EQ(PixelAt(*B, 1, 0).B, 108);
}

TEST(CorrectionsTest, AntiAliasUsesThePixelsOwnColumnOutside) {
  // Red (0, 0, 200) beside blue (200, 0, 0): equal energies, so no line.
  // At the left end the window is columns 0 0 1: red sums to 1200, blue to
  // 600, giving (33, 0, 166); a mirrored column would give (66, 0, 133).
  const auto B = FromPixels(2, 1, {{0, 0, 200}, {200, 0, 0}});
  AntiAlias(*B);
  const TRgb P = PixelAt(*B, 0, 0), Q = PixelAt(*B, 1, 0);
  EXPECT_EQ(P.B, 33);
  EXPECT_EQ(P.R, 166);
  EXPECT_EQ(Q.B, 166);
  EXPECT_EQ(Q.R, 33);
}

// ---- the smoothing's tie order ----

// A 7 x 7 picture of 100 grey whose centre's four lines carry the given
// colours on their six other pixels; the picture is otherwise 100 grey.
std::unique_ptr<TBitmap> Lines(TRgb Main, TRgb Row, TRgb Anti, TRgb Column) {
  std::vector<TRgb> P(49, TRgb{100, 100, 100});
  for (int32_t K = -3; K <= 3; ++K) {
    if (K == 0) continue;
    P[static_cast<size_t>((3 + K) * 7 + 3 + K)] = Main;
    P[static_cast<size_t>(3 * 7 + 3 + K)] = Row;
    P[static_cast<size_t>((3 + K) * 7 + 3 - K)] = Anti;
    P[static_cast<size_t>((3 + K) * 7 + 3)] = Column;
  }
  return FromPixels(7, 7, P);
}

TEST(CorrectionsTest, SmoothingBreaksTiesColumnThenAntiDiagonalThenRowThenMainDiagonal) {
  // The centre is 100 grey, its target 7 x 300. Equally near lines carry
  // colours of the same sum 300 but different channels, so the centre's
  // new blue tells which line won; the far line (sum 765 a pixel) never does.
  const TRgb A{160, 40, 100}, B{40, 160, 100}, C{130, 70, 100}, Far{255, 255, 255};
  struct TCase {
    const char* Name;
    TRgb Main, Row, Anti, Column;
    TRgb Winner;
  };
  const TCase Cases[] = {
      {"column over anti-diagonal", Far, Far, A, B, B},
      {"column over all", A, C, A, B, B},
      {"anti-diagonal over row", Far, A, B, Far, B},
      {"anti-diagonal over row and main", C, A, B, Far, B},
      {"row over main diagonal", A, B, Far, Far, B},
  };
  for (const TCase& T : Cases) {
    const auto P = Lines(T.Main, T.Row, T.Anti, T.Column);
    DirectionalSmooth3(*P);
    const TRgb Got = PixelAt(*P, 3, 3);
    EXPECT_EQ(Got.B, FloatToByte((100 + 6 * T.Winner.B) / 7.0L)) << T.Name;
    EXPECT_EQ(Got.G, FloatToByte((100 + 6 * T.Winner.G) / 7.0L)) << T.Name;
  }
  // Equal distance on either side: a column 600 above the target ties an
  // anti-diagonal 600 below it, and the column still wins.
  const auto P = Lines(Far, Far, TRgb{0, 0, 200}, TRgb{0, 200, 200});
  DirectionalSmooth3(*P);
  EXPECT_EQ(PixelAt(*P, 3, 3).G, FloatToByte((100 + 6 * 200) / 7.0L));
}

// ---- the menu ----

TEST(CorrectionsTest, MenuItemsHaveTheirNamesCaptionsAndSettingsKeys) {
  struct TItem {
    int32_t Index;
    const char *Name, *Caption, *Key;
  };
  const TItem Items[] = {
      {0, "brigh", "明るく", "bright"},         {1, "darke", "暗　く", ""},
      {2, "N3", "ガンマ　＋", ""},              {3, "N4", "ガンマ　ー", ""},
      {4, "cont", "コントラスト", "contrast"},  {5, "hil", "ハイライト", "hilight"},
      {6, "shad", "シャドウ", "shadow"},        {7, "auto", "明るさの自動調整", "auto"},
      {9, "N7", "彩度", "sat"},                 {11, "N11", "太線", "fat"},
      {12, "shar", "シャープ", "sharp"},        {13, "N12", "エッジ強調", "uns"},
      {14, "N21", "アンシャープマスク", "unsharp"}, {15, "N20", "スムーズ", "smooz"},
      {16, "anti", "アンチエイリアス", "anti"}, {18, "gray", "グレイスケール", "gray"},
      {20, "N2", "全てのチェックをはずす", ""},
  };
  for (const TItem& I : Items) {
    const TCorrectionItem& M = CorrectionItems[static_cast<size_t>(I.Index)];
    EXPECT_STREQ(M.Name, I.Name);
    EXPECT_STREQ(M.Caption, I.Caption);
    EXPECT_STREQ(M.Key, I.Key);
    EXPECT_FALSE(M.Separator);
    EXPECT_EQ(M.Checkable, I.Index != ciN2) << I.Name;
  }
  for (const int32_t S : {8, 10, 17, 19}) EXPECT_TRUE(CorrectionItems[static_cast<size_t>(S)].Separator) << S;
  EXPECT_STREQ(CorrectionItems[ciN20].Hint, "スムーズ");
}

// A check state written as the names of the checked items.
std::string Checked(const TCorrectionChecks& C) {
  std::string Out;
  for (int32_t I = 0; I < CorrectionItemCount; ++I)
    if (C[I]) Out += std::string(Out.empty() ? "" : " ") + (CorrectionItems[static_cast<size_t>(I)].Separator ? "-" : CorrectionItems[static_cast<size_t>(I)].Name);
  return Out;
}

TEST(CorrectionsTest, MenuClicksFollowTheInterlocks) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Clicks;
    const char* After;
  };
  const TCase Cases[] = {
      {"one click checks", {ciCont}, "cont"},
      {"a second click unchecks", {ciCont, ciCont}, ""},
      {"brighter after darker", {ciDarke, ciBrigh}, "brigh"},
      {"darker after brighter", {ciBrigh, ciDarke}, "darke"},
      {"unchecking one leaves the other off", {ciBrigh, ciBrigh, ciDarke}, "darke"},
      {"gamma down after up", {ciN3, ciN4}, "N4"},
      {"gamma up after down", {ciN4, ciN3}, "N3"},
      {"the pairs are separate", {ciBrigh, ciN4}, "brigh N4"},
      {"auto on clears hil shad sat fat", {ciCont, ciHil, ciShad, ciN7, ciN11, ciShar, ciAuto}, "cont auto shar"},
      {"auto off leaves the rest", {ciAuto, ciHil, ciN7, ciAuto}, "hil N7"},
      {"checks after auto stay", {ciAuto, ciShad}, "shad auto"},
      {"N2 clears everything", {ciBrigh, ciN3, ciAuto, ciN20, ciGray, ciN2}, ""},
      {"N2 is no check of its own", {ciN2, ciN2}, ""},
      {"separators and outside positions do nothing", {8, 10, 17, 19, -1, 21, ciAnti}, "anti"},
  };
  for (const TCase& T : Cases) {
    TCorrectionChecks C;
    for (const int32_t I : T.Clicks) ToggleCorrection(C, I);
    EXPECT_EQ(Checked(C), T.After) << T.Name;
  }
  // auto clears positions 5..11 and the separators among them.
  TCorrectionChecks C;
  C.Checked.fill(true);
  ToggleCorrection(C, ciAuto);  // already on: only auto goes off
  EXPECT_FALSE(C[ciAuto]);
  EXPECT_TRUE(C[ciHil]);
  ToggleCorrection(C, ciAuto);
  for (int32_t I = 5; I <= 11; ++I) EXPECT_EQ(C[I], I == ciAuto) << I;
  EXPECT_TRUE(C[ciCont]);
  EXPECT_TRUE(C[ciShar]);
}

// ---- the chain ----

TEST(CorrectionsTest, ChainRunsBrightnessBeforeContrast) {
  TCorrectionChecks C;
  ToggleCorrection(C, ciCont);
  ToggleCorrection(C, ciBrigh);
  const auto B = Flat(20, 2, 100);
  ApplyCorrectionChain(*B, C);
  EXPECT_EQ(B->ScanLine(1)[30], 124);  // 125, then 145 - 21; the other order gives 120
}

TEST(CorrectionsTest, ChainOrderIsFixedAndNotTheMenus) {
  const int32_t Order[] = {ciN11, ciBrigh, ciDarke, ciN4, ciN3,  ciCont, ciHil, ciShad,
                           ciAuto, ciN7, ciShar, ciN12, ciN21, ciN20, ciAnti, ciGray};
  ASSERT_EQ(CorrectionChain.size(), std::size(Order));
  for (size_t I = 0; I < std::size(Order); ++I) EXPECT_EQ(CorrectionChain[I].Item, Order[I]) << I;
}

TEST(CorrectionsTest, ChainWithEveryCheckEqualsThePlainRulesInOrder) {
  std::mt19937 Rng(11);
  const auto Picture = PictureOfKind(37, 13, 3, Rng);
  TCorrectionChecks All;
  All.Checked.fill(true);
  const auto Chained = CloneBitmap(*Picture);
  ApplyCorrectionChain(*Chained, All);

  const auto Plain = CloneBitmap(*Picture);
  RefThickLines(*Plain);
  RefBrightness(*Plain, 10);
  RefBrightness(*Plain, -10);
  RefGamma(*Plain, 0);
  RefGamma(*Plain, 1);
  RefContrastWhere(*Plain, [](int32_t) { return true; });
  RefContrastWhere(*Plain, [](int32_t S) { return S > 382; });
  RefContrastWhere(*Plain, [](int32_t S) { return S < 383; });
  AutoAdjustBatch(*Plain, 0.015f, true);
  RefSaturation(*Plain);
  RefSharpen(*Plain);
  RefEdge(*Plain, 15);
  RefUnsharp(*Plain);
  RefSmooth(*Plain);
  RefAntiAlias(*Plain);
  RefGrey(*Plain);
  EXPECT_EQ(Pixels(*Chained), Pixels(*Plain));
}

TEST(CorrectionsTest, ChainWithNothingCheckedOrAForeignFormatChangesNothing) {
  std::mt19937 Rng(5);
  const auto Picture = PictureOfKind(10, 6, 0, Rng);
  const auto B = CloneBitmap(*Picture);
  ApplyCorrectionChain(*B, TCorrectionChecks{});
  EXPECT_EQ(Pixels(*B), Pixels(*Picture));

  // Every step refuses an 8-bit picture and the chain goes on to the end.
  TBitmap Indexed;
  Indexed.SetPixelFormat(pf8bit);
  Indexed.SetSize(6, 3);
  for (int32_t Y = 0; Y < 3; ++Y) std::fill_n(Indexed.ScanLine(Y), 6, static_cast<uint8_t>(40 + Y));
  TCorrectionChecks All;
  All.Checked.fill(true);
  ApplyCorrectionChain(Indexed, All);
  EXPECT_EQ(Indexed.PixelFormat(), pf8bit);
  for (int32_t Y = 0; Y < 3; ++Y) EXPECT_EQ(Indexed.ScanLine(Y)[5], 40 + Y);
}

}  // namespace
