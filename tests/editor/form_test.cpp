// The main window offscreen: commands built from the tables, an effect run
// through its action, the status bar, the progress bar and Undo.
#include "editor/main.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QEnterEvent>
#include <QSpinBox>
#include <QMenuBar>
#include <QCheckBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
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
#include "imageproc/imageresize/imageresize.h"
#include "platform/random.h"
#include "tests/common/message_loop_exits.h"
#include "tests/common/pixels.h"
#include "tests/editor/core_fixtures.h"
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
    FailUnexpectedExits();
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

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

// The window builds what its own command table says: every row becomes an
// action of its name, caption, hints and shortcut in its menu, its tool
// button (with a picture; a submenu's drops the submenu down), a separator,
// or a control, each menu and tool bar in the order of the rows. What the
// effect commands' rows must say is pinned below, from a table of the
// test's own.
TEST_F(FormTest, CommandTableBecomesMenusAndButtons) {
  TForm1 form;
  std::map<std::string, std::vector<std::string>> menus, bars;
  for (const TCommandBinding& row : CommandBindings()) {
    SCOPED_TRACE(row.Name);
    if (*row.Menu) menus[row.Menu].push_back(row.Name);
    if (*row.ToolBar) bars[row.ToolBar].push_back(row.Runner == crSeparator ? row.Name : row.Button);
    if (row.Runner == crSeparator) continue;
    if (row.Runner == crControl) {
      EXPECT_EQ(form.findChild<QWidget*>(row.Button)->parentWidget(), static_cast<QWidget*>(form.ToolBar(row.ToolBar)));
      continue;
    }
    QAction* action = form.Action(row.Name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->objectName().toStdString(), row.Name);
    EXPECT_EQ(action->text().toStdString(), row.Caption);
    // A hint "short|long" shows its short part as the tool tip and its long
    // part in the status bar.
    const std::string hint = *row.Hint ? row.Hint : row.Caption;
    EXPECT_EQ(action->toolTip().toStdString(), hint.substr(0, hint.find('|')));
    EXPECT_EQ(action->statusTip().toStdString(), hint.substr(hint.find('|') + 1));
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(row.Shortcut), QKeySequence::PortableText));
    if (*row.Button) {
      QToolButton* button = form.Button(row.Button);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->defaultAction(), action);
      EXPECT_EQ(button->parentWidget(), static_cast<QWidget*>(form.ToolBar(row.ToolBar)));
      // Every button shows its picture; one added without a picture would
      // show its caption.
      EXPECT_FALSE(button->icon().isNull());
      if (row.Runner == crSubmenu) {
        EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
        EXPECT_EQ(button->defaultAction()->menu<QMenu*>(), form.Menu(row.Name));
      }
    }
  }
  for (const auto& [menu, names] : menus) {
    SCOPED_TRACE(menu);
    std::vector<std::string> actual;
    for (QAction* a : form.Menu(menu)->actions()) actual.push_back(a->objectName().toStdString());
    EXPECT_EQ(actual, names);
  }
  for (const auto& [bar, names] : bars) {
    SCOPED_TRACE(bar);
    // The rows' buttons, separators and controls, in order (a window may
    // add controls of its own besides).
    std::vector<std::string> actual;
    for (QAction* a : form.ToolBar(bar)->actions()) {
      QWidget* w = form.ToolBar(bar)->widgetForAction(a);
      const std::string name = a->isSeparator() ? a->objectName().toStdString() : w->objectName().toStdString();
      if (std::find(names.begin(), names.end(), name) != names.end()) actual.push_back(name);
    }
    EXPECT_EQ(actual, names);
  }
  std::vector<std::string> titles;
  for (QAction* a : form.menuBar()->actions()) titles.push_back(a->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "エフェクト(&H)", "色の調整(&C)", "変形(&T)",
                                                 "表示(&V)"}));
  EXPECT_EQ(form.color1->menuAction()->statusTip().toStdString(), "色の強調(&C)");
  EXPECT_EQ(form.undoitem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(form.reload->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(form.Action("Action3")->shortcut(), QKeySequence(Qt::Key_F3));
  EXPECT_EQ(form.reloadbtn->defaultAction(), form.reload);
  EXPECT_EQ(form.Combo->toolTip().toStdString(), "効果");
  EXPECT_TRUE(form.hosei->isChecked());
  EXPECT_EQ(form.hosei->text().toStdString(), "補正");
}

TEST_F(FormTest, ProgressBarIsPlacedInTheScrollBoxWhileAnEffectRuns) {
  TForm1 form;
  form.resize(640, 460);
  form.show();
  form.Document.AssignDocument(MakePicture(30, 20));
  QRect placed;
  bool visible = false;
  form.Document.EffectKinds.push_back({99, [&](TEffectArgs&) {
                                         placed = QRect(form.ProgressBar1->mapTo(form.ScrollBox1, QPoint(0, 0)),
                                                        form.ProgressBar1->size());
                                         visible = form.ProgressBar1->isVisible();
                                       }});
  form.Document.ApplyEffect(99);
  EXPECT_TRUE(visible);
  EXPECT_EQ(placed.left(), form.width() / 2);
  EXPECT_EQ(placed.width(), form.width() / 2 - 50);
  EXPECT_EQ(placed.top(), form.ScrollBox1->height() - 24);  // the picture fits: no horizontal bar
  EXPECT_FALSE(form.ProgressBar1->isVisible());
  EXPECT_EQ(form.ProgressBar1->value(), 100);
  // The part done in the highlight colour, the rest in the base colour.
  form.ProgressBar1->setGeometry(0, 0, 202, 16);
  form.ProgressBar1->setValue(25);
  const QImage bar = form.ProgressBar1->grab().toImage();
  const QPalette& colours = form.ProgressBar1->palette();
  EXPECT_EQ(bar.pixelColor(1, 8), colours.color(QPalette::Highlight));
  EXPECT_EQ(bar.pixelColor(50, 8), colours.color(QPalette::Highlight));
  EXPECT_EQ(bar.pixelColor(51, 8), colours.color(QPalette::Base));
  EXPECT_EQ(bar.pixelColor(200, 8), colours.color(QPalette::Base));
}

// ---------------------------------------------------------------------------
// The strength, range and option controls.

// A shown, active window, so that shortcuts and focus behave as for a user.
struct TActiveWindow {
  TForm1 Form;
  TActiveWindow() {
    Form.resize(1200, 700);  // every control in sight, none in a bar's overflow
    Form.show();
    Form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Form));
  }
};

std::string Rgb(const QColor& C) { return C.name().toStdString(); }

// A user's choice in a box: the index changes and the box reports it.
void Choose(QComboBox* Box, int Index) {
  Box->setCurrentIndex(Index);
  emit Box->activated(Index);
}

TEST_F(FormTest, RangeBoxesWriteTheRangeAndTakeTheirColours) {
  TActiveWindow w;
  TForm1& form = w.Form;
  EXPECT_EQ(form.brightBox->count(), 6);
  EXPECT_EQ(form.brightBox->itemText(5).toStdString(), "低輝度");
  EXPECT_EQ(form.colorBox->itemText(3).toStdString(), "青色系");
  EXPECT_EQ(form.Document.ApplyRange, 0);
  const QColor window = QApplication::palette(form.brightBox).color(QPalette::Button);

  Choose(form.brightBox, 2);  // 暗い
  EXPECT_EQ(form.Document.ApplyRange, 0x02);
  Choose(form.colorBox, 3);  // 青色系
  EXPECT_EQ(form.Document.ApplyRange, 0x32);
  Choose(form.brightBox, 0);
  EXPECT_EQ(form.Document.ApplyRange, 0x30);
  EXPECT_TRUE(form.ScrollBox1->hasFocus());

  struct Case {
    QComboBox* box;
    int index;
    const char* colour;  // "" for the window colour
  };
  const Case cases[] = {
      {form.brightBox, 0, ""},        {form.brightBox, 1, "#c0dcc0"}, {form.brightBox, 2, "#a0a0a4"},
      {form.brightBox, 3, "#fffbf0"}, {form.brightBox, 4, "#c0c0c0"}, {form.brightBox, 5, "#808080"},
      {form.colorBox, 0, ""},         {form.colorBox, 1, "#ff00ff"},  {form.colorBox, 2, "#00ff00"},
      {form.colorBox, 3, "#00ffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString() + " " + std::to_string(c.index));
    Choose(c.box, c.index);
    EXPECT_EQ(Rgb(c.box->palette().color(QPalette::Button)), *c.colour ? c.colour : Rgb(window));
  }
  EXPECT_EQ(form.Document.ApplyRange, 0x35);

  // The range reaches the next effect.
  form.Document.AssignDocument(MakePicture(9, 7));
  form.EnableImageCommands();
  Choose(form.brightBox, 1);
  Choose(form.colorBox, 0);
  form.Action("brplus")->trigger();
  auto expected = MakePicture(9, 7);
  AdjustBrightness(*expected, 10, 0x01, {});
  EXPECT_EQ(Pixels(*form.Document.Image()), Pixels(*expected));
}

TEST_F(FormTest, FunctionKeysAndCtrlDigitsChooseTheStrength) {
  TActiveWindow w;
  TForm1& form = w.Form;
  form.Combo->setFocus();
  QTest::keyClick(&form, Qt::Key_F3);
  EXPECT_EQ(form.Combo->currentIndex(), 2);
  EXPECT_TRUE(form.ScrollBox1->hasFocus());
  QTest::keyClick(&form, Qt::Key_F1);
  EXPECT_EQ(form.Combo->currentIndex(), 0);
  QTest::keyClick(&form, Qt::Key_F2);
  EXPECT_EQ(form.Combo->currentIndex(), 1);

  // Ctrl + a main-keyboard digit, on its release; the focus stays.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int index;  // after the release, from 0
  };
  const Case cases[] = {
      {Qt::Key_2, Qt::ControlModifier, 1},
      {Qt::Key_3, Qt::ControlModifier, 2},
      {Qt::Key_1, Qt::ControlModifier, 0},
      {Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier, 0},
      {Qt::Key_2, Qt::ControlModifier | Qt::KeypadModifier, 0},
      {Qt::Key_2, Qt::AltModifier | Qt::ControlModifier, 0},
      {Qt::Key_2, Qt::NoModifier, 0},
      {Qt::Key_4, Qt::ControlModifier, 0},
  };
  form.brightBox->setFocus();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.modifiers.toInt()));
    form.Combo->setCurrentIndex(0);
    QTest::keyPress(form.brightBox, c.key, c.modifiers);
    EXPECT_EQ(form.Combo->currentIndex(), 0);  // nothing on the press
    QTest::keyRelease(form.brightBox, c.key, c.modifiers);
    EXPECT_EQ(form.Combo->currentIndex(), c.index);
    EXPECT_TRUE(form.brightBox->hasFocus());
  }
}

// Touching a control gives the focus back to the picture's scroll box; the
// JPEG quality does not while the settings file is applied.
TEST_F(FormTest, ControlsGiveTheFocusBackToThePicture) {
  TActiveWindow w;
  TForm1& form = w.Form;
  struct Case {
    const char* what;
    QWidget* control;
    std::function<void()> touch;
  };
  const std::vector<Case> cases = {
      {"strength chosen", form.Combo, [&] { Choose(form.Combo, 1); }},
      {"strength closed up", form.Combo, [&] { form.Combo->hidePopup(); }},
      {"strength key", form.Combo, [&] { QTest::keyClick(form.Combo, Qt::Key_Down); }},
      {"range closed up", form.colorBox, [&] { form.colorBox->hidePopup(); }},
      {"補正 clicked", form.hosei, [&] { QTest::mouseClick(form.hosei, Qt::LeftButton); }},
      {"quality stepped", form.SpinEdit1, [&] { QTest::keyClick(form.SpinEdit1, Qt::Key_Up); }},
      {"マスク有効 clicked", form.CheckBox1, [&] { QTest::mouseClick(form.CheckBox1, Qt::LeftButton); }},
      // The up arrow of the alpha at its largest: the value stays, the
      // click alone gives the focus back.
      {"alpha arrow at its end", form.alphaspin,
       [&] {
         form.alphaspin->setValue(form.alphaspin->maximum());
         QTest::mouseClick(form.alphaspin, Qt::LeftButton, {},
                           QPoint(form.alphaspin->width() - 4, form.alphaspin->height() / 4));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.control->setFocus();
    ASSERT_TRUE(c.control->hasFocus());
    c.touch();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.ScrollBox1->hasFocus());
  }
  EXPECT_FALSE(form.hosei->isChecked());

  StartingUp = true;
  form.SpinEdit1->setFocus();
  form.SpinEdit1->setValue(60);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.SpinEdit1->hasFocus());
  StartingUp = false;
}

// The first panel shows the hint of the button or item under the mouse, and
// nothing once the mouse has left it.
TEST_F(FormTest, StatusBarShowsTheHintUnderTheMouse) {
  TActiveWindow w;
  TForm1& form = w.Form;
  auto hint = [&] { return Text(form.StatusPanel[0]); };
  EXPECT_EQ(hint(), "");
  EXPECT_EQ(form.StatusPanel[0]->textFormat(), Qt::PlainText);
  EXPECT_EQ(form.StatusPanel[1]->textFormat(), Qt::PlainText);
  struct Case {
    QWidget* widget;
    const char* hint;
  };
  const Case cases[] = {
      {form.Button("ToolButton66"), "雪が降る"},
      {form.Button("ToolButton61"), "照明　上下左右から光を照らす"},
      {form.Button("ToolButton8"), "アプリケーションを終了する"},
      {form.Button("ToolButton16"), "コントラスト＋"},
      {form.Combo, "効果"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), c.widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(c.widget, &enter);
    EXPECT_EQ(hint(), c.hint);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c.widget, &leave);
    EXPECT_EQ(hint(), "");
  }

  // A menu item under the mouse, then the menu closing.
  form.Document.AssignDocument(MakePicture(9, 7));
  form.EnableImageCommands();
  QMenu* menu = form.effect1;
  form.menuBar()->setActiveAction(menu->menuAction());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  EXPECT_EQ(hint(), "エフェクト(&H)");  // the menu's own hint is its caption
  QTest::keyClick(menu, Qt::Key_Down);
  EXPECT_EQ(hint(), "くっきり鮮やか");
  menu->hide();
  EXPECT_EQ(hint(), "");
}

// The close-up and the stretch commands follow the selection; Undo drops
// the selection but leaves them on, and then they do nothing.
TEST_F(FormTest, SelectionCommandsFollowTheSelection) {
  TForm1 form;
  auto enabled = [&](bool expected) {
    for (const char* name : TForm1::SelectionCommandNames()) {
      SCOPED_TRACE(name);
      QAction* action = form.Action(name);
      if (!action && form.Button(name)) action = form.Button(name)->defaultAction();
      if (!action && form.Menu(name)) action = form.Menu(name)->menuAction();
      ASSERT_NE(action, nullptr);
      EXPECT_EQ(action->isEnabled(), expected);
    }
  };
  form.Document.AssignDocument(MakePicture(40, 30));
  form.EnableImageCommands();
  enabled(false);
  form.Document.SetSelection(Point(12, 10), Point(25, 19));
  enabled(true);
  form.Document.EraseSelectionFrame();
  form.Document.ClearSelection();
  enabled(false);

  form.Document.SetSelection(Point(12, 10), Point(25, 19));
  form.Action("brplus")->trigger();
  form.Action("undoitem")->trigger();
  enabled(true);
  const auto picture = Pixels(*form.Document.Image());
  for (const char* name : {"clp", "evert", "ivert", "ehor", "ihor"}) form.Action(name)->trigger();
  EXPECT_EQ(Pixels(*form.Document.Image()), picture);
  EXPECT_EQ(form.Document.FUndoTop, -1);
}

// "補正" goes to the selection stretch.
TEST_F(FormTest, StretchTakesTheHoseiBox) {
  for (bool surround : {true, false}) {
    SCOPED_TRACE(surround);
    TForm1 form;
    form.Document.AssignDocument(MakePicture(40, 30));
    form.EnableImageCommands();
    form.Document.SetSelection(Point(12, 10), Point(25, 19));
    form.hosei->setChecked(surround);
    form.Action("ehor")->trigger();
    auto expected = MakePicture(40, 30);
    TRect sel = Rect(12, 10, 26, 20);
    StretchSelectionHorz(*expected, 10, {}, surround, sel);
    expected->Canvas().Pen().Style = psDot;
    expected->Canvas().Pen().Mode = pmNotXor;
    expected->Canvas().Polygon({Point(sel.Left, sel.Top), Point(sel.Right - 1, sel.Top),
                                Point(sel.Right - 1, sel.Bottom - 1), Point(sel.Left, sel.Bottom - 1)});
    EXPECT_EQ(Pixels(*form.Document.Image()), Pixels(*expected));
    EXPECT_EQ(form.Document.FSelRect, sel);
  }
}

// ---------------------------------------------------------------------------
// The effect commands, written out in menu order: each command's caption,
// hint, menu and tool button, and the routine it must reach.

// What a row is, and what its command is expected to do with the picture
// and the selection.
enum TExpect {
  exSubmenu,    // not a command: a submenu, which later rows name as their menu
  exLocal,      // the routine on the selection (or the whole picture), frame kept
  exWholeEnds,  // the routine on the whole picture; the selection ends
  exCloseUp,    // only with a selection: the close-up of its columns, which ends it
  exStretch,    // only with a selection: the whole picture, the frame moved to the new block
};

// What the strength index 0, 1, 2 ("大", "中", "小") gives the routines: the
// strength s, the gamma step g, the radius r, the clip fraction c and the
// sharpening factor s / 100, in single precision where the routine takes it.
struct TStrengthArgs {
  int32_t s;
  float g;
  int32_t r;
  float c;
  float sharp;
};
constexpr TStrengthArgs kStrengthArgs[3] = {
    {10, 0.3f, 3, 0.03f, 0.1f},
    {7, 0.2f, 2, 0.022f, 0.07f},
    {5, 0.1f, 1, 0.015f, 0.05f},
};

struct TOracleArgs : TStrengthArgs {
  int32_t Index;  // the strength index
  uint8_t Range;
  bool Selection;
  TRect& Sel;  // the selection; the stretch moves it
};

struct TCommandRow {
  const char* Name;
  const char* Caption;
  const char* Hint;  // "" where it is the caption
  const char* Menu;
  const char* Button;  // "" for none
  TExpect Expect;
  std::function<void(TBitmap&, TOracleArgs&)> Run;
};

using O = TOracleArgs;
void Coded(TBitmap& B, NeighbourEffectCode Code, int32_t Amount, uint8_t Range) {
  TBitmap result;
  NeighbourhoodEffect(B, NeighbourKernel, Code, Amount, Range, result, {});
  B.Assign(&result);
}
void Emphasis(TBitmap& B, NeighbourEffectCode Code, int32_t Amount, uint8_t Range) {
  TBitmap result;
  ChannelEmphasis(B, NeighbourKernel, Code, Amount, Range, result, {});
  B.Assign(&result);
}
// The view kinds' depth: width x s div 60.
float KeystoneDepth(const TBitmap& B, const O& o) { return static_cast<float>(B.Width() * o.s / 60); }
void ExpectedPattern(TBitmap& B, int32_t Pattern, int32_t Strength) {
  static const TFrame1 sprites;
  ::ExpectedPattern(B, Pattern, Strength, sprites);
}

// Every effect command and its submenus, in menu order, with the routine
// each must reach (an engine's code, not its kind, for the coded ones).
const std::vector<TCommandRow>& CommandRows() {
  static const std::vector<TCommandRow> rows = {
      {"N30", "回転", "", "Edit1", "ToolButton27", exSubmenu, nullptr},
      {"frip_rl", "左右反転", "", "N30", "", exLocal, [](TBitmap& b, O&) { FlipBitmap(b, true, {}); }},
      {"frip_tb", "上下反転", "", "N30", "", exLocal, [](TBitmap& b, O&) { FlipBitmap(b, false, {}); }},
      {"rotate_p", "９０度右回転", "", "N30", "", exLocal,
       [](TBitmap& b, O& o) {
         const int32_t w = b.Width(), h = b.Height();
         RotateBitmap90(b, true, {});
         if (o.Selection) ResampleLanczosQuiet(b, w, h);
       }},
      {"rotate_m", "９０度左回転", "", "N30", "", exLocal,
       [](TBitmap& b, O& o) {
         const int32_t w = b.Width(), h = b.Height();
         RotateBitmap90(b, false, {});
         if (o.Selection) ResampleLanczosQuiet(b, w, h);
       }},
      {"N48", "クロップ", "周囲の不要な背景部分を除去", "Edit1", "ToolButton60", exWholeEnds, [](TBitmap& b, O&) { AutoCrop(b, {}); }},
      {"ef1", "くっきり鮮やか", "", "effect1", "kubtn", exLocal, [](TBitmap& b, O& o) { Coded(b, 6, o.s, o.Range); }},
      {"sharp", "シャープ", "", "effect1", "sharpbtn", exLocal,
       [](TBitmap& b, O& o) { LaplaceSharpen(b, o.Range, {}, o.sharp); }},
      {"ef10", "フォーカス", "", "effect1", "heikinbtn", exLocal,
       [](TBitmap& b, O& o) { Focus(b, o.Range, {}, static_cast<float>(o.s)); }},
      {"enedge", "エッジ強調", "", "effect1", "ToolButton49", exLocal,
       [](TBitmap& b, O& o) { EdgeEnhance5x5(b, o.s, o.Range); }},
      {"N74", "アンシャープマスク", "", "effect1", "ToolButton6", exLocal,
       [](TBitmap& b, O& o) { UnsharpMaskSmooth(b, o.s, o.Range, {}); }},
      {"blur", "ぼかし", "", "effect1", "blurbtn", exLocal, [](TBitmap& b, O& o) { Coded(b, 0, o.s, o.Range); }},
      {"mos", "暗部のぼかし", "", "effect1", "mosbtn", exLocal, [](TBitmap& b, O& o) { Coded(b, 14, o.s, o.Range); }},
      {"ef8", "ソフト", "", "effect1", "bobtn", exLocal, [](TBitmap& b, O& o) { SoftBlend(b, o.s, o.Range, {}); }},
      {"HUDE2", "平滑化", "スムーズ", "effect1", "ToolButton62", exLocal,
       [](TBitmap& b, O& o) { DirectionalSmooth(b, o.s, o.Range, {}); }},
      {"ef15", "メディアン（ 3 x 3 ）", "", "effect1", "ToolButton37", exLocal,
       [](TBitmap& b, O& o) { MedianFilter(b, o.s, 1, o.Range, {}); }},
      {"median5", "メディアン（ 5 x 5 ）", "", "effect1", "ToolButton46", exLocal,
       [](TBitmap& b, O& o) { MedianFilter(b, o.s, 2, o.Range, {}); }},
      {"ef12", "モノトーン", "", "effect1", "monobtn", exLocal, [](TBitmap& b, O& o) { Coded(b, 5, o.s, o.Range); }},
      {"kage", "ジャギ低減", "ジャギを減らす", "effect1", "ToolButton36", exLocal,
       [](TBitmap& b, O& o) { ReduceJaggies(b, o.s, o.Range, {}); }},
      {"anti", "ジャギ低減 その２", "", "effect1", "ToolButton47", exLocal,
       [](TBitmap& b, O& o) { ReduceJaggiesOnEdges(b, o.s, o.Range, {}); }},
      {"ef11", "昼", "", "effect1", "brbtn", exLocal, [](TBitmap& b, O& o) { Coded(b, 4, o.s, o.Range); }},
      {"ef9", "夜", "", "effect1", "yorubtn", exLocal, [](TBitmap& b, O& o) { Coded(b, 3, o.s, o.Range); }},
      {"cembos", "陰影", "", "effect1", "ToolButton48", exLocal,
       [](TBitmap& b, O& o) { ShadeRelief(b, o.s, 0, o.Range, {}); }},
      {"N6", "光", "", "effect1", "ToolButton64", exSubmenu, nullptr},
      {"ef2", "レッド", "", "N6", "", exLocal, [](TBitmap& b, O& o) { Coded(b, 8, o.s, o.Range); }},
      {"ef3", "グリーン", "", "N6", "", exLocal, [](TBitmap& b, O& o) { Coded(b, 9, o.s, o.Range); }},
      {"ef4", "ブルー", "", "N6", "", exLocal, [](TBitmap& b, O& o) { Coded(b, 10, o.s, o.Range); }},
      {"ef5", "イエロー", "", "N6", "", exLocal, [](TBitmap& b, O& o) { Coded(b, 13, o.s, o.Range); }},
      {"ef6", "ピンク", "", "N6", "", exLocal, [](TBitmap& b, O& o) { Coded(b, 12, o.s, o.Range); }},
      {"ef7", "アクア", "", "N6", "", exLocal, [](TBitmap& b, O& o) { Coded(b, 11, o.s, o.Range); }},
      {"N20", "照明", "照明　上下左右から光を照らす", "effect1", "ToolButton61", exSubmenu, nullptr},
      {"N22", "上から", "", "N20", "", exLocal, [](TBitmap& b, O& o) { DirectionalLight(b, o.s, 1, o.Range, {}); }},
      {"N23", "下から", "", "N20", "", exLocal, [](TBitmap& b, O& o) { DirectionalLight(b, o.s, 3, o.Range, {}); }},
      {"N24", "左から", "", "N20", "", exLocal, [](TBitmap& b, O& o) { DirectionalLight(b, o.s, 0, o.Range, {}); }},
      {"N25", "右から", "", "N20", "", exLocal, [](TBitmap& b, O& o) { DirectionalLight(b, o.s, 2, o.Range, {}); }},
      {"N21", "闇", "闇　上下左右から暗くする", "effect1", "ToolButton63", exSubmenu, nullptr},
      {"N26", "上から", "", "N21", "", exLocal, [](TBitmap& b, O& o) { DirectionalDark(b, o.s, 1, o.Range, {}); }},
      {"N27", "下から", "", "N21", "", exLocal, [](TBitmap& b, O& o) { DirectionalDark(b, o.s, 3, o.Range, {}); }},
      {"N28", "左から", "", "N21", "", exLocal, [](TBitmap& b, O& o) { DirectionalDark(b, o.s, 0, o.Range, {}); }},
      {"N29", "右から", "", "N21", "", exLocal, [](TBitmap& b, O& o) { DirectionalDark(b, o.s, 2, o.Range, {}); }},
      {"imeji1", "パターン", "イメージ", "effect1", "", exSubmenu, nullptr},
      {"ef13", "雪", "雪が降る", "imeji1", "ToolButton66", exWholeEnds,
       [](TBitmap& b, O& o) { ExpectedPattern(b, 0, o.Index); }},
      {"rain", "雨", "", "imeji1", "ToolButton67", exWholeEnds,
       [](TBitmap& b, O& o) { ExpectedPattern(b, 2, o.Index); }},
      {"sand", "白砂", "", "imeji1", "ToolButton68", exLocal, [](TBitmap& b, O& o) { Coded(b, 19, o.s, o.Range); }},
      {"sandx", "黒砂", "", "imeji1", "ToolButton69", exLocal, [](TBitmap& b, O& o) { Coded(b, 20, o.s, o.Range); }},
      {"N32", "ディザ模様", "ディザタッチ", "imeji1", "ToolButton70", exLocal,
       [](TBitmap& b, O& o) { DitherPattern(b, o.s, o.Range, {}); }},
      {"N60", "横縞", "", "imeji1", "ToolButton71", exLocal,
       [](TBitmap& b, O& o) { HorizontalStripes(b, o.s, o.Range, {}); }},
      {"N36", "イメージ", "筆", "effect1", "", exSubmenu, nullptr},
      {"oil", "油絵", "", "N36", "ToolButton72", exLocal, [](TBitmap& b, O& o) { OilPaint(b, o.r, o.Range, {}); }},
      {"N210", "油絵2", "", "N36", "ToolButton73", exLocal, [](TBitmap& b, O& o) { OilPaint2(b, o.r, o.Range, {}); }},
      {"N65", "水彩", "", "N36", "ToolButton74", exLocal, [](TBitmap& b, O& o) { Watercolor(b, o.s, o.Range, {}); }},
      {"dd1", "点描画", "点描", "N36", "ToolButton82", exLocal,
       [](TBitmap& b, O& o) { Pointillism(b, o.s, o.Range, {}, 1); }},
      {"N61", "線画", "", "N36", "ToolButton75", exLocal, [](TBitmap& b, O& o) { LineDrawing(b, o.s, o.Range, {}); }},
      {"N35", "ベタ筆", "ベタ塗り", "N36", "ToolButton76", exLocal,
       [](TBitmap& b, O& o) { FlatBrush(b, o.s, o.Range, {}, 0); }},
      {"N39", "ベタ筆2", "", "N36", "ToolButton77", exLocal,
       [](TBitmap& b, O& o) { FlatBrushDominant(b, o.s, o.Range, {}, 0); }},
      {"N66", "滲み筆", "", "N36", "ToolButton78", exLocal, [](TBitmap& b, O& o) { BleedBrush(b, o.s, o.Range, {}, 0); }},
      {"fat", "太筆", "", "N36", "ToolButton79", exLocal, [](TBitmap& b, O& o) { FatBrush(b, o.s, o.Range, {}); }},
      {"thin", "細筆", "", "N36", "ToolButton80", exLocal, [](TBitmap& b, O& o) { ThinBrush(b, o.s, o.Range, {}); }},
      {"N40", "朧", "朧筆", "N36", "ToolButton81", exLocal,
       [](TBitmap& b, O& o) { FlatBrushDominant(b, o.s, o.Range, {}, 1); }},
      {"N62", "泡", "", "N36", "ToolButton88", exLocal, [](TBitmap& b, O& o) { Bubbles(b, o.s, o.Range, {}); }},
      {"N63", "飾り", "", "N36", "ToolButton89", exLocal,
       // s div 3 passes.
       [](TBitmap& b, O& o) {
         for (int32_t i = 0; i < o.s / 3; ++i) Ornament(b, o.s, o.Range, {});
       }},
      {"N64", "浮き彫り", "", "N36", "ToolButton90", exLocal, [](TBitmap& b, O& o) { ReliefEffect(b, o.s, o.Range, {}); }},
      {"hude1", "かすれ", "", "N36", "ToolButton91", exLocal,
       [](TBitmap& b, O& o) { BleedBrush(b, o.s, o.Range, {}, 1); }},
      {"N41", "特殊効果", "", "effect1", "", exSubmenu, nullptr},
      {"zanzo", "残像", "", "N41", "ToolButton92", exLocal, [](TBitmap& b, O& o) { Afterimage(b, o.s, o.Range, {}); }},
      {"N43", "自動補整", "色彩の自動補整", "color1", "ToolButton56", exSubmenu, nullptr},
      {"N45", "明るさの自動調整", "明るさの自動補整", "N43", "", exLocal, [](TBitmap& b, O& o) { AutoAdjust(b, {}, 0, o.c); }},
      {"N44", "彩度の自動調整", "彩度の自動補整", "N43", "", exLocal, [](TBitmap& b, O& o) { AutoAdjust(b, {}, 1, o.c); }},
      {"brplus", "輝度  　+", "", "color1", "ToolButton12", exLocal,
       [](TBitmap& b, O& o) { AdjustBrightness(b, o.s, o.Range, {}); }},
      {"brmi", "輝度  　-", "", "color1", "ToolButton13", exLocal,
       [](TBitmap& b, O& o) { AdjustBrightness(b, -o.s, o.Range, {}); }},
      {"lumi", "明度　　+", "", "color1", "lumibtn", exLocal,
       [](TBitmap& b, O& o) { AdjustLightness(b, o.s, o.Range, {}); }},
      {"lumim", "明度  　-", "", "color1", "lumimbtn", exLocal,
       [](TBitmap& b, O& o) { AdjustLightness(b, -o.s, o.Range, {}); }},
      {"hilight", "ハイライト", "", "color1", "ToolButton14", exLocal,
       [](TBitmap& b, O& o) { HighlightContrast(b, o.s, o.Range, {}); }},
      {"shadow", "シャドウ", "", "color1", "ToolButton15", exLocal,
       [](TBitmap& b, O& o) { ShadowContrast(b, o.s, o.Range, {}); }},
      {"ganmap", "ガンマ      +", "", "color1", "ganmapbtn", exLocal,
       [](TBitmap& b, O& o) { AdjustGamma(b, o.Range, {}, 1.0f + o.g); }},
      {"ganmam", "ガンマ      -", "", "color1", "ganmambtn", exLocal,
       [](TBitmap& b, O& o) { AdjustGamma(b, o.Range, {}, 1.0f - o.g); }},
      {"contplus", "コントラスト +", "コントラスト＋", "color1", "ToolButton16", exLocal,
       [](TBitmap& b, O& o) { AdjustContrast(b, o.s, o.Range, {}); }},
      {"contmi", "コントラスト -", "コントラスト－", "color1", "ToolButton17", exLocal,
       [](TBitmap& b, O& o) { AdjustContrast(b, -o.s, o.Range, {}); }},
      {"saiplus", "彩度        +", "彩度 +", "color1", "ToolButton18", exLocal,
       [](TBitmap& b, O& o) { MatrixSaturation(b, o.Range, {}, 3.0L * o.s); }},
      {"saimi", "彩度        -", "彩度 －", "color1", "ToolButton19", exLocal,
       [](TBitmap& b, O& o) { MatrixSaturation(b, o.Range, {}, -3.0L * o.s); }},
      {"gray", "グレイスケール", "", "color1", "ToolButton23", exLocal,
       [](TBitmap& b, O&) { ToGray8(b, {}); b.SetPixelFormat(pf24bit); }},
      {"N50", "色の強調", "", "color1", "emredbtn", exSubmenu, nullptr},
      {"emred", "赤を強調", "", "N50", "", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 16, o.s, o.Range); }},
      {"emblue", "青を強調", "", "N50", "", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 18, o.s, o.Range); }},
      {"emgreen", "緑を強調", "", "N50", "", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 17, o.s, o.Range); }},
      {"N55", "色の減少", "", "color1", "embluebtn", exSubmenu, nullptr},
      {"N57", "赤を減少", "", "N55", "", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 16, -o.s, o.Range); }},
      {"N58", "緑を減少", "", "N55", "", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 17, -o.s, o.Range); }},
      {"N59", "青を減少", "", "N55", "", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 18, -o.s, o.Range); }},
      {"N52", "色の入れ替え", "", "color1", "emgreenbtn", exSubmenu, nullptr},
      {"N53", "赤と緑", "", "N52", "", exLocal, [](TBitmap& b, O& o) { SwapChannels(b, 0, o.Range, {}); }},
      {"N54", "赤と青", "", "N52", "", exLocal, [](TBitmap& b, O& o) { SwapChannels(b, 1, o.Range, {}); }},
      {"N56", "緑と青", "", "N52", "", exLocal, [](TBitmap& b, O& o) { SwapChannels(b, 2, o.Range, {}); }},
      {"clp", "クローズアップ", "", "N19", "ToolButton51", exCloseUp,
       [](TBitmap& b, O& o) {
         TRect band = Rect(o.Sel.Left, 0, o.Sel.Right, b.Height());
         CloseUp(b, o.s, band, {}, false);
       }},
      {"upview", "見上げ", "", "N19", "ToolButton52", exWholeEnds,
       [](TBitmap& b, O& o) { KeystoneWarp(b, 0xFFFFFF, false, KeystoneDepth(b, o)); }},
      {"downview", "見下ろし", "", "N19", "ToolButton53", exWholeEnds,
       [](TBitmap& b, O& o) {
         FlipBitmap(b, false, {});
         KeystoneWarp(b, 0xFFFFFF, false, KeystoneDepth(b, o));
         FlipBitmap(b, false, {});
       }},
      {"N31", "選択範囲の圧縮・伸張", "", "N19", "ToolButton31", exSubmenu, nullptr},
      {"evert", "縦に伸張", "", "N31", "", exStretch,
       [](TBitmap& b, O& o) { StretchSelectionVert(b, o.s, {}, true, o.Sel); }},
      {"ivert", "縦に圧縮", "", "N31", "", exStretch,
       [](TBitmap& b, O& o) { StretchSelectionVert(b, -o.s, {}, true, o.Sel); }},
      {"ehor", "横に伸張", "", "N31", "", exStretch,
       [](TBitmap& b, O& o) { StretchSelectionHorz(b, o.s, {}, true, o.Sel); }},
      {"ihor", "横に圧縮", "", "N31", "", exStretch,
       [](TBitmap& b, O& o) { StretchSelectionHorz(b, -o.s, {}, true, o.Sel); }},
  };
  return rows;
}

// The menus that hold the effect commands.
struct TMenuRow {
  const char* Name;
  const char* Caption;
  const char* Hint;
};
constexpr TMenuRow kEffectMenus[] = {
    {"Edit1", "編集(&E)", ""},
    {"effect1", "エフェクト(&H)", ""},
    {"color1", "色の調整(&C)", "色の強調(&C)"},
    {"N19", "変形(&T)", ""},
};

// Each command stands in its menu, in order, with its caption, its hint as
// tool tip and status text, no shortcut and its tool button (a submenu's
// drops the submenu down); Undo and the strength keys have their shortcuts.
TEST_F(FormTest, EffectCommandsHaveTheirCaptionsHintsMenusAndButtons) {
  TForm1 form;
  for (const TMenuRow& m : kEffectMenus) {
    SCOPED_TRACE(m.Name);
    ASSERT_NE(form.Menu(m.Name), nullptr);
    EXPECT_EQ(form.Menu(m.Name)->menuAction()->text().toStdString(), m.Caption);
    EXPECT_EQ(form.Menu(m.Name)->menuAction()->statusTip().toStdString(), *m.Hint ? m.Hint : m.Caption);
  }
  std::map<std::string, std::vector<std::string>> items;
  for (const TCommandRow& row : CommandRows()) {
    SCOPED_TRACE(row.Name);
    items[row.Menu].push_back(row.Name);
    QAction* action = form.Action(row.Name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text().toStdString(), row.Caption);
    const std::string hint = *row.Hint ? row.Hint : row.Caption;
    EXPECT_EQ(action->toolTip().toStdString(), hint);
    EXPECT_EQ(action->statusTip().toStdString(), hint);
    EXPECT_TRUE(action->shortcut().isEmpty());
    if (row.Expect == exSubmenu) {
      EXPECT_EQ(action->menu<QMenu*>(), form.Menu(row.Name));
    }
    if (!*row.Button) continue;
    QToolButton* button = form.Button(row.Button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->defaultAction(), action);
    EXPECT_FALSE(button->icon().isNull());
    if (row.Expect == exSubmenu) {
      EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    }
  }
  for (const auto& [menu, names] : items) {
    SCOPED_TRACE(menu);
    // The menu's items in order, separators aside; of the Edit menu, which
    // holds other commands besides, only these.
    std::vector<std::string> actual;
    for (QAction* a : form.Menu(menu)->actions()) {
      const std::string name = a->objectName().toStdString();
      if (a->isSeparator() || (menu == "Edit1" && std::find(names.begin(), names.end(), name) == names.end())) continue;
      actual.push_back(name);
    }
    EXPECT_EQ(actual, names);
  }
  EXPECT_EQ(form.undoitem->text().toStdString(), "アンドゥ");
  EXPECT_EQ(form.undoitem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(form.undobtn->defaultAction(), form.undoitem);
  EXPECT_EQ(form.Action("Action1")->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(form.Action("Action2")->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(form.Action("Action3")->shortcut(), QKeySequence(Qt::Key_F3));
}

// A 40 x 30 picture of smooth ramps, partly inside each test range.
std::unique_ptr<TBitmap> WalkPicture() {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(40, 30);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      uint8_t* p = b->ScanLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(20 + 5 * x + y);
      p[1] = static_cast<uint8_t>(60 + 4 * y + x);
      p[2] = static_cast<uint8_t>(200 - 3 * x - 2 * y);
    }
  return b;
}

void DrawFrame(TBitmap& B, TPoint Anchor, TPoint Corner) {
  B.Canvas().Pen().Style = psDot;
  B.Canvas().Pen().Mode = pmNotXor;
  B.Canvas().Polygon({Anchor, Point(Corner.X, Anchor.Y), Corner, Point(Anchor.X, Corner.Y)});
}

void CopyRows(TBitmap& To, int32_t ToX, int32_t ToY, const TBitmap& From, int32_t FromX, int32_t FromY, int32_t W,
              int32_t H) {
  for (int32_t y = 0; y < H; ++y)
    std::memcpy(To.ScanLine(ToY + y) + 3 * ToX, From.ScanLine(FromY + y) + 3 * FromX, static_cast<size_t>(3 * W));
}

// Every effect command of the window's table has its row, and each reaches
// its routine with the right arguments, at every strength, with and without
// an application range and a selection: local kinds change the selection
// alone and keep the frame, whole-picture kinds end it, the selection-only
// commands do nothing without one (even enabled), the stretch moves the
// frame to the new block; Undo then gives back the picture exactly. The
// kinds that draw random numbers (sand, dither, dots, snow and rain) give
// exactly their routine's pixels from the seed the test holds.
TEST_F(FormTest, EveryEffectCommandReachesItsRoutine) {
  std::map<std::string, const TCommandRow*> byName;
  for (const TCommandRow& row : CommandRows()) byName[row.Name] = &row;
  for (const TCommandBinding& binding : CommandBindings()) {
    const bool effect = binding.Runner == crEffect || binding.Runner == crCoded || binding.Runner == crPattern ||
                        binding.Runner == crSelectionEffect;
    EXPECT_EQ(effect, byName.count(binding.Name) == 1 && byName[binding.Name]->Expect != exSubmenu) << binding.Name;
  }

  struct Case {
    int32_t strength;
    uint8_t range;
    bool selection;
  };
  const Case cases[] = {
      {0, 0x00, false},  // "大", every pixel, the whole picture
      {1, 0x21, true},   // "中", bright and greenish, a selection
      {2, 0x12, false},  // "小", dark and reddish
      {2, 0x30, true},   // "小", bluish, a selection
  };
  const TPoint anchor = Point(25, 19), corner = Point(12, 10);
  const TRect kSel = Rect(12, 10, 26, 20);
  const auto original = WalkPicture();
  TForm1 form;
  for (const Case& c : cases) {
    const std::string what = "strength " + std::to_string(c.strength) + ", range " + std::to_string(c.range) +
                             (c.selection ? ", a selection" : "");
    // A range takes some pixels of the selection and leaves others.
    if (c.range != 0) {
      int32_t taken = 0;
      for (int32_t y = kSel.Top; y < kSel.Bottom; ++y)
        for (int32_t x = kSel.Left; x < kSel.Right; ++x) taken += PixelInRange(original->ScanLine(y) + 3 * x, c.range);
      EXPECT_GT(taken, 0) << what;
      EXPECT_LT(taken, kSel.Width() * kSel.Height()) << what;
    }
    form.Combo->setCurrentIndex(c.strength);
    form.Document.ApplyRange = c.range;
    for (const TCommandRow& row : CommandRows()) {
      if (row.Expect == exSubmenu) continue;
      SCOPED_TRACE(std::string(row.Name) + ", " + what);
      form.Document.AssignDocument(WalkPicture());
      form.EnableImageCommands();
      if (c.selection) form.Document.SetSelection(anchor, corner);
      // The selection-only commands are enabled even without a selection:
      // the command itself must refuse.
      form.EnableSelectionCommands();
      const auto before = Pixels(*form.Document.Image());

      TBitmap expected;
      expected.Assign(original.get());
      TRect sel = kSel;
      TOracleArgs args{kStrengthArgs[c.strength], c.strength, c.range, c.selection, sel};
      bool ends = false, nothing = false;
      switch (row.Expect) {
        case exSubmenu:
          break;
        case exLocal: {
          TBitmap part;
          part.SetPixelFormat(pf24bit);
          const TRect area = c.selection ? kSel : Rect(0, 0, 40, 30);
          part.SetSize(area.Width(), area.Height());
          CopyRows(part, 0, 0, expected, area.Left, area.Top, part.Width(), part.Height());
          {
            THeldSeed seed(2024);
            row.Run(part, args);
          }
          if (c.selection) {
            CopyRows(expected, area.Left, area.Top, part, 0, 0, part.Width(), part.Height());
            DrawFrame(expected, anchor, corner);
          } else {
            expected.Assign(&part);
          }
          break;
        }
        case exWholeEnds: {
          THeldSeed seed(2024);
          row.Run(expected, args);
          ends = true;
          break;
        }
        case exCloseUp:
          nothing = !c.selection;
          if (c.selection) row.Run(expected, args);
          ends = true;
          break;
        case exStretch:
          nothing = !c.selection;
          if (c.selection) {
            row.Run(expected, args);
            DrawFrame(expected, Point(sel.Left, sel.Top), Point(sel.Right - 1, sel.Bottom - 1));
          }
          break;
      }
      {
        THeldSeed seed(2024);
        form.Action(row.Name)->trigger();
      }

      const auto after = Pixels(*form.Document.Image());
      if (nothing) {
        EXPECT_EQ(after, before);
        EXPECT_EQ(form.Document.FUndoTop, -1);
        EXPECT_FALSE(form.Document.Modified);
        continue;
      }
      EXPECT_EQ(form.Document.FUndoTop, 0);
      EXPECT_TRUE(form.Document.Modified);
      EXPECT_EQ(form.Document.Image()->PixelFormat(), pf24bit);
      EXPECT_EQ(form.Document.FHasSelection, c.selection && !ends);
      EXPECT_EQ(form.Document.Image()->Width(), expected.Width());
      EXPECT_EQ(form.Document.Image()->Height(), expected.Height());
      EXPECT_EQ(after, Pixels(expected));
      if (form.Document.FHasSelection) {
        EXPECT_EQ(form.Document.FSelRect, sel);
        if (row.Expect == exStretch) {
          EXPECT_NE(sel, kSel);
          EXPECT_EQ(form.Document.FBandAnchor, Point(sel.Left, sel.Top));
          EXPECT_EQ(form.Document.FBandCorner, Point(sel.Right - 1, sel.Bottom - 1));
        } else {
          EXPECT_EQ(form.Document.FBandAnchor, anchor);
          EXPECT_EQ(form.Document.FBandCorner, corner);
        }
      }
      form.Action("undoitem")->trigger();
      EXPECT_EQ(Pixels(*form.Document.Image()), Pixels(*original));
      EXPECT_FALSE(form.Document.FHasSelection);
    }
  }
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
      {"a 3 x 3 effect", [](TGuardWindow& w) { w.Form.Action("blur")->trigger(); }},
      {"snow", [](TGuardWindow& w) { w.Form.Button("ToolButton66")->click(); }},
      {"stretch the selection", [](TGuardWindow& w) { w.Form.Action("evert")->trigger(); }},
      {"crop", [](TGuardWindow& w) { w.Form.Action("N48")->trigger(); }},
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
