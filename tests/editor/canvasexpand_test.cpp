// The canvas window's rules without widgets: the anchor table, where each
// anchor puts the old picture, and the enlargement under a recording view.
#include "editor/canvasexpand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/pixels.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/fake_view.h"

namespace {

using editor_fixtures::Gradient;

TEST(CanvasAnchors, NineButtonsInRowsOfThree) {
  const char* captions[] = {"左上", "中上", "右上", "左中", "中央", "右中", "左下", "中下", "右下"};
  for (int32_t i = 0; i < 9; ++i) {
    const TCanvasAnchorButton& b = CanvasAnchorButtons()[static_cast<size_t>(i)];
    EXPECT_EQ(b.Name, "Button" + std::to_string(i + 1));
    EXPECT_STREQ(b.Caption, captions[i]);
    EXPECT_EQ(b.Anchor, i);
  }
}

TEST(CanvasAnchors, EachAnchorPlacesThePicture) {
  struct Case {
    int32_t W, H, NewW, NewH;
    TPoint At[9];
  };
  const Case cases[] = {
      // 101 columns of growth: the centre takes 50 (halved downwards).
      {100, 50, 201, 50, {{0, 0}, {50, 0}, {101, 0}, {0, 0}, {50, 0}, {101, 0}, {0, 0}, {50, 0}, {101, 0}}},
      {100, 50, 100, 71, {{0, 0}, {0, 0}, {0, 0}, {0, 10}, {0, 10}, {0, 10}, {0, 21}, {0, 21}, {0, 21}}},
      {3, 3, 3, 3, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    for (int32_t a = 0; a < 9; ++a) {
      SCOPED_TRACE(std::to_string(c.NewW) + " x " + std::to_string(c.NewH) + " anchor " + std::to_string(a));
      EXPECT_EQ(CanvasAnchorOffset(a, c.W, c.H, c.NewW, c.NewH), c.At[a]);
    }
  }
}

struct CanvasJobTest : RecordedDocumentTest {};

// The expected canvas: white, the W x H gradient at At.
std::vector<uint8_t> Expected(int32_t W, int32_t H, int32_t NewW, int32_t NewH, TPoint At) {
  auto picture = Gradient(W, H);
  std::vector<uint8_t> out(static_cast<size_t>(NewW) * NewH * 3, 0xFF);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W * 3; ++x)
      out[(static_cast<size_t>(y + At.Y) * NewW + At.X) * 3 + x] = picture->ScanLine(y)[x];
  return out;
}

TEST_F(CanvasJobTest, EnlargesAtEveryAnchorAndUndoGivesThePictureBack) {
  for (int32_t a = 0; a < 9; ++a) {
    SCOPED_TRACE("anchor " + std::to_string(a));
    Load(100, 50);
    ASSERT_TRUE(ExpandCanvas(Doc, 201, 50, a, "/p/a.bmp"));
    EXPECT_EQ(Doc.Image()->Width(), 201);
    EXPECT_EQ(Doc.Image()->Height(), 50);
    EXPECT_EQ(Doc.Image()->PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(*Doc.Image()), Expected(100, 50, 201, 50, CanvasAnchorOffset(a, 100, 50, 201, 50)));
    EXPECT_EQ(View.Status, std::vector<std::string>{"/p/a.bmp　 201 X 50"});
    EXPECT_EQ(Doc.FUndoTop, 0);
    EXPECT_FALSE(Doc.Busy());
    Doc.Undo();
    EXPECT_EQ(Doc.Image()->Width(), 100);
    EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*Gradient(100, 50)));
  }
}

TEST_F(CanvasJobTest, CentreLeavesFiftyWhiteColumnsLeftAndFiftyOneRight) {
  Load(100, 50);
  ASSERT_TRUE(ExpandCanvas(Doc, 201, 50, 4, ""));
  const uint8_t* row = Doc.Image()->ScanLine(20);
  auto white = [&](int32_t x) { return row[3 * x] == 0xFF && row[3 * x + 1] == 0xFF && row[3 * x + 2] == 0xFF; };
  for (int32_t x = 0; x < 50; ++x) EXPECT_TRUE(white(x)) << x;
  EXPECT_EQ(row[3 * 50], Gradient(100, 50)->ScanLine(20)[0]);
  for (int32_t x = 150; x < 201; ++x) EXPECT_TRUE(white(x)) << x;
  // A picture without a file of its own: the text begins with the blank.
  EXPECT_EQ(View.Status, std::vector<std::string>{"　 201 X 50"});
}

// Sizes read before the picture grew (the window opened on a smaller one)
// never crop it: the picture's own sides are taken.
TEST_F(CanvasJobTest, SmallerSidesAreTakenAsThePictures) {
  Load(100, 50);
  ASSERT_TRUE(ExpandCanvas(Doc, 60, 80, 8, ""));
  EXPECT_EQ(Doc.Image()->Width(), 100);
  EXPECT_EQ(Doc.Image()->Height(), 80);
  EXPECT_EQ(Pixels(*Doc.Image()), Expected(100, 50, 100, 80, Point(0, 30)));
}

TEST_F(CanvasJobTest, RefusalsChangeNothing) {
  EXPECT_FALSE(ExpandCanvas(Doc, 200, 100, 4, ""));
  Load(100, 50);
  for (int32_t anchor : {-1, 9}) EXPECT_FALSE(ExpandCanvas(Doc, 200, 100, anchor, ""));
  {
    TDocumentBusy hold(Doc);
    EXPECT_FALSE(ExpandCanvas(Doc, 200, 100, 4, ""));
  }
  // More than a bitmap holds.
  EXPECT_FALSE(ExpandCanvas(Doc, 40000, 20000, 4, ""));
  EXPECT_TRUE(View.Calls.empty());
  EXPECT_EQ(Doc.FUndoTop, -1);
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*Gradient(100, 50)));
}

TEST_F(CanvasJobTest, SelectionIsErasedBeforeTheSnapshotAndCleared) {
  Load(40, 30);
  Doc.SetSelection(Point(5, 5), Point(30, 20));
  ASSERT_TRUE(ExpandCanvas(Doc, 50, 40, 0, ""));
  EXPECT_FALSE(Doc.FHasSelection);
  EXPECT_EQ(Pixels(*Doc.Image()), Expected(40, 30, 50, 40, Point(0, 0)));
  Doc.Undo();
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*Gradient(40, 30)));
}

}  // namespace
