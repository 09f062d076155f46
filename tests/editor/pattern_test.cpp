// The snow and rain patterns under a quiet view: the sprites of the frame,
// the sprite chosen per stamp and strength, the stamp's arithmetic and
// clipping, and the command's frame (refusals, selection, undo, chance).
#include "editor/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "tests/common/pixels.h"
#include "tests/editor/core_fixtures.h"

namespace {

TEST(PatternSprites, SizesNamesAndWhiteOnBlack) {
  struct Slot {
    const char* name;
    int32_t w, h;
  };
  const Slot slots[TFrame1::ImageCount] = {
      {"Image1", 12, 12}, {"Image2", 12, 12}, {"Image3", 12, 12}, {"Image4", 12, 12}, {"Image5", 12, 12},
      {"Image6", 8, 8},   {"Image7", 8, 8},   {"Image8", 8, 8},   {"Image9", 8, 8},   {"Image10", 8, 8},
      {"Image11", 6, 6},  {"Image12", 6, 6},  {"Image13", 6, 6},  {"Image14", 6, 6},  {"Image15", 6, 6},
      {"Image17", 4, 30}, {"Image18", 4, 50}, {"Image19", 3, 15}, {"Image20", 3, 25}, {"Image21", 2, 10},
      {"Image22", 2, 20}, {"Image16", 3, 15},
  };
  TFrame1 frame;
  for (int32_t i = 0; i < TFrame1::ImageCount; ++i) {
    SCOPED_TRACE(i);
    const TBitmap& image = frame.Image(i);
    EXPECT_EQ(TFrame1::ImageName(i), std::string(slots[i].name));
    EXPECT_EQ(image.PixelFormat(), pf4bit);
    EXPECT_EQ(image.Width(), slots[i].w);
    EXPECT_EQ(image.Height(), slots[i].h);
    // As 24 bits every pixel is black or white, and there is some of each.
    TBitmap rgb;
    rgb.Assign(const_cast<TBitmap*>(&image));
    rgb.SetPixelFormat(pf24bit);
    const auto pixels = Pixels(rgb);
    std::set<uint8_t> values(pixels.begin(), pixels.end());
    EXPECT_EQ(values, (std::set<uint8_t>{0, 255}));
  }
}

TEST(PatternSprites, EachStrengthTakesItsSprites) {
  struct Case {
    int32_t pattern, strength;
    std::set<int32_t> sprites;
    int32_t first;  // the sprite of stamp 0
  };
  const Case cases[] = {
      {kPatternSnow, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0},
      {kPatternSnow, 1, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 5},
      {kPatternSnow, 2, {10, 11, 12, 13, 14}, 10},  // the 6 x 6 flakes only
      {kPatternRain, 0, {16, 17, 18, 19, 20, 21}, 16},
      {kPatternRain, 1, {18, 19, 20, 21}, 18},
      {kPatternRain, 2, {20, 21}, 20},                                           // Image22 and Image16
      {kPatternSnow, 7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0},  // no choice: "大"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pattern) + "/" + std::to_string(c.strength));
    std::set<int32_t> used;
    for (int32_t i = 0; i < kPatternStamps; ++i) used.insert(PatternSpriteIndex(c.pattern, c.strength, i));
    EXPECT_EQ(used, c.sprites);
    EXPECT_EQ(PatternSpriteIndex(c.pattern, c.strength, 0), c.first);
    EXPECT_EQ(used.count(15), 0u);  // Image17 is never used
  }
  EXPECT_EQ(PatternSpriteIndex(1, 0, 0), -1);
  EXPECT_EQ(PatternSpriteIndex(kPatternSnow, 0, 16), 1);
  EXPECT_EQ(PatternSpriteIndex(kPatternRain, 2, 301 - 1), 20);
}

// A white sprite pixel turns v into min(255, (v + 295) shr 1); black sprite
// pixels and the parts beyond the picture leave it alone.
TEST(StampSprite, BlendsWhitePixelsAndClipsAtTheEdges) {
  TBitmap sprite;
  sprite.SetPixelFormat(pf24bit);
  sprite.SetSize(3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 9; ++x) sprite.ScanLine(y)[x] = 255;
  std::fill_n(sprite.ScanLine(0) + 3, 3, 0);  // (1, 0) is black: transparent
  sprite.ScanLine(1)[0] = 20;                 // a grey channel: (v + 20 + 40) shr 1
  for (const auto& [v, white] : {std::pair{0, 147}, std::pair{100, 197}, std::pair{214, 254}, std::pair{215, 255}}) {
    SCOPED_TRACE(v);
    auto picture = FlatPicture(4, 3, static_cast<uint8_t>(v));
    StampSprite(*picture, 2, 1, sprite);  // columns 2, 3 (4 is beyond), rows 1, 2
    const auto at = [&](int32_t x, int32_t y, int c) { return picture->ScanLine(y)[3 * x + c]; };
    EXPECT_EQ(at(2, 1, 0), white);
    EXPECT_EQ(at(3, 1, 0), v);  // under the black pixel
    EXPECT_EQ(at(2, 2, 0), std::min(255, (v + 60) >> 1));
    EXPECT_EQ(at(2, 2, 1), white);
    EXPECT_EQ(at(3, 2, 2), white);
    for (int32_t x = 0; x < 2; ++x)
      for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(at(x, y, 0), v);
    EXPECT_EQ(at(2, 0, 0), v);
  }
}

struct PatternTest : ::testing::Test {
  TQuietView View;
  TEditorDocument Doc{View};
  TFrame1 Frame;

  // Applies the pattern at the strength to a flat W x H picture of grey V
  // under the held seed; gives what the oracle draws under the same seed
  // and the stamps it placed.
  std::unique_ptr<TBitmap> ApplyBesideOracle(int32_t Pattern, int32_t Strength, int32_t W, int32_t H, uint8_t V,
                                              uint32_t Seed, std::vector<TStamp>& Stamps) {
    Doc.AssignDocument(FlatPicture(W, H, V));
    View.Strength = Strength;
    {
      THeldSeed seed(Seed);
      ApplyPattern(Doc, Pattern, Frame);
    }
    auto expected = FlatPicture(W, H, V);
    THeldSeed seed(Seed);
    ExpectedPattern(*expected, Pattern, Strength, Frame, &Stamps);
    return expected;
  }
};

// Under a held seed each pattern and strength gives exactly the stamps of
// its sprites at the places the generator draws, x before y, from 5 on: the
// five rows and columns at the top and left keep their pixels.
TEST_F(PatternTest, EachStrengthStampsItsSpritesWhereTheGeneratorPlacesThem) {
  for (int32_t pattern : {kPatternSnow, kPatternRain}) {
    for (int32_t strength : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(pattern) + "/" + std::to_string(strength));
      const auto original = FlatPicture(70, 50, 40);
      std::vector<TStamp> stamps;
      const auto expected = ApplyBesideOracle(pattern, strength, 70, 50, 40, 2024, stamps);
      const TBitmap& b = *Doc.Image();
      EXPECT_EQ(Pixels(b), Pixels(*expected));
      EXPECT_NE(Pixels(b), Pixels(*original));
      // The places run from 5 to width - 2 and height - 2, and reach both ends.
      const auto [left, right] = std::minmax_element(stamps.begin(), stamps.end(),
                                                     [](const TStamp& a, const TStamp& c) { return a.At.X < c.At.X; });
      const auto [top, bottom] = std::minmax_element(stamps.begin(), stamps.end(),
                                                     [](const TStamp& a, const TStamp& c) { return a.At.Y < c.At.Y; });
      EXPECT_EQ(left->At.X, 5);
      EXPECT_EQ(right->At.X, 68);
      EXPECT_EQ(top->At.Y, 5);
      EXPECT_EQ(bottom->At.Y, 48);
      for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 70; ++x) {
          if (x < 5 || y < 5) {
            ASSERT_EQ(b.ScanLine(y)[3 * x], 40) << x << "," << y;
          }
        }
    }
  }
}

// A 3 x 3 picture takes stamps at 2 to 4 only: pixel (2, 2) is the only one
// a sprite's corner can reach. Each stamp at (2, 2) whose sprite has a
// white top-left pixel turns its grey v into min(255, (v + 295) shr 1).
TEST_F(PatternTest, ThreeByThreePictureChangesOnlyItsLastPixel) {
  // Sprites with a white top-left pixel (colour 15 in the first pixel's
  // nibble), so that the stamps at (2, 2) show.
  for (int32_t i = 0; i < TFrame1::ImageCount; ++i) const_cast<TBitmap&>(Frame.Image(i)).ScanLine(0)[0] |= 0xF0;
  for (int32_t pattern : {kPatternSnow, kPatternRain}) {
    for (int32_t strength : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(pattern) + "/" + std::to_string(strength));
      std::vector<TStamp> stamps;
      const auto traced = ApplyBesideOracle(pattern, strength, 3, 3, 40, 7, stamps);
      int32_t corner = 40;
      int32_t cornerStamps = 0;
      for (const TStamp& stamp : stamps) {
        ASSERT_TRUE(stamp.At.X >= 2 && stamp.At.X <= 4 && stamp.At.Y >= 2 && stamp.At.Y <= 4);
        TBitmap sprite;
        sprite.Assign(const_cast<TBitmap*>(&Frame.Image(stamp.Sprite)));
        sprite.SetPixelFormat(pf24bit);
        if (stamp.At.X == 2 && stamp.At.Y == 2 && sprite.ScanLine(0)[0] != 0) {
          corner = std::min(255, (corner + 295) >> 1);
          ++cornerStamps;
        }
      }
      const TBitmap& b = *Doc.Image();
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
          for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(b.ScanLine(y)[3 * x + c], x == 2 && y == 2 ? corner : 40) << x << "," << y;
      EXPECT_EQ(Pixels(b), Pixels(*traced));
      EXPECT_GT(cornerStamps, 0);
      EXPECT_EQ(Doc.FUndoTop, 0);
      EXPECT_EQ(View.Status.back(), "　処理完了");
    }
  }
}

TEST_F(PatternTest, EndsTheSelectionAndUndoRestoresThePictureExactly) {
  Doc.AssignDocument(FlatPicture(60, 50, 90));
  Doc.SetSelection(Point(5, 5), Point(30, 20));
  ApplyPattern(Doc, kPatternSnow, Frame);
  EXPECT_FALSE(Doc.FHasSelection);
  EXPECT_TRUE(Doc.Modified);
  const auto snowed = Pixels(*Doc.Image());
  EXPECT_NE(snowed, Pixels(*FlatPicture(60, 50, 90)));
  // Only lightened pixels: every sprite pixel is white, so a pixel under
  // one, two or more sprites becomes 192, 243 or 255.
  for (uint8_t v : snowed) EXPECT_TRUE(v == 90 || v == 192 || v == 243 || v == 255) << int{v};
  Doc.Undo();
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*FlatPicture(60, 50, 90)));  // without the frame

  // The generator is seeded from the clock: another run differs.
  ApplyPattern(Doc, kPatternSnow, Frame);
  EXPECT_NE(Pixels(*Doc.Image()), snowed);
}

// The result is on the screen (the messages run) before its snapshot is in
// the ring; lack of memory while the result is shown, before its snapshot
// is taken, puts the picture back (without the selection's frame, which
// ended) and leaves the ring as it was.
TEST_F(PatternTest, ShowsTheResultBeforeItsSnapshotAndLackOfMemoryPutsThePictureBack) {
  const auto original = Pixels(*FlatPicture(40, 30, 70));
  Doc.AssignDocument(FlatPicture(40, 30, 70));
  std::vector<std::pair<bool, int32_t>> seen;  // (picture changed, undo top) at each round of messages
  View.OnProcessMessages = [&] { seen.emplace_back(Pixels(*Doc.Image()) != original, Doc.FUndoTop); };
  ApplyPattern(Doc, kPatternSnow, Frame);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, int32_t>>{{false, -1}, {true, -1}}));
  EXPECT_EQ(Doc.FUndoTop, 0);
  Doc.Undo();
  EXPECT_EQ(Pixels(*Doc.Image()), original);

  struct Case {
    const char* name;
    int32_t earlierRuns;
    bool std;
  } cases[] = {{"a new document, std::bad_alloc", 0, true}, {"one snapshot, EOutOfMemory", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc.AssignDocument(FlatPicture(40, 30, 70));
    for (int32_t i = 0; i < c.earlierRuns; ++i) ApplyPattern(Doc, kPatternRain, Frame);
    const auto before = Pixels(*Doc.Image());
    Doc.SetSelection(Point(3, 3), Point(20, 20));
    int32_t round = 0;
    View.OnProcessMessages = [&] {
      if (++round != 2) return;
      if (c.std) throw std::bad_alloc();
      throw EOutOfMemory();
    };
    EXPECT_THROW(ApplyPattern(Doc, kPatternSnow, Frame), EOutOfMemory);
    View.OnProcessMessages = nullptr;
    EXPECT_EQ(round, 2);
    EXPECT_FALSE(Doc.Busy());
    EXPECT_FALSE(Doc.FHasSelection);
    EXPECT_EQ(Pixels(*Doc.Image()), before);
    EXPECT_EQ(Doc.FUndoTop, c.earlierRuns - 1);
    EXPECT_EQ(Doc.Modified, c.earlierRuns > 0);
    if (c.earlierRuns > 0) {
      Doc.Undo();
      EXPECT_EQ(Pixels(*Doc.Image()), original);
    }
  }
}

TEST_F(PatternTest, RefusedWithoutPictureTooSmallOrWhileLocked) {
  ApplyPattern(Doc, kPatternSnow, Frame);
  EXPECT_TRUE(View.Status.empty());
  Doc.AssignDocument(FlatPicture(2, 9, 50));
  ApplyPattern(Doc, kPatternSnow, Frame);
  EXPECT_EQ(Doc.FUndoTop, -1);
  Doc.AssignDocument(FlatPicture(9, 9, 50));
  {
    TDocumentBusy busy(Doc);
    ApplyPattern(Doc, kPatternRain, Frame);
  }
  EXPECT_EQ(Doc.FUndoTop, -1);
  EXPECT_TRUE(View.Status.empty());

  // A command given while the status text is shown is refused: the pattern
  // already holds the document.
  bool tried = false;
  View.OnProcessMessages = [&] {
    tried = true;
    EXPECT_TRUE(Doc.Busy());
    Doc.ApplyEffect(6);
    Doc.Undo();
  };
  ApplyPattern(Doc, kPatternRain, Frame);
  EXPECT_TRUE(tried);
  EXPECT_EQ(Doc.FUndoTop, 0);
  EXPECT_FALSE(Doc.Busy());
}

}  // namespace
