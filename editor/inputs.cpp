// The main window's inputs that do not go through its file dialogs, and its
// printing: files dropped from a file manager, pictures handed over by other
// programs on the copy-data socket, and the print and printer set-up
// commands.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <exception>

#include "editor/copydata.h"
#include "editor/dropfiles.h"
#include "editor/main.h"
#include "editor/transfer.h"
#include "imagelib/bmptypes/bmptypes.h"
#include "platform/printer.h"
#include "platform/qt/qtfilenames.h"
#include "platform/qt/qtprinter.h"
#include "platform/text.h"

namespace {

QString Q(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

const char* const kBusyText = "　処理中・・・・・・";
const char* const kTransferCaption = "るもら丸  転送データ";
const char* const kPrintTitle = "るもら丸印刷";
// How long a transfer error stays on the status bar, and how soon a box
// that had to wait for a command tries again.
constexpr int kTransferStatusMilliseconds = 10000;
constexpr int kTransferRetryMilliseconds = 50;

}  // namespace

// ---------------------------------------------------------------------------
// Dropped files.

void TForm1::dragEnterEvent(QDragEnterEvent* Event) {
  if (!FTerminating && !DroppedLocalPaths(Event->mimeData()).empty())
    Event->acceptProposedAction();
  else
    Event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* Event) {
  if (!FTerminating && !DroppedLocalPaths(Event->mimeData()).empty())
    Event->acceptProposedAction();
  else
    Event->ignore();
}

void TForm1::dropEvent(QDropEvent* Event) {
  const std::vector<std::string> names = DroppedLocalPaths(Event->mimeData());
  // A drop while a command works is refused, not kept for later.
  if (FTerminating || names.empty() || Document.Busy()) {
    Event->ignore();
    return;
  }
  Event->acceptProposedAction();
  // The drop is finished first, so the file manager is not kept waiting
  // while the save question or a message is up.
  QMetaObject::invokeMethod(
      this,
      [this, names] {
        try {
          HandleDropFiles(names);
        } catch (const std::exception& E) {
          TerminateOnException(E.what());
        }
      },
      Qt::QueuedConnection);
}

void TForm1::HandleDropFiles(const std::vector<std::string>& Names) {
  // A drop while a long job works would replace the picture under it.
  if (Document.Busy()) return;
  const TDropPlan plan = PlanDrop(Names);
  switch (plan.Action) {
    case daNothing:
      return;
    case daOpen:
      if (Document.Modified && !QuerySaveChanges(mbYesNo)) return;
      // The opened picture replaces the selection with its pixels; one that
      // cannot be read is reported and changes nothing.
      OpenImageFile(plan.OpenPath);
      return;
    case daBatch:
      // The batch window keeps the existing pictures; with none it stays as
      // it was.
      DropFilesToBatch(plan.BatchFiles);
      return;
  }
}

// ---------------------------------------------------------------------------
// Pictures from other programs.

bool TForm1::StartCopyDataServer(const std::string& Name) {
  if (!FCopyDataServer)
    FCopyDataServer = new TCopyDataServer(
        [this](uint32_t, const std::vector<uint8_t>& Data) {
          try {
            return HandleCopyData(Data.data(), Data.size());
          } catch (const std::exception& E) {
            // The sender has its answer before the error handler's box.
            const std::string text = E.what();
            QMetaObject::invokeMethod(this, [this, text] { TerminateOnException(text); }, Qt::QueuedConnection);
            return 0;
          }
        },
        this);
  return FCopyDataServer->Listen(Name);
}

int32_t TForm1::HandleCopyData(const uint8_t* Data, size_t Size) {
  // The transferred picture replaces the document: not under a long job; a
  // band being dragged ends first.
  if (FTerminating || Document.Busy()) return 0;
  Document.EndDrag();
  const std::string status = StatusPanel[1]->text().toStdString();
  SetStatusText(1, kBusyText);
  // The text shows before the picture is read. Commands that arrive
  // meanwhile find the document held and are refused.
  {
    TDocumentBusy busy(Document);
    ProcessMessages();
  }

  // Read and check everything before the document changes: bytes that are
  // no picture are reported and leave it as it was.
  try {
    Document.AssignDocument(LoadTransferredPicture(Data, Size));
  } catch (const std::exception& E) {
    SetStatusText(1, status);
    ReportTransferError(std::string("転送データを読み込めません。\n") + E.what());
    return 0;
  }
  // A paste or text floating over the old picture is not for this one.
  CancelFloating();
  FDocPath.clear();
  setWindowTitle(Q(kTransferCaption));
  const TBitmap* image = Document.Image();
  SetStatusText(1, "　転送データ　" + IntToStr(image->Width()) + " X " + IntToStr(image->Height()));
  ScrollToOrigin();
  Document.ClearUndo();
  EnableImageCommands();
  return 1;
}

void TForm1::ReportTransferError(const std::string& Text) {
  // One box at a time: errors that come while it waits or is up go to the
  // status bar.
  if (FTransferErrorBox) {
    QString line = Q(Text);
    line.replace('\n', QString::fromUtf8("　"));
    StatusBar1->showMessage(line, kTransferStatusMilliseconds);
    return;
  }
  FTransferErrorBox = true;
  FTransferError = Text;
  QMetaObject::invokeMethod(this, [this] { ShowTransferError(); }, Qt::QueuedConnection);
}

void TForm1::ShowTransferError() {
  if (FTerminating) {
    FTransferErrorBox = false;
    return;
  }
  // Not from inside a command or a transfer that lets events run (its
  // work would wait for the box): from the event loop itself.
  if (Document.Busy()) {
    QTimer::singleShot(kTransferRetryMilliseconds, this, [this] { ShowTransferError(); });
    return;
  }
  ReportError(FTransferError);
  FTransferErrorBox = false;
}

// ---------------------------------------------------------------------------
// Printing.

void TForm1::Print1Click() {
  if (Document.Locked()) return;
  TBitmap* image = Document.Image();
  if (!image || image->Empty()) return;
  if (Document.FHasSelection) {
    // Printing drops the selection: its frame must not be printed.
    Document.EraseSelectionFrame();
    Document.ClearSelection();
    RepaintPicture();
  }
  TPrinter& printer = Printer();
  printer.Title = kPrintTitle;
  printer.Copies = 1;
  // No printer (or a job that cannot start) is reported; the editor goes on.
  try {
    printer.PrintPage(FitAspectRect(printer.ClipRect(), image->Width(), image->Height()), *image);
  } catch (const std::exception& E) {
    ReportError(std::string("印刷できません。\n") + E.what());
  }
}

void TForm1::PrintSetup1Click() {
  if (!Dialogs().ExecutePrinterSetup()) return;
  // The orientation chosen in the dialog is the next job's.
  if (auto* qt = dynamic_cast<TQtPrinterBackend*>(&Printer().Backend()))
    Printer().Orientation =
        qt->QtPrinter().pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}
