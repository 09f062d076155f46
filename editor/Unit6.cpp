// The text window.
#include "editor/Unit6.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <exception>
#include <memory>

#include "editor/Unit5.h"
#include "editor/main.h"

namespace {

QString Q(const char* Text) { return QString::fromUtf8(Text); }

const char* const kPasteCaption = "貼り付け";
const char* const kUpdateCaption = "更新";

}  // namespace

TForm6::TForm6(TForm1& Main) : QWidget(&Main, Qt::Tool | Qt::WindowStaysOnTopHint), FMain(Main) {
  setObjectName("Form6");
  setWindowTitle(Q("文字列"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  // "ＭＳ Ｐゴシック" at a character height of 19 pixels.
  QFont font(Q("IPAPGothic"));
  font.setPixelSize(19);
  Edit1->setFont(font);
  Edit1->setMinimumWidth(240);
  Button1 = new QPushButton(Q(kPasteCaption), this);
  Button1->setObjectName("Button1");
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Edit1, 1);
  layout->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, [this] {
    // Errors go to the error handler rather than back through Qt.
    try {
      Button1Click();
    } catch (const std::exception& E) {
      FMain.TerminateOnException(E.what());
    }
  });
  hide();
}

void TForm6::FormShow() {
  move(FMain.x() + 650, FMain.y() + FMain.ScrollBox1->y() + 52);
  Edit1->setFocus();
  if (!Edit1->text().isEmpty()) Edit1->selectAll();
  Button1->setText(Q(FMain.Floating.TextPending ? kUpdateCaption : kPasteCaption));
}

void TForm6::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

void TForm6::Button1Click() {
  const std::string text = Edit1->text().toStdString();
  if (text.empty()) return;
  // A text lands only on a document; while a command works nothing changes.
  if (!FMain.Document.HasDocument() || FMain.Document.Locked()) return;
  TForm5& overlay = *FMain.Form5;
  TFloatingState& floating = FMain.Floating;
  if (overlay.Showing()) overlay.hide();
  if (floating.TextPending)
    floating.KeepOverlayPosition = true;
  else
    floating.TextPending = true;
  TEditorDocument& doc = FMain.Document;
  if (doc.FHasSelection) {
    doc.EraseSelectionFrame();
    doc.ClearSelection();
    FMain.RepaintPicture();
  }
  try {
    auto picture = std::make_unique<TBitmap>();
    RenderTextBitmap(*picture, FMain.FTextFont, text);
    overlay.SetPicture(std::move(picture));
  } catch (const std::exception& E) {
    // Nothing floats then: no overlay of an old picture is shown in place
    // of the text.
    floating.TextPending = false;
    floating.KeepOverlayPosition = false;
    hide();
    FMain.Dialogs().MessageDlg(std::string("文字列を描けません。\n") + E.what(), mtError, mbOK);
    return;
  }
  hide();
  FMain.DisableImageCommandsButTextTool();
  FMain.SetUndoEnabled(false);
  overlay.show();
}
