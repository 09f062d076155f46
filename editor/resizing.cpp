// Sizes, aspect, method table, progress and the resize of the working
// picture for the resize window.
#include "editor/resizing.h"

#include <algorithm>
#include <memory>

#include "editor/wholepicture.h"
#include "imageproc/imageresize/imageresize.h"
#include "imagelib/stringfunc/stringfunc.h"
#include "platform/mathx.h"
#include "platform/text.h"

namespace {

const char* const kDigits = "0123456789";
const char* const kBusyText = "　処理中・・・・・・";
const char* const kResizedText = "　リサイズ完了";

// Bytes a bitmap holds at most, and the BMP image's headers in front of the
// rows (file header and info header) in an undo snapshot.
constexpr int64_t kMaxBitmapBytes = INT32_MAX;
constexpr int64_t kSnapshotHeaderBytes = 14 + 40;

// The cubic kernel every caller passes (cubic convolution, a = -1) and the
// bilinear members' report interval code (every sixteenth of the rows).
constexpr CubicKernelKind kCubicKind = 2;
constexpr int32_t kBilinearReportCode = 1;

// Digits alone, as a 64-bit value; false past 32 bits (Value then holds
// INT64_MAX so the caller can tell "too large" from "not a number").
bool DigitsValue(const std::string& Digits, int64_t& Value) {
  Value = 0;
  for (char c : Digits) {
    Value = Value * 10 + (c - '0');
    if (Value > INT32_MAX) {
      Value = INT64_MAX;
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes.

TSizeCheck ParseTypedSize(const std::string& Text, int32_t& Value) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return scNotNumber;
  const size_t last = Text.find_last_not_of(" \t");
  const std::string digits = Text.substr(first, last - first + 1);
  if (!ConsistsOf(digits, kDigits)) return scNotNumber;
  int64_t v = 0;
  if (!DigitsValue(digits, v)) return scTooLarge;
  if (v == 0) return scZero;
  Value = static_cast<int32_t>(v);
  return scOk;
}

bool FitsWorkingBitmap(int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1) return false;
  return BytesPerScanline(Width, 24) * Height + kSnapshotHeaderBytes <= kMaxBitmapBytes;
}

TSizeCheck CheckResizeSize(int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1) return scZero;
  if (Width > kMaxResizeSide || Height > kMaxResizeSide) return scTooLarge;
  if (!FitsWorkingBitmap(Width, Height)) return scTooLarge;
  return scOk;
}

TSizeCheck CheckTypedSizes(const std::string& WidthText, const std::string& HeightText, int32_t& Width,
                           int32_t& Height) {
  int32_t w = 0, h = 0;
  if (const TSizeCheck c = ParseTypedSize(WidthText, w); c != scOk) return c;
  if (const TSizeCheck c = ParseTypedSize(HeightText, h); c != scOk) return c;
  if (const TSizeCheck c = CheckResizeSize(w, h); c != scOk) return c;
  Width = w;
  Height = h;
  return scOk;
}

std::string SizeCheckMessage(TSizeCheck Check) {
  switch (Check) {
    case scNotNumber:
      return "幅と高さは数字だけで入力してください。";
    case scZero:
      return "幅と高さは 1 以上にしてください。";
    case scTooLarge:
      return "サイズが大きすぎます。幅と高さは " + IntToStr(kMaxResizeSide) +
             " 画素まで、画像全体は 2GB までにしてください。";
    case scOk:
      break;
  }
  return "";
}

bool AspectValue(const std::string& Typed, int32_t From, int32_t To, int64_t& Result) {
  if (From <= 0 || To < 0 || !ConsistsOf(Typed, kDigits)) return false;
  int64_t v = 0;
  if (!DigitsValue(Typed, v)) return false;
  // V x To < 2^62 is exact in 64 bits and in the 64-bit mantissa of long
  // double; the quotient is rounded once, then to an integer.
  const long double q = static_cast<long double>(v * To) / From;
  Result = Round(q);
  return true;
}

// ---------------------------------------------------------------------------
// Method table.

const std::array<TResizeMethod, kResizeMethodCount>& ResizeMethods() {
  // item text, with SSE2, without SSE2
  static const std::array<TResizeMethod, kResizeMethodCount> methods = {{
      {"Lanczos", rsLanczos, rsLanczos},
      {"Bicubic", rsCubicSSE2, rsCubic},
      {"Bilenear +", rsAreaBilinear, rsAreaBilinear},
      {"Bilenear", rsBilinearSSE2, rsBilinear},
  }};
  return methods;
}

int32_t ClampResizeMethod(int32_t Index) { return std::clamp(Index, 0, kResizeMethodCount - 1); }

TResampler ChooseResampler(int32_t W, int32_t H, int32_t NewWidth, int32_t NewHeight, int32_t Method, bool SSE2) {
  // The interpolating kernels are not widened for a reduction, so any side
  // kept or made smaller goes to the area resampler.
  if (W >= NewWidth || H >= NewHeight) return rsAreaBilinear;
  if (Method < 0 || Method >= kResizeMethodCount) return rsNone;
  const TResizeMethod& row = ResizeMethods()[static_cast<size_t>(Method)];
  return SSE2 ? row.WithSSE2 : row.WithoutSSE2;
}

void RunResampler(TResampler Resampler, TBitmap& Work, int32_t NewWidth, int32_t NewHeight,
                  const TProgressCallback& Progress) {
  switch (Resampler) {
    case rsNone:
      return;
    case rsAreaBilinear: {
      std::unique_ptr<TBitmap> result = ResampleAreaBilinear(Work, NewWidth, NewHeight, Progress);
      if (result) Work.TakeOver(*result);
      return;
    }
    case rsLanczos:
      ResampleLanczos(Work, NewWidth, NewHeight, Progress);
      return;
    case rsCubic:
      ResampleCubic(Work, NewWidth, NewHeight, kCubicKind, Progress);
      return;
    case rsCubicSSE2:
      ResampleCubicSSE2(Work, NewWidth, NewHeight, kCubicKind, Progress);
      return;
    case rsBilinear:
      ResampleBilinear(Work, NewWidth, NewHeight, kBilinearReportCode, Progress);
      return;
    case rsBilinearSSE2:
      ResampleBilinearSSE2(Work, NewWidth, NewHeight, kBilinearReportCode, Progress);
      return;
  }
}

// ---------------------------------------------------------------------------
// Progress and the resize.

int32_t ReportResizeProgress(TEditorDocument& Doc, int16_t Position, int16_t Max, int32_t Step) {
  if (Step == 0 && Position == 0 && Position <= Max) {
    TEditorView& view = Doc.View();
    view.PlaceProgressBar(ProgressBarPlacement(view.ProgressHostMetrics()));
    view.SetProgressPosition(0);
    view.ShowProgressBar();
    view.ProcessMessages();
    return 0;
  }
  return Doc.ReportProgress(Position, Max, Step);
}

bool ResizePicture(TEditorDocument& Doc, int32_t NewWidth, int32_t NewHeight, int32_t Method, bool SSE2,
                   const TProgressCallback& Progress) {
  const TBitmap* image = Doc.Image();
  if (!image || image->Width() <= 2 || image->Height() <= 2 || Doc.Locked()) return false;
  if (CheckResizeSize(NewWidth, NewHeight) != scOk) return false;

  TEditorView& view = Doc.View();
  TDocumentBusy busy(Doc);
  struct THideBar {
    TEditorView& View;
    ~THideBar() { View.HideProgressBar(); }
  } hideBar{view};
  auto report = [&](int16_t Position) {
    if (Progress) Progress(Position, 100, 0);
  };

  view.SetStatusText(1, kBusyText);
  report(0);
  EndSelectionForWholePicture(Doc);

  // Lack of memory before the result is shown leaves the picture and the
  // ring as they were.
  std::unique_ptr<TBitmap> work;
  try {
    work = Doc.WorkCopy(Rect(0, 0, Doc.Image()->Width(), Doc.Image()->Height()));
    report(10);
    RunResampler(ChooseResampler(work->Width(), work->Height(), NewWidth, NewHeight, Method, SSE2), *work,
                 NewWidth, NewHeight, Progress);
    report(90);
    work->SetPixelFormat(pf24bit);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  // The picture is looked up again rather than kept from the start: the
  // reports processed messages meanwhile. The result is moved in, not
  // copied, so the picture object (and its frame pen) stays the document's;
  // its old store is kept for the next copy of its size. The snapshot is
  // taken once the result is on the screen.
  auto show = [&] {
    view.RepaintPicture();
    report(100);
  };
  if (Doc.Image())
    ReplaceWholePictureShowingFirst(Doc, *work, show);
  else
    show();
  view.SetStatusText(1, kResizedText);
  return true;
}
