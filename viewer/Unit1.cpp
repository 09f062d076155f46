// The viewer's main window.
#include "viewer/Unit1.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "imagelib/usemmx/usemmx.h"
#include "platform/qt/qtbitmap.h"
#include "platform/qt/qtplaintext.h"
#include "platform/text.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

}  // namespace

// ---- picture control ----

TImageBox::TImageBox(QWidget* Parent) : QWidget(Parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

void TImageBox::SetPicture(std::shared_ptr<const TBitmap> Picture) {
  FPicture = std::move(Picture);
  update();
}

void TImageBox::paintEvent(QPaintEvent*) {
  if (!FPicture || FPicture->Empty()) return;
  QPainter painter(this);
  const QImage image = BitmapToQImage(*FPicture);
  painter.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
}

void TImageBox::mouseReleaseEvent(QMouseEvent* Event) {
  if (OnMouseUp) OnMouseUp(Event->button(), Event->position().toPoint());
}

void TImageBox::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  if (OnResize) OnResize();
}

// ---- main window ----

QAction* TForm1::MakeAction(const char* Name, const QString& Text, const QKeySequence& Key,
                            void (TBook::*Command)()) {
  auto* a = new QAction(Text, this);
  a->setObjectName(Name);
  a->setShortcut(Key);
  a->setShortcutContext(Qt::WindowShortcut);
  // Auto-repeated keys arriving while a page operation runs are refused by
  // the book itself.
  connect(a, &QAction::triggered, this, [this, Command] {
    (Book.*Command)();
    SyncControls();
  });
  addAction(a);
  return a;
}

TForm1::TForm1(QWidget* Parent) : QMainWindow(Parent), Book(*this) {
  setWindowTitle(" Marvane");
  Book.FHasSSE2 = HasSSE2();

  ToolBar1 = addToolBar("ToolBar1");
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFixedHeight(28);
  dirbox = new QComboBox(ToolBar1);
  dirbox->setObjectName("dirbox");
  dirbox->setFixedWidth(357);
  dirbox->setFocusPolicy(Qt::ClickFocus);
  ToolBar1->addWidget(dirbox);
  connect(dirbox, &QComboBox::activated, this, [this](int i) { dirboxCloseUp(i); });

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
  for (QAction* a : {goend, fored, rewind, gotop}) ToolBar1->addAction(a);
  for (QAction* a : {goend, fored, rewind, gotop})
    if (QWidget* w = ToolBar1->widgetForAction(a)) w->setFocusPolicy(Qt::NoFocus);

  viewCheck = new QCheckBox("見開き", ToolBar1);
  viewCheck->setObjectName("viewCheck");
  viewCheck->setFocusPolicy(Qt::NoFocus);
  ToolBar1->addWidget(viewCheck);
  connect(viewCheck, &QCheckBox::clicked, this, [this](bool On) {
    Book.SetSpread(On);
    SyncControls();
    Panel1->setFocus();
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
    Book.SetFitMode(TFitMode::LargerOnly);
    SyncControls();
  });
  connect(N14, &QAction::triggered, this, [this] {
    Book.SetFitMode(TFitMode::Always);
    SyncControls();
  });
  fitbtn = new QToolButton(ToolBar1);
  fitbtn->setObjectName("fitbtn");
  fitbtn->setText("伸縮");
  fitbtn->setToolTip("画像の伸縮オプション");
  fitbtn->setMenu(PopupMenu2);
  fitbtn->setPopupMode(QToolButton::InstantPopup);
  fitbtn->setFocusPolicy(Qt::NoFocus);
  ToolBar1->addWidget(fitbtn);

  BuildCorrectionMenu();
  optbtn = new QToolButton(ToolBar1);
  optbtn->setObjectName("optbtn");
  optbtn->setText("補整");
  optbtn->setToolTip("画像補整オプション");
  optbtn->setMenu(PopupMenu);
  optbtn->setPopupMode(QToolButton::InstantPopup);
  optbtn->setFocusPolicy(Qt::NoFocus);
  ToolBar1->addWidget(optbtn);

  // Labels that show file names and error texts show plain text.
  Label2 = NewPlainLabel(ToolBar1);
  Label2->setObjectName("Label2");
  ToolBar1->addWidget(Label2);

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
  Image1->OnResize = [this] { Book.FormResize(Image1->width(), Image1->height()); };
  Image1->OnMouseUp = [this](Qt::MouseButton Button, QPoint At) {
    // Left: next view, right: previous view, middle: the correction menu,
    // placed from the release point and the window's position.
    if (Button == Qt::LeftButton) Book.LeftClick();
    if (Button == Qt::RightButton) Book.RightClick();
    if (Button == Qt::MiddleButton) PopupMenu->popup(QPoint(At.x() + x(), At.y() + y() + 60));
  };

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusPanel0 = NewPlainLabel(StatusBar1);
  StatusPanel1 = NewPlainLabel(StatusBar1);
  StatusPanel0->setObjectName("StatusPanel0");
  StatusPanel1->setObjectName("StatusPanel1");
  StatusPanel0->setFixedWidth(290);
  StatusBar1->addWidget(StatusPanel0);
  StatusBar1->addWidget(StatusPanel1, 1);
  setStatusBar(StatusBar1);

  resize(737, 400 + 28 + StatusBar1->sizeHint().height());
  Panel1->setFocus();

  // The idle step: the dispatcher announces each time it is about to wait
  // for events, i.e. once each time the queue has run empty. Page operations
  // never see it run inside them (the book refuses while busy).
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
    FIdleConnection = connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] { AppIdle(); });
}

TForm1::~TForm1() {
  disconnect(FIdleConnection);
  Book.FCache.FAbort = 1;
}

void TForm1::SyncControls() {
  if (viewCheck->isChecked() != Book.Spread()) viewCheck->setChecked(Book.Spread());
  N13->setChecked(Book.FitMode() == TFitMode::LargerOnly);
  N14->setChecked(Book.FitMode() == TFitMode::Always);
}

void TForm1::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  if (Book.FNoResize) return;
  StatusPanel0->setFixedWidth(std::max(0, width() / 2));
}

void TForm1::AppIdle() { Book.AppIdle(); }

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
    connect(a, &QAction::triggered, this, Handlers[I]);
  }
}

void TForm1::CorrectionClick(int32_t Index) {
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
  (Index == 1 ? StatusPanel1 : StatusPanel0)->setText(Q(Text));
}

std::string TForm1::StatusLabel() const { return Label2->text().toStdString(); }

void TForm1::SetStatusLabel(const std::string& Text) { Label2->setText(Q(Text)); }

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

void TForm1::AddRecentFolder(const std::string& Folder) {
  if (Folder.empty() || !DirectoryExists(Folder)) return;
  const QString text = Q(Folder);
  const int found = dirbox->findText(text, Qt::MatchFixedString);  // exact, ignoring case
  if (found >= 0)
    dirbox->removeItem(found);
  else if (dirbox->count() >= 8)
    dirbox->removeItem(7);
  dirbox->insertItem(0, text);
  dirbox->setCurrentIndex(0);
  dirbox->setToolTip(PlainToolTip(text));
  FDirIndex = 0;
  ProcessMessages();
}

void TForm1::dirboxCloseUp(int Index) {
  Panel1->setFocus();
  const std::string text = dirbox->itemText(Index).toStdString();
  if (Index != FDirIndex && DirectoryExists(text)) {
    AddRecentFolder(text);
    Panel1->setFocus();
    Book.OpenPath(text);
  }
}

void TForm1::OpenCommandLine(const std::vector<std::string>& Args) {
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
}
