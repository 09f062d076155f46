// Character count, trailing delimiter, bare file name and character-set test.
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

}  // namespace
