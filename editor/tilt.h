// The tilt window's rules without widgets: the straight line the user draws
// on the window's surface with a not-XOR pen, the turn that makes that line
// level or upright, and the rotation of the whole working picture.
#pragma once

#include <cstdint>

#include "editor/document.h"
#include "platform/graphics.h"
#include "platform/types.h"

// The surface of the window's picture control and the one line on it. All
// points are in the control's client coordinates. Every line is drawn with a
// black solid pen in the not-XOR mix, so drawing the same line again removes
// it and the surface is back to its fill colour.
class TTiltLine {
 public:
  // Face: the fill colour (the surface canvas's brush).
  explicit TTiltLine(TColor Face);

  // The control's pixels: 24-bit, the fill colour and the line.
  TBitmap Surface;
  // Where the line begins; the moving end while drawing; the end fixed on
  // release ((-1, -1) when there is none).
  TPoint FLineStart{0, 0};
  TPoint FRubberEnd{0, 0};
  TPoint FLineEnd{-1, -1};
  // The button is down and a line is being drawn.
  bool FDrawing = false;
  // A finished line is drawn on the surface.
  bool FLineReady = false;

  // A new surface of the control's size in the fill colour, with the line
  // being drawn or the finished one drawn again.
  void SetSize(int32_t Width, int32_t Height);

  // Presses and releases of the right button are ignored.
  // A press removes a finished line and starts a new one at (X, Y).
  void MouseDown(bool RightButton, int32_t X, int32_t Y);
  // While drawing, the line follows the mouse.
  void MouseMove(int32_t X, int32_t Y);
  // Fixes the end at (X, Y): the line is finished.
  void MouseUp(bool RightButton, int32_t X, int32_t Y);
  // Takes a finished line off the surface (before a correction).
  void EraseFinishedLine();
  // Cancel and hide: no line is left on the surface, none is being drawn,
  // and there is no fixed end.
  void Reset();

 private:
  void DrawLine(TPoint From, TPoint To);
};

// The turn in degrees (positive turns the picture clockwise on screen) that
// makes the line from Start to End level or upright, whichever it is
// nearer: the end points ordered left to right (a vertical line takes Start
// as the right one), VectorAngle of (dx, -dy) so the angle counts
// counter-clockwise on screen, folded into -45..45. False for a line of no
// length, which has no direction.
bool TiltCorrectionAngle(TPoint Start, TPoint End, float& Degrees);
// An angle of VectorAngle (0..360] folded into -45..45: less 90 while above
// 45, then plus 90 while below -45 (60 gives -30, 45 stays, 300 gives 30).
float FoldTiltAngle(float Degrees);

enum TTiltOutcome : uint8_t {
  toRefused,  // no picture, or another command works: nothing happened
  toFailed,   // the failure text is shown; the picture is as it was
  toDone,     // the picture is turned
};

// Turns the whole working picture so that the line from Start to End (the
// window's coordinates) becomes level or upright, uncovered corners white.
// While it works the document is held busy; "　処理中・・・・・・" is shown and
// messages are processed; a selection is erased and cleared; the undo
// snapshot is taken; then the status reads "　傾き補正完了", or
// "　傾き補正失敗しました(-_-;)" when the rotation fails (the snapshot stays).
// A line of no length fails before anything changes, without a snapshot.
TTiltOutcome CorrectTilt(TEditorDocument& Doc, TPoint Start, TPoint End);
