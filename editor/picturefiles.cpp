// The main window's file commands: opening a picture as the document, Save
// as and Save, closing, the recent-file list, the save question, and the two
// command groups switched on and off together.
#include <QAction>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <exception>
#include <new>

#include "editor/Unit2.h"
#include "editor/Unit4.h"
#include "editor/Unit7.h"
#include "editor/main.h"
#include "editor/picturefile.h"
#include "editor/resizeform.h"
#include "platform/errors.h"
#include "platform/qt/qtfilenames.h"
#include "platform/text.h"

namespace {

QString Q(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

const char* const kSaveQuestion = "編集中のファイルを保存しますか？";
const char* const kDisplayName = "るもら丸";
const char* const kOutOfMemoryText = "メモリーが不足しているため、処理できません。";
// Position of the first recent item in the File menu: below Open1, Save1,
// SaveAs1 and the separator N38.
constexpr int kRecentMenuIndex = 4;

// Copies the rectangle Area of Source into the whole of Target (same size).
void CopyArea(TBitmap& Target, const TBitmap& Source, const TRect& Area) {
  StretchBitmap(Target, Rect(0, 0, Target.Width(), Target.Height()), Source, Area);
}

// A caption shows '&' literally only when doubled; the path itself is kept
// in the action's data.
QString MenuText(const std::string& Path) { return FileNameText(Path).replace('&', "&&"); }

}  // namespace

// ---------------------------------------------------------------------------
// The command groups.

const std::vector<const char*>& TForm1::ImageCommandNames() {
  static const std::vector<const char*> names = {
      // File menu (SavePicture1 is the action of SaveAs1).
      "Save1", "Print1", "SavePicture1",
      // Edit menu.
      "reload", "Cut1", "Copy1", "N34", "N30", "frip_rl", "frip_tb", "rotate_p", "rotate_m", "frip_x", "resize1",
      "N42", "N48",
      // Effect menu.
      "ef1", "sharp", "ef10", "enedge", "N74", "blur", "mos", "ef8", "HUDE2", "ef15", "median5", "ef12", "kage",
      "anti", "ef11", "ef9", "cembos", "N6", "ef2", "ef3", "ef4", "ef5", "ef6", "ef7", "N20", "N21", "imeji1",
      "ef13", "rain", "sand", "sandx", "N32", "N60", "N36", "oil", "N210", "N65", "dd1", "N61", "N35", "N39", "N66",
      "fat", "thin", "N40", "N62", "N63", "N64", "hude1", "N41", "zanzo",
      // Colour menu.
      "N43", "brplus", "brmi", "lumi", "lumim", "hilight", "shadow", "ganmap", "ganmam", "contplus", "contmi",
      "saiplus", "saimi", "gray", "N50", "N55", "N52",
      // Transform menu.
      "upview", "downview",
      // ToolBar1.
      "savebtn", "asbtn", "copybtn", "cutbtn", "reloadbtn", "ToolButton27", "ToolButton43", "ToolButton34",
      "ToolButton58", "ToolButton60", "printbtn",
      // ToolBar2.
      "kubtn", "sharpbtn", "heikinbtn", "ToolButton49", "ToolButton6", "blurbtn", "mosbtn", "bobtn", "ToolButton62",
      "ToolButton37", "ToolButton46", "monobtn", "ToolButton36", "ToolButton47", "brbtn", "yorubtn", "ToolButton48",
      "ToolButton61", "ToolButton63", "ToolButton64",
      // ToolBar3.
      "ToolButton56", "ToolButton12", "ToolButton13", "lumibtn", "lumimbtn", "ToolButton14", "ToolButton15",
      "ganmapbtn", "ganmambtn", "ToolButton16", "ToolButton17", "ToolButton18", "ToolButton19", "ToolButton23",
      "emredbtn", "embluebtn", "emgreenbtn", "ToolButton52", "ToolButton53", "ToolButton59",
      // ToolBar4.
      "ToolButton66", "ToolButton67", "ToolButton68", "ToolButton69", "ToolButton70", "ToolButton71",
      "ToolButton72", "ToolButton73", "ToolButton74", "ToolButton82", "ToolButton75", "ToolButton76",
      "ToolButton77", "ToolButton78", "ToolButton79", "ToolButton80", "ToolButton81", "ToolButton88",
      "ToolButton89", "ToolButton90", "ToolButton91", "ToolButton92",
  };
  return names;
}

const std::vector<const char*>& TForm1::SelectionCommandNames() {
  static const std::vector<const char*> names = {"clp",  "N31",  "evert",        "ivert",
                                                 "ehor", "ihor", "ToolButton51", "ToolButton31"};
  return names;
}

// A name is an action (a menu item with its linked button), a submenu (its
// entry in the parent menu) or a tool button of its own.
void TForm1::SetCommandEnabled(const std::string& Name, bool Enabled) {
  if (QAction* action = Action(Name)) {
    action->setEnabled(Enabled);
  } else if (QToolButton* button = Button(Name)) {
    if (QAction* linked = button->defaultAction())
      linked->setEnabled(Enabled);
    else
      button->setEnabled(Enabled);
  } else if (QMenu* menu = Menu(Name)) {
    menu->menuAction()->setEnabled(Enabled);
  }
}

void TForm1::EnableImageCommands() {
  for (const char* name : ImageCommandNames()) SetCommandEnabled(name, true);
}
void TForm1::DisableImageCommands() {
  for (const char* name : ImageCommandNames()) SetCommandEnabled(name, false);
}
void TForm1::DisableImageCommandsButTextTool() {
  DisableImageCommands();
  SetCommandEnabled("ToolButton59", true);
}
void TForm1::EnableSelectionCommands() {
  for (const char* name : SelectionCommandNames()) SetCommandEnabled(name, true);
}
void TForm1::DisableSelectionCommands() {
  for (const char* name : SelectionCommandNames()) SetCommandEnabled(name, false);
}

// ---------------------------------------------------------------------------
// Opening.

void TForm1::ReportError(const std::string& Text) { FDialogs->MessageDlg(Text, mtError, mbOK); }

void TForm1::ReportOutOfMemory() { ReportError(kOutOfMemoryText); }

bool TForm1::OpenImageFile(const std::string& Path) {
  // While a long job works on the picture a new document would be pulled
  // from under it; a band being dragged ends first, its frame erased, so a
  // file that cannot be read leaves a clean picture.
  if (Document.Busy()) return false;
  Document.EndDrag();
  // Read and convert before anything changes: a file that cannot be read
  // leaves the document, the selection, the recent list and the caption as
  // they were.
  try {
    TPicture loaded;
    loaded.LoadFromFile(Path);
    Document.AssignDocument(std::move(loaded));
  } catch (const std::exception& E) {
    // The message names the file; most errors do so themselves.
    const std::string reason = dynamic_cast<const std::bad_alloc*>(&E) != nullptr ? "Out of memory" : E.what();
    ReportError("画像ファイルを開けません。\n" +
                (reason.find(Path) == std::string::npos ? Path + "\n" + reason : reason));
    return false;
  }
  // A paste or text floating over the old picture is not for this one.
  CancelFloating();

  FDocPath = Path;
  FLastDir = ExtractFileDir(Path);
  OpenPictureDialog.InitialDir = FLastDir;
  EnableImageCommands();
  AddRecentFile(Path);
  SavePictureDialog.FileName = Path;
  SaveDialogChoiceFor(Path, SavePictureDialog.FilterIndex, SavePictureDialog.DefaultExt);
  setWindowTitle(Q(std::string(kDisplayName) + "  " + Path));
  const TBitmap* image = Document.Image();
  SetStatusText(1, Path + "　 " + IntToStr(image->Width()) + " X " + IntToStr(image->Height()));
  ScrollToOrigin();
  Document.ClearUndo();
  return true;
}

void TForm1::OpenPicture1Execute() {
  if (Document.Busy()) return;
  Document.EndDrag();
  OpenPictureDialog.InitialDir = FLastDir;
  if (FDialogs->ExecuteOpen(OpenPictureDialog)) OpenPicture1Accept();
}

void TForm1::OpenPicture1Accept() {
  if (Document.Busy()) return;
  Document.EndDrag();
  if (Document.Modified && !QuerySaveChanges(mbYesNo)) return;
  // The windows that work on the picture close before another replaces it.
  for (QWidget* window : {static_cast<QWidget*>(Form7), static_cast<QWidget*>(Form4), static_cast<QWidget*>(resizeform)})
    if (window) window->hide();
  // The picture replaces the working bitmap, and with it the frame's pixels;
  // the selection goes with it. A file that cannot be read keeps both.
  OpenImageFile(OpenPictureDialog.FileName);
}

// ---------------------------------------------------------------------------
// Saving.

bool TForm1::QuerySaveChanges(TMsgDlgButtons Buttons) {
  const TModalResult answer = FDialogs->MessageDlg(kSaveQuestion, mtConfirmation, Buttons);
  if (answer == mrCancel) return false;
  if (answer != mrYes) return true;
  // The question offers to keep the edits: the whole picture, even when a
  // selection is drawn on it.
  if (!FDialogs->ExecuteSave(SavePictureDialog)) return false;
  return SavePictureTo(SavePictureDialog.FileName, false, true);
}

bool TForm1::SavePictureTo(const std::string& Name, bool UseSelection, bool AddRecent) {
  // A job halfway through the picture, or a band's frame standing in the
  // pixels, would be written into the file.
  if (Document.Locked()) return false;
  TBitmap* image = Document.Image();
  if (!image || image->Empty()) return false;
  if (SaveFormatOf(Name) == sfNone) {
    // Only BMP and JPEG can be written; nothing is written, the edits stay
    // unsaved, and the user is told why.
    ReportError("保存できるのはビットマップ (*.bmp) と JPEG (*.jpg, *.jpeg) だけです。\n" + Name);
    return false;
  }
  const bool hadFrame = Document.FHasSelection;
  const int32_t quality = ClampJpegQuality(SpinEdit1->value());
  try {
    // The frame lives in the pixels: out while they are written, back after,
    // whatever the write does.
    Document.EraseSelectionFrame();
    try {
      if (UseSelection && hadFrame) {
        const TRect& s = Document.FSelRect;
        TBitmap part;
        part.SetPixelFormat(pf24bit);
        part.SetSize(s.Right - s.Left, s.Bottom - s.Top);
        CopyArea(part, *image, s);
        WritePictureFile(part, Name, quality);
      } else {
        WritePictureFile(*image, Name, quality);
      }
    } catch (...) {
      if (hadFrame) Document.DrawSelectionFrame(Document.FBandAnchor, Document.FBandCorner);
      throw;
    }
    if (hadFrame) Document.DrawSelectionFrame(Document.FBandAnchor, Document.FBandCorner);
  } catch (const std::exception& E) {
    RepaintPicture();
    ReportError(std::string("ファイルを保存できません。\n") + E.what());
    return false;
  }
  RepaintPicture();
  Document.Modified = false;
  if (AddRecent) AddRecentFile(Name);
  return true;
}

bool TForm1::SavePicture1Execute() {
  if (Document.Locked()) return false;
  if (!FDialogs->ExecuteSave(SavePictureDialog)) return false;
  return SavePicture1Accept();
}

bool TForm1::SavePicture1Accept() {
  if (Document.Locked()) return false;
  const TBitmap* image = Document.Image();
  if (!image || image->Empty()) return false;
  return SavePictureTo(SavePictureDialog.FileName, true, true);
}

void TForm1::Save1Click() {
  if (Document.Locked()) return;
  const TBitmap* image = Document.Image();
  if (!image || image->Empty()) return;
  // A picture without a file of its own goes through the save dialog; a
  // cancelled dialog writes nothing and the edits stay unsaved.
  if (FDocPath.empty()) {
    SavePicture1Execute();
    return;
  }
  SavePictureTo(FDocPath, true, false);
}

// ---------------------------------------------------------------------------
// Closing.

void TForm1::N34Click() {
  // Closing the document under a running job would free the picture it
  // works on.
  if (Document.Busy()) return;
  Document.EndDrag();
  if (undoitem->isEnabled() && !QuerySaveChanges(mbYesNo)) return;
  if (Document.FHasSelection) {
    Document.EraseSelectionFrame();
    Document.ClearSelection();
  }
  CancelFloating();
  Document.CloseDocument();
  SetStatusText(1, "");
  setWindowTitle(Q(std::string(kDisplayName) + "  "));
  ScrollToOrigin();
  FDocPath.clear();
  Document.ClearUndo();
  DisableImageCommands();
}

void TForm1::Exit1Execute() { close(); }

void TForm1::abatchExecute() {
  if (!Form2) return;
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
}

void TForm1::DropFilesToBatch(const std::vector<std::string>& Names) {
  if (Form2 && Form2->ReplaceFiles(Names)) abatchExecute();
}

// ---------------------------------------------------------------------------
// Recent files.

void TForm1::AddRecentFile(const std::string& Path) {
  if (FRecentFiles.Add(Path)) {
    auto* action = new QAction(this);
    action->setObjectName(QString("hisact%1").arg(FRecentActions.size()));
    action->setToolTip(hisact->toolTip());
    connect(action, &QAction::triggered, this, [this, action] {
      // Errors go to the error handler rather than back through Qt.
      try {
        hisactExecute(action);
      } catch (const std::exception& E) {
        TerminateOnException(E.what());
      }
    });
    const QList<QAction*> items = File1->actions();
    if (items.size() > kRecentMenuIndex)
      File1->insertAction(items[kRecentMenuIndex], action);
    else
      File1->addAction(action);
    FRecentActions.push_back(action);
  }
  for (size_t i = 0; i < FRecentActions.size(); ++i) {
    const std::string& entry = FRecentFiles.Entries()[i];
    FRecentActions[i]->setText(MenuText(entry));
    FRecentActions[i]->setData(FileNameData(entry));
  }
}

void TForm1::hisactExecute(QAction* Sender) {
  if (!Sender || Document.Busy()) return;
  Document.EndDrag();
  if (undoitem->isEnabled() && !QuerySaveChanges(mbYesNo)) return;
  const std::string path = FileNameOfData(Sender->data());
  AddRecentFile(path);
  // The frame comes out of the pixels before the selection is forgotten,
  // also when the file has gone and the picture stays.
  Document.EraseSelectionFrame();
  Document.ClearSelection();
  RepaintPicture();
  if (FileExists(path)) OpenImageFile(path);
}
