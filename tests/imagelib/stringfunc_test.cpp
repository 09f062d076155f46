// Character count, trailing delimiter, bare file name, character-set test
// and the extension helper.
#include "imagelib/stringfunc/stringfunc.h"

#include <gtest/gtest.h>

namespace {

TEST(CharLength, CountsMultiByteCharactersOnce) {
  EXPECT_EQ(CharLength(""), 0);
  EXPECT_EQ(CharLength("日本語a"), 4);  // three 3-byte characters and one 1-byte
  EXPECT_EQ(CharLength("\xFF" "a"), 2);  // an invalid byte is a character of its own
}

TEST(AddBackslash, AppendsSlashUnlessTheTextEndsInOne) {
  struct {
    std::string In, Out;
  } cases[] = {
      {"/work", "/work/"},
      {"/work/", "/work/"},
      {"", "/"},
      {"/", "/"},
      {"写真", "写真/"},
      {"C:\\work", "C:\\work/"},      // '\' is an ordinary name character
      {"C:\\work\\", "C:\\work\\/"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.In), c.Out) << c.In;
}

TEST(FileNameWithoutExt, RemovesEveryOccurrenceOfTheExtensionFromTheName) {
  struct {
    std::string In, Out;
  } cases[] = {
      {"/pics/a.jpg.jpg", "a"},
      {"/pics/photo.JPG", "photo"},
      {"/pics/readme", "readme"},
      {"/pics/a.jpgx.jpg", "ax"},
      {"/pics/a.JPG.jpg", "a.JPG"},   // removal is case-sensitive
      {"/pics.d/readme", "readme"},   // a dot in the folder is no extension
      {"/pics.jpg/a.jpg", "a"},       // the folder part is not searched
      {"a.png", "a"},
      {"/写真/猫.png", "猫"},
      {"C:\\pics\\a.jpg", "C:\\pics\\a"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameWithoutExt(c.In), c.Out) << c.In;
}

TEST(ConsistsOf, TrueOnlyWhenEveryWholeCharacterIsInTheSet) {
  const std::string digits = "0123456789";
  struct {
    std::string Text, Set;
    bool Expected;
  } cases[] = {
      {"", digits, false},
      {"", "", false},
      {"640", digits, true},
      {"64O", digits, false},        // letter O
      {"6\xEF\xBC\x94" "0", digits, false},  // full-width digit ４
      {"640", "", false},
      {"abc", "CBA", true},          // ASCII letters compare without case
      {"ABC", "abc", true},
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", false},  // full-width ａ and Ａ do not fold
      {"é写", "写é", true},
      // A lone byte that is part of a character of the set is not that character.
      {"\xA0", "\xC3\xA0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ConsistsOf(c.Text, c.Set), c.Expected) << '"' << c.Text << "\" in \"" << c.Set << '"';
}

TEST(GetExtension, TakesTheExtensionAfterTheLastDelimiterInEachMode) {
  struct {
    std::string Name;
    bool Lower;
    int32_t Mode;
    std::string Out;
  } cases[] = {
      {"/pics/Scan.PNG", true, 0, ".png"},
      {"/pics/Scan.PNG", false, 0, ".PNG"},
      {"/pics/Scan.PNG", false, 1, "PNG"},
      {"/pics/Scan.PNG", true, 2, "*.png"},
      {"/pics/Scan.PNG", false, 7, ".PNG"},   // any other mode is mode 0
      {"/pics/Scan.PNG", false, -1, ".PNG"},
      {"/old.files/readme", true, 0, ""},     // the dot lies before the last delimiter
      {"/old.files/readme", true, 1, ""},
      {"/old.files/readme", true, 2, "*"},
      {"*.tpi", true, 0, ".tpi"},              // plug-in announcements
      {"*.TPI", false, 1, "TPI"},
      {"a.tar.GZ", true, 0, ".gz"},            // the last dot counts
      {"name.", false, 0, "."},
      {"name.", false, 1, ""},
      {"写真.ＰＮＧ", true, 0, ".ＰＮＧ"},        // only ASCII letters fold
      {"写真.ＰＮＧ", false, 1, "ＰＮＧ"},
      {"/日本.語/x", false, 2, "*"},
      {"C:\\pics\\a.b\\c", false, 0, ".b\\c"},   // '\' is an ordinary name character
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetExtension(c.Name, c.Lower, c.Mode), c.Out) << c.Name << " lower=" << c.Lower << " mode=" << c.Mode;
}

TEST(StringFuncTest, RemoveBackslashDropsTheLastWholeCharacterButKeepsTheRoot) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"/pics/book/", "/pics/book"},
      {"/pics/book", "/pics/boo"},
      {"/写真/", "/写真"},
      {"/写真", "/写"},  // a trailing multi-byte character goes as one
      {"/", "/"},       // the root stays the root
      {"", ""},
      {"a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveBackslash(c.In), c.Out) << c.In;
}

}  // namespace
