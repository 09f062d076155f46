// The editor's main window: the picture in its scroll box, the menus, tool
// bars and status bar built from the command tables, and the document that
// every command works on.
#pragma once

#include <QComboBox>
#include <QMainWindow>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/commands.h"
#include "editor/document.h"
#include "editor/floating.h"
#include "editor/framemain.h"
#include "editor/globals.h"
#include "editor/recentfiles.h"
#include "editor/settings.h"
#include "editor/view_logic.h"
#include "platform/dialogs.h"

class QAction;
class QCheckBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QScrollArea;
class QSpinBox;
class QStatusBar;
class QToolBar;
class QToolButton;
class TCopyDataServer;
class TForm5;
class TForm6;

// Shows a bitmap at 1:1; its size follows the bitmap at each repaint.
class TImageView : public QWidget {
 public:
  explicit TImageView(std::function<TBitmap*()> Source, QWidget* Parent = nullptr);
  // Takes the bitmap's current size and schedules a repaint.
  void Refresh();
  // Draws the bitmap see-through: 1 opaque, 0 invisible.
  void SetOpacity(double Value);
  double Opacity() const { return FOpacity; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  std::function<TBitmap*()> FSource;
  double FOpacity = 1.0;
};

// A drop-down list that reports its close-up (the list closing, chosen or
// not).
class TComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnCloseUp;
  void hidePopup() override;
};

class TForm1 : public QMainWindow, public TEditorView, public TPictureViewHost {
  Q_OBJECT

 public:
  // Dialogs: the message boxes and file dialogs to use (a scripted fake in
  // tests); nullptr for the window system's own, owned by the window.
  explicit TForm1(QWidget* Parent = nullptr, TDialogs* Dialogs = nullptr);
  ~TForm1() override;

  TEditorDocument Document;
  // The drag and pan state of the mouse on the picture.
  TPictureMouse PictureMouse;

  // Controls.
  QScrollArea* ScrollBox1 = nullptr;
  TImageView* Image1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* StatusPanel[2] = {nullptr, nullptr};
  QProgressBar* ProgressBar1 = nullptr;
  // The strength ("大", "中", "小") and the two range boxes.
  TComboBox* Combo = nullptr;
  TComboBox* brightBox = nullptr;
  TComboBox* colorBox = nullptr;
  // "補正": the selection stretch also bends the picture around it.
  QCheckBox* hosei = nullptr;
  // JPEG save quality, 20..100.
  QSpinBox* SpinEdit1 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolBar* ToolBar2 = nullptr;
  QToolBar* ToolBar3 = nullptr;
  QToolBar* ToolBar4 = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Edit1 = nullptr;
  QMenu* effect1 = nullptr;
  QMenu* color1 = nullptr;
  QMenu* N19 = nullptr;
  QAction* undoitem = nullptr;
  QAction* reload = nullptr;
  QToolButton* undobtn = nullptr;
  QToolButton* reloadbtn = nullptr;
  // The template of the recent-file actions (in no menu).
  QAction* hisact = nullptr;
  // The sprites of the snow and rain patterns.
  TFrame1 Frame11;
  // The floating overlay window and the text window, owned by this window.
  TForm5* Form5 = nullptr;
  TForm6* Form6 = nullptr;
  TFloatingState Floating;
  // The text-stamp font: size 20, black at start; not kept in the settings.
  TFont FTextFont;
  // ToolBar3's paste and text controls: alpha on, its amount (0..255) and
  // the white mask of the paste blend.
  QCheckBox* alphaBox = nullptr;
  QSpinBox* alphaspin = nullptr;
  QCheckBox* CheckBox1 = nullptr;

  // Settings of the picture-open and picture-save dialogs, kept between runs.
  TFileDialog OpenPictureDialog;
  TFileDialog SavePictureDialog;

  // Document file ("" for none or for a picture from elsewhere) and the
  // open dialog's last folder.
  std::string FDocPath;
  std::string FLastDir;
  // The executable's folder (with a trailing '/') and the settings file;
  // no settings are read or written while FIniPath is empty.
  std::string FAppDir;
  std::string FIniPath;

  // The View menu's items: ToolBar1, ToolBar2, ToolBar4 and ToolBar3 shown.
  QAction* N70 = nullptr;
  QAction* N71 = nullptr;
  QAction* N72 = nullptr;
  QAction* N73 = nullptr;
  // The recent files and their actions: action i shows entry i, so the
  // newest file's action is the topmost (each new one goes in at the top).
  TRecentFiles FRecentFiles;
  std::vector<QAction*> FRecentActions;

  // Lookups by the names of the command tables (and the action names
  // OpenPicture1, SavePicture1 and abatch); nullptr for an unknown name.
  QAction* Action(const std::string& Name) const;
  QMenu* Menu(const std::string& Name) const;
  QToolBar* ToolBar(const std::string& Name) const;
  QToolButton* Button(const std::string& Name) const;

  TDialogs& Dialogs() { return *FDialogs; }

  // Handlers.
  void undoitemClick();
  void undobtnClick();
  void reloadClick();
  // Show the resize, tilt and canvas windows.
  void resize1Click();
  void frip_xClick();
  void N42Click();
  void ApplyEffect(int32_t Kind) { Document.ApplyEffect(Kind); }
  void ApplyCodedEffect(int32_t Kind) { Document.ApplyCodedEffect(Kind); }
  void ApplyPattern(int32_t Pattern);

  // --- the strength, range and option controls --------------------------
  // F1, F2, F3: the strength "大", "中", "小", and the focus to the picture.
  void Action1Execute();
  void Action2Execute();
  void Action3Execute();
  // Ctrl+1, Ctrl+2, Ctrl+3 (main keyboard) on release: the strength only.
  void FormKeyUp(int Key, Qt::KeyboardModifiers Shift);
  // The range boxes write ApplyRange and take their colour.
  void brightBoxChange();
  void colorBoxChange();
  // Touching one of the controls gives the keyboard focus back to the
  // picture's scroll box.
  void ComboChange();
  void ComboKeyPress();
  void brightBoxClick();
  void brightBoxCloseUp();
  void SpinEdit1MouseUp();
  void SpinEdit1Change();

  // --- picture files ------------------------------------------------------
  // Makes the file the document. The file is read first: one that cannot be
  // read is reported and leaves everything as it was (false).
  bool OpenImageFile(const std::string& Path);
  // The open action: the open dialog, then OpenPicture1Accept.
  void OpenPicture1Execute();
  void OpenPicture1Accept();
  // The save action: the save dialog, then SavePicture1Accept; true when a
  // file was written.
  bool SavePicture1Execute();
  // Save as to the save dialog's file name: the selection alone when there
  // is one, else the whole picture. True when the file was written.
  bool SavePicture1Accept();
  void Save1Click();
  // Close the document.
  void N34Click();
  void AddRecentFile(const std::string& Path);
  void hisactExecute(QAction* Sender);
  // Shows the batch window.
  void abatchExecute();
  // Files dropped several at a time: the existing ".jpg", ".jpeg" and ".bmp"
  // files among them replace the batch window's list, and the batch window
  // is shown. Nothing happens when none is left or a batch run works.
  void DropFilesToBatch(const std::vector<std::string>& Names);
  void Exit1Execute();

  // --- clipboard, floating overlay and text stamp ------------------------
  void Copy1Click();
  void Cut1Click();
  // Also the start from the clipboard: with no document the clipboard
  // picture becomes the document.
  void Paste1Click();
  // TPictureViewHost: the floating overlay and its commits.
  bool PastePending() override { return Floating.PastePending; }
  bool TextPending() override { return Floating.TextPending; }
  void CommitPaste() override;
  void CommitTextStamp() override;
  // The text tool: shows the text window.
  void ToolButton59Click();
  void alphaspinChange();
  void alphaBoxClick();
  // The font action: the font dialog on the text-stamp font; a floating
  // text is rendered again in the chosen font where it stands.
  void FontEdit1Execute();
  // alphaspin's value when alphaBox is checked, else 255.
  int32_t BlendAmountNow() const;
  // On the screen: the scroll box's visible top-left, where the overlay
  // appears, and the point where the picture's pixel (0, 0) lies.
  TPoint OverlayHome() const;
  TPoint PictureOrigin() const;
  // Drops a floating paste or text: both windows hidden, nothing committed.
  void CancelFloating();

  // --- drops, transferred pictures and printing ---------------------------
  // The local paths of the files dropped on the window, in drop order.
  void HandleDropFiles(const std::vector<std::string>& Names);
  // A whole BMP file image handed over by another program becomes the
  // document. Returns 1 when it did, 0 when it was refused.
  int32_t HandleCopyData(const uint8_t* Data, size_t Size);
  // Starts taking pictures from other programs on the local socket Name.
  bool StartCopyDataServer(const std::string& Name);
  void Print1Click();
  void PrintSetup1Click();

  // Command groups: the commands that need a document and those that need a
  // selection. Names are resolved when called; commands not built are left out.
  void EnableImageCommands();
  void DisableImageCommands();
  // While a text floats: the document commands are off but the text tool,
  // whose window renders the floating text again in place.
  void DisableImageCommandsButTextTool();
  void EnableSelectionCommands();
  void DisableSelectionCommands();
  static const std::vector<const char*>& ImageCommandNames();
  static const std::vector<const char*>& SelectionCommandNames();

  // --- the picture view ---------------------------------------------------
  void Image1MouseDown(TPictureMouseButton Button, int32_t X, int32_t Y);
  void Image1MouseMove(int32_t X, int32_t Y);
  void Image1MouseUp(TPictureMouseButton Button, int32_t X, int32_t Y);
  void Image1DblClick();
  void ScrollBox1MouseWheelDown();
  void ScrollBox1MouseWheelUp();
  // The mouse left Control (Image1 or ScrollBox1 end the hand-pan).
  void HandleMouseLeave(QWidget* Control);
  void ScrollToOrigin();

  // --- start-up and shutdown ----------------------------------------------
  // The settings part of the window's creation, run by the program block
  // once the window is built and before the other windows: sets StartingUp,
  // tests the processor, takes IniPath as the settings file and, when that
  // file exists, places the window and sets the strength, the JPEG quality,
  // the last folder, the tool bars and the recent files (those whose file
  // still exists) from it.
  void FormCreate(const std::string& IniPath);
  // The close question: refused while a job works or the resize window is
  // shown; the save question (Yes/No/Cancel) when there are unsaved edits,
  // where Cancel and a Yes whose save did not happen keep the window; then
  // the settings file is written (a failure is reported, the close goes on).
  void FormCloseQuery(bool& CanClose);
  // Writes every key of the settings file over the file as it stands; false
  // (reported) when the file cannot be written.
  bool WriteSettingsFile();
  // What the window would write to the settings file now.
  TMainWindowSettings CurrentSettings() const;
  // The application's error handler: marks the program as ending, shows
  // Message and leaves the event loop; nothing is written.
  void TerminateOnException(const std::string& Message);
  bool Terminating() const { return FTerminating; }
  // The View items: each click inverts its check, then the four bars follow
  // the four items.
  void N70Click();
  void N71Click();
  void N72Click();
  void N73Click();
  void ToolBarsFromViewItems();
  // No menu of the bars on the bar area: they are shown and hidden through
  // the View menu alone.
  QMenu* createPopupMenu() override;
  // The message for a command that could not have the memory it needed and
  // left everything as it was; the program goes on.
  void ReportOutOfMemory();

  // TEditorView.
  void SetStatusText(int32_t Panel, const std::string& Text) override;
  void SetUndoEnabled(bool Enabled) override;
  void SetSelectionCommandsEnabled(bool Enabled) override;
  void RepaintPicture() override;
  void ShowNewPicture() override;
  int32_t StrengthIndex() override;
  bool HoseiChecked() override;
  TProgressHost ProgressHostMetrics() override;
  void PlaceProgressBar(const TProgressPlacement& Placement) override;
  void SetProgressPosition(int32_t Position) override;
  void StepProgress(int32_t Step) override;
  void ShowProgressBar() override;
  void HideProgressBar() override;
  void RepaintProgressBar() override;
  void ProcessMessages() override;

  // TPictureViewHost.
  TViewGeometry Geometry() override;
  void SendScroll(TScrollBarKind Bar, int32_t Request) override;
  void PostScroll(TScrollBarKind Bar, int32_t Request) override;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // The hints of the item or button under the mouse go to the status bar's
  // first panel.
  bool event(QEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  // Files dropped from a file manager.
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  // The close question before the program ends (FormCloseQuery).
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildToolBars();
  void BuildControls();
  void BuildCommands();
  void BuildViewMenu();
  std::array<QAction*, 4> ViewItems() const;
  void SetStrength(int32_t Index, bool FocusPicture);
  void FocusPicture();
  void RunCommand(const TCommandBinding& Command);
  void SetCommandEnabled(const std::string& Name, bool Enabled);
  // The save question before the picture is replaced or the program ends;
  // a Yes saves the whole picture through the save dialog. False when the
  // replacement must not go on: Cancel, or a Yes whose save did not happen.
  bool QuerySaveChanges(TMsgDlgButtons Buttons);
  // Writes the selection (UseSelection and one exists) or the whole picture
  // to Name, with the frame taken out of the pixels meanwhile. Clears
  // Modified and lists the file among the recent ones (AddRecent) only when
  // the file was written; a failure is reported.
  bool SavePictureTo(const std::string& Name, bool UseSelection, bool AddRecent);
  void ReportError(const std::string& Text);
  // A transfer that could not be read, reported from the event loop once
  // the sender has its answer: in a message box when none of these is up,
  // else on the status bar.
  void ReportTransferError(const std::string& Text);
  void ShowTransferError();
  // Builds ToolBar3's alpha and mask controls.
  void BuildPasteControls();

  std::unique_ptr<TDialogs> FOwnDialogs;
  TDialogs* FDialogs = nullptr;
  std::map<std::string, QAction*> FActions;
  std::map<std::string, QMenu*> FMenus;
  std::map<std::string, QToolBar*> FToolBars;
  std::map<std::string, QToolButton*> FButtons;
  // The tool-bar controls of the crControl rows, by name.
  std::map<std::string, QWidget*> FControls;
  // Handlers of the crHandler rows, by item name.
  std::map<std::string, std::function<void()>> FHandlers;
  // Wheel turns below one notch, kept for the next event.
  int FWheelRest = 0;
  // The progress bar's position as the document last set it, and when the
  // bar last showed a new one.
  int32_t FProgressValue = 0;
  std::chrono::steady_clock::time_point FProgressShownAt;
  bool FTerminating = false;
  TCopyDataServer* FCopyDataServer = nullptr;
  // The transfer error waiting for its box, or shown in it.
  std::string FTransferError;
  bool FTransferErrorBox = false;
};

// The main window while it exists.
extern TForm1* Form1;

// The editor's progress callback, reaching the window through Form1; 0 when
// there is no window.
int32_t ReportProgress(int16_t Position, int16_t Max, int32_t Step);
