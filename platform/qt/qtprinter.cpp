// QPrinter behind the platform printer.
#include "platform/qt/qtprinter.h"

#include <QPageLayout>
#include <QPrinterInfo>
#include <cstdlib>

#include "platform/qt/qtbitmap.h"

// HighResolution measures the page in the printer's own device pixels, so PageWidth, PageHeight
// and the rectangles given to StretchDraw are all in those units.
TQtPrinterBackend::TQtPrinterBackend() : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

TQtPrinterBackend::~TQtPrinterBackend() {
  // A document that was begun but never ended or aborted is ended here.
  if (FPainter && FPainter->isActive()) FPainter->end();
}

void TQtPrinterBackend::SetPdfOutput(const std::string& FileName) {
  // An empty name goes back to the system's printer; any other name sends the pages to that PDF
  // file.
  if (FileName.empty()) {
    FPrinter->setOutputFileName(QString());
    FPrinter->setOutputFormat(QPrinter::NativeFormat);
    return;
  }
  FPrinter->setOutputFormat(QPrinter::PdfFormat);
  FPrinter->setOutputFileName(QString::fromUtf8(FileName.c_str()));
}

bool TQtPrinterBackend::Available() {
  // PDF output needs only a file name; otherwise at least one printer must be installed.
  if (FPrinter->outputFormat() == QPrinter::PdfFormat) return !FPrinter->outputFileName().isEmpty();
  return !QPrinterInfo::availablePrinters().isEmpty();
}

void TQtPrinterBackend::SetOrientation(TPrinterOrientation Orientation) {
  // While a document is open, the orientation it began with holds for every page.
  if (FPainter && FPainter->isActive()) return;
  FPrinter->setPageOrientation(Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool TQtPrinterBackend::BeginDoc(const std::string& Title, int32_t Copies, TPrinterOrientation Orientation) {
  if (FPainter && FPainter->isActive()) return false;
  // Orientation is set before begin, because SetOrientation ignores it afterwards.
  SetOrientation(Orientation);
  FPrinter->setDocName(QString::fromUtf8(Title.c_str()));
  FPrinter->setCopyCount(Copies);
  FPainter = std::make_unique<QPainter>();
  if (!FPainter->begin(FPrinter.get())) {
    // No painter is left after a failure, so StretchDraw and EndDoc do nothing.
    FPainter.reset();
    return false;
  }
  return true;
}

int32_t TQtPrinterBackend::PageWidth(TPrinterOrientation Orientation) {
  SetOrientation(Orientation);
  return FPrinter->width();
}

int32_t TQtPrinterBackend::PageHeight(TPrinterOrientation Orientation) {
  SetOrientation(Orientation);
  return FPrinter->height();
}

void TQtPrinterBackend::StretchDraw(const TRect& Rect, const TBitmap& Bitmap) {
  if (!FPainter || !FPainter->isActive()) return;
  const QImage image = BitmapToQImage(Bitmap);
  if (image.isNull()) return;
  // Right and Bottom are exclusive: Left 10 and Right 110 give a width of 100, and the image is
  // stretched to fill it.
  FPainter->drawImage(QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top), image);
}

void TQtPrinterBackend::EndDoc() {
  if (FPainter && FPainter->isActive()) FPainter->end();
  FPainter.reset();
}

void TQtPrinterBackend::Abort() {
  if (FPainter && FPainter->isActive()) {
    // Aborting before end keeps the printer from producing the pages drawn so far.
    FPrinter->abort();
    FPainter->end();
  }
  FPainter.reset();
}

void InstallQtPrinter() {
  auto backend = std::make_shared<TQtPrinterBackend>();
  // A non-empty LM_PRINT_PDF sends all printing to that file.
  if (const char* pdf = std::getenv("LM_PRINT_PDF"); pdf && *pdf) backend->SetPdfOutput(pdf);
  Printer().SetBackend(backend);
}
