// The canvas window's controls and handlers over the rules of
// editor/canvasexpand.h.
#include "editor/Unit7.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "editor/canvasexpand.h"
#include "editor/main.h"
#include "platform/errors.h"

TForm7* Form7 = nullptr;

namespace {

QString Q(const char* Text) { return QString::fromUtf8(Text); }

// Where the window goes on the screen: a third of the main window's width
// across, 70 down.
constexpr int kTop = 70;

// The anchor buttons' handlers, in the order of CanvasAnchorButtons().
constexpr std::array<void (TForm7::*)(), 9> kAnchorClicks = {
    &TForm7::Button1Click, &TForm7::Button2Click, &TForm7::Button3Click, &TForm7::Button4Click, &TForm7::Button5Click,
    &TForm7::Button6Click, &TForm7::Button7Click, &TForm7::Button8Click, &TForm7::Button9Click,
};

}  // namespace

TForm7::TForm7(TForm1& Main, QWidget* Parent) : QWidget(Parent, Qt::Window), FMain(Main) {
  Form7 = this;
  setObjectName("Form7");
  setWindowTitle(Q("キャンバスの拡大"));

  SpinEdit1 = new QSpinBox(this);
  SpinEdit1->setObjectName("SpinEdit1");
  SpinEdit2 = new QSpinBox(this);
  SpinEdit2->setObjectName("SpinEdit2");
  for (QSpinBox* spin : {SpinEdit1, SpinEdit2}) spin->setRange(1, kCanvasMaxSide);
  Label4 = new QLabel(this);
  Label4->setObjectName("Label4");
  Label5 = new QLabel(this);
  Label5->setObjectName("Label5");

  auto* sizes = new QGridLayout;
  sizes->addWidget(new QLabel(Q("横"), this), 0, 0);
  sizes->addWidget(SpinEdit1, 0, 1);
  sizes->addWidget(new QLabel(Q("縦"), this), 0, 2);
  sizes->addWidget(SpinEdit2, 0, 3);
  sizes->addWidget(new QLabel(Q("（元サイズ）"), this), 1, 0);
  sizes->addWidget(Label4, 1, 1);
  sizes->addWidget(Label5, 1, 3);

  auto* place = new QGroupBox(Q("画像位置"), this);
  auto* grid = new QGridLayout(place);
  for (const TCanvasAnchorButton& row : CanvasAnchorButtons()) {
    auto* button = new QPushButton(Q(row.Caption), place);
    button->setObjectName(row.Name);
    grid->addWidget(button, row.Anchor / 3, row.Anchor % 3);
    AnchorButtons[static_cast<size_t>(row.Anchor)] = button;
    const auto click = kAnchorClicks[static_cast<size_t>(row.Anchor)];
    connect(button, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
  }

  Button10 = new QPushButton(Q("キャンセル"), this);
  Button10->setObjectName("Button10");
  connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(Button10);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(sizes);
  layout->addWidget(place);
  layout->addLayout(bottom);
  // A small dialog of its own size, as laid out.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TForm7::~TForm7() {
  if (Form7 == this) Form7 = nullptr;
}

void TForm7::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

void TForm7::setVisible(bool Visible) {
  if (Visible && !isVisible()) PlaceBeforeShowing(*this, QPoint(FMain.width() / 3, kTop), FMain);
  QWidget::setVisible(Visible);
}

void TForm7::FormShow() {
  const TBitmap* image = FMain.Document.Image();
  if (!image) return;
  // The spins start at the picture's size and never go below it; a picture
  // wider or higher than the usual maximum keeps its own size as the limit.
  SpinEdit1->setRange(image->Width(), std::max(kCanvasMaxSide, image->Width()));
  SpinEdit1->setValue(image->Width());
  SpinEdit2->setRange(image->Height(), std::max(kCanvasMaxSide, image->Height()));
  SpinEdit2->setValue(image->Height());
  Label4->setText(QString::number(image->Width()));
  Label5->setText(QString::number(image->Height()));
}

void TForm7::ExpandCanvas(int32_t Anchor) {
  // A value still being typed counts.
  SpinEdit1->interpretText();
  SpinEdit2->interpretText();
  try {
    ::ExpandCanvas(FMain.Document, SpinEdit1->value(), SpinEdit2->value(), Anchor, FMain.FDocPath);
  } catch (const EOutOfMemory&) {
    FMain.ReportOutOfMemory();
  } catch (const std::exception& E) {
    FMain.TerminateOnException(E.what());
  }
  hide();
}

void TForm7::Button10Click() { hide(); }
