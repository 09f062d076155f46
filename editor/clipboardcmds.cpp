// The main window's clipboard commands (copy, cut, paste), the floating
// overlay a paste or a text rides on with its commits, the text tool, the
// alpha and mask controls and the text-stamp font.
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolBar>
#include <exception>
#include <memory>

#include "editor/Unit5.h"
#include "editor/Unit6.h"
#include "editor/globals.h"
#include "editor/main.h"
#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace {

QString Q(const char* Text) { return QString::fromUtf8(Text); }

const char* const kPastedText = "　貼り付け完了";
const char* const kClipboardCaption = "るもら丸  クリップボード";
const char* const kClosedCaption = "るもら丸  ";

// The selection's pixels as a bitmap of their own.
std::unique_ptr<TBitmap> SelectionPicture(const TBitmap& Picture, const TRect& Selection) {
  auto part = std::make_unique<TBitmap>();
  part->SetPixelFormat(pf24bit);
  part->SetSize(Selection.Right - Selection.Left, Selection.Bottom - Selection.Top);
  StretchBitmap(*part, Rect(0, 0, part->Width(), part->Height()), Picture, Selection);
  return part;
}

}  // namespace

void TForm1::BuildPasteControls() {
  alphaBox = new QCheckBox(Q("Alpha"), ToolBar3);
  alphaBox->setObjectName("alphaBox");
  alphaBox->setChecked(false);
  alphaspin = new QSpinBox(ToolBar3);
  alphaspin->setObjectName("alphaspin");
  alphaspin->setRange(0, 255);
  alphaspin->setValue(125);
  alphaspin->setToolTip(Q("貼り付け時のアルファブレンド"));
  // A value counts once typing ends (Enter, leaving the box) or an arrow
  // is used, not at every keystroke.
  alphaspin->setKeyboardTracking(false);
  CheckBox1 = new QCheckBox(Q("マスク有効"), ToolBar3);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(false);
  ToolBar3->addWidget(alphaBox);
  ToolBar3->addWidget(alphaspin);
  ToolBar3->addWidget(CheckBox1);
  connect(alphaBox, &QCheckBox::clicked, this, [this] { alphaBoxClick(); });
  connect(alphaspin, &QSpinBox::valueChanged, this, [this] { alphaspinChange(); });
  // Touching the alpha or the mask gives the focus back to the picture.
  alphaspin->installEventFilter(this);
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { brightBoxClick(); });
}

// ---------------------------------------------------------------------------
// Copy and cut.

void TForm1::Copy1Click() {
  // A long job or a band being dragged has the pixels.
  if (Document.Locked()) return;
  TBitmap* image = Document.Image();
  if (!image || image->Empty()) return;
  try {
    if (!Document.FHasSelection) {
      Clipboard().Assign(image);
      return;
    }
    // The frame lives in the pixels: out while they are copied, back after.
    Document.EraseSelectionFrame();
    std::unique_ptr<TBitmap> part;
    try {
      part = SelectionPicture(*image, Document.FSelRect);
      Clipboard().Assign(part.get());
    } catch (...) {
      Document.DrawSelectionFrame(Document.FBandAnchor, Document.FBandCorner);
      throw;
    }
    Document.DrawSelectionFrame(Document.FBandAnchor, Document.FBandCorner);
  } catch (const std::exception& E) {
    RepaintPicture();
    ReportError(std::string("クリップボードにコピーできません。\n") + E.what());
  }
}

void TForm1::Cut1Click() {
  if (Document.Locked()) return;
  TBitmap* image = Document.Image();
  if (!image || image->Empty()) return;
  if (Document.FHasSelection) {
    // As Copy; then the selection turns white and goes.
    Document.EraseSelectionFrame();
    try {
      Clipboard().Assign(SelectionPicture(*image, Document.FSelRect).get());
    } catch (const std::exception& E) {
      Document.DrawSelectionFrame(Document.FBandAnchor, Document.FBandCorner);
      RepaintPicture();
      ReportError(std::string("クリップボードにコピーできません。\n") + E.what());
      return;
    }
    Document.PushUndo();
    TCanvas& canvas = image->Canvas();
    canvas.Brush().Color = clWhite;
    canvas.Brush().Style = bsSolid;
    canvas.FillRect(Document.FSelRect);
    Document.ClearSelection();
    RepaintPicture();
    return;
  }
  // The whole picture goes to the clipboard and the document is closed
  // without a question; one that could not be copied stays.
  try {
    Clipboard().Assign(image);
  } catch (const std::exception& E) {
    ReportError(std::string("クリップボードにコピーできません。\n") + E.what());
    return;
  }
  CancelFloating();
  Document.CloseDocument();
  SetStatusText(1, "");
  setWindowTitle(Q(kClosedCaption));
  ScrollToOrigin();
  FDocPath.clear();
  Document.ClearUndo();
  DisableImageCommands();
}

// ---------------------------------------------------------------------------
// Paste and the floating overlay.

void TForm1::Paste1Click() {
  if (FTerminating || Document.Locked()) return;
  if (Floating.TextPending || Form6->isVisible()) return;
  if (Floating.PastePending) {
    CommitPaste();
    Image1->repaint();
  }

  // The clipboard's picture is read whole before anything else changes: one
  // the readers refuse (too large, damaged) is reported and changes nothing.
  std::unique_ptr<TBitmap> picture;
  try {
    if (!Clipboard().HasFormat(CF_DIB)) return;
    picture = std::make_unique<TBitmap>();
    picture->Assign(&Clipboard());
    picture->SetPixelFormat(pf24bit);
    if (picture->Empty()) throw EInvalidGraphic("The clipboard holds an empty picture");
  } catch (const std::exception& E) {
    ReportError(std::string("クリップボードの画像を貼り付けられません。\n") + E.what());
    return;
  }

  if (Document.FHasSelection) {
    Document.EraseSelectionFrame();
    Document.ClearSelection();
    RepaintPicture();
  }
  if (Document.HasDocument()) {
    // The picture floats over the view's top-left until a commit.
    Form5->SetAlphaBlendValue(BlendAmountNow());
    Form5->SetPicture(std::move(picture));
    Floating.PastePending = true;
    DisableImageCommands();
    SetUndoEnabled(false);
    Form5->show();
  } else {
    const int32_t w = picture->Width();
    const int32_t h = picture->Height();
    Document.AssignDocument(std::move(picture));
    FDocPath.clear();
    setWindowTitle(Q(kClipboardCaption));
    SetStatusText(1, "　クリップボード　" + IntToStr(w) + " X " + IntToStr(h));
    ScrollToOrigin();
    Document.ClearUndo();
    EnableImageCommands();
  }
  SetStatusText(1, kPastedText);
}

void TForm1::CommitPaste() {
  Floating.PastePending = false;
  TBitmap* image = Document.Image();
  if (!image) {
    Form5->hide();
    return;
  }
  Document.PushUndo();
  const TPoint at = OverlayCommitPosition(Form5->ScreenPos(), PictureOrigin());
  Form5->hide();
  CommitPastedOverlay(*image, Form5->Bitmap(), BlendAmountNow(), at, CheckBox1->isChecked());
  RepaintPicture();
}

void TForm1::CommitTextStamp() {
  TBitmap* image = Document.Image();
  if (!Form5->Showing() || !image) {
    // Nothing left to stamp: the text no longer floats, so Paste and the
    // text tool work again.
    Floating.TextPending = false;
    return;
  }
  const TPoint at = OverlayCommitPosition(Form5->ScreenPos(), PictureOrigin());
  CommitTextOverlay(*image, Form5->Bitmap(), BlendAmountNow(), at);
  Form5->hide();
  Floating.TextPending = false;
  RepaintPicture();
}

void TForm1::CancelFloating() {
  Floating.Clear();
  if (Form5->Showing()) Form5->hide();
  if (Form6->isVisible()) Form6->hide();
}

int32_t TForm1::BlendAmountNow() const { return BlendAmount(alphaBox->isChecked(), alphaspin->value()); }

TPoint TForm1::OverlayHome() const {
  const QPoint view = ScrollBox1->viewport()->mapToGlobal(QPoint(0, 0));
  return Point(view.x(), view.y());
}

TPoint TForm1::PictureOrigin() const { return PictureScreenOrigin(OverlayHome(), Image1->x(), Image1->y()); }

// ---------------------------------------------------------------------------
// The text tool, the alpha controls and the font.

void TForm1::ToolButton59Click() {
  if (Floating.PastePending) return;
  if (!Form6->isVisible()) {
    Form6->show();
    Form6->raise();
    Form6->activateWindow();
  }
}

void TForm1::alphaspinChange() {
  if (alphaBox->isChecked() && Form5->Showing()) Form5->SetAlphaBlendValue(alphaspin->value());
  // Not while the settings are applied at start-up: the windows are not up.
  if (!StartingUp) ScrollBox1->setFocus();
}

void TForm1::alphaBoxClick() {
  Form5->SetAlphaBlendValue(BlendAmountNow());
  ScrollBox1->setFocus();
}

void TForm1::FontEdit1Execute() {
  TFont font = FTextFont;
  if (!Dialogs().ExecuteFont(font)) return;
  FTextFont = font;
  if (!Form5->Showing() || !Floating.TextPending) return;
  const std::string text = Form6->Edit1->text().toStdString();
  if (text.empty()) return;
  // The floating text again in the new font, where it stands.
  auto picture = std::make_unique<TBitmap>();
  RenderTextBitmap(*picture, FTextFont, text);
  Form5->SetPicture(std::move(picture));
  DrawOverlayFrame(Form5->Bitmap());
  Form5->Image1->Refresh();
}
