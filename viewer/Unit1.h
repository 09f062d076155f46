// The viewer's main window: the folder history, the jump buttons, the spread
// switch, the fit-mode menu and the correction menu in the tool bar, the
// picture panel and the two-panel status bar. A thin shell: the book
// (viewer/pagelist.h) does the work, the corrections (viewer/corrections.h)
// change what is shown, and the window forwards keys, clicks and sizes.
#pragma once

#include <QMainWindow>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/corrections.h"
#include "viewer/idle.h"
#include "viewer/pagelist.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

// The picture control: shows its bitmap centred at its own size.
class TImageBox : public QWidget {
 public:
  explicit TImageBox(QWidget* Parent = nullptr);
  void SetPicture(std::shared_ptr<const TBitmap> Picture);
  const std::shared_ptr<const TBitmap>& Picture() const { return FPicture; }
  // True from SetPicture until the picture has been painted, while the box
  // is on an exposed window (a hidden or minimised one paints nothing).
  bool PaintPending() const;
  std::function<void(Qt::MouseButton, QPoint)> OnMouseUp;
  std::function<void()> OnResize;
  // After each paint of the box.
  std::function<void()> OnPainted;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  std::shared_ptr<const TBitmap> FPicture;
  bool FPaintPending = false;
};

class TForm1 : public QMainWindow, public TBookShell {
 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // Opens what the arguments name: joined by single blanks one more at a
  // time until they name an existing folder (opened, and the scan stops) or
  // file (kept when it is a page); then the first kept file is opened.
  void OpenCommandLine(const std::vector<std::string>& Args);

  // The folder history: most recent first, at most eight existing folders.
  void AddRecentFolder(const std::string& Folder) override;
  void dirboxCloseUp(int Index);

  // TBookShell.
  void SetStatusPanel(int32_t Index, const std::string& Text) override;
  std::string StatusLabel() const override;
  void SetStatusLabel(const std::string& Text) override;
  void ProcessMessages() override;
  void ShowView(const std::shared_ptr<const TBitmap>& Display) override;
  void WakeIdle() override;

  // Shows the fitted view through the checked corrections: a 24-bit copy of
  // it goes through the chain (the stored views are never corrected, so a
  // correction switched off shows at once). Nothing while no page is
  // current; with nothing checked the fitted view itself is shown.
  void ApplyCorrections();

  // The correction menu's items: each toggles its check with the interlocks
  // of ToggleCorrection and shows the view again; N2 unchecks everything;
  // shadClick also gives the input focus to the picture panel.
  void brighClick() { CorrectionClick(ciBrigh); }
  void darkeClick() { CorrectionClick(ciDarke); }
  void N3Click() { CorrectionClick(ciN3); }
  void N4Click() { CorrectionClick(ciN4); }
  void contClick() { CorrectionClick(ciCont); }
  void hilClick() { CorrectionClick(ciHil); }
  void shadClick();
  void autoClick() { CorrectionClick(ciAuto); }
  void N7Click() { CorrectionClick(ciN7); }
  void N11Click() { CorrectionClick(ciN11); }
  void sharClick() { CorrectionClick(ciShar); }
  void N12Click() { CorrectionClick(ciN12); }
  void N21Click() { CorrectionClick(ciN21); }
  void N20Click() { CorrectionClick(ciN20); }
  void antiClick() { CorrectionClick(ciAnti); }
  void grayClick() { CorrectionClick(ciGray); }
  void N2Click() { CorrectionClick(ciN2); }
  // The resize handler: the left status panel takes half the width and the
  // view is refitted to the picture box. Nothing while full screen is being
  // switched (Book.FNoResize); the switch calls it once when it is done.
  void FormResize();

  TBook Book;
  // The idle work (Book.IdleStep), one unit at a time when nothing else is
  // waiting; started with the window, stopped at its end.
  TIdleWork* Idle = nullptr;
  // The checks of the correction menu; the menu items show them.
  TCorrectionChecks Corrections;

  QToolBar* ToolBar1 = nullptr;
  QComboBox* dirbox = nullptr;
  QCheckBox* viewCheck = nullptr;
  QToolButton* fitbtn = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* N13 = nullptr;
  QAction* N14 = nullptr;
  QToolButton* optbtn = nullptr;
  QMenu* PopupMenu = nullptr;
  // The items of PopupMenu by menu position, separators included. `auto`
  // is a C++ keyword: its item is auto_ (object name "auto").
  std::array<QAction*, CorrectionItemCount> CorrectionActions{};
  QAction* brigh = nullptr;
  QAction* darke = nullptr;
  QAction* N3 = nullptr;
  QAction* N4 = nullptr;
  QAction* cont = nullptr;
  QAction* hil = nullptr;
  QAction* shad = nullptr;
  QAction* auto_ = nullptr;
  QAction* N7 = nullptr;
  QAction* N11 = nullptr;
  QAction* shar = nullptr;
  QAction* N12 = nullptr;
  QAction* N21 = nullptr;
  QAction* N20 = nullptr;
  QAction* anti = nullptr;
  QAction* gray = nullptr;
  QAction* N2 = nullptr;
  QLabel* Label2 = nullptr;
  QWidget* Panel1 = nullptr;
  TImageBox* Image1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* StatusPanel0 = nullptr;
  QLabel* StatusPanel1 = nullptr;

  QAction* nextact = nullptr;
  QAction* backact = nullptr;
  QAction* Action5 = nullptr;
  QAction* swapact = nullptr;
  QAction* gotop = nullptr;
  QAction* goend = nullptr;
  QAction* rewind = nullptr;
  QAction* fored = nullptr;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QAction* MakeAction(const char* Name, const QString& Text, const QKeySequence& Key, void (TBook::*Command)());
  void SyncControls();
  void BuildCorrectionMenu();
  void CorrectionClick(int32_t Index);
  // The menu items' checks from Corrections.
  void SyncCorrectionMenu();

  std::shared_ptr<const TBitmap> FShown;
  int FDirIndex = -1;
};
