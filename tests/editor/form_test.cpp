// The main window offscreen: commands built from the tables, an effect run
// through its action, the status bar, the progress bar and Undo.
#include "editor/main.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/common/pixels.h"
#include "tests/editor/editor_fixtures.h"

namespace {

// One application for the whole test program, made before the first test and
// ended after the last, while Qt's own globals still exist.
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "form_test";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

std::unique_ptr<TBitmap> MakePicture(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      row[3 * x + 0] = static_cast<uint8_t>(30 + 9 * x);
      row[3 * x + 1] = static_cast<uint8_t>(60 + 11 * y);
      row[3 * x + 2] = static_cast<uint8_t>(200 - 5 * x - 3 * y);
    }
  }
  return b;
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }

struct FormTest : ::testing::Test {};

TEST_F(FormTest, ContrastCommandChangesThePictureAndUndoRestoresIt) {
  TForm1 form;
  const std::string path = ::testing::TempDir() + "form_test_picture.bmp";
  MakePicture(20, 14)->SaveToFile(path);
  ASSERT_TRUE(form.OpenImageFile(path));
  std::remove(path.c_str());
  ASSERT_NE(form.Document.Image(), nullptr);
  const auto loaded = Pixels(*form.Document.Image());
  EXPECT_EQ(form.Image1->size(), QSize(20, 14));
  EXPECT_FALSE(form.undoitem->isEnabled());

  QAction* contplus = form.Action("contplus");
  ASSERT_NE(contplus, nullptr);
  contplus->trigger();
  auto expected = MakePicture(20, 14);
  AdjustContrast(*expected, 10, 0, {});
  EXPECT_EQ(Pixels(*form.Document.Image()), Pixels(*expected));
  EXPECT_EQ(Text(form.StatusPanel[1]), "　処理完了");
  EXPECT_TRUE(form.undoitem->isEnabled());
  EXPECT_TRUE(form.undobtn->isEnabled());
  EXPECT_FALSE(form.ProgressBar1->isVisibleTo(form.ScrollBox1));

  form.undoitem->trigger();
  EXPECT_EQ(Pixels(*form.Document.Image()), loaded);
  EXPECT_EQ(Text(form.StatusPanel[1]), "　アンドゥ 完了");
  EXPECT_FALSE(form.undoitem->isEnabled());
}

TEST_F(FormTest, StrengthBoxChoosesTheAmount) {
  TForm1 form;
  EXPECT_EQ(form.Combo->count(), 3);
  EXPECT_EQ(form.Combo->itemText(0).toStdString(), "大");
  EXPECT_EQ(form.Combo->itemText(2).toStdString(), "小");
  EXPECT_EQ(form.Combo->currentIndex(), 0);
  EXPECT_EQ(form.Combo->toolTip().toStdString(), "効果");
  form.Document.AssignDocument(MakePicture(8, 8));
  form.EnableImageCommands();
  form.Combo->setCurrentIndex(2);
  form.Action("brmi")->trigger();
  auto expected = MakePicture(8, 8);
  AdjustBrightness(*expected, -5, 0, {});
  EXPECT_EQ(Pixels(*form.Document.Image()), Pixels(*expected));
}

// Every row of the command table becomes an action of its name and caption
// in its menu, in table order, with its tool button where it has one.
TEST_F(FormTest, CommandTableBecomesMenusAndButtons) {
  TForm1 form;
  std::map<std::string, std::vector<std::string>> order;
  for (const TCommandBinding& row : CommandBindings()) {
    SCOPED_TRACE(row.Name);
    QAction* action = form.Action(row.Name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->objectName().toStdString(), row.Name);
    EXPECT_EQ(action->text().toStdString(), row.Caption);
    // A hint "short|long" shows its short part as the tool tip.
    const std::string hint = *row.Hint ? row.Hint : row.Caption;
    EXPECT_EQ(action->toolTip().toStdString(), hint.substr(0, hint.find('|')));
    if (*row.Button) {
      QToolButton* button = form.Button(row.Button);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->defaultAction(), action);
      EXPECT_EQ(button->parentWidget(), static_cast<QWidget*>(form.ToolBar(row.ToolBar)));
    }
    // Tool-button commands stand in no menu.
    if (*row.Menu) order[row.Menu].push_back(row.Name);
  }
  for (const auto& [menu, names] : order) {
    SCOPED_TRACE(menu);
    std::vector<std::string> actual;
    for (QAction* a : form.Menu(menu)->actions()) actual.push_back(a->objectName().toStdString());
    EXPECT_EQ(actual, names);
  }
  EXPECT_EQ(form.color1->title().toStdString(), "色の調整(&C)");
  EXPECT_EQ(form.Edit1->title().toStdString(), "編集(&E)");
  EXPECT_EQ(form.undoitem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(form.reload->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(form.reloadbtn->defaultAction(), form.reload);
}

TEST_F(FormTest, ProgressBarIsPlacedInTheScrollBoxWhileAnEffectRuns) {
  TForm1 form;
  form.resize(640, 460);
  form.show();
  form.Document.AssignDocument(MakePicture(30, 20));
  QRect placed;
  bool visible = false;
  form.Document.EffectKinds.push_back({99, [&](TEffectArgs&) {
                                         placed = form.ProgressBar1->geometry();
                                         visible = form.ProgressBar1->isVisible();
                                       }});
  form.Document.ApplyEffect(99);
  EXPECT_TRUE(visible);
  EXPECT_EQ(placed.left(), form.width() / 2);
  EXPECT_EQ(placed.width(), form.width() / 2 - 50);
  EXPECT_EQ(placed.top(), form.ScrollBox1->height() - 24);  // the picture fits: no horizontal bar
  EXPECT_FALSE(form.ProgressBar1->isVisible());
  EXPECT_EQ(form.ProgressBar1->value(), 100);
}

// ---------------------------------------------------------------------------
// The document guard: commands arriving while an effect works.

std::vector<char> FileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A window with b.bmp opened and then a.bmp, so a.bmp is the document and
// b.bmp a recent file; optionally with a selection drawn.
struct TGuardWindow {
  editor_fixtures::TScratchDir Dir;
  TScriptedDialogs Dialogs;
  TForm1 Form{nullptr, &Dialogs};
  std::string A = Dir.File("a.bmp");
  std::string B = Dir.File("b.bmp");

  explicit TGuardWindow(bool Selection) {
    editor_fixtures::Gradient(20, 14)->SaveToFile(A);
    MakePicture(9, 7)->SaveToFile(B);
    Form.show();
    EXPECT_TRUE(Form.OpenImageFile(B));
    EXPECT_TRUE(Form.OpenImageFile(A));
    if (Selection) Form.Document.SetSelection(Point(14, 11), Point(5, 4));
  }
  QAction* Recent(const std::string& Path) {
    for (QAction* a : Form.FRecentActions)
      if (a->data().toString().toStdString() == Path) return a;
    return nullptr;
  }
};

// An effect that cannot have the memory it needs is reported in a message
// box; the picture and the undo ring stay as they were and the program goes
// on (the next effect runs).
TEST_F(FormTest, AnEffectThatRunsOutOfMemoryIsReportedAndTheProgramGoesOn) {
  TGuardWindow w(true);
  const std::vector<uint8_t> before = Pixels(*w.Form.Document.Image());
  w.Form.Document.EffectKinds.insert(w.Form.Document.EffectKinds.begin(),
                                     TEffectKind{6, [](TEffectArgs&) { throw std::bad_alloc(); }});
  w.Form.Action("brplus")->trigger();
  ASSERT_EQ(w.Dialogs.Messages.size(), 1u);
  EXPECT_EQ(w.Dialogs.Messages[0].Text, "メモリーが不足しているため、処理できません。");
  EXPECT_EQ(w.Dialogs.Messages[0].Type, mtError);
  EXPECT_EQ(Pixels(*w.Form.Document.Image()), before);
  EXPECT_FALSE(w.Form.undoitem->isEnabled());
  EXPECT_TRUE(w.Form.Document.FHasSelection);

  w.Form.Document.EffectKinds.erase(w.Form.Document.EffectKinds.begin());
  w.Form.Action("brplus")->trigger();
  EXPECT_NE(Pixels(*w.Form.Document.Image()), before);
  EXPECT_TRUE(w.Form.undoitem->isEnabled());
  EXPECT_EQ(w.Dialogs.Messages.size(), 1u);
}

// Each command is given from inside the progress reports of 輝度 + (queued
// before the effect starts, so the first report's message processing runs
// it, as it would a click). Afterwards the window shows a.bmp with the
// effect's result and one snapshot, the edits are unsaved, no dialog was
// shown and no file was written.
TEST_F(FormTest, CommandsGivenWhileAnEffectWorksAreRefused) {
  struct Case {
    const char* what;
    std::function<void(TGuardWindow&)> fire;
  };
  const std::vector<Case> cases = {
      {"Open", [](TGuardWindow& w) { w.Form.Action("Open1")->trigger(); }},
      {"open button", [](TGuardWindow& w) { w.Form.Button("openbtn")->click(); }},
      {"open a file directly", [](TGuardWindow& w) { EXPECT_FALSE(w.Form.OpenImageFile(w.B)); }},
      {"recent file", [](TGuardWindow& w) { w.Recent(w.B)->trigger(); }},
      {"Clear", [](TGuardWindow& w) { w.Form.Action("N34")->trigger(); }},
      {"Save", [](TGuardWindow& w) { w.Form.Action("Save1")->trigger(); }},
      {"Save as", [](TGuardWindow& w) { w.Form.Action("SaveAs1")->trigger(); }},
      {"Reload", [](TGuardWindow& w) { w.Form.Action("reload")->trigger(); }},
      {"Undo", [](TGuardWindow& w) { w.Form.Action("undoitem")->trigger(); }},
      {"another effect", [](TGuardWindow& w) { w.Form.Action("contplus")->trigger(); }},
      {"close the window", [](TGuardWindow& w) { EXPECT_FALSE(w.Form.close()); }},
      {"Exit", [](TGuardWindow& w) { w.Form.Action("Exit1")->trigger(); }},
      {"drag on the picture",
       [](TGuardWindow& w) {
         QTest::mousePress(w.Form.Image1, Qt::LeftButton, {}, QPoint(2, 2));
         QTest::mouseMove(w.Form.Image1, QPoint(12, 9));
         QTest::mouseRelease(w.Form.Image1, Qt::LeftButton, {}, QPoint(12, 9));
       }},
  };
  for (bool selection : {false, true}) {
    // The effect's result, from an undisturbed run on the same picture.
    std::vector<uint8_t> expected;
    {
      TGuardWindow reference(selection);
      reference.Form.Action("brplus")->trigger();
      expected = Pixels(*reference.Form.Document.Image());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (selection ? ", with a selection" : ""));
      TGuardWindow w(selection);
      const auto fileA = FileBytes(w.A);
      const auto fileB = FileBytes(w.B);
      // Answers that would let a command that ran do its damage.
      w.Dialogs.QueueMessageAnswer(mrYes);
      w.Dialogs.QueueOpen(w.B);
      w.Dialogs.QueueSave(w.Dir.File("saved.bmp"));
      bool fired = false;
      QMetaObject::invokeMethod(
          &w.Form,
          [&] {
            EXPECT_TRUE(w.Form.Document.Busy());
            c.fire(w);
            fired = true;
          },
          Qt::QueuedConnection);
      w.Form.Action("brplus")->trigger();
      ASSERT_TRUE(fired);

      EXPECT_TRUE(w.Form.isVisible());
      EXPECT_EQ(Pixels(*w.Form.Document.Image()), expected);
      EXPECT_EQ(w.Form.windowTitle().toStdString(), "るもら丸  " + w.A);
      EXPECT_EQ(w.Form.FDocPath, w.A);
      EXPECT_EQ(w.Form.Document.FHasSelection, selection);
      EXPECT_EQ(w.Form.Document.FUndoTop, 0);
      EXPECT_TRUE(w.Form.Document.Modified);
      EXPECT_TRUE(w.Form.undoitem->isEnabled());
      EXPECT_TRUE(w.Dialogs.Log.empty());
      EXPECT_EQ(w.Dir.Names(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
      EXPECT_EQ(FileBytes(w.A), fileA);
      EXPECT_EQ(FileBytes(w.B), fileB);
      // The one snapshot is a.bmp as it was opened.
      w.Form.Action("undoitem")->trigger();
      EXPECT_EQ(Pixels(*w.Form.Document.Image()), Pixels(*editor_fixtures::Gradient(20, 14)));
    }
  }
}

}  // namespace
