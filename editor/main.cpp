// The editor's main window, built in code from the command tables.
#include "editor/main.h"


#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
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
#include <exception>

#include "editor/Unit5.h"
#include "editor/Unit6.h"
#include "editor/application.h"
#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "platform/qt/qtbitmap.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtplaintext.h"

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
  ScrollBox1 = new QScrollArea(this);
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

  // The bar belongs to the scroll box itself, not to its scrolled content,
  // so it stays where it was placed while the picture scrolls.
  ProgressBar1 = new QProgressBar(ScrollBox1);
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
      {"Cut1", [this] { Cut1Click(); }},
      {"Copy1", [this] { Copy1Click(); }},
      {"Paste1", [this] { Paste1Click(); }},
      {"Print1", [this] { Print1Click(); }},
      {"PrintSetup1", [this] { PrintSetup1Click(); }},
      {"ToolButton59", [this] { ToolButton59Click(); }},
      {"FontEdit1", [this] { FontEdit1Execute(); }},
  };
  BuildCommands();
  BuildPasteControls();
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
  if (auto* app = dynamic_cast<TLumoraApplication*>(QCoreApplication::instance())) app->OnException = nullptr;
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildCommands() {
  for (const TToolBarBinding& bar : ToolBarBindings()) {
    QToolBar* toolBar = addToolBar(Q(bar.Caption));
    toolBar->setObjectName(bar.Name);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FToolBars[bar.Name] = toolBar;
  }
  ToolBar1 = ToolBar("ToolBar1");
  ToolBar2 = ToolBar("ToolBar2");
  ToolBar3 = ToolBar("ToolBar3");
  ToolBar4 = ToolBar("ToolBar4");

  // The strength box leads the filter bar.
  Combo = new QComboBox(ToolBar2);
  Combo->setObjectName("Combo");
  Combo->addItems({Q("大"), Q("中"), Q("小")});
  Combo->setCurrentIndex(0);
  Combo->setToolTip(Q("効果"));
  ToolBar2->addWidget(Combo);

  // The JPEG save quality ends the main bar.
  SpinEdit1 = new QSpinBox(ToolBar1);
  SpinEdit1->setObjectName("SpinEdit1");
  SpinEdit1->setRange(20, 100);
  SpinEdit1->setValue(85);
  SpinEdit1->setToolTip(Q("JPEG 保存の画質"));

  for (const TMenuBinding& menu : MenuBindings()) {
    QMenu* m = menuBar()->addMenu(Q(menu.Caption));
    m->setObjectName(menu.Name);
    const QString hint = Q(HintOf(menu.Hint, menu.Caption));
    connect(m->menuAction(), &QAction::hovered, this, [this, hint] { StatusPanel[0]->setText(hint); });
    FMenus[menu.Name] = m;
  }

  for (const TCommandBinding& row : CommandBindings()) {
    QMenu* parent = (row.Menu && *row.Menu) ? Menu(row.Menu) : nullptr;
    QAction* action = nullptr;
    if (row.Runner == crSeparator) {
      action = parent ? parent->addSeparator() : new QAction(this);
      if (!parent) action->setSeparator(true);
      action->setObjectName(row.Name);
      FActions[row.Name] = action;
      continue;
    }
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
    const char* hintText = HintOf(row.Hint, row.Caption);
    action->setToolTip(ShortHint(hintText));
    const QString hint = LongHint(hintText);
    connect(action, &QAction::hovered, this, [this, hint] { StatusPanel[0]->setText(hint); });
    FActions[row.Name] = action;

    if (row.Button && *row.Button) {
      QToolBar* bar = ToolBar(row.ToolBar ? row.ToolBar : "");
      if (!bar) continue;
      bar->addAction(action);
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
        button->setObjectName(row.Button);
        if (row.Runner == crSubmenu) button->setPopupMode(QToolButton::InstantPopup);
        FButtons[row.Button] = button;
      }
    }
  }

  ToolBar1->addWidget(SpinEdit1);

  File1 = Menu("File1");
  Edit1 = Menu("Edit1");
  color1 = Menu("color1");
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
        // A run that cannot have the memory it needs has left everything as
        // it was: it is reported, and the program goes on.
        try {
          ApplyEffect(Command.Kind);
        } catch (const EOutOfMemory&) {
          ReportOutOfMemory();
        }
        break;
      case crCoded:
      case crPattern:
      case crSubmenu:
      case crSeparator:
        // No runner of these kinds in the window yet.
        break;
    }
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

void TForm1::undoitemClick() { Document.Undo(); }
void TForm1::undobtnClick() { Document.Undo(); }
void TForm1::reloadClick() { Document.Reload(); }

void TForm1::TerminateOnException(const std::string& Message) {
  if (FTerminating) return;
  FTerminating = true;
  FDialogs->MessageDlg(Message, mtError, mbOK);
  // The snapshots can be large; give them back before the loop winds down.
  for (auto& slot : Document.FUndoStreams) slot->Clear();
  Document.FUndoTop = -1;
  QCoreApplication::exit(1);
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

int32_t TForm1::StrengthIndex() { return Combo->currentIndex(); }

TProgressHost TForm1::ProgressHostMetrics() {
  TProgressHost host;
  host.ScrollBoxHeight = ScrollBox1->height();
  host.HorzScrollBarVisible = ScrollBox1->horizontalScrollBar()->isVisible();
  host.FormWidth = width();
  return host;
}

void TForm1::PlaceProgressBar(const TProgressPlacement& Placement) {
  ProgressBar1->setGeometry(Placement.Left, Placement.Top, std::max(0, Placement.Width), 16);
}

void TForm1::SetProgressPosition(int32_t Position) { ProgressBar1->setValue(std::clamp(Position, 0, 100)); }

void TForm1::StepProgress(int32_t Step) {
  // QProgressBar ignores values outside its range; a bar stepped past its
  // end stays full.
  const int64_t value = int64_t{std::max(ProgressBar1->value(), 0)} + Step;
  ProgressBar1->setValue(static_cast<int>(std::clamp<int64_t>(value, 0, 100)));
}

void TForm1::ShowProgressBar() {
  ProgressBar1->show();
  ProgressBar1->raise();
}

void TForm1::HideProgressBar() { ProgressBar1->hide(); }

void TForm1::RepaintProgressBar() { ProgressBar1->repaint(); }

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }
