// The editor's start-up and shutdown through its windows: the settings file
// read when the main window is made and when the resize window finishes
// start-up, the command line, the close with its refusals, questions and the
// settings written, the error handler, and the View menu's tool-bar items.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/main.h"
#include "editor/resizeform.h"
#include "platform/clipboard.h"
#include "platform/inifile.h"
#include "tests/common/fifo_guard.h"
#include "tests/common/message_loop_exits.h"
#include "tests/editor/editor_fixtures.h"

namespace {

std::string ReadText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

// The file a close writes when there was none, for a window at (0, 0) of
// the design size with no recent files and FLastDir empty.
std::string GoldenFirstFile() {
  return "[form]\nleft=0\ntop=0\nwidth=640\nheight=460\n\n"
         "[option]\neffect=0\njpg=85\nresize=0\n\n"
         "[file]\ndir=\nhist0=\nhist1=\nhist2=\nhist3=\nhist4=\nhist5=\nhist6=\nhist7=\n\n"
         "[form2]\nfoldername=\nlast=\ntop=\nrenban=\npicname=0\next=0\nfolder=0\nresize=0\nbright=0\nlumi=0\n"
         "sat=0\ncontrast=0\nhilight=0\nshadow=0\nsharp=0\nfocus=0\nsoft=0\nmedian=0\njagi=0\nper=100\nw=100\n"
         "h=100\njpeg=85\ngamma=1.0\naspect=1\n\n"
         "[toolbar]\n70=1\n71=1\n72=1\n73=1\n\n";
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_fixtures::EnsureApplication();
    IniPath = Dir.File("lumora.ini");
  }
  void TearDown() override {
    Stop();
    StartingUp = false;
    EXPECT_TRUE(Dialogs.Unanswered.empty()) << Dialogs.Unanswered.front();
  }

  // The windows made as the program block makes them, up to the resize
  // window's start-up step with Args.
  void Start(const std::vector<std::string>& Args = {}) {
    Form = std::make_unique<TForm1>(nullptr, &Dialogs);
    Form->FormCreate(IniPath);
    EXPECT_TRUE(StartingUp);
    Batch = std::make_unique<TForm2>(nullptr, &Dialogs);
    Progress = std::make_unique<TForm3>();
    Resize = std::make_unique<Tresizeform>(*Form);
    Resize->FormCreate(Args);
    EXPECT_FALSE(StartingUp);
  }
  // The windows go in the reverse order of their making.
  void Stop() {
    Resize.reset();
    Progress.reset();
    Batch.reset();
    Form.reset();
  }
  std::string MakeBmp(const std::string& Name, int32_t W = 20, int32_t H = 14) {
    const std::string path = Dir.File(Name);
    editor_fixtures::Gradient(W, H)->SaveToFile(path);
    return path;
  }
  std::vector<std::string> Recent() const {
    const auto& e = Form->FRecentFiles.Entries();
    return std::vector<std::string>(e.begin(), e.begin() + Form->FRecentFiles.Count());
  }

  editor_fixtures::TScratchDir Dir;
  std::string IniPath;
  TScriptedDialogs Dialogs;
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TForm2> Batch;
  std::unique_ptr<TForm3> Progress;
  std::unique_ptr<Tresizeform> Resize;
};

// ---------------------------------------------------------------------------
// Start-up.

TEST_F(StartupTest, WithoutASettingsFileTheDefaultsHoldAndTheFirstCloseWritesTheFile) {
  Start();
  EXPECT_EQ(Form->FIniPath, IniPath);
  EXPECT_EQ(Form->size(), QSize(640, 460));
  EXPECT_EQ(Form->Combo->currentIndex(), 0);
  EXPECT_EQ(Form->SpinEdit1->value(), 85);
  EXPECT_EQ(Resize->MethodIndex(), 0);
  EXPECT_EQ(Form->FLastDir, "");
  EXPECT_TRUE(Recent().empty());
  for (QToolBar* bar : {Form->ToolBar1, Form->ToolBar2, Form->ToolBar3, Form->ToolBar4}) EXPECT_FALSE(bar->isHidden());
  for (QAction* item : {Form->N70, Form->N71, Form->N72, Form->N73}) EXPECT_TRUE(item->isChecked());
  EXPECT_FALSE(std::filesystem::exists(IniPath));

  EXPECT_TRUE(Form->close());
  EXPECT_EQ(ReadText(IniPath), GoldenFirstFile());
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(StartupTest, StoredSettingsComeBackAndTheCloseWritesThemInPlace) {
  const std::string a = MakeBmp("a.bmp"), b = MakeBmp("b.bmp"), c = MakeBmp("c.bmp"), gone = MakeBmp("gone.bmp"),
                    e = MakeBmp("e.bmp");
  WriteText(IniPath,
            "[form]\nleft=40\ntop=60\nwidth=700\nheight=520\n"
            "[option]\neffect=2\njpg=60\nresize=2\nmine=1\n"
            "[file]\ndir=" + Dir.Path() + "\nhist0=" + a + "\nhist1=" + b + "\nhist2=" + c + "\nhist3=" + gone +
            "\nhist4=" + e + "\n"
            "[toolbar]\n70=1\n71=0\n72=0\n73=1\n"
            "[later]\nkey=value\n"
            "[form2]\nfoldername=/out/\nlast=_x\npicname=1\nfolder=1\nsharp=40\ngamma=1.5\naspect=0\nother=z\n");
  std::filesystem::remove(gone);
  Start();

  EXPECT_EQ(Form->geometry(), QRect(40, 60, 700, 520));
  EXPECT_EQ(Form->Combo->currentIndex(), 2);
  EXPECT_EQ(Form->SpinEdit1->value(), 60);
  EXPECT_EQ(Resize->MethodIndex(), 2);
  EXPECT_EQ(Form->FLastDir, Dir.Path());
  EXPECT_EQ(Form->OpenPictureDialog.InitialDir, Dir.Path());
  // N71 hides the filter bar, N72 the image bar (ToolBar4).
  EXPECT_FALSE(Form->ToolBar1->isHidden());
  EXPECT_TRUE(Form->ToolBar2->isHidden());
  EXPECT_TRUE(Form->ToolBar4->isHidden());
  EXPECT_FALSE(Form->ToolBar3->isHidden());
  EXPECT_FALSE(Form->N71->isChecked());
  EXPECT_FALSE(Form->N72->isChecked());
  // The deleted file's entry is dropped, the others keep their order.
  EXPECT_EQ(Recent(), (std::vector<std::string>{a, b, c, e}));
  // The batch window's controls; its folder group on item 1 opened no folder
  // browser while starting up (the dialogs saw no question).
  EXPECT_EQ(Batch->folderedit->text().toStdString(), "/out/");
  EXPECT_EQ(Batch->lastedit->text().toStdString(), "_x");
  EXPECT_TRUE(Batch->lastradio->isChecked());
  EXPECT_EQ(Batch->foldergroup->ItemIndex(), 1);
  EXPECT_EQ(Batch->sharpen->value(), 40);
  EXPECT_EQ(Batch->Edit1->text().toStdString(), "1.5");
  EXPECT_FALSE(Batch->ascheck->isChecked());
  EXPECT_EQ(Batch->jspin->value(), 85);
  EXPECT_TRUE(Dialogs.Log.empty());

  Batch->sharpen->setValue(55);
  EXPECT_TRUE(Form->close());
  const std::string text = ReadText(IniPath);
  const std::string expectedStart =
      "[form]\nleft=40\ntop=60\nwidth=700\nheight=520\n\n"
      "[option]\neffect=2\njpg=60\nresize=2\nmine=1\n\n"
      "[file]\ndir=" + Dir.Path() + "\nhist0=" + a + "\nhist1=" + b + "\nhist2=" + c + "\nhist3=" + e +
      "\nhist4=\nhist5=\nhist6=\nhist7=\n\n"
      "[toolbar]\n70=1\n71=0\n72=0\n73=1\n\n"
      "[later]\nkey=value\n\n"
      // The stored keys in their places, the batch window's others after them.
      "[form2]\nfoldername=/out/\nlast=_x\npicname=1\nfolder=1\nsharp=55\ngamma=1.5\naspect=0\nother=z\n"
      "top=\nrenban=\next=0\nresize=0\n";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart) << text;
  EXPECT_NE(text.find("\njagi=0\nper=100\nw=100\nh=100\njpeg=85\n\n"), std::string::npos) << text;
}

// Bounds that no screen holds (the largest numbers a file can carry) are
// fitted to the screen before the window takes them, and the close writes
// what was shown, so the next start is sane too.
TEST_F(StartupTest, StoredBoundsBeyondTheScreenAreFittedAndWrittenBackAsShown) {
  WriteText(IniPath, "[form]\nleft=-2147483648\ntop=2147483647\nwidth=2147483647\nheight=2147483647\n");
  Start();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect shown = Form->geometry();
  EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
  EXPECT_GT(shown.width(), screen.width() / 2);
  EXPECT_GT(shown.height(), screen.height() / 2);
  EXPECT_TRUE(Form->close());
  const TMemIniFile ini(IniPath);
  EXPECT_EQ(QRect(ini.ReadInteger("form", "left", -1), ini.ReadInteger("form", "top", -1),
                  ini.ReadInteger("form", "width", -1), ini.ReadInteger("form", "height", -1)),
            shown);
}

TEST_F(StartupTest, StoredValuesOutOfRangeAreTakenIntoTheControlsRanges) {
  struct Case {
    const char* Text;
    QSize Size;
    int Effect;
    int Jpg;
    int32_t Method;
  };
  const Case cases[] = {
      {"[form]\nwidth=15\nheight=300\n", QSize(640, 300), 0, 85, 0},
      {"[form]\nwidth=500\nheight=3\n[option]\neffect=5\njpg=5\nresize=9\n", QSize(500, 460), 2, 20, 3},
      {"[option]\neffect=-4\njpg=500\nresize=-2\n", QSize(640, 460), 0, 100, 0},
  };
  for (const Case& c : cases) {
    WriteText(IniPath, c.Text);
    Start();
    EXPECT_EQ(Form->size(), c.Size) << c.Text;
    EXPECT_EQ(Form->Combo->currentIndex(), c.Effect) << c.Text;
    EXPECT_EQ(Form->SpinEdit1->value(), c.Jpg) << c.Text;
    EXPECT_EQ(Resize->MethodIndex(), c.Method) << c.Text;
    Stop();
  }
}

// ---------------------------------------------------------------------------
// The command line.

TEST_F(StartupTest, CommandLineOpensTheFileWhoseNameTheShellSplit) {
  const std::string path = MakeBmp("my pic.bmp", 24, 16);
  Start({Dir.File("my"), "pic.bmp"});
  EXPECT_EQ(Form->FDocPath, path);
  ASSERT_NE(Form->Document.Image(), nullptr);
  EXPECT_EQ(Form->Document.Image()->Width(), 24);
  EXPECT_EQ(Recent(), (std::vector<std::string>{path}));
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(StartupTest, CommandLineSwitchCMakesTheClipboardPictureTheDocument) {
  Clipboard().SetBackend(std::make_shared<TMemoryClipboardBackend>());
  const auto picture = editor_fixtures::Gradient(30, 12);
  Clipboard().Assign(picture.get());
  Start({"c", Dir.File("ignored.bmp")});
  ASSERT_TRUE(Form->Document.HasDocument());
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*picture));
  EXPECT_EQ(Form->windowTitle().toStdString(), "るもら丸  クリップボード");
  EXPECT_EQ(Form->FDocPath, "");
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(StartupTest, CommandLineFileThatIsMissingOrUnreadableIsReportedAndNothingOpens) {
  WriteText(Dir.File("C"), "not a picture");
  // A named pipe is there but holds no picture: refused at once (its guard
  // frees a reader that would wait on it for ever).
  const TFifoGuard pipe(Dir.File("my pipe.jpg"));
  ASSERT_TRUE(pipe.Made());
  struct Case {
    std::vector<std::string> Args;
    std::string Message;  // the start of the report
  };
  const Case cases[] = {
      {{Dir.File("no"), "such.bmp"}, "ファイルが見つかりません。\n" + Dir.File("no") + " such.bmp"},
      // Upper-case C is a file name, not the clipboard switch.
      {{Dir.File("C")}, "画像ファイルを開けません。\n"},
      {{Dir.File("my"), "pipe.jpg"}, "画像ファイルを開けません。\n" + pipe.Path() + ": not a picture file"},
      // A folder is no file to open.
      {{Dir.Path()}, "ファイルが見つかりません。\n" + Dir.Path()},
  };
  for (const Case& c : cases) {
    Dialogs.Messages.clear();
    Start(c.Args);
    EXPECT_FALSE(Form->Terminating());
    EXPECT_FALSE(Form->Document.HasDocument());
    EXPECT_EQ(Form->FDocPath, "");
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text.rfind(c.Message, 0), 0u) << Dialogs.Messages[0].Text;
    EXPECT_EQ(Dialogs.Messages[0].Type, mtError);
    Stop();
  }
  EXPECT_FALSE(pipe.Released()) << "the open waited on the pipe";
}

// ---------------------------------------------------------------------------
// The close.

TEST_F(StartupTest, CloseWhileTheResizeOrProgressWindowIsShownDoesNothing) {
  Start();
  for (QWidget* window : {static_cast<QWidget*>(Resize.get()), static_cast<QWidget*>(Progress.get())}) {
    window->show();
    EXPECT_FALSE(Form->close());
    EXPECT_FALSE(std::filesystem::exists(IniPath));
    EXPECT_TRUE(Dialogs.Messages.empty());
    window->hide();
  }
  EXPECT_TRUE(Form->close());
  EXPECT_TRUE(std::filesystem::exists(IniPath));
}

TEST_F(StartupTest, OpenBatchWindowAsksFirstAndOnlyYesGoesOn) {
  const std::string question = "一括処理ウィンドウが開いていますが、終了しますか？";
  Start();
  Batch->show();
  for (TModalResult answer : {mrNo, mrCancel}) {
    Dialogs.QueueMessageAnswer(answer);
    EXPECT_FALSE(Form->close());
    EXPECT_FALSE(std::filesystem::exists(IniPath));
  }
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_EQ(Dialogs.Messages[0].Text, question);
  EXPECT_EQ(Dialogs.Messages[0].Type, mtConfirmation);
  EXPECT_EQ(Dialogs.Messages[0].Buttons, mbYesNoCancel);
  // Yes, nothing unsaved: no save dialog, the settings are written. The
  // resize window shown beside it does not hold the close then.
  Resize->show();
  Dialogs.QueueMessageAnswer(mrYes);
  EXPECT_TRUE(Form->close());
  EXPECT_EQ(Dialogs.Messages.size(), 3u);
  EXPECT_TRUE(Dialogs.SaveRuns.empty());
  EXPECT_TRUE(std::filesystem::exists(IniPath));
}

TEST_F(StartupTest, CancelledOrFailedSaveAtTheQuestionKeepsTheWindowAndWritesNoSettings) {
  Start();
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("a.bmp")));
  Form->Document.ApplyEffect(6);
  // Cancel, then Yes with a cancelled save dialog: the window stays.
  Dialogs.QueueMessageAnswer(mrCancel);
  EXPECT_FALSE(Form->close());
  Dialogs.QueueMessageAnswer(mrYes);
  Dialogs.QueueCancel();
  EXPECT_FALSE(Form->close());
  // Yes with a save that fails (a folder that does not exist): reported,
  // and the window stays.
  Dialogs.QueueMessageAnswer(mrYes);
  Dialogs.QueueSave(Dir.File("missing/a.bmp"));
  Dialogs.QueueMessageAnswer(mrOk);
  EXPECT_FALSE(Form->close());
  EXPECT_TRUE(Form->Document.Modified);
  EXPECT_FALSE(std::filesystem::exists(IniPath));
  // No: the edits go, the settings are written.
  Dialogs.QueueMessageAnswer(mrNo);
  EXPECT_TRUE(Form->close());
  EXPECT_TRUE(std::filesystem::exists(IniPath));
}

TEST_F(StartupTest, MaximisedWindowStoresItsNormalBounds) {
  Start();
  Form->setGeometry(50, 60, 500, 400);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Form->showMaximized();
  QTest::qWait(50);
  ASSERT_TRUE(Form->isMaximized());
  ASSERT_NE(Form->geometry(), QRect(50, 60, 500, 400));
  EXPECT_TRUE(Form->close());
  const std::string text = ReadText(IniPath);
  EXPECT_NE(text.find("[form]\nleft=50\ntop=60\nwidth=500\nheight=400\n"), std::string::npos) << text;
}

TEST_F(StartupTest, SettingsFileThatCannotBeWrittenIsReportedAndTheProgramStillCloses) {
  // The settings folder is a file: neither the folder nor the file can be made.
  WriteText(Dir.File("blocked"), "");
  IniPath = Dir.File("blocked/lumora.ini");
  Start();
  EXPECT_TRUE(Form->close());
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text.rfind("設定ファイルを保存できません。\n", 0), 0u);
  EXPECT_NE(Dialogs.Messages[0].Text.find(IniPath), std::string::npos) << Dialogs.Messages[0].Text;
  EXPECT_EQ(Dialogs.Messages[0].Type, mtError);
}

TEST_F(StartupTest, WindowWithoutASettingsFileWritesNothing) {
  Form = std::make_unique<TForm1>(nullptr, &Dialogs);
  EXPECT_TRUE(Form->close());
  EXPECT_TRUE(Dir.Names().empty());
}

// ---------------------------------------------------------------------------
// The error handler.

TEST_F(StartupTest, ErrorHandlerShowsTheMessageAndEndsWithoutQuestionsOrSettings) {
  TRecordedExits exits;
  Start();
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("a.bmp")));
  Form->Document.ApplyEffect(6);
  const std::vector<uint8_t> before = Pixels(*Form->Document.Image());
  Form->TerminateOnException("EIntOverflow: Integer overflow");
  EXPECT_TRUE(Form->Terminating());
  EXPECT_FALSE(Form->acceptDrops());
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "EIntOverflow: Integer overflow");
  EXPECT_EQ(Dialogs.Messages[0].Type, mtError);
  EXPECT_EQ(exits.Codes, std::vector<int>{1});
  // A second error while ending shows nothing more; commands do nothing.
  Form->TerminateOnException("again");
  Form->Action("brplus")->trigger();
  EXPECT_EQ(Pixels(*Form->Document.Image()), before);
  // The close asks nothing about the unsaved edits and writes nothing.
  EXPECT_TRUE(Form->close());
  EXPECT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(IniPath));
  EXPECT_EQ(exits.Codes, std::vector<int>{1});
}

// ---------------------------------------------------------------------------
// The View menu.

TEST_F(StartupTest, ViewItemsShowAndHideTheirToolBars) {
  Start();
  QMenu* view = Form->Menu("View1");
  ASSERT_NE(view, nullptr);
  std::vector<std::string> captions;
  for (QAction* a : view->actions()) captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"メイン", "フィルター", "イメージ", "色調"}));

  struct Step {
    void (TForm1::*Click)();
    std::array<bool, 4> Shown;  // ToolBar1, ToolBar2, ToolBar4, ToolBar3
  };
  const Step steps[] = {
      {&TForm1::N72Click, {true, true, false, true}},
      {&TForm1::N73Click, {true, true, false, false}},
      {&TForm1::N70Click, {false, true, false, false}},
      {&TForm1::N72Click, {false, true, true, false}},
      {&TForm1::N71Click, {false, false, true, false}},
      {&TForm1::N70Click, {true, false, true, false}},
  };
  for (const Step& s : steps) {
    (Form.get()->*s.Click)();
    const std::array<bool, 4> shown = {!Form->ToolBar1->isHidden(), !Form->ToolBar2->isHidden(),
                                       !Form->ToolBar4->isHidden(), !Form->ToolBar3->isHidden()};
    EXPECT_EQ(shown, s.Shown);
    EXPECT_EQ(Form->CurrentSettings().ToolBars, s.Shown);
  }
  // The menu's own item does the same as its handler.
  Form->Action("N71")->trigger();
  EXPECT_FALSE(Form->ToolBar2->isHidden());
  EXPECT_TRUE(Form->N71->isChecked());
  // No menu of the bars of its own beside the View menu.
  EXPECT_EQ(Form->createPopupMenu(), nullptr);
}

}  // namespace
