// The viewer's main window: the folder history, the open, jump, slideshow,
// settings, print and help buttons, the spread switch, the fit-mode and
// correction menus in the tool bar, the picture panel with the slideshow
// interval panel over it, and the two-panel status bar; full screen, drops,
// the settings file and the error handler. A thin shell: the book
// (viewer/pagelist.h) does the work, the corrections (viewer/corrections.h)
// change what is shown, the settings, output and plug-in units
// (viewer/settings.h, viewer/output.h, viewer/plugins.h) do the rest, and
// the window forwards keys, clicks, drops and sizes.
#pragma once

#include <QComboBox>
#include <QMainWindow>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/windowbounds.h"
#include "platform/qt/qtidle.h"
#include "viewer/corrections.h"
#include "viewer/output.h"
#include "viewer/pagelist.h"
#include "viewer/settings.h"
#include "viewer/statuslabel.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTimer;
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

// The folder history box: tells when its list drops down.
class TDirBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

// A status bar panel: plain text that wraps (at blanks where it can, else
// anywhere) instead of being cut off when it is longer than its width.
class TStatusPanel : public QWidget {
 public:
  explicit TStatusPanel(QWidget* Parent = nullptr);
  void SetText(const QString& Text);
  const QString& Text() const { return FText; }
  // The width the text takes on one line.
  int TextWidth() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QString FText;
};

class TForm1 : public QMainWindow, public TBookShell {
 public:
  // Dialogs: the message boxes and folder and file dialogs to use (a
  // scripted fake in tests); nullptr for the window system's own. IniPath:
  // the settings file, read here when it exists and written at close; ""
  // keeps no settings (tests that are not about them).
  explicit TForm1(QWidget* Parent = nullptr, TDialogs* Dialogs = nullptr, const std::string& IniPath = "");
  ~TForm1() override;

  // ---- start-up, close, errors ----
  // Opens what the arguments name: joined by single blanks one more at a
  // time until they name an existing folder (opened, and the scan stops) or
  // file (kept when it is a page); then the first kept file is opened. The
  // program block calls it once the window is on screen, so the first view
  // is fitted to the window's real size.
  void OpenCommandLine(const std::vector<std::string>& Args);
  // The close: stops the slideshow and the idle decoding, leaves full
  // screen, stops taking drops and writes the settings file (a file that
  // cannot be written is reported). Closing is never refused.
  void FormCloseQuery();
  // The error handler: stops the timers and the idle work, leaves full
  // screen, drops the book, the views and the cache, unloads the plug-ins,
  // shows Message and ends the program without writing the settings. Every
  // handler does nothing from then on.
  void AppException(const std::string& Message);
  bool Terminating() const { return FTerminating; }
  // Files dropped on the window: the first name that is an existing folder
  // or file brings the window to the front and is opened; the rest are
  // ignored.
  void WMDropFiles(const std::vector<std::string>& Names);

  // ---- the folder history ----
  // Most recent first, at most eight existing folders.
  void AddRecentFolder(const std::string& Folder) override;
  // Appends an existing folder at the end (start-up only).
  void AppendRecentFolder(const std::string& Folder);
  // The folder of history item Index, byte for byte as the file system
  // named it (the item shows it decoded for the screen).
  std::string RecentFolder(int Index) const;
  void dirboxDropDown();
  void dirboxCloseUp(int Index);

  // ---- full screen and slideshow ----
  // Full screen on: tool and status bars hidden, the window full screen;
  // off: the bars and the normal window back. The view is refitted once,
  // when the window has its final size.
  void SetFullScreen(bool On);
  void Action1Execute();  // F: on, with pages
  void Action2Execute();  // Esc: off
  // True while the window is still taking the size of a switch.
  bool FullScreenSwitching() const;
  void SetSlideShow(bool On);
  bool SlideShowRunning() const;
  void Action4Execute();  // S: toggles, with more than one page
  void Timer1Timer();     // a slideshow tick: the next view
  void StopSlideShow() override;
  void N19Click();        // shows the interval panel
  void Button1Click();    // OK: the spin edit's seconds become the interval
  void Button2Click();    // Cancel: the spin edit shows the interval again
  void OpenPicture1OpenPictureDialogShow();

  // ---- copy folder, clipboard, printing ----
  void copyactExecute();  // F8: the single or right page file
  void Action3Execute();  // F7: the left page file of a spread
  void N6Click();         // chooses the copy folder
  void Timer2Timer();     // the copy notice has had its time
  void ccopyExecute();    // Ctrl+C: the corrected full-size view
  void aprintExecute();   // Ctrl+P

  // ---- plug-ins and the open dialog ----
  void Susie1Click();
  // Loads the plug-ins of FSusieDir and rebuilds the page extensions and
  // the open dialog's filter from them.
  void LoadSusiePlugins();
  // The error box for a plug-in result code (nothing for 0); true.
  bool ShowPluginError(int32_t Code);
  void OpenPicture1Execute();
  void OpenPicture1Accept();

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

  // True while a command must not start: a page operation or a copy is
  // under way (their message processing lets input through), or the error
  // handler has ended the run.
  bool Refused() const;
  TDialogs& Dialogs() { return *FDialogs; }
  // The settings the window would write now.
  TViewerSettings GatherSettings() const;
  // The window's position and size for the settings file: the normal
  // window's also while it is full screen or maximized.
  TWindowBounds StoredBounds() const;

  TBook Book;
  // The idle work (Book.IdleStep), one unit at a time when nothing else is
  // waiting; started with the window, stopped at its end.
  TIdleWork* Idle = nullptr;
  // The checks of the correction menu; the menu items show them.
  TCorrectionChecks Corrections;
  std::string FIniPath;
  std::string FSusieDir;
  std::string FCopyDir;
  // The status label's passing texts (slideshow, copy notice).
  TStatusLabelState FStatusLabel;
  bool FFullScreen = false;
  // The open dialog's settings, kept between runs.
  TFileDialog OpenPictureDialog;
  // Called each time the window lets pending messages run (tests fire
  // commands from here).
  std::function<void()> OnProcessMessages;

  QToolBar* ToolBar1 = nullptr;
  TDirBox* dirbox = nullptr;
  QToolButton* openbtn = nullptr;
  QToolButton* ToolButton2 = nullptr;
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
  QToolButton* cfgbtn = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N19 = nullptr;
  QAction* N6 = nullptr;
  QAction* Susie2 = nullptr;
  QToolButton* printbtn = nullptr;
  QToolButton* helpbtn = nullptr;
  QMenu* pophelp = nullptr;
  QLabel* Label2 = nullptr;
  QWidget* Panel1 = nullptr;
  TImageBox* Image1 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label3 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // Holds the two panels, placed by LayoutStatusPanels.
  QWidget* StatusRow = nullptr;
  TStatusPanel* StatusPanel0 = nullptr;
  TStatusPanel* StatusPanel1 = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;

  QAction* nextact = nullptr;
  QAction* backact = nullptr;
  QAction* Action5 = nullptr;
  QAction* swapact = nullptr;
  QAction* gotop = nullptr;
  QAction* goend = nullptr;
  QAction* rewind = nullptr;
  QAction* fored = nullptr;
  QAction* OpenPicture1 = nullptr;
  QAction* Action1 = nullptr;
  QAction* Action2 = nullptr;
  QAction* Action4 = nullptr;
  QAction* copyact = nullptr;
  QAction* Action3 = nullptr;
  QAction* ccopy = nullptr;
  QAction* aprint = nullptr;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Start-up in its order: the error handler's ground, the book and the
  // views, the settings file with the history and the plug-ins, drops.
  void FormCreate();
  void ReadSettings();
  // Writes Settings into the settings file; a failure is reported.
  void WriteSettings(const TViewerSettings& Settings);
  // Drops the book, the views and the cache (the error handler's end).
  void FreeBook();
  // Runs a handler; an error escaping it goes to AppException.
  void Guarded(const std::function<void()>& Handler);
  QAction* MakeAction(const char* Name, const QString& Text, const QKeySequence& Key, void (TBook::*Command)());
  QAction* MakeCommand(const char* Name, const QString& Text, const QKeySequence& Key, void (TForm1::*Handler)());
  void BuildToolBar();
  void BuildSettingsMenu();
  void BuildHelpMenu();
  void BuildIntervalPanel();
  void SyncControls();
  void BuildCorrectionMenu();
  void CorrectionClick(int32_t Index);
  // The menu items' checks from Corrections.
  void SyncCorrectionMenu();
  // Copies page Index of the book into the copy folder with the label's
  // texts around it.
  void CopyPage(int32_t Index, TCopySide Side);
  // Panel widths after their texts, the status bar as high as the longer
  // one needs.
  void LayoutStatusPanels();
  // The end of a full screen switch: one refit at the window's final size.
  void FinishFullScreenSwitch();
  void ShowSlideShowState(bool Running);

  std::unique_ptr<TDialogs> FOwnDialogs;
  TDialogs* FDialogs = nullptr;
  std::shared_ptr<const TBitmap> FShown;
  int FDirIndex = -1;
  // Set by the copy commands while their message processing runs.
  bool FBusy = false;
  bool FTerminating = false;
  bool FClosed = false;
  // The normal window's bounds, kept up to date while it is normal.
  TWindowBounds FNormalBounds;
  // A full screen switch waits for the window's sizes to settle.
  QTimer* FSettleTimer = nullptr;
  bool FSettling = false;
  // The window's client rectangle when full screen began.
  QRect FRestoreGeometry;
  // Full screen was asked for and the window system has not yet been seen
  // to give it.
  bool FFullScreenFallback = false;
};

// The main window while it exists (the program block's error net reaches
// the handler through it).
extern TForm1* Form1;
