// The batch window and its progress window offscreen, under scripted
// dialogs: list editing and preview, the naming and folder handlers, the
// settings, the run's questions and checks, and what the window refuses
// while a run works (fired from the run's per-file hook).
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/globals.h"
#include "editor/main.h"
#include "platform/codecs/codecs.h"
#include "platform/text.h"
#include "tests/common/pixels.h"
#include "tests/editor/editor_fixtures.h"

namespace {

using editor_fixtures::Gradient;

std::string Text(const QLabel* Label) { return Label->text().toStdString(); }

std::vector<std::string> Listed(const TForm2& Form) { return Form.Files(); }

std::unique_ptr<TBitmap> LoadFile(const std::string& Path) {
  auto b = std::make_unique<TBitmap>();
  LoadBatchPicture(Path, *b);
  return b;
}

struct BatchFormTest : ::testing::Test {
  void SetUp() override {
    editor_fixtures::EnsureApplication();
    RegisterPictureFormats();
  }
  // Writes a W x H picture as Name in the scratch folder.
  std::string Picture(const std::string& Name, int32_t W = 24, int32_t H = 16) {
    const std::string path = Dir.File(Name);
    Gradient(W, H)->SaveToFile(path);
    return path;
  }
  TScriptedDialogs Dialogs;
  TScratchDir Dir;
};

// --- list editing and preview -----------------------------------------------------

TEST_F(BatchFormTest, AddAppendsSelectsAndPreviewsTheFirstNewFile) {
  TForm2 form(nullptr, &Dialogs);
  EXPECT_EQ(form.windowTitle().toStdString(), "画像一括処理");
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  // b's name looks like markup: the label and the hint show it as it stands.
  const std::string a = Picture("a.bmp"), b = Picture("<h1 style=\"color:red\">b.bmp"), c = Picture("c.bmp");
  Dialogs.QueueOpenFiles({a});
  Dialogs.QueueOpenFiles({b, c});
  form.Button1->click();
  form.N2->trigger();
  EXPECT_EQ(Listed(form), (std::vector<std::string>{a, b, c}));
  EXPECT_TRUE(Dialogs.OpenRuns.back().MultiSelect);
  EXPECT_EQ(form.ListBox1->currentRow(), 1);
  EXPECT_EQ(Text(form.Label6), b);
  QTextDocument hint;
  hint.setHtml(form.Image1->toolTip());
  EXPECT_EQ(hint.toPlainText().toStdString(), b);
  EXPECT_FALSE(form.Image1->pixmap().isNull());
  EXPECT_EQ(form.Label6->textFormat(), Qt::PlainText);

  Dialogs.QueueCancel();
  form.Button1->click();
  EXPECT_EQ(form.ListBox1->count(), 3);

  // A click on an entry previews it; with no entry chosen the preview goes.
  form.ListBox1->setCurrentRow(2);
  EXPECT_EQ(Text(form.Label6), c);
  form.ListBox1->setCurrentRow(-1);
  EXPECT_EQ(Text(form.Label6), "");
  EXPECT_TRUE(form.Image1->pixmap().isNull());
}

TEST_F(BatchFormTest, DeleteRemovesTheSelectedEntriesAndSelectsTheNextOne) {
  TForm2 form(nullptr, &Dialogs);
  std::vector<std::string> files;
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) files.push_back(Picture(n));
  ASSERT_TRUE(form.ReplaceFiles(files));
  form.ListBox1->setCurrentRow(1);
  form.ListBox1->item(2)->setSelected(true);
  form.Delete1->trigger();
  EXPECT_EQ(Listed(form), (std::vector<std::string>{files[0], files[3]}));
  EXPECT_EQ(form.ListBox1->currentRow(), 1);
  EXPECT_EQ(Text(form.Label6), files[3]);
  // The last entry: the one before it is selected.
  form.Delete1Click();
  EXPECT_EQ(form.ListBox1->currentRow(), 0);
  form.Delete1Click();
  EXPECT_EQ(form.ListBox1->count(), 0);
  EXPECT_EQ(Text(form.Label6), "");
  form.Delete1Click();  // nothing left: nothing happens
}

TEST_F(BatchFormTest, TheTwoClearsAndHidingEmptyTheList) {
  TForm2 form(nullptr, &Dialogs);
  ASSERT_TRUE(form.ReplaceFiles({Picture("a.bmp")}));
  form.ListBox1->setToolTip("hint");
  form.N1->trigger();  // the list alone
  EXPECT_EQ(form.ListBox1->count(), 0);
  EXPECT_NE(Text(form.Label6), "");

  ASSERT_TRUE(form.ReplaceFiles({Picture("b.bmp")}));
  form.Button4->click();  // everything
  EXPECT_EQ(form.ListBox1->count(), 0);
  EXPECT_EQ(Text(form.Label6), "");
  EXPECT_EQ(form.Image1->toolTip(), QString());
  EXPECT_EQ(form.ListBox1->toolTip(), QString());

  form.show();
  ASSERT_TRUE(form.ReplaceFiles({Picture("c.bmp")}));
  form.close();
  EXPECT_EQ(form.ListBox1->count(), 0);
  EXPECT_EQ(Text(form.Label6), "");
}

TEST_F(BatchFormTest, DropsAddOnlyExistingJpegAndBitmapFiles) {
  TForm2 form(nullptr, &Dialogs);
  const std::string first = Picture("first.bmp");
  form.HandleDropFiles({first});
  const std::string png = Dir.File("p.png");
  Gradient(4, 4)->SaveToFile(Dir.File("p.bmp"));
  std::filesystem::copy_file(Dir.File("p.bmp"), png);
  const std::string jpg = Dir.File("q.jpg");
  std::filesystem::copy_file(Dir.File("p.bmp"), jpg);
  form.HandleDropFiles({png, Dir.File("gone.jpg"), jpg});
  EXPECT_EQ(Listed(form), (std::vector<std::string>{first, jpg}));
  EXPECT_EQ(form.ListBox1->currentRow(), 1);
  EXPECT_EQ(Text(form.Label6), jpg);
  // A .jpg that is no picture is listed; its preview stays empty.
  EXPECT_TRUE(form.Image1->pixmap().isNull());
  // The first of the new entries is the whole selection: Delete takes it
  // alone, not the entry chosen before the drop.
  EXPECT_EQ(form.ListBox1->selectedItems().size(), 1);
  form.Delete1->trigger();
  EXPECT_EQ(Listed(form), (std::vector<std::string>{first}));
}

// Several files dropped on the main window replace the batch list and show
// the batch window.
TEST_F(BatchFormTest, MainWindowDropReplacesTheListAndShowsTheWindow) {
  TForm1 main(nullptr, &Dialogs);
  TForm2 form(nullptr, &Dialogs);
  form.ReplaceFiles({Picture("old.bmp")});
  main.DropFilesToBatch({Dir.File("t.txt"), Picture("x.bmp"), Picture("y.bmp")});
  EXPECT_EQ(Listed(form), (std::vector<std::string>{Dir.File("x.bmp"), Dir.File("y.bmp")}));
  EXPECT_EQ(form.ListBox1->currentRow(), 0);
  EXPECT_EQ(Text(form.Label6), Dir.File("x.bmp"));
  EXPECT_TRUE(form.isVisible());
  form.hide();
  main.DropFilesToBatch({Dir.File("none.jpg")});
  EXPECT_FALSE(form.isVisible());
}

TEST_F(BatchFormTest, ChecksAndRadiosFollowTheirClickHandlers) {
  TForm2 form(nullptr, &Dialogs);
  form.show();
  EXPECT_TRUE(form.sameradio->isChecked());
  for (QRadioButton* radio : {form.renradio, form.renradio, form.topradio, form.lastradio, form.sameradio}) {
    // On its round indicator: the part of the button that takes clicks.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    for (QRadioButton* other : {form.sameradio, form.lastradio, form.topradio, form.renradio})
      EXPECT_EQ(other->isChecked(), other == radio) << other->objectName().toStdString();
  }
  // A click anywhere on an entry, its box included, inverts it once.
  QListWidget* list = form.colorcheck;
  const QRect row = list->visualItemRect(list->item(6));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 8, row.center().y()));
  EXPECT_EQ(list->item(6)->checkState(), Qt::Checked);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 4, row.center().y()));
  EXPECT_EQ(list->item(6)->checkState(), Qt::Unchecked);
  form.effectCheckClick(form.effectCheck->item(0));
  EXPECT_EQ(form.effectCheck->item(0)->checkState(), Qt::Checked);
}

// --- folder, settings --------------------------------------------------------------

TEST_F(BatchFormTest, FolderChoiceAddsTheSeparatorAndSwitchesTheGroupOnce) {
  TForm2 form(nullptr, &Dialogs);
  Dialogs.QueueFolder("/data/out");
  form.Button3->click();
  EXPECT_EQ(form.folderedit->text().toStdString(), "/data/out/");
  EXPECT_EQ(form.foldergroup->ItemIndex(), 1);
  EXPECT_EQ(Dialogs.FolderRuns.size(), 1u);

  // Choosing the item runs the choice; a cancel keeps the text.
  form.foldergroup->SetItemIndex(0);
  Dialogs.QueueFolderCancel();
  form.foldergroup->Item(1)->click();
  EXPECT_EQ(Dialogs.FolderRuns.size(), 2u);
  EXPECT_EQ(form.folderedit->text().toStdString(), "/data/out/");
  EXPECT_TRUE(Dialogs.Unanswered.empty());
}

TEST_F(BatchFormTest, SettingsSetTheControlsWithoutTheFolderBrowserAtStartUp) {
  TForm2 form(nullptr, &Dialogs);
  TBatchSettings s;
  s.FolderName = "/out/";
  s.Renban = "img";
  s.PicName = 2;
  s.Ext = 1;
  s.Folder = 1;
  s.Resize = 3;
  s.Sat = -40;
  s.Per = 20000;  // beyond the spin: its maximum
  s.Jpeg = 55;
  s.Gamma = "2.2";
  s.Aspect = false;
  StartingUp = true;
  form.ApplySettings(s);
  StartingUp = false;
  EXPECT_TRUE(Dialogs.Log.empty());
  EXPECT_TRUE(form.topradio->isChecked());
  EXPECT_FALSE(form.sameradio->isChecked());
  EXPECT_EQ(form.picgroup->ItemIndex(), 1);
  EXPECT_EQ(form.foldergroup->ItemIndex(), 1);
  EXPECT_EQ(form.resizegroup->ItemIndex(), 3);
  EXPECT_EQ(form.perspin->value(), 10000);
  EXPECT_EQ(form.Edit1->text().toStdString(), "2.2");
  EXPECT_FALSE(form.ascheck->isChecked());

  TBatchSettings back = form.Settings();
  EXPECT_EQ(back.PicName, 2);
  EXPECT_EQ(back.Sat, -40);
  EXPECT_EQ(back.Per, 10000);
  EXPECT_EQ(back.Jpeg, 55);
  EXPECT_EQ(back.FolderName, "/out/");

  // A stored rule that names none checks none, and is written back as 3;
  // a group index beyond the items checks the last one.
  s.PicName = 7;
  s.Resize = 9;
  s.Folder = 0;
  form.ApplySettings(s);
  EXPECT_FALSE(form.sameradio->isChecked() || form.lastradio->isChecked() || form.topradio->isChecked() ||
               form.renradio->isChecked());
  EXPECT_EQ(form.Settings().PicName, 3);
  EXPECT_EQ(form.resizegroup->ItemIndex(), 4);
  EXPECT_EQ(form.ReadJob().Naming, bnNumbered);
}

// --- runs ----------------------------------------------------------------------------

// The same-name rule in the files' own folders asks first; No writes nothing,
// Yes saves a.jpg.jpg as a.jpg.
TEST_F(BatchFormTest, SameNameRunAsksAndNoWritesNothing) {
  TForm2 form(nullptr, &Dialogs);
  TForm3 progress;
  const std::string source = Dir.File("a.jpg.jpg");
  {
    TJPEGImage jpeg;
    jpeg.Assign(Gradient(20, 20).get());
    jpeg.SaveToFile(source);
  }
  form.ReplaceFiles({source});
  form.picgroup->SetItemIndex(1);

  Dialogs.QueueMessageAnswer(mrNo);
  form.Button2->click();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text,
            "同一フォルダー・同名保存では、拡張子が異ならないと元ファイルが上書きされます。よろしいですか？");
  EXPECT_EQ(Dialogs.Messages[0].Buttons, mbYesNo);
  EXPECT_EQ(Dir.Names(), std::vector<std::string>{"a.jpg.jpg"});
  EXPECT_FALSE(form.FRunning);
  EXPECT_FALSE(progress.isVisible());

  Dialogs.QueueMessageAnswer(mrYes);
  form.Button2->click();
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a.jpg", "a.jpg.jpg"}));
  EXPECT_EQ(Dialogs.Messages.back().Text, "一括処理完了！\n1 個のファイルを保存しました。");
  EXPECT_EQ(Dialogs.Messages.back().Type, mtInformation);
  EXPECT_TRUE(Dialogs.Unanswered.empty());
}

// Under any rule, a run that would replace a file names it first.
TEST_F(BatchFormTest, ExistingOutputIsNeverReplacedWithoutTheQuestion) {
  TForm2 form(nullptr, &Dialogs);
  TForm3 progress;
  const std::string a = Picture("a.bmp", 10, 10), b = Picture("b.bmp", 12, 12);
  const std::string taken = Picture("img001.bmp", 3, 3);
  const auto before = Pixels(*LoadFile(taken));
  form.renradioClick();
  form.renban->setText("img");
  form.ReplaceFiles({a, b});

  Dialogs.QueueMessageAnswer(mrNo);
  form.Button2Click();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "次の保存先には既にファイルがあります。上書きしてよろしいですか？\n" + taken);
  EXPECT_FALSE(FileExists(Dir.File("img000.bmp")));
  EXPECT_EQ(Pixels(*LoadFile(taken)), before);

  Dialogs.QueueMessageAnswer(mrYes);
  form.Button2Click();
  EXPECT_EQ(LoadFile(taken)->Width(), 12);
  EXPECT_TRUE(FileExists(Dir.File("img000.bmp")));
}

TEST_F(BatchFormTest, BadFolderAndBadGammaAreRefusedBeforeTheRun) {
  TForm2 form(nullptr, &Dialogs);
  TForm3 progress;
  form.ReplaceFiles({Picture("a.bmp")});
  form.renradioClick();
  form.foldergroup->Buttons()->blockSignals(true);
  form.foldergroup->SetItemIndex(1);
  form.foldergroup->Buttons()->blockSignals(false);

  form.folderedit->setText("");
  form.Button2Click();
  form.folderedit->setText(QString::fromStdString(Dir.File("no such folder")));
  form.Button2Click();
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "保存フォルダーを指定してください。");
  EXPECT_EQ(Dialogs.Messages[1].Text, "保存フォルダーがありません。\n" + Dir.File("no such folder") + "/");

  // A typed folder without its separator is used with one.
  std::filesystem::create_directory(Dir.File("out"));
  form.folderedit->setText(QString::fromStdString(Dir.File("out")));
  form.colorcheckClick(form.colorcheck->item(6));
  form.Edit1->setText("1,8");
  form.Button2Click();
  EXPECT_EQ(Dialogs.Messages.back().Text,
            "ガンマの値が数値ではありません。0.2～5.0 の数値を入力してください。\n1,8");
  EXPECT_FALSE(FileExists(Dir.File("out/000.bmp")));

  form.Edit1->setText("1.8");
  form.Button2Click();
  EXPECT_TRUE(FileExists(Dir.File("out/000.bmp")));
  EXPECT_EQ(Dialogs.Messages.size(), 4u);
}

// While a run works the list, a drop, a second run, closing and the main
// window's document commands are refused; Abort ends the run after the file
// in progress, and the next file takes the values as they are then.
TEST_F(BatchFormTest, WhileRunningEditsAreRefusedAndAbortStopsAfterTheFile) {
  TForm1 main(nullptr, &Dialogs);
  main.Document.AssignDocument(Gradient(16, 16));
  main.EnableImageCommands();
  const auto picture = Pixels(*main.Document.Image());
  TForm2 form(nullptr, &Dialogs);
  TForm3 progress;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) files.push_back(Picture("f" + std::to_string(i) + ".bmp", 40, 20));
  form.ReplaceFiles(files);
  form.renradioClick();
  form.renban->setText("out");
  form.resizegroup->SetItemIndex(3);
  form.perspin->setValue(50);
  form.show();

  std::vector<int32_t> seen;
  std::vector<int32_t> bar;
  form.OnRunProgress = [&](int32_t File) {
    seen.push_back(File);
    bar.push_back(progress.Progress->value());
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.Progress->maximum(), 4);
    EXPECT_EQ(progress.windowTitle().toStdString(), "画像一括処理実行中");
    // Values changed while messages are handled are those of this file on.
    if (File == 1) form.perspin->setValue(25);
    if (File != 0) return;
    Dialogs.QueueOpenFiles({files[0]});
    form.Button1Click();
    form.N2Click();
    form.ListBox1->setCurrentRow(0);
    form.Delete1Click();
    form.N1Click();
    form.Button4Click();
    form.HandleDropFiles({files[1]});
    EXPECT_FALSE(form.ReplaceFiles({files[2]}));
    main.DropFilesToBatch({files[2], files[3]});
    form.Button2Click();  // no second run inside this one
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(progress.close());
    main.Action("contplus")->trigger();
    main.undoitemClick();
    main.reloadClick();
    EXPECT_FALSE(main.OpenImageFile(files[3]));
    main.N34Click();
    EXPECT_FALSE(main.close());
    ASSERT_NE(main.Document.Image(), nullptr);
    EXPECT_EQ(Pixels(*main.Document.Image()), picture);
    EXPECT_FALSE(form.Button2->isEnabled());
  };
  // Abort arrives with the messages handled before file 1.
  std::function<void(int32_t)> first = form.OnRunProgress;
  form.OnRunProgress = [&](int32_t File) {
    first(File);
    if (File == 1) form.Button5->click();
  };
  form.Button2->click();

  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(bar, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Dialogs.PendingAnswers(), 1u);  // the add dialog never ran
  EXPECT_EQ(Listed(form), files);
  EXPECT_FALSE(form.FRunning);
  EXPECT_FALSE(progress.isVisible());
  EXPECT_EQ(progress.Progress->value(), 0);
  EXPECT_TRUE(form.Button2->isEnabled());
  EXPECT_FALSE(main.Document.Busy());
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"f0.bmp", "f1.bmp", "f2.bmp", "f3.bmp", "out000.bmp", "out001.bmp"}));
  EXPECT_EQ(LoadFile(Dir.File("out000.bmp"))->Width(), 20);
  EXPECT_EQ(LoadFile(Dir.File("out001.bmp"))->Width(), 10);
  EXPECT_EQ(Dialogs.Messages.back().Text,
            "一括処理完了！\n2 個のファイルを保存しました。\n中止したため、2 個のファイルは処理していません。");
  // The document commands work again.
  main.Action("contplus")->trigger();
  EXPECT_NE(Pixels(*main.Document.Image()), picture);
}

// A missing file and a file too small for its target are reported; the run
// goes on and every file keeps its number.
TEST_F(BatchFormTest, FailedFilesAreListedInTheCompletionMessage) {
  TForm2 form(nullptr, &Dialogs);
  TForm3 progress;
  const std::string a = Picture("a.bmp", 40, 40), tiny = Picture("tiny.bmp", 5, 5), c = Picture("c.bmp", 30, 30),
                    gone = Picture("gone.bmp", 30, 30);
  form.ReplaceFiles({a, tiny, c, gone});
  std::filesystem::remove(gone);  // deleted after it was listed
  form.renradioClick();
  form.renban->setText("h");
  form.resizegroup->SetItemIndex(2);
  form.picgroup->SetItemIndex(1);
  form.jspin->setValue(10);
  form.Button2Click();
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a.bmp", "c.bmp", "h000.jpg", "h002.jpg", "tiny.bmp"}));
  EXPECT_EQ(LoadFile(Dir.File("h002.jpg"))->Width(), 15);
  EXPECT_EQ(Dialogs.Messages.back().Type, mtWarning);
  EXPECT_EQ(Dialogs.Messages.back().Text, "一括処理完了！\n2 個のファイルを保存しました。\n次の 2 個のファイルは保存できませんでした：\n" +
                                              tiny + "\n　変換後の大きさが小さすぎます（2 X 2）\n" + Dir.File("gone.bmp") +
                                              "\n　ファイルがありません");
}

TEST_F(BatchFormTest, ProgressWindowSitsOverTheBatchWindow) {
  TForm2 form(nullptr, &Dialogs);
  TForm3 progress;
  form.setGeometry(100, 120, 700, 500);
  form.show();
  progress.show();
  const QRect batch = form.frameGeometry();
  EXPECT_EQ(progress.frameGeometry().left(), batch.left() + (batch.width() - progress.frameGeometry().width()) / 2);
  EXPECT_EQ(progress.frameGeometry().top(), batch.top() + 200);
  progress.Progress->setRange(0, 3);
  progress.StepIt();
  progress.StepIt();
  EXPECT_EQ(progress.Progress->value(), 2);
  progress.hide();
  EXPECT_EQ(progress.Progress->value(), 0);
}

}  // namespace

// --- on a real screen ------------------------------------------------------------------

// One run of the window on an X screen (the batch_window_xvfb test runs it
// under Xvfb; offscreen it is skipped): the window opened from the main
// window's command, files added, the settings chosen with the mouse and the
// keyboard, the run started with its button, the progress window on screen
// while it works. LM_SCREENSHOT_DIR, when set, receives a grab of both
// windows taken during the run.
TEST(BatchWindowOnScreen, RunsOverAFolderOfPictures) {
  editor_fixtures::EnsureApplication();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X screen";
  RegisterPictureFormats();
  TScratchDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    const std::string name = dir.File("photo" + std::to_string(i) + (i % 2 ? ".bmp" : ".jpg"));
    auto picture = Gradient(400 + 40 * i, 300);
    if (i % 2) {
      picture->SaveToFile(name);
    } else {
      TJPEGImage jpeg;
      jpeg.Assign(picture.get());
      jpeg.SaveToFile(name);
    }
    files.push_back(name);
  }
  std::filesystem::create_directory(dir.File("out"));

  TScriptedDialogs dialogs;
  TForm1 main(nullptr, &dialogs);
  TForm2 form(nullptr, &dialogs);
  TForm3 progress;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  main.Action("batchitem")->trigger();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  dialogs.QueueOpenFiles(files);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(form.ListBox1->count(), 4);
  QTest::mouseClick(form.renradio, Qt::LeftButton, {}, QPoint(8, form.renradio->height() / 2));
  form.renban->setFocus();
  QTest::keyClicks(form.renban, "img");
  dialogs.QueueFolder(dir.File("out"));
  QRadioButton* given = form.foldergroup->Item(1);
  QTest::mouseClick(given, Qt::LeftButton, {}, QPoint(8, given->height() / 2));
  QRadioButton* half = form.resizegroup->Item(2);
  QTest::mouseClick(half, Qt::LeftButton, {}, QPoint(8, half->height() / 2));
  QRadioButton* jpeg = form.picgroup->Item(1);
  QTest::mouseClick(jpeg, Qt::LeftButton, {}, QPoint(8, jpeg->height() / 2));
  const QRect sharpRow = form.effectCheck->visualItemRect(form.effectCheck->item(0));
  QTest::mouseClick(form.effectCheck->viewport(), Qt::LeftButton, {}, sharpRow.center());
  form.sharpen->setFocus();
  form.sharpen->selectAll();
  QTest::keyClicks(form.sharpen, "40");
  EXPECT_EQ(form.sharpen->value(), 40);

  bool sawProgress = false;
  form.OnRunProgress = [&](int32_t File) {
    if (File != 1) return;
    sawProgress = progress.isVisible() && QTest::qWaitForWindowExposed(&progress);
    if (const char* folder = std::getenv("LM_SCREENSHOT_DIR")) {
      QTest::qWait(100);
      form.grab().save(QString::fromUtf8(folder) + "/batch_window.png");
      progress.grab().save(QString::fromUtf8(folder) + "/batch_progress.png");
    }
  };
  QTest::mouseClick(form.Button2, Qt::LeftButton);

  EXPECT_TRUE(sawProgress);
  EXPECT_FALSE(progress.isVisible());
  ASSERT_FALSE(dialogs.Messages.empty());
  EXPECT_EQ(dialogs.Messages.back().Text, "一括処理完了！\n4 個のファイルを保存しました。");
  for (int i = 0; i < 4; ++i) {
    const std::string out = dir.File("out/img00" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(FileExists(out)) << out;
    EXPECT_EQ(LoadFile(out)->Width(), (400 + 40 * i) / 2);
  }
  EXPECT_TRUE(dialogs.Unanswered.empty());
}
