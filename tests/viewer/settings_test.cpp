// marvane.ini: the file the viewer writes (a golden text), what it reads
// back, the defaults of missing keys and the clamping of stored numbers.
#include "viewer/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/common/scratch_dir.h"

namespace {

TMemIniFile IniOf(const std::string& Text) {
  TScratchDir dir;
  const std::string path = dir.File("marvane.ini");
  std::ofstream(path) << Text;
  return TMemIniFile(path);
}

TViewerSettings Sample() {
  TViewerSettings s;
  s.Left = 40;
  s.Top = -8;
  s.Width = 900;
  s.Height = 700;
  s.Spread = true;
  s.Corrections.Checked[ciBrigh] = true;
  s.Corrections.Checked[ciN12] = true;
  s.Corrections.Checked[ciGray] = true;
  s.FitLargerOnly = false;
  s.SusieDir = "/opt/spi";
  s.CopyDir = "/home/u/copies";
  s.TimerSeconds = 5;
  s.History = {"/home/u/b", "/home/u/a"};
  return s;
}

// The whole file as the close writes it into a new file: the sections in
// the order of their first key, the timer appended to [option] and the
// history to [dir].
constexpr const char* Golden =
    "[form]\n"
    "left=40\n"
    "top=-8\n"
    "width=900\n"
    "height=700\n"
    "\n"
    "[option]\n"
    "view=1\n"
    "bright=1\n"
    "contrast=0\n"
    "hilight=0\n"
    "shadow=0\n"
    "auto=0\n"
    "sat=0\n"
    "fat=0\n"
    "uns=1\n"
    "gray=1\n"
    "sharp=0\n"
    "smooz=0\n"
    "unsharp=0\n"
    "anti=0\n"
    "timer=5\n"
    "\n"
    "[view]\n"
    "fit=0\n"
    "\n"
    "[dir]\n"
    "susie=/opt/spi\n"
    "copy=/home/u/copies\n"
    "0=/home/u/b\n"
    "1=/home/u/a\n"
    "2=\n"
    "3=\n"
    "4=\n"
    "5=\n"
    "6=\n"
    "7=\n"
    "\n";

TEST(ViewerSettings, ANewFileHoldsEveryKeyInTheOrderOfTheClose) {
  TScratchDir dir;
  TMemIniFile ini(dir.File("marvane.ini"));
  WriteViewerSettings(ini, Sample());
  EXPECT_EQ(ini.Text(), Golden);
}

TEST(ViewerSettings, WhatIsWrittenIsReadBackAndUnknownKeysStay) {
  TMemIniFile ini = IniOf("[dir]\nfavourite=/x\n[other]\nkey=value\n");
  WriteViewerSettings(ini, Sample());
  const TViewerSettings back = ReadViewerSettings(ini);
  const TViewerSettings s = Sample();
  EXPECT_EQ(back.Left, s.Left);
  EXPECT_EQ(back.Top, s.Top);
  EXPECT_EQ(back.Width, s.Width);
  EXPECT_EQ(back.Height, s.Height);
  EXPECT_EQ(back.Spread, s.Spread);
  EXPECT_EQ(back.Corrections.Checked, s.Corrections.Checked);
  EXPECT_EQ(back.FitLargerOnly, s.FitLargerOnly);
  EXPECT_EQ(back.SusieDir, s.SusieDir);
  EXPECT_EQ(back.CopyDir, s.CopyDir);
  EXPECT_EQ(back.TimerSeconds, s.TimerSeconds);
  EXPECT_EQ(back.History, s.History);
  EXPECT_EQ(ini.ReadString("dir", "favourite", ""), "/x");
  EXPECT_EQ(ini.ReadString("other", "key", ""), "value");
}

TEST(ViewerSettings, MissingKeysTakeTheDefaultsAndUnstoredCorrectionsStayOff) {
  const TViewerSettings s =
      ReadViewerSettings(IniOf("[option]\ndarke=1\nN3=1\ngamma=1\n[view]\n[dir]\n3=/somewhere\n"));
  EXPECT_EQ(s.Left, 0);
  EXPECT_EQ(s.Top, 0);
  EXPECT_EQ(s.Width, 600);
  EXPECT_EQ(s.Height, 400);
  EXPECT_FALSE(s.Spread);
  EXPECT_FALSE(s.Corrections.Any());
  EXPECT_TRUE(s.FitLargerOnly);
  EXPECT_EQ(s.SusieDir, "");
  EXPECT_EQ(s.CopyDir, "");
  EXPECT_EQ(s.TimerSeconds, 2);
  // Gaps in the history are closed up; whether a folder exists is the
  // window's test.
  EXPECT_EQ(s.History, std::vector<std::string>{"/somewhere"});
}

TEST(ViewerSettings, StoredNumbersOutOfRangeAreClamped) {
  struct Case {
    const char* Text;
    int32_t Timer, Width, Height, Left, Top;
  };
  const Case cases[] = {
      {"timer=40", 30, 600, 400, 0, 0},
      {"timer=1", 2, 600, 400, 0, 0},
      {"timer=-7", 2, 600, 400, 0, 0},
      {"timer=seven", 2, 600, 400, 0, 0},
      {"timer=30", 30, 600, 400, 0, 0},
      {"width=-100\nheight=0", 2, 100, 100, 0, 0},
      {"width=99999999\nheight=20000\nleft=-50000\ntop=70000", 2, 16384, 16384, -16384, 16384},
  };
  for (const Case& c : cases) {
    std::string text(c.Text);
    // Timer keys go to [option], the others to [form].
    text = (text.rfind("timer", 0) == 0 ? "[option]\n" : "[form]\n") + text + "\n";
    const TViewerSettings s = ReadViewerSettings(IniOf(text));
    EXPECT_EQ(s.TimerSeconds, c.Timer) << c.Text;
    EXPECT_EQ(s.Width, c.Width) << c.Text;
    EXPECT_EQ(s.Height, c.Height) << c.Text;
    EXPECT_EQ(s.Left, c.Left) << c.Text;
    EXPECT_EQ(s.Top, c.Top) << c.Text;
  }
}

TEST(ViewerSettings, AtMostEightHistoryEntriesAreWrittenAndRead) {
  TViewerSettings s;
  for (int i = 0; i < 10; ++i) s.History.push_back("/f" + std::to_string(i));
  TScratchDir dir;
  TMemIniFile ini(dir.File("marvane.ini"));
  WriteViewerSettings(ini, s);
  EXPECT_EQ(ini.ReadString("dir", "7", ""), "/f7");
  EXPECT_FALSE(ini.ValueExists("dir", "8"));
  EXPECT_EQ(ReadViewerSettings(ini).History.size(), 8u);
}

// What the next start reads back from the file the close wrote.
TViewerSettings WrittenAndReadBack(const TViewerSettings& Settings) {
  TScratchDir dir;
  const std::string path = dir.File("marvane.ini");
  {
    TMemIniFile ini(path);
    WriteViewerSettings(ini, Settings);
    ini.UpdateFile();
  }
  const TMemIniFile back(path);
  EXPECT_EQ(back.ReadSections(), (std::vector<std::string>{"form", "option", "view", "dir"}));
  return ReadViewerSettings(back);
}

TEST(ViewerSettings, FolderNamesWithALineBreakAreWrittenEmptyAndTheRestOfTheFileReadsBack) {
  TViewerSettings s = Sample();
  s.SusieDir = "/opt/spi\n[form]\nwidth=100";
  s.CopyDir = "/home/u/copies\r";
  s.History = {"/home/u/c", "/home/u/line\n[option]\ntimer=30", "/home/u/a"};
  const TViewerSettings back = WrittenAndReadBack(s);
  EXPECT_EQ(back.SusieDir, "");
  EXPECT_EQ(back.CopyDir, "");
  EXPECT_EQ(back.History, (std::vector<std::string>{"/home/u/c", "/home/u/a"}));
  EXPECT_EQ(back.Width, s.Width);
  EXPECT_EQ(back.TimerSeconds, s.TimerSeconds);
  EXPECT_EQ(back.Corrections.Checked, s.Corrections.Checked);
}

// Names as old archives unpack them (Shift-JIS bytes, no valid UTF-8) are
// the file system's bytes and come back as they were.
TEST(ViewerSettings, FolderNamesThatAreNotUtf8KeepTheirBytes) {
  TViewerSettings s = Sample();
  // "manga" in katakana, and a hiragana "a" below it.
  s.SusieDir = "/home/u/\x83\x7d\x83\x93\x83\x4b/spi";
  s.CopyDir = "/home/u/\x83\x7d\x83\x93\x83\x4b/\x82\xa0";
  s.History = {"/home/u/\x83\x7d\x83\x93\x83\x4b", "/home/u/\xff\xfe"};
  const TViewerSettings back = WrittenAndReadBack(s);
  EXPECT_EQ(back.SusieDir, s.SusieDir);
  EXPECT_EQ(back.CopyDir, s.CopyDir);
  EXPECT_EQ(back.History, s.History);
}

}  // namespace
