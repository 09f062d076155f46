// The area-averaging shrink: exact span averages where the spans are whole
// pixels, the area average within rounding elsewhere, flat pictures that
// stay flat at any ratio (no sum may wrap), and the bitmap-level rules.
#include "viewer/intstretchf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <random>
#include <vector>

#include "tests/viewer/viewer_fixtures.h"

using namespace viewer_fixtures;

namespace {

std::unique_ptr<TBitmap> Flat(int32_t W, int32_t H, uint8_t V) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) std::fill(b->ScanLine(y), b->ScanLine(y) + 3 * W, V);
  return b;
}

// The exact area average of channel k over the source box that destination
// pixel (x, y) covers.
double AreaAverage(const TBitmap& s, int32_t DW, int32_t DH, int32_t x, int32_t y, int k) {
  const double sx = double(s.Width()) / DW, sy = double(s.Height()) / DH;
  const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
  double sum = 0, area = 0;
  for (int32_t j = int32_t(y0); j < std::ceil(y1) && j < s.Height(); ++j) {
    const double wy = std::min(y1, j + 1.0) - std::max(y0, double(j));
    for (int32_t i = int32_t(x0); i < std::ceil(x1) && i < s.Width(); ++i) {
      const double wx = std::min(x1, i + 1.0) - std::max(x0, double(i));
      sum += wx * wy * s.ScanLine(j)[3 * i + k];
      area += wx * wy;
    }
  }
  return sum / area;
}

TEST(ShrinkTest, WholePixelSpansGiveTheirAverageRoundedHalfUp) {
  // 4 x 1 into 2 x 1: pairs (10, 21) and (0, 255) -> 15.5 -> 16, 127.5 -> 128.
  auto b = Flat(4, 2, 0);
  const uint8_t row[] = {10, 10, 10, 21, 21, 21, 0, 0, 0, 255, 255, 255};
  for (int y = 0; y < 2; ++y) std::copy(row, row + 12, b->ScanLine(y));
  ShrinkBitmap(b.get(), 2, 1);
  ASSERT_EQ(b->Width(), 2);
  ASSERT_EQ(b->Height(), 1);
  EXPECT_EQ(b->ScanLine(0)[0], 16);
  EXPECT_EQ(b->ScanLine(0)[3], 128);
}

TEST(ShrinkTest, FractionalSpansWeighTheirEdgePixelsByTheCoveredPart) {
  // 5 into 2: pixel 0 covers p0, p1 and half of p2: (0 + 0 + 100 / 2) / 2.5 = 20.
  auto b = Flat(5, 1, 0);
  b->ScanLine(0)[6] = 100;
  ShrinkBitmap(b.get(), 2, 1);
  EXPECT_EQ(b->ScanLine(0)[0], 20);
  EXPECT_EQ(b->ScanLine(0)[3], 20);
  // The same vertically.
  auto v = Flat(1, 5, 0);
  v->ScanLine(2)[1] = 100;
  ShrinkBitmap(v.get(), 1, 2);
  EXPECT_EQ(v->ScanLine(0)[1], 20);
  EXPECT_EQ(v->ScanLine(1)[1], 20);
}

// The shrink written straight from its rule, 64-bit sums and a plain
// division: the reference the fast passes must match bit for bit.
std::unique_ptr<TBitmap> ReferenceShrink(const TBitmap& Src, int32_t DW, int32_t DH) {
  const int32_t SW = Src.Width(), SH = Src.Height();
  auto norm = [](int32_t S, int32_t D) {
    const int64_t L = static_cast<int64_t>(static_cast<long double>(int64_t{S} * 65536) / D + 0.5L);
    return std::pair<int64_t, int64_t>(L, (L + 1) >> 1);
  };
  auto mid = Flat(DW, SH, 0);
  {
    const auto [L, half] = norm(SW, DW);
    const long double ratio = static_cast<long double>(SW) / DW;
    for (int32_t y = 0; y < SH; ++y)
      for (int k = 0; k < 3; ++k) {
        int64_t w = 65536;
        int32_t d = 0;
        for (int32_t i = 0; i < DW; ++i) {
          const long double x = ratio * (i + 1);
          int32_t e = static_cast<int32_t>(x);
          int64_t l = static_cast<int64_t>((x - e) * 65536);
          if (e >= SW) e = SW, l = 0;
          int64_t sum = w * Src.ScanLine(y)[3 * d + k];
          for (int32_t j = d + 1; j < e; ++j) sum += 65536 * int64_t{Src.ScanLine(y)[3 * j + k]};
          if (l) sum += l * Src.ScanLine(y)[3 * e + k];
          mid->ScanLine(y)[3 * i + k] = static_cast<uint8_t>(std::min<int64_t>((sum + half) / L, 255));
          w = 65536 - l;
          d = e;
        }
      }
  }
  auto out = Flat(DW, DH, 0);
  const auto [L, half] = norm(SH, DH);
  for (int32_t x = 0; x < 3 * DW; ++x) {
    int64_t w = 65536;
    int32_t c = 0;
    for (int32_t r = 0; r < DH; ++r) {
      int64_t sum = w * mid->ScanLine(c)[x];
      const long double v = static_cast<long double>(int64_t{SH} * (r + 1)) / DH;
      const int32_t e = static_cast<int32_t>(v);
      for (int32_t j = c + 1; j < e; ++j) sum += 65536 * int64_t{mid->ScanLine(j)[x]};
      const int64_t f = static_cast<int64_t>((v - e) * 65536);
      if (r != DH - 1 && f) sum += f * mid->ScanLine(e)[x];
      out->ScanLine(r)[x] = static_cast<uint8_t>(std::min<int64_t>((sum + half) / L, 255));
      w = 65536 - f;
      c = std::min(e, SH - 1);
    }
  }
  return out;
}

// Runs a test body under each form of the passes, the default restored after.
class ShrinkFormTest : public ::testing::TestWithParam<TShrinkForm> {
 protected:
  void SetUp() override { SetShrinkForm(GetParam()); }
  void TearDown() override { SetShrinkForm(DefaultShrinkForm()); }
};

std::unique_ptr<TBitmap> Noise(int32_t W, int32_t H, std::mt19937& Rng) {
  auto s = Flat(W, H, 0);
  // Many bytes of 255 push the sums to their largest.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < 3 * W; ++x) s->ScanLine(y)[x] = static_cast<uint8_t>(Rng() % 4 ? Rng() : 255);
  return s;
}

TEST_P(ShrinkFormTest, EveryWidthUpTo33AndOddRatiosMatchTheStraightforwardForm) {
  std::mt19937 rng(17);
  for (int32_t SW = 1; SW <= 33; ++SW)
    for (const int32_t SH : {1, 2, 5, 15, 16, 17, 33, 47}) {
      auto s = Noise(SW, SH, rng);
      auto sizes = [&](int32_t S) {
        std::vector<int32_t> d = {1, 2, S / 3, (S + 1) / 2, S - 1, S, 1 + static_cast<int32_t>(rng() % S)};
        d.erase(std::remove_if(d.begin(), d.end(), [&](int32_t v) { return v < 1 || v > S; }), d.end());
        std::sort(d.begin(), d.end());
        d.erase(std::unique(d.begin(), d.end()), d.end());
        return d;
      };
      for (const int32_t DW : sizes(SW))
        for (const int32_t DH : sizes(SH))
          ASSERT_EQ(Pixels(*ShrinkToNew(*s, DW, DH)), Pixels(*ReferenceShrink(*s, DW, DH)))
              << SW << "x" << SH << " -> " << DW << "x" << DH;
    }
}

TEST_P(ShrinkFormTest, RandomPicturesOfManyBlocksAndRatiosMatchTheStraightforwardForm) {
  std::mt19937 rng(9);
  struct Case {
    int32_t SW, SH, DW, DH;
  };
  // Several windows of destination pixels and blocks of rows, ratios at the
  // fast form's limits (spans of 257 and more fall to the plain form), and
  // a row whose last byte ends a vector exactly.
  std::vector<Case> cases = {{1000, 50, 333, 17}, {700, 3, 5, 2},  {3, 700, 2, 5},  {515, 9, 2, 9},
                             {9, 515, 9, 2},      {514, 2, 2, 1},  {2, 514, 1, 2},  {3000, 40, 23, 39},
                             {16, 64, 15, 63},    {48, 20, 47, 3}, {257, 258, 1, 1}, {200, 130, 64, 65}};
  for (int t = 0; t < 60; ++t) {
    const int32_t SW = 1 + static_cast<int32_t>(rng() % 300), SH = 1 + static_cast<int32_t>(rng() % 300);
    cases.push_back({SW, SH, 1 + static_cast<int32_t>(rng() % SW), 1 + static_cast<int32_t>(rng() % SH)});
  }
  for (const Case& c : cases) {
    auto s = Noise(c.SW, c.SH, rng);
    ASSERT_EQ(Pixels(*ShrinkToNew(*s, c.DW, c.DH)), Pixels(*ReferenceShrink(*s, c.DW, c.DH)))
        << c.SW << "x" << c.SH << " -> " << c.DW << "x" << c.DH;
  }
}

TEST_P(ShrinkFormTest, SinglePassesMatchTheStraightforwardForm) {
  std::mt19937 rng(23);
  for (int t = 0; t < 40; ++t) {
    const int32_t SW = 1 + static_cast<int32_t>(rng() % 90), SH = 1 + static_cast<int32_t>(rng() % 90);
    const int32_t D = 1 + static_cast<int32_t>(rng() % std::min(SW, SH));
    auto s = Noise(SW, SH, rng);
    auto h = Flat(D > SW ? SW : D, SH, 0);
    ShrinkHorizontal(*s, *h);
    ASSERT_EQ(Pixels(*h), Pixels(*ReferenceShrink(*s, h->Width(), SH))) << SW << "x" << SH << " -> " << D;
    auto v = Flat(SW, D, 0);
    ShrinkVertical(*s, *v);
    ASSERT_EQ(Pixels(*v), Pixels(*ReferenceShrink(*s, SW, D))) << SW << "x" << SH << " -> " << D;
  }
}

TEST_P(ShrinkFormTest, ShrinkIntoWritesEveryPixelOfATargetOfAnySizeOrContent) {
  std::mt19937 rng(29);
  auto s = Noise(61, 45, rng);
  const auto expected = Pixels(*ReferenceShrink(*s, 17, 12));
  auto garbage = Flat(17, 12, 0x77);  // the right size, stale pixels
  TBitmap grey;                       // another size and format
  grey.SetPixelFormat(pf8bit);
  grey.SetSize(3, 90);
  TBitmap fresh;
  for (TBitmap* t : {garbage.get(), &grey, &fresh}) {
    ShrinkInto(*s, *t, 17, 12);
    EXPECT_EQ(t->PixelFormat(), pf24bit);
    ASSERT_EQ(t->Width(), 17);
    ASSERT_EQ(t->Height(), 12);
    EXPECT_EQ(Pixels(*t), expected);
  }
  ShrinkInto(*s, fresh, 61, 45);  // nothing to shrink: a copy
  EXPECT_EQ(Pixels(fresh), Pixels(*s));
}

// The spread read row by row from its two pages gives the bytes of the
// composed spread's shrink: pages of either height, odd widths, and the
// cases the fast form leaves to the caller (a side not shrunk, the plain
// form, ratios beyond its sums).
TEST_P(ShrinkFormTest, ASpreadShrinksFromItsPagesAsItsComposedPictureDoes) {
  std::mt19937 rng(31);
  struct Case {
    int32_t RW, RH, LW, LH, DW, DH;
  };
  std::vector<Case> cases = {{60, 80, 50, 90, 37, 29}, {61, 95, 33, 40, 20, 31}, {17, 16, 16, 17, 5, 4},
                             {90, 33, 1, 33, 30, 11},  {3, 700, 2, 690, 1, 7},   {300, 20, 290, 20, 2, 1}};
  for (int t = 0; t < 20; ++t) {
    const int32_t rw = 1 + static_cast<int32_t>(rng() % 120), rh = 1 + static_cast<int32_t>(rng() % 120);
    const int32_t lw = 1 + static_cast<int32_t>(rng() % 120), lh = 1 + static_cast<int32_t>(rng() % 120);
    cases.push_back({rw, rh, lw, lh, 1 + static_cast<int32_t>(rng() % (rw + lw)),
                     1 + static_cast<int32_t>(rng() % std::max(rh, lh))});
  }
  cases.push_back({40, 30, 40, 30, 80, 10});  // the width not shrunk
  cases.push_back({40, 30, 40, 30, 20, 30});  // the height not shrunk
  int fast = 0;
  for (const Case& c : cases) {
    auto right = Noise(c.RW, c.RH, rng);
    auto left = Noise(c.LW, c.LH, rng);
    // The composed spread: the left page at x 0, white below the lower one.
    auto spread = Flat(c.RW + c.LW, std::max(c.RH, c.LH), 255);
    for (int32_t y = 0; y < c.LH; ++y) std::memcpy(spread->ScanLine(y), left->ScanLine(y), 3 * c.LW);
    for (int32_t y = 0; y < c.RH; ++y) std::memcpy(spread->ScanLine(y) + 3 * c.LW, right->ScanLine(y), 3 * c.RW);
    const std::string label = std::to_string(c.RW) + "x" + std::to_string(c.RH) + " + " + std::to_string(c.LW) +
                              "x" + std::to_string(c.LH) + " -> " + std::to_string(c.DW) + "x" +
                              std::to_string(c.DH);
    auto target = Flat(c.DW, c.DH, 0x55);
    const bool done = ShrinkSpreadInto(*right, *left, *target, c.DW, c.DH);
    const bool bothSides = c.DW < c.RW + c.LW && c.DH < std::max(c.RH, c.LH);
    if (GetParam() == TShrinkForm::Plain || !bothSides) {
      EXPECT_FALSE(done) << label;
      EXPECT_EQ(Pixels(*target), Pixels(*Flat(c.DW, c.DH, 0x55))) << label;
      continue;
    }
    if (!done) continue;  // a ratio beyond the fast form's sums
    ++fast;
    ASSERT_EQ(Pixels(*target), Pixels(*ShrinkToNew(*spread, c.DW, c.DH))) << label;
  }
  if (GetParam() != TShrinkForm::Plain) {
    EXPECT_GT(fast, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ShrinkFormTest,
                         ::testing::Values(TShrinkForm::Plain, TShrinkForm::Sse2, TShrinkForm::Avx2,
                                           TShrinkForm::Avx512),
                         [](const ::testing::TestParamInfo<TShrinkForm>& I) {
                           return I.param == TShrinkForm::Plain ? std::string("Plain")
                                  : I.param == TShrinkForm::Sse2 ? std::string("Sse2")
                                  : I.param == TShrinkForm::Avx2 ? std::string("Avx2")
                                                                 : std::string("Avx512");
                         });

// The fast form's numerical ground. Its divisor must be exact up to the
// largest sum the weights allow, and that bound (a destination pixel's
// weights add up to at most L + 2) must hold for the tables the passes make.
TEST(ShrinkReciprocalTest, QuotientsAreExactAtEveryMultipleAndJustBelowIt) {
  std::mt19937 rng(3);
  std::vector<uint64_t> Ls = {65537, 65538, 98304, 131072, 131073, 196607, 1u << 20, (1u << 20) + 1, 8388607};
  for (int t = 0; t < 400; ++t) Ls.push_back(65537 + rng() % ((1u << 23) - 65537));
  for (const uint64_t L : Ls) {
    const uint64_t maxN = 255 * (L + 2) + ((L + 1) >> 1);
    const TShrinkReciprocal r = ShrinkReciprocal(L, maxN);
    ASSERT_TRUE(r.Exact) << "L " << L;  // every shrink by less than 128 : 1 has one
    ASSERT_GE(r.Shift, 32u);
    ASSERT_LE(r.Shift, 63u);
    auto q = [&](uint64_t N) { return (N * r.M) >> r.Shift; };
    for (uint64_t k = 0; k * L <= maxN + L; ++k)
      for (const int64_t off : {-1, 0, 1}) {
        const int64_t n = static_cast<int64_t>(k * L) + off;
        if (n < 0 || static_cast<uint64_t>(n) > maxN) continue;
        ASSERT_EQ(q(static_cast<uint64_t>(n)), static_cast<uint64_t>(n) / L) << "L " << L << " N " << n;
      }
    ASSERT_EQ(q(maxN), maxN / L);
  }
}

TEST(ShrinkReciprocalTest, EveryQuotientOfTheSmallestDivisorIsExact) {
  // L = 65537 (a shrink by a hair) over every N it can meet.
  const uint64_t L = 65537, maxN = 255 * (L + 2) + ((L + 1) >> 1);
  const TShrinkReciprocal r = ShrinkReciprocal(L, maxN);
  ASSERT_TRUE(r.Exact);
  uint64_t wrong = 0;
  for (uint64_t n = 0; n <= maxN; ++n) wrong += ((n * r.M) >> r.Shift) != n / L;
  EXPECT_EQ(wrong, 0u);
  EXPECT_FALSE(ShrinkReciprocal(L, uint64_t{1} << 32).Exact);  // beyond the 32-bit lanes
}

TEST(ShrinkReciprocalTest, WeightsOfADestinationPixelAddUpToAtMostLPlusTwo) {
  std::mt19937 rng(41);
  for (int t = 0; t < 300; ++t) {
    const int32_t S = 2 + static_cast<int32_t>(rng() % (t < 150 ? 5000 : 2000000));
    const int32_t D = 1 + static_cast<int32_t>(rng() % (S - 1));
    const int64_t L = static_cast<int64_t>(static_cast<long double>(int64_t{S} * 65536) / D + 0.5L);
    const long double ratio = static_cast<long double>(S) / D;
    // 65536 x a boundary in 16.16 as the tables hold it: the whole pixel and
    // the truncated part, at most the end of the source.
    auto fixed = [&](long double x) {
      const int64_t e = std::min<int64_t>(static_cast<int64_t>(x), S);
      return e * 65536 + (e == S ? 0 : static_cast<int64_t>((x - std::floor(x)) * 65536));
    };
    // The horizontal tables step ratio x i, the vertical ones S x i / D;
    // the first and the last 500 destination pixels of each.
    for (int32_t i = 1; i <= D; i = (i == 500 && D > 1000) ? D - 500 : i + 1) {
      const long double h1 = ratio * i, h0 = ratio * (i - 1);
      const long double v1 = static_cast<long double>(int64_t{S} * i) / D;
      const long double v0 = static_cast<long double>(int64_t{S} * (i - 1)) / D;
      ASSERT_LE(fixed(h1) - fixed(h0), L + 2) << S << " -> " << D << " at " << i;
      ASSERT_LE(fixed(v1) - fixed(v0), L + 2) << S << " -> " << D << " at " << i;
    }
  }
}

TEST(ShrinkTest, RandomPicturesStayWithinOneOfTheAreaAverage) {
  std::mt19937 rng(5);
  const struct {
    int32_t SW, SH, DW, DH;
  } cases[] = {{37, 23, 10, 9}, {100, 7, 33, 7}, {9, 64, 9, 5}, {300, 200, 100, 66}, {17, 13, 16, 12}};
  for (const auto& c : cases) {
    auto s = Flat(c.SW, c.SH, 0);
    for (int32_t y = 0; y < c.SH; ++y)
      for (int32_t x = 0; x < 3 * c.SW; ++x) s->ScanLine(y)[x] = static_cast<uint8_t>(rng());
    auto d = ShrinkToNew(*s, c.DW, c.DH);
    ASSERT_EQ(d->Width(), c.DW);
    ASSERT_EQ(d->Height(), c.DH);
    // Two rounded passes: at most one unit from the exact average each.
    for (int32_t y = 0; y < c.DH; ++y)
      for (int32_t x = 0; x < c.DW; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(d->ScanLine(y)[3 * x + k], AreaAverage(*s, c.DW, c.DH, x, y, k), 1.5)
              << c.SW << "x" << c.SH << " at " << x << "," << y;
  }
}

TEST(ShrinkTest, FlatPicturesStayFlatAtRatiosThatWouldWrapThirtyTwoBits) {
  const struct {
    int32_t SW, SH, DW, DH;
  } cases[] = {{70000, 1, 1, 1}, {1, 70000, 1, 1}, {3, 40000, 3, 7}, {257, 2, 1, 1}, {600, 3, 2, 3}};
  for (const auto& c : cases) {
    auto b = Flat(c.SW, c.SH, 255);
    ShrinkBitmap(b.get(), c.DW, c.DH);
    ASSERT_EQ(b->Width(), c.DW);
    ASSERT_EQ(b->Height(), c.DH);
    for (int32_t y = 0; y < c.DH; ++y)
      for (int32_t x = 0; x < 3 * c.DW; ++x) ASSERT_EQ(b->ScanLine(y)[x], 255) << c.SW << "x" << c.SH;
  }
}

TEST(ShrinkTest, BitmapRulesFormatEmptyAndNoGrowth) {
  ShrinkBitmap(nullptr, 2, 2);  // nothing to do
  TBitmap empty;
  ShrinkBitmap(&empty, 2, 2);
  EXPECT_TRUE(empty.Empty());

  TBitmap grey;  // an 8-bit picture is made 24-bit first
  grey.SetPixelFormat(pf8bit);
  grey.SetSize(4, 4);
  for (int y = 0; y < 4; ++y) std::fill(grey.ScanLine(y), grey.ScanLine(y) + 4, 200);
  ShrinkBitmap(&grey, 2, 2);
  EXPECT_EQ(grey.PixelFormat(), pf24bit);
  EXPECT_EQ(grey.Width(), 2);
  EXPECT_EQ(grey.ScanLine(1)[5], 200);

  auto b = Picture(10, 8, 3);
  const auto before = Pixels(*b);
  ShrinkBitmap(b.get(), 12, 9);  // never grows: left as it is
  EXPECT_EQ(Pixels(*b), before);
  ShrinkBitmap(b.get(), 12, 4);  // the larger side keeps its size
  EXPECT_EQ(b->Width(), 10);
  EXPECT_EQ(b->Height(), 4);
}

}  // namespace
