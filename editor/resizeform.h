// The resize window "リサイズ": a new width and height for the whole picture
// of the main window, the aspect kept while one side is typed, "倍" and
// "半分" to fill in double or half the picture's size, the resampling method,
// and OK and Cancel. The rules live in editor/resizing.h; this is the shell.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>
#include "editor/windowplace.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TForm1;

class Tresizeform : public QWidget {
  Q_OBJECT

 public:
  explicit Tresizeform(TForm1& Main, QWidget* Parent = nullptr);
  ~Tresizeform() override;

  // Controls.
  QLineEdit* Edit1 = nullptr;  // width, label "幅"
  QLineEdit* Edit2 = nullptr;  // height, label "高さ"
  QCheckBox* CheckBox1 = nullptr;  // "倍"
  QCheckBox* CheckBox2 = nullptr;  // "半分"
  QComboBox* resamcombo = nullptr;  // "拡大縮小方法"
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // Cancel

  // Set while a handler writes into the edits, so that the aspect-keeping
  // handlers do not answer their own changes.
  uint8_t FUpdating = 0;

  // The method box's item index, as the settings file stores it; an index
  // outside the box is taken to its nearest item.
  int32_t MethodIndex() const;
  void SetMethodIndex(int32_t Index);

  // Whether the edits' change events reach the aspect-keeping handlers
  // (they do not while a check box is ticked).
  bool ChangeEventsBound() const { return FChangeBound; }

  // The last step of start-up, run by the program block once every window
  // is built: the resize method from the main window's settings file (when
  // it exists), StartingUp cleared, then the command line Args (the
  // arguments after the program name): "c" pastes the clipboard picture,
  // otherwise the arguments joined one at a time until a file of that name
  // exists, which is opened; a name that never exists is reported.
  void FormCreate(const std::vector<std::string>& Args);

  // Handlers.
  void FormShow();
  void Button1Click();
  void Button2Click();
  void Edit1Change();
  void Edit2Change();
  void edit1on();
  void edit2on();
  void CheckBox1Click();
  void CheckBox2Click();
  void Edit1MouseDown();
  void Edit1KeyDown();

  // The progress callback handed to the resamplers; always 0.
  int32_t ReportResizeProgress(int16_t Position, int16_t Max, int32_t Step);

 protected:
  // Each showing puts the window at its place (see PlaceBeforeShowing).
  void setVisible(bool Visible) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // One edit's aspect handler: From is the edit's own side of the picture.
  void KeepAspect(QLineEdit* Typed, QLineEdit* Other, bool TypedIsWidth);
  // A check box's fill: the edits take Numerator / Denominator of the
  // picture's size with the change events unbound.
  void FillFromPicture(int32_t Numerator, int32_t Denominator);
  // A check box's click: ticked, it unticks the other box and fills the
  // edits; unticked, it binds the change events again.
  void TickBox(QCheckBox* Box, QCheckBox* Other, int32_t Numerator, int32_t Denominator);
  void ProcessPaints();

  TForm1& FMain;
  bool FChangeBound = true;
  // FormShow runs from the show event.
  bool FShowing = false;
};

// The resize window while it exists.
extern Tresizeform* resizeform;
