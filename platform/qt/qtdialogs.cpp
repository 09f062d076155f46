// Message boxes through QMessageBox and file dialogs through QFileDialog.
#include "platform/qt/qtdialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QPrintDialog>
#include <QStringList>
#include <cmath>

#include "platform/qt/qtprinter.h"
#include "platform/qt/qttext.h"

namespace {

QString Q(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
std::string U(const QString& S) { return S.toUtf8().toStdString(); }

// Qt takes a filter's patterns from the last "(...)" of its text, split by
// blanks. A description that already ends in its own mask, "Bitmap (*.bmp)",
// gets that mask written with blanks; any other one is followed by the mask,
// so its own parentheses stay visible text.
QStringList NameFilters(const std::vector<TFileFilter>& Filters) {
  QStringList list;
  for (const TFileFilter& f : Filters) {
    QStringList patterns;
    for (const std::string& p : f.Patterns) patterns << Q(p);
    const QString description = Q(f.Description);
    const QString ownMask = "(" + patterns.join(';') + ")";
    if (description.endsWith(ownMask))
      list << description.chopped(ownMask.size()) + "(" + patterns.join(' ') + ")";
    else
      list << description + " (" + patterns.join(' ') + ")";
  }
  return list;
}

// The text colours the font dialog offers, as the system font dialog lists
// them.
struct TNamedColor {
  const char* Name;
  TColor Color;
};
constexpr TNamedColor kFontColors[] = {
    {"黒", 0x000000},     {"栗色", 0x000080}, {"緑", 0x008000},   {"オリーブ", 0x008080},
    {"紺", 0x800000},     {"紫", 0x800080},   {"青緑", 0x808000}, {"灰色", 0x808080},
    {"銀色", 0xC0C0C0},   {"赤", 0x0000FF},   {"黄緑", 0x00FF00}, {"黄", 0x00FFFF},
    {"青", 0xFF0000},     {"赤紫", 0xFF00FF}, {"水色", 0xFFFF00}, {"白", 0xFFFFFF},
};

QIcon Swatch(TColor Color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(QtColorOf(Color));
  return QIcon(pixmap);
}

// A colour box for Dialog, showing Current (added as its own entry when it
// is not one of the list), placed in the dialog's effects group.
QComboBox* AddFontColorBox(QFontDialog& Dialog, TColor Current) {
  auto* box = new QComboBox(&Dialog);
  box->setObjectName("FontColor");
  for (const TNamedColor& c : kFontColors)
    box->addItem(Swatch(c.Color), QString::fromUtf8(c.Name), QVariant::fromValue<uint>(c.Color));
  int index = box->findData(QVariant::fromValue<uint>(Current));
  if (index < 0) {
    box->addItem(Swatch(Current), QString::fromUtf8("カスタム"), QVariant::fromValue<uint>(Current));
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
  auto* label = new QLabel(QString::fromUtf8("色(&C)"), &Dialog);
  label->setBuddy(box);
  // The effects group is the one holding the strike-out and underline boxes.
  for (QGroupBox* group : Dialog.findChildren<QGroupBox*>())
    if (group->findChild<QCheckBox*>() && group->layout()) {
      group->layout()->addWidget(label);
      group->layout()->addWidget(box);
      return box;
    }
  if (QLayout* layout = Dialog.layout()) {
    layout->addWidget(label);
    layout->addWidget(box);
  }
  return box;
}

}  // namespace

TModalResult TQtDialogs::MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
  QMessageBox box(FParent);
  switch (Type) {
    case mtConfirmation:
      box.setIcon(QMessageBox::Question);
      box.setWindowTitle(QString::fromUtf8("確認"));
      break;
    case mtInformation:
      box.setIcon(QMessageBox::Information);
      box.setWindowTitle(QString::fromUtf8("情報"));
      break;
    case mtWarning:
      box.setIcon(QMessageBox::Warning);
      box.setWindowTitle(QString::fromUtf8("警告"));
      break;
    case mtError:
      box.setIcon(QMessageBox::Critical);
      box.setWindowTitle(QString::fromUtf8("エラー"));
      break;
  }
  // The text often holds a file name or an error text: never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(Q(Text));
  switch (Buttons) {
    case mbYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
    case mbYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case mbOK:
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case mbOKCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
  // Qt centres a box on a shown parent only; a window still being set up
  // (errors at start-up) would leave it in the screen's corner.
  if (QWidget* window = FParent ? FParent->window() : nullptr) {
    box.adjustSize();
    const QRect frame = window->frameGeometry();
    box.move(frame.center() - QPoint(box.width() / 2, box.height() / 2));
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return mrYes;
    case QMessageBox::No:
      return mrNo;
    case QMessageBox::Ok:
      return mrOk;
    default:
      return Buttons == mbYesNo ? mrNo : (Buttons == mbOK ? mrOk : mrCancel);
  }
}

bool TQtDialogs::Execute(TFileDialog& Dialog, bool Save) {
  QFileDialog dialog(FParent, Q(Dialog.Title));
  const std::vector<TFileFilter> filters = ParseFileFilter(Dialog.Filter);
  const QStringList names = NameFilters(filters);
  if (!names.isEmpty()) {
    dialog.setNameFilters(names);
    const int index = Dialog.FilterIndex >= 1 && Dialog.FilterIndex <= names.size() ? Dialog.FilterIndex - 1 : 0;
    dialog.selectNameFilter(names[index]);
  }
  if (!Dialog.InitialDir.empty()) dialog.setDirectory(Q(Dialog.InitialDir));
  if (Save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!Dialog.DefaultExt.empty()) dialog.setDefaultSuffix(Q(Dialog.DefaultExt));
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(Dialog.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!Dialog.FileName.empty()) dialog.selectFile(Q(Dialog.FileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  Dialog.Files.clear();
  for (const QString& f : chosen) Dialog.Files.push_back(U(f));
  Dialog.FileName = Dialog.Files.front();
  const int picked = names.indexOf(dialog.selectedNameFilter());
  if (picked >= 0) Dialog.FilterIndex = picked + 1;
  return true;
}

bool TQtDialogs::ExecuteOpen(TFileDialog& Dialog) { return Execute(Dialog, false); }
bool TQtDialogs::ExecuteSave(TFileDialog& Dialog) { return Execute(Dialog, true); }

bool TQtDialogs::ExecuteFolder(const std::string& Title, std::string& Folder) {
  const QString chosen = QFileDialog::getExistingDirectory(FParent, Q(Title), Q(Folder));
  if (chosen.isEmpty()) return false;
  Folder = U(chosen);
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return true;
}

bool TQtDialogs::ExecuteFont(TFont& Font) {
  // Qt's own dialog: the colour of the text is chosen in it, beside the
  // effects, as in the system font dialog.
  QFontDialog dialog(QtFontOf(Font), FParent);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  const QComboBox* colour = AddFontColorBox(dialog, Font.Color);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QFont chosen = dialog.selectedFont();
  Font.Color = static_cast<TColor>(colour->currentData().toUInt());
  Font.Name = U(chosen.family());
  // The platform font's negative height is the character height in pixels
  // at 96 pixels an inch.
  if (chosen.pixelSize() > 0)
    Font.Height = -chosen.pixelSize();
  else
    Font.Height = -static_cast<int32_t>(std::lround(chosen.pointSizeF() * 96.0 / 72.0));
  uint32_t style = 0;
  if (chosen.bold()) style |= fsBold;
  if (chosen.italic()) style |= fsItalic;
  if (chosen.underline()) style |= fsUnderline;
  if (chosen.strikeOut()) style |= fsStrikeOut;
  Font.Style = style;
  return true;
}

bool TQtDialogs::ExecutePrinterSetup() {
  auto* qt = dynamic_cast<TQtPrinterBackend*>(&Printer().Backend());
  if (!qt) return false;
  QPrintDialog dialog(&qt->QtPrinter(), FParent);
  return dialog.exec() == QDialog::Accepted;
}
