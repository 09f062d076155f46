// The corrected copy, the print-out and the copy folder.
#include "viewer/output.h"

#include <cstring>
#include <exception>

#include "imagelib/stringfunc/stringfunc.h"
#include "platform/codecs/raster.h"
#include "platform/files.h"
#include "platform/text.h"

std::unique_ptr<TBitmap> CorrectedCopy(const TBitmap& View, const TCorrectionChecks& Checks) {
  std::unique_ptr<TBitmap> copy;
  if (View.PixelFormat() == pf24bit && !View.Empty()) {
    // A spare store of the size (the previous clipboard copy, a page that
    // left the cache) saves touching tens of megabytes of fresh memory.
    copy = SpareBitmap(View.Width(), View.Height());
    const size_t bytes = static_cast<size_t>(View.RowBytes());
    for (int32_t y = 0; y < View.Height(); ++y) std::memcpy(copy->ScanLine(y), View.ScanLine(y), bytes);
  } else {
    copy = std::make_unique<TBitmap>();
    copy->Assign(const_cast<TBitmap*>(&View));  // Assign reads its source only
    copy->SetPixelFormat(pf24bit);
  }
  ApplyCorrectionChain(*copy, Checks);
  return copy;
}

TPrinterOrientation PrintOrientation(int32_t W, int32_t H) { return H < W ? poLandscape : poPortrait; }

TRect PrintTargetRect(const TRect& Clip, int32_t W, int32_t H) {
  const int64_t pw = int64_t{Clip.Right} - Clip.Left;
  const int64_t ph = int64_t{Clip.Bottom} - Clip.Top;
  if (W <= 0 || H <= 0 || pw <= 0 || ph <= 0) return TRect{};
  const int64_t r = int64_t{H} * 128 / W;
  const int64_t q = ph * 128 / pw;
  if (q < r) {
    // ph x 128 < r x pw here, so the width never exceeds the page's.
    const int64_t nw = ph * 128 / r;
    const int32_t x0 = static_cast<int32_t>((pw - nw) >> 1);
    return Rect(Clip.Left + x0, Clip.Top, Clip.Right - x0, Clip.Bottom);
  }
  // pw x r <= ph x 128 here, so the height never exceeds the page's.
  const int64_t nh = (pw * r) >> 7;
  const int32_t y0 = static_cast<int32_t>((ph - nh) >> 1);
  return Rect(Clip.Left, Clip.Top + y0, Clip.Right, Clip.Bottom - y0);
}

void PrintView(const TBitmap& View, const TCorrectionChecks& Checks, TPrinter& Printer) {
  if (View.Empty()) return;
  const std::unique_ptr<TBitmap> picture = CorrectedCopy(View, Checks);
  const int32_t w = picture->Width();
  const int32_t h = picture->Height();
  Printer.Orientation = PrintOrientation(w, h);
  Printer.Title = "Marvane印刷";
  Printer.Copies = 1;
  Printer.PrintPage(PrintTargetRect(Printer.ClipRect(), w, h), *picture);
}

std::string CopyNotice(TCopySide Side, bool Copied) {
  if (!Copied) return "　　コピー失敗";
  switch (Side) {
    case TCopySide::Right:
      return "　　右画像コピー完了";
    case TCopySide::Left:
      return "　　左画像コピー完了";
    case TCopySide::Single:
      break;
  }
  return "　　コピー完了";
}

std::string CopyPageToFolder(const std::string& Page, const std::string& Folder) {
  try {
    CopyFileAtomically(Page, AddBackslash(Folder) + ExtractFileName(Page));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
