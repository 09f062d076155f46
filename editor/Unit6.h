// The text window TForm6 "文字列": the line of text that the text stamp
// renders into the overlay window, and its button "貼り付け" ("更新" while a
// text floats, which renders it again in place).
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class TForm1;

class TForm6 : public QWidget {
 public:
  explicit TForm6(TForm1& Main);

  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;

  // Placed beside the main window's picture, the text focused and selected,
  // the button's caption after the state.
  void FormShow();
  // Renders the text into the overlay window, which floats it.
  void Button1Click();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TForm1& FMain;
};
