// Sharpening, focus, median and edge emphasis: refusals, flat and one-pixel
// pictures, the window rule at the borders, the rounding points, and the
// fast paths against straightforward forms written from the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/median_rows.h"
#include "imageproc/VCLImageUtils_lumora/sharpen_rows.h"
#include "platform/mathx.h"
#include "tests/imageproc/neighbourhood_fixtures.h"

namespace {

using namespace nbtest;

// ---- straightforward forms: per pixel, from a copy, in extended ----

// Runs Fn(Copy, X, Y, Channel) -> byte for each channel of each pixel in the
// range of a copy, writing Bitmap.
template <class TFn>
void ReferenceFilter(TBitmap& Bitmap, uint8_t Range, TFn Fn) {
  std::unique_ptr<TBitmap> Copy = CloneBitmap(Bitmap);
  for (int32_t Y = 0; Y < Bitmap.Height(); ++Y)
    for (int32_t X = 0; X < Bitmap.Width(); ++X) {
      if (!PixelInRange(Copy->ScanLine(Y) + 3 * X, Range)) continue;
      for (int32_t C = 0; C < 3; ++C) Bitmap.ScanLine(Y)[3 * X + C] = Fn(*Copy, X, Y, C);
    }
}

void ReferenceLaplace(TBitmap& B, uint8_t Range, float Amount) {
  ReferenceFilter(B, Range, [Amount](TBitmap& S, int32_t X, int32_t Y, int32_t C) {
    int32_t Sum = 0;
    for (int32_t Dy = -1; Dy <= 1; ++Dy)
      for (int32_t Dx = -1; Dx <= 1; ++Dx) Sum += WindowPixel(S, X, Y, Dx, Dy)[C];
    const int32_t V = S.ScanLine(Y)[3 * X + C];
    return FloatToByte(static_cast<long double>(Amount) * (9 * V - Sum) + V);
  });
}

void ReferenceFocus(TBitmap& B, uint8_t Range, float Amount) {
  const long double F = ToSingle(static_cast<long double>(Amount) / 100.0L);
  ReferenceFilter(B, Range, [F](TBitmap& S, int32_t X, int32_t Y, int32_t C) {
    const int32_t V = S.ScanLine(Y)[3 * X + C];
    const int32_t K = 4 * V - WindowPixel(S, X, Y, -1, -1)[C] - WindowPixel(S, X, Y, 1, -1)[C] -
                      WindowPixel(S, X, Y, -1, 1)[C] - WindowPixel(S, X, Y, 1, 1)[C];
    return FloatToByte(F * K + V);
  });
}

void ReferenceMedian(TBitmap& B, int32_t Amount, int32_t Radius, uint8_t Range) {
  const long double X = ToSingle(static_cast<long double>(Amount) / 20.0L);
  ReferenceFilter(B, Range, [&](TBitmap& S, int32_t Px, int32_t Py, int32_t C) {
    std::vector<uint8_t> List;
    for (int32_t Dy = -Radius; Dy <= Radius; ++Dy)
      for (int32_t Dx = -Radius; Dx <= Radius; ++Dx) List.push_back(WindowPixel(S, Px, Py, Dx, Dy)[C]);
    std::sort(List.begin(), List.end());
    const int32_t V = S.ScanLine(Py)[3 * Px + C];
    return FloatToByte(X * List[List.size() / 2] + (1.0L - X) * V);
  });
}

void ReferenceEdge(TBitmap& B, int32_t Amount, uint8_t Range) {
  static const int32_t K[3][5] = {{-2, -3, -4, -3, -2}, {-3, -4, 60, -4, -3}, {-2, -3, -4, -3, -2}};
  const long double T = ToSingle(1.0L - Amount / 50.0L), U = ToSingle(Amount / 1000.0L);
  ReferenceFilter(B, Range, [&](TBitmap& S, int32_t X, int32_t Y, int32_t C) {
    int32_t Sum = 0;
    for (int32_t Dy = -1; Dy <= 1; ++Dy)
      for (int32_t Dx = -2; Dx <= 2; ++Dx) Sum += K[Dy + 1][Dx + 2] * WindowPixel(S, X, Y, Dx, Dy)[C];
    return FloatToByte(T * S.ScanLine(Y)[3 * X + C] + U * Sum);
  });
}

// ---- refusals ----

struct TRefusal {
  const char* Name;
  std::function<bool(TBitmap&)> Run;
};

TEST(SharpenFamily, RefusesOtherFormatsAndArgumentsOutOfRangeUntouched) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  // Each routine with good arguments (run on a non-24-bit bitmap) and each
  // bad argument (run on a 24-bit one).
  const std::vector<TRefusal> GoodArgs = {
      {"LaplaceSharpen", [](TBitmap& B) { return LaplaceSharpen(B, 0, {}, 0.5f); }},
      {"LaplaceSharpenQuiet", [](TBitmap& B) { return LaplaceSharpenQuiet(B, 0, 0.5f); }},
      {"LaplaceSharpenBatch", [](TBitmap& B) { return LaplaceSharpenBatch(B, 0.5f); }},
      {"Focus", [](TBitmap& B) { return Focus(B, 0, {}, 10); }},
      {"FocusBatch", [](TBitmap& B) { return FocusBatch(B, 10); }},
      {"MedianFilter", [](TBitmap& B) { return MedianFilter(B, 10, 1, 0, {}); }},
      {"MedianFilterBatch", [](TBitmap& B) { return MedianFilterBatch(B, 10); }},
      {"EdgeEnhance5x5", [](TBitmap& B) { return EdgeEnhance5x5(B, 10, 0); }},
      {"EdgeEnhance5x5Batch", [](TBitmap& B) { return EdgeEnhance5x5Batch(B, 10); }},
  };
  for (const TRefusal& R : GoodArgs) {
    auto B = MakeBitmap(4, 3, pf8bit);
    B->ScanLine(1)[1] = 7;
    EXPECT_FALSE(R.Run(*B)) << R.Name;
    EXPECT_EQ(B->PixelFormat(), pf8bit) << R.Name;
    EXPECT_EQ(B->ScanLine(1)[1], 7) << R.Name;
  }
  const std::vector<TRefusal> BadArgs = {
      {"Laplace 1.5", [](TBitmap& B) { return LaplaceSharpen(B, 0, {}, 1.5f); }},
      {"Laplace 2", [](TBitmap& B) { return LaplaceSharpenQuiet(B, 0, 2.0f); }},
      {"Laplace -0.01", [](TBitmap& B) { return LaplaceSharpenBatch(B, -0.01f); }},
      {"Laplace NaN", [NaN](TBitmap& B) { return LaplaceSharpen(B, 0, {}, NaN); }},
      {"Focus 100.5", [](TBitmap& B) { return Focus(B, 0, {}, 100.5f); }},
      {"Focus -1", [](TBitmap& B) { return FocusBatch(B, -1); }},
      {"Focus NaN", [NaN](TBitmap& B) { return Focus(B, 0, {}, NaN); }},
      {"Median radius 0", [](TBitmap& B) { return MedianFilter(B, 10, 0, 0, {}); }},
      {"Median radius 5", [](TBitmap& B) { return MedianFilter(B, 10, 5, 0, {}); }},
      {"Edge 101", [](TBitmap& B) { return EdgeEnhance5x5(B, 101, 0); }},
      {"Edge -1", [](TBitmap& B) { return EdgeEnhance5x5Batch(B, -1); }},
  };
  for (const TRefusal& R : BadArgs) {
    auto B = RandomPicture(5, 4, 3);
    const auto Before = Bytes(*B);
    EXPECT_FALSE(R.Run(*B)) << R.Name;
    EXPECT_EQ(Bytes(*B), Before) << R.Name;
  }
}

// ---- flat and one-pixel pictures ----

TEST(SharpenFamily, FlatAndOnePixelPicturesKeepTheirColourButEdgeEmphasisDarkens) {
  for (auto Size : {std::pair{1, 1}, std::pair{6, 5}}) {
    const int32_t W = Size.first, H = Size.second;
    const TRGB Colour{200, 90, 13};
    auto Run = [&](const std::function<bool(TBitmap&)>& F) {
      auto B = Filled(W, H, Colour);
      EXPECT_TRUE(F(*B));
      return GetPixel(*B, W - 1, H - 1);
    };
    EXPECT_EQ(Run([](TBitmap& B) { return LaplaceSharpen(B, 0, {}, 1.0f); }), Colour);
    EXPECT_EQ(Run([](TBitmap& B) { return Focus(B, 0, {}, 100); }), Colour);
    for (int32_t R = 1; R <= 4; ++R)
      EXPECT_EQ(Run([R](TBitmap& B) { return MedianFilter(B, 30, R, 0, {}); }), Colour) << R;
    EXPECT_EQ(Run([](TBitmap& B) { return EdgeEnhance5x5(B, 0, 0); }), Colour);
    // 1 - amount / 500: 0.98 for 10 (196, 88.2, 12.74), 0.8 for 100.
    EXPECT_EQ(Run([](TBitmap& B) { return EdgeEnhance5x5(B, 10, 0); }), (TRGB{196, 88, 13}));
    EXPECT_EQ(Run([](TBitmap& B) { return EdgeEnhance5x5Batch(B, 100); }), (TRGB{160, 72, 10}));
  }
}

// ---- border rule ----

TEST(SharpenFamily, WindowsTwoStepsOutsideReadTheCentresRowOrColumnNotTheEdge) {
  // Median radius 2 at row 1 of a one-pixel-wide column 0, 100, 100, 0: the
  // window rows -1 .. 3 are 1, 0, 1, 2, 3 -> 100, 0, 100, 100, 0 (median
  // 100). Clamping row -1 to row 0 would give 0, 0, 100, 100, 0 (median 0).
  auto Column = MakeBitmap(1, 4);
  const uint8_t Levels[4] = {0, 100, 100, 0};
  for (int32_t Y = 0; Y < 4; ++Y) SetPixel(*Column, 0, Y, {Levels[Y], Levels[Y], Levels[Y]});
  ASSERT_TRUE(MedianFilter(*Column, 20, 2, 0, {}));
  EXPECT_EQ(GetPixel(*Column, 0, 1).G, 100);

  // Edge emphasis at x = 1 of a row 200, 100, 100, 100: column -1 reads
  // column 1 (C = 800, amount 10 gives 0.8 x 100 + 0.01 x 800 = 88); the
  // nearest edge would read 200 (C = 100, giving 81).
  auto Row = MakeBitmap(4, 1);
  const uint8_t Values[4] = {200, 100, 100, 100};
  for (int32_t X = 0; X < 4; ++X) SetPixel(*Row, X, 0, {Values[X], Values[X], Values[X]});
  ASSERT_TRUE(EdgeEnhance5x5(*Row, 10, 0));
  EXPECT_EQ(GetPixel(*Row, 1, 0).R, 88);
}

// ---- rounding points ----

TEST(SharpenFamily, AmountsAreRoundedToSingleBeforeTheExtendedBlend) {
  // Centre 2 with diagonals adding up to 3: C = 4 x 2 - 3 = 5. With the single
  // 0.1f (just above 0.1) the sum is 2.5000000075 and rounds to 3; in plain
  // double arithmetic 0.1 x 5 is exactly 0.5 and the tie goes to the even 2.
  auto B = Filled(3, 3, {0, 0, 0});
  SetPixel(*B, 1, 1, {2, 2, 2});
  SetPixel(*B, 0, 0, {1, 1, 1});
  SetPixel(*B, 2, 0, {1, 1, 1});
  SetPixel(*B, 0, 2, {1, 1, 1});
  ASSERT_TRUE(Focus(*B, 0, {}, 10));
  EXPECT_EQ(GetPixel(*B, 1, 1).R, 3);
  EXPECT_EQ(static_cast<int>(std::nearbyint(2.0 + 0.1 * 5)), 2);  // the double reading

  // The Laplacian takes the single amount as it is: 0.1f x (9 x 2 - 13) + 2
  // is 2.5000000075 as well (neighbours 1, 1, 1, 1, 1, 1, 1, 4 around 2).
  auto L = Filled(3, 3, {1, 1, 1});
  SetPixel(*L, 1, 1, {2, 2, 2});
  SetPixel(*L, 2, 2, {4, 4, 4});
  ASSERT_TRUE(LaplaceSharpenQuiet(*L, 0, 0.1f));
  EXPECT_EQ(GetPixel(*L, 1, 1).B, 3);
}

// ---- fast paths against the straightforward forms ----

struct TCompareCase {
  const char* Name;
  std::function<bool(TBitmap&, uint8_t)> Run;
  std::function<void(TBitmap&, uint8_t)> Reference;
};

TEST(SharpenFamily, MatchesTheStraightforwardFormsOnRandomPictures) {
  const std::vector<TCompareCase> Cases = {
      {"Laplace 0.1", [](TBitmap& B, uint8_t R) { return LaplaceSharpen(B, R, {}, 0.1f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 0.1f); }},
      {"Laplace 0.07", [](TBitmap& B, uint8_t R) { return LaplaceSharpenQuiet(B, R, 0.07f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 0.07f); }},
      {"Laplace 1", [](TBitmap& B, uint8_t R) { return LaplaceSharpen(B, R, {}, 1.0f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 1.0f); }},
      {"Laplace 1e-30", [](TBitmap& B, uint8_t R) { return LaplaceSharpen(B, R, {}, 1e-30f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 1e-30f); }},
      // Multiples of 2^-11 (exact halves occur), an amount whose fixed-point
      // candidates all fail, and one below 2^-12 (R(d) = 0 throughout).
      {"Laplace 0.5", [](TBitmap& B, uint8_t R) { return LaplaceSharpen(B, R, {}, 0.5f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 0.5f); }},
      {"Laplace 0.75", [](TBitmap& B, uint8_t R) { return LaplaceSharpenQuiet(B, R, 0.75f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 0.75f); }},
      {"Laplace 0x1.ee353ap-1", [](TBitmap& B, uint8_t R) { return LaplaceSharpen(B, R, {}, 0x1.ee353ap-1f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 0x1.ee353ap-1f); }},
      {"Laplace 0.3", [](TBitmap& B, uint8_t R) { return LaplaceSharpen(B, R, {}, 0.3f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 0.3f); }},
      {"Laplace 0.0002", [](TBitmap& B, uint8_t R) { return LaplaceSharpen(B, R, {}, 0.0002f); },
       [](TBitmap& B, uint8_t R) { ReferenceLaplace(B, R, 0.0002f); }},
      {"Focus 7", [](TBitmap& B, uint8_t R) { return Focus(B, R, {}, 7); },
       [](TBitmap& B, uint8_t R) { ReferenceFocus(B, R, 7); }},
      {"Edge 10", [](TBitmap& B, uint8_t R) { return EdgeEnhance5x5(B, 10, R); },
       [](TBitmap& B, uint8_t R) { ReferenceEdge(B, 10, R); }},
      {"Edge 100", [](TBitmap& B, uint8_t R) { return EdgeEnhance5x5(B, 100, R); },
       [](TBitmap& B, uint8_t R) { ReferenceEdge(B, 100, R); }},
  };
  std::vector<TCompareCase> All = Cases;
  for (int32_t Radius = 1; Radius <= 4; ++Radius)
    for (int32_t Amount : {20, 10, 7, 0, 35, -5}) {
      All.push_back({"Median", [=](TBitmap& B, uint8_t R) { return MedianFilter(B, Amount, Radius, R, {}); },
                     [=](TBitmap& B, uint8_t R) { ReferenceMedian(B, Amount, Radius, R); }});
    }
  ForEachInstructionPath([&](const std::string& Path) {
    uint32_t Seed = 1;
    for (const TCompareCase& C : All)
      for (auto [W, H] : CompareSizes())
        for (uint8_t Range : {uint8_t{0}, SomeRange}) {
          for (int32_t Kind = 0; Kind < 2; ++Kind) {
            auto Fast = Kind == 0 ? RandomPicture(W, H, Seed) : SmoothPicture(W, H, Seed);
            ++Seed;
            auto Slow = CloneBitmap(*Fast);
            ASSERT_TRUE(C.Run(*Fast, Range));
            C.Reference(*Slow, Range);
            ASSERT_EQ(Bytes(*Fast), Bytes(*Slow))
                << Path << " " << C.Name << " " << W << "x" << H << " range " << int(Range);
          }
        }
  });
}

// LaplaceSharpen on a random (odd seed) or smooth (even seed) W x H picture
// against the straightforward form; moves Seed on.
void ExpectLaplaceMatchesReference(const std::string& Path, int32_t W, int32_t H, float Amount, uint32_t& Seed) {
  auto Fast = Seed % 2 ? RandomPicture(W, H, Seed) : SmoothPicture(W, H, Seed);
  ++Seed;
  auto Slow = CloneBitmap(*Fast);
  ASSERT_TRUE(LaplaceSharpen(*Fast, 0, {}, Amount));
  ReferenceLaplace(*Slow, 0, Amount);
  ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " " << Amount << " " << W << "x" << H;
}

TEST(SharpenFamily, LaplaceOfWideRowsAndEveryHundredthMatchesTheStraightforwardForm) {
  // Rows long enough to be worked in several chunks, at every alignment, and
  // the amounts k / 100 of the batch run (each with its own integer form,
  // or none for the multiples of 2^-11 where halves occur).
  ForEachInstructionPath([](const std::string& Path) {
    uint32_t Seed = 500;
    for (auto [W, H] : {std::pair{1367, 3}, std::pair{3071, 2}})
      for (float Amount : {0.1f, 0.07f, 0.5f}) ExpectLaplaceMatchesReference(Path, W, H, Amount, Seed);
    auto Picture = RandomPicture(37, 3, 501);
    for (int32_t K = 0; K <= 100; ++K) {
      const float Amount = static_cast<float>(K / 100.0L);
      auto Fast = CloneBitmap(*Picture), Slow = CloneBitmap(*Picture);
      ASSERT_TRUE(LaplaceSharpenBatch(*Fast, Amount));
      ReferenceLaplace(*Slow, 0, Amount);
      ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " " << K << " / 100";
    }
  });
}

TEST(SharpenFamily, MedianOfABigPictureMatchesTheStraightforwardForm) {
  // Big enough for the blend table (at least 65536 channel bytes).
  for (int32_t Radius : {1, 2})
    for (uint8_t Range : {uint8_t{0}, SomeRange}) {
      auto Fast = SmoothPicture(160, 140, 21);
      auto Slow = CloneBitmap(*Fast);
      ASSERT_TRUE(MedianFilter(*Fast, 7, Radius, Range, {}));
      ReferenceMedian(*Slow, 7, Radius, Range);
      EXPECT_EQ(Bytes(*Fast), Bytes(*Slow)) << Radius << " " << int(Range);
    }
}

TEST(SharpenFamily, BatchFormsEqualTheInteractiveOnesOverTheWholeRange) {
  auto Check = [](const std::function<void(TBitmap&)>& Batch, const std::function<void(TBitmap&)>& Interactive) {
    auto A = SmoothPicture(29, 11, 5);
    auto B = CloneBitmap(*A);
    Batch(*A);
    Interactive(*B);
    EXPECT_EQ(Bytes(*A), Bytes(*B));
  };
  Check([](TBitmap& B) { LaplaceSharpenBatch(B, 0.05f); }, [](TBitmap& B) { LaplaceSharpen(B, 0, {}, 0.05f); });
  Check([](TBitmap& B) { FocusBatch(B, 10); }, [](TBitmap& B) { Focus(B, 0, {}, 10); });
  Check([](TBitmap& B) { MedianFilterBatch(B, 7); }, [](TBitmap& B) { MedianFilter(B, 7, 2, 0, {}); });
  Check([](TBitmap& B) { EdgeEnhance5x5Batch(B, 15); }, [](TBitmap& B) { EdgeEnhance5x5(B, 15, 0); });
}

TEST(SharpenFamily, InteractiveFormsReportProgressByRows) {
  const std::vector<std::function<bool(TBitmap&, TProgressCallback)>> Runs = {
      [](TBitmap& B, TProgressCallback P) { return LaplaceSharpen(B, 0, P, 0.1f); },
      [](TBitmap& B, TProgressCallback P) { return Focus(B, 0, P, 10); },
      [](TBitmap& B, TProgressCallback P) { return MedianFilter(B, 10, 1, 0, P); },
      [](TBitmap& B, TProgressCallback P) { return MedianFilter(B, 10, 3, 0, P); },
  };
  for (const auto& Run : Runs) {
    auto B = RandomPicture(3, 16, 2);
    TProgressLog Log;
    ASSERT_TRUE(Run(*B, Log.Callback()));
    ASSERT_EQ(Log.Calls.size(), 7u);  // rows 2, 4, ..., 14
    EXPECT_EQ(Log.Calls[0], std::make_tuple(int16_t{0}, int16_t{100}, 9));
  }
}

// ---- the median's instruction-set forms ----

struct TMedianPath {
  const char* Name;
  TMedianForm Form;
  bool (*Available)();
};

bool Always() { return true; }

const TMedianPath MedianPaths[] = {
    {"sse2", TMedianForm::Sse2, Always},
    {"avx2", TMedianForm::Avx2, MedianAvx2Available},
    {"avx512", TMedianForm::Avx512, MedianAvx512Available},
};

// Runs Body with each median form the processor has, then restores the widest.
void ForEachMedianPath(const std::function<void(const TMedianPath&)>& Body) {
  for (const TMedianPath& Path : MedianPaths) {
    if (!Path.Available()) continue;
    SetMedianWidestForm(Path.Form);
    Body(Path);
  }
  SetMedianWidestForm(TMedianForm::Avx512);
}

TEST(MedianForms, IntegerBlendEqualsTheExtendedBlendForEveryMedianAndPixel) {
  // Every amount 1 to 19 has an integer form; each form's rows give
  // FloatToByte(x M + (1 - x) v) for all 65536 pairs, at every row length
  // class (a row shorter than a vector, whole vectors, an overlapping tail).
  std::vector<uint8_t> Med(65536), Pix(65536), Want(65536);
  for (int32_t I = 0; I < 65536; ++I) {
    Med[static_cast<size_t>(I)] = static_cast<uint8_t>(I >> 8);
    Pix[static_cast<size_t>(I)] = static_cast<uint8_t>(I);
  }
  const TMedianBlendRow Rows[] = {MedianBlendRowSse2, MedianBlendRowAvx2, MedianBlendRowAvx512};
  const bool Has[] = {true, MedianAvx2Available(), MedianAvx512Available()};
  for (int32_t Amount = 1; Amount <= 19; ++Amount) {
    const long double X = ToSingle(Amount / 20.0L);
    TMedianBlendForm Form;
    ASSERT_TRUE(FindMedianBlendForm(X, Form)) << Amount;
    for (int32_t I = 0; I < 65536; ++I)
      Want[static_cast<size_t>(I)] = FloatToByte(X * Med[static_cast<size_t>(I)] + (1.0L - X) * Pix[static_cast<size_t>(I)]);
    for (int32_t R = 0; R < 3; ++R) {
      if (!Has[R]) continue;
      std::vector<uint8_t> Got(65536);
      Rows[R](Med.data(), Pix.data(), Got.data(), 65536, Form);
      ASSERT_EQ(Got, Want) << "amount " << Amount << " form " << R;
      // 65536 - 7 is no multiple of a vector: the last one overlaps.
      std::vector<uint8_t> Tail(65536, 0);
      Rows[R](Med.data() + 7, Pix.data() + 7, Tail.data(), 65536 - 7, Form);
      ASSERT_TRUE(std::equal(Tail.begin(), Tail.end() - 7, Want.begin() + 7)) << Amount << " tail " << R;
      for (int32_t Len : {1, 15, 31, 63}) {
        std::vector<uint8_t> Short(static_cast<size_t>(Len));
        Rows[R](Med.data() + 1000, Pix.data() + 1000, Short.data(), Len, Form);
        ASSERT_TRUE(std::equal(Short.begin(), Short.end(), Want.begin() + 1000)) << Amount << " " << Len;
      }
    }
  }
  // Outside (0, 1) the exact table serves.
  TMedianBlendForm Form;
  // And an x that is no single (the check relies on single factors).
  for (long double X : {0.0L, 1.0L, -0.15L, 1.05L, 2.0L, 0.1L}) EXPECT_FALSE(FindMedianBlendForm(X, Form)) << double(X);
}

TEST(MedianForms, EveryFormMatchesTheStraightforwardMedianOnRandomPictures) {
  ForEachMedianPath([](const TMedianPath& Path) {
    uint32_t Seed = 900;
    for (int32_t Amount : {10, 7, 5, 1, 19, 20, 21, 0, -3, 40})
      for (int32_t Radius : {1, 2, 4})
        for (auto [W, H] : CompareSizes())
          for (uint8_t Range : {uint8_t{0}, SomeRange}) {
            auto Fast = Seed % 2 ? RandomPicture(W, H, Seed) : SmoothPicture(W, H, Seed);
            ++Seed;
            auto Slow = CloneBitmap(*Fast);
            ASSERT_TRUE(MedianFilter(*Fast, Amount, Radius, Range, {}));
            ReferenceMedian(*Slow, Amount, Radius, Range);
            ASSERT_EQ(Bytes(*Fast), Bytes(*Slow))
                << Path.Name << " amount " << Amount << " radius " << Radius << " " << W << "x" << H << " range "
                << int(Range);
          }
  });
}

TEST(MedianForms, EveryFormMatchesOnBigPicturesWithHalvesAndTheTable) {
  // Wide rows worked in many vectors; amount 10 and 5 meet exact halves, 7
  // none, 30 and -3 go through the exact table (big enough to build it).
  ForEachMedianPath([](const TMedianPath& Path) {
    uint32_t Seed = 77;
    for (int32_t Amount : {10, 7, 5, 30, -3})
      for (uint8_t Range : {uint8_t{0}, SomeRange}) {
        auto Fast = Seed % 2 ? RandomPicture(251, 90, Seed) : SmoothPicture(251, 90, Seed);
        ++Seed;
        auto Slow = CloneBitmap(*Fast);
        ASSERT_TRUE(MedianFilter(*Fast, Amount, 1, Range, {}));
        ReferenceMedian(*Slow, Amount, 1, Range);
        ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path.Name << " amount " << Amount << " range " << int(Range);
      }
  });
}

TEST(MedianForms, FiveByFiveNetworkFindsTheMiddleOfEveryZeroOneWindow) {
  // A min/max network picks the right rank for all inputs if it does for all
  // inputs of zeros and ones. Windows of five columns holding 0 to 5 ones
  // each (7776 windows, the ones in a random order within the column),
  // 15 bytes apart so that no two share a column; the median is 1 exactly
  // when 13 or more of the 25 are ones.
  constexpr int32_t Windows = 6 * 6 * 6 * 6 * 6, Bytes = 15 * Windows + 12;
  std::vector<std::vector<uint8_t>> Lines(5, std::vector<uint8_t>(Bytes, 0));
  std::vector<int32_t> Ones(Windows);
  uint32_t Seed = 3;
  for (int32_t I = 0; I < Windows; ++I) {
    int32_t Code = I;
    for (int32_t C = 0; C < 5; ++C, Code /= 6) {
      const int32_t K = Code % 6;
      Ones[static_cast<size_t>(I)] += K;
      uint8_t Column[5] = {0, 0, 0, 0, 0};
      for (int32_t R = 0; R < K; ++R) Column[R] = 255;
      for (int32_t R = 4; R > 0; --R) {  // shuffle
        Seed = Seed * 1664525u + 1013904223u;
        std::swap(Column[R], Column[(Seed >> 16) % static_cast<uint32_t>(R + 1)]);
      }
      for (int32_t R = 0; R < 5; ++R) Lines[static_cast<size_t>(R)][static_cast<size_t>(15 * I + 3 * C)] = Column[R];
    }
  }
  const uint8_t* Rows[5] = {Lines[0].data(), Lines[1].data(), Lines[2].data(), Lines[3].data(), Lines[4].data()};
  const TMedianRow5 Forms[] = {MedianRow5Sse2, MedianRow5Avx2, MedianRow5Avx512};
  const bool Has[] = {true, MedianAvx2Available(), MedianAvx512Available()};
  for (int32_t F = 0; F < 3; ++F) {
    if (!Has[F]) continue;
    std::vector<uint8_t> Store(static_cast<size_t>(Bytes) * 5), Out(Bytes);
    uint8_t* const Planes[5] = {Store.data(), Store.data() + Bytes, Store.data() + 2 * Bytes,
                                Store.data() + 3 * Bytes, Store.data() + 4 * Bytes};
    Forms[F](Rows, Planes, Out.data(), Bytes);
    for (int32_t I = 0; I < Windows; ++I)
      ASSERT_EQ(Out[static_cast<size_t>(15 * I + 6)], Ones[static_cast<size_t>(I)] >= 13 ? 255 : 0)
          << "form " << F << " window " << I;
  }
}

// ---- the Laplacian's widest form and the forms below it ----

// Runs Body for the AVX-512 form (where the processor has it), then for the
// AVX2 and plain forms with AVX-512 kept off.
void ForEachLaplaceForm(const std::function<void(const std::string&)>& Body) {
  if (NeighbourAvx2Available() && LaplaceAvx512Available()) Body("avx512");
  SetLaplaceAvx512Allowed(false);
  ForEachInstructionPath(Body);
  SetLaplaceAvx512Allowed(true);
}

TEST(SharpenFamily, LaplaceWithoutAvx512MatchesTheStraightforwardForm) {
  // The tests above take the widest form; these keep the AVX2 one covered on
  // processors that have AVX-512: narrow and wide rows at the editor's
  // amounts and others, and every amount k / 100 of the batch run.
  SetLaplaceAvx512Allowed(false);
  uint32_t Seed = 900;
  auto Check = [&Seed](int32_t W, int32_t H, float Amount) {
    auto Fast = Seed % 2 ? RandomPicture(W, H, Seed) : SmoothPicture(W, H, Seed);
    ++Seed;
    auto Slow = CloneBitmap(*Fast);
    ASSERT_TRUE(LaplaceSharpen(*Fast, 0, {}, Amount));
    ReferenceLaplace(*Slow, 0, Amount);
    ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Amount << " " << W << "x" << H;
  };
  for (float Amount : {0.1f, 0.07f, 0.05f, 0.5f, 0.3f})
    for (auto [W, H] : CompareSizes()) Check(W, H, Amount);
  for (float Amount : {0.1f, 0.07f, 0.05f}) Check(3071, 2, Amount);
  for (int32_t K = 0; K <= 100; ++K) Check(37, 3, static_cast<float>(K / 100.0L));
  SetLaplaceAvx512Allowed(true);
}

TEST(SharpenFamily, LaplaceRoundsProductsJustAboveAHalfUpInEveryForm) {
  // Rows 0 and 2 flat, row 1 repeating (l, v, l): at the v columns of row 1
  // d = 8 v - 2 l - 6 b. 0.07f is a little above 0.07, so d = 50 gives
  // 3.5000000149 (up to 4), d = -50 gives -3.5000000149 (down to -4) and
  // d = 150 gives 10.500000045 (up to 11); an integer form whose factor lay
  // at or below 0.07 would round them the other way. Wide enough (93
  // channel bytes) for every vector form.
  const int32_t W = 31;
  auto Picture = MakeBitmap(W, 3);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const bool Centre = X % 3 == 1;
      // Blue: b 0, (3, 7, 3): d = 50. Green: b 0, (5, 20, 5): d = 150.
      // Red: b 255, (252, 248, 252): d = 1984 - 504 - 1530 = -50.
      const TRGB Row1 = Centre ? TRGB{248, 20, 7} : TRGB{252, 5, 3};
      SetPixel(*Picture, X, Y, Y == 1 ? Row1 : TRGB{255, 0, 0});
    }
  ForEachLaplaceForm([&](const std::string& Path) {
    for (float Amount : {0.07f, 0.1f, 0.05f}) {
      auto Fast = CloneBitmap(*Picture), Slow = CloneBitmap(*Picture);
      ASSERT_TRUE(LaplaceSharpen(*Fast, 0, {}, Amount));
      ReferenceLaplace(*Slow, 0, Amount);
      ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " " << Amount;
      if (Amount == 0.07f) {
        for (int32_t X = 1; X < W - 1; X += 3) ASSERT_EQ(GetPixel(*Fast, X, 1), (TRGB{244, 31, 11})) << Path << " " << X;
      }
    }
  });
}

TEST(SharpenFamily, LaplaceRowsOfEveryLengthMatchTheStraightforwardForm) {
  // The widest form runs over blocks of 64 channel bytes that borrow column
  // sums from the blocks beside them, and works the last 64 bytes of a row
  // apart when the row is not a multiple of 64: every width up to 130
  // pixels (one to six blocks, each way the last group can overlap, rows of
  // exactly 192 and 384 bytes), one amount of each integer form (0.1 and
  // 0.05 one rounding multiply, 0.07 one high multiply, 0.17 two
  // multiplies), and every amount k / 100 on rows of several blocks.
  ForEachLaplaceForm([](const std::string& Path) {
    uint32_t Seed = 1300;
    auto Check = [&](int32_t W, int32_t H, float Amount) { ExpectLaplaceMatchesReference(Path, W, H, Amount, Seed); };
    for (int32_t W = 34; W <= 130; ++W)
      for (float Amount : {0.1f, 0.07f, 0.05f, 0.17f}) Check(W, 3, Amount);
    for (int32_t K = 0; K <= 100; ++K) Check(75, 3, static_cast<float>(K / 100.0L));
  });
}


TEST(SharpenFamily, EdgeEmphasisOfEveryAmountAndRowLengthMatchesTheStraightforwardForm) {
  // The rows are worked eight (SSE2), sixteen (AVX2) or thirty-two
  // (AVX-512) channel bytes at a time between the two border columns on each
  // side, which go pixel by pixel: widths with no interior, a partial step,
  // one and several steps, every amount (t = 0 at 50, t < 0 above it), with
  // and without a range, on every instruction path.
  auto Body = [](const std::string& Path) {
    uint32_t Seed = 4200;
    for (int32_t Amount = 0; Amount <= 100; ++Amount)
      for (int32_t W : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 21, 33, 40, 60, 75})
        for (uint8_t Range : {uint8_t{0}, SomeRange}) {
          if (Range != 0 && Amount % 10 != 3) continue;
          auto Fast = Seed % 2 ? RandomPicture(W, 3, Seed) : SmoothPicture(W, 3, Seed);
          ++Seed;
          auto Slow = CloneBitmap(*Fast);
          ASSERT_TRUE(EdgeEnhance5x5(*Fast, Amount, Range));
          ReferenceEdge(*Slow, Amount, Range);
          ASSERT_EQ(Bytes(*Fast), Bytes(*Slow)) << Path << " " << Amount << " " << W << " range " << int(Range);
        }
  };
  ForEachInstructionPath([&](const std::string& Path) {
    if (Path == "avx2" && LaplaceAvx512Available()) {
      SetLaplaceAvx512Allowed(true);
      Body("avx512");
      SetLaplaceAvx512Allowed(false);
    }
    Body(Path);
    SetLaplaceAvx512Allowed(true);
  });
}

TEST(SharpenFamily, EdgeEmphasisSumIsExactInDoubleAtTheExtremeFactors) {
  // The fast form evaluates t v + u C in double; that is exact (so it rounds
  // like the extended form) because both products and their sum fit 53
  // bits. The tightest cases: the smallest u (amount 1), the smallest |t|
  // (amounts 49 and 51), the largest products (amount 100), over every v and
  // every C the kernel can give.
  for (int32_t Amount : {1, 49, 51, 100, 15}) {
    const long double T = ToSingle(1.0L - Amount / 50.0L), U = ToSingle(Amount / 1000.0L);
    const double Td = static_cast<double>(T), Ud = static_cast<double>(U);
    for (int32_t V = 0; V <= 255; V += Amount == 15 ? 1 : 5)
      for (int32_t C = -42 * 255; C <= 60 * 255; ++C) {
        const long double Exact = T * V + U * C;
        const double Fast = Td * V + Ud * C;
        if (static_cast<long double>(Fast) != Exact) FAIL() << Amount << " " << V << " " << C;
      }
  }
}

}  // namespace
