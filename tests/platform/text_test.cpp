// Text helpers: UTF-8 stepping, path parts, case folding, integer text and
// the exists tests.
#include "platform/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

struct TCharLenCase {
  const char* What;
  std::string Text;
  size_t Expected;  // length of the character at byte 0
};

TEST(Utf8CharLen, MeasuresWholeCharactersAndCountsBadBytesAsOne) {
  const TCharLenCase cases[] = {
      {"ascii", "a", 1},
      {"two-byte", "\xC3\xA9", 2},                  // é
      {"three-byte", "\xE3\x81\x82", 3},            // あ
      {"four-byte", "\xF0\x9F\x98\x80", 4},         // U+1F600
      {"highest code", "\xF4\x8F\xBF\xBF", 4},      // U+10FFFF
      {"stray continuation", "\x80" "a", 1},
      {"overlong two-byte", "\xC0\xAF", 1},
      {"overlong three-byte", "\xE0\x80\xAF", 1},
      {"overlong four-byte", "\xF0\x80\x80\xAF", 1},
      {"surrogate", "\xED\xA0\x80", 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1},
      {"lead byte F5", "\xF5\x80\x80\x80", 1},
      {"truncated at end", "\xE3\x81", 1},
      {"bad second continuation", "\xE3\x81" "a", 1},
      {"bad third continuation", "\xF0\x9F\x98" "a", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8CharLen(c.Text, 0), c.Expected) << c.What;
  EXPECT_EQ(Utf8CharLen("ab", 2), 0u);
  EXPECT_EQ(Utf8CharLen("ab", 7), 0u);
}

TEST(CharCount, CountsCharactersNotBytes) {
  EXPECT_EQ(CharCount(""), 0);
  EXPECT_EQ(CharCount("abc"), 3);
  EXPECT_EQ(CharCount("日本語a"), 4);
  // A truncated lead byte and its one continuation byte are two characters.
  EXPECT_EQ(CharCount("a\xE3\x81"), 3);
}

struct TPathCase {
  std::string Path, Ext, Name, FilePath, Dir;
};

TEST(PathParts, SplitAtTheLastSlashOnly) {
  const TPathCase cases[] = {
      {"/pics/a.jpg", ".jpg", "a.jpg", "/pics/", "/pics"},
      {"/pics/a.b.JPG", ".JPG", "a.b.JPG", "/pics/", "/pics"},
      {"/pics.d/readme", "", "readme", "/pics.d/", "/pics.d"},  // dot of a folder is no extension
      {"name.", ".", "name.", "", ""},
      {"plain", "", "plain", "", ""},
      {"/a", "", "a", "/", "/"},  // the root keeps its slash
      {"/dir/", "", "", "/dir/", "/dir"},
      {"C:\\pics\\a.jpg", ".jpg", "C:\\pics\\a.jpg", "", ""},  // '\' and ':' are name characters
      {"/写真/猫.png", ".png", "猫.png", "/写真/", "/写真"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.Path), c.Ext) << c.Path;
    EXPECT_EQ(ExtractFileName(c.Path), c.Name) << c.Path;
    EXPECT_EQ(ExtractFilePath(c.Path), c.FilePath) << c.Path;
    EXPECT_EQ(ExtractFileDir(c.Path), c.Dir) << c.Path;
  }
}

TEST(ChangeFileExt, ReplacesOnlyTheLastExtensionOrAppends) {
  EXPECT_EQ(ChangeFileExt("/p/a.tar.gz", ".bmp"), "/p/a.tar.bmp");
  EXPECT_EQ(ChangeFileExt("/p.d/a", ".bmp"), "/p.d/a.bmp");
  EXPECT_EQ(ChangeFileExt("/p/a.jpg", ""), "/p/a");
}

TEST(CaseFolding, FoldsAsciiLettersOnly) {
  EXPECT_EQ(LowerCase("AbC.JPG"), "abc.jpg");
  EXPECT_EQ(UpperCase("abc.jpg"), "ABC.JPG");
  // Non-ASCII letters and the full-width Ａ keep their bytes.
  EXPECT_EQ(LowerCase("ÀＡ"), "ÀＡ");
  EXPECT_EQ(UpperCase("àａ"), "àａ");
  EXPECT_EQ(LowerCase("@[`{"), "@[`{");  // neighbours of the letter ranges
}

TEST(CompareText, IgnoresAsciiCaseAndOrdersByFoldedBytes) {
  EXPECT_TRUE(SameText("Photo.JPG", "photo.jpg"));
  EXPECT_FALSE(SameText("photo.jpg", "photo.jpeg"));
  EXPECT_FALSE(SameText("Ａ", "ａ"));
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_GT(CompareText("abc", "AB"), 0);
  // Letters fold to lower case: '_' (0x5F) sorts before 'a' (0x61), though
  // it would sort after an upper-case 'A' (0x41).
  EXPECT_LT(CompareText("_", "A"), 0);
  // Bytes compare unsigned, so multi-byte characters sort after ASCII.
  EXPECT_GT(CompareText("あ", "z"), 0);
}

TEST(StringReplaceAll, ReplacesEveryOccurrenceCaseSensitively) {
  EXPECT_EQ(StringReplaceAll("a.jpgx.jpg", ".jpg", ""), "ax");
  EXPECT_EQ(StringReplaceAll("a.JPG.jpg", ".jpg", ""), "a.JPG");
  EXPECT_EQ(StringReplaceAll("aaa", "aa", "b"), "ba");  // left to right, no overlap
  EXPECT_EQ(StringReplaceAll("abc", "b", "bb"), "abbc");  // replaced text is not rescanned
  EXPECT_EQ(StringReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(StringReplaceAll("", "a", "x"), "");
}

TEST(IntToStr, WritesDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
}

TEST(StrToIntDef, AcceptsSignedDecimalOnlyElseDefault) {
  struct {
    const char* Text;
    int32_t Expected;
  } cases[] = {
      {"0", 0},
      {"640", 640},
      {"+7", 7},
      {"-15", -15},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", -1},       // one beyond the range
      {"-2147483649", -1},
      {"99999999999999999999", -1},
      {"", -1},
      {"-", -1},
      {"+", -1},
      {" 5", -1},
      {"5 ", -1},
      {"5x", -1},
      {"1.5", -1},
      {"0x10", -1},
      {"--5", -1},
      {"６", -1},  // full-width digit
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.Text, -1), c.Expected) << '"' << c.Text << '"';
}

TEST(FileSystem, ExistsTestsTellFilesFromFolders) {
  char dir[] = "/tmp/lm_text_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  const std::string file = folder + "/a.txt";
  { std::ofstream(file) << "x"; }

  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(folder));
  EXPECT_FALSE(FileExists(folder + "/missing"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_TRUE(DirectoryExists(folder + "/"));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(DirectoryExists(""));

  std::remove(file.c_str());
  rmdir(dir);
}

TEST(ExeDir, IsTheFolderOfThisProgramWithTrailingSlash) {
  const std::string d = ExeDir();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.front(), '/');
  EXPECT_EQ(d.back(), '/');
  EXPECT_TRUE(DirectoryExists(d));
  // The running test program lies in that folder.
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(FileExists(d + ExtractFileName(std::string(buf, static_cast<size_t>(n)))));
}

}  // namespace
