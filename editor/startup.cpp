// The life of the editor around its windows: the settings read when the main
// window is made and when the resize window finishes start-up, the command
// line, the close question with the settings written, the error handler that
// ends the program, and the View menu's tool-bar toggles.
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QSpinBox>
#include <QToolBar>
#include <exception>

#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/commandline.h"
#include "editor/main.h"
#include "editor/resizeform.h"
#include "editor/resizing.h"
#include "editor/settings.h"
#include "imagelib/usemmx/usemmx.h"
#include "platform/inifile.h"
#include "platform/qt/qtwindowbounds.h"
#include "platform/qt/qtapp.h"
#include "platform/text.h"

namespace {

const char* const kSaveSettingsFailed = "設定ファイルを保存できません。\n";
const char* const kFileNotFound = "ファイルが見つかりません。\n";
const char* const kBatchOpenQuestion = "一括処理ウィンドウが開いていますが、終了しますか？";

}  // namespace

// ---------------------------------------------------------------------------
// Start-up.

void TForm1::FormCreate(const std::string& IniPath) {
  StartingUp = true;
  MMXAvailable = HasMMX();
  SSE2Available = HasSSE2();
  SSEAvailable = HasSSE();
  FIniPath = IniPath;
  FLastDir.clear();
  if (FIniPath.empty() || !FileExists(FIniPath)) return;

  const TMemIniFile ini(FIniPath);
  const TMainWindowSettings s = ReadMainWindowSettings(ini, FAppDir);
  PlaceWindowOnScreens(*this, s.Bounds, TBoundsCorner::Client);
  Combo->setCurrentIndex(s.Effect);
  SpinEdit1->setValue(s.Jpg);
  FLastDir = s.Dir;
  OpenPictureDialog.InitialDir = FLastDir;
  for (int32_t i = 0; i < 4; ++i) ViewItems()[i]->setChecked(s.ToolBars[i]);
  ToolBarsFromViewItems();
  // Entries whose file has gone are dropped; the rest keep their order.
  for (const std::string& entry : s.Hist)
    if (FileExists(entry)) AddRecentFile(entry);
}

void Tresizeform::FormCreate(const std::vector<std::string>& Args) {
  const std::string& iniPath = FMain.FIniPath;
  if (!iniPath.empty() && FileExists(iniPath)) {
    const TMemIniFile ini(iniPath);
    SetMethodIndex(ReadResizeMethod(ini));
    if (Form2) {
      TBatchSettings batch;
      batch.Load(ini);
      Form2->ApplySettings(batch);
    }
  }
  StartingUp = false;

  // Any name that is there and no folder is the file to open: the open says
  // what is wrong with one that holds no picture (a pipe, a device).
  const TCommandLine line =
      ParseCommandLine(Args, [](const std::string& Name) { return PathExists(Name) && !DirectoryExists(Name); });
  if (line.Clipboard) {
    if (QAction* paste = FMain.Action("Paste1")) paste->trigger();
  } else if (!line.FileName.empty()) {
    // A file that cannot be read is reported by the open itself, and the
    // editor starts without a picture.
    FMain.OpenImageFile(line.FileName);
  } else if (!line.Missing.empty()) {
    FMain.Dialogs().MessageDlg(kFileNotFound + line.Missing, mtError, mbOK);
  }
}

// ---------------------------------------------------------------------------
// The close.

TMainWindowSettings TForm1::CurrentSettings() const {
  TMainWindowSettings s;
  // A maximised or minimised window keeps the bounds it has in the normal
  // state; those are the ones to come back to.
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  s.Bounds = {normal.x(), normal.y(), normal.width(), normal.height()};
  s.Effect = Combo->currentIndex();
  s.Jpg = SpinEdit1->value();
  s.Dir = FLastDir;
  s.Hist = FRecentFiles.Entries();
  const std::array<QToolBar*, 4> bars = {ToolBar1, ToolBar2, ToolBar4, ToolBar3};
  for (int32_t i = 0; i < 4; ++i) s.ToolBars[i] = !bars[i]->isHidden();
  return s;
}

bool TForm1::WriteSettingsFile() {
  if (FIniPath.empty()) return true;
  try {
    // The file as it stands is read first, so its sections and keys keep
    // their places and keys this program does not know stay in it.
    TMemIniFile ini(FIniPath);
    TLumoraSettings settings;
    settings.Main = CurrentSettings();
    if (resizeform) settings.ResizeMethod = resizeform->MethodIndex();
    if (Form2) settings.Batch = Form2->Settings();
    WriteLumoraSettings(ini, settings);
    ini.UpdateFile();
  } catch (const std::exception& E) {
    FDialogs->MessageDlg(kSaveSettingsFailed + std::string(E.what()), mtError, mbOK);
    return false;
  }
  return true;
}

void TForm1::FormCloseQuery(bool& CanClose) {
  CanClose = true;
  // The window cannot go while a job works on its picture: the close is
  // refused, and the user closes again once the job has finished.
  if (Document.Busy()) {
    CanClose = false;
    return;
  }
  if (Form2 && Form2->isVisible()) {
    if (FDialogs->MessageDlg(kBatchOpenQuestion, mtConfirmation, mbYesNoCancel) != mrYes) {
      CanClose = false;
      return;
    }
  } else if ((resizeform && resizeform->isVisible()) || (Form3 && Form3->isVisible())) {
    CanClose = false;
    return;
  }
  // A band's frame must not reach the file that the save question writes.
  Document.EndDrag();
  if (undoitem->isEnabled() && Document.Modified && !QuerySaveChanges(mbYesNoCancel)) {
    CanClose = false;
    return;
  }
  // A file that cannot be written has been reported; the program closes
  // all the same.
  WriteSettingsFile();
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // After an error the program ends without questions and writes nothing.
  if (FTerminating) {
    Event->accept();
    return;
  }
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) {
    Event->ignore();
    return;
  }
  Event->accept();
  // The main window's close ends the program, also while other windows of
  // it are still shown.
  QCoreApplication::quit();
}

// ---------------------------------------------------------------------------
// The error handler.

void TForm1::TerminateOnException(const std::string& Message) {
  if (FTerminating) return;
  // Marked first: the message box runs the event loop, and every command
  // and close that arrives meanwhile must find the program ending. Nothing
  // that the loop may still reach is freed here; the windows and their
  // objects go when the program block ends.
  FTerminating = true;
  setAcceptDrops(false);
  if (Form2) Form2->setAcceptDrops(false);
  FDialogs->MessageDlg(Message, mtError, mbOK);
  ExitMessageLoop(1);
}

// ---------------------------------------------------------------------------
// The View menu.

std::array<QAction*, 4> TForm1::ViewItems() const { return {N70, N71, N72, N73}; }

void TForm1::BuildViewMenu() {
  N70 = Action("N70");
  N71 = Action("N71");
  N72 = Action("N72");
  N73 = Action("N73");
  for (QAction* item : ViewItems()) {
    item->setCheckable(true);
    item->setChecked(true);
  }
}

void TForm1::ToolBarsFromViewItems() {
  ToolBar1->setVisible(N70->isChecked());
  ToolBar2->setVisible(N71->isChecked());
  ToolBar3->setVisible(N73->isChecked());
  ToolBar4->setVisible(N72->isChecked());
}

// A click inverts the item's check (the items are checkable actions), and
// its handler then sets the bars from the four items.
void TForm1::N70Click() { N70->trigger(); }
void TForm1::N71Click() { N71->trigger(); }
void TForm1::N72Click() { N72->trigger(); }
void TForm1::N73Click() { N73->trigger(); }

QMenu* TForm1::createPopupMenu() {
  // The bars are shown and hidden through the View menu alone, which keeps
  // their state for the settings file.
  return nullptr;
}
