// The batch progress window.
#include "editor/Unit3.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/Unit2.h"

TForm3* Form3 = nullptr;

// Registers this window as the global Form3. The bar starts at 0 of 100, and a run is expected to
// set its range.
TForm3::TForm3(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  Form3 = this;
  setObjectName("Form3");
  // Closing this window does not by itself end the application.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QString::fromUtf8("画像一括処理実行中"));
  Progress = new QProgressBar(this);
  Progress->setObjectName("Progress");
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Progress);
  resize(320, 56);
}

TForm3::~TForm3() {
  // Clears the global only while it still points here, so a window registered since keeps its
  // entry.
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::StepIt() {
  // A bar stepped past its end stays full.
  Progress->setValue(std::min(Progress->maximum(), std::max(Progress->value(), Progress->minimum()) + 1));
}

void TForm3::FormShow() {
  if (!Form2) return;
  const QRect batch = Form2->frameGeometry();
  // Centred across the batch window: a 600-pixel frame and a 320-pixel window put it 140 pixels
  // in.
  move(batch.left() + (batch.width() - frameGeometry().width()) / 2, batch.top() + 200);
}

void TForm3::FormHide() { Progress->setValue(0); }

void TForm3::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Shows that come from the window system, such as a restore, leave the position alone.
  if (!Event->spontaneous()) FormShow();
}

void TForm3::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  if (!Event->spontaneous()) FormHide();
}

void TForm3::closeEvent(QCloseEvent* Event) {
  // KeepOpen makes the close box do nothing.
  if (KeepOpen)
    Event->ignore();
  else
    Event->accept();
}
