// Flips, quarter turns, the turn by an angle and the vector direction: pixel
// mappings on small pictures, round trips, sizes of the turned box, the fill
// of uncovered pixels, and refusals that leave the picture alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/rotate_rows.h"
#include "platform/mathx.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

// Every row byte, for bitmaps of any format.
std::vector<uint8_t> RowBytes(TBitmap& B) {
  std::vector<uint8_t> Out;
  for (int32_t Y = 0; Y < B.Height(); ++Y) Out.insert(Out.end(), B.ScanLine(Y), B.ScanLine(Y) + B.RowBytes());
  return Out;
}

TEST(FlipBitmap, MirrorsEachDirectionAndTwiceGivesThePictureBack) {
  for (int32_t W : {1, 2, 5, 8})
    for (int32_t H : {1, 3, 9}) {
      auto B = RandomPicture(W, H, 7 * W + H);
      auto Orig = CloneBitmap(*B);
      ASSERT_TRUE(FlipBitmap(*B, true, nullptr));
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) ASSERT_EQ(GetPixel(*B, W - 1 - X, Y), GetPixel(*Orig, X, Y));
      ASSERT_TRUE(FlipBitmap(*B, true, nullptr));
      EXPECT_EQ(Bytes(*B), Bytes(*Orig));
      ASSERT_TRUE(FlipBitmap(*B, false, nullptr));
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) ASSERT_EQ(GetPixel(*B, X, H - 1 - Y), GetPixel(*Orig, X, Y));
      ASSERT_TRUE(FlipBitmap(*B, false, nullptr));
      EXPECT_EQ(Bytes(*B), Bytes(*Orig));
    }
}

TEST(FlipBitmap, OnlyTheLeftToRightMirrorReportsProgress) {
  auto B = RandomPicture(4, 16, 1);
  int32_t Calls = 0;
  auto Count = [&](int16_t, int16_t, int32_t S) {
    EXPECT_EQ(S, 9);
    return ++Calls;
  };
  FlipBitmap(*B, true, Count);
  EXPECT_EQ(Calls, 7);  // rows 2, 4, ..., 14
  Calls = 0;
  FlipBitmap(*B, false, Count);
  EXPECT_EQ(Calls, 0);
}

TEST(RotateBitmap90, MapsCornersAndFourTurnsGiveThePictureBack) {
  auto B = RandomPicture(3, 2, 3);
  auto Orig = CloneBitmap(*B);
  ASSERT_TRUE(RotateBitmap90(*B, true, nullptr));
  ASSERT_EQ(B->Width(), 2);
  ASSERT_EQ(B->Height(), 3);
  // Clockwise: N(H - 1 - y, x) = source(x, y).
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(GetPixel(*B, 1 - Y, X), GetPixel(*Orig, X, Y));
  EXPECT_EQ(GetPixel(*B, 1, 0), GetPixel(*Orig, 0, 0));

  auto C = CloneBitmap(*Orig);
  ASSERT_TRUE(RotateBitmap90Quiet(*C, false));
  // Counter-clockwise: N(y, W - 1 - x) = source(x, y).
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(GetPixel(*C, Y, 2 - X), GetPixel(*Orig, X, Y));

  for (bool Clockwise : {true, false}) {
    auto D = RandomPicture(5, 7, 11);
    auto Start = CloneBitmap(*D);
    for (int I = 0; I < 4; ++I) ASSERT_TRUE(RotateBitmap90(*D, Clockwise, nullptr));
    EXPECT_EQ(Bytes(*D), Bytes(*Start));
    RotateBitmap90(*D, Clockwise, nullptr);
    RotateBitmap90Quiet(*D, !Clockwise);
    EXPECT_EQ(Bytes(*D), Bytes(*Start));
  }
}

TEST(RotateBitmap90, ReportsByTheSourceRows) {
  // 4 source rows: one report, at row 0 (40 target rows would give 7).
  auto B = RandomPicture(40, 4, 2);
  int32_t Calls = 0;
  RotateBitmap90(*B, true, [&](int16_t, int16_t, int32_t) { return ++Calls; });
  EXPECT_EQ(Calls, 1);
}

TEST(Geometry, RefusesOtherFormatsAndLeavesThemAlone) {
  auto B = MakeBitmap(4, 3, pf8bit);
  auto Before = RowBytes(*B);
  EXPECT_FALSE(FlipBitmap(*B, true, nullptr));
  EXPECT_FALSE(RotateBitmap90(*B, true, nullptr));
  EXPECT_FALSE(RotateBitmap90Quiet(*B, false));
  EXPECT_FALSE(RotateByAngle(*B, clWhite, 10));
  EXPECT_EQ(B->Width(), 4);
  EXPECT_EQ(B->PixelFormat(), pf8bit);
  EXPECT_EQ(RowBytes(*B), Before);
}

TEST(RotateByAngle, ZeroDegreesCopiesThePictureAndAddsAFilledRowAndColumn) {
  auto B = RandomPicture(6, 4, 5);
  auto Orig = CloneBitmap(*B);
  ASSERT_TRUE(RotateByAngle(*B, RGB(10, 20, 30), 0));
  ASSERT_EQ(B->Width(), 7);
  ASSERT_EQ(B->Height(), 5);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 7; ++X) {
      const TRGB Want = (X < 6 && Y < 4) ? GetPixel(*Orig, X, Y) : TRGB{10, 20, 30};
      ASSERT_EQ(GetPixel(*B, X, Y), Want) << X << "," << Y;
    }
}

TEST(RotateByAngle, SizesOfTheTurnedBox) {
  struct Case {
    float Degrees;
    int32_t W, H;
    int32_t SrcW = 100, SrcH = 50;
  };
  // 40 x 39 by -3.7 degrees: with the corners computed in float the height
  // would round to 42; formed in extended and rounded once it is 43.
  for (const Case& C : {Case{90, 51, 101}, Case{10, 108, 68}, Case{-10, 108, 68}, Case{45, 107, 107},
                        Case{180, 101, 51}, Case{-3.7f, 43, 43, 40, 39}}) {
    auto B = RandomPicture(C.SrcW, C.SrcH, 9);
    ASSERT_TRUE(RotateByAngle(*B, clWhite, C.Degrees));
    EXPECT_EQ(B->Width(), C.W) << C.Degrees;
    EXPECT_EQ(B->Height(), C.H) << C.Degrees;
  }
}

TEST(RotateByAngle, NinetyDegreesTurnsClockwise) {
  auto B = RandomPicture(5, 3, 4);
  auto Turned = CloneBitmap(*B);
  RotateBitmap90Quiet(*Turned, true);
  ASSERT_TRUE(RotateByAngle(*B, clBlack, 90));
  ASSERT_EQ(B->Width(), 4);
  ASSERT_EQ(B->Height(), 6);
  // The single-precision cosine leaves the samples a hair off the grid;
  // the turned picture still reads within one level.
  int32_t Matched = 0;
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 3; ++X) {
      const TRGB A = GetPixel(*Turned, X, Y);
      for (int32_t DX = 0; DX <= 1; ++DX) {
        const TRGB P = GetPixel(*B, X + DX, Y);
        if (std::abs(P.R - A.R) <= 1 && std::abs(P.G - A.G) <= 1 && std::abs(P.B - A.B) <= 1) {
          ++Matched;
          break;
        }
      }
    }
  EXPECT_EQ(Matched, 15);
}

TEST(RotateByAngle, CornersTakeTheFillAndEdgesShadeIntoIt) {
  auto B = Filled(100, 50, {255, 255, 255});
  ASSERT_TRUE(RotateByAngle(*B, clBlack, 10));
  ASSERT_EQ(B->Width(), 108);
  const int32_t W = B->Width(), H = B->Height();
  for (TPoint P : {Point(0, 0), Point(W - 1, 0), Point(0, H - 1), Point(W - 1, H - 1)})
    EXPECT_EQ(GetPixel(*B, P.X, P.Y), (TRGB{0, 0, 0}));
  EXPECT_EQ(GetPixel(*B, W / 2, H / 2), (TRGB{255, 255, 255}));
  // Along the middle row the picture's left edge goes from black to white
  // through at most one blended pixel.
  int32_t Grey = 0;
  for (int32_t X = 0; X < W / 2; ++X) {
    const uint8_t V = GetPixel(*B, X, H / 2).R;
    if (V != 0 && V != 255) ++Grey;
  }
  EXPECT_LE(Grey, 1);
  for (int32_t X = 0; X < W / 2; ++X) {
    const TRGB P = GetPixel(*B, X, H / 2);
    EXPECT_TRUE(P.R == P.G && P.G == P.B);
  }
}

TEST(RotateByAngle, NonFiniteAngleIsRefused) {
  auto B = RandomPicture(4, 4, 1);
  auto Before = Bytes(*B);
  EXPECT_FALSE(RotateByAngle(*B, clWhite, std::nanf("")));
  EXPECT_FALSE(RotateByAngle(*B, clWhite, INFINITY));
  EXPECT_EQ(B->Width(), 4);
  EXPECT_EQ(Bytes(*B), Before);
}

// The straightforward form of the turn by an angle, from the rule: a
// bordered copy of the picture in the fill colour, then per result pixel the
// position, the inside test and the bilinear sample, every value formed in
// extended precision and rounded to single once where it is stored. Every
// faster path must give its bytes.
uint8_t ReferenceChannel(uint8_t A, uint8_t B, uint8_t C, uint8_t D, float FX, float FY) {
  const long double GX = 1.0L - FX, GY = 1.0L - FY;
  const float Top = ToSingle(A * GX + B * static_cast<long double>(FX));
  const float Bottom = ToSingle(C * GX + D * static_cast<long double>(FX));
  return FloatToByte(Top * GY + Bottom * static_cast<long double>(FY));
}

std::unique_ptr<TBitmap> ReferenceRotate(TBitmap& Src, TColor Fill, float Degrees) {
  const int32_t W = Src.Width(), H = Src.Height();
  const float DegToRad = 0.017453292f;
  const long double Back = -static_cast<long double>(Degrees) * DegToRad;
  const float C0 = ToSingle(cosl(Back)), S0 = ToSingle(sinl(Back));
  const float CX[4] = {0, float(W), float(W), 0}, CY[4] = {0, 0, float(H), float(H)};
  float MinX = 100000, MinY = 100000, MaxX = -100000, MaxY = -100000;
  for (int I = 0; I < 4; ++I) {
    const float X = ToSingle(static_cast<long double>(CX[I]) * C0 + static_cast<long double>(CY[I]) * S0);
    const float Y = ToSingle(-static_cast<long double>(CX[I]) * S0 + static_cast<long double>(CY[I]) * C0);
    MinX = std::min(MinX, X), MaxX = std::max(MaxX, X), MinY = std::min(MinY, Y), MaxY = std::max(MaxY, Y);
  }
  const int32_t NewW = int32_t(Round(static_cast<long double>(MaxX) - MinX + 1));
  const int32_t NewH = int32_t(Round(static_cast<long double>(MaxY) - MinY + 1));
  const long double Fwd = static_cast<long double>(Degrees) * DegToRad;
  const float C = ToSingle(cosl(Fwd)), S = ToSingle(sinl(Fwd));
  const TRGB FillRGB{GetRValue(Fill), GetGValue(Fill), GetBValue(Fill)};

  auto E = MakeBitmap(W + 2, H + 2);
  for (int32_t Y = 0; Y < H + 2; ++Y)
    for (int32_t X = 0; X < W + 2; ++X)
      SetPixel(*E, X, Y, (X >= 1 && X <= W && Y >= 1 && Y <= H) ? GetPixel(Src, X - 1, Y - 1) : FillRGB);
  auto R = MakeBitmap(NewW, NewH);
  for (int32_t Y = 0; Y < NewH; ++Y)
    for (int32_t X = 0; X < NewW; ++X) SetPixel(*R, X, Y, FillRGB);

  for (int32_t Y = 0; Y < NewH; ++Y) {
    const float V = ToSingle(static_cast<long double>(Y) + MinY);
    for (int32_t X = 0; X < NewW; ++X) {
      const float U = ToSingle(static_cast<long double>(X) + MinX);
      const float SX = ToSingle(static_cast<long double>(U) * C + static_cast<long double>(V) * S);
      const float SY = ToSingle(-static_cast<long double>(U) * S + static_cast<long double>(V) * C);
      const int64_t IX = int64_t(std::floor(SX)), IY = int64_t(std::floor(SY));
      const int64_t KX = int64_t(std::ceil(SX)), KY = int64_t(std::ceil(SY));
      const bool CeilIn = KX >= 0 && KX < W && KY >= 0 && KY < H;
      const bool FloorIn = IX >= 0 && IX < W && IY >= 0 && IY < H;
      if (!CeilIn && !FloorIn) continue;
      const float FX = ToSingle(static_cast<long double>(SX) - IX);
      const float FY = ToSingle(static_cast<long double>(SY) - IY);
      const uint8_t* T0 = E->ScanLine(int32_t(IY + 1)) + 3 * (IX + 1);
      const uint8_t* T1 = E->ScanLine(int32_t(IY + 2)) + 3 * (IX + 1);
      uint8_t* P = R->ScanLine(Y) + 3 * X;
      for (int Ch = 2; Ch >= 0; --Ch) P[Ch] = ReferenceChannel(T0[Ch], T0[Ch + 3], T1[Ch], T1[Ch + 3], FX, FY);
    }
  }
  return R;
}

// Runs Body with each form the turn can take on this processor (AVX2 where
// it has it, then SSE2), naming it; the default is restored afterwards.
void ForEachRotatePath(const std::function<void(const std::string&)>& Body) {
  if (RotateAvx2Available()) Body("avx2");
  SetRotateAvx2Allowed(false);
  Body("sse2");
  SetRotateAvx2Allowed(true);
}

// Turns Picture both ways and compares size and bytes.
void ExpectSameAsReference(TBitmap& Picture, TColor Fill, float Degrees, const std::string& What) {
  auto Want = ReferenceRotate(Picture, Fill, Degrees);
  auto Got = CloneBitmap(Picture);
  ASSERT_TRUE(RotateByAngle(*Got, Fill, Degrees)) << What;
  ASSERT_EQ(Got->Width(), Want->Width()) << What;
  ASSERT_EQ(Got->Height(), Want->Height()) << What;
  for (int32_t Y = 0; Y < Want->Height(); ++Y)
    for (int32_t X = 0; X < Want->Width(); ++X)
      ASSERT_EQ(GetPixel(*Got, X, Y), GetPixel(*Want, X, Y)) << What << " at " << X << "," << Y;
}

TEST(RotateByAngle, EveryPathMatchesTheStraightforwardFormOnSmallPictures) {
  // Zero and quarter turns (sine or cosine a hair off zero), tiny angles
  // (positions on or next to the grid), both sides of 45 degrees, and the
  // far quadrants; widths and heights 1 to 33 each way.
  const float Angles[] = {0, 90, -90, 180, 13, -13, 45, 44.99f, -45.01f, 1e-4f, -3e-7f, 1e-30f, 3.7f, 135, 271.3f};
  ForEachRotatePath([&](const std::string& Path) {
    uint32_t Seed = 1;
    for (auto [W, H] : CompareSizes())
      for (bool Tall : {false, true})
        for (float D : Angles) {
          auto P = Tall ? RandomPicture(H, W, ++Seed) : RandomPicture(W, H, ++Seed);
          const TColor Fill = Seed % 2 ? clWhite : RGB(10, 200, 30);
          ExpectSameAsReference(*P, Fill, D,
                                Path + " " + std::to_string(P->Width()) + "x" + std::to_string(P->Height()) + " by " +
                                    std::to_string(D));
          if (HasFatalFailure()) return;
        }
  });
}

TEST(RotateByAngle, EveryPathMatchesTheStraightforwardFormOnLargerPictures) {
  // Long inner spans with flat areas, edges and noise: most pixels take the
  // vector forms, a few their hand-back to the exact form.
  const float Angles[] = {13, -13, 30, 44.99f, 60, 90, 0.001f, -0.5f, 179.5f, 200, -100};
  ForEachRotatePath([&](const std::string& Path) {
    for (float D : Angles) {
      ExpectSameAsReference(*SmoothPicture(161, 97, 3), clWhite, D, Path + " smooth by " + std::to_string(D));
      ExpectSameAsReference(*RandomPicture(120, 80, 4), RGB(0, 0, 0), D, Path + " noise by " + std::to_string(D));
      if (HasFatalFailure()) return;
    }
  });
}

TEST(RotateByAngle, LongPicturesWithLargeCoordinatesMatchTheStraightforwardForm) {
  // Positions past 16384, where the single grid is 2^-9 and coarser, and
  // rows whose inner span runs the whole picture.
  ForEachRotatePath([&](const std::string& Path) {
    auto Wide = SmoothPicture(24000, 3, 5);
    for (float D : {0.01f, -0.03f}) ExpectSameAsReference(*Wide, RGB(1, 2, 3), D, Path + " wide by " + std::to_string(D));
    auto Tall = SmoothPicture(3, 24000, 6);
    for (float D : {0.02f, 90.01f}) ExpectSameAsReference(*Tall, clWhite, D, Path + " tall by " + std::to_string(D));
  });
}

// A vector form run directly on one inner span of eight columns, with
// positions and taps the test sets: sx = u x C + VS, sy = VC (C = 1, S = 0),
// all within [0, W - 2) x [0, H - 1).
struct TSpanRun {
  std::unique_ptr<TBitmap> Source = MakeBitmap(10, 4);
  float U[8] = {1, 2, 3, 4, 5, 6, 6.25f, 6.5f};
  double VS = 0, VC = 1.25;
  uint8_t Out[24] = {};
  std::vector<int32_t> Redo;

  void Run(bool Avx2) {
    int32_t List[16];
    TRotateSpan K{};
    K.U = U;
    K.C = 1;
    K.NegS = 0;
    K.VS = VS;
    K.VC = VC;
    K.Src = Source->ScanLine(0);
    K.Stride = Source->RowBytes();
    K.Out = Out;
    K.Redo = List;
    if (Avx2)
      RotateSpanAvx2(K, 0, 8);
    else
      RotateSpanSse2(K, 0, 8);
    Redo.assign(List, List + K.RedoCount);
  }
  bool HandedBack(int32_t X) const { return std::find(Redo.begin(), Redo.end(), X) != Redo.end(); }
};

void ForEachSpanForm(const std::function<void(bool, const std::string&)>& Body) {
  if (RotateAvx2Available()) Body(true, "avx2");
  Body(false, "sse2");
}

TEST(RotateSpan, HandsBackPositionsWhoseDoubleSumLiesNearAMidpointBetweenSingles) {
  // u = 1 plus VS: 1 + 2^-24 is the midpoint between the singles 1 and
  // 1 + 2^-23; the double sum is trusted from three units (2^-52) away.
  struct Case {
    double Units;
    bool Back;
  };
  ForEachSpanForm([](bool Avx2, const std::string& Path) {
    for (Case C : {Case{0, true}, Case{2, true}, Case{-2, true}, Case{3, false}, Case{-3, false}}) {
      TSpanRun Run;
      Run.VS = 0x1p-24 + C.Units * 0x1p-52;
      Run.Run(Avx2);
      EXPECT_EQ(Run.HandedBack(0), C.Back) << Path << " " << C.Units;
      // The whole group goes back with it: its taps were not read.
      if (C.Back) {
        EXPECT_TRUE(Run.HandedBack(3)) << Path;
      }
      EXPECT_EQ(Run.HandedBack(7), C.Back && Avx2) << Path << " " << C.Units;
    }
    TSpanRun Zero;  // sx = 0 exactly: too small for the bit pattern
    Zero.U[0] = 0;
    Zero.Run(Avx2);
    EXPECT_TRUE(Zero.HandedBack(0)) << Path;
  });
}

TEST(RotateSpan, HandsBackChannelValuesNearAHalfAndWritesTheRest) {
  ForEachSpanForm([](bool Avx2, const std::string& Path) {
    TSpanRun Run;
    Run.VC = 1;  // row 1, fy = 0
    for (int32_t X = 0; X < 8; ++X)
      for (int32_t Y = 1; Y <= 2; ++Y) SetPixel(*Run.Source, X, Y, X % 2 ? TRGB{1, 1, 1} : TRGB{0, 0, 0});
    // Between taps 0 and 1: v = fx. At 0.5 - 2^-14 it is no longer trusted.
    Run.U[0] = 2.5f;
    Run.U[1] = 2 + (0.5f - 0x1p-14f);
    Run.U[2] = 2 + (0.5f - 0x1p-13f);
    Run.U[3] = 4.75f;
    Run.Run(Avx2);
    EXPECT_TRUE(Run.HandedBack(0)) << Path;
    EXPECT_TRUE(Run.HandedBack(1)) << Path;
    EXPECT_FALSE(Run.HandedBack(2)) << Path;
    EXPECT_FALSE(Run.HandedBack(3)) << Path;
    // Columns kept are written: 0.4998... rounds to 0, 0.75 to 1.
    EXPECT_EQ(Run.Out[3 * 2], 0) << Path;
    EXPECT_EQ(Run.Out[3 * 3 + 2], 1) << Path;
    EXPECT_EQ(Run.Out[3 * 4 + 1], 1) << Path;  // u = 5 lies on tap 5
  });
}

TEST(RotateSpan, HandsBackAValueThatSinglePrecisionRoundsTheWrongWay) {
  // Taps 228, 141 over 200, 156 at fx = 0x1.8aep-5, fy = 0x1.b87fp-1: in
  // single precision the value comes out as 201.5 exactly and rounds to 202,
  // while the exact form's value is 201.499993 and gives 201.
  const float FX = 0x1.8aep-5f, FY = 0x1.b87fp-1f;
  ASSERT_EQ(ReferenceChannel(228, 141, 200, 156, FX, FY), 201);
  ForEachSpanForm([&](bool Avx2, const std::string& Path) {
    TSpanRun Run;
    SetPixel(*Run.Source, 1, 1, {228, 228, 228});
    SetPixel(*Run.Source, 2, 1, {141, 141, 141});
    SetPixel(*Run.Source, 1, 2, {200, 200, 200});
    SetPixel(*Run.Source, 2, 2, {156, 156, 156});
    Run.U[0] = 1 + FX;
    Run.VC = 1.0 + FY;
    Run.Run(Avx2);
    EXPECT_EQ(Run.Out[0], 202) << Path;  // what the single-precision value gives
    EXPECT_TRUE(Run.HandedBack(0)) << Path;
  });
}

TEST(VectorAngle, QuadrantsAndAxes) {
  struct Case {
    float X, Y, Degrees;
  };
  for (const Case& C : {Case{1, 0, 360}, Case{0, 1, 90}, Case{-1, 0, 180}, Case{0, -1, 270}, Case{1, 1, 45},
                        Case{-1, 1, 135}, Case{-1, -1, 225}, Case{1, -1, 315}, Case{5, 0, 360}, Case{0, 0, 0}})
    EXPECT_NEAR(VectorAngle(C.X, C.Y), C.Degrees, 1e-4) << C.X << "," << C.Y;
  EXPECT_EQ(VectorAngle(1, 0), 360.0f);
  EXPECT_EQ(VectorAngle(0, 1), 90.0f);
}

}  // namespace
