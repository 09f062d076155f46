// The resize window's controls and handlers over the rules of
// editor/resizing.h.
#include "editor/resizeform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>

#include "editor/main.h"
#include "editor/resizing.h"
#include "platform/errors.h"
#include "platform/qt/qtapp.h"

// Points at the resize window while it exists. The constructor sets it, and the destructor clears
// it only while it still points at that window, so destroying an older window leaves a newer one's
// pointer in place.
Tresizeform* resizeform = nullptr;

namespace {

// Turns the UTF-8 literals, such as the Japanese captions, into QString. S turns an edit's text
// back into a std::string for the rules in resizing.h.
QString Q(const char* Text) { return QString::fromUtf8(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

}  // namespace

// Qt::Window makes this a top-level window even when it has a parent.
Tresizeform::Tresizeform(TForm1& Main, QWidget* Parent) : QWidget(Parent, Qt::Window), FMain(Main) {
  resizeform = this;
  setObjectName("resizeform");
  setWindowTitle(Q("リサイズ"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  CheckBox1 = new QCheckBox(Q("倍"), this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox2 = new QCheckBox(Q("半分"), this);
  CheckBox2->setObjectName("CheckBox2");
  resamcombo = new QComboBox(this);
  resamcombo->setObjectName("resamcombo");
  // The items are added in ResizeMethods order, so the combo index is the method index that
  // MethodIndex hands to ResizePicture.
  for (const TResizeMethod& method : ResizeMethods()) resamcombo->addItem(Q(method.Name));
  resamcombo->setCurrentIndex(0);
  resamcombo->setToolTip(Q("拡大縮小方法"));
  Button1 = new QPushButton(Q("OK"), this);
  Button1->setObjectName("Button1");
  // Being the default button lets Enter in either edit press OK.
  Button1->setDefault(true);
  Button2 = new QPushButton(Q("Cancel"), this);
  Button2->setObjectName("Button2");

  auto* sizes = new QGridLayout;
  sizes->addWidget(new QLabel(Q("幅"), this), 0, 0);
  sizes->addWidget(Edit1, 0, 1);
  sizes->addWidget(new QLabel(Q("高さ"), this), 1, 0);
  sizes->addWidget(Edit2, 1, 1);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(CheckBox1);
  boxes->addWidget(CheckBox2);
  boxes->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(sizes);
  layout->addLayout(boxes);
  layout->addWidget(resamcombo);
  layout->addLayout(buttons);
  // A small dialog of its own size, as laid out.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The change events go to the aspect handlers while they are bound; a
  // check box toggled by code answers as a click does.
  connect(Edit1, &QLineEdit::textChanged, this, [this] {
    // textChanged also fires for setText calls made by code. FChangeBound shuts out the aspect
    // handler while a check box is ticked, and FUpdating shuts it out while a handler writes the
    // other edit.
    if (FChangeBound) edit1on();
  });
  connect(Edit2, &QLineEdit::textChanged, this, [this] {
    if (FChangeBound) edit2on();
  });
  // toggled also fires for setChecked calls made by code. Unticking a box from KeepAspect or
  // Edit1MouseDown therefore runs TickBox's unticked branch, which binds the change events again.
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  // The filter lets a mouse press or key press in either edit untick both boxes before the edit
  // handles the event.
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);
}

Tresizeform::~Tresizeform() {
  if (resizeform == this) resizeform = nullptr;
}

int32_t Tresizeform::MethodIndex() const { return resamcombo->currentIndex(); }

// A stored index is clamped into the box: 7 gives 3 and -1 gives 0.
void Tresizeform::SetMethodIndex(int32_t Index) { resamcombo->setCurrentIndex(ClampResizeMethod(Index)); }

void Tresizeform::ProcessPaints() {
  // Not while the window is being shown: the X server's answer to the new
  // window's creation would then be taken for its size, and the window
  // would keep the default size of a fresh window (640 x 480) with its
  // controls stretched over it.
  if (FShowing) return;
  // Paint and other non-input events are handled here, but clicks and keys wait until later.
  ProcessPendingMessages(QEventLoop::ExcludeUserInputEvents);
}

// ---------------------------------------------------------------------------
// Showing and the edits.

void Tresizeform::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // A spontaneous show from the window system does not refill the edits; only a show asked for by
  // the program does.
  if (Event->spontaneous()) return;
  FShowing = true;
  FormShow();
  FShowing = false;
}

void Tresizeform::setVisible(bool Visible) {
  // The window is placed only when it goes from hidden to visible, 100 pixels right of and below
  // the main window's position.
  if (Visible && !isVisible()) PlaceBeforeShowing(*this, QPoint(FMain.x() + 100, FMain.y() + 100), FMain);
  QWidget::setVisible(Visible);
}

void Tresizeform::FormShow() {
  // With no picture, the edits keep whatever they held before.
  if (!FMain.Document.Image()) return;
  if (CheckBox1->isChecked()) {
    // A ticked box refills the edits from the current picture on every showing.
    FillFromPicture(2, 1);
  } else if (CheckBox2->isChecked()) {
    FillFromPicture(1, 2);
  } else {
    // Each setText here reaches KeepAspect. For the picture's own width it writes back the
    // picture's own height, and the reverse, so the edits end as the picture's size.
    FChangeBound = true;
    const TBitmap* image = FMain.Document.Image();
    Edit1->setText(QString::number(image->Width()));
    Edit2->setText(QString::number(image->Height()));
  }
}

void Tresizeform::FillFromPicture(int32_t Numerator, int32_t Denominator) {
  const TBitmap* image = FMain.Document.Image();
  FUpdating = 1;
  // The change events stay unbound after this call. Unticking the box (TickBox) or a showing with
  // no box ticked binds them again.
  FChangeBound = false;
  if (image) {
    // 64 bits: double a side of any picture a bitmap holds.
    Edit1->setText(QString::number(int64_t{image->Width()} * Numerator / Denominator));
    Edit2->setText(QString::number(int64_t{image->Height()} * Numerator / Denominator));
  }
  ProcessPaints();
  FUpdating = 0;
}

void Tresizeform::KeepAspect(QLineEdit* Typed, QLineEdit* Other, bool TypedIsWidth) {
  // A nonzero value means this change came from one of the class's own writes.
  if (FUpdating != 0) return;
  const TBitmap* image = FMain.Document.Image();
  if (!image) return;
  // For a 640 x 480 picture and 320 typed as the width, from is 640, to is 480, and the height
  // edit gets 240.
  const int32_t from = TypedIsWidth ? image->Width() : image->Height();
  const int32_t to = TypedIsWidth ? image->Height() : image->Width();
  int64_t value = 0;
  // For empty text, non-digit text, or a value past 32 bits, the other edit keeps its text.
  if (!AspectValue(S(Typed->text()), from, to, value)) return;
  FUpdating = 1;
  // FUpdating is set first, so the height edit written below does not answer back.
  CheckBox1->setChecked(false);
  CheckBox2->setChecked(false);
  Other->setText(QString::number(value));
  ProcessPaints();
  FUpdating = 0;
}

void Tresizeform::edit1on() { KeepAspect(Edit1, Edit2, true); }
void Tresizeform::edit2on() { KeepAspect(Edit2, Edit1, false); }
void Tresizeform::Edit1Change() { edit1on(); }
void Tresizeform::Edit2Change() { edit2on(); }

void Tresizeform::TickBox(QCheckBox* Box, QCheckBox* Other, int32_t Numerator, int32_t Denominator) {
  // An unticked box leaves the filled sizes in the edits and only binds the change events again.
  if (!Box->isChecked()) {
    FChangeBound = true;
    return;
  }
  FUpdating = 1;
  // Unticking the other box runs its TickBox, which sets FChangeBound to true. FillFromPicture
  // comes afterwards and sets it back to false.
  Other->setChecked(false);
  ProcessPaints();
  // FillFromPicture clears FUpdating when it ends.
  FillFromPicture(Numerator, Denominator);
}

void Tresizeform::CheckBox1Click() { TickBox(CheckBox1, CheckBox2, 2, 1); }
void Tresizeform::CheckBox2Click() { TickBox(CheckBox2, CheckBox1, 1, 2); }

void Tresizeform::Edit1MouseDown() {
  // Through toggled, unticking binds the change events again, so the typing that follows keeps the
  // aspect.
  CheckBox1->setChecked(false);
  CheckBox2->setChecked(false);
}

void Tresizeform::Edit1KeyDown() { Edit1MouseDown(); }

bool Tresizeform::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Edit1 || Watched == Edit2) {
    if (Event->type() == QEvent::MouseButtonPress) Edit1MouseDown();
    if (Event->type() == QEvent::KeyPress) Edit1KeyDown();
  }
  // The base result is returned, so the event still reaches the edit.
  return QWidget::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// OK and Cancel.

void Tresizeform::Button1Click() {
  const TBitmap* image = FMain.Document.Image();
  // These are ResizePicture's own refusals. Here the window just closes, with no message.
  if (!image || image->Width() <= 2 || image->Height() <= 2 || FMain.Document.Locked()) {
    hide();
    return;
  }
  // A size that cannot be made is refused before anything changes; the
  // window stays open so it can be corrected.
  int32_t width = 0, height = 0;
  // width and height are set only when the check returns scOk.
  const TSizeCheck check = CheckTypedSizes(S(Edit1->text()), S(Edit2->text()), width, height);
  if (check != scOk) {
    // The window stays open with the text the user typed.
    FMain.Dialogs().MessageDlg(SizeCheckMessage(check), mtError, mbOK);
    return;
  }
  // The window is hidden before the resize starts, so it is gone while the progress bar is shown.
  hide();
  try {
    ResizePicture(FMain.Document, width, height, MethodIndex(), SSE2Available,
                  [this](int16_t Position, int16_t Max, int32_t Step) {
                    return ReportResizeProgress(Position, Max, Step);
                  });
  } catch (const EOutOfMemory&) {
    // ResizePicture turns a failed allocation during the copy or the resampling into EOutOfMemory.
    FMain.ReportOutOfMemory();
  } catch (const std::exception& E) {
    // Any other exception goes to the main window's TerminateOnException with its text.
    FMain.TerminateOnException(E.what());
  }
}

void Tresizeform::Button2Click() { hide(); }

int32_t Tresizeform::ReportResizeProgress(int16_t Position, int16_t Max, int32_t Step) {
  return ::ReportResizeProgress(FMain.Document, Position, Max, Step);
}
