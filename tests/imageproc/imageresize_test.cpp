// Resamplers: sampling geometry and the tap rule at the edges, the kernels'
// known values, rounding points, refusals, progress spacing, the double
// members against their x87 twins, every vector path against the baseline,
// and the area-integrating resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "imageproc/imageresize/imageresize.h"
#include "imagelib/BigBitmap/BigBitmap.h"
#include "tests/imageproc/neighbourhood_fixtures.h"
#include "platform/graphics.h"

namespace {

using nbtest::GetPixel;
using nbtest::Bytes;
using nbtest::MakeBitmap;
using nbtest::SetPixel;
using nbtest::TRGB;

using nbtest::RandomPicture;

// A picture whose rows are all Row (grey levels, one per column).
std::unique_ptr<TBitmap> RowsOf(const std::vector<uint8_t>& Row, int32_t H) {
  auto B = MakeBitmap(static_cast<int32_t>(Row.size()), H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (size_t X = 0; X < Row.size(); ++X) SetPixel(*B, static_cast<int32_t>(X), Y, {Row[X], Row[X], Row[X]});
  return B;
}

std::unique_ptr<TBitmap> Copy(TBitmap& B) {
  auto C = std::make_unique<TBitmap>();
  C->Assign(&B);
  return C;
}

struct TCall {
  int16_t Position, Max;
  int32_t Step;
  bool operator==(const TCall&) const = default;
};

void PrintTo(const TCall& C, std::ostream* Os) { *Os << "(" << C.Position << "," << C.Max << "," << C.Step << ")"; }

// The interpolating members behind one signature; the quiet ones drop the
// callback, the cubic ones take Kind.
using TMember = std::function<bool(TBitmap&, int32_t, int32_t, TProgressCallback)>;

struct TNamedMember {
  const char* Name;
  TMember Run;
};

std::vector<TNamedMember> Members(CubicKernelKind Kind = 2) {
  return {
      {"Lanczos", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleLanczos(B, W, H, P); }},
      {"LanczosQuiet", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleLanczosQuiet(B, W, H); }},
      {"Cubic", [Kind](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleCubic(B, W, H, Kind, P); }},
      {"CubicQuiet",
       [Kind](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleCubicQuiet(B, W, H, Kind); }},
      {"CubicSSE2",
       [Kind](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleCubicSSE2(B, W, H, Kind, P); }},
      {"CubicQuietSSE2",
       [Kind](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleCubicQuietSSE2(B, W, H, Kind); }},
      {"Bilinear", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleBilinear(B, W, H, 1, P); }},
      {"BilinearSSE2",
       [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleBilinearSSE2(B, W, H, 1, P); }},
  };
}

std::vector<TNamedMember> CubicMembers(CubicKernelKind Kind) {
  std::vector<TNamedMember> All = Members(Kind), Out;
  for (auto& M : All)
    if (std::string(M.Name).rfind("Cubic", 0) == 0) Out.push_back(M);
  return Out;
}

std::vector<TNamedMember> BilinearMembers() {
  std::vector<TNamedMember> All = Members(), Out;
  for (auto& M : All)
    if (std::string(M.Name).rfind("Bilinear", 0) == 0) Out.push_back(M);
  return Out;
}

// Runs every test body once on each vector path, then restores the choice.
class ResampleOnEveryPath : public ::testing::TestWithParam<TResampleVectorPath> {
 protected:
  void SetUp() override { SetResampleVectorPath(GetParam()); }
  void TearDown() override { SetResampleVectorPath(rvpAuto); }
};

std::string PathName(const ::testing::TestParamInfo<TResampleVectorPath>& Info) {
  return Info.param == rvpAVX2 ? "AVX2" : "SSE2";
}

// Rounds an exact value Num / Den to nearest with ties to even, limited to
// 0..255.
int ExactByte(int64_t Num, int64_t Den) {
  const long double V = static_cast<long double>(Num) / Den;
  if (V <= 0) return 0;
  if (V >= 255) return 255;
  return static_cast<int>(std::nearbyint(V));
}

// ---- frame: refusals, same size, untouched on refusal ----

TEST(ResampleFrame, OtherPixelFormatsAreRefusedUntouchedWithoutProgress) {
  for (const TNamedMember& M : Members()) {
    auto B = MakeBitmap(4, 4, pf8bit);
    const std::vector<uint8_t> Before = Bytes(*B);
    int Calls = 0;
    EXPECT_FALSE(M.Run(*B, 8, 8, [&](int16_t, int16_t, int32_t) { return ++Calls; })) << M.Name;
    EXPECT_EQ(B->PixelFormat(), pf8bit) << M.Name;
    EXPECT_EQ(B->Width(), 4) << M.Name;
    EXPECT_EQ(Bytes(*B), Before) << M.Name;
    EXPECT_EQ(Calls, 0) << M.Name;
  }
}

TEST(ResampleFrame, TargetsBelowOnePixelAndEmptySourcesAreRefused) {
  for (const TNamedMember& M : Members()) {
    auto B = RandomPicture(3, 3, 1);
    const std::vector<uint8_t> Before = Bytes(*B);
    EXPECT_FALSE(M.Run(*B, 0, 5, {})) << M.Name;
    EXPECT_FALSE(M.Run(*B, 5, -1, {})) << M.Name;
    EXPECT_EQ(Bytes(*B), Before) << M.Name;
    auto Empty = MakeBitmap(0, 0);
    EXPECT_FALSE(M.Run(*Empty, 5, 5, {})) << M.Name;
  }
}

TEST(ResampleFrame, SameSizeReturnsTrueUnchangedWithoutProgress) {
  for (const TNamedMember& M : Members()) {
    auto B = RandomPicture(7, 5, 2);
    const std::vector<uint8_t> Before = Bytes(*B);
    TBitmap* Identity = B.get();
    int Calls = 0;
    EXPECT_TRUE(M.Run(*B, 7, 5, [&](int16_t, int16_t, int32_t) { return ++Calls; })) << M.Name;
    EXPECT_EQ(B.get(), Identity);
    EXPECT_EQ(Bytes(*B), Before) << M.Name;
    EXPECT_EQ(Calls, 0) << M.Name;
  }
}

TEST(ResampleFrame, CubicKindsOtherThanTwoAndFourAreRefusedUntouched) {
  for (CubicKernelKind Kind : {0, 1, 3, 5, 255})
    for (const TNamedMember& M : CubicMembers(Kind)) {
      auto B = RandomPicture(5, 4, 3);
      const std::vector<uint8_t> Before = Bytes(*B);
      int Calls = 0;
      EXPECT_FALSE(M.Run(*B, 10, 8, [&](int16_t, int16_t, int32_t) { return ++Calls; })) << M.Name << " kind " << int(Kind);
      EXPECT_EQ(B->Width(), 5);
      EXPECT_EQ(Bytes(*B), Before);
      EXPECT_EQ(Calls, 0);
    }
}

TEST(ResampleFrame, TheCallersBitmapObjectReceivesTheNewSize) {
  for (const TNamedMember& M : Members()) {
    auto B = RandomPicture(6, 4, 4);
    TBitmap* Identity = B.get();
    ASSERT_TRUE(M.Run(*B, 13, 9, {})) << M.Name;
    EXPECT_EQ(B.get(), Identity);
    EXPECT_EQ(B->Width(), 13) << M.Name;
    EXPECT_EQ(B->Height(), 9) << M.Name;
    EXPECT_EQ(B->PixelFormat(), pf24bit) << M.Name;
  }
}

// ---- geometry and the tap rule ----

TEST_P(ResampleOnEveryPath, HalvingTakesSourcePixelTwoXTwoYWithEveryKernel) {
  // Every fraction is 0: the centre tap's weight is 1 and the others' are 0
  // (Lanczos: too small to move a level after normalisation).
  for (CubicKernelKind Kind : {2, 4})
    for (const TNamedMember& M : Members(Kind)) {
      auto Source = RandomPicture(16, 10, 5);
      auto B = Copy(*Source);
      ASSERT_TRUE(M.Run(*B, 8, 5, {})) << M.Name;
      for (int32_t Y = 0; Y < 5; ++Y)
        for (int32_t X = 0; X < 8; ++X)
          ASSERT_EQ(GetPixel(*B, X, Y), GetPixel(*Source, 2 * X, 2 * Y)) << M.Name << " kind " << int(Kind) << " at " << X << "," << Y;
    }
}

TEST_P(ResampleOnEveryPath, AOnePixelWideSourceGivesEqualColumns) {
  for (const TNamedMember& M : Members()) {
    auto B = RandomPicture(1, 6, 6);
    ASSERT_TRUE(M.Run(*B, 9, 11, {})) << M.Name;
    for (int32_t Y = 0; Y < 11; ++Y)
      for (int32_t X = 1; X < 9; ++X) ASSERT_EQ(GetPixel(*B, X, Y), GetPixel(*B, 0, Y)) << M.Name << " row " << Y;
  }
}

TEST_P(ResampleOnEveryPath, EnlargingByWholeFactorsKeepsTheSampledSourcePixels) {
  // Target (3x, 2y) has both fractions 0 and samples source (x, y) exactly.
  for (const TNamedMember& M : Members()) {
    auto Source = RandomPicture(5, 4, 7);
    auto B = Copy(*Source);
    ASSERT_TRUE(M.Run(*B, 15, 8, {})) << M.Name;
    for (int32_t Y = 0; Y < 4; ++Y)
      for (int32_t X = 0; X < 5; ++X) ASSERT_EQ(GetPixel(*B, 3 * X, 2 * Y), GetPixel(*Source, X, Y)) << M.Name;
  }
}

// Doubling the width at the same height: even columns copy x / 2, odd ones
// sit halfway (d = 0.5). Kind 2 gives (-a + 5b + 5c - d) / 8 inside, kind 4
// (-a + 9b + 9c - d) / 16; column 1 reads column 0 for its tap c - 1 (not an
// edge clamp of -1: the centre itself), and the last column reads c for the
// taps c + 1 and c + 2: 1.125 p(c) - 0.125 p(c - 1).
TEST_P(ResampleOnEveryPath, CubicDoublingFollowsTheHalfwayWeightsAndTheCentreTapRule) {
  // Values chosen so that no kind-4 result is an exact tie (its k = -1/6 is
  // not exact in binary, so a tie would be decided by the rounding of k).
  const std::vector<uint8_t> Row = {10, 200, 30, 90, 251, 0, 120, 77, 255, 3};
  const int32_t N = static_cast<int32_t>(Row.size());
  auto P = [&](int32_t I) -> int64_t { return Row[static_cast<size_t>(I)]; };
  for (CubicKernelKind Kind : {2, 4})
    for (const TNamedMember& M : CubicMembers(Kind)) {
      auto B = RowsOf(Row, 3);
      ASSERT_TRUE(M.Run(*B, 2 * N, 3, {})) << M.Name;
      for (int32_t X = 0; X < 2 * N; ++X) {
        const int32_t C = X / 2;
        int Expected;
        if (X % 2 == 0) {
          Expected = Row[static_cast<size_t>(C)];
        } else if (C == N - 1) {  // taps c + 1, c + 2 read c
          Expected = Kind == 2 ? ExactByte(9 * P(C) - P(C - 1), 8) : ExactByte(17 * P(C) - P(C - 1), 16);
        } else if (C == N - 2) {  // tap c + 2 reads c
          Expected = Kind == 2 ? ExactByte(-P(C - 1) + 4 * P(C) + 5 * P(C + 1), 8)
                               : ExactByte(-P(C - 1) + 8 * P(C) + 9 * P(C + 1), 16);
        } else if (C == 0) {  // tap c - 1 reads c
          Expected = Kind == 2 ? ExactByte(4 * P(0) + 5 * P(1) - P(2), 8) : ExactByte(8 * P(0) + 9 * P(1) - P(2), 16);
        } else {
          Expected = Kind == 2 ? ExactByte(-P(C - 1) + 5 * P(C) + 5 * P(C + 1) - P(C + 2), 8)
                               : ExactByte(-P(C - 1) + 9 * P(C) + 9 * P(C + 1) - P(C + 2), 16);
        }
        for (int32_t Y = 0; Y < 3; ++Y)
          ASSERT_EQ(GetPixel(*B, X, Y).G, Expected) << M.Name << " kind " << int(Kind) << " column " << X;
      }
    }
}

TEST_P(ResampleOnEveryPath, CubicStepsAtTheRightEdgeAreLimited) {
  struct TCase {
    std::vector<uint8_t> Row;
    int Last;  // the last target column
  };
  const TCase Cases[] = {
      {{0, 0, 0, 255}, 255},  // 286.875 limited
      {{255, 255, 255, 0}, 0},  // -31.875 limited
  };
  for (const TCase& C : Cases)
    for (const TNamedMember& M : CubicMembers(2)) {
      auto B = RowsOf(C.Row, 2);
      ASSERT_TRUE(M.Run(*B, 8, 2, {})) << M.Name;
      EXPECT_EQ(GetPixel(*B, 7, 0).R, C.Last) << M.Name;
      EXPECT_EQ(GetPixel(*B, 7, 1).B, C.Last) << M.Name;
    }
}

TEST_P(ResampleOnEveryPath, BilinearHalfwayTiesGoToEven) {
  // Column 1 of a doubled width lies halfway: 100.5 gives 100, 101.5 gives 102.
  struct TCase {
    uint8_t A, B, Mid;
  };
  const TCase Cases[] = {{100, 101, 100}, {101, 102, 102}, {0, 255, 128}, {255, 0, 128}};
  for (const TCase& C : Cases)
    for (const TNamedMember& M : BilinearMembers()) {
      auto B = RowsOf({C.A, C.B}, 1);
      ASSERT_TRUE(M.Run(*B, 4, 1, {})) << M.Name;
      EXPECT_EQ(GetPixel(*B, 1, 0), (TRGB{C.Mid, C.Mid, C.Mid})) << M.Name << " " << int(C.A) << "/" << int(C.B);
      // Past the last column the right tap reads the last column itself.
      EXPECT_EQ(GetPixel(*B, 3, 0).G, C.B) << M.Name;
    }
}

TEST_P(ResampleOnEveryPath, BilinearMixesRowsAndColumnsByTheirFractions) {
  // 2 x 2 to 4 x 4: pixel (1, 1) is the mean of the four, (1, 0) of the top pair.
  for (const TNamedMember& M : BilinearMembers()) {
    auto B = MakeBitmap(2, 2);
    SetPixel(*B, 0, 0, {0, 40, 200});
    SetPixel(*B, 1, 0, {100, 80, 0});
    SetPixel(*B, 0, 1, {20, 0, 60});
    SetPixel(*B, 1, 1, {40, 120, 100});
    ASSERT_TRUE(M.Run(*B, 4, 4, {})) << M.Name;
    EXPECT_EQ(GetPixel(*B, 1, 1), (TRGB{40, 60, 90})) << M.Name;
    EXPECT_EQ(GetPixel(*B, 1, 0), (TRGB{50, 60, 100})) << M.Name;
    EXPECT_EQ(GetPixel(*B, 0, 1), (TRGB{10, 20, 130})) << M.Name;
    EXPECT_EQ(GetPixel(*B, 3, 3), (TRGB{40, 120, 100})) << M.Name;  // last row and column read c
  }
}

// A picture whose bytes are mt19937(Seed) draws, low byte, row by row.
std::unique_ptr<TBitmap> DrawnPicture(int32_t W, int32_t H, uint32_t Seed) {
  auto B = MakeBitmap(W, H);
  std::mt19937 Gen(Seed);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < 3 * W; ++X) B->ScanLine(Y)[X] = static_cast<uint8_t>(Gen() & 255);
  return B;
}

// Cases where the rule's extended intermediate sums give another byte than
// the same formulas in plain double (found by search): they pin the
// extended evaluation of the x87 members.
TEST(ResampleRoundingPoints, X87MembersKeepTheirExtendedSums) {
  struct TCase {
    const char* Name;
    TMember Run;
    uint32_t Seed;
    int32_t W, H, NewW, NewH, X, Y, Channel;
    uint8_t Extended;  // plain double gives one level more or less
  };
  const TMember Bilinear = [](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleBilinear(B, W, H, 1, {}); };
  const TMember CubicQuiet = [](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleCubicQuiet(B, W, H, 2); };
  const TCase Cases[] = {
      {"bilinear", Bilinear, 5, 7, 2, 10, 5, 5, 2, 0, 181},      // double: 182
      {"bilinear", Bilinear, 9, 6, 6, 9, 4, 4, 3, 0, 57},        // double: 56
      {"cubic quiet", CubicQuiet, 46, 5, 3, 10, 9, 7, 7, 1, 201},  // double: 202
      {"cubic quiet", CubicQuiet, 65, 2, 3, 3, 12, 1, 2, 1, 107},  // double: 108
  };
  for (const TCase& C : Cases) {
    auto B = DrawnPicture(C.W, C.H, C.Seed);
    ASSERT_TRUE(C.Run(*B, C.NewW, C.NewH, {}));
    EXPECT_EQ(B->ScanLine(C.Y)[3 * C.X + C.Channel], C.Extended) << C.Name << " seed " << C.Seed;
  }
}

// ---- the double members against their x87 twins ----

TEST_P(ResampleOnEveryPath, DoubleMembersStayWithinOneLevelOfTheirX87Twins) {
  using TPair = std::tuple<const char*, TMember, TMember>;
  const TPair Pairs[] = {
      {"cubic 2",
       [](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleCubicQuiet(B, W, H, 2); },
       [](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleCubicQuietSSE2(B, W, H, 2); }},
      {"cubic 4", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleCubic(B, W, H, 4, P); },
       [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleCubicSSE2(B, W, H, 4, P); }},
      {"cubic 2 single", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleCubic(B, W, H, 2, P); },
       [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleCubicSSE2(B, W, H, 2, P); }},
      {"bilinear", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleBilinear(B, W, H, 1, P); },
       [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleBilinearSSE2(B, W, H, 1, P); }},
  };
  const std::pair<int32_t, int32_t> Sizes[] = {{37, 23}, {7, 41}, {30, 30}};
  for (const TPair& Pair : Pairs)
    for (auto [NewW, NewH] : Sizes) {
      auto X87 = RandomPicture(19, 13, 8);
      auto Sse = Copy(*X87);
      ASSERT_TRUE(std::get<1>(Pair)(*X87, NewW, NewH, {}));
      ASSERT_TRUE(std::get<2>(Pair)(*Sse, NewW, NewH, {}));
      const std::vector<uint8_t> A = Bytes(*X87), B = Bytes(*Sse);
      ASSERT_EQ(A.size(), B.size());
      for (size_t I = 0; I < A.size(); ++I) ASSERT_LE(std::abs(A[I] - B[I]), 1) << std::get<0>(Pair) << " byte " << I;
    }
}

// FloatToByte: below 0 (and NaN) 0, above 255 255, else to nearest, ties to
// even.
uint8_t LimitedLevel(long double V) {
  if (!(V >= 0)) return 0;
  if (V > 255) return 255;
  return static_cast<uint8_t>(std::llrintl(V));
}

// The double-precision cubic rule written out per pixel: positions, taps
// and weights in double, w(i, j) = wx(i) wy(j), and each row tap's
// (p(c+1) w(2,j) + p(c+2) w(3,j)) + (p(c) w(1,j) + p(c-1) w(0,j)) added to
// one sum per channel in the order c + 2, c - 1, c + 1, c.
std::unique_ptr<TBitmap> CubicDoubleReference(TBitmap& Source, int32_t NewW, int32_t NewH, int Kind) {
  const int32_t W = Source.Width(), H = Source.Height();
  auto Taps = [Kind](int32_t Pos, double R, int32_t Size, int32_t* Index, double* Wt) {
    const double U = Pos * R;
    const int32_t Whole = static_cast<int32_t>(U);
    const int32_t C = std::min(Whole, Size - 1);
    const double D = U - Whole, K = -0.16666666666666666;
    if (Kind == 2) {
      Wt[0] = -D * ((D - 1) * (D - 1));
      Wt[1] = (D * (D - 1) - 1) * (D - 1);
      Wt[2] = (D * (D - 1) - 1) * -D;
      Wt[3] = D * D * (D - 1);
    } else {
      Wt[0] = D * (D - 2) * (D - 1) * K;
      Wt[1] = (D - 2) * 0.5 * (D + 1) * (D - 1);
      Wt[2] = 0.5 * D * (D + 1) * (2 - D);
      Wt[3] = (D + 1) * D * (1 - D) * K;
    }
    for (int T = 0; T < 4; ++T) {
      const int32_t I = C + T - 1;
      Index[T] = I < 0 || I > Size - 1 ? C : I;
    }
  };
  const double Rx = static_cast<double>(W) / NewW, Ry = static_cast<double>(H) / NewH;
  auto Out = MakeBitmap(NewW, NewH);
  for (int32_t Y = 0; Y < NewH; ++Y)
    for (int32_t X = 0; X < NewW; ++X) {
      int32_t Cx[4], Cy[4];
      double Wx[4], Wy[4];
      Taps(X, Rx, W, Cx, Wx);
      Taps(Y, Ry, H, Cy, Wy);
      for (int Ch = 0; Ch < 3; ++Ch) {
        double Sum = 0;
        for (int J : {3, 0, 2, 1}) {
          auto P = [&](int I) { return Source.ScanLine(Cy[J])[3 * Cx[I] + Ch]; };
          Sum += (P(2) * (Wx[2] * Wy[J]) + P(3) * (Wx[3] * Wy[J])) + (P(1) * (Wx[1] * Wy[J]) + P(0) * (Wx[0] * Wy[J]));
        }
        Out->ScanLine(Y)[3 * X + Ch] = LimitedLevel(Sum);
      }
    }
  return Out;
}

// The double-precision bilinear rule written out per pixel: the four
// weights (1 - dy)(1 - dx), (1 - dy) dx, dy (1 - dx), dy dx and one sum
// (p00 w00 + p10 w10) + (p01 w01 + p11 w11), rounded ties to even, 0..255.
std::unique_ptr<TBitmap> BilinearDoubleReference(TBitmap& Source, int32_t NewW, int32_t NewH) {
  const int32_t W = Source.Width(), H = Source.Height();
  auto Tap = [](int32_t Pos, double R, int32_t Size, int32_t& Near, int32_t& Far, double& D) {
    const double U = Pos * R;
    const int32_t Whole = static_cast<int32_t>(U);
    Near = std::min(Whole, Size - 1);
    Far = Near + 1 > Size - 1 ? Near : Near + 1;
    D = U - Whole;
  };
  const double Rx = static_cast<double>(W) / NewW, Ry = static_cast<double>(H) / NewH;
  auto Out = MakeBitmap(NewW, NewH);
  for (int32_t Y = 0; Y < NewH; ++Y)
    for (int32_t X = 0; X < NewW; ++X) {
      int32_t Top, Bottom, Left, Right;
      double Dy, Dx;
      Tap(Y, Ry, H, Top, Bottom, Dy);
      Tap(X, Rx, W, Left, Right, Dx);
      const double W00 = (1 - Dy) * (1 - Dx), W01 = (1 - Dy) * Dx, W10 = Dy * (1 - Dx), W11 = Dy * Dx;
      for (int Ch = 0; Ch < 3; ++Ch) {
        auto P = [&](int32_t R, int32_t C) { return Source.ScanLine(R)[3 * C + Ch]; };
        const double V = (P(Top, Left) * W00 + P(Bottom, Left) * W10) + (P(Top, Right) * W01 + P(Bottom, Right) * W11);
        Out->ScanLine(Y)[3 * X + Ch] = LimitedLevel(V);
      }
    }
  return Out;
}

// Every vector path gives the rule's bytes, for sources of widths 1 to 33
// (so the rows end with and without padding after the last pixel) and
// targets that shrink, grow and keep each direction, by fractional and by
// whole factors (fractions of 0 in whole rows and columns).
TEST(ResampleVectorPaths, DoubleMembersGiveTheRuleBytesOnEveryPath) {
  using TReference = std::function<std::unique_ptr<TBitmap>(TBitmap&, int32_t, int32_t)>;
  const std::tuple<const char*, TMember, TReference> Cases[] = {
      {"cubic 2", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleCubicSSE2(B, W, H, 2, {}); },
       [](TBitmap& B, int32_t W, int32_t H) { return CubicDoubleReference(B, W, H, 2); }},
      {"cubic 4", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleCubicQuietSSE2(B, W, H, 4); },
       [](TBitmap& B, int32_t W, int32_t H) { return CubicDoubleReference(B, W, H, 4); }},
      {"bilinear", [](TBitmap& B, int32_t W, int32_t H, TProgressCallback) { return ResampleBilinearSSE2(B, W, H, 2, {}); },
       [](TBitmap& B, int32_t W, int32_t H) { return BilinearDoubleReference(B, W, H); }},
  };
  for (TResampleVectorPath Path : {rvpSSE2, rvpAVX2}) {
    SetResampleVectorPath(Path);
    for (const auto& [Name, Run, Reference] : Cases)
      for (int32_t W = 1; W <= 33; ++W)
        for (int32_t H : {1, 2, 5}) {
          // Wide targets have more distinct column fractions than the
          // wide paths keep per row; whole factors put the fractions at 0.
          const std::pair<int32_t, int32_t> Targets[] = {{2 * W + 1, H + 3}, {(W + 2) / 3, 2 * H}, {W, H + 1},
                                                         {W + 7, H},         {(W + 3) / 4, 1},     {2 * W, 2 * H},
                                                         {3 * W, H},         {std::max(1, W / 2), H}, {3 * W + 29, H}};
          for (auto [NewW, NewH] : Targets) {
            if (NewW == W && NewH == H) continue;
            auto Source = RandomPicture(W, H, static_cast<uint32_t>(W * 10 + H));
            auto B = Copy(*Source);
            ASSERT_TRUE(Run(*B, NewW, NewH, {}));
            ASSERT_EQ(Bytes(*B), Bytes(*Reference(*Source, NewW, NewH)))
                << Name << " " << W << "x" << H << " to " << NewW << "x" << NewH << " path " << int(Path);
          }
        }
  }
  SetResampleVectorPath(rvpAuto);
}

TEST(ResampleVectorPaths, QuietCubicGivesTheBitmapOfTheReportingOne) {
  // Its target is a 24-bit TBigBitmap picture: the same bytes, a plain
  // 24-bit bitmap with no colour table in the caller's hands.
  auto Source = RandomPicture(23, 9, 31);
  auto Quiet = Copy(*Source), Reporting = Copy(*Source);
  ASSERT_TRUE(ResampleCubicQuietSSE2(*Quiet, 47, 20, 2));
  ASSERT_TRUE(ResampleCubicSSE2(*Reporting, 47, 20, 2, {}));
  EXPECT_EQ(Quiet->PixelFormat(), pf24bit);
  EXPECT_EQ(Quiet->ColorTableLength(), 0);
  EXPECT_EQ(Bytes(*Quiet), Bytes(*Reporting));
}

TEST(ResampleVectorPaths, QuietCubicRefusesTargetsWiderThanABigBitmapRow) {
  // A TBigBitmap row stays below 65,280 bytes: 21,758 pixels of 24 bits fit
  // (65,276 bytes), 21,759 do not (65,280).
  auto B = RandomPicture(3, 1, 32);
  const std::vector<uint8_t> Before = Bytes(*B);
  EXPECT_THROW(ResampleCubicQuietSSE2(*B, 21759, 1, 2), EBigBitmapError);
  EXPECT_EQ(B->Width(), 3);
  EXPECT_EQ(Bytes(*B), Before);
  EXPECT_TRUE(ResampleCubicQuietSSE2(*B, 21758, 1, 2));
  EXPECT_EQ(B->Width(), 21758);
  auto Wide = RandomPicture(3, 1, 32);
  EXPECT_TRUE(ResampleCubicSSE2(*Wide, 21759, 1, 2, {}));  // a bitmap has no such limit
}

TEST(ResampleVectorPaths, ForcingAPathTheProcessorLacksFallsBackToTheBaseline) {
  SetResampleVectorPath(rvpSSE2);
  EXPECT_EQ(ResampleVectorPath(), rvpSSE2);
  SetResampleVectorPath(rvpAVX2);
  EXPECT_TRUE(ResampleVectorPath() == rvpAVX2 || ResampleVectorPath() == rvpSSE2);
  SetResampleVectorPath(rvpAuto);
  EXPECT_NE(ResampleVectorPath(), rvpAuto);
}

INSTANTIATE_TEST_SUITE_P(Paths, ResampleOnEveryPath, ::testing::Values(rvpSSE2, rvpAVX2), PathName);

// ---- progress ----

TEST(ResampleProgress, EachMemberReportsAtItsOwnSpacing) {
  struct TCase {
    const char* Name;
    TMember Run;
    int32_t NewHeight;
    std::vector<TCall> Calls;
  };
  auto Repeat = [](std::vector<TCall> Head, TCall C, int N) {
    for (int I = 0; I < N; ++I) Head.push_back(C);
    return Head;
  };
  const TMember Lanczos = [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleLanczos(B, W, H, P); };
  const TMember Cubic = [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleCubic(B, W, H, 2, P); };
  const TMember CubicSse = [](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) { return ResampleCubicSSE2(B, W, H, 4, P); };
  auto Bil = [](int32_t Code, bool Sse) -> TMember {
    return [Code, Sse](TBitmap& B, int32_t W, int32_t H, TProgressCallback P) {
      return Sse ? ResampleBilinearSSE2(B, W, H, Code, P) : ResampleBilinear(B, W, H, Code, P);
    };
  };
  const TCall S3{0, 100, 3};
  const TCase Cases[] = {
      // Rows 12, 24, ... 96 after the column-table report.
      {"Lanczos 100", Lanczos, 100, Repeat({{0, 100, 10}}, {0, 100, 8}, 8)},
      {"Lanczos 5", Lanczos, 5, {{0, 100, 10}, {0, 100, 8}}},
      {"Cubic 100", Cubic, 100, Repeat({}, S3, 8)},            // rows 12 .. 96
      {"CubicSSE2 100", CubicSse, 100, Repeat({}, S3, 16)},    // rows 6 .. 96
      {"CubicSSE2 15", CubicSse, 15, {S3}},                    // s = 0: row 0 only
      {"Bilinear 1 160", Bil(1, false), 160, Repeat({}, S3, 15)},  // rows 10 .. 150
      {"BilinearSSE2 1 160", Bil(1, true), 160, Repeat({}, S3, 15)},
      {"Bilinear 2 160", Bil(2, false), 160, Repeat({}, S3, 7)},   // rows 20 .. 140
      {"BilinearSSE2 2 100", Bil(2, true), 100, Repeat({}, S3, 8)},
      {"Bilinear 7 100", Bil(7, false), 100, Repeat({}, S3, 3)},   // rows 25, 50, 75
      {"BilinearSSE2 0 3", Bil(0, true), 3, {S3}},
  };
  for (const TCase& C : Cases) {
    auto B = RandomPicture(4, 3, 9);
    std::vector<TCall> Seen;
    ASSERT_TRUE(C.Run(*B, 5, C.NewHeight, [&](int16_t P, int16_t M, int32_t S) {
      Seen.push_back({P, M, S});
      return 0;
    })) << C.Name;
    EXPECT_EQ(Seen, C.Calls) << C.Name;
  }
}

TEST(ResampleProgress, AReportComesBeforeItsRowIsComputed) {
  // With s = 0 the one report is at row 0: the target does not exist yet,
  // so the caller's bitmap still has its old size.
  auto B = RandomPicture(4, 3, 10);
  int32_t WidthSeen = -1;
  ASSERT_TRUE(ResampleCubicSSE2(*B, 9, 5, 2, [&](int16_t, int16_t, int32_t) {
    WidthSeen = B->Width();
    return 0;
  }));
  EXPECT_EQ(WidthSeen, 4);
}

// ---- Lanczos ----

TEST(ResampleLanczos, AUniformPictureStaysUniformAtAnySize) {
  // The normalised weights sum to 1 within single precision.
  for (auto [NewW, NewH] : {std::pair{13, 7}, std::pair{3, 17}, std::pair{40, 29}}) {
    auto B = RowsOf(std::vector<uint8_t>(9, 173), 6);
    ASSERT_TRUE(ResampleLanczosQuiet(*B, NewW, NewH));
    for (int32_t Y = 0; Y < NewH; ++Y)
      for (int32_t X = 0; X < NewW; ++X) ASSERT_EQ(GetPixel(*B, X, Y), (TRGB{173, 173, 173}));
  }
}

TEST(ResampleLanczos, HalfwayBetweenTwoLevelsOvershootsBesideAnEdge) {
  // Doubling a 0 | 255 step: the halfway column between the two sides is the
  // mean, and the lobes overshoot next to the edge (limited to 0 and 255).
  auto B = RowsOf({0, 0, 0, 0, 255, 255, 255, 255}, 1);
  ASSERT_TRUE(ResampleLanczosQuiet(*B, 16, 1));
  EXPECT_EQ(GetPixel(*B, 7, 0).G, 128);  // (0 + 255) / 2 = 127.5, ties to even
  EXPECT_EQ(GetPixel(*B, 5, 0).G, 0);    // undershoot limited
  EXPECT_EQ(GetPixel(*B, 9, 0).G, 255);  // overshoot limited
  EXPECT_EQ(GetPixel(*B, 6, 0).G, 0);
  EXPECT_EQ(GetPixel(*B, 8, 0).G, 255);
}

// The Lanczos rule written out per pixel, every operation in extended
// precision and stored to single where the rule stores.
std::unique_ptr<TBitmap> LanczosReference(TBitmap& Source, int32_t NewW, int32_t NewH) {
  const int32_t W = Source.Width(), H = Source.Height();
  auto Sinc = [](float X) -> float {
    if (X == 0) return 1;
    const float A = static_cast<float>(3.14159265358979323846264338327950288L * static_cast<long double>(X));
    return static_cast<float>(std::sin(static_cast<long double>(A)) / static_cast<long double>(A));
  };
  auto Taps = [&](int32_t Pos, float R, int32_t Size, int32_t* Index, float* Weight) {
    const float U = static_cast<float>(static_cast<long double>(Pos) * R);
    const int32_t C = static_cast<int32_t>(U);
    const float D = static_cast<float>(static_cast<long double>(U) - C);
    const long double Dist[6] = {D + 2.0L, D + 1.0L, D, 1.0L - D, 2.0L - D, 3.0L - D};
    for (int K = 0; K < 6; ++K) {
      const int32_t I = C + K - 2;
      Index[K] = I < 0 || I > Size - 1 ? C : I;
      const float T = static_cast<float>(Dist[K]);
      Weight[K] = static_cast<float>(static_cast<long double>(Sinc(T)) * Sinc(static_cast<float>(T / 3.0L)));
    }
  };
  const float Rx = static_cast<float>(static_cast<long double>(W) / NewW);
  const float Ry = static_cast<float>(static_cast<long double>(H) / NewH);
  auto Out = MakeBitmap(NewW, NewH);
  for (int32_t Y = 0; Y < NewH; ++Y)
    for (int32_t X = 0; X < NewW; ++X) {
      int32_t Cx[6], Cy[6];
      float Wx[6], Wy[6];
      Taps(X, Rx, W, Cx, Wx);
      Taps(Y, Ry, H, Cy, Wy);
      float Wt[6][6], S = 0;
      for (int J = 0; J < 6; ++J)
        for (int I = 0; I < 6; ++I) {
          Wt[J][I] = static_cast<float>(static_cast<long double>(Wx[I]) * Wy[J]);
          S = static_cast<float>(static_cast<long double>(S) + Wt[J][I]);
        }
      for (int J = 0; J < 6; ++J)
        for (int I = 0; I < 6; ++I) Wt[J][I] = static_cast<float>(static_cast<long double>(Wt[J][I]) / S);
      for (int Ch = 0; Ch < 3; ++Ch) {
        float Sum = 0;
        for (int J = 0; J < 6; ++J) {
          long double Acc = Sum;
          for (int I = 0; I < 6; ++I) Acc += Source.ScanLine(Cy[J])[3 * Cx[I] + Ch] * static_cast<long double>(Wt[J][I]);
          Sum = static_cast<float>(Acc);
        }
        const long double V = Sum;
        Out->ScanLine(Y)[3 * X + Ch] = V < 0 ? 0 : V > 255 ? 255 : static_cast<uint8_t>(std::llrintl(V));
      }
    }
  return Out;
}

TEST(ResampleLanczos, MatchesTheRuleWrittenOutPerPixelOnEveryPath) {
  for (TResampleVectorPath Path : {rvpSSE2, rvpAVX2}) {
    SetResampleVectorPath(Path);
    for (int32_t W = 1; W <= 33; ++W)
      for (int32_t H : {1, 3, 6}) {
        // Growing by 2 gives neighbours that share their taps and
        // fractions of 0 and 1/2; the widest target has more distinct
        // column fractions than the wide path keeps per row.
        const std::pair<int32_t, int32_t> Targets[] = {
            {2 * W + 1, H + 2}, {(W + 2) / 3, 2 * H}, {2 * W, 2 * H}, {W + 5, H}, {3 * W + 29, H}};
        for (auto [NewW, NewH] : Targets) {
          auto Source = RandomPicture(W, H, static_cast<uint32_t>(W * 7 + H));
          auto B = Copy(*Source);
          ASSERT_TRUE(ResampleLanczosQuiet(*B, NewW, NewH));
          ASSERT_EQ(Bytes(*B), Bytes(*LanczosReference(*Source, NewW, NewH)))
              << W << "x" << H << " to " << NewW << "x" << NewH << " path " << int(Path);
        }
      }
  }
  SetResampleVectorPath(rvpAuto);
}

// A picture whose bytes are mt19937(Seed) draws modulo Levels, row by row.
std::unique_ptr<TBitmap> LevelsPicture(int32_t W, int32_t H, uint32_t Seed, uint32_t Levels) {
  auto B = MakeBitmap(W, H);
  std::mt19937 Gen(Seed);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < 3 * W; ++X) B->ScanLine(Y)[X] = static_cast<uint8_t>(Gen() % Levels);
  return B;
}

TEST(ResampleLanczos, ValuesAtHalfLevelsRoundAsTheExtendedSumsRoundThem) {
  // Few levels and whole factors put many channel values at or next to a
  // half level, where the double sums alone cannot tell the byte and the
  // rule's extended sums decide (searched: these sizes reach that case).
  // Here the double sums would store 1.49999988 (byte 1) where the rule
  // stores 1.5 (byte 2).
  for (TResampleVectorPath Path : {rvpSSE2, rvpAVX2}) {
    SetResampleVectorPath(Path);
    auto Pinned = LevelsPicture(8, 4, 113, 3);
    ASSERT_TRUE(ResampleLanczosQuiet(*Pinned, 24, 8));
    EXPECT_EQ(Pinned->ScanLine(1)[3 * 12], 2) << int(Path);
    const int32_t Sizes[][4] = {{4, 4, 4, 8}, {8, 4, 24, 8}, {3, 4, 3, 8}, {9, 5, 18, 10}, {5, 5, 15, 10}};
    for (const auto& S : Sizes)
      for (uint32_t Seed = 1; Seed <= 60; ++Seed) {
        auto Source = LevelsPicture(S[0], S[1], Seed, 3);
        auto B = Copy(*Source);
        ASSERT_TRUE(ResampleLanczosQuiet(*B, S[2], S[3]));
        ASSERT_EQ(Bytes(*B), Bytes(*LanczosReference(*Source, S[2], S[3])))
            << S[0] << "x" << S[1] << " to " << S[2] << "x" << S[3] << " seed " << Seed << " path " << int(Path);
      }
  }
  SetResampleVectorPath(rvpAuto);
}

// ---- area-integrating resampler ----

// Columns 0, 255, 0, 255, ...: inside, 0.5 (0.75 x 0 + 0.125 x 510) +
// 0.5 (0.75 x 255) = 127.5 scaled a hair below gives 127; at either edge the
// missing neighbour is the edge column itself: 112 on the left (the 0 stands
// in), 143 on the right (the 255 does).
TEST(ResampleArea, HalvingAlternatingColumnsGives127InsideAndTheEdgeColumnsStandIn) {
  std::vector<uint8_t> Row;
  for (int I = 0; I < 12; ++I) Row.push_back(I % 2 ? 255 : 0);
  auto Source = RowsOf(Row, 4);
  auto Result = ResampleAreaBilinearQuiet(*Source, 6, 4);
  ASSERT_TRUE(Result);
  EXPECT_EQ(GetPixel(*Result, 0, 1).G, 112);
  EXPECT_EQ(GetPixel(*Result, 5, 2).G, 143);
  for (int32_t X = 1; X < 5; ++X)
    for (int32_t Y = 0; Y < 4; ++Y) EXPECT_EQ(GetPixel(*Result, X, Y).G, 127) << X << "," << Y;
}

TEST(ResampleArea, SameSizeSoftensAnIsolatedPixel) {
  // In one dimension the pixel keeps 0.75 of its value and gives 0.125 to each
  // neighbour: 191.25 and 31.875, scaled a hair below 1.
  auto Source = RowsOf({0, 0, 255, 0, 0}, 1);
  auto Result = ResampleAreaBilinearQuiet(*Source, 5, 1);
  ASSERT_TRUE(Result);
  const int Expected[5] = {0, 32, 191, 32, 0};
  for (int32_t X = 0; X < 5; ++X) EXPECT_EQ(GetPixel(*Result, X, 0).R, Expected[X]) << X;
}

TEST(ResampleArea, EnlargingOnePixelGivesItsColourAndWhiteAThousandfoldGives254) {
  auto One = MakeBitmap(1, 1);
  SetPixel(*One, 0, 0, {200, 17, 255});
  auto Result = ResampleAreaBilinearQuiet(*One, 100, 100);
  ASSERT_TRUE(Result);
  for (int32_t Y = 0; Y < 100; ++Y)
    for (int32_t X = 0; X < 100; ++X) ASSERT_EQ(GetPixel(*Result, X, Y), (TRGB{200, 17, 255}));

  auto White = MakeBitmap(1, 1);
  SetPixel(*White, 0, 0, {255, 255, 255});
  Result = ResampleAreaBilinearQuiet(*White, 1000, 1000);
  ASSERT_TRUE(Result);
  EXPECT_EQ(GetPixel(*Result, 0, 0), (TRGB{254, 254, 254}));
  EXPECT_EQ(GetPixel(*Result, 999, 999), (TRGB{254, 254, 254}));
  EXPECT_EQ(GetPixel(*Result, 500, 321), (TRGB{254, 254, 254}));
}

TEST(ResampleArea, ShrinkingAveragesTheCoveredArea) {
  // A 4 x 4 block of one colour in an 8 x 8 picture of another, shrunk to
  // 2 x 2: the block's quarter is uniform inside, its neighbours feel the
  // surface across the boundary only near it.
  auto Source = MakeBitmap(8, 8);
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X) SetPixel(*Source, X, Y, X < 4 && Y < 4 ? TRGB{240, 0, 60} : TRGB{0, 240, 60});
  auto Result = ResampleAreaBilinearQuiet(*Source, 2, 2);
  ASSERT_TRUE(Result);
  // Column 0 covers [-0.5, 3.499999]: the block with its edge column standing
  // in on the left; the cell from 3 to 3.5 mixes in the neighbour.
  // Per axis the block's share is (3.5 + 0.5 x 0.75) / 4 = 0.96875, so red is
  // 240 x 0.96875^2 = 225.23 and green the rest, 14.77.
  EXPECT_EQ(GetPixel(*Result, 0, 0), (TRGB{225, 15, 60}));
  EXPECT_EQ(GetPixel(*Result, 1, 1), (TRGB{0, 240, 60}));
}

TEST(ResampleArea, TheSourceKeepsItsFormatAndPixels) {
  auto Source = MakeBitmap(6, 5, pf8bit);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 6; ++X) Source->ScanLine(Y)[X] = static_cast<uint8_t>(X * 40 + Y);
  const std::vector<uint8_t> Before = Bytes(*Source);
  auto Result = ResampleAreaBilinear(*Source, 3, 7, {});
  ASSERT_TRUE(Result);
  EXPECT_EQ(Result->PixelFormat(), pf24bit);
  EXPECT_EQ(Result->Width(), 3);
  EXPECT_EQ(Result->Height(), 7);
  EXPECT_EQ(Source->PixelFormat(), pf8bit);
  EXPECT_EQ(Bytes(*Source), Before);
}

TEST(ResampleArea, ProgressStartsAtTenThenStepsEveryEighth) {
  struct TCase {
    int32_t NewHeight;
    size_t Steps;
  };
  for (const TCase& C : {TCase{5, 1}, TCase{100, 8}, TCase{8, 7}}) {
    auto Source = RandomPicture(4, 4, 11);
    std::vector<TCall> Seen;
    auto Result = ResampleAreaBilinear(*Source, 3, C.NewHeight, [&](int16_t P, int16_t M, int32_t S) {
      Seen.push_back({P, M, S});
      return 0;
    });
    ASSERT_TRUE(Result);
    std::vector<TCall> Expected = {{10, 100, 0}};
    for (size_t I = 0; I < C.Steps; ++I) Expected.push_back({0, 100, 9});
    EXPECT_EQ(Seen, Expected) << C.NewHeight;
  }
}

TEST(ResampleArea, QuietTwinGivesTheSamePicture) {
  auto Source = RandomPicture(23, 17, 12);
  auto A = ResampleAreaBilinear(*Source, 9, 31, {});
  auto B = ResampleAreaBilinearQuiet(*Source, 9, 31);
  ASSERT_TRUE(A && B);
  EXPECT_EQ(Bytes(*A), Bytes(*B));
}

// The rule written out per pixel: cells row by row, the surface's integral
// over each covered part in extended precision, double channel sums,
// Round(sum / n).
std::unique_ptr<TBitmap> AreaReference(TBitmap& Source, int32_t NewW, int32_t NewH) {
  const int32_t W = Source.Width(), H = Source.Height();
  const double Sx = static_cast<double>(static_cast<long double>(W) / NewW);
  const double Sy = static_cast<double>(static_cast<long double>(H) / NewH);
  const double N = static_cast<double>(static_cast<long double>(W * H) / NewW / NewH);
  auto Span = [](int32_t P, double S, double& Lo, double& Hi) {
    Lo = static_cast<double>(P * static_cast<long double>(S) - 0.5L);
    Hi = static_cast<double>((P + 1) * static_cast<long double>(S) - 0.500001L);
  };
  auto Cover = [](double Lo, double Hi, int32_t J, double& Wd, double& C) {
    const long double L = static_cast<long double>(Lo) - J, U = static_cast<long double>(Hi) - J;
    if (J > Lo && J + 1 < Hi) {
      Wd = 1;
      C = 0.5;
    } else if (J + 1 < Hi) {
      Wd = static_cast<double>(1.0L - L);
      C = static_cast<double>((L + 1.0L) / 2.0L);
    } else if (J > Lo) {
      Wd = static_cast<double>(U);
      C = static_cast<double>(Wd / 2.0L);
    } else {
      Wd = static_cast<double>(static_cast<long double>(Hi) - Lo);
      C = static_cast<double>((U + L) / 2.0L);
    }
  };
  auto Out = MakeBitmap(NewW, NewH);
  for (int32_t Y = 0; Y < NewH; ++Y) {
    double Y0, Y1;
    Span(Y, Sy, Y0, Y1);
    for (int32_t X = 0; X < NewW; ++X) {
      double X0, X1;
      Span(X, Sx, X0, X1);
      double Sum[3] = {0, 0, 0};
      for (int32_t I = static_cast<int32_t>(std::floor(Y0)); I <= static_cast<int32_t>(std::floor(Y1)); ++I) {
        double Hh, K;
        Cover(Y0, Y1, I, Hh, K);
        for (int32_t J = static_cast<int32_t>(std::floor(X0)); J <= static_cast<int32_t>(std::floor(X1)); ++J) {
          double Wd, C;
          Cover(X0, X1, J, Wd, C);
          const int32_t R0 = std::max(I, 0), R1 = std::min(I + 1, H - 1);
          const int32_t C0 = std::max(J, 0), C1 = std::min(J + 1, W - 1);
          for (int Ch = 0; Ch < 3; ++Ch) {
            const int32_t P00 = Source.ScanLine(R0)[3 * C0 + Ch], P01 = Source.ScanLine(R0)[3 * C1 + Ch];
            const int32_t P10 = Source.ScanLine(R1)[3 * C0 + Ch], P11 = Source.ScanLine(R1)[3 * C1 + Ch];
            const int32_t A = P00, B = P01 - P00, D = P10 - P00, E = P00 + P11 - P01 - P10;
            const long double Mean = B * static_cast<long double>(C) + E * static_cast<long double>(C) * K +
                                     D * static_cast<long double>(K) + A;
            Sum[Ch] = static_cast<double>(Sum[Ch] + static_cast<long double>(Wd) * Hh * Mean);
          }
        }
      }
      for (int Ch = 0; Ch < 3; ++Ch)
        Out->ScanLine(Y)[3 * X + Ch] = static_cast<uint8_t>(std::clamp<long long>(std::llrintl(Sum[Ch] / static_cast<long double>(N)), 0, 255));
    }
  }
  return Out;
}

TEST(ResampleArea, MatchesTheRuleWrittenOutPerPixelOnEveryPath) {
  for (TResampleVectorPath Path : {rvpSSE2, rvpAVX2})
  for (int32_t W = 1; W <= 33; ++W)
    for (int32_t H : {1, 3, 8}) {
      const std::pair<int32_t, int32_t> Targets[] = {{(W + 3) / 4, (H + 2) / 3}, {2 * W + 3, H + 1}, {W, H}, {3 * W - 1, 5}};
      for (auto [NewW, NewH] : Targets) {
        auto Source = RandomPicture(W, H, static_cast<uint32_t>(W * 100 + H));
        SetResampleVectorPath(Path);
        auto Fast = ResampleAreaBilinearQuiet(*Source, NewW, NewH);
        auto Slow = AreaReference(*Source, NewW, NewH);
        ASSERT_TRUE(Fast);
        ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << W << "x" << H << " to " << NewW << "x" << NewH << " path " << int(Path);
      }
    }
  SetResampleVectorPath(rvpAuto);
}

TEST(ResampleArea, LargeFactorsMatchTheRuleOnEveryPath) {
  // Hundreds of cells a pixel when shrinking hard, many target rows sharing
  // their source rows when growing hard, and one direction shrinking while
  // the other grows: the separated sums run vertically first for the
  // reductions and horizontally first for the enlargements.
  struct TCase {
    int32_t W, H, NewW, NewH;
  };
  const TCase Cases[] = {{200, 150, 7, 5},  {200, 150, 3, 61}, {150, 200, 61, 3}, {64, 48, 16, 12},
                         {120, 3, 10, 40},  {3, 120, 40, 10},  {3, 2, 97, 83}};
  for (TResampleVectorPath Path : {rvpSSE2, rvpAVX2}) {
    SetResampleVectorPath(Path);
    for (const TCase& C : Cases) {
      auto Source = RandomPicture(C.W, C.H, static_cast<uint32_t>(C.W + C.NewH));
      EXPECT_EQ(Bytes(*ResampleAreaBilinearQuiet(*Source, C.NewW, C.NewH)), Bytes(*AreaReference(*Source, C.NewW, C.NewH)))
          << C.W << "x" << C.H << " to " << C.NewW << "x" << C.NewH << " path " << int(Path);
    }
  }
  SetResampleVectorPath(rvpAuto);
}

TEST(ResampleArea, UniformAndStripedPicturesMatchTheRuleAtManyScales) {
  // Structured pictures put many values at the same distance from a half
  // level, where a separated evaluation would be tested hardest.
  const std::pair<int32_t, int32_t> Targets[] = {{1, 1}, {3, 2}, {7, 7}, {20, 9}, {40, 31}, {64, 3}, {13, 50}};
  for (uint8_t Level : {0, 1, 127, 128, 254, 255})
    for (auto [NewW, NewH] : Targets) {
      auto Uniform = RowsOf(std::vector<uint8_t>(12, Level), 10);
      EXPECT_EQ(Bytes(*ResampleAreaBilinearQuiet(*Uniform, NewW, NewH)), Bytes(*AreaReference(*Uniform, NewW, NewH)))
          << int(Level) << " to " << NewW << "x" << NewH;
      std::vector<uint8_t> Stripes;
      for (int I = 0; I < 12; ++I) Stripes.push_back(I % 2 ? Level : static_cast<uint8_t>(255 - Level));
      auto Striped = RowsOf(Stripes, 10);
      EXPECT_EQ(Bytes(*ResampleAreaBilinearQuiet(*Striped, NewW, NewH)), Bytes(*AreaReference(*Striped, NewW, NewH)))
          << "stripes " << int(Level) << " to " << NewW << "x" << NewH;
    }
}

TEST(ResampleArea, SizesBelowOneAndEmptySourcesGiveNothing) {
  auto Source = RandomPicture(3, 3, 13);
  EXPECT_EQ(ResampleAreaBilinearQuiet(*Source, 0, 3), nullptr);
  EXPECT_EQ(ResampleAreaBilinearQuiet(*Source, 3, -2), nullptr);
  auto Empty = MakeBitmap(0, 4);
  EXPECT_EQ(ResampleAreaBilinearQuiet(*Empty, 3, 3), nullptr);
}

}  // namespace
