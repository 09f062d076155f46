// The resize, tilt and canvas windows over an offscreen main window, driven
// through their tool buttons, edits, check boxes, mouse and buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor/Unit4.h"
#include "editor/Unit7.h"
#include "editor/main.h"
#include "editor/resizeform.h"
#include "editor/resizing.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/imageresize/imageresize.h"
#include "tests/common/pixels.h"
#include "tests/editor/editor_fixtures.h"

namespace {

using editor_fixtures::Gradient;

std::string Text(const QLineEdit* Edit) { return Edit->text().toStdString(); }

class GeometryWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_fixtures::EnsureApplication();
    Form = std::make_unique<TForm1>(nullptr, &Dialogs);
    Form->resize(900, 600);
    Form->show();
    Tilt = std::make_unique<TForm4>(*Form);
    Canvas = std::make_unique<TForm7>(*Form);
    Resize = std::make_unique<Tresizeform>(*Form);
  }
  void TearDown() override { EXPECT_TRUE(Dialogs.Unanswered.empty()); }

  void Load(int32_t W, int32_t H) {
    Form->Document.AssignDocument(Gradient(W, H));
    Form->EnableImageCommands();
  }
  std::string Status() { return Form->StatusPanel[1]->text().toStdString(); }
  // Replaces an edit's text by typing, as a user does.
  void Type(QLineEdit* Edit, const char* Keys) {
    QTest::mouseClick(Edit, Qt::LeftButton);
    Edit->selectAll();
    QTest::keyClicks(Edit, Keys);
  }
  void DrawLine(QPoint From, QPoint To) {
    QTest::mousePress(Tilt->Image1, Qt::LeftButton, {}, From);
    QTest::mouseMove(Tilt->Image1, (From + To) / 2);
    QTest::mouseMove(Tilt->Image1, To);
    QTest::mouseRelease(Tilt->Image1, Qt::LeftButton, {}, To);
  }

  TScriptedDialogs Dialogs;
  std::unique_ptr<TForm1> Form;
  // Destroyed before the main window.
  std::unique_ptr<TForm4> Tilt;
  std::unique_ptr<TForm7> Canvas;
  std::unique_ptr<Tresizeform> Resize;
};

TEST_F(GeometryWindowsTest, ResizeWindowKeepsTheAspectAndResizes) {
  Load(640, 480);
  Form->Button("ToolButton34")->click();
  ASSERT_TRUE(Resize->isVisible());
  EXPECT_EQ(Resize->windowTitle().toStdString(), "リサイズ");
  EXPECT_TRUE(Resize->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Resize->pos(), Form->pos() + QPoint(100, 100));
  EXPECT_EQ(Text(Resize->Edit1), "640");
  EXPECT_EQ(Text(Resize->Edit2), "480");
  EXPECT_EQ(Resize->resamcombo->currentText().toStdString(), "Lanczos");
  EXPECT_EQ(Resize->resamcombo->toolTip().toStdString(), "拡大縮小方法");

  struct Case {
    QLineEdit* Typed;
    const char* Keys;
    QLineEdit* Other;
    const char* Expected;
  };
  const Case cases[] = {
      {Resize->Edit1, "320", Resize->Edit2, "240"}, {Resize->Edit1, "100", Resize->Edit2, "75"},
      {Resize->Edit1, "1", Resize->Edit2, "1"},     {Resize->Edit2, "240", Resize->Edit1, "320"},
      {Resize->Edit1, "32a", Resize->Edit2, "24"},  // the letter leaves the other edit as "32" made it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    Type(c.Typed, c.Keys);
    EXPECT_EQ(Text(c.Other), c.Expected);
  }

  // "倍" fills double the size and unbinds the aspect; "半分" unticks it.
  QTest::mouseClick(Resize->CheckBox1, Qt::LeftButton);
  EXPECT_TRUE(Resize->CheckBox1->isChecked());
  EXPECT_EQ(Text(Resize->Edit1), "1280");
  EXPECT_EQ(Text(Resize->Edit2), "960");
  EXPECT_FALSE(Resize->ChangeEventsBound());
  QTest::mouseClick(Resize->CheckBox2, Qt::LeftButton);
  EXPECT_FALSE(Resize->CheckBox1->isChecked());
  EXPECT_TRUE(Resize->CheckBox2->isChecked());
  EXPECT_EQ(Text(Resize->Edit1), "320");
  EXPECT_EQ(Text(Resize->Edit2), "240");
  // A click into an edit unticks both and binds the aspect again.
  QTest::mouseClick(Resize->Edit2, Qt::LeftButton);
  EXPECT_FALSE(Resize->CheckBox1->isChecked());
  EXPECT_FALSE(Resize->CheckBox2->isChecked());
  EXPECT_TRUE(Resize->ChangeEventsBound());

  QTest::mouseClick(Resize->Button1, Qt::LeftButton);
  EXPECT_FALSE(Resize->isVisible());
  auto expected = Gradient(640, 480);
  expected->TakeOver(*ResampleAreaBilinearQuiet(*expected, 320, 240));
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));
  EXPECT_EQ(Form->Image1->size(), QSize(320, 240));
  EXPECT_EQ(Status(), "　リサイズ完了");
  EXPECT_FALSE(Form->ProgressBar1->isVisible());
  EXPECT_FALSE(Form->Document.Busy());

  Form->undobtn->click();
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(640, 480)));
}

TEST_F(GeometryWindowsTest, ResizeWindowShowsDoubleWhileTickedAndRunsTheChosenMethod) {
  Load(40, 30);
  Form->Action("resize1")->trigger();
  QTest::mouseClick(Resize->CheckBox1, Qt::LeftButton);
  QTest::mouseClick(Resize->Button2, Qt::LeftButton);
  EXPECT_FALSE(Resize->isVisible());
  Form->Action("resize1")->trigger();
  EXPECT_EQ(Text(Resize->Edit1), "80");
  EXPECT_EQ(Text(Resize->Edit2), "60");

  Resize->resamcombo->setCurrentIndex(1);  // "Bicubic"
  QTest::mouseClick(Resize->Button1, Qt::LeftButton);
  auto expected = Gradient(40, 30);
  if (SSE2Available)
    ResampleCubicSSE2(*expected, 80, 60, 2, {});
  else
    ResampleCubic(*expected, 80, 60, 2, {});
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));

  // A stored method index outside the box is taken to its nearest item.
  Resize->SetMethodIndex(7);
  EXPECT_EQ(Resize->MethodIndex(), 3);
  Resize->SetMethodIndex(-2);
  EXPECT_EQ(Resize->MethodIndex(), 0);
}

// Sizes that cannot be made are refused with a message; the window stays
// open and the picture as it was.
TEST_F(GeometryWindowsTest, ResizeWindowRefusesBadSizesWithAMessage) {
  Load(64, 48);
  Form->Action("resize1")->trigger();
  struct Case {
    const char* Width;
    const char* Height;
    TSizeCheck Check;
  };
  for (const Case& c : {Case{"0", "48", scZero}, Case{"", "48", scNotNumber}, Case{"6a", "48", scNotNumber},
                        Case{"-64", "48", scNotNumber}, Case{"200000", "48", scTooLarge},
                        Case{"99999999999", "5", scTooLarge}}) {
    SCOPED_TRACE(std::string(c.Width) + " x " + c.Height);
    // The width last: the aspect follows it where it is a number.
    Resize->Edit2->setText(c.Height);
    Resize->Edit1->setText(c.Width);
    Dialogs.Messages.clear();
    QTest::mouseClick(Resize->Button1, Qt::LeftButton);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, SizeCheckMessage(c.Check));
    EXPECT_EQ(Dialogs.Messages[0].Type, mtError);
    EXPECT_TRUE(Resize->isVisible());
    EXPECT_EQ(Form->Document.FUndoTop, -1);
    EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(64, 48)));
  }
}

TEST_F(GeometryWindowsTest, TiltWindowLevelsTheDrawnLine) {
  Load(100, 50);
  Form->Button("ToolButton43")->click();
  ASSERT_TRUE(Tilt->isVisible());
  EXPECT_EQ(Tilt->size(), QSize(450, 144));
  EXPECT_EQ(Tilt->windowTitle().toStdString(), "傾き補正　補正後、水平又は垂直線にしたい直線を引く");
  // Offscreen there is no compositing: the window is drawn over the picture.
  ASSERT_EQ(Tilt->Mode(), twmOverlay);
  EXPECT_EQ(Tilt->parentWidget(), Form.get());
  EXPECT_EQ(Tilt->CaptionBar->text(), Tilt->windowTitle());
  EXPECT_EQ(Tilt->Image1->cursor().shape(), Qt::CrossCursor);

  DrawLine(QPoint(10, 50), QPoint(110, 40));
  ASSERT_TRUE(Tilt->Line.FLineReady);
  // The surface is one colour but for the line.
  auto lineOnSurface = [&] {
    const std::vector<uint8_t> p = Pixels(Tilt->Line.Surface);
    return std::any_of(p.begin(), p.end(), [&](uint8_t v) { return v != p[0]; });
  };
  EXPECT_TRUE(lineOnSurface());

  QTest::mouseClick(Tilt->Button1, Qt::LeftButton);
  auto expected = Gradient(100, 50);
  RotateByAngle(*expected, clWhite, 5.7105931f);
  EXPECT_EQ(Form->Document.Image()->Width(), expected->Width());
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));
  EXPECT_EQ(Status(), "　傾き補正完了");
  EXPECT_FALSE(Tilt->Line.FLineReady);
  EXPECT_EQ(Tilt->Line.FLineEnd, Point(-1, -1));
  EXPECT_FALSE(lineOnSurface());
  EXPECT_TRUE(Tilt->isVisible());  // open for another correction

  // Correct without a line does nothing.
  QTest::mouseClick(Tilt->Button1, Qt::LeftButton);
  EXPECT_EQ(Form->Document.FUndoTop, 0);

  Form->undoitem->trigger();
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(100, 50)));

  DrawLine(QPoint(20, 20), QPoint(200, 30));
  QTest::mouseClick(Tilt->Button2, Qt::LeftButton);
  EXPECT_FALSE(Tilt->isVisible());
  EXPECT_FALSE(Tilt->Line.FLineReady);
  EXPECT_FALSE(lineOnSurface());
}

TEST_F(GeometryWindowsTest, TiltWindowOfItsOwnIsTranslucentAndOnTop) {
  TForm4 window(*Form, twmWindow);
  EXPECT_TRUE(window.isWindow());
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_NEAR(window.windowOpacity(), 150.0 / 255.0, 0.01);
  EXPECT_EQ(window.CaptionBar, nullptr);
  Load(30, 20);
  window.show();
  EXPECT_EQ(window.pos(), Form->pos() + QPoint(50, 200));
}

TEST_F(GeometryWindowsTest, CanvasWindowPlacesThePictureByItsAnchor) {
  Load(100, 50);
  Form->FDocPath = "/p/a.bmp";
  Form->Button("ToolButton58")->click();
  ASSERT_TRUE(Canvas->isVisible());
  EXPECT_EQ(Canvas->windowTitle().toStdString(), "キャンバスの拡大");
  EXPECT_EQ(Canvas->pos(), QPoint(Form->width() / 3, 70));
  EXPECT_EQ(Canvas->SpinEdit1->value(), 100);
  EXPECT_EQ(Canvas->SpinEdit1->minimum(), 100);
  EXPECT_EQ(Canvas->SpinEdit1->maximum(), 20000);
  EXPECT_EQ(Canvas->SpinEdit2->value(), 50);
  EXPECT_EQ(Canvas->SpinEdit2->minimum(), 50);
  EXPECT_EQ(Canvas->Label4->text().toStdString(), "100");
  EXPECT_EQ(Canvas->Label5->text().toStdString(), "50");
  EXPECT_EQ(Canvas->AnchorButtons[4]->text().toStdString(), "中央");

  Canvas->SpinEdit1->setValue(201);
  QTest::mouseClick(Canvas->AnchorButtons[4], Qt::LeftButton);
  EXPECT_FALSE(Canvas->isVisible());
  const TBitmap& image = *Form->Document.Image();
  EXPECT_EQ(image.Width(), 201);
  EXPECT_EQ(image.Height(), 50);
  EXPECT_EQ(image.ScanLine(10)[3 * 49], 0xFF);
  EXPECT_EQ(image.ScanLine(10)[3 * 50], Gradient(100, 50)->ScanLine(10)[0]);
  EXPECT_EQ(Status(), "/p/a.bmp　 201 X 50");
  EXPECT_EQ(Form->Image1->size(), QSize(201, 50));

  Form->undoitem->trigger();
  EXPECT_EQ(Form->Document.Image()->Width(), 100);

  Form->Action("N42")->trigger();
  QTest::mouseClick(Canvas->Button10, Qt::LeftButton);
  EXPECT_FALSE(Canvas->isVisible());
  EXPECT_EQ(Form->Document.Image()->Width(), 100);
}

// Opening any of the windows takes a selection out of the pixels first.
TEST_F(GeometryWindowsTest, OpeningAWindowClearsTheSelection) {
  for (const char* command : {"resize1", "frip_x", "N42"}) {
    SCOPED_TRACE(command);
    Load(60, 40);
    Form->Document.SetSelection(Point(5, 5), Point(30, 20));
    Form->Action(command)->trigger();
    EXPECT_FALSE(Form->Document.FHasSelection);
    EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(60, 40)));
  }
}

// The windows' commands fired while an effect works (its progress reports
// process messages) are all refused, and so is opening the windows.
TEST_F(GeometryWindowsTest, WindowCommandsAreRefusedWhileAnEffectWorks) {
  Load(100, 50);
  Form->Action("resize1")->trigger();
  Resize->Edit1->setText("50");
  Form->Action("frip_x")->trigger();
  DrawLine(QPoint(10, 50), QPoint(110, 40));
  Form->Action("N42")->trigger();
  Canvas->SpinEdit1->setValue(300);
  Resize->hide();
  Canvas->hide();
  bool ran = false;
  Form->Document.EffectKinds.push_back({99, [&](TEffectArgs&) {
                                          ran = true;
                                          Resize->Button1Click();
                                          Tilt->Button1Click();
                                          Canvas->Button5Click();
                                          Form->Action("resize1")->trigger();
                                          Form->Action("N42")->trigger();
                                        }});
  Form->Document.ApplyEffect(99);
  ASSERT_TRUE(ran);
  EXPECT_EQ(Form->Document.Image()->Width(), 100);
  EXPECT_EQ(Form->Document.FUndoTop, 0);  // the effect's own snapshot alone
  EXPECT_FALSE(Resize->isVisible());
  EXPECT_FALSE(Canvas->isVisible());
  // The line waits for a later try.
  EXPECT_TRUE(Tilt->Line.FLineReady);
  EXPECT_EQ(Status(), "　処理完了");
}

// The windows on a real X screen: each opens at the size its controls are
// laid out to, not at the default size of a fresh window with its controls
// stretched over it. Whether a first showing went wrong depended on when the
// X server's answers came in, so several fresh windows are shown.
class GeometryWindowsOnScreen : public GeometryWindowsTest {};

TEST_F(GeometryWindowsOnScreen, WindowsOpenAtTheirLaidOutSize) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X screen";
  Load(640, 480);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Resize = std::make_unique<Tresizeform>(*Form);
    Canvas = std::make_unique<TForm7>(*Form);
    for (const char* command : {"resize1", "N42"}) {
      SCOPED_TRACE(command);
      QWidget* window = std::string(command) == "resize1" ? static_cast<QWidget*>(Resize.get()) : Canvas.get();
      Form->Action(command)->trigger();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      QTest::qWait(20);
      EXPECT_EQ(window->size(), window->sizeHint());
      window->hide();
    }
  }
}

// With a window manager (the run with WINDOW_MANAGER set) the windows get
// frames; every showing must still land where the first did.
// The window's frame once the window manager has framed and placed it: a
// frame around the inside, the same over four looks 50 ms apart (a loaded
// machine frames late), at most five seconds.
QRect SettledFrame(const QWidget& Window) {
  QRect last;
  int same = 0;
  for (int look = 0; look < 100 && same < 3; ++look) {
    QTest::qWait(50);
    // Asked of the window system: the widget's own frame geometry keeps
    // what it last heard, none when the frame came without a move.
    const QWindow* handle = Window.windowHandle();
    if (!handle) continue;
    const QRect now = handle->frameGeometry(), inside = handle->geometry();
    const bool framed = now.contains(inside) && now != inside;
    same = framed && now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

TEST_F(GeometryWindowsOnScreen, EachShowingTakesTheSamePlace) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X screen";
  Load(640, 480);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  // The main window framed first, as a user's long-shown window is.
  SettledFrame(*Form);
  for (const char* command : {"resize1", "N42"}) {
    SCOPED_TRACE(command);
    QWidget* window = std::string(command) == "resize1" ? static_cast<QWidget*>(Resize.get()) : Canvas.get();
    std::vector<QRect> places;
    for (int showing = 0; showing < 3; ++showing) {
      Form->Action(command)->trigger();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      places.push_back(SettledFrame(*window));
      window->hide();
      QTest::qWait(50);
    }
    EXPECT_EQ(places[1], places[0]);
    EXPECT_EQ(places[2], places[0]);
    const QPoint expected = std::string(command) == "resize1" ? Form->pos() + QPoint(100, 100)
                                                              : QPoint(Form->width() / 3, 70);
    EXPECT_EQ(places[0].topLeft(), expected);
  }
}

}  // namespace
