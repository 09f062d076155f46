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

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/common/pixels.h"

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

}  // namespace
