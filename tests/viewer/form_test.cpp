// The main window offscreen: a command line naming a folder with a blank in
// its name, key presses that turn and jump, the spread switch, the fit-mode
// items, the mouse buttons on the picture and the correction menu; the
// settings file at start and close, drops and the folder history, full
// screen, the slideshow and its interval panel, the copy folder, the
// clipboard, printing, the plug-in folder and the open dialog, the error
// handler, and commands refused while a page operation or a copy lets
// messages through.
#include "viewer/Unit1.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <fstream>
#include <functional>
#include <memory>

#include "imagelib/bmptypes/bmptypes.h"
#include "platform/codecs/codecs.h"
#include "platform/dialogs.h"
#include "platform/printer.h"
#include "susiehost/susieplugin.h"
#include "viewer/corrections.h"
#include "viewer/plugins.h"
#include "tests/common/file_url.h"
#include "tests/common/message_loop_exits.h"
#include "tests/viewer/qt_fixtures.h"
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
    FailUnexpectedExits();
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

void Key(QWidget& w, int K, Qt::KeyboardModifiers M = Qt::NoModifier) {
  // A shortcut key, as the window system delivers it.
  ASSERT_TRUE(qt_sendShortcutOverrideEvent(&w, 0, K, M, QString(), false, 1)) << K;
}

void Click(QWidget& w, Qt::MouseButton B) {
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), B, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&w, &release);
}

std::string Text(const QLabel* l) { return l->text().toStdString(); }
std::string Text(const TStatusPanel* p) { return p->Text().toStdString(); }
// The text a widget's hint shows (hints are rich text).
std::string ShownToolTip(const QWidget* w) {
  QTextDocument shown;
  shown.setHtml(w->toolTip());
  return shown.toPlainText().toStdString();
}

// The window at 500 x 400, shown and active.
void ShowForm(TForm1& form) {
  form.resize(500, 400);
  form.show();
  form.activateWindow();
  QApplication::processEvents();
}

// Count BMP pages p0.bmp, p1.bmp, ... of W x H in Folder (no trailing '/').
void SavePages(const std::string& Folder, int Count, int32_t W, int32_t H) {
  for (int i = 0; i < Count; ++i) Picture(W, H, i)->SaveToFile(Folder + "/p" + std::to_string(i) + ".bmp");
}

// A window showing a book of Count such pages.
struct TShownBook {
  TShownBook(int Count, int32_t W, int32_t H) {
    SavePages(Dir.Path(), Count, W, H);
    ShowForm(Form);
    Form.Book.OpenPath(Dir.Path());
  }
  TScratchDir Dir;
  TForm1 Form;
};

TEST(FormTest, KeysTurnAndJumpThroughAFolderNamedOnTheCommandLine) {
  TScratchDir dir;
  const std::string folder = dir.File("my book");
  std::filesystem::create_directory(folder);
  SavePages(folder, 8, 40, 60);

  TForm1 form;
  ShowForm(form);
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
  ShowForm(form);
  form.OpenCommandLine({folder});
  ASSERT_EQ(form.Book.PageCount(), 2);
  ASSERT_EQ(form.Book.FCurrent, 0);
  EXPECT_EQ(form.Label2->textFormat(), Qt::PlainText);
  // The panels draw their text as it stands.
  EXPECT_EQ(Text(form.StatusPanel1).rfind(page + "  0 X 0  " + folder + "/" + page + ": ", 0), 0u)
      << Text(form.StatusPanel1);
  EXPECT_EQ(ShownToolTip(form.dirbox), folder);
}

// The shown picture's bytes.
std::vector<uint8_t> Shown(const TForm1& form) { return Pixels(*form.Image1->Picture()); }

TEST(FormTest, CorrectionsChangeTheShownViewAndNeverTheFittedOne) {
  TShownBook book(3, 40, 60);
  TForm1& form = book.Form;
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

// Runs the event loop for Ms milliseconds (its timers included).
void RunLoop(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Lets the event loop run until the idle work has nothing left: both
// neighbour views prepared and every page of the ring decoded.
void RunIdleWork(TForm1& form) {
  for (int i = 0; i < 500; ++i) {
    RunLoop(2);
    if (form.Book.FNextView.Bitmap && form.Book.FPrevView.Bitmap && !form.Book.FCache.AnyUnloaded() &&
        !form.Book.IdleStep())
      return;
  }
  ADD_FAILURE() << "the idle work never ran out";
}

TEST(FormTest, IdleWorkWaitsForTheTurnedPagesPaintAndStopsWithTheWindow) {
  RegisterCountedPages();
  TScratchDir dir;
  for (int i = 0; i < 10; ++i) dir.Touch("0" + std::to_string(i) + "_40x60.pg");
  auto form = std::make_unique<TForm1>();
  form->Book.FExtensions.push_back(".pg");
  ShowForm(*form);
  form->Book.OpenPath(dir.Path());
  RunIdleWork(*form);

  // The turn takes the prepared view; idle decoding (the new page 4, the
  // reset page 9) starts only after the turned page has been painted.
  size_t decodedBeforePaint = 99;
  const auto painted = form->Image1->OnPainted;
  form->Image1->OnPainted = [&] {
    if (decodedBeforePaint == 99) decodedBeforePaint = Decodes().size();
    painted();
  };
  Decodes().clear();
  Key(*form, Qt::Key_Space);
  ASSERT_EQ(form->Book.FCurrent, 1);
  EXPECT_TRUE(Decodes().empty());
  EXPECT_TRUE(form->Image1->PaintPending());
  RunIdleWork(*form);
  EXPECT_EQ(decodedBeforePaint, 0u);
  ASSERT_EQ(Decodes().size(), 2u);
  EXPECT_NE(Decodes()[0].find("04_"), std::string::npos);
  EXPECT_NE(Decodes()[1].find("09_"), std::string::npos);

  // Stopped (as the error handler and the window's end do): a turn leaves
  // its idle work undone.
  form->Idle->Stop();
  Key(*form, Qt::Key_Space);
  Decodes().clear();
  RunLoop(50);
  EXPECT_TRUE(Decodes().empty());
  EXPECT_TRUE(form->Book.FCache.AnyUnloaded());
  form->Idle->Start();
  RunIdleWork(*form);
  EXPECT_FALSE(Decodes().empty());
  form.reset();
  QApplication::processEvents();  // nothing is left to run on the freed window
}

TEST(FormTest, AResizeWhileFullScreenIsSwitchedRefitsOnceTheSwitchIsOver) {
  TShownBook book(3, 400, 600);
  TForm1& form = book.Form;
  auto fitted = [&] {
    const TPoint p = FitSizeInBox(form.Image1->width(), form.Image1->height(), 400, 600);
    return QSize(p.X, p.Y);
  };
  auto shown = [&] { return QSize(form.Image1->Picture()->Width(), form.Image1->Picture()->Height()); };
  ASSERT_EQ(shown(), fitted());
  const QSize before = shown();

  form.Book.FNoResize = true;  // the switch resizes the window
  form.resize(700, 600);
  QApplication::processEvents();
  ASSERT_NE(fitted(), before);
  EXPECT_EQ(shown(), before);
  form.Book.FNoResize = false;
  form.FormResize();  // its one refit at the end
  EXPECT_EQ(shown(), fitted());
}

TEST(FormTest, TheCorrectionMenuHoldsItsItemsAndOpensFromTheButtonAndTheMiddleButton) {
  TForm1 form;
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.optbtn->toolTip().toStdString(), "画像補整オプション");
  form.optbtn->click();
  EXPECT_TRUE(form.PopupMenu->isVisible());
  form.PopupMenu->hide();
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

// ---- start-up, settings, inputs and the commands around the book ----

std::string Content(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ViewerForm : ::testing::Test {
  void SetUp() override {
    printer = std::make_shared<TRecordingPrinterBackend>();
    Printer().SetBackend(printer);
    SusieLastError();
  }
  void TearDown() override {
    form.reset();
    UnloadSusiePlugins();
    SusieLastError();
  }
  // The window with the scripted dialogs; Ini "" keeps no settings. Without
  // a settings file the window gets a test size.
  TForm1& Make(const std::string& Ini = "") {
    form = std::make_unique<TForm1>(nullptr, &dialogs, Ini);
    if (Ini.empty()) form->resize(500, 400);
    form->show();
    form->activateWindow();
    QApplication::processEvents();
    return *form;
  }
  // A folder Name of N BMP pages p00.bmp, p01.bmp, ... of W x H.
  std::string Book(const std::string& Name, int N, int W = 40, int H = 60) {
    const std::string folder = dir.File(Name);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < N; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/p%02d.bmp", i);
      Picture(W, H, i)->SaveToFile(folder + name);
    }
    return folder;
  }
  std::string Ini() const { return dir.File("marvane.ini"); }
  void WriteIni(const std::string& Text) { std::ofstream(Ini()) << Text; }

  TScriptedDialogs dialogs;
  TScratchDir dir;
  std::shared_ptr<TRecordingPrinterBackend> printer;
  std::unique_ptr<TForm1> form;
};

TEST_F(ViewerForm, StartUpAppliesTheSettingsFileAndLoadsItsPlugins) {
  const std::string a = Book("a", 1), b = Book("b", 1);
  const std::string plugins = dir.File("spi");
  std::filesystem::create_directory(plugins);
  InstallTestPlugins(plugins, {"iftpic"});
  WriteIni("[form]\nleft=30\ntop=20\nwidth=640\nheight=480\n"
           "[option]\nview=1\nbright=1\nuns=1\ntimer=40\n"
           "[view]\nfit=0\n"
           "[dir]\nsusie=" + plugins + "\ncopy=" + dir.Path() + "\n0=" + a + "\n1=" + dir.File("deleted") + "\n2=" + b + "\n");
  TForm1& f = Make(Ini());
  EXPECT_EQ(f.width(), 640);
  EXPECT_EQ(f.height(), 480);
  EXPECT_TRUE(f.viewCheck->isChecked());
  EXPECT_TRUE(f.Book.Spread());
  EXPECT_TRUE(f.brigh->isChecked());
  EXPECT_TRUE(f.N12->isChecked());
  EXPECT_FALSE(f.darke->isChecked());
  EXPECT_TRUE(f.N14->isChecked());
  EXPECT_FALSE(f.N13->isChecked());
  EXPECT_EQ(f.Book.FitMode(), TFitMode::Always);
  EXPECT_EQ(f.SpinEdit1->value(), 30);  // 40 seconds are more than the panel takes
  EXPECT_EQ(f.Timer1->interval(), 30000);
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_EQ(f.FCopyDir, dir.Path());
  // The deleted folder is left out of the history.
  ASSERT_EQ(f.dirbox->count(), 2);
  EXPECT_EQ(f.dirbox->itemText(0).toStdString(), a);
  EXPECT_EQ(f.dirbox->itemText(1).toStdString(), b);
  EXPECT_EQ(f.dirbox->currentIndex(), 0);
  EXPECT_EQ(ShownToolTip(f.dirbox), a);
  // The plug-ins of dir/susie: their extensions are pages and in the filter.
  EXPECT_EQ(f.FSusieDir, plugins);
  EXPECT_TRUE(f.Book.IsSupportedFile("x.TPI"));
  EXPECT_NE(f.OpenPictureDialog.Filter.find("Susie Graphics(*.tpi;*.tpx)|*.tpi;*.tpx"), std::string::npos);
  EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(ViewerForm, WithoutASettingsFileTheDesignStaysAndTheCloseCreatesTheFile) {
  {
    auto own = std::make_unique<TForm1>(nullptr, &dialogs, Ini());
    EXPECT_EQ(own->width(), 737);
    EXPECT_EQ(own->height(), 400);
    EXPECT_EQ(own->SpinEdit1->value(), 2);
    EXPECT_EQ(own->Timer1->interval(), 2000);
    EXPECT_TRUE(own->N13->isChecked());
    EXPECT_EQ(own->dirbox->count(), 0);
  }
  TForm1& f = Make(Ini());
  const std::string book = Book("book", 3);
  f.Book.OpenPath(book);
  f.close();
  const TMemIniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("form", "width", 0), f.width());
  EXPECT_EQ(ini.ReadInteger("form", "height", 0), f.height());
  EXPECT_EQ(ini.ReadString("option", "view", "?"), "0");
  EXPECT_EQ(ini.ReadString("view", "fit", "?"), "1");
  EXPECT_EQ(ini.ReadString("option", "timer", "?"), "2");
  EXPECT_EQ(ini.ReadString("dir", "0", "?"), book);
  EXPECT_EQ(ini.ReadString("dir", "7", "?"), "");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"form", "option", "view", "dir"}));
  EXPECT_TRUE(dialogs.Messages.empty());
}

// Bounds that no screen holds are fitted to the screen before the window
// takes them (its frame's corner stored), and the close writes what was
// shown.
TEST_F(ViewerForm, StoredBoundsBeyondTheScreenAreFittedAndWrittenBackAsShown) {
  WriteIni("[form]\nleft=-2147483648\ntop=-2147483648\nwidth=2147483647\nheight=2147483647\n");
  TForm1& f = Make(Ini());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect shown(f.x(), f.y(), f.width(), f.height());
  EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
  EXPECT_GT(shown.width(), screen.width() / 2);
  EXPECT_GT(shown.height(), screen.height() / 2);
  f.close();
  const TMemIniFile ini(Ini());
  EXPECT_EQ(QRect(ini.ReadInteger("form", "left", -1), ini.ReadInteger("form", "top", -1),
                  ini.ReadInteger("form", "width", -1), ini.ReadInteger("form", "height", -1)),
            shown);
}

TEST_F(ViewerForm, ASettingsFileThatCannotBeWrittenIsReported) {
  std::ofstream(dir.File("plain")) << "a file, not a folder";
  TForm1& f = Make(dir.File("plain") + "/marvane.ini");
  f.close();
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text.rfind("設定を保存できませんでした。", 0), 0u) << dialogs.Messages[0].Text;
  EXPECT_EQ(dialogs.Messages[0].Type, mtError);
  EXPECT_FALSE(f.Terminating());
}

TEST_F(ViewerForm, ClosingInFullScreenStoresTheNormalBounds) {
  TForm1& f = Make(Ini());
  f.resize(610, 420);
  QApplication::processEvents();
  f.Book.OpenPath(Book("book", 2));
  Key(f, Qt::Key_F);
  ASSERT_TRUE(f.FFullScreen);
  ASSERT_TRUE(WaitFor([&] { return !f.FullScreenSwitching(); }));
  EXPECT_NE(f.width(), 610);
  f.close();
  const TMemIniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("form", "width", 0), 610);
  EXPECT_EQ(ini.ReadInteger("form", "height", 0), 420);
  EXPECT_FALSE(f.FFullScreen);
}

TEST_F(ViewerForm, TheHistoryKeepsEightFoldersNewestFirst) {
  TForm1& f = Make();
  std::vector<std::string> folders;
  for (int i = 0; i < 9; ++i) folders.push_back(Book("f" + std::to_string(i), 1));
  for (int i = 0; i < 8; ++i) f.AddRecentFolder(folders[static_cast<size_t>(i)]);
  f.AddRecentFolder(folders[8]);  // the oldest (f0) drops out
  ASSERT_EQ(f.dirbox->count(), 8);
  EXPECT_EQ(f.dirbox->itemText(0).toStdString(), folders[8]);
  EXPECT_EQ(f.dirbox->itemText(7).toStdString(), folders[1]);
  f.AddRecentFolder(folders[4]);  // already there: moves to the top
  ASSERT_EQ(f.dirbox->count(), 8);
  EXPECT_EQ(f.dirbox->itemText(0).toStdString(), folders[4]);
  EXPECT_EQ(f.dirbox->itemText(1).toStdString(), folders[8]);
  EXPECT_EQ(f.dirbox->findText(QString::fromStdString(folders[4])), 0);
  f.AddRecentFolder(dir.File("missing"));
  f.AddRecentFolder("");
  EXPECT_EQ(f.dirbox->itemText(0).toStdString(), folders[4]);
  // Names that differ only in case are two folders.
  const std::string lower = Book("case", 1), upper = Book("CASE", 1);
  f.AddRecentFolder(lower);
  f.AddRecentFolder(upper);
  EXPECT_EQ(f.dirbox->itemText(0).toStdString(), upper);
  EXPECT_EQ(f.dirbox->itemText(1).toStdString(), lower);
}

TEST_F(ViewerForm, ChoosingAnotherHistoryFolderOpensItButNotTheOneShown) {
  TForm1& f = Make();
  const std::string one = Book("one", 2), two = Book("two", 3);
  f.Book.OpenPath(two);
  f.Book.OpenPath(one);
  ASSERT_EQ(f.dirbox->itemText(0).toStdString(), one);
  f.dirboxDropDown();
  f.dirboxCloseUp(0);  // the folder on screen
  EXPECT_EQ(f.Book.PageCount(), 2);
  f.dirboxDropDown();
  f.dirboxCloseUp(1);
  EXPECT_EQ(f.Book.PageCount(), 3);
  EXPECT_EQ(f.dirbox->itemText(0).toStdString(), two);
}

TEST_F(ViewerForm, TheCommandLineOpensTheFolderOrTheFirstPageItNames) {
  TForm1& f = Make();
  const std::string one = Book("one", 2), two = Book("two", 3);
  std::ofstream(dir.File("notes.txt")) << "text";
  // Files named before a folder: the folder first, then the first file.
  f.OpenCommandLine({two + "/p02.bmp", one, one + "/p00.bmp"});
  EXPECT_EQ(f.Book.PageCount(), 3);
  EXPECT_EQ(f.Book.FCurrent, 2);
  // An existing file that is no page is passed over.
  f.OpenCommandLine({dir.File("notes.txt"), one + "/p01.bmp"});
  EXPECT_EQ(f.Book.PageCount(), 2);
  EXPECT_EQ(f.Book.FCurrent, 1);
}

TEST_F(ViewerForm, ADropOpensTheFirstNameThatExists) {
  TForm1& f = Make();
  const std::string one = Book("one", 3);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(one + "/gone.bmp")),
                QUrl::fromLocalFile(QString::fromStdString(one + "/p01.bmp")),
                QUrl::fromLocalFile(QString::fromStdString(one + "/p02.bmp"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &drop);
  EXPECT_EQ(f.Book.PageCount(), 3);
  EXPECT_EQ(f.Book.FCurrent, 1);
  // A dropped folder.
  const std::string two = Book("two", 4);
  f.WMDropFiles({dir.File("nothing"), two});
  EXPECT_EQ(f.Book.PageCount(), 4);
  EXPECT_EQ(f.Book.FCurrent, 0);
}

// A folder named in Shift-JIS bytes, as old archives unpack: the history
// shows it decoded as the platform decodes file names, and the history, the
// settings file and drops keep its bytes, so choosing or dropping it opens
// it.
TEST_F(ViewerForm, AFolderWhoseNameIsNotUtf8OpensFromTheHistoryTheSettingsFileAndADrop) {
  const std::string sjis = Book("\x83\x7d\x83\x93\x83\x4b", 2), plain = Book("plain", 3);
  TForm1& f = Make(Ini());
  f.OpenCommandLine({sjis});
  ASSERT_EQ(f.Book.PageCount(), 2);
  EXPECT_EQ(f.dirbox->itemText(0), QFile::decodeName(QByteArray::fromStdString(sjis)));
  EXPECT_EQ(f.RecentFolder(0), sjis);
  f.Book.OpenPath(plain);
  f.dirboxDropDown();
  f.dirboxCloseUp(1);
  EXPECT_EQ(f.Book.PageCount(), 2);
  EXPECT_EQ(f.RecentFolder(0), sjis);
  EXPECT_EQ(f.RecentFolder(1), plain);

  f.Book.OpenPath(plain);
  QMimeData mime;
  mime.setUrls({FileUrlOf(sjis + "/p01.bmp")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &drop);
  EXPECT_EQ(f.Book.PageCount(), 2);
  EXPECT_EQ(f.Book.FCurrent, 1);

  f.close();
  EXPECT_EQ(TMemIniFile(Ini()).ReadString("dir", "0", ""), sjis);
  TForm1& again = Make(Ini());
  ASSERT_EQ(again.dirbox->count(), 2);
  EXPECT_EQ(again.RecentFolder(0), sjis);
  again.Book.OpenPath(plain);
  again.dirboxDropDown();
  again.dirboxCloseUp(1);
  EXPECT_EQ(again.Book.PageCount(), 2);
}

TEST_F(ViewerForm, FullScreenHidesTheBarsAndRefitsOnceItHasItsSize) {
  TForm1& f = Make();
  Key(f, Qt::Key_F);  // no book: nothing
  EXPECT_FALSE(f.FFullScreen);
  Key(f, Qt::Key_Escape);
  EXPECT_FALSE(f.FFullScreen);

  f.Book.OpenPath(Book("book", 3, 700, 900));
  const int shownHeight = f.Image1->Picture()->Height();
  ASSERT_LT(shownHeight, 900);
  Key(f, Qt::Key_F);
  EXPECT_TRUE(f.FFullScreen);
  EXPECT_TRUE(f.ToolBar1->isHidden());
  EXPECT_TRUE(f.StatusBar1->isHidden());
  ASSERT_TRUE(WaitFor([&] { return !f.FullScreenSwitching(); }));
  EXPECT_TRUE(f.isFullScreen());
  // The view is fitted to the picture panel's final size.
  EXPECT_EQ(f.Image1->Picture()->Height(), std::min(900, f.Image1->height()));
  Key(f, Qt::Key_F);  // already on: nothing
  EXPECT_TRUE(f.FFullScreen);

  Key(f, Qt::Key_Escape);
  EXPECT_FALSE(f.FFullScreen);
  EXPECT_FALSE(f.ToolBar1->isHidden());
  EXPECT_FALSE(f.StatusBar1->isHidden());
  ASSERT_TRUE(WaitFor([&] { return !f.FullScreenSwitching(); }));
  EXPECT_EQ(f.width(), 500);
  EXPECT_EQ(f.Image1->Picture()->Height(), shownHeight);
}

TEST_F(ViewerForm, TheSlideshowTurnsAtEachTickAndStopsOnAClickOrAJump) {
  TForm1& f = Make();
  f.Book.OpenPath(Book("one", 1));
  Key(f, Qt::Key_S);  // one page: nothing
  EXPECT_FALSE(f.SlideShowRunning());

  f.Book.OpenPath(Book("book", 3));
  EXPECT_EQ(Text(f.Label2), " ファイル数  3");
  Key(f, Qt::Key_S);
  EXPECT_TRUE(f.SlideShowRunning());
  EXPECT_EQ(Text(f.Label2), "スライドショー実行中");
  f.Timer1Timer();
  EXPECT_EQ(f.Book.FCurrent, 1);
  f.Timer1Timer();
  f.Timer1Timer();
  EXPECT_EQ(f.Book.FCurrent, 0);  // wrapped
  EXPECT_EQ(f.Book.FForward, 1);
  Key(f, Qt::Key_Space);  // turns without stopping
  EXPECT_TRUE(f.SlideShowRunning());
  Click(*f.Image1, Qt::LeftButton);  // stops instead of turning
  EXPECT_FALSE(f.SlideShowRunning());
  EXPECT_EQ(f.Book.FCurrent, 1);
  EXPECT_EQ(Text(f.Label2), " ファイル数  3");

  Key(f, Qt::Key_S);
  Key(f, Qt::Key_Home);
  EXPECT_FALSE(f.SlideShowRunning());
  Key(f, Qt::Key_S);
  Click(*f.Image1, Qt::RightButton);
  EXPECT_FALSE(f.SlideShowRunning());
  EXPECT_EQ(f.Book.FCurrent, 0);
  Key(f, Qt::Key_S);
  Key(f, Qt::Key_S);  // S again stops it
  EXPECT_FALSE(f.SlideShowRunning());

  // The timer itself.
  f.Timer1->setInterval(50);
  Key(f, Qt::Key_S);
  ASSERT_TRUE(WaitFor([&] { return f.Book.FCurrent == 1; }));
  f.StopSlideShow();
}

TEST_F(ViewerForm, TheIntervalPanelSetsTheSlideshowSeconds) {
  TForm1& f = Make();
  f.N19->trigger();
  EXPECT_TRUE(f.Panel2->isVisible());
  EXPECT_EQ(Text(f.Label3), "スライドショーの間隔（秒）");
  f.SpinEdit1->setValue(5);
  f.Button1->click();
  EXPECT_FALSE(f.Panel2->isVisible());
  EXPECT_EQ(f.Timer1->interval(), 5000);
  f.N19->trigger();
  f.SpinEdit1->setValue(9);
  f.Button2->click();  // Cancel shows the timer's seconds again
  EXPECT_EQ(f.SpinEdit1->value(), 5);
  EXPECT_EQ(f.Timer1->interval(), 5000);
  f.SpinEdit1->setValue(40);
  EXPECT_EQ(f.SpinEdit1->value(), 30);
}

TEST_F(ViewerForm, F8AndF7CopyThePageFilesOfTheView) {
  TForm1& f = Make();
  const std::string book = Book("book", 4);
  const std::string copies = dir.File("copies");
  f.Book.OpenPath(book);
  Key(f, Qt::Key_F8);  // no copy folder: nothing
  EXPECT_EQ(Text(f.Label2), " ファイル数  4");
  dialogs.QueueFolder(copies);
  f.N6->trigger();  // a folder that does not exist yet
  EXPECT_EQ(dialogs.Log.back(), "folder ファイルをコピーする場所を指定");
  Key(f, Qt::Key_F8);
  EXPECT_EQ(Text(f.Label2), " ファイル数  4");
  std::filesystem::create_directory(copies);

  Key(f, Qt::Key_F8);
  EXPECT_EQ(Text(f.Label2), " ファイル数  4　　コピー完了");
  EXPECT_EQ(Content(copies + "/p00.bmp"), Content(book + "/p00.bmp"));
  EXPECT_TRUE(f.Timer2->isActive());
  Key(f, Qt::Key_F7);  // a single view: nothing
  EXPECT_FALSE(std::filesystem::exists(copies + "/p01.bmp"));
  ASSERT_TRUE(WaitFor([&] { return !f.Timer2->isActive(); }));
  EXPECT_EQ(Text(f.Label2), " ファイル数  4");

  Key(f, Qt::Key_W);  // spread: pages 0 (right) and 1 (left)
  ASSERT_EQ(f.Book.FSecond, 1);
  Key(f, Qt::Key_F8);
  EXPECT_EQ(Text(f.Label2), " ファイル数  4　　右画像コピー完了");
  Key(f, Qt::Key_F7);
  EXPECT_EQ(Text(f.Label2), " ファイル数  4　　左画像コピー完了");
  EXPECT_EQ(Content(copies + "/p01.bmp"), Content(book + "/p01.bmp"));
  f.Timer2Timer();
  EXPECT_EQ(Text(f.Label2), " ファイル数  4");
  EXPECT_TRUE(dialogs.Messages.empty());

  // A copy during the slideshow: its text comes back after the copy.
  Key(f, Qt::Key_S);
  Key(f, Qt::Key_F8);
  EXPECT_EQ(Text(f.Label2), "スライドショー実行中　　右画像コピー完了");
  f.Timer2Timer();
  EXPECT_EQ(Text(f.Label2), "スライドショー実行中");
  f.StopSlideShow();
  EXPECT_EQ(Text(f.Label2), " ファイル数  4");
}

TEST_F(ViewerForm, ACopyOntoThePageItselfFailsAndSaysSo) {
  TForm1& f = Make();
  const std::string book = Book("book", 2);
  f.Book.OpenPath(book);
  const std::string before = Content(book + "/p00.bmp");
  f.FCopyDir = book;
  Key(f, Qt::Key_F8);
  EXPECT_EQ(Text(f.Label2), " ファイル数  2　　コピー失敗");
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Type, mtError);
  EXPECT_EQ(Content(book + "/p00.bmp"), before);
  EXPECT_FALSE(f.Terminating());
}

// The picture on the window system's clipboard, as blue, green, red rows.
std::vector<uint8_t> ClipboardPixels() {
  const QImage image = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_BGR888);
  std::vector<uint8_t> out;
  for (int y = 0; y < image.height(); ++y) out.insert(out.end(), image.constScanLine(y), image.constScanLine(y) + 3 * image.width());
  return out;
}

TEST_F(ViewerForm, CtrlCPutsTheCorrectedFullSizeViewOnTheClipboard) {
  TForm1& f = Make();
  QGuiApplication::clipboard()->clear();
  Key(f, Qt::Key_C, Qt::ControlModifier);  // no book: nothing
  EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
  f.Book.OpenPath(Book("book", 2, 900, 1200));  // larger than the window
  ASSERT_LT(f.Image1->Picture()->Width(), 900);
  f.gray->trigger();
  auto expected = [&] {
    TBitmap b;
    b.Assign(const_cast<TBitmap*>(f.Book.ViewBitmap().get()));
    b.SetPixelFormat(pf24bit);
    ApplyCorrectionChain(b, f.Corrections);
    return Pixels(b);
  };
  Key(f, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->image().width(), 900);
  EXPECT_EQ(ClipboardPixels(), expected());
  // Again on the next page with another correction: the store of the first
  // copy serves the second, which must not show through.
  Key(f, Qt::Key_Space);
  f.gray->trigger();
  f.brigh->trigger();
  Key(f, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ClipboardPixels(), expected());
  // The picture stays when the book goes.
  const std::vector<uint8_t> held = ClipboardPixels();
  f.Book.OpenPath(Book("other", 1));
  EXPECT_EQ(ClipboardPixels(), held);
}

TEST_F(ViewerForm, CtrlPPrintsTheCorrectedViewAndAMissingPrinterIsReported) {
  TForm1& f = Make();
  f.Book.OpenPath(Book("book", 2, 2000, 1000));
  Key(f, Qt::Key_P, Qt::ControlModifier);
  ASSERT_EQ(printer->Jobs.size(), 1u);
  EXPECT_EQ(printer->Jobs[0].Orientation, poLandscape);
  EXPECT_EQ(printer->Jobs[0].Title, "Marvane印刷");
  ASSERT_EQ(printer->Jobs[0].Draws.size(), 1u);
  EXPECT_EQ(printer->Jobs[0].Draws[0].Rect, Rect(0, 700, 6800, 4100));
  EXPECT_EQ(printer->Jobs[0].Draws[0].Width, 2000);

  printer->IsAvailable = false;
  f.aprint->trigger();
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text.rfind("印刷できませんでした。", 0), 0u);
  EXPECT_FALSE(f.Terminating());
  EXPECT_EQ(printer->Jobs.size(), 1u);
}

// A book of eight pages of the test plug-ins' format.
// How often Action opens the file Path (its reads through the plug-ins
// among them), counted by the kernel's file events (the closes are watched
// too: the kernel merges an event with an equal one just before it).
int FileOpens(const std::string& Path, const std::function<void()>& Action) {
  const int fd = inotify_init1(IN_NONBLOCK);
  if (fd < 0) return -1;
  if (inotify_add_watch(fd, Path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    close(fd);
    return -1;
  }
  Action();
  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_OPEN) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(fd);
  return opens;
}

std::string PluginBook(const TScratchDir& Dir) {
  const std::string folder = Dir.File("tpi");
  std::filesystem::create_directory(folder);
  for (int i = 0; i < 8; ++i) WritePluginPage(folder + "/t" + std::to_string(i) + ".tpi", *Picture(30 + i, 50, i));
  return folder;
}

TEST_F(ViewerForm, PluginPagesDecodeInTheViewerAndFailQuietlyOnceThePluginsAreGone) {
  TForm1& f = Make();
  const std::string plugins = dir.File("spi"), empty = dir.File("empty");
  std::filesystem::create_directory(plugins);
  std::filesystem::create_directory(empty);
  InstallTestPlugins(plugins, {"iftpic"});
  const std::string book = PluginBook(dir);

  dialogs.QueueFolder(plugins);
  f.Susie2->trigger();
  EXPECT_EQ(dialogs.Log.back(), "folder Susieプラグインのある場所を指定");
  EXPECT_EQ(f.FSusieDir, plugins);
  f.Book.OpenPath(book);
  ASSERT_EQ(f.Book.PageCount(), 8);
  EXPECT_EQ(Text(f.StatusPanel1), "t0.tpi  30 X 50");
  EXPECT_EQ(Pixels(*f.Image1->Picture()), Pixels(*Picture(30, 50, 0)));

  // Another folder without plug-ins: pages not decoded yet fail like
  // damaged pages, and the viewer goes on.
  dialogs.QueueFolder(empty);
  f.Susie2->trigger();
  EXPECT_FALSE(f.Book.IsSupportedFile("x.tpi"));
  EXPECT_EQ(f.OpenPictureDialog.Filter, PictureFilter({}));
  f.Book.GoToPage(4);  // outside the six decoded pages
  EXPECT_FALSE(f.Terminating());
  EXPECT_NE(Text(f.StatusPanel1).find("t4.tpi"), std::string::npos);
  EXPECT_NE(Text(f.StatusPanel1).find(".tpi"), Text(f.StatusPanel1).rfind(".tpi"));  // the error text names it
  Key(f, Qt::Key_Space);
  EXPECT_EQ(f.Book.FCurrent, 5);
  EXPECT_FALSE(f.Terminating());
}

TEST_F(ViewerForm, TheOpenDialogRefusesAFileThePluginsCannotRead) {
  TForm1& f = Make();
  const std::string plugins = dir.File("spi");
  std::filesystem::create_directory(plugins);
  InstallTestPlugins(plugins, {"iftpic"});
  f.FSusieDir = plugins;
  f.LoadSusiePlugins();
  const std::string book = PluginBook(dir);
  std::ofstream(book + "/foreign.tpi") << "no picture of the plug-in's";

  dialogs.QueueOpen(book + "/foreign.tpi");
  f.OpenPicture1->trigger();
  ASSERT_EQ(dialogs.OpenRuns.size(), 1u);
  EXPECT_NE(dialogs.OpenRuns[0].Filter.find("*.tpi;*.tpx"), std::string::npos);
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "プラグイン未サポートのため、ファイルを開けません");
  EXPECT_EQ(dialogs.Messages[0].Type, mtError);
  EXPECT_EQ(dialogs.Messages[0].Buttons, mbOKCancel);
  EXPECT_EQ(f.Book.PageCount(), 0);

  // A code some page decode left behind is not the chosen file's. The
  // chosen page is decoded once: its file is opened as often as one decode
  // opens it.
  const std::string chosen = book + "/t3.tpi";
  const int opensOfOneDecode = FileOpens(chosen, [&] { DecodePage(chosen); });
  ASSERT_GT(opensOfOneDecode, 0);
  SetSusieError(SUSIE_NOT_SUPPORTED);
  dialogs.QueueOpen(chosen);
  EXPECT_EQ(FileOpens(chosen, [&] { Key(f, Qt::Key_O, Qt::ControlModifier); }), opensOfOneDecode);
  EXPECT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(f.Book.PageCount(), 9);
  EXPECT_EQ(f.Book.FCurrent, 4);  // foreign.tpi sorts first
  // The dialog's show stops a running slideshow.
  Key(f, Qt::Key_S);
  ASSERT_TRUE(f.SlideShowRunning());
  dialogs.QueueCancel();
  f.OpenPicture1->trigger();
  EXPECT_FALSE(f.SlideShowRunning());
  EXPECT_TRUE(f.ShowPluginError(0));
  EXPECT_EQ(dialogs.Messages.size(), 1u);
}

// The error handler ends the message loop with exit code 1, once the loop
// gets to it (the request is queued).
void ExpectTheLoopToEndWithOne(const TRecordedExits& Exits) {
  ASSERT_TRUE(WaitFor([&] { return !Exits.Codes.empty(); }));
  EXPECT_EQ(Exits.Codes, std::vector<int>{1});
}

TEST_F(ViewerForm, TheErrorHandlerStopsEverythingAndWritesNoSettings) {
  TRecordedExits exits;
  TForm1& f = Make(Ini());
  const std::string plugins = dir.File("spi");
  std::filesystem::create_directory(plugins);
  InstallTestPlugins(plugins, {"iftpic"});
  f.FSusieDir = plugins;
  f.LoadSusiePlugins();
  f.Book.OpenPath(Book("book", 8));
  Key(f, Qt::Key_S);
  f.FCopyDir = dir.Path();
  Key(f, Qt::Key_F8);
  ASSERT_TRUE(f.Timer2->isActive());

  // An error escaping a handler: here from inside a page operation.
  f.OnProcessMessages = [] { throw EInvalidGraphic("broken beyond repair"); };
  f.OpenCommandLine({dir.File("book")});
  f.OnProcessMessages = nullptr;
  ASSERT_TRUE(f.Terminating());
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "broken beyond repair");
  EXPECT_EQ(dialogs.Messages[0].Type, mtError);
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_FALSE(f.Timer2->isActive());
  EXPECT_EQ(f.Book.PageCount(), 0);
  EXPECT_EQ(f.Book.FCurrent, -1);
  EXPECT_EQ(f.Book.FCache.SlotCount(), 0);
  EXPECT_EQ(TPicture::FileFormatClass(".tpi"), nullptr);
  // No handler runs any more, and the close writes nothing.
  EXPECT_FALSE(f.Idle->Running());
  Key(f, Qt::Key_Space);
  f.Timer1Timer();
  f.close();
  EXPECT_FALSE(std::filesystem::exists(Ini()));
  EXPECT_EQ(dialogs.Messages.size(), 1u);
  ExpectTheLoopToEndWithOne(exits);
}

TEST_F(ViewerForm, AnErrorReportedInsideAPageOperationFreesTheBookOnlyAfterIt) {
  TRecordedExits exits;
  TForm1& f = Make();
  f.Book.OpenPath(Book("book", 8));
  f.FCopyDir = dir.Path();
  f.OnProcessMessages = [&] { f.AppException("reported midway"); };
  f.Book.GoToPage(5);  // goes on to its end on the book it started with
  EXPECT_TRUE(f.Terminating());
  EXPECT_EQ(f.Book.PageCount(), 8);
  ASSERT_TRUE(WaitFor([&] { return f.Book.PageCount() == 0; }));
  EXPECT_EQ(f.Book.FCache.SlotCount(), 0);
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "reported midway");
  ExpectTheLoopToEndWithOne(exits);
}

TEST_F(ViewerForm, AnErrorReportedDuringACopyEndsItUncopied) {
  TRecordedExits exits;
  TForm1& f = Make();
  const std::string book = Book("book", 3), copies = dir.File("copies");
  std::filesystem::create_directory(copies);
  f.Book.OpenPath(book);
  f.FCopyDir = copies;
  f.OnProcessMessages = [&] { f.AppException("reported midway"); };
  Key(f, Qt::Key_F8);
  f.OnProcessMessages = nullptr;
  EXPECT_TRUE(f.Terminating());
  EXPECT_FALSE(std::filesystem::exists(copies + "/p00.bmp"));
  ASSERT_TRUE(WaitFor([&] { return f.Book.PageCount() == 0; }));
  ExpectTheLoopToEndWithOne(exits);
}

TEST_F(ViewerForm, CommandsFiredWhileAPageOperationOrACopyLetsMessagesThroughAreRefused) {
  TForm1& f = Make();
  QGuiApplication::clipboard()->clear();
  const std::string book = Book("book", 8), other = Book("other", 3);
  f.Book.OpenPath(book);
  f.FCopyDir = dir.File("copies");
  std::filesystem::create_directory(f.FCopyDir);
  int fired = 0;
  f.OnProcessMessages = [&] {
    ++fired;
    Key(f, Qt::Key_Space);
    Key(f, Qt::Key_B);
    Key(f, Qt::Key_End);
    Key(f, Qt::Key_Home);
    Key(f, Qt::Key_PageDown);
    Click(*f.Image1, Qt::LeftButton);
    Click(*f.Image1, Qt::RightButton);
    f.viewCheck->click();
    f.N14->trigger();
    Key(f, Qt::Key_S);
    Key(f, Qt::Key_F);
    Key(f, Qt::Key_W);
    Key(f, Qt::Key_F8);
    Key(f, Qt::Key_C, Qt::ControlModifier);
    Key(f, Qt::Key_P, Qt::ControlModifier);
    Key(f, Qt::Key_O, Qt::ControlModifier);
    f.Susie2->trigger();
    f.N6->trigger();
    f.WMDropFiles({other});
    f.dirboxCloseUp(1);
    f.Timer1Timer();
  };
  // A jump and a copy both let messages through.
  f.Book.GoToPage(3);
  Key(f, Qt::Key_F8);
  f.OnProcessMessages = nullptr;
  EXPECT_GE(fired, 2);
  EXPECT_EQ(f.Book.FCurrent, 3);
  EXPECT_EQ(f.Book.PageCount(), 8);
  EXPECT_FALSE(f.SlideShowRunning());
  EXPECT_FALSE(f.FFullScreen);
  EXPECT_FALSE(f.Book.Spread());
  EXPECT_FALSE(f.viewCheck->isChecked());
  EXPECT_EQ(f.Book.FitMode(), TFitMode::LargerOnly);
  EXPECT_TRUE(f.N13->isChecked());
  EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
  EXPECT_TRUE(printer->Jobs.empty());
  EXPECT_TRUE(dialogs.Log.empty());
  EXPECT_EQ(Text(f.Label2), " ファイル数  8　　コピー完了");
}

TEST_F(ViewerForm, TheMenusAndTheToolBarHoldTheirItems) {
  TForm1& f = Make();
  auto texts = [](const QMenu* m) {
    std::vector<std::string> out;
    for (const QAction* a : m->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  };
  EXPECT_EQ(texts(f.PopupMenu1),
            (std::vector<std::string>{"スライドショーの間隔", "-", "コピーフォルダーの設定", "-", "Susieプラグインの設定"}));
  EXPECT_EQ(f.cfgbtn->toolTip().toStdString(), "設定");
  EXPECT_EQ(f.helpbtn->toolTip().toStdString(), "ヘルプ　ショートカットの説明等");
  ASSERT_EQ(f.pophelp->actions().size(), 2);
  const QMenu* keys = f.pophelp->actions()[0]->menu();
  const QMenu* version = f.pophelp->actions()[1]->menu();
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(f.pophelp->actions()[0]->text().toStdString(), "ショートカットキー");
  EXPECT_EQ(f.pophelp->actions()[1]->text().toStdString(), "バージョン情報");
  EXPECT_EQ(texts(version), std::vector<std::string>{"ver.1.01"});
  const std::vector<std::string> k = texts(keys);
  ASSERT_EQ(k.size(), 24u);
  EXPECT_EQ(k[0], "画像を開く    Ctrl + O");
  EXPECT_EQ(k[3], "前へ      B　Bksp 右クリック");
  EXPECT_EQ(k[8], "10　後へ　　  PgDn");
  EXPECT_EQ(k[11], "       解除    S　 各種ページ操作で");
  EXPECT_EQ(k[19], "ファイルコピー　（左画像）　       F7");
  EXPECT_EQ(k[21], "コピー（クリップボードへ）           Ctrl + C");
  EXPECT_EQ(k[23], "画像補整オプションメニュー　イメージ内で、ミドルボタンクリック");
  EXPECT_EQ(std::count(k.begin(), k.end(), "-"), 8);

  // The tool bar from left to right.
  std::vector<QWidget*> order;
  for (QAction* a : f.ToolBar1->actions())
    if (QWidget* w = f.ToolBar1->widgetForAction(a)) order.push_back(w);
  const std::vector<QWidget*> expected = {f.dirbox, f.openbtn, f.ToolBar1->widgetForAction(f.goend), f.ToolButton2,
                                          f.ToolBar1->widgetForAction(f.fored), f.ToolBar1->widgetForAction(f.rewind),
                                          f.ToolBar1->widgetForAction(f.gotop), f.viewCheck, f.fitbtn, f.optbtn,
                                          f.cfgbtn, f.printbtn, f.helpbtn, f.Label2};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(f.ccopy->text().toStdString(), "クリップボードへコピー");
  EXPECT_EQ(f.ccopy->toolTip().toStdString(), "コピー");
  EXPECT_EQ(f.OpenPicture1->text().toStdString(), "画像を開く(&O)...");
  EXPECT_EQ(f.Action4->text().toStdString(), "スライドショー");
  EXPECT_EQ(f.Action1->text().toStdString(), "フルスクリーン");
}

TEST_F(ViewerForm, LongStatusTextsWrapInsteadOfBeingCutOff) {
  TForm1& f = Make();
  f.resize(737, 400);
  QApplication::processEvents();
  const int oneLine = f.StatusBar1->height();
  const std::string error(40, 'x');
  f.SetStatusPanel(1, "broken page.jpg  0 X 0  /a/rather/long/folder/name/broken page.jpg: JPEG error: " + error);
  f.SetStatusPanel(0, "");
  QApplication::processEvents();
  // A single view: the right panel takes the whole row and wraps.
  EXPECT_FALSE(f.StatusPanel0->isVisible());
  EXPECT_EQ(f.StatusPanel1->width(), f.StatusRow->width());
  EXPECT_GT(f.StatusBar1->height(), oneLine);
  EXPECT_GE(f.StatusPanel1->height(), f.StatusPanel1->heightForWidth(f.StatusPanel1->width()));
  // Two short texts share the row half and half.
  f.SetStatusPanel(0, "p01.jpg  800 X 1200");
  f.SetStatusPanel(1, "p00.jpg  800 X 1200");
  QApplication::processEvents();
  EXPECT_EQ(f.StatusPanel0->width(), f.StatusRow->width() / 2);
  EXPECT_EQ(f.StatusBar1->height(), oneLine);
}

}  // namespace
