// Greyscale conversion, the grey palette, error diffusion with each kernel
// and the dither-pattern effect.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/imageproc/neighbourhood_fixtures.h"
#include "imageproc/VCLImageUtils_lumora/grey_levels.h"
#include "platform/graphics.h"
#include "platform/mathx.h"

namespace {

using nbtest::Bytes;
using nbtest::MakeBitmap;

// Writes V to all three bytes of the 24-bit pixel, so the pixel is a neutral grey; X is a pixel
// index, and its byte offset is 3 X.
void SetGrey(TBitmap& B, int32_t X, int32_t Y, uint8_t V) {
  uint8_t* P = B.ScanLine(Y) + 3 * X;
  P[0] = P[1] = P[2] = V;
}

// Random colours and, in the first row, some neutral greys: their sums sit
// on integers, where the fast grey sum hands over to the extended one.
std::unique_ptr<TBitmap> NoiseWithGreys(int32_t W, int32_t H, uint32_t Seed) {
  // Every third pixel of row 0, starting at column 0, gets a grey drawn from a generator seeded
  // like the picture, so one seed always gives the same picture.
  auto B = RandomPicture(W, H, Seed);
  std::mt19937 Gen(Seed);
  for (int32_t X = 0; X < W; X += 3) SetGrey(*B, X, 0, uint8_t(Gen()));
  return B;
}

// ---- reference forms ----

int32_t ReferenceGrey(int32_t R, int32_t G, int32_t B) {
  // The sum is taken in long double and truncated toward zero; for example (255, 0, 0) gives
  // 76.245, which becomes 76.
  return static_cast<int32_t>(Trunc(0.299L * R + 0.587L * G + 0.114L * B));
}

// Kernels as the matrices of their publications: rows dy = 0..2, columns
// dx = -2..2, the current pixel at row 0, column 2.
struct TMatrix {
  // Every weight of the matrix is divided by this; each divisor equals the sum of its matrix's
  // weights, e.g. 7 + 3 + 5 + 1 = 16.
  int32_t Divisor;
  // In row 0 only dx = +1 and +2 carry weight, so error only reaches pixels not yet thresholded.
  int32_t W[3][5];
};
// Indexed by Kind - 1; ReferenceDither uses no matrix for kinds outside 1..4.
const TMatrix Matrices[4] = {
    {16, {{0, 0, 0, 7, 0}, {0, 3, 5, 1, 0}, {0, 0, 0, 0, 0}}},
    {42, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}},
    {32, {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}}},
    {48, {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}}},
};

// The bits of the dithered picture, row by row.
std::vector<std::vector<bool>> ReferenceDither(TBitmap& B, uint8_t Kind) {
  const int32_t W = B.Width(), H = B.Height();
  std::vector<std::vector<int32_t>> L(H, std::vector<int32_t>(W));
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* P = B.ScanLine(Y) + 3 * X;
      // The bytes are stored blue, green, red, so P[2] is red and P[0] is blue.
      L[Y][X] = ReferenceGrey(P[2], P[1], P[0]);
    }
  std::vector<std::vector<bool>> Bits(H, std::vector<bool>(W));
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const int32_t V = L[Y][X];
      // A level above 127 gives a light bit; kinds outside 1..4 stop here and carry no error.
      Bits[Y][X] = V > 127;
      if (Kind < 1 || Kind > 4) continue;
      // The error is the level minus the output chosen, 255 or 0: 128 gives -127, and 100 gives
      // 100.
      const int32_t E = V > 127 ? V - 255 : V;
      const TMatrix& M = Matrices[Kind - 1];
      for (int32_t Dy = 0; Dy < 3; ++Dy)
        for (int32_t Dx = -2; Dx <= 2; ++Dx) {
          // Dy is never negative, so only the current and lower rows receive error; weights of 0
          // and targets past the picture's sides or bottom are skipped.
          if (M.W[Dy][Dx + 2] == 0 || X + Dx < 0 || X + Dx > W - 1 || Y + Dy > H - 1) continue;
          const float Wt = ToSingle(static_cast<long double>(M.W[Dy][Dx + 2]) / M.Divisor);
          int32_t& T = L[Y + Dy][X + Dx];
          // The weight is rounded to single, and the product plus the old level goes through
          // FloatToByte, so every updated level is rounded and limited to 0..255 before later
          // pixels read it.
          T = FloatToByte(static_cast<long double>(E) * Wt + T);
        }
    }
  return Bits;
}

std::vector<std::vector<bool>> BitsOf(TBitmap& B) {
  TBmpData1 D(B);
  std::vector<std::vector<bool>> Bits(B.Height(), std::vector<bool>(B.Width()));
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) Bits[Y][X] = D.GetBit(X, Y);
  return Bits;
}

// ---- grey levels ----

TEST(ToGray8, NeutralGreysKeepTheirLevelButFiveUnderExtendedSums) {
  auto B = MakeBitmap(256, 1);
  for (int32_t V = 0; V < 256; ++V) SetGrey(*B, V, 0, uint8_t(V));
  TBitmap* Same = B.get();
  ASSERT_TRUE(ToGray8(*B, {}));
  // The conversion works in place: the caller's object is kept and only its format changes.
  EXPECT_EQ(B.get(), Same);
  ASSERT_EQ(B->PixelFormat(), pf8bit);
  ASSERT_EQ(B->Width(), 256);
  int32_t DoubleMisses = 0;
  for (int32_t V = 0; V < 256; ++V) {
    // These five levels are expected one below their own value; every other grey keeps its level.
    const bool Lower = V == 63 || V == 126 || V == 215 || V == 229 || V == 252;
    EXPECT_EQ(B->ScanLine(0)[V], Lower ? V - 1 : V) << V;
    const double D = 0.299 * V + 0.587 * V + 0.114 * V;
    // Counts the levels that plain double arithmetic truncates wrongly; more than five misses show
    // that the conversion cannot be this double sum.
    DoubleMisses += static_cast<int32_t>(D) != V;
  }
  EXPECT_GT(DoubleMisses, 5);  // the double sum misses many more levels
}

TEST(ToGray8, GivesTheTruncatedWeightedSumOverAGreyRamp) {
  auto B = NoiseWithGreys(33, 9, 4);
  auto Source = CloneBitmap(*B);
  int32_t Calls = 0;
  // The callback counts calls, and the test expects none.
  ASSERT_TRUE(ToGray8(*B, [&Calls](int16_t, int16_t, int32_t) { return ++Calls; }));
  EXPECT_EQ(Calls, 0);
  ASSERT_EQ(B->PixelFormat(), pf8bit);
  ASSERT_EQ(B->Height(), 9);
  ASSERT_EQ(B->ColorTableLength(), 256);
  for (int32_t I = 0; I < 256; ++I) {
    const RGBQUAD Q = B->ColorTable()[I];
    EXPECT_TRUE(Q.rgbRed == I && Q.rgbGreen == I && Q.rgbBlue == I && Q.rgbReserved == 0) << I;
  }
  for (int32_t Y = 0; Y < 9; ++Y)
    for (int32_t X = 0; X < 33; ++X) {
      const uint8_t* P = Source->ScanLine(Y) + 3 * X;
      ASSERT_EQ(B->ScanLine(Y)[X], ReferenceGrey(P[2], P[1], P[0])) << X << "," << Y;
    }
  // Pure black and pure white must map to exactly 0 and 255.
  SetGrey(*Source, 0, 0, 0);
  SetGrey(*Source, 1, 0, 255);
  ASSERT_TRUE(ToGray8(*Source, {}));
  EXPECT_EQ(Source->ScanLine(0)[0], 0);
  EXPECT_EQ(Source->ScanLine(0)[1], 255);
}

TEST(ToGray8, TheIntegerFormsGiveTheExtendedLevelOfEveryColour) {
  // All 2^24 colours, a row of every green and blue per red, through the
  // plain form and (where the processor has it) the AVX2 form; the row's
  // length leaves a short tail for the AVX2 form's last pixels.
  const bool Avx2 = GreyAvx2Available();
  std::vector<uint8_t> Row(3 * 65536), Plain(65536), Wide(65536);
  int64_t Lower = 0;
  for (int32_t R = 0; R < 256; ++R) {
    for (int32_t I = 0; I < 65536; ++I) {
      Row[3 * I] = uint8_t(I);
      Row[3 * I + 1] = uint8_t(I >> 8);
      Row[3 * I + 2] = uint8_t(R);
    }
    GreyRowPlain(Row.data(), Plain.data(), 65536);
    if (Avx2) GreyRowAvx2(Row.data(), Wide.data(), 65536);
    for (int32_t I = 0; I < 65536; ++I) {
      const int32_t G = I >> 8, B = I & 255;
      const int32_t Want = ReferenceGrey(R, G, B);
      if (Plain[size_t(I)] != Want || (Avx2 && Wide[size_t(I)] != Want))
        FAIL() << "colour " << R << "," << G << "," << B << ": plain " << int(Plain[size_t(I)]) << ", wide "
               << int(Wide[size_t(I)]) << ", want " << Want;
      // The integer division is the exact truncated level, so this counts the colours whose
      // extended level falls below it.
      Lower += Want < (299 * R + 587 * G + 114 * B) / 1000;
    }
  }
  EXPECT_GT(Lower, 5);  // the table of exceptions is not empty: more colours than the five greys
}

TEST(ToGray8, ThePlainFormConvertsWhereAvx2IsNotAllowed) {
  // The flag holds for both ToGray8 and ErrorDiffuse below; it is set back before the pixel
  // checks, so a failing check there does not leave it off.
  SetGreyAvx2Allowed(false);
  auto B = NoiseWithGreys(29, 5, 17);
  auto Source = CloneBitmap(*B);
  ASSERT_TRUE(ToGray8(*B, {}));
  auto Dither = CloneBitmap(*Source);
  const auto Want = ReferenceDither(*Source, 1);
  ASSERT_TRUE(ErrorDiffuse(*Dither, 1));
  SetGreyAvx2Allowed(true);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 29; ++X) {
      const uint8_t* P = Source->ScanLine(Y) + 3 * X;
      ASSERT_EQ(B->ScanLine(Y)[X], ReferenceGrey(P[2], P[1], P[0])) << X << "," << Y;
    }
  EXPECT_EQ(BitsOf(*Dither), Want);
}

TEST(GreyAndDither, RefuseBitmapsThatAreNot24BitUntouched) {
  // For each format all three functions must refuse and leave the bitmap's object, format and
  // width as they were.
  for (TPixelFormat F : {pf8bit, pf32bit, pf1bit}) {
    auto B = MakeBitmap(3, 2, F);
    TBitmap* Same = B.get();
    EXPECT_FALSE(ToGray8(*B, {}));
    EXPECT_FALSE(ErrorDiffuse(*B, 1));
    EXPECT_FALSE(DitherPattern(*B, 10, 0, {}));
    EXPECT_EQ(B.get(), Same);
    EXPECT_EQ(B->PixelFormat(), F);
    EXPECT_EQ(B->Width(), 3);
  }
}

TEST(SetGrayPalette, LoadsTheTableAndDropsTheOldPalette) {
  auto B = MakeBitmap(2, 2, pf8bit);
  ASSERT_NE(B->GetPalette(), HPALETTE(0));  // the bitmap now owns a palette of its default table
  const int32_t Handles = PaletteHandleCount();
  std::array<RGBQUAD, 256> Table;
  for (int32_t I = 0; I < 256; ++I) Table[I] = RGBQUAD{uint8_t(255 - I), uint8_t(I / 2), uint8_t(I), 0};
  SetGrayPalette(*B, Table);
  // After the call the test expects one palette handle fewer than before.
  EXPECT_EQ(PaletteHandleCount(), Handles - 1);
  for (int32_t I = 0; I < 256; ++I) EXPECT_EQ(B->ColorTable()[I], Table[I]) << I;
  PALETTEENTRY E;
  // The fields of RGBQUAD run blue, green, red, so table entry 200 is blue 55 and red 200, as the
  // palette entry read back must show.
  ASSERT_EQ(GetPaletteEntries(B->GetPalette(), 200, 1, &E), 1u);  // a new palette of the new table
  EXPECT_EQ(E.peRed, 200);
  EXPECT_EQ(E.peBlue, 55);
}

// ---- error diffusion ----

TEST(ErrorDiffuse, OtherKindsThresholdAtLevel127) {
  auto B = MakeBitmap(4, 1);
  const uint8_t Levels[4] = {127, 128, 0, 255};
  // Kinds outside 1..4 only threshold: 127 is dark and 128 is light, with no error carried to the
  // neighbours.
  for (int32_t X = 0; X < 4; ++X) SetGrey(*B, X, 0, Levels[X]);
  for (uint8_t Kind : {0, 5, 7, 9, 255}) {
    auto C = CloneBitmap(*B);
    ASSERT_TRUE(ErrorDiffuse(*C, Kind));
    ASSERT_EQ(C->PixelFormat(), pf1bit);
    EXPECT_EQ(BitsOf(*C), (std::vector<std::vector<bool>>{{false, true, false, true}})) << int(Kind);
  }
}

TEST(ErrorDiffuse, FloydSteinbergCarriesTheErrorOfTheFirstOf2PixelsOf128) {
  auto B = MakeBitmap(2, 1);
  SetGrey(*B, 0, 0, 128);
  SetGrey(*B, 1, 0, 128);  // 128 - 127 x 7/16 = 72.4 -> 72: dark
  TBitmap* Same = B.get();
  ASSERT_TRUE(ErrorDiffuse(*B, 1));
  EXPECT_EQ(B.get(), Same);
  ASSERT_EQ(B->PixelFormat(), pf1bit);
  ASSERT_EQ(B->ColorTableLength(), 2);
  // Entry 1 is white, so a set bit is a light pixel.
  EXPECT_EQ(B->ColorTable()[1], (RGBQUAD{255, 255, 255, 0}));
  EXPECT_EQ(BitsOf(*B), (std::vector<std::vector<bool>>{{true, false}}));
}

TEST(ErrorDiffuse, EachKernelMatchesThePublishedMatrixOnEveryShape) {
  for (uint8_t Kind : {1, 2, 3, 4, 7}) {
    // The shapes cover a single pixel, a single column, a single row, and widths below and above
    // one byte of bits.
    for (auto [W, H] : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}, {8, 2}, {17, 4}, {33, 7}}) {
      auto B = NoiseWithGreys(W, H, uint32_t(Kind * 100 + W * 3 + H));
      const auto Want = ReferenceDither(*B, Kind);
      ASSERT_TRUE(ErrorDiffuse(*B, Kind));
      ASSERT_EQ(B->Width(), W);
      ASSERT_EQ(B->Height(), H);
      ASSERT_EQ(BitsOf(*B), Want) << "kind " << int(Kind) << " " << W << "x" << H;
    }
    // Widths 1 to 33 put a row's last pixel at every bit of its last byte, across four bytes.
    for (int32_t W = 1; W <= 33; ++W) {  // every bit position of a row's last byte
      auto B = NoiseWithGreys(W, 3, uint32_t(W * 11 + Kind));
      const auto Want = ReferenceDither(*B, Kind);
      ASSERT_TRUE(ErrorDiffuse(*B, Kind));
      ASSERT_EQ(BitsOf(*B), Want) << "kind " << int(Kind) << " width " << W;
    }
  }
}

// ---- dither pattern ----

TEST(DitherPattern, BrightensLightPixelsAndDarkensDarkOnes) {
  struct Case {
    uint8_t Grey;
    int32_t Amount;
    uint8_t Want;
  } const Cases[] = {
      {200, 10, 240}, {128, 7, 156}, {127, 5, 87}, {30, 10, 0}, {240, 10, 255}, {0, 10, 0}, {255, 10, 255},
      {90, 0, 90},
  };
  for (const Case& C : Cases) {
    auto B = MakeBitmap(1, 1);
    SetGrey(*B, 0, 0, C.Grey);
    std::vector<int32_t> Calls;
    TBitmap* Same = B.get();
    ASSERT_TRUE(DitherPattern(*B, C.Amount, 0, [&Calls](int16_t P, int16_t M, int32_t S) {
      Calls.insert(Calls.end(), {P, M, S});
      return 0;
    }));
    EXPECT_EQ(B.get(), Same);
    ASSERT_EQ(B->PixelFormat(), pf24bit);
    EXPECT_EQ(B->ScanLine(0)[1], C.Want) << int(C.Grey) << " amount " << C.Amount;
    // The callback must be called exactly once, with (0, 100, 50).
    EXPECT_EQ(Calls, (std::vector<int32_t>{0, 100, 50}));
  }
}

TEST(DitherPattern, IgnoresTheRangeAndFollowsTheStuckiMask) {
  auto B = NoiseWithGreys(13, 6, 21);
  auto Mask = CloneBitmap(*B);
  // The mask is computed with kind 2 on a copy, before the effect changes B.
  const auto Bits = ReferenceDither(*Mask, 2);
  const auto Before = Bytes(*B);
  // A narrow range: pixels outside it change all the same.
  ASSERT_TRUE(DitherPattern(*B, 5, rbHighLuminance | rcBluish << 4, {}));
  const auto After = Bytes(*B);
  for (int32_t Y = 0; Y < 6; ++Y)
    for (int32_t X = 0; X < 13; ++X)
      for (int32_t C = 0; C < 3; ++C) {
        const int32_t V = Before[3 * (Y * 13 + X) + C];
        // With amount 5, light pixels gain 20 and dark ones lose 40 in every channel, whatever the
        // range argument says.
        EXPECT_EQ(After[3 * (Y * 13 + X) + C], ClampToByte(Bits[Y][X] ? V + 20 : V - 40));
      }
}

}  // namespace
