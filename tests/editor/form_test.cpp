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

// Every row of the command table becomes what it names: an action of its
// name, caption, hints and shortcut in its menu, its tool button (with a
// picture; a submenu's drops the submenu down), a separator, or a control,
// each menu and tool bar in the order of the rows.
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
// The binding table walked: every effect command from its action.

// What a command is expected to do with the picture and the selection.
enum TExpect {
  exLocal,       // the routine on the selection (or the whole picture), frame kept
  exWholeEnds,   // the routine on the whole picture; the selection ends
  exCloseUp,     // only with a selection: the close-up of its columns, which ends it
  exStretch,     // only with a selection: the whole picture, the frame moved to the new block
  exLoose,       // chance decides the pixels: only where they may change is checked
  exLooseWhole,  // the same on the whole picture, ending the selection
};

struct TOracleArgs {
  uint8_t Range;
  bool Selection;
  TRect& Sel;  // the selection; the stretch moves it
};

// The routine each command must reach, with its arguments written out for
// the strength "中" (s = 7, g = 0.2, r = 2, c = 0.022) from the command
// descriptions, not from the runner's tables.
struct TOracle {
  const char* Name;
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

const std::vector<TOracle>& Oracles() {
  static const std::vector<TOracle> oracles = {
      // Edit menu.
      {"frip_rl", exLocal, [](TBitmap& b, O&) { FlipBitmap(b, true, {}); }},
      {"frip_tb", exLocal, [](TBitmap& b, O&) { FlipBitmap(b, false, {}); }},
      {"rotate_p", exLocal,
       [](TBitmap& b, O& o) {
         const int32_t w = b.Width(), h = b.Height();
         RotateBitmap90(b, true, {});
         if (o.Selection) ResampleLanczosQuiet(b, w, h);
       }},
      {"rotate_m", exLocal,
       [](TBitmap& b, O& o) {
         const int32_t w = b.Width(), h = b.Height();
         RotateBitmap90(b, false, {});
         if (o.Selection) ResampleLanczosQuiet(b, w, h);
       }},
      {"N48", exWholeEnds, [](TBitmap& b, O&) { AutoCrop(b, {}); }},
      // Effect menu.
      {"ef1", exLocal, [](TBitmap& b, O& o) { Coded(b, 6, 7, o.Range); }},
      {"sharp", exLocal, [](TBitmap& b, O& o) { LaplaceSharpen(b, o.Range, {}, 0.07f); }},
      {"ef10", exLocal, [](TBitmap& b, O& o) { Focus(b, o.Range, {}, 7.0f); }},
      {"enedge", exLocal, [](TBitmap& b, O& o) { EdgeEnhance5x5(b, 7, o.Range); }},
      {"N74", exLocal, [](TBitmap& b, O& o) { UnsharpMaskSmooth(b, 7, o.Range, {}); }},
      {"blur", exLocal, [](TBitmap& b, O& o) { Coded(b, 0, 7, o.Range); }},
      {"mos", exLocal, [](TBitmap& b, O& o) { Coded(b, 14, 7, o.Range); }},
      {"ef8", exLocal, [](TBitmap& b, O& o) { SoftBlend(b, 7, o.Range, {}); }},
      {"HUDE2", exLocal, [](TBitmap& b, O& o) { DirectionalSmooth(b, 7, o.Range, {}); }},
      {"ef15", exLocal, [](TBitmap& b, O& o) { MedianFilter(b, 7, 1, o.Range, {}); }},
      {"median5", exLocal, [](TBitmap& b, O& o) { MedianFilter(b, 7, 2, o.Range, {}); }},
      {"ef12", exLocal, [](TBitmap& b, O& o) { Coded(b, 5, 7, o.Range); }},
      {"kage", exLocal, [](TBitmap& b, O& o) { ReduceJaggies(b, 7, o.Range, {}); }},
      {"anti", exLocal, [](TBitmap& b, O& o) { ReduceJaggiesOnEdges(b, 7, o.Range, {}); }},
      {"ef11", exLocal, [](TBitmap& b, O& o) { Coded(b, 4, 7, o.Range); }},
      {"ef9", exLocal, [](TBitmap& b, O& o) { Coded(b, 3, 7, o.Range); }},
      {"cembos", exLocal, [](TBitmap& b, O& o) { ShadeRelief(b, 7, 0, o.Range, {}); }},
      {"ef2", exLocal, [](TBitmap& b, O& o) { Coded(b, 8, 7, o.Range); }},
      {"ef3", exLocal, [](TBitmap& b, O& o) { Coded(b, 9, 7, o.Range); }},
      {"ef4", exLocal, [](TBitmap& b, O& o) { Coded(b, 10, 7, o.Range); }},
      {"ef5", exLocal, [](TBitmap& b, O& o) { Coded(b, 13, 7, o.Range); }},
      {"ef6", exLocal, [](TBitmap& b, O& o) { Coded(b, 12, 7, o.Range); }},
      {"ef7", exLocal, [](TBitmap& b, O& o) { Coded(b, 11, 7, o.Range); }},
      {"N22", exLocal, [](TBitmap& b, O& o) { DirectionalLight(b, 7, 1, o.Range, {}); }},
      {"N23", exLocal, [](TBitmap& b, O& o) { DirectionalLight(b, 7, 3, o.Range, {}); }},
      {"N24", exLocal, [](TBitmap& b, O& o) { DirectionalLight(b, 7, 0, o.Range, {}); }},
      {"N25", exLocal, [](TBitmap& b, O& o) { DirectionalLight(b, 7, 2, o.Range, {}); }},
      {"N26", exLocal, [](TBitmap& b, O& o) { DirectionalDark(b, 7, 1, o.Range, {}); }},
      {"N27", exLocal, [](TBitmap& b, O& o) { DirectionalDark(b, 7, 3, o.Range, {}); }},
      {"N28", exLocal, [](TBitmap& b, O& o) { DirectionalDark(b, 7, 0, o.Range, {}); }},
      {"N29", exLocal, [](TBitmap& b, O& o) { DirectionalDark(b, 7, 2, o.Range, {}); }},
      {"ef13", exLooseWhole, nullptr},
      {"rain", exLooseWhole, nullptr},
      {"sand", exLoose, nullptr},
      {"sandx", exLocal, [](TBitmap& b, O& o) { Coded(b, 20, 7, o.Range); }},
      {"N32", exLocal, [](TBitmap& b, O& o) { DitherPattern(b, 7, o.Range, {}); }},
      {"N60", exLocal, [](TBitmap& b, O& o) { HorizontalStripes(b, 7, o.Range, {}); }},
      {"oil", exLocal, [](TBitmap& b, O& o) { OilPaint(b, 2, o.Range, {}); }},
      {"N210", exLocal, [](TBitmap& b, O& o) { OilPaint2(b, 2, o.Range, {}); }},
      {"N65", exLocal, [](TBitmap& b, O& o) { Watercolor(b, 7, o.Range, {}); }},
      {"dd1", exLoose, nullptr},
      {"N61", exLocal, [](TBitmap& b, O& o) { LineDrawing(b, 7, o.Range, {}); }},
      {"N35", exLocal, [](TBitmap& b, O& o) { FlatBrush(b, 7, o.Range, {}, 0); }},
      {"N39", exLocal, [](TBitmap& b, O& o) { FlatBrushDominant(b, 7, o.Range, {}, 0); }},
      {"N66", exLocal, [](TBitmap& b, O& o) { BleedBrush(b, 7, o.Range, {}, 0); }},
      {"fat", exLocal, [](TBitmap& b, O& o) { FatBrush(b, 7, o.Range, {}); }},
      {"thin", exLocal, [](TBitmap& b, O& o) { ThinBrush(b, 7, o.Range, {}); }},
      {"N40", exLocal, [](TBitmap& b, O& o) { FlatBrushDominant(b, 7, o.Range, {}, 1); }},
      {"N62", exLocal, [](TBitmap& b, O& o) { Bubbles(b, 7, o.Range, {}); }},
      // 7 div 3 = 2 passes.
      {"N63", exLocal,
       [](TBitmap& b, O& o) {
         Ornament(b, 7, o.Range, {});
         Ornament(b, 7, o.Range, {});
       }},
      {"N64", exLocal, [](TBitmap& b, O& o) { ReliefEffect(b, 7, o.Range, {}); }},
      {"hude1", exLocal, [](TBitmap& b, O& o) { BleedBrush(b, 7, o.Range, {}, 1); }},
      {"zanzo", exLocal, [](TBitmap& b, O& o) { Afterimage(b, 7, o.Range, {}); }},
      // Colour menu.
      {"N45", exLocal, [](TBitmap& b, O&) { AutoAdjust(b, {}, 0, 0.022f); }},
      {"N44", exLocal, [](TBitmap& b, O&) { AutoAdjust(b, {}, 1, 0.022f); }},
      {"brplus", exLocal, [](TBitmap& b, O& o) { AdjustBrightness(b, 7, o.Range, {}); }},
      {"brmi", exLocal, [](TBitmap& b, O& o) { AdjustBrightness(b, -7, o.Range, {}); }},
      {"lumi", exLocal, [](TBitmap& b, O& o) { AdjustLightness(b, 7, o.Range, {}); }},
      {"lumim", exLocal, [](TBitmap& b, O& o) { AdjustLightness(b, -7, o.Range, {}); }},
      {"hilight", exLocal, [](TBitmap& b, O& o) { HighlightContrast(b, 7, o.Range, {}); }},
      {"shadow", exLocal, [](TBitmap& b, O& o) { ShadowContrast(b, 7, o.Range, {}); }},
      {"ganmap", exLocal, [](TBitmap& b, O& o) { AdjustGamma(b, o.Range, {}, 1.0f + 0.2f); }},
      {"ganmam", exLocal, [](TBitmap& b, O& o) { AdjustGamma(b, o.Range, {}, 1.0f - 0.2f); }},
      {"contplus", exLocal, [](TBitmap& b, O& o) { AdjustContrast(b, 7, o.Range, {}); }},
      {"contmi", exLocal, [](TBitmap& b, O& o) { AdjustContrast(b, -7, o.Range, {}); }},
      {"saiplus", exLocal, [](TBitmap& b, O& o) { MatrixSaturation(b, o.Range, {}, 21.0L); }},
      {"saimi", exLocal, [](TBitmap& b, O& o) { MatrixSaturation(b, o.Range, {}, -21.0L); }},
      {"gray", exLocal,
       [](TBitmap& b, O&) {
         ToGray8(b, {});
         b.SetPixelFormat(pf24bit);
       }},
      {"emred", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 16, 7, o.Range); }},
      {"emblue", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 18, 7, o.Range); }},
      {"emgreen", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 17, 7, o.Range); }},
      {"N57", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 16, -7, o.Range); }},
      {"N58", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 17, -7, o.Range); }},
      {"N59", exLocal, [](TBitmap& b, O& o) { Emphasis(b, 18, -7, o.Range); }},
      {"N53", exLocal, [](TBitmap& b, O& o) { SwapChannels(b, 0, o.Range, {}); }},
      {"N54", exLocal, [](TBitmap& b, O& o) { SwapChannels(b, 1, o.Range, {}); }},
      {"N56", exLocal, [](TBitmap& b, O& o) { SwapChannels(b, 2, o.Range, {}); }},
      // Transform menu. The keystone depth is 40 x 7 div 60 = 4.
      {"clp", exCloseUp,
       [](TBitmap& b, O& o) {
         TRect band = Rect(o.Sel.Left, 0, o.Sel.Right, b.Height());
         CloseUp(b, 7, band, {}, false);
       }},
      {"upview", exWholeEnds, [](TBitmap& b, O&) { KeystoneWarp(b, 0xFFFFFF, false, 4.0f); }},
      {"downview", exWholeEnds,
       [](TBitmap& b, O&) {
         FlipBitmap(b, false, {});
         KeystoneWarp(b, 0xFFFFFF, false, 4.0f);
         FlipBitmap(b, false, {});
       }},
      {"evert", exStretch, [](TBitmap& b, O& o) { StretchSelectionVert(b, 7, {}, true, o.Sel); }},
      {"ivert", exStretch, [](TBitmap& b, O& o) { StretchSelectionVert(b, -7, {}, true, o.Sel); }},
      {"ehor", exStretch, [](TBitmap& b, O& o) { StretchSelectionHorz(b, 7, {}, true, o.Sel); }},
      {"ihor", exStretch, [](TBitmap& b, O& o) { StretchSelectionHorz(b, -7, {}, true, o.Sel); }},
  };
  return oracles;
}

// A 40 x 30 picture of smooth ramps, partly inside the test range.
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

// Every effect command of the table has its oracle, and each reaches its
// routine with the right arguments, with and without a selection: local
// kinds change the selection alone and keep the frame, whole-picture kinds
// end it, the selection-only commands do nothing without one (even
// enabled), the stretch moves the frame to the new block; Undo then gives
// back the picture exactly.
TEST_F(FormTest, EveryEffectCommandReachesItsRoutine) {
  // White sand seeds the generator from the clock: here it keeps the seed
  // each command is given, so every run of the walk is the same.
  struct TKeepSeed {
    TKeepSeed() { RandomizeKeepsSeed = true; }
    ~TKeepSeed() { RandomizeKeepsSeed = false; }
  } keepSeed;
  std::map<std::string, const TOracle*> byName;
  for (const TOracle& o : Oracles()) byName[o.Name] = &o;
  for (const TCommandBinding& row : CommandBindings()) {
    const bool effect = row.Runner == crEffect || row.Runner == crCoded || row.Runner == crPattern ||
                        row.Runner == crSelectionEffect;
    EXPECT_EQ(effect, byName.count(row.Name) == 1) << row.Name;
  }

  const uint8_t kRange = 0x21;  // bright and greenish
  const TPoint anchor = Point(25, 19), corner = Point(12, 10);
  const TRect kSel = Rect(12, 10, 26, 20);
  TForm1 form;
  form.Combo->setCurrentIndex(1);
  form.Document.ApplyRange = kRange;
  const auto original = WalkPicture();
  for (const TOracle& o : Oracles()) {
    for (bool selection : {false, true}) {
      SCOPED_TRACE(std::string(o.Name) + (selection ? " with a selection" : ""));
      form.Document.AssignDocument(WalkPicture());
      form.EnableImageCommands();
      if (selection) form.Document.SetSelection(anchor, corner);
      // The selection-only commands are enabled even without a selection:
      // the command itself must refuse.
      form.EnableSelectionCommands();
      const auto before = Pixels(*form.Document.Image());
      RandSeed = 2024;

      TBitmap expected;
      expected.Assign(original.get());
      TRect sel = kSel;
      TOracleArgs args{kRange, selection, sel};
      bool ends = false, nothing = false;
      switch (o.Expect) {
        case exLocal:
        case exLoose: {
          if (!o.Run) break;
          TBitmap part;
          part.SetPixelFormat(pf24bit);
          const TRect area = selection ? kSel : Rect(0, 0, 40, 30);
          part.SetSize(area.Right - area.Left, area.Bottom - area.Top);
          CopyRows(part, 0, 0, expected, area.Left, area.Top, part.Width(), part.Height());
          RandSeed = 2024;
          o.Run(part, args);
          if (selection) {
            CopyRows(expected, area.Left, area.Top, part, 0, 0, part.Width(), part.Height());
            DrawFrame(expected, anchor, corner);
          } else {
            expected.Assign(&part);
          }
          break;
        }
        case exWholeEnds:
        case exLooseWhole:
          if (o.Run) o.Run(expected, args);
          ends = true;
          break;
        case exCloseUp:
          nothing = !selection;
          if (selection) o.Run(expected, args);
          ends = true;
          break;
        case exStretch:
          nothing = !selection;
          if (selection) {
            o.Run(expected, args);
            DrawFrame(expected, Point(sel.Left, sel.Top), Point(sel.Right - 1, sel.Bottom - 1));
          }
          break;
      }
      RandSeed = 2024;
      form.Action(o.Name)->trigger();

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
      EXPECT_EQ(form.Document.FHasSelection, selection && !ends);
      if (o.Expect == exLoose || o.Expect == exLooseWhole) {
        EXPECT_NE(after, before);
        if (selection && o.Expect == exLoose) {
          // Outside the selection nothing changes but the frame.
          TBitmap outside;
          outside.Assign(form.Document.Image());
          CopyRows(outside, 12, 10, expected, 12, 10, 14, 10);
          TBitmap framed;
          framed.Assign(original.get());
          DrawFrame(framed, anchor, corner);
          CopyRows(framed, 12, 10, expected, 12, 10, 14, 10);
          EXPECT_EQ(Pixels(outside), Pixels(framed));
        }
      } else {
        EXPECT_EQ(form.Document.Image()->Width(), expected.Width());
        EXPECT_EQ(form.Document.Image()->Height(), expected.Height());
        EXPECT_EQ(after, Pixels(expected));
      }
      if (form.Document.FHasSelection) {
        EXPECT_EQ(form.Document.FSelRect, sel);
        if (o.Expect == exStretch) {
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
