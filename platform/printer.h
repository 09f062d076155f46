// The printer: one print job at a time onto pages measured in device pixels,
// drawn by stretching bitmaps into rectangles. A backend does the printing:
// the window system's printer in the programs (platform/qt/qtprinter.h), a
// recording fake in tests (the default).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/types.h"

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

// A print job could not be started or carried out ("no printer").
class EPrinter : public Exception {
 public:
  using Exception::Exception;
};

class TPrinterBackend {
 public:
  virtual ~TPrinterBackend() = default;
  // A printer (or a file output) is there to print to.
  virtual bool Available() = 0;
  // Starts a job; false when it cannot be started.
  virtual bool BeginDoc(const std::string& Title, int32_t Copies, TPrinterOrientation Orientation) = 0;
  // The page in device pixels for Orientation (during a job: the job's).
  virtual int32_t PageWidth(TPrinterOrientation Orientation) = 0;
  virtual int32_t PageHeight(TPrinterOrientation Orientation) = 0;
  // Draws Bitmap stretched into Rect (device pixels) of the current page.
  virtual void StretchDraw(const TRect& Rect, const TBitmap& Bitmap) = 0;
  virtual void EndDoc() = 0;
  virtual void Abort() = 0;
};

class TPrinter {
 public:
  explicit TPrinter(std::shared_ptr<TPrinterBackend> Backend);
  void SetBackend(std::shared_ptr<TPrinterBackend> Backend);
  TPrinterBackend& Backend() { return *FBackend; }

  // Settings of the next job.
  std::string Title;
  int32_t Copies = 1;
  TPrinterOrientation Orientation = poPortrait;

  bool Available() { return FBackend->Available(); }
  bool Printing() const { return FPrinting; }
  // Starts a job with Title, Copies and Orientation. Raises EPrinter when no
  // printer is there or the job cannot start; a job already running is
  // refused the same way.
  void BeginDoc();
  void EndDoc();
  // Ends a running job without printing it.
  void Abort();
  // The page (the canvas's clip rectangle) in device pixels.
  int32_t PageWidth() { return FBackend->PageWidth(Orientation); }
  int32_t PageHeight() { return FBackend->PageHeight(Orientation); }
  TRect ClipRect() { return Rect(0, 0, PageWidth(), PageHeight()); }
  // Draws Graphic stretched into Rect of the page; only during a job. A
  // graphic that is not a 24-bit bitmap is drawn through a 24-bit copy.
  void StretchDraw(const TRect& Rect, TGraphic& Graphic);
  // A job of one page holding Graphic stretched into Rect: started, drawn
  // and ended, or aborted when the drawing raises (which then passes on).
  void PrintPage(const TRect& Rect, TGraphic& Graphic);

 private:
  std::shared_ptr<TPrinterBackend> FBackend;
  bool FPrinting = false;
};

// The process's printer (the recording backend until a program installs its
// own).
TPrinter& Printer();

// The fake of tests: a page of PageSize (portrait; landscape swaps the two),
// every job and draw recorded.
class TRecordingPrinterBackend : public TPrinterBackend {
 public:
  struct TDraw {
    TRect Rect;
    int32_t Width = 0;   // the bitmap's size
    int32_t Height = 0;
    std::shared_ptr<TBitmap> Copy;  // the bitmap as drawn
  };
  struct TJob {
    std::string Title;
    int32_t Copies = 0;
    TPrinterOrientation Orientation = poPortrait;
    std::vector<TDraw> Draws;
    bool Ended = false;
    bool Aborted = false;
  };

  bool IsAvailable = true;
  // Makes the next BeginDoc fail.
  bool RefuseBeginDoc = false;
  // Makes the next StretchDraw raise EPrinter.
  bool FailNextDraw = false;
  int32_t PortraitWidth = 4800;
  int32_t PortraitHeight = 6800;
  std::vector<TJob> Jobs;

  bool Available() override { return IsAvailable; }
  bool BeginDoc(const std::string& Title, int32_t Copies, TPrinterOrientation Orientation) override;
  int32_t PageWidth(TPrinterOrientation Orientation) override;
  int32_t PageHeight(TPrinterOrientation Orientation) override;
  void StretchDraw(const TRect& Rect, const TBitmap& Bitmap) override;
  void EndDoc() override;
  void Abort() override;
};
