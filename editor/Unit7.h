// The canvas window "キャンバスの拡大": a larger width and height for the
// picture area and nine anchor buttons that place the old picture on it,
// white around. The rules live in editor/canvasexpand.h; this is the shell.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include "editor/windowplace.h"

class QLabel;
class QPushButton;
class QSpinBox;
class TForm1;

class TForm7 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm7(TForm1& Main, QWidget* Parent = nullptr);
  ~TForm7() override;

  // Controls.
  QSpinBox* SpinEdit1 = nullptr;  // "横": the new width
  QSpinBox* SpinEdit2 = nullptr;  // "縦": the new height
  QLabel* Label4 = nullptr;       // the picture's width
  QLabel* Label5 = nullptr;       // the picture's height
  // Button1 .. Button9 under "画像位置", anchor 0 .. 8.
  std::array<QPushButton*, 9> AnchorButtons{};
  QPushButton* Button10 = nullptr;  // "キャンセル"

  // Handlers.
  void FormShow();
  void Button1Click() { ExpandCanvas(0); }
  void Button2Click() { ExpandCanvas(1); }
  void Button3Click() { ExpandCanvas(2); }
  void Button4Click() { ExpandCanvas(3); }
  void Button5Click() { ExpandCanvas(4); }
  void Button6Click() { ExpandCanvas(5); }
  void Button7Click() { ExpandCanvas(6); }
  void Button8Click() { ExpandCanvas(7); }
  void Button9Click() { ExpandCanvas(8); }
  void Button10Click();
  // Enlarges the canvas to the spin values with the old picture at Anchor
  // (0..8), then hides the window.
  void ExpandCanvas(int32_t Anchor);

 protected:
  // Each showing puts the window at its place (see PlaceBeforeShowing).
  void setVisible(bool Visible) override;
  void showEvent(QShowEvent* Event) override;

 private:
  TForm1& FMain;
};

// The canvas window while it exists.
extern TForm7* Form7;
