// The viewer in a real window on an X screen (run under Xvfb by
// tests/editor/xvfb_gtest.sh, with and without a window manager; skipped on
// any other platform): a folder of JPEG and PNG pictures of several sizes
// and a page of the test plug-ins' format opened from the command line,
// pages turned with keys sent through the window system, full screen on
// and off, the slideshow for two ticks. After each step the screen is
// grabbed: the picture must be on it where the window shows it, and the
// grabs are written as PNG files into $LM_SHOT_DIR when that is set. Full
// screen on and off after a resize, four times: the window comes back
// where it was, and that place goes into the settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "platform/codecs/codecs.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/qt/qtbitmap.h"
#include "tests/viewer/qt_fixtures.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/Unit1.h"
#include "viewer/plugins.h"

#ifndef LM_TEST_PLUGIN_DIR
#error "the build passes the folder of the test plug-ins"
#endif

// Rectangles in failure messages.
inline void PrintTo(const QRect& R, std::ostream* Os) {
  *Os << "(" << R.x() << ", " << R.y() << ") " << R.width() << " x " << R.height();
}

namespace {

namespace fs = std::filesystem;
using namespace viewer_fixtures;

void Pause(int Ms) { WaitFor([] { return false; }, Ms); }

class MarvaneWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X screen";
    // The program block's font, for the screenshots.
    FFont = QApplication::font();
    QFont font("IPAPGothic");
    font.setPixelSize(12);
    QApplication::setFont(font);
    RegisterPictureFormats();
    // The book: pages of several sizes and formats, one of the plug-ins'.
    book = scratch.File("My Pictures");
    fs::create_directory(book);
    const struct {
      const char* Name;
      int W, H;
    } pages[] = {{"01.jpg", 1200, 1600}, {"02.png", 600, 800},   {"03.jpg", 1600, 1000},
                 {"04.jpg", 900, 1300},  {"05.tpi", 500, 700},   {"06.png", 2000, 2600},
                 {"07.jpg", 800, 1100},  {"08.jpg", 640, 480}};
    int seed = 0;
    for (const auto& p : pages) {
      const std::string path = book + "/" + p.Name;
      auto photo = Picture(p.W, p.H, seed++);
      if (fs::path(path).extension() == ".tpi") {
        WritePluginPage(path, *photo);
      } else if (fs::path(path).extension() == ".png") {
        TPNGObject png;
        png.Assign(photo.get());
        png.SaveToFile(path);
      } else {
        TJPEGImage jpeg;
        jpeg.Assign(photo.get());
        jpeg.SetCompressionQuality(90);
        jpeg.SaveToFile(path);
      }
    }
    // The settings name the test plug-ins' folder.
    const std::string plugins = scratch.File("spi");
    fs::create_directory(plugins);
    fs::copy_file(fs::path(LM_TEST_PLUGIN_DIR) / "iftpic.spi", fs::path(plugins) / "iftpic.spi");
    std::ofstream(scratch.File("marvane.ini")) << "[form]\nleft=20\ntop=20\nwidth=900\nheight=700\n[dir]\nsusie="
                                               << plugins << "\n";
    if (const char* dir = std::getenv("LM_SHOT_DIR")) shots = dir;
  }
  void TearDown() override {
    UnloadSusiePlugins();
    QApplication::setFont(FFont);
  }

  // Grabs the screen; the picture the window shows must be on it, centred
  // in the picture box. Written as Name.png into the shot folder.
  void Shot(TForm1& Form, const std::string& Name) {
    QApplication::processEvents();
    Pause(300);  // let the X server draw
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage grab = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(grab.isNull());
    if (!shots.empty()) {
      fs::create_directories(shots);
      grab.save(QString::fromStdString(shots + "/" + Name + ".png"));
    }
    const std::shared_ptr<const TBitmap>& shown = Form.Image1->Picture();
    ASSERT_TRUE(shown && !shown->Empty()) << Name;
    const QImage picture = BitmapToQImage(*shown).convertToFormat(QImage::Format_RGB888);
    // The centre and a point near each corner of the picture.
    const QPoint origin = Form.Image1->mapToGlobal(QPoint((Form.Image1->width() - picture.width()) / 2,
                                                          (Form.Image1->height() - picture.height()) / 2)) -
                          screen->geometry().topLeft();
    for (const QPoint at : {QPoint(picture.width() / 2, picture.height() / 2), QPoint(3, 3),
                            QPoint(picture.width() - 4, picture.height() - 4)}) {
      EXPECT_EQ(grab.pixel(origin + at), picture.pixel(at)) << Name << " at " << at.x() << ", " << at.y();
    }
  }

  // A key pressed and released through the window system's event path.
  void Press(TForm1& Form, Qt::Key Key) {
    QTest::keyClick(Form.windowHandle(), Key);
    QApplication::processEvents();
  }

  TScratchDir scratch;
  std::string book;
  std::string shots;
  QFont FFont;
};

TEST_F(MarvaneWindow, OpensAFolderTurnsPagesGoesFullScreenAndRunsTheSlideshow) {
  TScriptedDialogs dialogs;
  TForm1 form(nullptr, &dialogs, scratch.File("marvane.ini"));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  // The folder's name holds a blank: the shell hands it over in two words.
  form.OpenCommandLine({scratch.File("My"), "Pictures"});
  ASSERT_EQ(form.Book.PageCount(), 8);
  EXPECT_EQ(form.Book.FCurrent, 0);
  EXPECT_TRUE(form.Book.IsSupportedFile("x.tpi"));
  Shot(form, "01-opened");

  Press(form, Qt::Key_Space);
  Press(form, Qt::Key_Space);
  EXPECT_EQ(form.Book.FCurrent, 2);
  Shot(form, "02-two-pages-on");
  Press(form, Qt::Key_Space);
  Press(form, Qt::Key_Space);
  EXPECT_EQ(form.Book.FCurrent, 4);  // the plug-in page
  EXPECT_EQ(form.StatusPanel1->Text().toStdString(), "05.tpi  500 X 700");
  Shot(form, "03-plugin-page");
  Press(form, Qt::Key_W);  // the spread
  EXPECT_TRUE(form.viewCheck->isChecked());
  Shot(form, "04-spread");
  Press(form, Qt::Key_W);
  Press(form, Qt::Key_B);
  EXPECT_EQ(form.Book.FCurrent, 3);

  Press(form, Qt::Key_F);
  ASSERT_TRUE(form.FFullScreen);
  ASSERT_TRUE(WaitFor([&] { return !form.FullScreenSwitching(); }, 5000));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(form.geometry(), screen);
  EXPECT_TRUE(form.ToolBar1->isHidden());
  EXPECT_TRUE(form.StatusBar1->isHidden());
  EXPECT_EQ(form.Image1->size(), screen.size());
  Shot(form, "05-full-screen");

  // The slideshow runs for two ticks (the shortest interval, 2 seconds).
  Press(form, Qt::Key_S);
  ASSERT_TRUE(form.SlideShowRunning());
  EXPECT_EQ(form.Label2->text().toStdString(), "スライドショー実行中");
  ASSERT_TRUE(WaitFor([&] { return form.Book.FCurrent == 4; }, 4000));
  Shot(form, "06-slideshow-first-tick");
  ASSERT_TRUE(WaitFor([&] { return form.Book.FCurrent == 5; }, 4000));
  Shot(form, "07-slideshow-second-tick");
  Press(form, Qt::Key_Home);  // a jump stops it
  EXPECT_FALSE(form.SlideShowRunning());
  EXPECT_EQ(form.Book.FCurrent, 0);

  Press(form, Qt::Key_Escape);
  EXPECT_FALSE(form.FFullScreen);
  ASSERT_TRUE(WaitFor([&] { return !form.FullScreenSwitching(); }, 5000));
  EXPECT_EQ(form.size(), QSize(900, 700));
  EXPECT_FALSE(form.ToolBar1->isHidden());
  Shot(form, "08-normal-again");

  // The interval panel over the picture.
  form.N19Click();
  Pause(100);
  if (!shots.empty()) QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shots + "/09-interval-panel.png"));
  form.Button2Click();
  form.close();
  EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(MarvaneWindow, FullScreenOnAndOffAfterAResizeKeepsTheWindowsPlace) {
  // No place in the settings: the window manager places the window.
  const std::string iniPath = scratch.File("unplaced.ini");
  std::ofstream(iniPath) << "[option]\nview=0\n";
  TScriptedDialogs dialogs;
  TForm1 form(nullptr, &dialogs, iniPath);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  form.OpenCommandLine({book});
  ASSERT_GT(form.Book.PageCount(), 0);
  // The window system's answer to a resize comes back as events.
  form.resize(1000, 640);
  ASSERT_TRUE(WaitFor([&] { return form.size() == QSize(1000, 640); }, 5000));
  Pause(300);
  const QRect frame = form.frameGeometry();
  const QRect client = form.geometry();
  const TWindowBounds bounds = form.StoredBounds();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  for (int round = 1; round <= 4; ++round) {
    Press(form, Qt::Key_F);
    ASSERT_TRUE(form.FFullScreen) << round;
    ASSERT_TRUE(WaitFor([&] { return !form.FullScreenSwitching() && form.geometry() == screen; }, 5000)) << round;
    Press(form, Qt::Key_Escape);
    ASSERT_FALSE(form.FFullScreen) << round;
    ASSERT_TRUE(WaitFor([&] { return !form.FullScreenSwitching(); }, 5000)) << round;
    // The window manager may answer once more after the switch has settled.
    WaitFor([&] { return form.frameGeometry() == frame && form.geometry() == client; }, 2000);
    EXPECT_EQ(form.frameGeometry(), frame) << round;
    EXPECT_EQ(form.geometry(), client) << round;
    EXPECT_EQ(form.StoredBounds(), bounds) << round;
  }
  Shot(form, "10-after-four-full-screen-rounds");
  form.close();
  const TMemIniFile ini(iniPath);
  EXPECT_EQ(ini.ReadInteger("form", "left", -1), bounds.Left);
  EXPECT_EQ(ini.ReadInteger("form", "top", -1), bounds.Top);
  EXPECT_EQ(ini.ReadInteger("form", "width", -1), bounds.Width);
  EXPECT_EQ(ini.ReadInteger("form", "height", -1), bounds.Height);
  EXPECT_TRUE(dialogs.Messages.empty());
}

}  // namespace
