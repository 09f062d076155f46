// The main window offscreen: a command line naming a folder with a blank in
// its name, key presses that turn and jump, the spread switch, the fit-mode
// items, the mouse buttons on the picture and the correction menu.
#include "viewer/Unit1.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolButton>
#include <fstream>
#include <memory>

#include "platform/codecs/codecs.h"
#include "viewer/corrections.h"
#include "tests/viewer/viewer_fixtures.h"

// Qt's own entry to its shortcut map, as its test library uses it.
bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                  const QString& text, bool autorep, ushort count);

using namespace viewer_fixtures;

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "viewer_form_test";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<QApplication>(argc, argv);
    RegisterPictureFormats();
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

void Key(QWidget& w, int K) {
  // A shortcut key, as the window system delivers it.
  ASSERT_TRUE(qt_sendShortcutOverrideEvent(&w, 0, K, Qt::NoModifier, QString(), false, 1)) << K;
}

void Click(QWidget& w, Qt::MouseButton B) {
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), B, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&w, &release);
}

std::string Text(const QLabel* l) { return l->text().toStdString(); }

TEST(FormTest, KeysTurnAndJumpThroughAFolderNamedOnTheCommandLine) {
  TScratchDir dir;
  const std::string folder = dir.File("my book");
  std::filesystem::create_directory(folder);
  for (int i = 0; i < 8; ++i) Picture(40, 60, i)->SaveToFile(folder + "/p" + std::to_string(i) + ".bmp");

  TForm1 form;
  form.resize(500, 400);
  form.show();
  form.activateWindow();
  QApplication::processEvents();
  // Split at the blank as a shell would; joined again until a folder exists.
  const std::string first = folder.substr(0, folder.size() - 5);
  form.OpenCommandLine({first, "book"});
  ASSERT_EQ(form.Book.PageCount(), 8);
  EXPECT_EQ(Text(form.Label2), " ファイル数  8");
  EXPECT_EQ(form.dirbox->itemText(0).toStdString(), folder);
  EXPECT_EQ(Text(form.StatusPanel1), "p0.bmp  40 X 60");
  ASSERT_NE(form.Image1->Picture(), nullptr);
  EXPECT_EQ(form.Image1->Picture()->Width(), 40);

  Key(form, Qt::Key_Space);
  EXPECT_EQ(form.Book.FCurrent, 1);
  Key(form, Qt::Key_B);
  Key(form, Qt::Key_Backspace);
  EXPECT_EQ(form.Book.FCurrent, 7);  // wrapped
  EXPECT_EQ(form.Book.FForward, 0);
  Key(form, Qt::Key_Home);
  EXPECT_EQ(form.Book.FCurrent, 0);
  Key(form, Qt::Key_End);
  EXPECT_EQ(form.Book.FCurrent, 7);

  Key(form, Qt::Key_W);  // spread on: the check box follows
  EXPECT_TRUE(form.viewCheck->isChecked());
  Key(form, Qt::Key_Home);
  EXPECT_EQ(form.Book.FSecond, 1);
  EXPECT_EQ(form.Image1->Picture()->Width(), 80);
  EXPECT_EQ(Text(form.StatusPanel0), form.Book.FPages[1]);
  Key(form, Qt::Key_PageDown);
  EXPECT_EQ(form.Book.FCurrent, 6);  // ten ahead is past the end: N - 2 with the spread on

  form.viewCheck->click();  // off again by the check box
  EXPECT_FALSE(form.Book.Spread());
  EXPECT_EQ(form.Book.FSecond, -1);

  Click(*form.Image1, Qt::LeftButton);
  EXPECT_EQ(form.Book.FCurrent, 7);
  Click(*form.Image1, Qt::RightButton);
  EXPECT_EQ(form.Book.FCurrent, 6);

  form.N14->trigger();  // fit to the window: the small page is enlarged
  EXPECT_EQ(form.Book.FitMode(), TFitMode::Always);
  EXPECT_GT(form.Image1->Picture()->Height(), 60);
  EXPECT_EQ(form.Image1->Picture()->Height(), form.Image1->height());
  form.N13->trigger();
  EXPECT_EQ(form.Image1->Picture()->Height(), 60);
}

// File names and error texts are shown as they stand: a folder and a page
// whose names look like markup, the page damaged so its error shows too.
TEST(FormTest, StatusPanelsLabelsAndHintsShowFileNamesAsPlainText) {
  TScratchDir dir;
  const std::string folder = dir.File("<b>book &amp; more");
  std::filesystem::create_directory(folder);
  const std::string page = "<h1 style=\"color:red\">BROKEN.jpg";
  { std::ofstream(folder + "/" + page) << "not a picture"; }
  Picture(40, 60, 1)->SaveToFile(folder + "/p1.bmp");

  TForm1 form;
  form.resize(500, 400);
  form.show();
  form.OpenCommandLine({folder});
  ASSERT_EQ(form.Book.PageCount(), 2);
  ASSERT_EQ(form.Book.FCurrent, 0);
  for (const QLabel* label : {form.StatusPanel0, form.StatusPanel1, form.Label2})
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  EXPECT_EQ(Text(form.StatusPanel1).rfind(page + "  0 X 0  " + folder + "/" + page + ": ", 0), 0u)
      << Text(form.StatusPanel1);
  QTextDocument hint;
  hint.setHtml(form.dirbox->toolTip());
  EXPECT_EQ(hint.toPlainText().toStdString(), folder);
}

// The shown picture's bytes.
std::vector<uint8_t> Shown(const TForm1& form) { return Pixels(*form.Image1->Picture()); }

TEST(FormTest, CorrectionsChangeTheShownViewAndNeverTheFittedOne) {
  TScratchDir dir;
  for (int i = 0; i < 3; ++i) Picture(40, 60, i)->SaveToFile(dir.File("p" + std::to_string(i) + ".bmp"));
  TForm1 form;
  form.resize(500, 400);
  form.show();
  form.activateWindow();
  QApplication::processEvents();
  form.Book.OpenPath(dir.Path());
  ASSERT_EQ(form.Book.PageCount(), 3);
  EXPECT_EQ(Shown(form), Pixels(*form.Book.FDisplayBitmap));  // nothing checked

  // Brighter: every channel of the fitted view + 25, limited to 255.
  auto brighter = [](std::vector<uint8_t> v) {
    for (uint8_t& b : v) b = static_cast<uint8_t>(std::min(255, b + 25));
    return v;
  };
  const std::vector<uint8_t> page0 = Pixels(*form.Book.FDisplayBitmap);
  form.brigh->trigger();
  EXPECT_TRUE(form.brigh->isChecked());
  EXPECT_EQ(Shown(form), brighter(page0));
  EXPECT_EQ(Pixels(*form.Book.FDisplayBitmap), page0);

  Key(form, Qt::Key_Space);  // a turn with the correction on
  ASSERT_EQ(form.Book.FCurrent, 1);
  const std::vector<uint8_t> page1 = Pixels(*form.Book.FDisplayBitmap);
  EXPECT_NE(page1, page0);
  EXPECT_EQ(Shown(form), brighter(page1));

  form.darke->trigger();  // darker instead: the brighter item goes off
  EXPECT_FALSE(form.brigh->isChecked());
  EXPECT_TRUE(form.darke->isChecked());
  EXPECT_TRUE(form.Corrections[ciDarke]);
  auto darker = page1;
  for (uint8_t& b : darker) b = static_cast<uint8_t>(std::max(0, b - 25));
  EXPECT_EQ(Shown(form), darker);

  form.N2->trigger();  // everything off: the uncorrected view at once
  EXPECT_FALSE(form.darke->isChecked());
  EXPECT_FALSE(form.Corrections.Any());
  EXPECT_EQ(Shown(form), page1);

  form.hil->trigger();
  form.auto_->trigger();  // the automatic levels clear the highlight item
  EXPECT_TRUE(form.auto_->isChecked());
  EXPECT_FALSE(form.hil->isChecked());

  form.dirbox->setFocus();
  form.shad->trigger();
  EXPECT_TRUE(form.Panel1->hasFocus());
}

TEST(FormTest, TheCorrectionMenuHoldsItsItemsAndOpensFromTheButtonAndTheMiddleButton) {
  TForm1 form;
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.optbtn->toolTip().toStdString(), "画像補整オプション");
  EXPECT_EQ(form.optbtn->menu(), form.PopupMenu);
  const QList<QAction*> items = form.PopupMenu->actions();
  ASSERT_EQ(items.size(), CorrectionItemCount);
  for (int i = 0; i < CorrectionItemCount; ++i) {
    const TCorrectionItem& item = CorrectionItems[static_cast<size_t>(i)];
    QAction* a = items[i];
    EXPECT_EQ(a, form.CorrectionActions[static_cast<size_t>(i)]);
    EXPECT_EQ(a->isSeparator(), item.Separator) << i;
    if (item.Separator) continue;
    EXPECT_EQ(a->text().toStdString(), item.Caption) << i;
    EXPECT_EQ(a->objectName().toStdString(), item.Name) << i;
    EXPECT_EQ(a->isCheckable(), item.Checkable) << i;
    EXPECT_FALSE(a->isChecked()) << i;
  }
  EXPECT_EQ(form.N20->toolTip().toStdString(), "スムーズ");

  Click(*form.Image1, Qt::MiddleButton);
  EXPECT_TRUE(form.PopupMenu->isVisible());
  form.PopupMenu->hide();
}

}  // namespace
