// The viewer's main window.
#include "viewer/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <exception>

#include "imagelib/usemmx/usemmx.h"
#include "platform/qt/qtapp.h"
#include "platform/qt/qtbitmap.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtfilenames.h"
#include "platform/qt/qtplaintext.h"
#include "platform/qt/qtwindowbounds.h"
#include "platform/text.h"
#include "viewer/clipboardimage.h"
#include "viewer/plugins.h"

TForm1* Form1 = nullptr;

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The help menu's key list (nullptr: a separator).
constexpr const char* HelpItems[] = {
    "画像を開く    Ctrl + O",
    nullptr,
    "次へ      Space    左クリック",
    "前へ      B　Bksp 右クリック",
    nullptr,
    "最初へ        home",
    "最後へ        End",
    "10　前へ      PgUp",
    "10　後へ　　  PgDn",
    nullptr,
    "スライドショー  S",
    "       解除    S　 各種ページ操作で",
    nullptr,
    "フルスクリーン  F",
    "       解除    Esc",
    nullptr,
    "見開き          W",
    nullptr,
    "ファイルコピー　（単独or右画像） F8",
    "ファイルコピー　（左画像）　       F7",
    nullptr,
    "コピー（クリップボードへ）           Ctrl + C",
    nullptr,
    "画像補整オプションメニュー　イメージ内で、ミドルボタンクリック",
};

// A full screen switch is over when the picture panel has kept its size
// this long.
constexpr int SettleMilliseconds = 150;
// The copy notice stays this long.
constexpr int CopyNoticeMilliseconds = 1500;

// Lays Text out in lines of at most Width pixels: at blanks where it can,
// anywhere else where a word is longer than a line. Returns the height.
int LayOutLines(QTextLayout& Layout, int Width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Layout.setTextOption(option);
  const QFontMetrics metrics(Layout.font());
  int lines = 0;
  Layout.beginLayout();
  for (;;) {
    QTextLine line = Layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1, Width));
    line.setPosition(QPointF(0, lines * metrics.lineSpacing()));
    ++lines;
  }
  Layout.endLayout();
  return std::max(1, lines) * metrics.lineSpacing();
}

// A tool button's picture: one character drawn in the button's own text
// colour, for the buttons that have no picture of the window style's.
QIcon GlyphIcon(const QString& Glyph, const QWidget& Owner) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont font = Owner.font();
  font.setPixelSize(14);
  painter.setFont(font);
  painter.setPen(Owner.palette().color(QPalette::ButtonText));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, Glyph);
  painter.end();
  return QIcon(pixmap);
}

// The status label: takes the tool bar's room that is left, however little,
// instead of moving into the tool bar's overflow menu.
class TToolLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return QSize(1, QLabel::sizeHint().height()); }
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
};

// Horizontal room around a panel's text.
constexpr int PanelPadding = 3;

}  // namespace

// ---- picture control ----

TImageBox::TImageBox(QWidget* Parent) : QWidget(Parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

void TImageBox::SetPicture(std::shared_ptr<const TBitmap> Picture) {
  FPicture = std::move(Picture);
  FPaintPending = true;
  update();
}

bool TImageBox::PaintPending() const {
  if (!FPaintPending || !isVisible()) return false;
  const QWindow* w = window()->windowHandle();
  return w && w->isExposed();
}

void TImageBox::paintEvent(QPaintEvent*) {
  FPaintPending = false;
  if (FPicture && !FPicture->Empty()) {
    QPainter painter(this);
    const QImage image = BitmapToQImage(*FPicture);
    painter.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
  }
  if (OnPainted) OnPainted();
}

void TImageBox::mouseReleaseEvent(QMouseEvent* Event) {
  if (OnMouseUp) OnMouseUp(Event->button(), Event->position().toPoint());
}

void TImageBox::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  if (OnResize) OnResize();
}

// ---- history box and status panels ----

void TDirBox::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

TStatusPanel::TStatusPanel(QWidget* Parent) : QWidget(Parent) {}

void TStatusPanel::SetText(const QString& Text) {
  if (Text == FText) return;
  FText = Text;
  updateGeometry();
  update();
}

int TStatusPanel::TextWidth() const {
  if (FText.isEmpty()) return 0;
  return fontMetrics().horizontalAdvance(FText) + 2 * PanelPadding + 1;
}

int TStatusPanel::heightForWidth(int Width) const {
  QTextLayout layout(FText, font());
  return LayOutLines(layout, Width - 2 * PanelPadding);
}

QSize TStatusPanel::sizeHint() const { return QSize(TextWidth(), heightForWidth(std::max(1, width()))); }

QSize TStatusPanel::minimumSizeHint() const { return QSize(0, fontMetrics().lineSpacing()); }

void TStatusPanel::paintEvent(QPaintEvent*) {
  if (FText.isEmpty()) return;
  QPainter painter(this);
  QTextLayout layout(FText, font());
  const int h = LayOutLines(layout, width() - 2 * PanelPadding);
  layout.draw(&painter, QPointF(PanelPadding, std::max(0, (height() - h) / 2)));
}

// ---- main window: construction ----

QAction* TForm1::MakeAction(const char* Name, const QString& Text, const QKeySequence& Key,
                            void (TBook::*Command)()) {
  auto* a = new QAction(Text, this);
  a->setObjectName(Name);
  a->setShortcut(Key);
  a->setShortcutContext(Qt::WindowShortcut);
  // Auto-repeated keys arriving while a page operation or a copy runs are
  // refused.
  connect(a, &QAction::triggered, this, [this, Command] {
    Guarded([this, Command] {
      if (Refused()) return;
      (Book.*Command)();
      SyncControls();
    });
  });
  addAction(a);
  return a;
}

QAction* TForm1::MakeCommand(const char* Name, const QString& Text, const QKeySequence& Key,
                             void (TForm1::*Handler)()) {
  auto* a = new QAction(Text, this);
  a->setObjectName(Name);
  if (!Key.isEmpty()) a->setShortcut(Key);
  a->setShortcutContext(Qt::WindowShortcut);
  connect(a, &QAction::triggered, this, [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
  addAction(a);
  return a;
}

TForm1::TForm1(QWidget* Parent, TDialogs* Dialogs, const std::string& IniPath)
    : QMainWindow(Parent), Book(*this), FIniPath(IniPath) {
  Form1 = this;
  if (Dialogs != nullptr) {
    FDialogs = Dialogs;
  } else {
    FOwnDialogs = std::make_unique<TQtDialogs>(this);
    FDialogs = FOwnDialogs.get();
  }
  setWindowTitle(" Marvane");

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(2000);
  connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(CopyNoticeMilliseconds);
  Timer2->setSingleShot(true);
  connect(Timer2, &QTimer::timeout, this, [this] { Guarded([this] { Timer2Timer(); }); });
  FSettleTimer = new QTimer(this);
  FSettleTimer->setInterval(SettleMilliseconds);
  FSettleTimer->setSingleShot(true);
  connect(FSettleTimer, &QTimer::timeout, this, [this] { Guarded([this] { FinishFullScreenSwitch(); }); });

  nextact = MakeAction("nextact", "次へ", QKeySequence(Qt::Key_Space), &TBook::nextactExecute);
  backact = MakeAction("backact", "前へ", QKeySequence(Qt::Key_B), &TBook::backactExecute);
  Action5 = MakeAction("Action5", "前へ", QKeySequence(Qt::Key_Backspace), &TBook::backactExecute);
  swapact = MakeAction("swapact", "見開き", QKeySequence(Qt::Key_W), &TBook::swapactExecute);
  goend = MakeAction("goend", "最後へ", QKeySequence(Qt::Key_End), &TBook::goendExecute);
  fored = MakeAction("fored", "10 後へ", QKeySequence(Qt::Key_PageDown), &TBook::foredExecute);
  rewind = MakeAction("rewind", "10 前へ", QKeySequence(Qt::Key_PageUp), &TBook::rewindExecute);
  gotop = MakeAction("gotop", "最初へ", QKeySequence(Qt::Key_Home), &TBook::gotopExecute);
  goend->setToolTip("最後へ ");
  gotop->setToolTip("最初へ ");
  OpenPicture1 = MakeCommand("OpenPicture1", "画像を開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O),
                             &TForm1::OpenPicture1Execute);
  Action1 = MakeCommand("Action1", "フルスクリーン", QKeySequence(Qt::Key_F), &TForm1::Action1Execute);
  Action2 = MakeCommand("Action2", "フルスクリーン解除", QKeySequence(Qt::Key_Escape), &TForm1::Action2Execute);
  Action4 = MakeCommand("Action4", "スライドショー", QKeySequence(Qt::Key_S), &TForm1::Action4Execute);
  copyact = MakeCommand("copyact", "ファイルコピー", QKeySequence(Qt::Key_F8), &TForm1::copyactExecute);
  Action3 = MakeCommand("Action3", "ファイルコピー（左画像）", QKeySequence(Qt::Key_F7), &TForm1::Action3Execute);
  ccopy = MakeCommand("ccopy", "クリップボードへコピー", QKeySequence(Qt::CTRL | Qt::Key_C), &TForm1::ccopyExecute);
  ccopy->setToolTip("コピー");
  aprint = MakeCommand("aprint", "印刷", QKeySequence(Qt::CTRL | Qt::Key_P), &TForm1::aprintExecute);
  aprint->setToolTip("印刷");

  BuildToolBar();

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setAutoFillBackground(true);
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, QColor(0xAB, 0xAB, 0xAB));  // the application workspace colour
  Panel1->setPalette(pal);
  Panel1->setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(Panel1);
  layout->setContentsMargins(0, 0, 0, 0);
  Image1 = new TImageBox(Panel1);
  Image1->setObjectName("Image1");
  layout->addWidget(Image1);
  setCentralWidget(Panel1);
  Image1->OnResize = [this] { FormResize(); };
  Image1->OnMouseUp = [this](Qt::MouseButton Button, QPoint At) {
    Guarded([this, Button, At] {
      if (Refused()) return;
      // Left: next view, right: previous view (either stops a running
      // slideshow instead), middle: the correction menu, placed from the
      // release point and the window's position.
      if (Button == Qt::LeftButton || Button == Qt::RightButton) {
        if (SlideShowRunning())
          SetSlideShow(false);
        else if (Button == Qt::LeftButton)
          Book.LeftClick();
        else
          Book.RightClick();
      }
      if (Button == Qt::MiddleButton) PopupMenu->popup(QPoint(At.x() + x(), At.y() + y() + 60));
    });
  };
  Image1->installEventFilter(this);
  BuildIntervalPanel();

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusRow = new QWidget(StatusBar1);
  StatusRow->setObjectName("StatusRow");
  StatusPanel0 = new TStatusPanel(StatusRow);
  StatusPanel1 = new TStatusPanel(StatusRow);
  StatusPanel0->setObjectName("StatusPanel0");
  StatusPanel1->setObjectName("StatusPanel1");
  StatusBar1->addWidget(StatusRow, 1);
  StatusRow->installEventFilter(this);
  setStatusBar(StatusBar1);

  // The design's client area.
  resize(737, 400);
  Panel1->setFocus();
  installEventFilter(this);

  FormCreate();
}

void TForm1::BuildToolBar() {
  ToolBar1 = addToolBar("ToolBar1");
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFixedHeight(28);
  ToolBar1->setIconSize(QSize(16, 16));
  dirbox = new TDirBox(ToolBar1);
  dirbox->setObjectName("dirbox");
  dirbox->setFixedWidth(357);
  dirbox->setFocusPolicy(Qt::ClickFocus);
  ToolBar1->addWidget(dirbox);
  dirbox->OnDropDown = [this] { Guarded([this] { dirboxDropDown(); }); };
  connect(dirbox, &QComboBox::activated, this, [this](int i) { Guarded([this, i] { dirboxCloseUp(i); }); });

  // The book reads right to left: its end is at the left, its start at the
  // right, and the buttons point that way.
  QStyle* st = style();
  OpenPicture1->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  goend->setIcon(st->standardIcon(QStyle::SP_MediaSkipBackward));
  Action4->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
  fored->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
  rewind->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
  gotop->setIcon(st->standardIcon(QStyle::SP_MediaSkipForward));
  fored->setToolTip("10 後へ");
  rewind->setToolTip("10 前へ");
  OpenPicture1->setToolTip("画像を開く");
  for (QAction* a : {OpenPicture1, goend, Action4, fored, rewind, gotop}) ToolBar1->addAction(a);
  openbtn = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(OpenPicture1));
  ToolButton2 = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(Action4));
  if (ToolButton2 != nullptr) ToolButton2->setObjectName("ToolButton2");
  for (QAction* a : {OpenPicture1, goend, Action4, fored, rewind, gotop})
    if (QWidget* w = ToolBar1->widgetForAction(a)) w->setFocusPolicy(Qt::NoFocus);

  viewCheck = new QCheckBox("見開き", ToolBar1);
  viewCheck->setObjectName("viewCheck");
  viewCheck->setFocusPolicy(Qt::NoFocus);
  ToolBar1->addWidget(viewCheck);
  connect(viewCheck, &QCheckBox::clicked, this, [this](bool On) {
    Guarded([this, On] {
      if (!Refused()) Book.SetSpread(On);
      SyncControls();
      Panel1->setFocus();
    });
  });

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  auto* fitGroup = new QActionGroup(this);
  N13 = PopupMenu2->addAction("大きい画像だけウィンドウにあわせる");
  N14 = PopupMenu2->addAction("ウィンドウにあわせる");
  N13->setObjectName("N13");
  N14->setObjectName("N14");
  for (QAction* a : {N13, N14}) {
    a->setCheckable(true);
    fitGroup->addAction(a);
  }
  N13->setChecked(true);
  connect(N13, &QAction::triggered, this, [this] {
    Guarded([this] {
      if (!Refused()) Book.SetFitMode(TFitMode::LargerOnly);
      SyncControls();
    });
  });
  connect(N14, &QAction::triggered, this, [this] {
    Guarded([this] {
      if (!Refused()) Book.SetFitMode(TFitMode::Always);
      SyncControls();
    });
  });
  auto menuButton = [this](const char* Name, const char* Text, const char* Glyph, const char* Hint, QMenu* Menu) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(Name);
    b->setText(Text);
    b->setIcon(GlyphIcon(QString::fromUtf8(Glyph), *ToolBar1));
    b->setToolTip(Hint);
    // The menu opens below the button on a click; no drop-down arrow, so
    // the tool bar keeps room for the status label.
    connect(b, &QToolButton::clicked, Menu, [b, Menu] { Menu->popup(b->mapToGlobal(QPoint(0, b->height()))); });
    b->setFocusPolicy(Qt::NoFocus);
    ToolBar1->addWidget(b);
    return b;
  };
  fitbtn = menuButton("fitbtn", "伸縮", "伸", "画像の伸縮オプション", PopupMenu2);
  BuildCorrectionMenu();
  optbtn = menuButton("optbtn", "補整", "補", "画像補整オプション", PopupMenu);
  BuildSettingsMenu();
  cfgbtn = menuButton("cfgbtn", "設定", "設", "設定", PopupMenu1);
  aprint->setIcon(GlyphIcon("印", *ToolBar1));
  ToolBar1->addAction(aprint);
  printbtn = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(aprint));
  if (printbtn != nullptr) printbtn->setFocusPolicy(Qt::NoFocus);
  BuildHelpMenu();
  helpbtn = menuButton("helpbtn", "ヘルプ", "?", "ヘルプ　ショートカットの説明等", pophelp);

  Label2 = new TToolLabel(ToolBar1);
  Label2->setObjectName("Label2");
  Label2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  Label2->setTextFormat(Qt::PlainText);
  ToolBar1->addWidget(Label2);
}

void TForm1::BuildSettingsMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  N19 = PopupMenu1->addAction("スライドショーの間隔");
  PopupMenu1->addSeparator();
  N6 = PopupMenu1->addAction("コピーフォルダーの設定");
  PopupMenu1->addSeparator();
  Susie2 = PopupMenu1->addAction("Susieプラグインの設定");
  N19->setObjectName("N19");
  N6->setObjectName("N6");
  Susie2->setObjectName("Susie2");
  connect(N19, &QAction::triggered, this, [this] { Guarded([this] { N19Click(); }); });
  connect(N6, &QAction::triggered, this, [this] { Guarded([this] { N6Click(); }); });
  connect(Susie2, &QAction::triggered, this, [this] { Guarded([this] { Susie1Click(); }); });
}

void TForm1::BuildHelpMenu() {
  pophelp = new QMenu(this);
  pophelp->setObjectName("pophelp");
  QMenu* keys = pophelp->addMenu("ショートカットキー");
  for (const char* item : HelpItems) {
    if (item == nullptr)
      keys->addSeparator();
    else
      keys->addAction(item);
  }
  QMenu* version = pophelp->addMenu("バージョン情報");
  version->addAction("ver.1.01");
}

void TForm1::BuildIntervalPanel() {
  Panel2 = new QFrame(Panel1);
  Panel2->setObjectName("Panel2");
  Panel2->setFrameShape(QFrame::StyledPanel);
  Panel2->setFrameShadow(QFrame::Raised);
  Panel2->setAutoFillBackground(true);
  Panel2->setPalette(QApplication::palette());
  auto* grid = new QVBoxLayout(Panel2);
  Label3 = new QLabel("スライドショーの間隔（秒）", Panel2);
  Label3->setObjectName("Label3");
  SpinEdit1 = new QSpinBox(Panel2);
  SpinEdit1->setObjectName("SpinEdit1");
  SpinEdit1->setRange(MinSlideShowSeconds, MaxSlideShowSeconds);
  SpinEdit1->setValue(2);
  auto* buttons = new QHBoxLayout;
  Button1 = new QPushButton("OK", Panel2);
  Button2 = new QPushButton("Cancel", Panel2);
  Button1->setObjectName("Button1");
  Button2->setObjectName("Button2");
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  grid->addWidget(Label3);
  grid->addWidget(SpinEdit1);
  grid->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  Panel2->adjustSize();
  Panel2->hide();
}

void TForm1::FormCreate() {
  // Every handler runs Guarded, so errors reach AppException from here on.
  Book.FNoResize = false;
  Book.FForward = 1;
  Book.ResetExtensions();
  FDirIndex = -1;
  Book.FCurrent = -1;
  Book.FSecond = -1;
  Book.FHasSSE2 = HasSSE2();
  OpenPictureDialog.Filter = PictureFilter({});
  Guarded([this] { ReadSettings(); });
  FNormalBounds = {x(), y(), width(), height()};
  setAcceptDrops(true);
  FFullScreen = false;

  // Idle work waits for the turned page's paint, and each paint may let it
  // go on; every page operation wakes it when it ends (WakeIdle). An error
  // in a step goes to the error handler, which stops the work.
  Idle = new TIdleWork(
      [this] {
        bool more = false;
        Guarded([this, &more] { more = Book.IdleStep(); });
        return more;
      },
      [this] { return Image1->PaintPending(); }, this);
  Image1->OnPainted = [this] { Idle->Wake(); };
  Idle->Start();
}

TForm1::~TForm1() {
  Idle->Stop();
  Book.FCache.FAbort = 1;
  if (Form1 == this) Form1 = nullptr;
}

// ---- settings ----

void TForm1::ReadSettings() {
  if (FIniPath.empty() || !FileExists(FIniPath)) return;
  const TMemIniFile ini(FIniPath);
  const TViewerSettings s = ReadViewerSettings(ini);
  // The stored place is the frame's corner, the size the client area's.
  PlaceWindowOnScreens(*this, {s.Left, s.Top, s.Width, s.Height}, TBoundsCorner::Frame);
  viewCheck->setChecked(s.Spread);
  Book.SetSpread(s.Spread);  // nothing else happens while no book is open
  Corrections = s.Corrections;
  SyncCorrectionMenu();
  Book.SetFitMode(s.FitLargerOnly ? TFitMode::LargerOnly : TFitMode::Always);
  SyncControls();
  FSusieDir = s.SusieDir;
  FCopyDir = s.CopyDir;
  SpinEdit1->setValue(s.TimerSeconds);
  Timer1->setInterval(SpinEdit1->value() * 1000);
  for (const std::string& folder : s.History) AppendRecentFolder(folder);
  if (dirbox->count() > 0) {
    dirbox->setCurrentIndex(0);
    dirbox->setToolTip(PlainToolTip(dirbox->itemText(0)));
  }
  if (!FSusieDir.empty()) LoadSusiePlugins();
}

TViewerSettings TForm1::GatherSettings() const {
  TViewerSettings s;
  const TWindowBounds b = StoredBounds();
  s.Left = b.Left;
  s.Top = b.Top;
  s.Width = b.Width;
  s.Height = b.Height;
  s.Spread = viewCheck->isChecked();
  s.Corrections = Corrections;
  s.FitLargerOnly = N13->isChecked();
  s.SusieDir = FSusieDir;
  s.CopyDir = FCopyDir;
  s.TimerSeconds = SpinEdit1->value();
  for (int i = 0; i < dirbox->count() && i < RecentFolderCount; ++i) s.History.push_back(RecentFolder(i));
  return s;
}

TWindowBounds TForm1::StoredBounds() const {
  if (FFullScreen || FSettling || windowState() != Qt::WindowNoState) return FNormalBounds;
  return {x(), y(), width(), height()};
}

void TForm1::WriteSettings(const TViewerSettings& Settings) {
  if (FIniPath.empty()) return;
  try {
    // Read again, so keys of other programs or versions stay as they are.
    TMemIniFile ini(FIniPath);
    WriteViewerSettings(ini, Settings);
    ini.UpdateFile();
  } catch (const Exception& e) {
    Dialogs().MessageDlg("設定を保存できませんでした。\n" + std::string(e.what()), mtError, mbOK);
  }
}

// ---- close and errors ----

void TForm1::closeEvent(QCloseEvent* Event) {
  Guarded([this] { FormCloseQuery(); });
  Event->accept();
}

void TForm1::FormCloseQuery() {
  if (FTerminating || FClosed) return;
  FClosed = true;
  if (SlideShowRunning()) SetSlideShow(false);
  Book.FCache.FAbort = 1;
  // The bounds of the normal window, taken before full screen is left (its
  // sizes come back only later).
  const TViewerSettings settings = GatherSettings();
  if (FFullScreen) SetFullScreen(false);
  if (windowState() != Qt::WindowNoState) showNormal();
  setAcceptDrops(false);
  WriteSettings(settings);
}

void TForm1::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& e) {
    AppException(e.what());
  } catch (...) {
    AppException("Unknown error");
  }
}

void TForm1::AppException(const std::string& Message) {
  if (FTerminating) return;
  FTerminating = true;
  // Nothing may tick or go idle on what is freed below.
  Timer1->stop();
  Timer2->stop();
  FSettleTimer->stop();
  Idle->Stop();
  Book.FCache.FAbort = 1;
  if (FFullScreen) {
    ToolBar1->show();
    StatusBar1->show();
    showNormal();
    FFullScreen = false;
  }
  FSettling = false;
  FreeBook();
  UnloadSusiePlugins();
  Dialogs().MessageDlg(Message, mtError, mbOK);
  // Ends the message loop (once it runs, when this came before it).
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { ExitMessageLoop(1); }, Qt::QueuedConnection);
}

void TForm1::FreeBook() {
  // An error reported from inside a page operation or a copy (while it lets
  // messages through) waits until that operation has let go of the book.
  if (FBusy || Book.Busy()) {
    QTimer::singleShot(0, this, [this] { FreeBook(); });
    return;
  }
  Book.FPages.clear();
  Book.FExtensions.clear();
  Book.FCurrent = -1;
  Book.FSecond = -1;
  Book.FNextView.Clear();
  Book.FPrevView.Clear();
  Book.FView = TViewPages{};
  Book.FDisplayBitmap.reset();
  Book.FCache.Clear();
  FShown.reset();
  Image1->SetPicture(nullptr);
}

bool TForm1::Refused() const { return FTerminating || FBusy || Book.Busy(); }

// ---- inputs: drops, history, command line ----

void TForm1::dragEnterEvent(QDragEnterEvent* Event) {
  if (!Refused() && Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event) {
  const std::vector<std::string> names = DroppedLocalPaths(Event->mimeData());
  Event->acceptProposedAction();
  Guarded([this, &names] { WMDropFiles(names); });
}

void TForm1::WMDropFiles(const std::vector<std::string>& Names) {
  if (Refused()) return;
  for (const std::string& name : Names) {
    if (!DirectoryExists(name) && !FileExists(name)) continue;
    raise();
    activateWindow();
    Book.OpenPath(name);
    SyncControls();
    return;
  }
}

// Each item shows its folder's name and keeps the name's bytes as its data.
void TForm1::AddRecentFolder(const std::string& Folder) {
  if (Folder.empty() || !DirectoryExists(Folder)) return;
  const QString text = FileNameText(Folder);
  // Exact, byte for byte: folders whose names differ only in case are two
  // folders here, and so are two names that are shown alike.
  const int found = dirbox->findData(FileNameData(Folder));
  if (found >= 0)
    dirbox->removeItem(found);
  else if (dirbox->count() >= RecentFolderCount)
    dirbox->removeItem(RecentFolderCount - 1);
  dirbox->insertItem(0, text, FileNameData(Folder));
  dirbox->setCurrentIndex(0);
  dirbox->setToolTip(PlainToolTip(text));
  ProcessMessages();
}

void TForm1::AppendRecentFolder(const std::string& Folder) {
  if (Folder.empty() || !DirectoryExists(Folder)) return;
  dirbox->addItem(FileNameText(Folder), FileNameData(Folder));
}

std::string TForm1::RecentFolder(int Index) const { return FileNameOfData(dirbox->itemData(Index)); }

void TForm1::dirboxDropDown() {
  if (Book.PageCount() > 0) FDirIndex = dirbox->currentIndex();
}

void TForm1::dirboxCloseUp(int Index) {
  Panel1->setFocus();
  if (Refused()) return;
  const std::string text = RecentFolder(Index);
  // Choosing the folder already shown does not open it again.
  if (Index != FDirIndex && DirectoryExists(text)) {
    AddRecentFolder(text);
    Panel1->setFocus();
    Book.OpenPath(text);
    SyncControls();
  }
}

void TForm1::OpenCommandLine(const std::vector<std::string>& Args) {
  Guarded([this, &Args] {
    if (Refused()) return;
    std::vector<std::string> files;
    std::string t;
    for (const std::string& arg : Args) {
      t = t.empty() ? arg : t + " " + arg;
      if (DirectoryExists(t)) {
        Book.OpenPath(t);
        break;
      }
      if (FileExists(t)) {
        if (Book.IsSupportedFile(t)) files.push_back(t);
        t.clear();
      }
    }
    if (!files.empty()) Book.OpenPath(files.front());
    SyncControls();
  });
}

// ---- full screen ----

void TForm1::SetFullScreen(bool On) {
  // The window takes its new size in several steps (bars hidden or shown,
  // the window system's resizes); the view is refitted once, after them.
  if (On && !FFullScreen) FRestoreGeometry = geometry();
  FFullScreen = true;
  Book.FNoResize = true;
  if (On) {
    ToolBar1->hide();
    StatusBar1->hide();
    showFullScreen();
    FFullScreenFallback = true;
  } else {
    ToolBar1->show();
    StatusBar1->show();
    showNormal();
    // Back to the client rectangle the window had (a window system without
    // a window manager keeps the full size otherwise). The frame's position
    // is not used: while the window is still full screen it has no frame,
    // and a frame position would place the client where the frame was.
    setGeometry(FRestoreGeometry);
    FFullScreen = false;
  }
  activateWindow();
  Panel1->setFocus();
  FSettling = true;
  FSettleTimer->start();
}

void TForm1::FinishFullScreenSwitch() {
  if (FTerminating) {
    FSettling = false;
    return;
  }
  // Without a window manager nothing gives the window the screen: then it
  // takes the screen's size itself, and the sizes settle once more.
  if (FFullScreen && FFullScreenFallback) {
    FFullScreenFallback = false;
    QScreen* s = screen();
    if (s != nullptr && geometry() != s->geometry()) {
      setGeometry(s->geometry());
      FSettleTimer->start();
      return;
    }
  }
  FSettling = false;
  Book.FNoResize = false;
  LayoutStatusPanels();
  FormResize();
}

bool TForm1::FullScreenSwitching() const { return FSettling; }

void TForm1::Action1Execute() {
  if (Refused() || FFullScreen) return;
  if (Book.PageCount() > 0) SetFullScreen(true);
}

void TForm1::Action2Execute() {
  if (Refused()) return;
  if (FFullScreen) SetFullScreen(false);
}

// ---- slideshow ----

bool TForm1::SlideShowRunning() const { return Timer1->isActive(); }

void TForm1::ShowSlideShowState(bool Running) {
  Action4->setIcon(style()->standardIcon(Running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
}

void TForm1::SetSlideShow(bool On) {
  if (On) {
    Timer1->start();
    SetStatusLabel(FStatusLabel.SlideShowStarted(StatusLabel()));
  } else {
    Timer1->stop();
    SetStatusLabel(FStatusLabel.SlideShowStopped(StatusLabel()));
  }
  ShowSlideShowState(On);
}

void TForm1::Action4Execute() {
  if (Refused()) return;
  if (Book.PageCount() > 1) SetSlideShow(!SlideShowRunning());
}

void TForm1::Timer1Timer() {
  // A tick that finds a page operation or a copy under way is skipped.
  if (Refused()) return;
  Book.FForward = 1;
  Book.GoNext();
}

void TForm1::StopSlideShow() {
  if (SlideShowRunning()) SetSlideShow(false);
}

void TForm1::N19Click() {
  if (FTerminating) return;
  Panel2->adjustSize();
  Panel2->move(std::max(0, (Panel1->width() - Panel2->width()) / 2),
               std::max(0, (Panel1->height() - Panel2->height()) / 2));
  Panel2->show();
  Panel2->raise();
  SpinEdit1->setFocus();
}

void TForm1::Button1Click() {
  Timer1->setInterval(SpinEdit1->value() * 1000);
  Panel2->hide();
  Panel1->setFocus();
}

void TForm1::Button2Click() {
  SpinEdit1->setValue(Timer1->interval() / 1000);
  Panel2->hide();
  Panel1->setFocus();
}

void TForm1::OpenPicture1OpenPictureDialogShow() { StopSlideShow(); }

// ---- copy folder, clipboard, printing ----

void TForm1::CopyPage(int32_t Index, TCopySide Side) {
  // The page of the view on screen when the key came.
  const std::string page = Book.FPages[static_cast<size_t>(Index)];
  FBusy = true;
  std::string error;
  try {
    SetStatusLabel(FStatusLabel.CopyStarted(StatusLabel()));
    Label2->repaint();
    ProcessMessages();
    if (FTerminating) {
      FBusy = false;
      return;
    }
    error = CopyPageToFolder(page, FCopyDir);
  } catch (...) {
    FBusy = false;
    throw;
  }
  FBusy = false;
  SetStatusLabel(FStatusLabel.CopyFinished(CopyNotice(Side, error.empty())));
  Timer2->start();
  if (!error.empty()) Dialogs().MessageDlg("ファイルをコピーできませんでした。\n" + error, mtError, mbOK);
}

void TForm1::copyactExecute() {
  if (Refused()) return;
  if (FCopyDir.empty() || !DirectoryExists(FCopyDir) || Book.PageCount() == 0 || Book.FCurrent < 0) return;
  CopyPage(Book.FCurrent, Book.FSecond == -1 ? TCopySide::Single : TCopySide::Right);
}

void TForm1::Action3Execute() {
  if (Refused()) return;
  if (FCopyDir.empty() || !DirectoryExists(FCopyDir) || Book.PageCount() <= 1 || Book.FSingleView ||
      Book.FSecond < 0)
    return;
  CopyPage(Book.FSecond, TCopySide::Left);
}

void TForm1::Timer2Timer() {
  Timer2->stop();
  SetStatusLabel(FStatusLabel.NoticeExpired(StatusLabel()));
}

void TForm1::N6Click() {
  if (Refused()) return;
  std::string folder = FCopyDir;
  if (Dialogs().ExecuteFolder("ファイルをコピーする場所を指定", folder)) FCopyDir = folder;
}

void TForm1::ccopyExecute() {
  if (Refused()) return;
  if (Book.PageCount() == 0 || Book.FView.Empty()) return;
  CopyViewToClipboard(*Book.ViewBitmap(), Corrections);
}

void TForm1::aprintExecute() {
  if (Refused()) return;
  if (Book.PageCount() == 0 || Book.FView.Empty()) return;
  try {
    PrintView(*Book.ViewBitmap(), Corrections, Printer());
  } catch (const Exception& e) {
    Dialogs().MessageDlg("印刷できませんでした。\n" + std::string(e.what()), mtError, mbOK);
  }
}

// ---- plug-ins and the open dialog ----

void TForm1::Susie1Click() {
  if (Refused()) return;
  std::string folder = FSusieDir;
  if (!Dialogs().ExecuteFolder("Susieプラグインのある場所を指定", folder)) return;
  FSusieDir = folder;
  UnloadSusiePlugins();
  LoadSusiePlugins();
}

void TForm1::LoadSusiePlugins() {
  const std::vector<std::string> extensions = LoadPluginExtensions(FSusieDir);
  Book.ResetExtensions();
  Book.FExtensions.insert(Book.FExtensions.end(), extensions.begin(), extensions.end());
  // Without plug-ins the filter offers the built-in formats alone (not the
  // extensions of plug-ins unloaded before).
  OpenPictureDialog.Filter = PictureFilter(extensions);
}

bool TForm1::ShowPluginError(int32_t Code) {
  if (Code == 0) return true;
  Dialogs().MessageDlg(PluginErrorText(Code), mtError, mbOKCancel);
  return true;
}

void TForm1::OpenPicture1Execute() {
  if (Refused()) return;
  OpenPicture1OpenPictureDialogShow();
  if (OpenPictureDialog.InitialDir.empty() && Book.FCurrent >= 0 && Book.FCurrent < Book.PageCount())
    OpenPictureDialog.InitialDir = ExtractFileDir(Book.FPages[static_cast<size_t>(Book.FCurrent)]);
  if (!Dialogs().ExecuteOpen(OpenPictureDialog)) return;
  OpenPicture1Accept();
}

void TForm1::OpenPicture1Accept() {
  if (Refused()) return;
  const std::string file = OpenPictureDialog.FileName;
  // The code of this file's own decode, not one that page decodes left
  // behind while the dialog was open; the page decoded for it is the one
  // the book shows.
  TDecodedPage decoded;
  const int32_t code = ProbePluginFile(file, &decoded);
  if (code != 0) {
    ShowPluginError(code);
    return;
  }
  OpenPictureDialog.InitialDir = ExtractFileDir(file);
  Book.OpenPath(file, decoded.FileName.empty() ? nullptr : &decoded);
  SyncControls();
  ProcessMessages();
}

// ---- shell of the book ----

void TForm1::WakeIdle() {
  if (Idle) Idle->Wake();
}

void TForm1::SyncControls() {
  if (viewCheck->isChecked() != Book.Spread()) viewCheck->setChecked(Book.Spread());
  N13->setChecked(Book.FitMode() == TFitMode::LargerOnly);
  N14->setChecked(Book.FitMode() == TFitMode::Always);
}

void TForm1::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  FormResize();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (Watched == this && (type == QEvent::Move || type == QEvent::Resize)) {
    if (!FFullScreen && !FSettling && windowState() == Qt::WindowNoState) FNormalBounds = {x(), y(), width(), height()};
  } else if (Watched == Image1 && type == QEvent::Resize) {
    if (FSettling) FSettleTimer->start();  // still taking its size
  } else if (Watched == StatusRow && type == QEvent::Resize) {
    LayoutStatusPanels();
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TForm1::LayoutStatusPanels() {
  const int total = StatusRow->width();
  const int w0 = StatusPanel0->TextWidth();
  const int w1 = StatusPanel1->TextWidth();
  const int half = total / 2;
  // Half each when both fit so; otherwise each its own width when together
  // they fit; otherwise shares by their widths, both wrapping. An empty left
  // panel (a single view) leaves the whole row to the right one.
  int p0 = 0;
  if (w0 == 0)
    p0 = 0;
  else if (w0 <= half && w1 <= total - half)
    p0 = half;
  else if (w0 + w1 <= total)
    p0 = std::clamp(half, w0, total - w1);
  else
    p0 = static_cast<int>(static_cast<int64_t>(total) * w0 / (w0 + w1));
  const int p1 = std::max(0, total - p0);
  const int line = fontMetrics().lineSpacing();
  const int h = std::max({line, p0 > 0 ? StatusPanel0->heightForWidth(p0) : 0, StatusPanel1->heightForWidth(p1)});
  StatusPanel0->setGeometry(0, 0, p0, h);
  StatusPanel0->setVisible(p0 > 0);
  StatusPanel1->setGeometry(p0, 0, p1, h);
  if (StatusRow->minimumHeight() != h) {
    StatusRow->setFixedHeight(h);
    StatusBar1->setFixedHeight(h + 6);
  }
}

void TForm1::FormResize() {
  // The status panels follow the status row's own size (eventFilter). While
  // full screen is being switched the book only keeps the new box.
  Book.FormResize(Image1->width(), Image1->height());
}

void TForm1::BuildCorrectionMenu() {
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu");
  PopupMenu->setToolTipsVisible(true);
  QAction** const Named[CorrectionItemCount] = {&brigh, &darke, &N3,   &N4,   &cont, &hil, &shad,
                                                &auto_, nullptr, &N7,   nullptr, &N11, &shar, &N12,
                                                &N21,   &N20,  &anti, nullptr, &gray, nullptr, &N2};
  void (TForm1::*const Handlers[CorrectionItemCount])() = {
      &TForm1::brighClick, &TForm1::darkeClick, &TForm1::N3Click,  &TForm1::N4Click,  &TForm1::contClick,
      &TForm1::hilClick,   &TForm1::shadClick,  &TForm1::autoClick, nullptr,          &TForm1::N7Click,
      nullptr,             &TForm1::N11Click,   &TForm1::sharClick, &TForm1::N12Click, &TForm1::N21Click,
      &TForm1::N20Click,   &TForm1::antiClick,  nullptr,            &TForm1::grayClick, nullptr,
      &TForm1::N2Click};
  for (int32_t I = 0; I < CorrectionItemCount; ++I) {
    const TCorrectionItem& Item = CorrectionItems[static_cast<size_t>(I)];
    QAction* a = Item.Separator ? PopupMenu->addSeparator() : PopupMenu->addAction(Q(Item.Caption));
    CorrectionActions[static_cast<size_t>(I)] = a;
    if (Item.Separator) continue;
    a->setObjectName(Item.Name);
    if (*Item.Hint != '\0') a->setToolTip(Q(Item.Hint));
    a->setCheckable(Item.Checkable);
    *Named[I] = a;
    // The check the action gives itself is overwritten from Corrections
    // (SyncCorrectionMenu): the interlocks decide what ends checked.
    auto handler = Handlers[I];
    connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  }
}

void TForm1::CorrectionClick(int32_t Index) {
  if (FTerminating) return;
  ToggleCorrection(Corrections, Index);
  SyncCorrectionMenu();
  ApplyCorrections();
}

void TForm1::shadClick() {
  CorrectionClick(ciShad);
  Panel1->setFocus();
}

void TForm1::SyncCorrectionMenu() {
  for (int32_t I = 0; I < CorrectionItemCount; ++I) {
    QAction* a = CorrectionActions[static_cast<size_t>(I)];
    if (a->isCheckable()) a->setChecked(Corrections[I]);
  }
}

void TForm1::ApplyCorrections() {
  if (Book.FCurrent == -1 || !FShown) return;
  if (!Corrections.Any()) {
    Image1->SetPicture(FShown);
    return;
  }
  // The copy is the picture's from here on; the fitted view stays as it is.
  auto Corrected = std::make_shared<TBitmap>();
  Corrected->Assign(const_cast<TBitmap*>(FShown.get()));
  Corrected->SetPixelFormat(pf24bit);
  ApplyCorrectionChain(*Corrected, Corrections);
  Image1->SetPicture(std::move(Corrected));
}

void TForm1::ShowView(const std::shared_ptr<const TBitmap>& Display) {
  FShown = Display;
  ApplyCorrections();
}

void TForm1::SetStatusPanel(int32_t Index, const std::string& Text) {
  (Index == 1 ? StatusPanel1 : StatusPanel0)->SetText(Q(Text));
  LayoutStatusPanels();
}

std::string TForm1::StatusLabel() const { return Label2->text().toStdString(); }

void TForm1::SetStatusLabel(const std::string& Text) { Label2->setText(Q(Text)); }

void TForm1::ProcessMessages() {
  if (OnProcessMessages) OnProcessMessages();
  ProcessPendingMessages();
}
