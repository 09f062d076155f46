// The window system's printer behind TPrinterBackend: QPrinter at its high
// resolution, pages in device pixels, bitmaps drawn by QPainter.
#pragma once

#include <QPainter>
#include <QPrinter>
#include <memory>
#include <string>

#include "platform/printer.h"

class TQtPrinterBackend : public TPrinterBackend {
 public:
  TQtPrinterBackend();
  ~TQtPrinterBackend() override;

  QPrinter& QtPrinter() { return *FPrinter; }
  // Prints into this PDF file instead of a printer ("" goes back to the
  // chosen printer).
  void SetPdfOutput(const std::string& FileName);

  // A printer is installed, or the output goes to a file.
  bool Available() override;
  bool BeginDoc(const std::string& Title, int32_t Copies, TPrinterOrientation Orientation) override;
  int32_t PageWidth(TPrinterOrientation Orientation) override;
  int32_t PageHeight(TPrinterOrientation Orientation) override;
  void StretchDraw(const TRect& Rect, const TBitmap& Bitmap) override;
  void EndDoc() override;
  void Abort() override;

 private:
  void SetOrientation(TPrinterOrientation Orientation);
  std::unique_ptr<QPrinter> FPrinter;
  std::unique_ptr<QPainter> FPainter;
};

// Makes the window system's printer the process's printer (Printer()). With
// the environment variable LM_PRINT_PDF set, every job goes into that PDF
// file instead.
void InstallQtPrinter();
