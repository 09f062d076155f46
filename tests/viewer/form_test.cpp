// The main window offscreen: a command line naming a folder with a blank in
// its name, key presses that turn and jump, the spread switch, the fit-mode
// items and the mouse buttons on the picture.
#include "viewer/Unit1.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <memory>

#include "platform/codecs/codecs.h"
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

}  // namespace
