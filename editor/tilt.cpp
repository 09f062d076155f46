// The tilt line, its correction angle and the rotation of the picture.
#include "editor/tilt.h"

#include <algorithm>
#include <new>

#include "editor/wholepicture.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"

namespace {

const char* const kBusyText = "　処理中・・・・・・";
const char* const kDoneText = "　傾き補正完了";
const char* const kFailedText = "　傾き補正失敗しました(-_-;)";

}  // namespace

// ---------------------------------------------------------------------------
// The line.

TTiltLine::TTiltLine(TColor Face) {
  TPen& pen = Surface.Canvas().Pen();
  pen.Color = clBlack;
  pen.Style = psSolid;
  pen.Mode = pmNotXor;
  Surface.Canvas().Brush().Color = Face;
}

void TTiltLine::DrawLine(TPoint From, TPoint To) {
  if (Surface.Empty()) return;
  TCanvas& canvas = Surface.Canvas();
  canvas.MoveTo(From.X, From.Y);
  canvas.LineTo(To.X, To.Y);
}

void TTiltLine::SetSize(int32_t Width, int32_t Height) {
  if (Width == Surface.Width() && Height == Surface.Height()) return;
  Surface.SetPixelFormat(pf24bit);
  Surface.SetSize(std::max(Width, 0), std::max(Height, 0));
  Surface.Canvas().FillRect(Rect(0, 0, Surface.Width(), Surface.Height()));
  // The fresh fill holds no line: the one on the old surface comes back.
  if (FDrawing || FLineReady) DrawLine(FLineStart, FRubberEnd);
}

void TTiltLine::MouseDown(bool RightButton, int32_t X, int32_t Y) {
  if (RightButton) return;
  FLineEnd = Point(-1, -1);
  if (FLineReady) {
    DrawLine(FLineStart, FRubberEnd);
    FLineReady = false;
  }
  FLineStart = FRubberEnd = Point(X, Y);
  FDrawing = true;
}

void TTiltLine::MouseMove(int32_t X, int32_t Y) {
  if (!FDrawing) return;
  DrawLine(FLineStart, FRubberEnd);
  DrawLine(FLineStart, Point(X, Y));
  FRubberEnd = Point(X, Y);
}

void TTiltLine::MouseUp(bool RightButton, int32_t X, int32_t Y) {
  if (RightButton || !FDrawing) return;
  MouseMove(X, Y);
  FLineEnd = Point(X, Y);
  FDrawing = false;
  FLineReady = true;
}

void TTiltLine::EraseFinishedLine() {
  if (!FLineReady) return;
  DrawLine(FLineStart, FRubberEnd);
  FLineReady = false;
}

void TTiltLine::Reset() {
  EraseFinishedLine();
  // A line still being drawn (the window hidden with the button down) goes
  // too, or it would stay on the surface with nothing to erase it.
  if (FDrawing) DrawLine(FLineStart, FRubberEnd);
  FDrawing = false;
  FLineEnd = Point(-1, -1);
}

// ---------------------------------------------------------------------------
// The angle.

float FoldTiltAngle(float Degrees) {
  float a = Degrees;
  while (a > 45) a = a - 90;
  while (a < -45) a = a + 90;
  return a;
}

bool TiltCorrectionAngle(TPoint Start, TPoint End, float& Degrees) {
  if (Start == End) return false;
  // The end point is the right one only when it lies right of the start.
  const TPoint right = End.X > Start.X ? End : Start;
  const TPoint left = End.X > Start.X ? Start : End;
  const float dx = static_cast<float>(right.X - left.X);
  const float dy = static_cast<float>(right.Y - left.Y);
  // The y axis turned upwards: a line rising to the right has a positive
  // angle and the picture is turned clockwise to level it.
  Degrees = FoldTiltAngle(VectorAngle(dx, -dy));
  return true;
}

// ---------------------------------------------------------------------------
// The correction.

TTiltOutcome CorrectTilt(TEditorDocument& Doc, TPoint Start, TPoint End) {
  if (!Doc.Image() || Doc.Locked()) return toRefused;
  TEditorView& view = Doc.View();
  float angle = 0;
  if (!TiltCorrectionAngle(Start, End, angle)) {
    view.SetStatusText(1, kFailedText);
    return toFailed;
  }

  TDocumentBusy busy(Doc);
  view.SetStatusText(1, kBusyText);
  view.ProcessMessages();
  SnapshotWholePicture(Doc);

  TBitmap work;
  work.Assign(Doc.Image());
  work.SetPixelFormat(pf24bit);
  bool turned = false;
  try {
    turned = RotateByAngle(work, clWhite, angle);
  } catch (const EOutOfResources&) {
    // The turned picture's box is more than a bitmap holds: the picture
    // stays, and the user reads why nothing happened.
  } catch (const ERangeError&) {
  } catch (const std::bad_alloc&) {
  }
  TBitmap* target = Doc.Image();
  if (turned && target) {
    target->TakeOver(work);
    target->SetPixelFormat(pf24bit);
    view.RepaintPicture();
    view.SetStatusText(1, kDoneText);
    return toDone;
  }
  view.RepaintPicture();
  view.SetStatusText(1, kFailedText);
  return toFailed;
}
