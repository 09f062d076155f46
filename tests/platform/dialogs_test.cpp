// The file-dialog filter strings and the scripted dialogs of tests.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ParseFileFilter splits the string on '|' into description and pattern pairs and each pattern
// half on ';'; the trailing "Dangling" has no pattern half, so it yields no filter.
TEST(FileFilter, SplitsPairsAndTheirPatterns) {
  const std::vector<TFileFilter> f = ParseFileFilter("All (*.jpg;*.bmp)|*.jpg;*.bmp|Bitmap|*.bmp|Dangling");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Description, "All (*.jpg;*.bmp)");
  EXPECT_EQ(f[0].Patterns, (std::vector<std::string>{"*.jpg", "*.bmp"}));
  EXPECT_EQ(f[1].Description, "Bitmap");
  EXPECT_EQ(f[1].Patterns, std::vector<std::string>{"*.bmp"});
  // An empty string or a lone description gives no filters at all.
  EXPECT_TRUE(ParseFileFilter("").empty());
  EXPECT_TRUE(ParseFileFilter("Only a description").empty());
}

TEST(ScriptedDialogs, AnswersInOrderAndReportsUnexpectedQuestions) {
  TScriptedDialogs d;
  d.QueueMessageAnswer(mrYes);
  d.QueueSave("/tmp/a.jpg", 2);
  d.QueueCancel();

  EXPECT_EQ(d.MessageDlg("q1", mtConfirmation, mbYesNoCancel), mrYes);
  TFileDialog save;
  // The queued save answer overwrites FileName, Files and FilterIndex, so index 1 becomes 2.
  save.FilterIndex = 1;
  save.FileName = "old";
  EXPECT_TRUE(d.ExecuteSave(save));
  EXPECT_EQ(save.FileName, "/tmp/a.jpg");
  EXPECT_EQ(save.Files, std::vector<std::string>{"/tmp/a.jpg"});
  EXPECT_EQ(save.FilterIndex, 2);
  // SaveRuns keeps the dialog's fields from before the answer was applied.
  EXPECT_EQ(d.SaveRuns.at(0).FileName, "old");  // as the dialog saw it

  TFileDialog open;
  open.FileName = "keep";
  // The queued cancel makes ExecuteOpen return false and leaves FileName as it was.
  EXPECT_FALSE(d.ExecuteOpen(open));
  EXPECT_EQ(open.FileName, "keep");
  EXPECT_TRUE(d.Unanswered.empty());

  // Nothing queued: the safe answers, and each call is noted, except an OK
  // box, which has nothing to choose.
  EXPECT_EQ(d.MessageDlg("error", mtError, mbOK), mrOk);
  // With nothing queued, a yes/no box answers mrNo and a yes/no/cancel box mrCancel.
  EXPECT_EQ(d.MessageDlg("q2", mtConfirmation, mbYesNo), mrNo);
  EXPECT_EQ(d.MessageDlg("q3", mtConfirmation, mbYesNoCancel), mrCancel);
  EXPECT_FALSE(d.ExecuteOpen(open));
  EXPECT_EQ(d.Unanswered, (std::vector<std::string>{"message q2", "message q3", "open"}));
  // Log records every call, answered or not, in call order.
  EXPECT_EQ(d.Log, (std::vector<std::string>{"message q1", "save", "open", "message error", "message q2",
                                             "message q3", "open"}));
}

TEST(ScriptedDialogs, FolderFontAndPrinterSetupTakeTheirOwnQueues) {
  TScriptedDialogs d;
  d.QueueFolder("/pictures");
  d.QueueFolderCancel();
  TFont chosen;
  chosen.Name = "Other";
  chosen.Height = -30;
  chosen.Color = 0x0000FF;
  d.QueueFont(chosen);
  d.QueuePrinterSetup(true);
  std::string folder = "/start";
  EXPECT_TRUE(d.ExecuteFolder("choose", folder));
  EXPECT_EQ(folder, "/pictures");
  // The folder cancel returns false and leaves the folder as the first answer set it.
  EXPECT_FALSE(d.ExecuteFolder("again", folder));
  EXPECT_EQ(folder, "/pictures");
  TFont font;
  font.Color = 0xFF0000;
  EXPECT_TRUE(d.ExecuteFont(font));
  EXPECT_EQ(font.Name, "Other");
  EXPECT_EQ(font.Height, -30);
  EXPECT_EQ(font.Color, 0xFF0000u);  // the colour is not the font dialog's
  EXPECT_TRUE(d.ExecutePrinterSetup());
  // Only one printer answer was queued, so the second call returns false and lands in Unanswered.
  EXPECT_FALSE(d.ExecutePrinterSetup());
  // Each entry is the folder the dialog started from, so the second run saw "/pictures".
  EXPECT_EQ(d.FolderRuns, (std::vector<std::string>{"/start", "/pictures"}));
  EXPECT_EQ(d.Log, (std::vector<std::string>{"folder choose", "folder again", "font", "printer setup", "printer setup"}));
  EXPECT_EQ(d.Unanswered, std::vector<std::string>{"printer setup"});
  // Every queued answer was used up.
  EXPECT_EQ(d.PendingAnswers(), 0u);
}

}  // namespace
