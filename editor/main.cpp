// The editor's main window, built in code from the command tables.
#include "editor/main.h"


#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <exception>

#include "editor/Unit5.h"
#include "editor/Unit6.h"
#include "editor/application.h"
#include "editor/icons.h"
#include "editor/pattern.h"
#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "platform/qt/qtapp.h"
#include "platform/qt/qtbitmap.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtplaintext.h"
#include "platform/text.h"

TForm1* Form1 = nullptr;

namespace {

QString Q(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }
QString Q(const char* Text) { return QString::fromUtf8(Text); }

const char* HintOf(const char* Hint, const char* Caption) { return (Hint && *Hint) ? Hint : Caption; }

// A hint "short|long" gives the tool tip before the bar and the status-bar
// text after it; a hint without a bar is both.
QString ShortHint(const char* Hint) { return Q(Hint).section('|', 0, 0); }
QString LongHint(const char* Hint) {
  const QString h = Q(Hint);
  return h.contains('|') ? h.section('|', 1) : h;
}

// The action names that the menu items stand for.
const std::map<std::string, std::string>& ActionAliases() {
  static const std::map<std::string, std::string> aliases = {
      {"OpenPicture1", "Open1"},
      {"SavePicture1", "SaveAs1"},
      {"abatch", "batchitem"},
  };
  return aliases;
}

const char* const kOpenFilter =
    "すべてのファイル (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp|"
    "JPEG イメージファイル (*.jpg)|*.jpg|JPEG イメージファイル (*.jpeg)|*.jpeg|ビットマップ (*.bmp)|*.bmp";
const char* const kSaveFilter = "ビットマップ (*.bmp)|*.bmp|JPEG イメージファイル (*.jpg)|*.jpg";

// The effect runners' bar, painted plainly: a frame, the part done in the
// highlight colour and the rest in the base colour, every pixel of it
// opaque. A new position so repaints the bar's own few rows and nothing
// beneath it, where a styled bar has the picture under it painted first
// and keeps animating between positions.
class TProgressBar : public QProgressBar {
 public:
  explicit TProgressBar(QWidget* Parent) : QProgressBar(Parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect outer = rect();
    if (outer.width() < 3 || outer.height() < 3) {
      painter.fillRect(outer, palette().color(QPalette::Mid));
      return;
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    // The part done: the inner width times the share of the range, rounded
    // down; none before the bar has a value.
    const int64_t range = int64_t{maximum()} - minimum();
    const int64_t done = range > 0 ? std::clamp<int64_t>(int64_t{value()} - minimum(), 0, range) : 0;
    const int filled = range > 0 ? static_cast<int>(inner.width() * done / range) : 0;
    painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), palette().color(QPalette::Highlight));
    painter.fillRect(QRect(inner.left() + filled, inner.top(), inner.width() - filled, inner.height()),
                     palette().color(QPalette::Base));
  }
};

// The picture's scroll box. Taking or losing the keyboard focus repaints
// its frame alone: a widget repaints all of itself by default, which here
// means both scroll bars every time a menu opens over the window and
// closes again. Nor does the progress bar's showing, which asks the view
// to lay out, lay out the box: that would raise and so repaint both scroll
// bars at the start of every effect. The box follows the picture's size
// through the picture's own resize and its scroll bars' ranges, not
// through its view's layout requests.
class TScrollBox : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void focusInEvent(QFocusEvent*) override { UpdateFrame(); }
  void focusOutEvent(QFocusEvent*) override { UpdateFrame(); }
  bool viewportEvent(QEvent* Event) override {
    if (Event->type() == QEvent::LayoutRequest) return false;
    return QScrollArea::viewportEvent(Event);
  }

 private:
  // The frame's ring, less what the scroll bars cover of it: a scroll bar
  // that a repaint touches at all paints itself whole.
  void UpdateFrame() {
    const QRect outer = frameRect();
    const int w = frameWidth();
    QRegion ring = QRegion(outer) - QRegion(outer.adjusted(w, w, -w, -w));
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
      const QWidget* holder = bar->parentWidget() ? bar->parentWidget() : bar;
      if (holder->isVisible()) ring -= QRect(holder->mapTo(this, QPoint(0, 0)), holder->size());
    }
    update(ring);
  }
};

}  // namespace

int32_t ReportProgress(int16_t Position, int16_t Max, int32_t Step) {
  if (!Form1) return 0;
  return Form1->Document.ReportProgress(Position, Max, Step);
}

// ---------------------------------------------------------------------------

TImageView::TImageView(std::function<TBitmap*()> Source, QWidget* Parent) : QWidget(Parent), FSource(std::move(Source)) {
  setObjectName("Image1");
  setFixedSize(0, 0);
  // Moves are reported with or without a button down, as the hand-pan and
  // the rubber band keep their own state.
  setMouseTracking(true);
}

void TImageView::Refresh() {
  const TBitmap* bitmap = FSource ? FSource() : nullptr;
  const QSize size = bitmap ? QSize(bitmap->Width(), bitmap->Height()) : QSize(0, 0);
  if (this->size() != size) setFixedSize(size);
  update();
}

void TImageView::SetOpacity(double Value) {
  const double opacity = std::clamp(Value, 0.0, 1.0);
  if (opacity == FOpacity) return;
  FOpacity = opacity;
  update();
}

void TImageView::paintEvent(QPaintEvent* Event) {
  TBitmap* bitmap = FSource ? FSource() : nullptr;
  if (!bitmap || bitmap->Empty()) return;
  // The image wraps the bitmap's rows; it is used only inside this call.
  const QImage image = BitmapToQImage(*bitmap);
  QPainter painter(this);
  if (FOpacity < 1.0) painter.setOpacity(FOpacity);
  painter.drawImage(Event->rect().topLeft(), image, Event->rect());
}

// ---------------------------------------------------------------------------

TForm1::TForm1(QWidget* Parent, TDialogs* Dialogs) : QMainWindow(Parent), Document(*this), PictureMouse(Document, *this) {
  Form1 = this;
  FAppDir = ExeDir();
  if (Dialogs) {
    FDialogs = Dialogs;
  } else {
    FOwnDialogs = std::make_unique<TQtDialogs>(this);
    FDialogs = FOwnDialogs.get();
  }
  RegisterPictureFormats();
  setObjectName("Form1");
  setWindowTitle(Q("るもら丸"));
  resize(640, 460);

  // The picture at 1:1 inside the scroll box; one scroll line is 8 pixels.
  ScrollBox1 = new TScrollBox(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setWidgetResizable(false);
  ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ScrollBox1->setFocusPolicy(Qt::StrongFocus);
  ScrollBox1->horizontalScrollBar()->setSingleStep(8);
  ScrollBox1->verticalScrollBar()->setSingleStep(8);
  Image1 = new TImageView([this] { return Document.Image(); });
  ScrollBox1->setWidget(Image1);
  setCentralWidget(ScrollBox1);
  // The mouse on the picture, the wheel over the box and the mouse leaving
  // either are handled by the window (eventFilter).
  Image1->installEventFilter(this);
  ScrollBox1->installEventFilter(this);
  ScrollBox1->viewport()->installEventFilter(this);
  ScrollBox1->horizontalScrollBar()->installEventFilter(this);
  ScrollBox1->verticalScrollBar()->installEventFilter(this);

  // The bar lies in the scroll box's view over the picture, not in the
  // scrolled picture, so it stays where it was placed while the picture
  // scrolls; its showing and hiding lay nothing out (TScrollBox).
  ProgressBar1 = new TProgressBar(ScrollBox1->viewport());
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();

  // Panel 0 carries the hints, panel 1 the status texts.
  StatusBar1 = statusBar();
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  for (int i = 0; i < 2; ++i) {
    // The panels show file names and error texts: plain text, never markup.
    StatusPanel[i] = NewPlainLabel(StatusBar1);
    StatusPanel[i]->setObjectName(QString("StatusPanel%1").arg(i));
    StatusPanel[i]->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(StatusPanel[i], i == 0 ? 0 : 1);
  }
  StatusPanel[0]->setMinimumWidth(160);

  FHandlers = {
      {"Open1", [this] { OpenPicture1Execute(); }},
      {"Save1", [this] { Save1Click(); }},
      {"SaveAs1", [this] { SavePicture1Execute(); }},
      {"batchitem", [this] { abatchExecute(); }},
      {"Exit1", [this] { Exit1Execute(); }},
      {"undoitem", [this] { undoitemClick(); }},
      {"reload", [this] { reloadClick(); }},
      {"N34", [this] { N34Click(); }},
      {"frip_x", [this] { frip_xClick(); }},
      {"resize1", [this] { resize1Click(); }},
      {"N42", [this] { N42Click(); }},
      {"Action1", [this] { Action1Execute(); }},
      {"Action2", [this] { Action2Execute(); }},
      {"Action3", [this] { Action3Execute(); }},
      {"Cut1", [this] { Cut1Click(); }},
      {"Copy1", [this] { Copy1Click(); }},
      {"Paste1", [this] { Paste1Click(); }},
      {"Print1", [this] { Print1Click(); }},
      {"PrintSetup1", [this] { PrintSetup1Click(); }},
      {"ToolButton59", [this] { ToolButton59Click(); }},
      {"FontEdit1", [this] { FontEdit1Execute(); }},
      {"N70", [this] { ToolBarsFromViewItems(); }},
      {"N71", [this] { ToolBarsFromViewItems(); }},
      {"N72", [this] { ToolBarsFromViewItems(); }},
      {"N73", [this] { ToolBarsFromViewItems(); }},
  };
  BuildToolBars();
  BuildControls();
  BuildCommands();
  BuildPasteControls();
  BuildViewMenu();
  SetUndoEnabled(false);

  // The text stamp's font, and the two windows that float a paste or text.
  FTextFont.SetSize(20);
  FTextFont.Color = clBlack;
  Form5 = new TForm5(*this, TForm5::LayerNeeded());
  Form6 = new TForm6(*this);
  // Files dropped from a file manager.
  setAcceptDrops(true);

  OpenPictureDialog.Filter = kOpenFilter;
  OpenPictureDialog.FilterIndex = 1;
  SavePictureDialog.Filter = kSaveFilter;
  SavePictureDialog.FilterIndex = 1;
  SavePictureDialog.DefaultExt = "bmp";

  // Every recent action is made from this one: its execute handler and
  // nothing else.
  hisact = new QAction(this);
  hisact->setObjectName("hisact");

  DisableImageCommands();
  DisableSelectionCommands();

  if (auto* app = dynamic_cast<TLumoraApplication*>(QCoreApplication::instance())) {
    app->OnException = [this](const std::string& Message) { TerminateOnException(Message); };
  }
}

TForm1::~TForm1() {
  // The floating windows go first: hiding them reaches back into this window.
  delete Form5;
  Form5 = nullptr;
  delete Form6;
  Form6 = nullptr;
  // The controls and menus still signal while the window's children are
  // taken down (a spin box hidden by its tool bar reports its value, a menu
  // its hiding); the handlers must not run on a window that is gone.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  // The tool bars go next: a control they hide may pass the focus on, and
  // the widgets it passes to must still stand.
  for (auto& [name, bar] : FToolBars) delete bar;
  FToolBars.clear();
  if (auto* app = dynamic_cast<TLumoraApplication*>(QCoreApplication::instance())) app->OnException = nullptr;
  if (Form1 == this) Form1 = nullptr;
}

void TComboBox::hidePopup() {
  QComboBox::hidePopup();
  if (OnCloseUp) OnCloseUp();
}

// The tool-bar controls that the crControl rows place: the strength box, the
// range boxes, the JPEG quality and the check box "補正".
void TForm1::BuildControls() {
  // Each control belongs to the bar its row names.
  auto barOf = [this](const char* Name) -> QWidget* {
    const TCommandBinding* row = FindCommand(Name);
    QWidget* bar = row ? ToolBar(row->ToolBar) : nullptr;
    return bar ? bar : this;
  };
  auto makeBox = [this, barOf](const char* Name, const std::vector<const char*>& Items) {
    auto* box = new TComboBox(barOf(Name));
    box->setObjectName(Name);
    for (const char* item : Items) box->addItem(Q(item));
    box->setCurrentIndex(0);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FControls[Name] = box;
    return box;
  };
  Combo = makeBox("Combo", StrengthItems());
  brightBox = makeBox("brightBox", BrightBoxItems());
  colorBox = makeBox("colorBox", ColorBoxItems());

  // The boxes react to the user's choice (activated), not to an index set
  // by the program; the close-up comes with or without a choice.
  connect(Combo, &QComboBox::activated, this, [this] { ComboChange(); });
  Combo->OnCloseUp = [this] { ComboChange(); };
  Combo->installEventFilter(this);
  connect(brightBox, &QComboBox::activated, this, [this] {
    brightBoxChange();
    brightBoxClick();
  });
  connect(colorBox, &QComboBox::activated, this, [this] {
    colorBoxChange();
    brightBoxClick();
  });
  brightBox->OnCloseUp = [this] { brightBoxCloseUp(); };
  colorBox->OnCloseUp = [this] { brightBoxCloseUp(); };

  // The JPEG save quality. The value counts as changed when it is stepped
  // or confirmed, not at every typed digit, so typing a quality keeps the
  // focus until it is complete.
  SpinEdit1 = new QSpinBox(barOf("SpinEdit1"));
  SpinEdit1->setObjectName("SpinEdit1");
  SpinEdit1->setRange(20, 100);
  SpinEdit1->setValue(85);
  SpinEdit1->setKeyboardTracking(false);
  connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
  SpinEdit1->installEventFilter(this);
  FControls["SpinEdit1"] = SpinEdit1;

  hosei = new QCheckBox(Q("補正"), barOf("hosei"));
  hosei->setObjectName("hosei");
  hosei->setChecked(true);
  connect(hosei, &QCheckBox::clicked, this, [this] { brightBoxClick(); });
  FControls["hosei"] = hosei;
}

void TForm1::BuildToolBars() {
  // Each bar stands in a row of its own, in the order of the table.
  for (const TToolBarBinding& bar : ToolBarBindings()) {
    if (!FToolBars.empty()) addToolBarBreak();
    QToolBar* toolBar = addToolBar(Q(bar.Caption));
    toolBar->setObjectName(bar.Name);
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar->setIconSize(QSize(kToolIconSize, kToolIconSize));
    FToolBars[bar.Name] = toolBar;
  }
  ToolBar1 = ToolBar("ToolBar1");
  ToolBar2 = ToolBar("ToolBar2");
  ToolBar3 = ToolBar("ToolBar3");
  ToolBar4 = ToolBar("ToolBar4");
}

void TForm1::BuildCommands() {
  for (const TMenuBinding& menu : MenuBindings()) {
    QMenu* m = menuBar()->addMenu(Q(menu.Caption));
    m->setObjectName(menu.Name);
    m->menuAction()->setObjectName(menu.Name);
    m->menuAction()->setStatusTip(Q(HintOf(menu.Hint, menu.Caption)));
    FMenus[menu.Name] = m;
  }

  for (const TCommandBinding& row : CommandBindings()) {
    QMenu* parent = (row.Menu && *row.Menu) ? Menu(row.Menu) : nullptr;
    QToolBar* bar = (row.ToolBar && *row.ToolBar) ? ToolBar(row.ToolBar) : nullptr;
    const char* hintText = HintOf(row.Hint, row.Caption);
    if (row.Runner == crSeparator) {
      if (parent) parent->addSeparator()->setObjectName(row.Name);
      if (bar) bar->addSeparator()->setObjectName(row.Name);
      continue;
    }
    if (row.Runner == crControl) {
      QWidget* control = FControls.at(row.Button);
      if (*hintText) {
        control->setToolTip(ShortHint(hintText));
        control->setStatusTip(LongHint(hintText));
      }
      if (bar) bar->addWidget(control);
      continue;
    }
    QAction* action = nullptr;
    if (row.Runner == crSubmenu) {
      QMenu* sub = parent ? parent->addMenu(Q(row.Caption)) : new QMenu(Q(row.Caption), this);
      sub->setObjectName(row.Name);
      FMenus[row.Name] = sub;
      action = sub->menuAction();
    } else {
      action = new QAction(Q(row.Caption), this);
      if (parent) parent->addAction(action);
      // Owned by the window too, so its shortcut works wherever the focus is.
      addAction(action);
      if (row.Shortcut && *row.Shortcut) action->setShortcut(QKeySequence(Q(row.Shortcut), QKeySequence::PortableText));
      const TCommandBinding* command = &row;
      connect(action, &QAction::triggered, this, [this, command] { RunCommand(*command); });
    }
    action->setObjectName(row.Name);
    action->setToolTip(ShortHint(hintText));
    action->setStatusTip(LongHint(hintText));
    FActions[row.Name] = action;

    if (bar && row.Button && *row.Button) {
      const QIcon icon = ToolButtonIcon(row.Button);
      if (!icon.isNull()) action->setIcon(icon);
      bar->addAction(action);
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
        button->setObjectName(row.Button);
        // A button without a picture shows its item's caption.
        if (icon.isNull()) button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (row.Runner == crSubmenu) button->setPopupMode(QToolButton::InstantPopup);
        FButtons[row.Button] = button;
      }
    }
  }
  // Menus show only their items' captions, not the pictures the buttons
  // take from them.
  for (auto& [name, action] : FActions) action->setIconVisibleInMenu(false);
  // A closed menu leaves no hint behind.
  for (auto& [name, menu] : FMenus) connect(menu, &QMenu::aboutToHide, this, [this] { StatusPanel[0]->clear(); });

  File1 = Menu("File1");
  Edit1 = Menu("Edit1");
  effect1 = Menu("effect1");
  color1 = Menu("color1");
  N19 = Menu("N19");
  undoitem = Action("undoitem");
  reload = Action("reload");
  undobtn = Button("undobtn");
  reloadbtn = Button("reloadbtn");
}

void TForm1::RunCommand(const TCommandBinding& Command) {
  if (FTerminating) return;
  // Errors are handed to the error handler here rather than thrown back
  // through Qt's signal machinery.
  try {
    switch (Command.Runner) {
      case crHandler: {
        auto handler = FHandlers.find(Command.Name);
        if (handler != FHandlers.end()) handler->second();
        break;
      }
      case crEffect:
        ApplyEffect(Command.Kind);
        break;
      case crSelectionEffect:
        // The close-up and the selection stretch do nothing without a
        // selection, even when their items are enabled.
        if (Document.FHasSelection) ApplyEffect(Command.Kind);
        break;
      case crCoded:
        ApplyCodedEffect(Command.Kind);
        break;
      case crPattern:
        ApplyPattern(Command.Kind);
        break;
      case crSubmenu:
      case crSeparator:
      case crControl:
        break;
    }
  } catch (const EOutOfMemory& E) {
    // The effect runners and the pattern leave everything as it was when
    // they cannot have the memory they need: reported, and the program
    // goes on. Other commands end as every error does.
    if (Command.Runner == crHandler)
      TerminateOnException(E.what());
    else
      ReportOutOfMemory();
  } catch (const std::exception& E) {
    TerminateOnException(E.what());
  }
}

QAction* TForm1::Action(const std::string& Name) const {
  auto alias = ActionAliases().find(Name);
  auto it = FActions.find(alias == ActionAliases().end() ? Name : alias->second);
  return it == FActions.end() ? nullptr : it->second;
}

QMenu* TForm1::Menu(const std::string& Name) const {
  auto it = FMenus.find(Name);
  return it == FMenus.end() ? nullptr : it->second;
}

QToolBar* TForm1::ToolBar(const std::string& Name) const {
  auto it = FToolBars.find(Name);
  return it == FToolBars.end() ? nullptr : it->second;
}

QToolButton* TForm1::Button(const std::string& Name) const {
  auto it = FButtons.find(Name);
  return it == FButtons.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Handlers.

void TForm1::ApplyPattern(int32_t Pattern) { ::ApplyPattern(Document, Pattern, Frame11); }

void TForm1::undoitemClick() { Document.Undo(); }
void TForm1::undobtnClick() { Document.Undo(); }
void TForm1::reloadClick() { Document.Reload(); }

// ---------------------------------------------------------------------------
// The strength, range and option controls.

void TForm1::FocusPicture() { ScrollBox1->setFocus(); }

void TForm1::SetStrength(int32_t Index, bool FocusAfter) {
  Combo->setCurrentIndex(Index);
  if (FocusAfter) FocusPicture();
}

void TForm1::Action1Execute() { SetStrength(0, true); }
void TForm1::Action2Execute() { SetStrength(1, true); }
void TForm1::Action3Execute() { SetStrength(2, true); }

void TForm1::FormKeyUp(int Key, Qt::KeyboardModifiers Shift) {
  const bool keypad = Shift.testFlag(Qt::KeypadModifier);
  const bool ctrlOnly =
      (Shift & ~Qt::KeypadModifier) == Qt::ControlModifier && QGuiApplication::mouseButtons() == Qt::NoButton;
  const char32_t digit = Key >= Qt::Key_0 && Key <= Qt::Key_9 ? static_cast<char32_t>(U'0' + (Key - Qt::Key_0)) : 0;
  const int32_t index = StrengthForKeyRelease(digit, ctrlOnly, keypad);
  if (index >= 0) SetStrength(index, false);
}

void TForm1::keyReleaseEvent(QKeyEvent* Event) {
  if (!Event->isAutoRepeat()) FormKeyUp(Event->key(), Event->modifiers());
  QMainWindow::keyReleaseEvent(Event);
}

namespace {

// A range box's background: the theme's own for clWindow, else the colour.
void SetBoxColor(QComboBox* Box, TColor Color) {
  QPalette palette = QApplication::palette(Box);
  if (Color != clWindow) {
    const QColor c(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                   static_cast<int>((Color >> 16) & 0xFF));
    palette.setColor(QPalette::Button, c);
    palette.setColor(QPalette::Base, c);
  }
  Box->setPalette(palette);
}

}  // namespace

void TForm1::brightBoxChange() {
  const int32_t index = brightBox->currentIndex();
  Document.ApplyRange = RangeWithBrightness(Document.ApplyRange, index);
  SetBoxColor(brightBox, BrightBoxColor(index));
}

void TForm1::colorBoxChange() {
  const int32_t index = colorBox->currentIndex();
  Document.ApplyRange = RangeWithColor(Document.ApplyRange, index);
  SetBoxColor(colorBox, ColorBoxColor(index));
}

void TForm1::ComboChange() { FocusPicture(); }
void TForm1::ComboKeyPress() { FocusPicture(); }
void TForm1::brightBoxClick() { FocusPicture(); }
void TForm1::brightBoxCloseUp() { FocusPicture(); }
void TForm1::SpinEdit1MouseUp() { FocusPicture(); }
void TForm1::SpinEdit1Change() {
  if (!StartingUp) FocusPicture();
}

// ---------------------------------------------------------------------------
// The view side of the document.

void TForm1::SetStatusText(int32_t Panel, const std::string& Text) {
  if (Panel < 0 || Panel > 1) return;
  StatusPanel[Panel]->setText(Q(Text));
}

void TForm1::SetUndoEnabled(bool Enabled) {
  if (undoitem && undoitem->isEnabled() != Enabled) undoitem->setEnabled(Enabled);
}

void TForm1::SetSelectionCommandsEnabled(bool Enabled) {
  if (Enabled)
    EnableSelectionCommands();
  else
    DisableSelectionCommands();
}

void TForm1::RepaintPicture() { Image1->Refresh(); }

// The new picture takes its size and the scroll box its top-left corner at
// once (the posted scroll to the origin that follows an open then finds it
// there), and its visible part is painted and on the screen before the
// open goes on.
void TForm1::ShowNewPicture() {
  Image1->Refresh();
  ScrollBox1->horizontalScrollBar()->setValue(ScrollBox1->horizontalScrollBar()->minimum());
  ScrollBox1->verticalScrollBar()->setValue(ScrollBox1->verticalScrollBar()->minimum());
  if (Image1->isVisible()) Image1->repaint();
}

int32_t TForm1::StrengthIndex() { return Combo->currentIndex(); }

bool TForm1::HoseiChecked() { return hosei->isChecked(); }

TProgressHost TForm1::ProgressHostMetrics() {
  TProgressHost host;
  host.ScrollBoxHeight = ScrollBox1->height();
  host.HorzScrollBarVisible = ScrollBox1->horizontalScrollBar()->isVisible();
  host.FormWidth = width();
  return host;
}

// The placement is in the scroll box's coordinates.
void TForm1::PlaceProgressBar(const TProgressPlacement& Placement) {
  const QPoint at = ScrollBox1->viewport()->mapFrom(ScrollBox1, QPoint(Placement.Left, Placement.Top));
  ProgressBar1->setGeometry(at.x(), at.y(), std::max(0, Placement.Width), 16);
}

void TForm1::SetProgressPosition(int32_t Position) { FProgressValue = std::clamp(Position, 0, 100); }

void TForm1::StepProgress(int32_t Step) {
  // A bar stepped past its end stays full.
  const int64_t value = int64_t{FProgressValue} + Step;
  FProgressValue = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 100));
}

void TForm1::ShowProgressBar() {
  ProgressBar1->show();
  ProgressBar1->raise();
}

void TForm1::HideProgressBar() { ProgressBar1->hide(); }

// The bar shows its new position at once when it starts or ends; between
// those at most once a screen frame: every repaint waits for the window
// system to take the last one, and a routine that reports every few
// milliseconds would spend more on its bar than on the picture.
void TForm1::RepaintProgressBar() {
  constexpr auto kFrame = std::chrono::milliseconds(16);
  if (ProgressBar1->value() == FProgressValue) return;
  const auto now = std::chrono::steady_clock::now();
  if (FProgressValue != 0 && FProgressValue != 100 && now - FProgressShownAt < kFrame) return;
  // Painted by the message processing that follows every report, together
  // with whatever else waits to be painted, in one flush to the screen: the
  // bar's own repaint on a new value is held off meanwhile.
  ProgressBar1->setUpdatesEnabled(false);
  ProgressBar1->setValue(FProgressValue);
  ProgressBar1->setUpdatesEnabled(true);
  FProgressShownAt = now;
}

void TForm1::ProcessMessages() { ProcessPendingMessages(); }
