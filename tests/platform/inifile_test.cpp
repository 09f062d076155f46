// The in-memory INI file and the settings file's place.
#include "platform/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "tests/common/ordinary_user.h"
#include "tests/common/scratch_dir.h"

namespace {

// Writes the text in binary mode, so CRLF and LF line ends reach the parser exactly as written.
void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// Reads the whole file back byte for byte, so the tests compare exact output, down to line ends
// and trailing blank lines.
std::string ReadText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file mixes CRLF and LF lines, a key before any section, a comment, a padded key and value,
// and the same key written twice in different case; the reads below show which of these count.
TEST(MemIniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
  TScratchDir dir;
  WriteText(dir.File("a.ini"),
            "stray=before any section\r\n"
            "; a comment\r\n"
            "[Form]\r\n"
            "  Left = 12  \r\n"
            "width=abc\r\n"
            "empty=\r\n"
            "left=99\r\n"
            "\r\n"
            "[option]\n"
            "effect=2\n"
            "flag=1\n"
            "off=0\n"
            "big=4294967296\n");
  const TMemIniFile ini(dir.File("a.ini"));
  struct TCase {
    const char* Section;
    const char* Key;
    int32_t Default;
    int32_t Expected;
  };
  // Worked case: "  Left = 12  " is trimmed to key Left and value 12, and the later left=99 is
  // ignored, so ReadInteger("form", "LEFT", -1) gives 12. "abc", an empty value and 4294967296
  // (2^32, past int32) all fall back to the default.
  const TCase cases[] = {
      {"form", "LEFT", -1, 12},    // case-insensitive, trimmed; the first of two wins
      {"FORM", "width", 640, 640},  // not a number
      {"form", "empty", 5, 5},      // empty value
      {"form", "height", 460, 460},  // missing key
      {"option", "effect", 0, 2},
      {"option", "big", 7, 7},  // beyond 32 bits
      {"nosuch", "effect", 3, 3},
  };
  for (const TCase& c : cases) EXPECT_EQ(ini.ReadInteger(c.Section, c.Key, c.Default), c.Expected) << c.Key;
  // An empty value is still a value: ReadString returns "" rather than the default, unlike
  // ReadInteger. The key written before any section belongs to no section.
  EXPECT_EQ(ini.ReadString("form", "empty", "x"), "");
  EXPECT_EQ(ini.ReadString("form", "stray", "none"), "none");
  // ReadBool reads "1" as true and "0" as false; a missing key gives the default.
  EXPECT_TRUE(ini.ReadBool("option", "flag", false));
  EXPECT_FALSE(ini.ReadBool("option", "off", true));
  EXPECT_TRUE(ini.ReadBool("option", "missing", true));
  // Sections come back in file order and in the case the file wrote them, even though lookups
  // ignore case.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Form", "option"}));
  EXPECT_TRUE(ini.ValueExists("OPTION", "Effect"));
  EXPECT_FALSE(ini.SectionExists("file"));
}

// Writes change the existing text. A key matched without regard to case is replaced on its own
// line, keeping the file's spelling (Top becomes top). A new key goes after the last key of its
// section, and a new section is added at the end. On output every section is followed by one blank
// line.
TEST(MemIniFile, RewriteKeepsUnknownKeysInPlaceAndAppendsNewOnes) {
  TScratchDir dir;
  WriteText(dir.File("a.ini"), "[form]\nleft=1\nmine=keep me\ntop=2\n[other]\nx=y\n");
  TMemIniFile ini(dir.File("a.ini"));
  ini.WriteInteger("FORM", "Top", -5);
  ini.WriteInteger("form", "width", 640);
  ini.WriteBool("option", "on", true);
  ini.WriteBool("option", "off", false);
  ini.WriteString("other", "x", "z");
  EXPECT_EQ(ini.Text(),
            "[form]\nleft=1\nmine=keep me\ntop=-5\nwidth=640\n\n"
            "[other]\nx=z\n\n"
            "[option]\non=1\noff=0\n\n");
  // DeleteKey also matches without regard to case ("MINE" removes mine), and EraseSection drops
  // the header with all its keys.
  ini.DeleteKey("form", "MINE");
  ini.EraseSection("other");
  EXPECT_EQ(ini.Text(), "[form]\nleft=1\ntop=-5\nwidth=640\n\n[option]\non=1\noff=0\n\n");
}

// A file or folder name may hold a line break; written as it stands, the
// rest of the name would become keys or sections of its own.
TEST(MemIniFile, AValueWithALineBreakIsWrittenEmptyAndTheRestOfTheFileSurvives) {
  TScratchDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path, "[dir]\n0=/old\nmine=keep\n[form]\nwidth=640\n");
  {
    TMemIniFile ini(path);
    // A value holding any CR or LF is stored empty: this one, "/pics/b\r" and "\r\n" alike. Key 0
    // is replaced in place and the new keys go after mine, so the injected "[form]" and "width=5"
    // never appear and width stays 640.
    ini.WriteString("dir", "0", "/pics/a\n[form]\nwidth=5");
    ini.WriteString("dir", "1", "/pics/b\r");
    ini.WriteString("dir", "2", "\r\n");
    ini.WriteString("dir", "3", "/pics/c");
    // The emptied value is also what reads see, not only what reaches the disk.
    EXPECT_EQ(ini.ReadString("dir", "0", "?"), "");
    // Nothing is checked on disk until UpdateFile has run and the object has gone out of scope.
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadText(path), "[dir]\n0=\nmine=keep\n1=\n2=\n3=/pics/c\n\n[form]\nwidth=640\n\n");
}

// A path whose folders do not exist yet reads as empty. UpdateFile creates sub/deeper before
// writing, and a fresh object on the same path reads the value back.
TEST(MemIniFile, UpdateFileWritesWholeFileAndMakesItsFolder) {
  TScratchDir dir;
  const std::string path = dir.File("sub/deeper/a.ini");
  TMemIniFile ini(path);
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.WriteString("file", "dir", "/home/u/");
  ini.UpdateFile();
  EXPECT_EQ(ReadText(path), "[file]\ndir=/home/u/\n\n");
  EXPECT_EQ(TMemIniFile(path).ReadString("file", "dir", ""), "/home/u/");
}

// The folder part of the path is an ordinary file, so UpdateFile throws EStreamError and leaves
// nothing new in the scratch folder.
TEST(MemIniFile, WriteUnderAFileRaises) {
  TScratchDir dir;
  const std::string blocker = dir.Touch("blocker");
  TMemIniFile ini(blocker + "/a.ini");
  ini.WriteInteger("form", "left", 2);
  EXPECT_THROW(ini.UpdateFile(), EStreamError);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"blocker"});
}

// The folder is made read-only and the write runs as an ordinary user, because root would ignore
// the mode. The write must throw, the old file must keep its text, and no other file may remain
// beside it.
TEST(MemIniFile, FailedWriteRaisesAndKeepsTheOldFile) {
  TScratchDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path, "[form]\nleft=1\n");
  TMemIniFile ini(path);
  ini.WriteInteger("form", "left", 2);
  ::chmod(dir.Path().c_str(), 0555);
  AsOrdinaryUser(dir.Path(), [&] { EXPECT_THROW(ini.UpdateFile(), EStreamError); });
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(ReadText(path), "[form]\nleft=1\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.ini"});
}

// Each case sets the two variables the configuration folder comes from and
// puts them back afterwards.
class SettingsPlace : public ::testing::Test {
 protected:
  // Keep runs before setenv, so TearDown can restore the caller's values.
  void SetUp() override {
    Keep("XDG_CONFIG_HOME", FOldXdg);
    Keep("HOME", FOldHome);
    ::setenv("XDG_CONFIG_HOME", FDir.File("config").c_str(), 1);
    ::setenv("HOME", FDir.File("home").c_str(), 1);
    ::mkdir(FDir.File("app").c_str(), 0755);
  }
  void TearDown() override {
    Restore("XDG_CONFIG_HOME", FOldXdg);
    Restore("HOME", FOldHome);
  }
  // App stands for the program's folder. Beside is the settings file in that folder, and Config is
  // the file under the XDG folder.
  std::string App() const { return FDir.File("app") + "/"; }
  std::string Beside() const { return App() + "lumora.ini"; }
  std::string Config() const { return FDir.File("config") + "/lumora/lumora.ini"; }
  void PutConfigFile() {
    ::mkdir(FDir.File("config").c_str(), 0755);
    ::mkdir(FDir.File("config/lumora").c_str(), 0755);
    WriteText(Config(), "[form]\n");
  }
  TScratchDir FDir;

 private:
  using TSaved = std::pair<bool, std::string>;
  // Records whether the variable existed as well as its value, so Restore can unset a variable
  // that was absent instead of setting it to empty.
  static void Keep(const char* Name, TSaved& Into) {
    const char* v = std::getenv(Name);
    Into = {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* Name, const TSaved& From) {
    if (From.first)
      ::setenv(Name, From.second.c_str(), 1);
    else
      ::unsetenv(Name);
  }
  TSaved FOldXdg, FOldHome;
};

// SettingsFilePath chooses the file beside the program only when that file exists. Otherwise it
// chooses the config folder, whether or not a file is there yet, under a subfolder named by the
// second argument with its case kept.
TEST_F(SettingsPlace, BesideTheProgramOnlyWhenAFileIsAlreadyThere) {
  // The program's folder may be written (as it always may by root): that
  // alone does not put the file there.
  EXPECT_EQ(SettingsFilePath(App(), "lumora", "lumora.ini"), Config());
  PutConfigFile();
  EXPECT_EQ(SettingsFilePath(App(), "lumora", "lumora.ini"), Config());
  // A portable copy: the file beside the program wins.
  WriteText(Beside(), "[form]\n");
  EXPECT_EQ(SettingsFilePath(App(), "lumora", "lumora.ini"), Beside());
  // The viewer's name gives its own folder.
  EXPECT_EQ(SettingsFilePath(App(), "Marvane", "marvane.ini"), FDir.File("config") + "/Marvane/marvane.ini");
}

// ConfigHomeFolder uses XDG_CONFIG_HOME only when it is absolute, dropping a trailing slash
// ("/cfg/" gives "/cfg"). Otherwise it uses HOME plus "/.config" when HOME is absolute ("/" gives
// "/.config", not "//.config"), and otherwise it returns empty.
TEST_F(SettingsPlace, TheConfigFolderComesFromXdgConfigHomeElseHome) {
  struct Case {
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    std::string folder;
  };
  const std::string home = FDir.File("home");
  const Case cases[] = {
      {"/cfg/", nullptr, "/cfg"},
      {"relative/path", home.c_str(), home + "/.config"},
      {"", home.c_str(), home + "/.config"},
      {nullptr, home.c_str(), home + "/.config"},
      {nullptr, "/", "/.config"},
      {nullptr, "not/absolute", ""},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    // Each case overwrites the values SetUp put in place; TearDown restores the caller's values
    // afterwards.
    c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(ConfigHomeFolder(), c.folder);
    // With no configuration folder known, beside the program is all there is.
    EXPECT_EQ(SettingsFilePath(App(), "lumora", "lumora.ini"),
              c.folder.empty() ? Beside() : c.folder + "/lumora/lumora.ini");
  }
}

}  // namespace
