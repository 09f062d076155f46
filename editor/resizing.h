// The resize window's rules without widgets: the sizes typed into its edits,
// the aspect kept while one of them is typed, the choice of resampler by the
// method box and the sizes, the window's progress callback, and the resize
// of the whole working picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "editor/document.h"
#include "editor/globals.h"
#include "platform/graphics.h"

// ---------------------------------------------------------------------------
// Sizes typed into the edits.

// What the edits must hold before OK resizes: digits alone make a number;
// both sides at least 1; each side at most kMaxResizeSide (the resamplers
// keep tables of some tens of bytes per target column and row); and the
// 24-bit picture, as rows and as the BMP image of its undo snapshot, within
// the 2^31 - 1 bytes a bitmap holds.
enum TSizeCheck : uint8_t { scOk, scNotNumber, scZero, scTooLarge };
constexpr int32_t kMaxResizeSide = 100000;

// Whether a Width x Height 24-bit picture (sides at least 1) fits in a
// bitmap together with the headers of its undo snapshot.
bool FitsWorkingBitmap(int32_t Width, int32_t Height);
// One edit's text as a size: blanks around the digits are ignored; empty
// text, a sign or any other character is scNotNumber; more digits than a
// 32-bit value holds is scTooLarge.
TSizeCheck ParseTypedSize(const std::string& Text, int32_t& Value);
// Whether a Width x Height 24-bit picture stays within the limits above.
TSizeCheck CheckResizeSize(int32_t Width, int32_t Height);
// Both edits: the first failing check of the width, then of the height, then
// of the picture they make; Width and Height are set only for scOk.
TSizeCheck CheckTypedSizes(const std::string& WidthText, const std::string& HeightText, int32_t& Width,
                           int32_t& Height);
// The message OK shows for a refused size.
std::string SizeCheckMessage(TSizeCheck Check);

// The other side that keeps the picture's aspect when Typed is typed into
// one edit: Round(V x To / From), the product exact (64 bits) and the
// quotient in extended precision, rounded to nearest with ties to even
// (for a 640 x 480 picture, 320 gives 240 and 1 gives 1). False, so that the
// other edit keeps its text, for text that is empty or holds anything but
// digits, for a value past 32 bits, and when there is no picture (From <= 0).
bool AspectValue(const std::string& Typed, int32_t From, int32_t To, int64_t& Result);

// ---------------------------------------------------------------------------
// Method box and resampler.

enum TResampler : uint8_t {
  rsNone,          // no resampling: the picture is placed back unchanged
  rsAreaBilinear,  // ResampleAreaBilinear
  rsLanczos,       // ResampleLanczos
  rsCubic,         // ResampleCubic, kernel kind 2
  rsCubicSSE2,     // ResampleCubicSSE2, kernel kind 2
  rsBilinear,      // ResampleBilinear, report interval code 1
  rsBilinearSSE2,  // ResampleBilinearSSE2, report interval code 1
};

// An item of the method box: its text and the resampler it stands for when
// the picture grows both ways, with and without SSE2.
struct TResizeMethod {
  const char* Name;
  TResampler WithSSE2;
  TResampler WithoutSSE2;
};
constexpr int32_t kResizeMethodCount = 4;
const std::array<TResizeMethod, kResizeMethodCount>& ResizeMethods();

// The method index kept inside the box: below 0 gives 0, past the last item
// the last (a stored index is read back through this).
int32_t ClampResizeMethod(int32_t Index);

// The resampler for a W x H picture made NewWidth x NewHeight: the area
// resampler whenever a side is kept or made smaller, whatever the method;
// otherwise the method's row (rsNone for an index outside the box).
TResampler ChooseResampler(int32_t W, int32_t H, int32_t NewWidth, int32_t NewHeight, int32_t Method, bool SSE2);

// Runs one resampler on Work, which then holds the result (for rsNone it
// stays as it is). Progress goes to every member.
void RunResampler(TResampler Resampler, TBitmap& Work, int32_t NewWidth, int32_t NewHeight,
                  const TProgressCallback& Progress);

// ---------------------------------------------------------------------------
// Progress and the resize.

// The resize window's progress callback: the document's ReportProgress,
// except that placing and showing the bar at position 0 does not repaint it
// (the messages are still processed). Always 0.
int32_t ReportResizeProgress(TEditorDocument& Doc, int16_t Position, int16_t Max, int32_t Step);

// Resizes the whole working picture to NewWidth x NewHeight by the resampler
// that ChooseResampler gives for Method and SSE2, reporting through Progress
// (0 and 10 before the resampler, 90 and 100 after it, the resampler's own
// steps between). Refused, changing nothing, without a picture, for a
// picture of 2 pixels or less either way, while another command works on the
// document, and for a size CheckResizeSize refuses. Otherwise the document is
// held busy throughout, a selection is erased from the pixels and cleared,
// the undo snapshot is taken, and the result replaces the picture. Status
// texts "　処理中・・・・・・" then "　リサイズ完了"; the bar is hidden on every
// way out. True when the picture was resized.
bool ResizePicture(TEditorDocument& Doc, int32_t NewWidth, int32_t NewHeight, int32_t Method, bool SSE2,
                   const TProgressCallback& Progress);
