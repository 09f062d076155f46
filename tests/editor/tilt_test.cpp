// The tilt window's rules without widgets: the correction angle and its
// folding, the not-XOR line on the window's surface, and the rotation of the
// picture under a recording view.
#include "editor/tilt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "tests/common/pixels.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/fake_view.h"

namespace {

using editor_fixtures::Gradient;

const std::string kBusy = "　処理中・・・・・・";
const std::string kDone = "　傾き補正完了";
const std::string kFailed = "　傾き補正失敗しました(-_-;)";

TEST(TiltAngle, FoldsIntoPlusMinusFortyFive) {
  struct Case {
    float In, Out;
  };
  for (const Case& c : {Case{60, -30}, Case{45, 45}, Case{300, 30}, Case{90, 0}, Case{360, 0}, Case{180, 0},
                        Case{270, 0}, Case{135, 45}, Case{5.5f, 5.5f}, Case{46, -44}, Case{314, 44}})
    EXPECT_FLOAT_EQ(FoldTiltAngle(c.In), c.Out) << c.In;
}

TEST(TiltAngle, LineGivesTheTurnThatLevelsIt) {
  struct Case {
    const char* Name;
    TPoint Start, End;
    float Degrees;
  };
  const Case cases[] = {
      // Rising to the right by 10 over 100: atan(0.1) = 5.7106 degrees.
      {"rising", {10, 50}, {110, 40}, 5.7105931f},
      {"rising, drawn right to left", {110, 40}, {10, 50}, 5.7105931f},
      {"falling", {10, 40}, {110, 50}, -5.7105931f},
      {"level", {10, 40}, {110, 40}, 0},
      {"vertical, drawn down", {50, 10}, {50, 90}, 0},
      {"vertical, drawn up", {50, 90}, {50, 10}, 0},
      {"exactly 45", {0, 100}, {100, 0}, 45},
      // Steeper than 45: made upright, so the turn is the other way.
      {"steep", {0, 100}, {10, 0}, -5.7105931f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    float degrees = 99;
    ASSERT_TRUE(TiltCorrectionAngle(c.Start, c.End, degrees));
    EXPECT_NEAR(degrees, c.Degrees, 1e-4);
  }
  float degrees = 99;
  EXPECT_FALSE(TiltCorrectionAngle(Point(7, 7), Point(7, 7), degrees));
  EXPECT_EQ(degrees, 99);
}

// ---------------------------------------------------------------------------
// The line on the surface.

constexpr TColor kFace = 0xF0F0F0;

int32_t LinePixels(const TBitmap& Surface) {
  int32_t n = 0;
  for (uint8_t v : Pixels(Surface)) n += v != 0xF0;
  return n / 3;
}

TEST(TiltLine, DrawsOneLineAndEveryEraseRestoresTheSurface) {
  TTiltLine line(kFace);
  EXPECT_EQ(line.FLineEnd, Point(-1, -1));
  EXPECT_FALSE(line.FDrawing);
  EXPECT_FALSE(line.FLineReady);
  line.SetSize(120, 60);
  ASSERT_EQ(LinePixels(line.Surface), 0);

  line.MouseDown(false, 10, 50);
  EXPECT_TRUE(line.FDrawing);
  line.MouseMove(60, 20);
  line.MouseMove(110, 40);
  EXPECT_EQ(line.FRubberEnd, Point(110, 40));
  EXPECT_EQ(line.FLineEnd, Point(-1, -1));
  line.MouseUp(false, 110, 40);
  EXPECT_FALSE(line.FDrawing);
  EXPECT_TRUE(line.FLineReady);
  EXPECT_EQ(line.FLineStart, Point(10, 50));
  EXPECT_EQ(line.FLineEnd, Point(110, 40));
  // One line of 100 pixels (the end point left out), in the inverted face
  // colour; the moves in between left nothing behind.
  EXPECT_EQ(LinePixels(line.Surface), 100);
  EXPECT_EQ(line.Surface.ScanLine(50)[3 * 10], 0x0F);

  // The right button neither starts nor ends a line.
  line.MouseDown(true, 5, 5);
  line.MouseUp(true, 5, 5);
  EXPECT_TRUE(line.FLineReady);
  EXPECT_EQ(LinePixels(line.Surface), 100);

  // A larger surface keeps the line.
  line.SetSize(200, 80);
  EXPECT_EQ(LinePixels(line.Surface), 100);

  // A new press removes the finished line.
  line.MouseDown(false, 30, 30);
  EXPECT_FALSE(line.FLineReady);
  EXPECT_EQ(line.FLineEnd, Point(-1, -1));
  EXPECT_EQ(LinePixels(line.Surface), 0);
  line.MouseMove(80, 30);
  EXPECT_EQ(LinePixels(line.Surface), 50);
  // Hiding while drawing leaves no line behind.
  line.Reset();
  EXPECT_FALSE(line.FDrawing);
  EXPECT_EQ(LinePixels(line.Surface), 0);

  line.MouseDown(false, 0, 0);
  line.MouseUp(false, 20, 0);
  line.EraseFinishedLine();
  EXPECT_FALSE(line.FLineReady);
  EXPECT_EQ(LinePixels(line.Surface), 0);
}

// ---------------------------------------------------------------------------
// The correction.

struct TiltJobTest : RecordedDocumentTest {};

TEST_F(TiltJobTest, TurnsThePictureWithWhiteCornersAndUndoGivesItBack) {
  Load(100, 50);
  auto expected = Gradient(100, 50);
  float angle = 0;
  ASSERT_TRUE(TiltCorrectionAngle(Point(10, 50), Point(110, 40), angle));
  ASSERT_TRUE(RotateByAngle(*expected, clWhite, angle));

  EXPECT_EQ(CorrectTilt(Doc, Point(10, 50), Point(110, 40)), toDone);
  EXPECT_EQ(Doc.Image()->Width(), expected->Width());
  EXPECT_EQ(Doc.Image()->Height(), expected->Height());
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*expected));
  EXPECT_EQ(Pixels(*Doc.Image())[0], 0xFF);  // top-left corner uncovered: white
  EXPECT_EQ(View.Status, (std::vector<std::string>{kBusy, kDone}));
  EXPECT_EQ(View.Calls[1], "process");
  EXPECT_FALSE(Doc.Busy());
  EXPECT_EQ(Doc.FUndoTop, 0);

  Doc.Undo();
  EXPECT_EQ(Doc.Image()->Width(), 100);
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*Gradient(100, 50)));
}

TEST_F(TiltJobTest, LineOfNoLengthFailsBeforeAnythingChanges) {
  Load(30, 20);
  EXPECT_EQ(CorrectTilt(Doc, Point(8, 8), Point(8, 8)), toFailed);
  EXPECT_EQ(View.Status, std::vector<std::string>{kFailed});
  EXPECT_EQ(Doc.FUndoTop, -1);
  EXPECT_FALSE(Doc.Modified);
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*Gradient(30, 20)));
}

// A turned box larger than a bitmap holds fails with the failure text: the
// picture stays and the snapshot taken before can be undone.
TEST_F(TiltJobTest, RotationThatCannotBeMadeReportsFailure) {
  Load(700000, 3);
  EXPECT_EQ(CorrectTilt(Doc, Point(0, 100), Point(100, 0)), toFailed);
  EXPECT_EQ(View.Status, (std::vector<std::string>{kBusy, kFailed}));
  EXPECT_EQ(Doc.Image()->Width(), 700000);
  EXPECT_EQ(Doc.FUndoTop, 0);
  EXPECT_FALSE(Doc.Busy());
}

TEST_F(TiltJobTest, RefusedWithoutPictureAndWhileBusy) {
  EXPECT_EQ(CorrectTilt(Doc, Point(0, 0), Point(10, 1)), toRefused);
  Load(30, 20);
  {
    TDocumentBusy hold(Doc);
    EXPECT_EQ(CorrectTilt(Doc, Point(0, 0), Point(10, 1)), toRefused);
  }
  Doc.FDragging = true;
  EXPECT_EQ(CorrectTilt(Doc, Point(0, 0), Point(10, 1)), toRefused);
  EXPECT_TRUE(View.Calls.empty());
  EXPECT_EQ(Doc.FUndoTop, -1);
}

TEST_F(TiltJobTest, SelectionIsErasedBeforeTheSnapshotAndCleared) {
  Load(40, 30);
  Doc.SetSelection(Point(5, 5), Point(30, 20));
  // Commands given while the messages are processed are refused.
  View.OnProcessMessages = [&] {
    EXPECT_TRUE(Doc.Busy());
    Doc.Undo();
    Doc.ApplyEffect(2);
  };
  EXPECT_EQ(CorrectTilt(Doc, Point(0, 10), Point(100, 0)), toDone);
  View.OnProcessMessages = nullptr;
  EXPECT_FALSE(Doc.FHasSelection);
  EXPECT_EQ(Doc.FUndoTop, 0);
  auto expected = Gradient(40, 30);
  float angle = 0;
  TiltCorrectionAngle(Point(0, 10), Point(100, 0), angle);
  RotateByAngle(*expected, clWhite, angle);
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*expected));
  Doc.Undo();
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*Gradient(40, 30)));
}

}  // namespace
