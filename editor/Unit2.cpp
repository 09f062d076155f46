// The batch window: controls built in code, list editing with its preview,
// the naming and folder handlers, and the run's frame around RunBatch.
#include "editor/Unit2.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>

#include "editor/Unit3.h"
#include "editor/globals.h"
#include "editor/main.h"
#include "platform/qt/qtapp.h"
#include "platform/qt/qtbitmap.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtfilenames.h"
#include "platform/qt/qtplaintext.h"
#include "platform/text.h"

// Points at the most recently constructed TForm2; the destructor clears it only while it still
// points at that window, so destroying an older window leaves a newer one registered.
TForm2* Form2 = nullptr;

namespace {

// The length is passed explicitly, so bytes after an embedded zero byte are kept; the const char*
// overload below stops at the first zero byte instead.
QString Q(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }
QString Q(const char* Text) { return QString::fromUtf8(Text); }
// Converts back to UTF-8 bytes for the settings, job and file-name fields that are held as
// std::string.
std::string U(const QString& Text) { return Text.toUtf8().toStdString(); }

// Asked in ConfirmRun only when the same-name rule is used with the files' own folders.
const char* const kSameFolderQuestion =
    "同一フォルダー・同名保存では、拡張子が異ならないと元ファイルが上書きされます。よろしいですか？";
// Pairs of description and pattern separated by '|'; the constructor selects one with FilterIndex
// 1 and allows picking several files at once.
const char* const kAddFilter =
    "画像ファイル (*.jpg;*.jpeg;*.jpe;*.bmp;*.png;*.gif;*.ico)|*.jpg;*.jpeg;*.jpe;*.bmp;*.png;*.gif;*.ico|"
    "JPEG イメージファイル (*.jpg;*.jpeg)|*.jpg;*.jpeg|ビットマップ (*.bmp)|*.bmp";
// Overwritten files listed by name in the question; the rest are counted.
constexpr size_t kListedOverwrites = 10;
// The preview's box.
constexpr int kPreviewWidth = 240;
constexpr int kPreviewHeight = 180;

// The range is set before the value, so the value is checked against the new range: perspin's 100
// stays 100 inside 1..10000, while setting it first would clamp it to 99 under the spin box's
// default range of 0..99.
QSpinBox* MakeSpin(QWidget* Parent, const char* Name, int Min, int Max, int Value) {
  auto* spin = new QSpinBox(Parent);
  spin->setObjectName(Name);
  spin->setRange(Min, Max);
  spin->setValue(Value);
  return spin;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name, const char* Text = "") {
  auto* edit = new QLineEdit(Q(Text), Parent);
  edit->setObjectName(Name);
  return edit;
}

// Plain text, so the caption is never taken as rich text markup.
QLabel* MakeLabel(const char* Text, QWidget* Parent) {
  auto* label = new QLabel(Q(Text), Parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A check list whose entries are checked and unchecked by the window's own
// click handler only (a click anywhere on an entry inverts it).
QListWidget* MakeCheckList(QWidget* Parent, const char* Name, const std::vector<const char*>& Items) {
  auto* list = new QListWidget(Parent);
  list->setObjectName(Name);
  for (const char* text : Items) {
    auto* item = new QListWidgetItem(Q(text), list);
    // The flags leave out Qt::ItemIsUserCheckable, so Qt never toggles the box itself; only
    // colorcheckClick does, and one click cannot toggle twice and cancel out.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  // Every entry in view, without scroll bars.
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // AdjustToContents together with the fixed size policy sizes the list to its entries, so every
  // entry is visible without scroll bars.
  list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return list;
}

// A row outside the list yields a null item and counts as unchecked.
bool Checked(const QListWidget* List, int Row) {
  const QListWidgetItem* item = List->item(Row);
  return item && item->checkState() == Qt::Checked;
}

// The file an entry of the list names: its bytes are the item's data.
std::string ListedFile(const QListWidgetItem* Item) { return FileNameOfData(Item->data(Qt::UserRole)); }

}  // namespace

// ---------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), FButtons(new QButtonGroup(this)) {
  // The group's layout is this QVBoxLayout; BuildControls later casts layout() back to QVBoxLayout
  // to append rows of its own, which relies on this.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(2);
  for (int i = 0; i < Items.size(); ++i) {
    auto* button = new QRadioButton(Items[i], this);
    // Each button's id is its position in Items, so checkedId, button(Index) and the list position
    // always agree.
    FButtons->addButton(button, i);
    layout->addWidget(button);
  }
  // idToggled fires both for the button switched off and for the one switched on; filtering on On
  // calls OnClick once per change. It also fires for setChecked from code unless the group's
  // signals are blocked.
  connect(FButtons, &QButtonGroup::idToggled, this, [this](int, bool On) {
    if (On && OnClick) OnClick();
  });
}

// -1 when no button is checked.
int32_t TRadioGroup::ItemIndex() const { return FButtons->checkedId(); }

int32_t TRadioGroup::Count() const { return static_cast<int32_t>(FButtons->buttons().size()); }

// Null for an index with no button.
QRadioButton* TRadioGroup::Item(int32_t Index) const { return qobject_cast<QRadioButton*>(FButtons->button(Index)); }

void TRadioGroup::SetItemIndex(int32_t Index) {
  // Out-of-range values are pulled into -1..Count()-1; with two items, 5 becomes 1 and -7 becomes
  // -1 (none).
  Index = std::clamp(Index, -1, Count() - 1);
  // No change means no toggle signal, so OnClick does not run again for a repeat selection.
  if (Index == ItemIndex()) return;
  if (Index < 0) {
    // An exclusive group cannot uncheck its last button by itself.
    FButtons->setExclusive(false);
    if (QAbstractButton* on = FButtons->checkedButton()) on->setChecked(false);
    FButtons->setExclusive(true);
    return;
  }
  // This emits idToggled, so OnClick runs unless the caller has blocked the group's signals.
  FButtons->button(Index)->setChecked(true);
}

// ---------------------------------------------------------------------------

TForm2::TForm2(QWidget* Parent, TDialogs* Dialogs) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  Form2 = this;
  // Dialogs can be supplied, for example scripted ones; otherwise the window owns a Qt
  // implementation. Either way FDialogs is non-null from here on.
  if (Dialogs) {
    FDialogs = Dialogs;
  } else {
    FOwnDialogs = std::make_unique<TQtDialogs>(this);
    FDialogs = FOwnDialogs.get();
  }
  setObjectName("Form2");
  // The program ends with its main window, whether this one is open or not.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(Q("画像一括処理"));
  BuildControls();

  OpenPictureDialog1.Filter = kAddFilter;
  OpenPictureDialog1.FilterIndex = 1;
  OpenPictureDialog1.MultiSelect = true;
  // The main window's last folder is copied once, at construction.
  if (Form1) OpenPictureDialog1.InitialDir = Form1->FLastDir;
  // Drops are accepted by dragEnterEvent and handled in dropEvent.
  setAcceptDrops(true);
}

TForm2::~TForm2() {
  // Clears the global only if no later window has replaced it.
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::BuildControls() {
  // Left: the list, its buttons and the preview.
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Tracking makes the viewport receive MouseMove without a button held, which eventFilter turns
  // into entry tooltips.
  ListBox1->setMouseTracking(true);
  // Mouse events of a list arrive at its viewport, not at the list widget itself, so the filter
  // goes there.
  ListBox1->viewport()->installEventFilter(this);
  ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListBox1->setMinimumWidth(300);
  // Selection changes made through code block the list's signals, so this preview path serves
  // changes made by the user.
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this] {
    if (!FUpdatingList) ListBox1Click();
  });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  struct TPopupRow {
    QAction** Action;
    const char* Name;
    const char* Caption;
    const char* Shortcut;
    void (TForm2::*Handler)();
  };
  const TPopupRow popup[] = {
      {&N2, "N2", "追加", "Ctrl+E", &TForm2::N2Click},
      {&Delete1, "Delete1", "削除", "Del", &TForm2::Delete1Click},
      {&N1, "N1", "クリア", "Ctrl+D", &TForm2::N1Click},
  };
  for (const TPopupRow& row : popup) {
    auto* action = new QAction(Q(row.Caption), this);
    action->setObjectName(row.Name);
    action->setShortcut(QKeySequence(Q(row.Shortcut), QKeySequence::PortableText));
    // The keys work while the list has the focus, as the list's own menu.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Adding the actions to the list makes their shortcuts live under WidgetWithChildrenShortcut;
    // adding them to the menu shows them there as well.
    ListBox1->addAction(action);
    PopupMenu1->addAction(action);
    connect(action, &QAction::triggered, this, row.Handler);
    *row.Action = action;
  }
  // The request position is in viewport coordinates, so it is mapped from the viewport to place
  // the menu under the pointer.
  connect(ListBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& Pos) { PopupMenu1->exec(ListBox1->viewport()->mapToGlobal(Pos)); });

  Button1 = new QPushButton(Q("ファイルを追加"), this);
  Button1->setObjectName("Button1");
  Button4 = new QPushButton(Q("クリア"), this);
  Button4->setObjectName("Button4");
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kPreviewWidth, kPreviewHeight);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setFrameShape(QFrame::StyledPanel);
  Label6 = new QLabel(this);
  Label6->setObjectName("Label6");
  Label6->setTextFormat(Qt::PlainText);
  Label6->setWordWrap(true);
  // 60 pixels wider than the preview, so 300 in all.
  Label6->setFixedWidth(kPreviewWidth + 60);

  auto* left = new QVBoxLayout;
  left->addWidget(ListBox1, 1);
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(Button1);
  listButtons->addWidget(Button4);
  listButtons->addStretch(1);
  left->addLayout(listButtons);
  left->addWidget(Image1, 0, Qt::AlignHCenter);
  left->addWidget(Label6);

  // Naming rule.
  auto* naming = new QGroupBox(Q("ファイル名"), this);
  auto* namingLayout = new QGridLayout(naming);
  namingLayout->setContentsMargins(6, 4, 6, 4);
  sameradio = new QRadioButton(Q("同名"), naming);
  lastradio = new QRadioButton(Q("末尾に文字を追加"), naming);
  topradio = new QRadioButton(Q("先頭に文字を追加"), naming);
  renradio = new QRadioButton(Q("連番ファイル（*001.*～）"), naming);
  sameradio->setObjectName("sameradio");
  lastradio->setObjectName("lastradio");
  topradio->setObjectName("topradio");
  renradio->setObjectName("renradio");
  lastedit = MakeEdit(naming, "lastedit");
  topedit = MakeEdit(naming, "topedit");
  renban = MakeEdit(naming, "renban");
  QRadioButton* const radios[] = {sameradio, lastradio, topradio, renradio};
  // Aligned with radios by index; the same-name rule has no text, hence nullptr.
  QLineEdit* const edits[] = {nullptr, lastedit, topedit, renban};
  for (int i = 0; i < 4; ++i) {
    // The four are independent buttons: each handler unchecks the others,
    // and a stored rule may leave all four unchecked.
    radios[i]->setAutoExclusive(false);
    namingLayout->addWidget(radios[i], i, 0);
    if (edits[i]) {
      edits[i]->setMinimumWidth(90);
      namingLayout->addWidget(edits[i], i, 1);
    }
  }
  namingLayout->setColumnStretch(1, 1);
  sameradio->setChecked(true);
  // Connected to clicked rather than toggled, so the setChecked calls in CheckNaming do not call
  // the handlers again.
  connect(sameradio, &QRadioButton::clicked, this, &TForm2::sameradioClick);
  connect(lastradio, &QRadioButton::clicked, this, &TForm2::lastradioClick);
  connect(topradio, &QRadioButton::clicked, this, &TForm2::topradioClick);
  connect(renradio, &QRadioButton::clicked, this, &TForm2::renradioClick);

  // Output folder.
  foldergroup = new TRadioGroup(Q("保存フォルダー"), {Q("同一フォルダー"), Q("フォルダー指定")}, this);
  foldergroup->setObjectName("foldergroup");
  // Set before OnClick is assigned on the next line, so building the window opens no folder
  // browser.
  foldergroup->SetItemIndex(0);
  foldergroup->OnClick = [this] { foldergroupClick(); };
  folderedit = MakeEdit(foldergroup, "folderedit");
  Button3 = new QPushButton(Q("x"), foldergroup);
  Button3->setObjectName("Button3");
  Button3->setFixedWidth(28);
  connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folderedit, 1);
  folderRow->addWidget(Button3);
  // The cast relies on TRadioGroup having made a QVBoxLayout its layout.
  static_cast<QVBoxLayout*>(foldergroup->layout())->addLayout(folderRow);

  // Format.
  picgroup = new TRadioGroup(Q("保存形式"), {Q("ビットマップ（.bmp）"), Q("JPEG　　　　（.jpg）")}, this);
  picgroup->setObjectName("picgroup");
  picgroup->SetItemIndex(0);
  // JPEG quality from 10 to 100, starting at 85.
  jspin = MakeSpin(picgroup, "jspin", 10, 100, 85);
  auto* jpegRow = new QHBoxLayout;
  jpegRow->addWidget(MakeLabel("JPEG 画質", picgroup));
  jpegRow->addWidget(jspin);
  jpegRow->addStretch(1);
  static_cast<QVBoxLayout*>(picgroup->layout())->addLayout(jpegRow);

  // Resize.
  resizegroup = new TRadioGroup(
      Q("リサイズ"), {Q("なし"), Q("2倍"), Q("半分"), Q("拡大率（％）"), Q("指定サイズ（ピクセル）")}, this);
  resizegroup->setObjectName("resizegroup");
  resizegroup->SetItemIndex(0);
  perspin = MakeSpin(resizegroup, "perspin", 1, 10000, 100);
  wspin = MakeSpin(resizegroup, "wspin", 1, 100000, 100);
  hspin = MakeSpin(resizegroup, "hspin", 1, 100000, 100);
  ascheck = new QCheckBox(Q("アスペクト比保存"), resizegroup);
  ascheck->setObjectName("ascheck");
  ascheck->setChecked(true);
  auto* sizeGrid = new QGridLayout;
  sizeGrid->addWidget(MakeLabel("拡大率（％）", resizegroup), 0, 0);
  sizeGrid->addWidget(perspin, 0, 1);
  sizeGrid->addWidget(MakeLabel("幅", resizegroup), 1, 0);
  sizeGrid->addWidget(wspin, 1, 1);
  sizeGrid->addWidget(MakeLabel("高さ", resizegroup), 2, 0);
  sizeGrid->addWidget(hspin, 2, 1);
  sizeGrid->addWidget(ascheck, 3, 0, 1, 2);
  static_cast<QVBoxLayout*>(resizegroup->layout())->addLayout(sizeGrid);

  // Tone corrections.
  auto* tone = new QGroupBox(Q("色調補整"), this);
  colorcheck = MakeCheckList(tone, "colorcheck",
                             {"輝度", "明度", "彩度", "コントラスト", "ハイライト", "シャドウ", "ガンマ", "自動補整"});
  connect(colorcheck, &QListWidget::itemClicked, this, &TForm2::colorcheckClick);
  brighten = MakeSpin(tone, "brighten", -100, 100, 0);
  luminen = MakeSpin(tone, "luminen", -100, 100, 0);
  saten = MakeSpin(tone, "saten", -100, 100, 0);
  conten = MakeSpin(tone, "conten", -100, 100, 0);
  hilen = MakeSpin(tone, "hilen", 0, 100, 0);
  shdowen = MakeSpin(tone, "shdowen", 0, 100, 0);
  // Gamma is free text, parsed only when the run is confirmed and when values are read; the label
  // placed at row 6 gives its range.
  Edit1 = MakeEdit(tone, "Edit1", "1.0");
  Edit1->setMaximumWidth(60);
  auto* toneGrid = new QGridLayout(tone);
  toneGrid->setContentsMargins(6, 4, 6, 4);
  // The check list spans all eight rows, but only seven amounts follow: the eighth entry has no
  // amount control.
  toneGrid->addWidget(colorcheck, 0, 0, 8, 1, Qt::AlignTop);
  const std::pair<const char*, QWidget*> toneAmounts[] = {{"輝度", brighten},    {"明度", luminen},
                                                          {"彩度", saten},       {"コントラスト", conten},
                                                          {"ハイライト", hilen}, {"シャドウ", shdowen},
                                                          {"ガンマ", Edit1}};
  for (int i = 0; i < 7; ++i) {
    toneGrid->addWidget(MakeLabel(toneAmounts[i].first, tone), i, 1);
    toneGrid->addWidget(toneAmounts[i].second, i, 2);
  }
  toneGrid->addWidget(MakeLabel("0.2～5.0", tone), 6, 3);

  // Effects.
  auto* effects = new QGroupBox(Q("エフェクト"), this);
  effectCheck =
      MakeCheckList(effects, "effectCheck", {"シャープ", "フォーカス", "エッジ強調", "ソフト", "メディアン", "ジャギ消し"});
  connect(effectCheck, &QListWidget::itemClicked, this, &TForm2::effectCheckClick);
  sharpen = MakeSpin(effects, "sharpen", 0, 100, 0);
  focusen = MakeSpin(effects, "focusen", 0, 100, 0);
  edgen = MakeSpin(effects, "edgen", 0, 100, 0);
  soften = MakeSpin(effects, "soften", 0, 100, 0);
  medien = MakeSpin(effects, "medien", 0, 100, 0);
  jagin = MakeSpin(effects, "jagin", 0, 100, 0);
  auto* effectGrid = new QGridLayout(effects);
  effectGrid->setContentsMargins(6, 4, 6, 4);
  effectGrid->addWidget(effectCheck, 0, 0, 6, 1, Qt::AlignTop);
  const std::pair<const char*, QSpinBox*> effectAmounts[] = {{"シャープ", sharpen}, {"フォーカス", focusen},
                                                             {"エッジ強調", edgen}, {"ソフト", soften},
                                                             {"メディアン", medien}, {"ジャギ消し", jagin}};
  for (int i = 0; i < 6; ++i) {
    effectGrid->addWidget(MakeLabel(effectAmounts[i].first, effects), i, 1);
    effectGrid->addWidget(effectAmounts[i].second, i, 2);
  }

  // Run control.
  Button2 = new QPushButton(Q("一括処理実行"), this);
  Button2->setObjectName("Button2");
  Button5 = new QPushButton(Q("中止"), this);
  Button5->setObjectName("Button5");
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  connect(Button5, &QPushButton::clicked, this, &TForm2::Button5Click);

  auto* middle = new QVBoxLayout;
  middle->addWidget(naming);
  middle->addWidget(foldergroup);
  middle->addWidget(picgroup);
  middle->addWidget(resizegroup);
  middle->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(tone);
  right->addWidget(effects);
  right->addStretch(1);
  auto* runButtons = new QHBoxLayout;
  runButtons->addStretch(1);
  runButtons->addWidget(Button2);
  runButtons->addWidget(Button5);
  right->addLayout(runButtons);

  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(middle);
  top->addLayout(right);
}

// ---------------------------------------------------------------------------
// List editing and preview.

std::vector<std::string> TForm2::Files() const {
  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(ListBox1->count()));
  for (int i = 0; i < ListBox1->count(); ++i) files.push_back(ListedFile(ListBox1->item(i)));
  return files;
}

void TForm2::ClearPreview() {
  // Empties the picture, its tooltip and the name label together.
  Image1->clear();
  Image1->setToolTip(QString());
  Label6->clear();
}

void TForm2::Preview(const std::string& Path) {
  if (Path.empty()) {
    ClearPreview();
    return;
  }
  // The name is shown even when the picture cannot be loaded.
  Label6->setText(FileNameText(Path));
  Image1->setToolTip(PlainToolTip(FileNameText(Path)));
  // A file that cannot be read shows no picture; the run reports it.
  try {
    TBitmap picture;
    LoadBatchPicture(Path, picture);
    const QImage image = BitmapToQImage(picture);
    // Scaled into the 240 x 180 box keeping the aspect ratio: a 6000 x 4000 picture becomes 240 x
    // 160.
    Image1->setPixmap(QPixmap::fromImage(
        image.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } catch (const std::exception&) {
    // Drops the previous picture; the name and tooltip set above stay.
    Image1->clear();
  }
}

void TForm2::SelectAndPreview(int32_t Index) {
  {
    // Blocked so currentRowChanged does not reach ListBox1Click; the preview below runs exactly
    // once instead.
    const QSignalBlocker guard(ListBox1);
    // The entry becomes the selection: entries chosen before (perhaps
    // scrolled out of view) must not go with it at the next Delete.
    ListBox1->setCurrentRow(Index, QItemSelectionModel::ClearAndSelect);
  }
  // An index outside the list, such as -1 after the last entry is deleted, gives an empty path,
  // which clears the preview.
  Preview(Index >= 0 && Index < ListBox1->count() ? ListedFile(ListBox1->item(Index)) : std::string());
}

void TForm2::AppendFiles(const std::vector<std::string>& Names) {
  if (Names.empty()) return;
  // The old count is the row of the first new entry: with 3 entries and 2 added, row 3 is selected
  // and previewed.
  const int32_t first = ListBox1->count();
  for (const std::string& name : Names) {
    auto* item = new QListWidgetItem(FileNameText(name), ListBox1);
    // The display text and the stored data are derived separately; ListedFile reads the name back
    // from the data, not from the text.
    item->setData(Qt::UserRole, FileNameData(name));
  }
  SelectAndPreview(first);
}

void TForm2::Button1Click() {
  // The run processes messages between files, so this click can arrive during it; the list must
  // not change then.
  if (FRunning) return;
  if (!Dialogs().ExecuteOpen(OpenPictureDialog1)) return;
  // With no multi-selection list, the single chosen name is used.
  AppendFiles(OpenPictureDialog1.Files.empty() ? std::vector<std::string>{OpenPictureDialog1.FileName}
                                               : OpenPictureDialog1.Files);
  ListBox1->setFocus();
}

void TForm2::N2Click() { Button1Click(); }

void TForm2::ListBox1Click() {
  const int32_t index = ListBox1->currentRow();
  Preview(index >= 0 ? ListedFile(ListBox1->item(index)) : std::string());
}

void TForm2::Delete1Click() {
  if (FRunning) return;
  const int32_t index = ListBox1->currentRow();
  // Deletion needs a current row even though it removes every selected entry.
  if (ListBox1->count() == 0 || index < 0) return;
  {
    const QSignalBlocker guard(ListBox1);
    // Walking from the end keeps the rows still to be visited at their indexes while takeItem
    // removes entries; takeItem hands the item over, hence the delete.
    for (int i = ListBox1->count() - 1; i >= 0; --i)
      if (ListBox1->item(i)->isSelected()) delete ListBox1->takeItem(i);
  }
  // With 5 entries, current row 4, and rows 3 and 4 deleted, 3 remain and min(4, 2) selects row 2,
  // the new last one.
  SelectAndPreview(std::min(index, ListBox1->count() - 1));
}

// Unlike Button4Click, this leaves the preview, its label and the list's tooltip as they were.
void TForm2::N1Click() {
  if (FRunning) return;
  const QSignalBlocker guard(ListBox1);
  ListBox1->clear();
}

void TForm2::Button4Click() {
  if (FRunning) return;
  {
    const QSignalBlocker guard(ListBox1);
    ListBox1->clear();
  }
  ListBox1->setToolTip(QString());
  ClearPreview();
}

void TForm2::ListBox1MouseMove(const QPoint& Pos) {
  const QListWidgetItem* item = ListBox1->itemAt(Pos);
  // Over empty space the previous tooltip is kept.
  if (item) ListBox1->setToolTip(PlainToolTip(item->text()));
}

void TForm2::colorcheckClick(QListWidgetItem* Item) {
  // Inverts whatever state the entry has; a null item is ignored.
  if (Item) Item->setCheckState(Item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TForm2::effectCheckClick(QListWidgetItem* Item) { colorcheckClick(Item); }

void TForm2::HandleDropFiles(const std::vector<std::string>& Names) {
  if (FRunning) return;
  // Names that AcceptedBatchFiles rejects are dropped; if none remain, AppendFiles returns without
  // changing the selection.
  AppendFiles(AcceptedBatchFiles(Names));
}

bool TForm2::ReplaceFiles(const std::vector<std::string>& Names) {
  // Returns false without touching the list while running or when nothing is accepted, so a drop
  // of only rejected names keeps the current list.
  if (FRunning) return false;
  const std::vector<std::string> accepted = AcceptedBatchFiles(Names);
  if (accepted.empty()) return false;
  {
    const QSignalBlocker guard(ListBox1);
    ListBox1->clear();
  }
  AppendFiles(accepted);
  return true;
}

bool TForm2::eventFilter(QObject* Watched, QEvent* Event) {
  // The filter sits on the viewport, so the position is already in the coordinates itemAt expects.
  if (Watched == ListBox1->viewport() && Event->type() == QEvent::MouseMove)
    ListBox1MouseMove(static_cast<QMouseEvent*>(Event)->position().toPoint());
  // The base class result lets the event continue to the viewport.
  return QWidget::eventFilter(Watched, Event);
}

void TForm2::dragEnterEvent(QDragEnterEvent* Event) {
  // Only drags carrying URLs are accepted; dropEvent turns them into local paths.
  if (Event->mimeData() && Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TForm2::dropEvent(QDropEvent* Event) {
  HandleDropFiles(DroppedLocalPaths(Event->mimeData()));
  // Accepted even during a run; HandleDropFiles then ignores the names.
  Event->acceptProposedAction();
}

// ---------------------------------------------------------------------------
// Output folder and naming.

void TForm2::Button3Click() {
  std::string folder;
  // Cancelling leaves the folder text and the selected item unchanged.
  if (!Dialogs().ExecuteFolder(Q("保存フォルダーの選択").toStdString(), folder)) return;
  folderedit->setText(Q(BatchFolderText(folder)));
  // Choosing the item here must not open the browser a second time.
  const QSignalBlocker guard(foldergroup->Buttons());
  foldergroup->SetItemIndex(1);
}

void TForm2::foldergroupClick() {
  // Choosing item 1 opens the browser, except while StartingUp is set, for example when stored
  // settings select it.
  if (foldergroup->ItemIndex() == 1 && !StartingUp) Button3Click();
}

void TForm2::CheckNaming(QRadioButton* Checked) {
  // Unchecks every button except the given one; nullptr unchecks all four.
  for (QRadioButton* radio : {sameradio, lastradio, topradio, renradio}) radio->setChecked(radio == Checked);
}

void TForm2::sameradioClick() { CheckNaming(sameradio); }
void TForm2::lastradioClick() { CheckNaming(lastradio); }
void TForm2::topradioClick() { CheckNaming(topradio); }
void TForm2::renradioClick() { CheckNaming(renradio); }

// ---------------------------------------------------------------------------
// Settings.

void TForm2::ApplySettings(const TBatchSettings& S) {
  folderedit->setText(Q(S.FolderName));
  lastedit->setText(Q(S.Last));
  topedit->setText(Q(S.Top));
  renban->setText(Q(S.Renban));
  QRadioButton* const rules[] = {sameradio, lastradio, topradio, renradio};
  // A stored rule outside 0..3, such as 7, leaves all four unchecked; Settings and ReadJob then
  // treat that like the numbered rule.
  CheckNaming(S.PicName >= 0 && S.PicName <= 3 ? rules[S.PicName] : nullptr);
  // SetItemIndex clamps, so a stored 5 selects item 1; for foldergroup, item 1 may open the folder
  // browser unless StartingUp is set.
  picgroup->SetItemIndex(S.Ext);
  foldergroup->SetItemIndex(S.Folder);
  resizegroup->SetItemIndex(S.Resize);
  brighten->setValue(S.Bright);
  luminen->setValue(S.Lumi);
  saten->setValue(S.Sat);
  conten->setValue(S.Contrast);
  hilen->setValue(S.Hilight);
  shdowen->setValue(S.Shadow);
  sharpen->setValue(S.Sharp);
  focusen->setValue(S.Focus);
  soften->setValue(S.Soft);
  medien->setValue(S.Median);
  jagin->setValue(S.Jagi);
  perspin->setValue(S.Per);
  wspin->setValue(S.W);
  hspin->setValue(S.H);
  jspin->setValue(S.Jpeg);
  // The gamma text is restored as it was stored, without checking.
  Edit1->setText(Q(S.Gamma));
  ascheck->setChecked(S.Aspect);
}

TBatchSettings TForm2::Settings() const {
  TBatchSettings s;
  s.FolderName = U(folderedit->text());
  s.Last = U(lastedit->text());
  s.Top = U(topedit->text());
  s.Renban = U(renban->text());
  // The chain falls through to 3 (numbered) when none of the four is checked.
  s.PicName = sameradio->isChecked() ? 0 : lastradio->isChecked() ? 1 : topradio->isChecked() ? 2 : 3;
  // -1 when no item is checked.
  s.Ext = picgroup->ItemIndex();
  s.Folder = foldergroup->ItemIndex();
  s.Resize = resizegroup->ItemIndex();
  s.Bright = brighten->value();
  s.Lumi = luminen->value();
  s.Sat = saten->value();
  s.Contrast = conten->value();
  s.Hilight = hilen->value();
  s.Shadow = shdowen->value();
  s.Sharp = sharpen->value();
  s.Focus = focusen->value();
  s.Soft = soften->value();
  s.Median = medien->value();
  s.Jagi = jagin->value();
  s.Per = perspin->value();
  s.W = wspin->value();
  s.H = hspin->value();
  s.Jpeg = jspin->value();
  s.Gamma = U(Edit1->text());
  s.Aspect = ascheck->isChecked();
  return s;
}

// ---------------------------------------------------------------------------
// The run.

TBatchJob TForm2::ReadJob() const {
  TBatchJob job;
  job.Files = Files();
  job.ResizeMode = resizegroup->ItemIndex();
  // Any index other than 1, including -1, writes bitmaps.
  job.Jpeg = picgroup->ItemIndex() == 1;
  job.TargetWidth = wspin->value();
  job.TargetHeight = hspin->value();
  job.Naming = sameradio->isChecked()   ? bnSameName
               : lastradio->isChecked() ? bnAppend
               : topradio->isChecked()  ? bnPrepend
                                        : bnNumbered;
  job.AppendText = U(lastedit->text());
  job.PrependText = U(topedit->text());
  job.NumberBase = U(renban->text());
  // Any index other than 1, including none selected, keeps the files' own folders.
  job.OwnFolder = foldergroup->ItemIndex() != 1;
  job.Folder = BatchFolderText(U(folderedit->text()));
  job.UseSSE2 = SSE2Available;
  return job;
}

TBatchValues TForm2::ReadValues() const {
  TBatchValues v;
  v.Percent = perspin->value();
  v.Width = wspin->value();
  v.Height = hspin->value();
  v.KeepAspect = ascheck->isChecked();
  v.JpegQuality = jspin->value();
  // Eight tone flags but six amount spins: gamma takes its value from the text below, and the last
  // entry has no amount.
  for (int i = 0; i < 8; ++i) v.Tone[static_cast<size_t>(i)] = Checked(colorcheck, i);
  const QSpinBox* const toneSpins[] = {brighten, luminen, saten, conten, hilen, shdowen};
  for (size_t i = 0; i < 6; ++i) v.ToneAmount[i] = toneSpins[i]->value();
  // The text was checked before the run; one edited into no number since
  // gives a value the gamma routine refuses, leaving pictures unchanged.
  long double gamma = 0;
  // Text that is not a number becomes NaN.
  v.Gamma = ParseDecimal(U(Edit1->text()), gamma) ? static_cast<float>(gamma) : std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 6; ++i) v.Effect[static_cast<size_t>(i)] = Checked(effectCheck, i);
  const QSpinBox* const effectSpins[] = {sharpen, focusen, edgen, soften, medien, jagin};
  for (size_t i = 0; i < 6; ++i) v.EffectAmount[i] = effectSpins[i]->value();
  return v;
}

bool TForm2::ConfirmRun(const TBatchJob& Job) {
  // The checks run in order: folder, gamma, the same-folder question, then the overwrite list. Any
  // refusal returns false before anything is written.
  if (!Job.OwnFolder) {
    if (Job.Folder.empty()) {
      Dialogs().MessageDlg("保存フォルダーを指定してください。", mtError, mbOK);
      return false;
    }
    if (!DirectoryExists(Job.Folder)) {
      Dialogs().MessageDlg("保存フォルダーがありません。\n" + Job.Folder, mtError, mbOK);
      return false;
    }
  }
  long double gamma = 0;
  // The gamma text is only checked when the gamma entry, row 6, is checked.
  if (Checked(colorcheck, 6) && !ParseDecimal(U(Edit1->text()), gamma)) {
    Dialogs().MessageDlg("ガンマの値が数値ではありません。0.2～5.0 の数値を入力してください。\n" + U(Edit1->text()),
                         mtError, mbOK);
    return false;
  }

  // The same-name rule in the files' own folders replaces the originals
  // unless the format changes the extension: asked first, as always.
  const bool askedSameFolder = Job.OwnFolder && Job.Naming == bnSameName;
  // Only a Yes answer continues; No or closing the dialog cancels.
  if (askedSameFolder && Dialogs().MessageDlg(kSameFolderQuestion, mtConfirmation, mbYesNo) != mrYes) return false;

  // Every other file the run would replace (an existing file, an earlier
  // output of this run, or an original under another rule) is named before
  // anything is written.
  std::vector<TBatchOverwrite> overwrites = BatchOverwrites(Job);
  if (askedSameFolder)
    std::erase_if(overwrites, [](const TBatchOverwrite& O) { return O.Kind == boInput; });
  if (overwrites.empty()) return true;
  std::string text = "次の保存先には既にファイルがあります。上書きしてよろしいですか？";
  for (size_t i = 0; i < overwrites.size() && i < kListedOverwrites; ++i) text += "\n" + overwrites[i].Output;
  if (overwrites.size() > kListedOverwrites)
    text += "\nほか " + IntToStr(static_cast<int64_t>(overwrites.size() - kListedOverwrites)) + " 個";
  return Dialogs().MessageDlg(text, mtConfirmation, mbYesNo) == mrYes;
}

void TForm2::ShowRunning(bool Running, int32_t FileCount) {
  // The stop button, Button5, stays enabled so the run can be stopped.
  Button1->setEnabled(!Running);
  Button4->setEnabled(!Running);
  Button2->setEnabled(!Running);
  if (!Form3) return;
  // Form3 may not exist; the buttons are switched regardless.
  Form3->KeepOpen = Running;
  if (Running) {
    // One step per file: the range is 0 to the file count.
    Form3->Progress->setRange(0, FileCount);
    Form3->Progress->setValue(0);
    Form3->show();
    Form3->raise();
  } else {
    Form3->hide();
  }
}

void TForm2::Button2Click() {
  // One run at a time: the run lets messages through, which could click
  // the button again.
  if (FRunning || ListBox1->count() == 0) return;
  // Empty only when RunBatch threw; error then holds the message.
  std::optional<TBatchReport> report;
  std::string error;
  const TBatchJob job = ReadJob();
  {
    // Set before ConfirmRun, whose dialogs run their own message loops, so a second click cannot
    // start another run.
    FRunning = true;
    // The run lets window messages through between files: the main window's
    // document commands refuse meanwhile, so none runs inside the run.
    std::optional<TDocumentBusy> hold;
    // hold is declared before end, so end's destructor runs first at the block's close and the
    // document hold is released after it, both before any message below.
    if (Form1) hold.emplace(Form1->Document);
    // Whatever way the run ends, the window is released before anything is
    // shown.
    struct TRunEnd {
      TForm2* Form;
      bool Shown = false;
      ~TRunEnd() {
        if (Shown) Form->ShowRunning(false, 0);
        Form->FRunning = false;
      }
    } end{this};
    // A refusal leaves through TRunEnd with Shown still false: the flag is reset and the progress
    // window is left alone.
    if (!ConfirmRun(job)) return;

    end.Shown = true;
    ShowRunning(true, static_cast<int32_t>(job.Files.size()));
    FRunFile = 0;
    TBatchHooks hooks;
    hooks.StepProgress = [] {
      if (Form3) Form3->StepIt();
    };
    // Button5Click clears FRunning, which is how RunBatch learns to stop.
    hooks.Running = [this] { return FRunning; };
    // OnRunProgress receives the counter before the increment, so its first call gets 0.
    hooks.ProcessMessages = [this] {
      ProcessPendingMessages();
      if (OnRunProgress) OnRunProgress(FRunFile);
      ++FRunFile;
    };
    // Values are read on each call rather than stored in the job, so RunBatch gets what the
    // controls hold at that moment.
    hooks.Values = [this] { return ReadValues(); };
    try {
      report = RunBatch(job, hooks);
    } catch (const std::exception& E) {
      // Only an error outside the files' own work gets here.
      error = E.what();
    }
  }
  // Reached after the block, so the window and the document hold are already released.
  if (!report) {
    // The run ended and the error goes on to the application's handler.
    if (Form1)
      Form1->TerminateOnException(error);
    else
      Dialogs().MessageDlg(error, mtError, mbOK);
    return;
  }
  Dialogs().MessageDlg(BatchCompletionMessage(*report, static_cast<int32_t>(job.Files.size())),
                       report->Failed.empty() ? mtInformation : mtWarning, mbOK);
}

// Only clears the flag; the run notices it through hooks.Running.
void TForm2::Button5Click() { FRunning = false; }

// ---------------------------------------------------------------------------
// Window.

void TForm2::closeEvent(QCloseEvent* Event) {
  // The window cannot be closed during a run or while the progress window is visible.
  if (FRunning || (Form3 && Form3->isVisible()))
    Event->ignore();
  else
    Event->accept();
}

void TForm2::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  // A hide from the window system, or one during a run, keeps the list; any other hide empties the
  // list and the preview.
  if (Event->spontaneous() || FRunning) return;
  {
    const QSignalBlocker guard(ListBox1);
    ListBox1->clear();
  }
  ListBox1->setToolTip(QString());
  ClearPreview();
}
