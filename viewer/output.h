// The corrected full-size view leaving the viewer (the clipboard takes the
// corrected copy, viewer/clipboardimage.h), onto the printer, and page
// files copied into the copy folder. Plain functions over the platform's
// printer and files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics.h"
#include "platform/printer.h"
#include "viewer/corrections.h"

// A 24-bit copy of View through the checked corrections (View itself is
// never changed).
std::unique_ptr<TBitmap> CorrectedCopy(const TBitmap& View, const TCorrectionChecks& Checks);

// Landscape when the picture is wider than high, portrait otherwise.
TPrinterOrientation PrintOrientation(int32_t W, int32_t H);
// Where a W x H picture goes on a page whose clip rectangle is Clip: as
// large as the page allows, aspect kept, centred across the spare side.
// In 1/128 steps, integer divisions truncating:
//   r = (H x 128) div W, q = (page height x 128) div page width;
//   q < r (the page is relatively wider): width (page height x 128) div r,
//     centred by x0 = (page width - width) shr 1: (L + x0, T, R - x0, B);
//   otherwise: height (page width x r) shr 7, centred by y0 likewise:
//     (L, T + y0, R, B - y0).
// A 2000 x 1000 picture on (0, 0, 6800, 4800): r = 64, q = 90, so
// (0, 700, 6800, 4100). An empty rectangle (0, 0, 0, 0) when the picture or
// the page has no area.
TRect PrintTargetRect(const TRect& Clip, int32_t W, int32_t H);
// Prints the corrected copy of View on one page of Printer: title
// "Marvane印刷", one copy, the orientation of PrintOrientation, the picture
// stretched into PrintTargetRect of the page. Nothing for an empty view.
// Raises EPrinter when no printer is there or the job cannot start; a job
// that fails after it started is aborted before the error passes on.
void PrintView(const TBitmap& View, const TCorrectionChecks& Checks, TPrinter& Printer);

// Which page file of the view a copy takes, and the label text it ends with.
enum class TCopySide { Single, Right, Left };
// "　　コピー完了" (a single view), "　　右画像コピー完了", "　　左画像コピー完了";
// "　　コピー失敗" for a copy that did not happen, whichever side.
std::string CopyNotice(TCopySide Side, bool Copied);
// Copies the file Page into Folder under its own file name, replacing a
// file of that name. The copy is written beside its target under a
// temporary name and renamed over it, so a failed copy leaves an old file
// as it was; a page copied onto itself (the copy folder is the book's own
// folder) is refused. "" when the copy was made, else why not.
std::string CopyPageToFolder(const std::string& Page, const std::string& Folder);
