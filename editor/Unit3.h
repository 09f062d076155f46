// The batch progress window: one bar that moves on by one for each file of
// the run, placed over the batch window while the run works.
#pragma once

#include <QWidget>

class QProgressBar;

class TForm3 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* Parent = nullptr);
  ~TForm3() override;

  // Range 0 .. the number of files, step 1.
  QProgressBar* Progress = nullptr;

  // Moves the bar on by one (the step).
  void StepIt();
  // Places the window over the batch window: centred horizontally on it,
  // 200 pixels below its top.
  void FormShow();
  // The bar goes back to 0.
  void FormHide();

  // The batch run holds the window open: the close box does nothing then.
  bool KeepOpen = false;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
};

// The progress window while it exists.
extern TForm3* Form3;
