// The floating overlay's rules: the blend amount, the dotted frame, where a
// commit lands, the rendered text and the two commits.
#include "editor/floating.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/common/pixels.h"
#include "tests/editor/editor_fixtures.h"

namespace {

using editor_fixtures::Gradient;

// Assign copies the pixels into a new bitmap, so a reference result can be built on the copy while
// the original goes through the routine under test.
std::unique_ptr<TBitmap> Clone(TBitmap& B) {
  auto c = std::make_unique<TBitmap>();
  c->Assign(&B);
  return c;
}

// Writes one 24-bit pixel in blue, green, red byte order at offset 3 * X of row Y, with no bounds
// check, so X and Y must lie inside the bitmap.
void SetPixel(TBitmap& B, int32_t X, int32_t Y, uint8_t Blue, uint8_t Green, uint8_t Red) {
  uint8_t* p = B.ScanLine(Y) + 3 * X;
  p[0] = Blue;
  p[1] = Green;
  p[2] = Red;
}

TEST(Floating, BlendAmountIsTheSpinValueWhenAlphaIsOnElseOpaque) {
  struct Case {
    bool on;
    int32_t value;
    int32_t amount;
  };
  // Alpha off gives 255 whatever the spin value; alpha on passes the value through, clamped to
  // 0..255, so -4 gives 0 and 300 gives 255.
  const Case cases[] = {{false, 125, 255}, {false, 0, 255}, {true, 125, 125}, {true, 0, 0},
                        {true, 255, 255},  {true, -4, 0},   {true, 300, 255}};
  for (const Case& c : cases) EXPECT_EQ(BlendAmount(c.on, c.value), c.amount) << c.on << " " << c.value;
}

TEST(Floating, TheFrameMarksOnlyTheBorderAndDrawingItAgainRemovesIt) {
  // The sizes include single rows, single columns and 1 x 1, where the border is the whole bitmap.
  for (const TPoint size : {Point(7, 4), Point(1, 1), Point(1, 5), Point(5, 1), Point(2, 2), Point(40, 30)}) {
    SCOPED_TRACE(std::to_string(size.X) + " x " + std::to_string(size.Y));
    auto overlay = Gradient(size.X, size.Y);
    const auto before = Pixels(*overlay);
    DrawOverlayFrame(*overlay);
    bool marked = false;
    for (int32_t y = 0; y < size.Y; ++y)
      for (int32_t x = 0; x < size.X; ++x) {
        const bool border = x == 0 || y == 0 || x == size.X - 1 || y == size.Y - 1;
        // The index 3 * (y * width + x) reads the snapshot as rows packed with no padding.
        const bool changed = std::memcmp(overlay->ScanLine(y) + 3 * x, before.data() + 3 * (y * size.X + x), 3) != 0;
        if (!border) EXPECT_FALSE(changed) << x << "," << y;
        marked = marked || changed;
      }
    // A one-pixel frame is a single point, which changes nothing.
    EXPECT_EQ(marked, size.X * size.Y > 1);
    // A second drawing must restore every byte exactly, so the frame can be taken off again by
    // drawing it once more.
    DrawOverlayFrame(*overlay);
    EXPECT_EQ(Pixels(*overlay), before);
  }
}

TEST(Floating, ACommitLandsWhereTheOverlayStandsOverThePicture) {
  // The view's visible top-left on the screen, where an overlay appears.
  const TPoint home = Point(300, 200);
  struct Case {
    const char* name;
    TPoint scroll;  // how far the view is scrolled
    TPoint drag;    // how far the overlay was moved from where it appeared
    TPoint lands;
  };
  // The landing point is always scroll plus drag: scrolled by (100, 40) and dragged by (10, 5),
  // the overlay at (310, 205) lands at (110, 45).
  const Case cases[] = {
      {"unscrolled", Point(0, 0), Point(10, 5), Point(10, 5)},
      {"scrolled", Point(100, 40), Point(10, 5), Point(110, 45)},
      {"not moved", Point(100, 40), Point(0, 0), Point(100, 40)},
      {"left of and above the picture", Point(0, 0), Point(-30, -8), Point(-30, -8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPoint origin = PictureScreenOrigin(home, -c.scroll.X, -c.scroll.Y);
    const TPoint overlay = Point(home.X + c.drag.X, home.Y + c.drag.Y);
    EXPECT_EQ(OverlayCommitPosition(overlay, origin), c.lands);
  }
  // Far-off points stay within 32 bits.
  EXPECT_EQ(OverlayCommitPosition(Point(INT32_MAX, INT32_MIN), Point(-10, 10)), Point(INT32_MAX, INT32_MIN));
}

TEST(Floating, APastedPictureLandsWithoutItsFrame) {
  struct Case {
    const char* name;
    TPoint at;
    int32_t amount;
  };
  // The last case starts at x = 60, past the 40-wide picture, so nothing lands.
  const Case cases[] = {{"inside, opaque", Point(5, 3), 255},
                        {"inside, half", Point(5, 3), 125},
                        {"clipped on the left and top", Point(-4, -2), 200},
                        {"clipped on the right and bottom", Point(30, 20), 90},
                        {"outside", Point(60, 0), 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = Gradient(40, 25);
    auto overlay = std::make_unique<TBitmap>();
    overlay->SetPixelFormat(pf24bit);
    overlay->SetSize(12, 9);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 12; ++x) SetPixel(*overlay, x, y, static_cast<uint8_t>(17 * x), 90, static_cast<uint8_t>(20 * y));
    auto expected = Clone(*picture);
    // The reference is blended from the overlay before its frame is drawn, so equality shows the
    // commit leaves the frame out.
    ASSERT_TRUE(AlphaBlendAt(*expected, *overlay, c.amount, c.at.X, c.at.Y, false));
    DrawOverlayFrame(*overlay);  // as the overlay window shows it
    EXPECT_TRUE(CommitPastedOverlay(*picture, *overlay, c.amount, c.at, false));
    EXPECT_EQ(Pixels(*picture), Pixels(*expected));
  }
}

TEST(Floating, TheMaskLeavesOutPureWhiteOnly) {
  auto overlay = std::make_unique<TBitmap>();
  overlay->SetPixelFormat(pf24bit);
  overlay->SetSize(3, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) SetPixel(*overlay, x, y, 255, 255, 255);
  // Overlay (1, 1) lands on picture (2, 2), whose blue byte is ScanLine(2)[6]; at amount 255 it
  // must read 254 with or without the mask.
  SetPixel(*overlay, 1, 1, 254, 255, 255);  // almost white: blended
  for (const bool mask : {false, true}) {
    SCOPED_TRACE(mask);
    auto picture = Gradient(5, 5);
    const auto before = Pixels(*picture);
    DrawOverlayFrame(*overlay);
    CommitPastedOverlay(*picture, *overlay, 255, Point(1, 1), mask);
    EXPECT_EQ(picture->ScanLine(2)[6], 254);
    // Picture (1, 1), bytes 3 to 5 of row 1, receives the white overlay corner; with the mask
    // those bytes must equal the snapshot at 3 * (1 * 5 + 1) = 18.
    const bool whiteLanded = picture->ScanLine(1)[3] == 255 && picture->ScanLine(1)[4] == 255;
    EXPECT_EQ(whiteLanded, !mask);
    if (mask) {
      EXPECT_EQ(std::vector<uint8_t>(picture->ScanLine(1) + 3, picture->ScanLine(1) + 6),
                std::vector<uint8_t>(before.begin() + 18, before.begin() + 21));
    }
  }
}

// Letters as black boxes: each character is a cell 6 wide, the box its
// columns 1 to 4; the height is the font's character height.
class TBoxRasterizer : public TTextRasterizer {
 public:
  int32_t TextWidth(const TFont&, const std::string& Text) override { return 6 * static_cast<int32_t>(Text.size()); }
  // The font's height is negative, so its negation is the row count, for example 4 rows for Height
  // -4.
  int32_t TextHeight(const TFont& Font, const std::string&) override { return -Font.Height; }
  void TextOut(TBitmap& Target, const TRect&, int32_t X, int32_t Y, const TFont& Font, const std::string& Text,
               bool Opaque, TColor Background) override {
    Fonts.push_back(Font.Name);
    // Both loops stop at the target's edges, so text that runs past the bitmap is clipped rather
    // than written out of bounds.
    for (int32_t y = 0; y < -Font.Height && Y + y < Target.Height(); ++y)
      for (int32_t x = 0; x < 6 * static_cast<int32_t>(Text.size()) && X + x < Target.Width(); ++x) {
        uint8_t* p = Target.ScanLine(Y + y) + 3 * (X + x);
        const bool ink = x % 6 >= 1 && x % 6 <= 4;
        if (ink) p[0] = p[1] = p[2] = 0;
        else if (Opaque) p[0] = p[1] = p[2] = static_cast<uint8_t>(Background & 0xFF);
      }
  }
  // The font name of each TextOut call, in order, so a test can check which font reached the
  // rasterizer.
  std::vector<std::string> Fonts;
};

class FloatingText : public ::testing::Test {
 protected:
  // The rasterizer is process-wide; the real one is saved here and put back in TearDown, so later
  // tests do not see the boxes.
  void SetUp() override {
    FSaved = GetTextRasterizer();
    SetTextRasterizer(Boxes);
  }
  void TearDown() override { SetTextRasterizer(FSaved); }
  std::shared_ptr<TBoxRasterizer> Boxes = std::make_shared<TBoxRasterizer>();

 private:
  std::shared_ptr<TTextRasterizer> FSaved;
};

TEST_F(FloatingText, TheTextIsRenderedBlackOnWhiteFifteenPixelsWiderThanMeasured) {
  TFont font;
  font.Name = "IPAPGothic";
  font.SetSize(20);
  TBitmap text;
  RenderTextBitmap(text, font, "abc");
  EXPECT_EQ(text.PixelFormat(), pf24bit);
  // "abc" measures 3 * 6 = 18, and the rendering adds a 15-pixel margin, giving 33.
  EXPECT_EQ(text.Width(), 18 + 15);
  EXPECT_EQ(text.Height(), -font.Height);
  EXPECT_EQ(Boxes->Fonts, std::vector<std::string>{"IPAPGothic"});
  // Blue bytes at 3 * x: column 1 is ink, column 5 is the gap between the first two cells, and
  // column 25 lies past the letters' 18 columns.
  EXPECT_EQ(text.ScanLine(3)[3 * 1], 0);     // ink
  EXPECT_EQ(text.ScanLine(3)[3 * 5], 255);   // between letters
  EXPECT_EQ(text.ScanLine(3)[3 * 25], 255);  // the margin
}

TEST_F(FloatingText, OnlyTheLettersLand) {
  TFont font;
  font.Height = -4;
  TBitmap text;
  // Height -4 gives 4 rows; "ab" is 12 + 15 = 27 wide.
  RenderTextBitmap(text, font, "ab");
  for (const int32_t amount : {255, 125}) {
    SCOPED_TRACE(amount);
    auto picture = Gradient(40, 10);
    auto expected = Clone(*picture);
    // The keyed blend is the reference for letters only: it leaves the white background unblended.
    ASSERT_TRUE(AlphaBlendKeyedAt(*expected, text, amount, 3, 2));
    const auto before = Pixels(*picture);
    DrawOverlayFrame(text);
    EXPECT_TRUE(CommitTextOverlay(*picture, text, amount, Point(3, 2)));
    EXPECT_EQ(Pixels(*picture), Pixels(*expected));
    // The white between and around the letters leaves the picture alone.
    EXPECT_EQ(std::vector<uint8_t>(picture->ScanLine(3) + 3 * 3, picture->ScanLine(3) + 3 * 4),
              std::vector<uint8_t>(before.begin() + 3 * (40 * 3 + 3), before.begin() + 3 * (40 * 3 + 4)));
    EXPECT_NE(picture->ScanLine(3)[3 * 4], before[3 * (40 * 3 + 4)]);
  }
}

}  // namespace
