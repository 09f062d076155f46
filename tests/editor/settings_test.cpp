// The keys of lumora.ini: defaults, the ranges values are brought into when
// read, the file's order when written and keys of others kept.
#include "editor/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/inifile.h"
#include "tests/common/scratch_dir.h"

namespace {

// An INI object holding Text, read from a file as the program reads it.
TMemIniFile IniWith(const TScratchDir& Dir, const std::string& Text) {
  // Each call writes into the scratch directory it is given, so a test that needs several files
  // must use a fresh directory for each.
  const std::string path = Dir.File("lumora.ini");
  std::ofstream(path, std::ios::binary) << Text;
  return TMemIniFile(path);
}

// The file holds only an unrelated section, so every key falls back to its default, and the
// program folder passed in becomes Dir.
TEST(MainWindowSettings, MissingKeysGiveTheDefaultsAndDirTheProgramFolder) {
  TScratchDir dir;
  const TMemIniFile ini = IniWith(dir, "[other]\nkey=1\n");
  const TMainWindowSettings s = ReadMainWindowSettings(ini, "/opt/lumora/");
  EXPECT_EQ(s.Bounds, (TWindowBounds{0, 0, 640, 460}));
  EXPECT_EQ(s.Effect, 0);
  EXPECT_EQ(s.Jpg, 85);
  EXPECT_EQ(s.Dir, "/opt/lumora/");
  for (const std::string& h : s.Hist) EXPECT_EQ(h, "");
  for (bool shown : s.ToolBars) EXPECT_TRUE(shown);
  // The resize method is read apart from the main window settings, with 0 as its default.
  EXPECT_EQ(ReadResizeMethod(ini), 0);
}

TEST(MainWindowSettings, StoredValuesAreTakenIntoTheirRanges) {
  struct Case {
    const char* Lines;  // lines of the file, sections included
    TWindowBounds Bounds;
    int32_t Effect;
    int32_t Jpg;
  };
  // Worked ranges: a width or height of 20 or less becomes 640 or 460 (15 → 640, 21 kept, -5 →
  // 460); effect is brought into 0..2 (7 → 2, -1 → 0); jpg into 20..100 (101 → 100, 19 → 20); a
  // negative left is kept.
  const Case cases[] = {
      {"[form]\nleft=-30\ntop=12\nwidth=800\nheight=600\n", {-30, 12, 800, 600}, 0, 85},
      // 20 or less is no size: the design size instead.
      {"[form]\nwidth=15\nheight=20\n", {0, 0, 640, 460}, 0, 85},
      {"[form]\nwidth=21\nheight=-5\n", {0, 0, 21, 460}, 0, 85},
      // Not numbers: the defaults of the keys.
      {"[form]\nleft=abc\nwidth=12px\n[option]\neffect=x\njpg=\n", {0, 0, 640, 460}, 0, 85},
      {"[option]\neffect=1\njpg=20\n", {0, 0, 640, 460}, 1, 20},
      {"[option]\neffect=7\njpg=101\n", {0, 0, 640, 460}, 2, 100},
      {"[option]\neffect=-1\njpg=19\n", {0, 0, 640, 460}, 0, 20},
      // Sections and keys are found without regard to case.
      {"[FORM]\nWidth=900\n[Option]\nEFFECT=2\n", {0, 0, 900, 460}, 2, 85},
  };
  // Each case gets its own directory, so no file is left over from the case before it.
  for (const Case& c : cases) {
    TScratchDir dir;
    const TMainWindowSettings s = ReadMainWindowSettings(IniWith(dir, c.Lines), "");
    EXPECT_EQ(s.Bounds, c.Bounds) << c.Lines;
    EXPECT_EQ(s.Effect, c.Effect) << c.Lines;
    EXPECT_EQ(s.Jpg, c.Jpg) << c.Lines;
  }
}

TEST(MainWindowSettings, ReadsFolderRecentFilesToolBarsAndResizeMethod) {
  TScratchDir dir;
  const TMemIniFile ini = IniWith(dir,
                                  "[file]\ndir=/home/u/pics\nhist0=/a.bmp\nhist2=/c d.jpg\nhist7=/h.bmp\n"
                                  "[toolbar]\n70=0\n71=1\n72=0\n73=yes\n[option]\nresize=9\n");
  // A missing hist key leaves its slot empty at its own index rather than moving later entries up,
  // and keys 70 to 73 fill ToolBars[0] to ToolBars[3].
  const TMainWindowSettings s = ReadMainWindowSettings(ini, "/opt/");
  EXPECT_EQ(s.Dir, "/home/u/pics");
  EXPECT_EQ(s.Hist[0], "/a.bmp");
  EXPECT_EQ(s.Hist[1], "");
  EXPECT_EQ(s.Hist[2], "/c d.jpg");
  EXPECT_EQ(s.Hist[7], "/h.bmp");
  // "yes" is no number: the default, shown.
  EXPECT_EQ(s.ToolBars, (std::array<bool, 4>{false, true, false, true}));
  // The stored index as it is: the resize window takes it to its items.
  EXPECT_EQ(ReadResizeMethod(ini), 9);
}

// The batch window's section as a new window has it.
const std::string kDefaultForm2 =
    "[form2]\nfoldername=\nlast=\ntop=\nrenban=\npicname=0\next=0\nfolder=0\nresize=0\nbright=0\nlumi=0\n"
    "sat=0\ncontrast=0\nhilight=0\nshadow=0\nsharp=0\nfocus=0\nsoft=0\nmedian=0\njagi=0\nper=100\nw=100\n"
    "h=100\njpeg=85\ngamma=1.0\naspect=1\n\n";

// An INI object with an empty path starts empty, so Text() shows the whole layout: sections form,
// option, file, form2, toolbar, each followed by a blank line, with every hist key written even
// when empty.
TEST(LumoraSettings, WrittenInTheFileOrderOverAnEmptyFile) {
  TMemIniFile ini("");
  TLumoraSettings s;
  s.Main.Bounds = {10, 20, 700, 500};
  s.Main.Effect = 1;
  s.Main.Jpg = 90;
  s.Main.Dir = "/home/u";
  s.Main.Hist[0] = "/home/u/a.bmp";
  s.Main.Hist[1] = "/home/u/b.jpg";
  s.Main.ToolBars = {true, false, true, false};
  s.ResizeMethod = 3;
  WriteLumoraSettings(ini, s);
  EXPECT_EQ(ini.Text(), std::string("[form]\nleft=10\ntop=20\nwidth=700\nheight=500\n\n"
                                    "[option]\neffect=1\njpg=90\nresize=3\n\n"
                                    "[file]\ndir=/home/u\nhist0=/home/u/a.bmp\nhist1=/home/u/b.jpg\nhist2=\nhist3=\n"
                                    "hist4=\nhist5=\nhist6=\nhist7=\n\n") +
                            kDefaultForm2 + "[toolbar]\n70=1\n71=0\n72=1\n73=0\n\n");
}

// Sections already present keep their place and their keys' order, keys the program adds go after
// them, and unknown sections and keys stay. Missing sections go at the end. The comment line is
// dropped, \r\n becomes \n, and width=800 is overwritten by the default 640.
TEST(LumoraSettings, RewriteKeepsPlacesAndKeysOfOthers) {
  TScratchDir dir;
  TMemIniFile ini = IniWith(dir,
                            "; a comment\r\n[toolbar]\r\n73=0\r\nmine=keep\r\n[file]\r\nhist5=/gone.bmp\r\n"
                            "[form]\r\nwidth=800\r\n[plugin]\r\npath=/x\r\n");
  TLumoraSettings s;
  s.Main.Dir = "/d";
  WriteLumoraSettings(ini, s);
  EXPECT_EQ(ini.Text(), std::string("[toolbar]\n73=1\nmine=keep\n70=1\n71=1\n72=1\n\n"
                                    "[file]\nhist5=\ndir=/d\nhist0=\nhist1=\nhist2=\nhist3=\nhist4=\nhist6=\nhist7=\n\n"
                                    "[form]\nwidth=640\nleft=0\ntop=0\nheight=460\n\n"
                                    "[plugin]\npath=/x\n\n"
                                    "[option]\neffect=0\njpg=85\nresize=0\n\n") +
                            kDefaultForm2);
}

// A value holding \n or \r is written as empty, so it can never start a new section or key when
// the file is read back.
TEST(LumoraSettings, NameWithALineBreakAddsNoKeys) {
  TScratchDir dir;
  TLumoraSettings s;
  s.Main.Dir = "/d\n[form]";
  s.Main.Hist[0] = "/ok.bmp";
  s.Main.Hist[1] = "/x\nwidth=5.bmp";
  s.Main.Hist[2] = "/y\r.bmp";
  const std::string path = dir.File("lumora.ini");
  {
    TMemIniFile ini(path);
    WriteLumoraSettings(ini, s);
    ini.UpdateFile();
  }
  const TMemIniFile back(path);
  // Exactly the nine keys the program writes: "[form]" and "width=5" from the names did not become
  // entries.
  EXPECT_EQ(back.ReadSection("file"), (std::vector<std::string>{"dir", "hist0", "hist1", "hist2", "hist3", "hist4",
                                                                "hist5", "hist6", "hist7"}));
  EXPECT_EQ(back.ReadString("file", "dir", "?"), "");
  EXPECT_EQ(back.ReadString("file", "hist0", "?"), "/ok.bmp");
  EXPECT_EQ(back.ReadString("file", "hist1", "?"), "");
  EXPECT_EQ(back.ReadString("file", "hist2", "?"), "");
  // The width stays at the default written, not the 5 carried inside hist1.
  EXPECT_EQ(back.ReadInteger("form", "width", 0), 640);
}

}  // namespace
