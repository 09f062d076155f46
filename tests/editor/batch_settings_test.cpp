// Section "form2" of the settings file: defaults, the keys in their order,
// values that are no numbers, and keys of other programs kept.
#include "editor/batchsettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/inifile.h"
#include "tests/common/scratch_dir.h"

namespace {

// A file without a form2 section must reset every field to its default. The fields are first set
// to odd values (Per 1, Gamma "x", Aspect false) so the test shows that Load overwrites them
// rather than leaving them as they were.
TEST(BatchSettings, MissingSectionGivesTheDefaults) {
  TScratchDir dir;
  TMemIniFile ini(dir.File("lumora.ini"));
  TBatchSettings s;
  s.Per = 1;
  s.Gamma = "x";
  s.Aspect = false;
  s.Load(ini);
  EXPECT_EQ(s.Per, 100);
  EXPECT_EQ(s.W, 100);
  EXPECT_EQ(s.H, 100);
  EXPECT_EQ(s.Jpeg, 85);
  EXPECT_EQ(s.Gamma, "1.0");
  EXPECT_TRUE(s.Aspect);
  EXPECT_EQ(s.PicName, 0);
  EXPECT_EQ(s.FolderName, "");
}

// Save writes the keys in one fixed order, and the section ends with a blank line. The expected
// text pins both, so reordering the writes in Save breaks this test.
TEST(BatchSettings, WritesEveryKeyInItsOrderAndReadsItBack) {
  TScratchDir dir;
  TMemIniFile ini(dir.File("lumora.ini"));
  TBatchSettings s;
  s.FolderName = "/out/";
  s.Last = "_l";
  s.Top = "t_";
  s.Renban = "img";
  s.PicName = 3;
  s.Ext = 1;
  s.Folder = 1;
  s.Resize = 4;
  s.Bright = -5;
  s.Lumi = 6;
  s.Sat = -7;
  s.Contrast = 8;
  s.Hilight = 9;
  s.Shadow = 10;
  s.Sharp = 11;
  s.Focus = 12;
  s.Soft = 13;
  s.Median = 14;
  s.Jagi = 15;
  s.Per = 250;
  s.W = 640;
  s.H = 480;
  s.Jpeg = 70;
  s.Gamma = "1.8";
  s.Aspect = false;
  s.Save(ini);
  // Numbers are written as plain decimal text, a negative one with its minus sign, and the boolean
  // is written as 0 or 1.
  EXPECT_EQ(ini.Text(),
            "[form2]\nfoldername=/out/\nlast=_l\ntop=t_\nrenban=img\npicname=3\next=1\nfolder=1\nresize=4\n"
            "bright=-5\nlumi=6\nsat=-7\ncontrast=8\nhilight=9\nshadow=10\nsharp=11\nfocus=12\nsoft=13\n"
            "median=14\njagi=15\nper=250\nw=640\nh=480\njpeg=70\ngamma=1.8\naspect=0\n\n");
  // Writes the text to disk so that the second reader below loads it from the file rather than
  // from memory.
  ini.UpdateFile();

  TMemIniFile again(dir.File("lumora.ini"));
  TBatchSettings r;
  r.Load(again);
  EXPECT_EQ(r.FolderName, "/out/");
  EXPECT_EQ(r.Renban, "img");
  EXPECT_EQ(r.PicName, 3);
  EXPECT_EQ(r.Resize, 4);
  EXPECT_EQ(r.Bright, -5);
  EXPECT_EQ(r.Jagi, 15);
  EXPECT_EQ(r.Per, 250);
  EXPECT_EQ(r.H, 480);
  EXPECT_EQ(r.Jpeg, 70);
  EXPECT_EQ(r.Gamma, "1.8");
  EXPECT_FALSE(r.Aspect);
}

// The section name is in capitals and Per holds no number. The section is still found, the
// non-number falls back to 100, and jpeg=60 is still read from the same section.
TEST(BatchSettings, NoNumberGivesTheDefaultAndOtherKeysStay) {
  TScratchDir dir;
  std::ofstream(dir.File("lumora.ini")) << "[FORM2]\nPer=many\nedgen=40\njpeg=60\n[form]\nleft=3\n";
  TMemIniFile ini(dir.File("lumora.ini"));
  TBatchSettings s;
  s.Load(ini);
  EXPECT_EQ(s.Per, 100);
  EXPECT_EQ(s.Jpeg, 60);
  // Saving must keep the other program's edgen key inside form2 and its whole form section. It
  // must also reuse the existing FORM2 section instead of adding a second one, as ReadSections
  // shows.
  s.Save(ini);
  EXPECT_EQ(ini.ReadString("form2", "edgen", ""), "40");
  EXPECT_EQ(ini.ReadInteger("form", "left", 0), 3);
  EXPECT_EQ(ini.ReadInteger("form2", "per", 0), 100);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"FORM2", "form"}));
}

// A folder chosen in the folder browser may hold a line break; written as it
// stands it would add keys and sections of its own to the file.
TEST(BatchSettings, TextWithALineBreakAddsNoKeys) {
  TScratchDir dir;
  const std::string path = dir.File("lumora.ini");
  TBatchSettings s;
  // If written raw, this text would open a form section with a width key of its own.
  s.FolderName = "/out\n[form]\nwidth=5/";
  s.Last = "_a\rb";
  s.Renban = "img";
  {
    TMemIniFile ini(path);
    s.Save(ini);
    ini.UpdateFile();
  }
  const TMemIniFile back(path);
  // Exactly one section with 25 keys is the number Save writes, so no extra key got in. Text
  // holding a line break comes back empty, while plain text survives unchanged.
  EXPECT_EQ(back.ReadSections(), (std::vector<std::string>{"form2"}));
  EXPECT_EQ(back.ReadSection("form2").size(), 25u);
  EXPECT_EQ(back.ReadString("form2", "foldername", "?"), "");
  EXPECT_EQ(back.ReadString("form2", "last", "?"), "");
  EXPECT_EQ(back.ReadString("form2", "renban", "?"), "img");
}

}  // namespace
