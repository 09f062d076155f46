// The printer front and its recording backend.
#include "platform/printer.h"

TPrinter::TPrinter(std::shared_ptr<TPrinterBackend> Backend) : FBackend(std::move(Backend)) {}

void TPrinter::SetBackend(std::shared_ptr<TPrinterBackend> Backend) {
  // A running job is aborted on the old backend before the swap, so no backend is left with an
  // open job that this printer no longer tracks.
  if (FPrinting) Abort();
  FBackend = std::move(Backend);
}

void TPrinter::BeginDoc() {
  if (FPrinting) throw EPrinter("Printing in progress");
  if (!FBackend->Available()) throw EPrinter("There is no default printer currently selected");
  // Copies below 1 go to the backend as 1: Copies 0 or -3 start a job of one copy.
  if (!FBackend->BeginDoc(Title, Copies < 1 ? 1 : Copies, Orientation)) throw EPrinter("Printer is not currently printing");
  FPrinting = true;
}

void TPrinter::EndDoc() {
  if (!FPrinting) return;
  // The flag is cleared before the backend is called, so a backend EndDoc that raises still leaves
  // the printer not printing.
  FPrinting = false;
  FBackend->EndDoc();
}

void TPrinter::Abort() {
  if (!FPrinting) return;
  FPrinting = false;
  FBackend->Abort();
}

void TPrinter::StretchDraw(const TRect& Rect, TGraphic& Graphic) {
  if (!FPrinting) throw EPrinter("Printer is not currently printing");
  // Only a TBitmap already in pf24bit is passed through directly; any other bitmap format or
  // graphic type is assigned into a local bitmap converted to pf24bit.
  if (auto* bitmap = dynamic_cast<TBitmap*>(&Graphic); bitmap && bitmap->PixelFormat() == pf24bit) {
    FBackend->StretchDraw(Rect, *bitmap);
    return;
  }
  TBitmap copy;
  copy.Assign(&Graphic);
  copy.SetPixelFormat(pf24bit);
  FBackend->StretchDraw(Rect, copy);
}

void TPrinter::PrintPage(const TRect& Rect, TGraphic& Graphic) {
  BeginDoc();
  try {
    StretchDraw(Rect, Graphic);
  } catch (...) {
    // A failing BeginDoc raises before this block, so only a started job is aborted; with
    // FailNextDraw set, the recorded job ends up Aborted and the EPrinter passes on.
    Abort();
    throw;
  }
  EndDoc();
}

TPrinter& Printer() {
  static TPrinter printer(std::make_shared<TRecordingPrinterBackend>());
  return printer;
}

bool TRecordingPrinterBackend::BeginDoc(const std::string& Title, int32_t Copies, TPrinterOrientation Orientation) {
  // The refusal holds for one call only: the flag is reset, so the next BeginDoc records a job.
  if (RefuseBeginDoc) {
    RefuseBeginDoc = false;
    return false;
  }
  TJob job;
  job.Title = Title;
  job.Copies = Copies;
  job.Orientation = Orientation;
  Jobs.push_back(std::move(job));
  return true;
}

int32_t TRecordingPrinterBackend::PageWidth(TPrinterOrientation Orientation) {
  // Landscape swaps the sides: with the defaults 4800 by 6800, landscape gives width 6800 and
  // height 4800.
  return Orientation == poLandscape ? PortraitHeight : PortraitWidth;
}

int32_t TRecordingPrinterBackend::PageHeight(TPrinterOrientation Orientation) {
  return Orientation == poLandscape ? PortraitWidth : PortraitHeight;
}

void TRecordingPrinterBackend::StretchDraw(const TRect& Rect, const TBitmap& Bitmap) {
  if (FailNextDraw) {
    FailNextDraw = false;
    throw EPrinter("The page could not be drawn");
  }
  // FailNextDraw is checked first, so it raises even without a job; otherwise a draw with no
  // recorded job is dropped.
  if (Jobs.empty()) return;
  TDraw draw;
  draw.Rect = Rect;
  draw.Width = Bitmap.Width();
  draw.Height = Bitmap.Height();
  draw.Copy = std::make_shared<TBitmap>();
  draw.Copy->Assign(const_cast<TBitmap*>(&Bitmap));
  Jobs.back().Draws.push_back(std::move(draw));
}

void TRecordingPrinterBackend::EndDoc() {
  // Only the most recent job is marked, as with Abort.
  if (!Jobs.empty()) Jobs.back().Ended = true;
}

void TRecordingPrinterBackend::Abort() {
  if (!Jobs.empty()) Jobs.back().Aborted = true;
}
