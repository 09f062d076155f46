// The aspect fit into the picture box, the right-to-left spread join, and
// the fit of a view by shrink or enlargement in the two fit modes.
#include "viewer/view.h"

#include <gtest/gtest.h>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/imageresize/imageresize.h"
#include "tests/viewer/viewer_fixtures.h"

using namespace viewer_fixtures;

namespace {

TEST(FitSizeTest, TruncatedAspectFitsIntoTheBox) {
  const struct {
    int32_t BoxW, BoxH, W, H;
    TPoint Out;
  } cases[] = {
      {1000, 800, 3000, 2000, {1000, 666}},  // r = 192 > q = 160
      {1000, 800, 500, 400, {1000, 800}},
      {1000, 800, 1001, 750, {1000, 752}},  // the truncated aspect overshoots
      {1000, 800, 600, 900, {531, 800}}   /* r = 85 */,
      {1000, 800, 1, 1000, {0, 800}},        // narrower than 1/128 of its height
      {1000, 0, 300, 200, {0, 0}},           // no box
      {0, 800, 300, 200, {0, 0}},
      {1000, 800, 300, 0, {0, 0}},           // no picture
      {2000000000, 2000000000, 2000000000, 1, {2000000000, 1}},  // 64-bit products
      {2000000000, 1000, 1, 2000000000, {0, 1000}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitSizeInBox(c.BoxW, c.BoxH, c.W, c.H), c.Out) << c.BoxW << "x" << c.BoxH << " " << c.W << "x" << c.H;
}

TEST(JoinPagesTest, SecondPageLeftFirstPageRightBothAtTheTopOnWhite) {
  auto right = Picture(600, 900, 1);
  auto left = Picture(620, 950, 2);
  TBitmap out;
  JoinPages(*right, *left, out, 0);
  ASSERT_EQ(out.Width(), 1220);
  ASSERT_EQ(out.Height(), 950);
  EXPECT_EQ(out.PixelFormat(), pf24bit);
  for (const int32_t y : {0, 449, 899}) {
    EXPECT_TRUE(std::equal(left->ScanLine(y), left->ScanLine(y) + 3 * 620, out.ScanLine(y)));
    EXPECT_TRUE(std::equal(right->ScanLine(y), right->ScanLine(y) + 3 * 600, out.ScanLine(y) + 3 * 620));
  }
  for (const int32_t y : {900, 949}) {
    EXPECT_TRUE(std::equal(left->ScanLine(y), left->ScanLine(y) + 3 * 620, out.ScanLine(y)));
    EXPECT_TRUE(std::all_of(out.ScanLine(y) + 3 * 620, out.ScanLine(y) + 3 * 1220, [](uint8_t v) { return v == 255; }));
  }
}

TEST(FitBitmapTest, SizesInBothModes) {
  const struct {
    int32_t W, H;
    TFitMode Mode;
    TPoint Out;
  } cases[] = {
      {3000, 2000, TFitMode::LargerOnly, {1000, 666}},
      {3000, 2000, TFitMode::Always, {1000, 666}},
      {500, 400, TFitMode::LargerOnly, {500, 400}},
      {500, 400, TFitMode::Always, {1000, 800}},
      {1001, 750, TFitMode::LargerOnly, {1000, 750}},  // the overshooting side stays
      {2, 1900, TFitMode::LargerOnly, {1, 800}},       // a fitted side of 0 becomes 1
  };
  for (const auto& c : cases) {
    std::shared_ptr<const TBitmap> view = Picture(c.W, c.H, 4);
    const auto fitted = FitBitmap(view, 1000, 800, c.Mode, false);
    EXPECT_EQ(Point(fitted->Width(), fitted->Height()), c.Out) << c.W << "x" << c.H;
    EXPECT_EQ(fitted->PixelFormat(), pf24bit);
  }
}

TEST(FitBitmapTest, AViewFittedAgainIntoTheStoreOfALetGoOneIsTheSame) {
  std::shared_ptr<const TBitmap> view = Picture(900, 700, 6);
  auto fitted = FitBitmap(view, 300, 300, TFitMode::LargerOnly, false);
  const auto pixels = Pixels(*fitted);
  const uint8_t* store = fitted->ScanLine(0);
  fitted.reset();  // nobody shows it any more
  const auto again = FitBitmap(view, 300, 300, TFitMode::LargerOnly, false);
  EXPECT_EQ(again->ScanLine(0), store);
  EXPECT_EQ(Pixels(*again), pixels);
}

TEST(FitBitmapTest, AFittingViewIsShownItselfAndAnEnlargedOneIsTheCubicResamplersOwnResult) {
  std::shared_ptr<const TBitmap> view = Picture(50, 40, 5);
  EXPECT_EQ(FitBitmap(view, 1000, 800, TFitMode::LargerOnly, false), view);  // no copy
  // Fit to the window: the cubic convolution kernel (kind 2), in the plain
  // or the SSE2 form as chosen, byte for byte; the view itself is untouched.
  const auto before = Pixels(*view);
  for (const bool sse2 : {false, true}) {
    TBitmap expected;
    expected.Assign(const_cast<TBitmap*>(view.get()));
    ASSERT_TRUE(sse2 ? ResampleCubicQuietSSE2(expected, 100, 80, 2) : ResampleCubicQuiet(expected, 100, 80, 2));
    const auto fitted = FitBitmap(view, 100, 80, TFitMode::Always, sse2);
    ASSERT_EQ(Point(fitted->Width(), fitted->Height()), Point(100, 80));
    EXPECT_EQ(fitted->PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(*fitted), Pixels(expected)) << (sse2 ? "SSE2" : "plain");
  }
  EXPECT_EQ(Pixels(*view), before);
  EXPECT_TRUE(FitBitmap(view, 100, 0, TFitMode::Always, false)->Empty());  // no box: nothing shown
  EXPECT_TRUE(FitBitmap(std::make_shared<const TBitmap>(), 100, 80, TFitMode::Always, false)->Empty());
}

// A view's pages fit as their composed picture does, without composing a
// spread that is shrunk; the composed picture is the page itself for one
// page and the joined spread for two.
TEST(FitPagesTest, PagesFitAsTheirComposedViewDoes) {
  const struct {
    int32_t RW, RH, LW, LH, BoxW, BoxH;
  } cases[] = {
      {600, 900, 620, 950, 400, 300},  // shrunk on both sides
      {600, 900, 620, 950, 2000, 900},  // the truncated aspect keeps the height
      {60, 90, 62, 95, 400, 300},       // fits: shown at its size, or enlarged
      {601, 40, 3, 41, 100, 100},
      {600, 900, 0, 0, 200, 200},       // a page that could not be read
  };
  for (const auto& c : cases)
    for (const TFitMode mode : {TFitMode::LargerOnly, TFitMode::Always}) {
      TViewPages view{Picture(c.RW, c.RH, 7), c.LW == 0 ? std::make_shared<const TBitmap>() : Picture(c.LW, c.LH, 8)};
      const auto composed = view.Compose();
      ASSERT_EQ(Point(composed->Width(), composed->Height()), Point(view.Width(), view.Height()));
      TBitmap joined;
      JoinPages(*view.First, *view.Second, joined, 0);
      EXPECT_EQ(Pixels(*composed), Pixels(joined));
      const auto expected = FitBitmap(composed, c.BoxW, c.BoxH, mode, false);
      const auto fitted = FitPages(view, c.BoxW, c.BoxH, mode, false);
      EXPECT_EQ(Point(fitted->Width(), fitted->Height()), Point(expected->Width(), expected->Height()))
          << c.RW << "x" << c.RH << " + " << c.LW << "x" << c.LH;
      EXPECT_EQ(Pixels(*fitted), Pixels(*expected)) << c.RW << "x" << c.RH << " + " << c.LW << "x" << c.LH;
    }
  std::shared_ptr<const TBitmap> page = Picture(50, 40, 5);
  EXPECT_EQ((TViewPages{page, nullptr}).Compose(), page);  // one page: no copy
  EXPECT_TRUE(TViewPages{}.Compose()->Empty());
  EXPECT_TRUE(TViewPages{}.Empty());
}

}  // namespace
