// The icon reader: every DIB bit depth with its mask, 32-bit alpha, PNG
// images, the choice of the largest image among those inside the file, a
// table of truncated and hostile files that must be refused with the old
// picture kept, and the files whose load must cost no more than their
// chosen image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "tests/common/scratch_dir.h"
#include "tests/platform/codec_fixtures.h"

namespace {

using namespace codec_fixtures;

const Color kBlack{0, 0, 0};
const std::vector<Color> kTable = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {7, 8, 9}};

bool NoMask(int, int) { return false; }
// The middle pixel of the top row is masked.
bool TopMiddle(int x, int y) { return x == 1 && y == 0; }

std::vector<Color> Pixels(const TIcon& icon) {
  std::vector<Color> out;
  for (int32_t y = 0; y < icon.Height(); ++y)
    for (int32_t x = 0; x < icon.Width(); ++x) out.push_back(PixelAt(icon.Bitmap(), x, y));
  return out;
}

TEST(Icon, EachBitDepthDecodesWithTheMaskShownWhite) {
  auto index = [](int x, int y) { return static_cast<uint32_t>(x + 2 * y) % 4; };
  auto rgb = [](int x, int y) { return 0x00102030u + static_cast<uint32_t>(x * 0x10000 + y); };
  const struct {
    uint16_t bits;
    std::vector<Color> table;
    std::function<uint32_t(int, int)> pixel;
    std::vector<Color> expected;  // 3 x 2, top row first
  } cases[] = {
      {1, {{0, 0, 0}, {250, 251, 252}}, [](int x, int) { return static_cast<uint32_t>(x & 1); },
       {kBlack, kWhite, kBlack, kBlack, {250, 251, 252}, kBlack}},
      {4, kTable, index, {kTable[0], kWhite, kTable[2], kTable[2], kTable[3], kTable[0]}},
      {8, kTable, index, {kTable[0], kWhite, kTable[2], kTable[2], kTable[3], kTable[0]}},
      // Indexes past a short table show black.
      {8, {kTable[0], kTable[1]}, index, {kTable[0], kWhite, kBlack, kBlack, kBlack, kTable[0]}},
      {24, {}, rgb, {{0x10, 0x20, 0x30}, kWhite, {0x12, 0x20, 0x30}, {0x10, 0x20, 0x31}, {0x11, 0x20, 0x31}, {0x12, 0x20, 0x31}}},
      // 32 bits with every alpha 0: an old-style icon, the mask decides.
      {32, {}, rgb, {{0x10, 0x20, 0x30}, kWhite, {0x12, 0x20, 0x30}, {0x10, 0x20, 0x31}, {0x11, 0x20, 0x31}, {0x12, 0x20, 0x31}}},
  };
  for (const auto& c : cases) {
    TIcon icon;
    LoadBytes(icon, IconFile({{DibImage(3, 2, c.bits, c.table, c.pixel, TopMiddle), 3, 2, c.bits}}));
    EXPECT_EQ(icon.Bitmap().PixelFormat(), pf24bit) << c.bits;
    EXPECT_EQ(Pixels(icon), c.expected) << c.bits << " bits, table " << c.table.size();
  }
}

TEST(Icon, ThirtyTwoBitAlphaIsBlendedOntoWhiteAndTheMaskIgnored) {
  // Alpha 255, 0, 128 along the row; the mask marks every pixel.
  auto pixel = [](int x, int) { return (x == 0 ? 0xFF000000u : x == 1 ? 0u : 0x80000000u) | 0x000000FFu; };
  for (bool withMask : {true, false}) {
    TIcon icon;
    LoadBytes(icon, IconFile({{DibImage(3, 1, 32, {}, pixel, [](int, int) { return true; }, withMask), 3, 1, 32}}));
    EXPECT_EQ(Pixels(icon), (std::vector<Color>{{0, 0, 255}, kWhite, {127, 127, 255}})) << withMask;
  }
}

TEST(Icon, TheLargestImageIsChosenThenTheDeepest) {
  auto solid = [](uint32_t v) { return [v](int, int) { return v; }; };
  const Bytes small24 = DibImage(2, 2, 24, {}, solid(0x111111), NoMask);
  const Bytes big8 = DibImage(4, 4, 8, kTable, solid(1), NoMask);
  const Bytes big24 = DibImage(4, 4, 24, {}, solid(0x333333), NoMask);
  TIcon icon;
  LoadBytes(icon, IconFile({{small24, 2, 2, 24}, {big8, 4, 4, 8}, {big24, 4, 4, 24}}));
  EXPECT_EQ(icon.Width(), 4);
  EXPECT_EQ(PixelAt(icon.Bitmap(), 0, 0), (Color{0x33, 0x33, 0x33}));
  LoadBytes(icon, IconFile({{big24, 4, 4, 24}, {big8, 4, 4, 8}, {small24, 2, 2, 24}}));
  EXPECT_EQ(PixelAt(icon.Bitmap(), 0, 0), (Color{0x33, 0x33, 0x33}));
  // A width byte of 0 means 256: that entry is the largest.
  LoadBytes(icon, IconFile({{big24, 4, 4, 24}, {small24, 0, 0, 24}}));
  EXPECT_EQ(icon.Width(), 2);
}

void Patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Patch16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Entries whose bytes are not inside the file are passed over, however
// large they say they are: an empty one (as some tools write first), one
// past the end, one inside the directory. The best of the rest is read.
TEST(Icon, EntriesOutsideTheFileArePassedOverForTheBestOfTheRest) {
  auto solid = [](uint32_t v) { return [v](int, int) { return v; }; };
  const Bytes small = DibImage(2, 2, 24, {}, solid(0x111111), NoMask);
  const Bytes good = DibImage(3, 2, 24, {}, solid(0x222222), NoMask);
  // Entry I of the directory starts at 6 + 16 I: its size at +8, its offset at +12.
  auto entrySize = [](Bytes& b, int I, uint32_t V) { Patch32(b, 6 + 16 * static_cast<size_t>(I) + 8, V); };
  auto entryOffset = [](Bytes& b, int I, uint32_t V) { Patch32(b, 6 + 16 * static_cast<size_t>(I) + 12, V); };
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"empty first", IconFile({{Bytes{}, 0, 0, 32}, {good, 3, 2, 24}})},
      {"empty last", IconFile({{good, 3, 2, 24}, {Bytes{}, 0, 0, 32}, {small, 2, 2, 24}})},
      {"past the end", [&] {
         Bytes b = IconFile({{good, 3, 2, 24}, {small, 0, 0, 32}});
         entrySize(b, 1, 0x7FFFFFF0u);
         return b;
       }()},
      {"inside the directory", [&] {
         Bytes b = IconFile({{small, 0, 0, 32}, {good, 3, 2, 24}});
         entryOffset(b, 0, 6);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    TIcon icon;
    LoadBytes(icon, c.File);
    EXPECT_EQ(icon.Width(), 3) << c.Name;
    EXPECT_EQ(PixelAt(icon.Bitmap(), 0, 0), (Color{0x22, 0x22, 0x22})) << c.Name;
  }
}

TEST(Icon, APngImageIsDecodedThroughThePngReader) {
  auto source = MakeBitmap(5, 3, [](int32_t x, int32_t y) { return Color{uint8_t(x * 50), uint8_t(y * 80), 9}; });
  TPNGObject png;
  png.Assign(source.get());
  const Bytes pngBytes = SavedBytes(png);
  TIcon icon;
  LoadBytes(icon, IconFile({{DibImage(2, 2, 24, {}, [](int, int) { return 0u; }, NoMask), 2, 2, 24},
                            {pngBytes, 5, 3, 32}}));
  ASSERT_EQ(icon.Width(), 5);
  ASSERT_EQ(icon.Height(), 3);
  EXPECT_EQ(PixelAt(icon.Bitmap(), 4, 2), (Color{200, 160, 9}));
  // A bitmap assigned from the icon receives the picture.
  TBitmap b;
  b.Assign(&icon);
  EXPECT_EQ(PixelAt(b, 4, 2), (Color{200, 160, 9}));
}

TEST(Icon, TruncatedAndHostileFilesAreRefusedAndThePictureStays) {
  const Bytes good = IconFile({{DibImage(3, 2, 8, kTable, [](int x, int) { return uint32_t(x); }, NoMask), 3, 2, 8}});
  // Offsets in the file: directory 0, entry 6 (size at 14, offset at 18),
  // image header 22 (width 26, height 30, bits 36, compression 38, colours used 54).
  constexpr size_t kImage = 22;
  auto patched = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  struct Case {
    std::string name;
    Bytes file;
  };
  std::vector<Case> cases = {
      {"reserved field set", patched([](Bytes& b) { Patch16(b, 0, 1); })},
      {"cursor type", patched([](Bytes& b) { Patch16(b, 2, 2); })},
      {"no images", patched([](Bytes& b) { Patch16(b, 4, 0); })},
      {"more entries than the file holds", patched([](Bytes& b) { Patch16(b, 4, 500); })},
      {"image size zero", patched([](Bytes& b) { Patch32(b, 14, 0); })},
      {"image past the end", patched([&](Bytes& b) { Patch32(b, 14, static_cast<uint32_t>(good.size())); })},
      {"offset and size wrapping", patched([](Bytes& b) { Patch32(b, 18, 0xFFFFFFF0u); })},
      {"offset inside the directory", patched([](Bytes& b) { Patch32(b, 18, 2); })},
      {"header size too small", patched([](Bytes& b) { Patch32(b, kImage, 12); })},
      {"header size past the image", patched([](Bytes& b) { Patch32(b, kImage, 0x7FFFFFFF); })},
      {"width zero", patched([](Bytes& b) { Patch32(b, kImage + 4, 0); })},
      {"width negative", patched([](Bytes& b) { Patch32(b, kImage + 4, 0xFFFFFFFD); })},
      {"height odd", patched([](Bytes& b) { Patch32(b, kImage + 8, 3); })},
      {"height negative", patched([](Bytes& b) { Patch32(b, kImage + 8, 0xFFFFFFFC); })},
      {"rows past the image", patched([](Bytes& b) { Patch32(b, kImage + 8, 40); })},
      {"more than 2^28 pixels", patched([](Bytes& b) { Patch32(b, kImage + 4, 0x10000), Patch32(b, kImage + 8, 0x10002); })},
      {"16 bits", patched([](Bytes& b) { Patch16(b, kImage + 14, 16); })},
      {"run-length compressed", patched([](Bytes& b) { Patch32(b, kImage + 16, 1); })},
      // 256 colours used: the table runs into the rows and the rows past the end.
      {"colour table past the image", patched([](Bytes& b) { Patch32(b, kImage + 32, 256); })},
      {"24 bits without mask rows",
       IconFile({{DibImage(3, 2, 24, {}, [](int, int) { return 0u; }, NoMask, false), 3, 2, 24}})},
      {"PNG signature then garbage", IconFile({{Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, 1, 1, 32}})},
      {"type only", Bytes{0, 0, 1, 0}},
  };
  for (size_t n : {size_t{0}, size_t{5}, size_t{6}, size_t{21}, size_t{30}, size_t{61}, good.size() / 2, good.size() - 1})
    cases.push_back({"cut at " + std::to_string(n), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))});

  TIcon icon;
  LoadBytes(icon, good);
  icon.SetModified(false);
  for (const Case& c : cases) {
    EXPECT_THROW(LoadBytes(icon, c.file), EInvalidGraphic) << c.name;
    EXPECT_EQ(icon.Width(), 3) << c.name;
    EXPECT_EQ(PixelAt(icon.Bitmap(), 2, 0), kTable[2]) << c.name;
    EXPECT_FALSE(icon.Modified()) << c.name;
  }
  EXPECT_THROW(SavedBytes(icon), EInvalidGraphic);
}

// Memory-bound (a child process with 512 MB of address space to spare in the
// normal build): an embedded PNG announcing 16384 x 16384 in 69 bytes is
// refused by the PNG reader before the picture is sized; a file followed by 3
// GB of zeros reads only its directory and the image chosen.
TEST(Icon, ItsLoadCostsNoMoreThanTheChosenImageHolds) {
  const Bytes bomb = IconFile({{PngBomb(16384, 16384), 0, 0, 32}});
  const std::string outcome = LoadOutcomeOf([] { return std::make_unique<TIcon>(); },
                                            [&](TGraphic& g) { LoadBytes(g, bomb); }, true);
  EXPECT_EQ(outcome.rfind("error: PNG error: the data is too short", 0), 0u) << outcome;

  TScratchDir dir;
  const std::string path = dir.File("zeros.ico");
  const Bytes good = IconFile({{DibImage(3, 2, 8, kTable, [](int x, int) { return uint32_t(x); }, NoMask), 3, 2, 8}});
  ASSERT_TRUE(WriteWithTrailingZeros(path, good, int64_t{3} << 30));
  EXPECT_EQ(LoadOutcomeOf([] { return std::make_unique<TIcon>(); }, [&](TGraphic& g) { g.LoadFromFile(path); }, true),
            "loaded 3 x 2");
}

}  // namespace
