// The picture view in a real (offscreen) window, driven by simulated mouse
// events: the rubber band drawn into the pixels, the hand-pan, auto-scroll,
// the wheel and the double click.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "editor/main.h"
#include "tests/editor/editor_fixtures.h"

namespace {

constexpr uint8_t kGrey = 90;

std::unique_ptr<TBitmap> GreyPicture(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) std::fill_n(b->ScanLine(y), 3 * W, kGrey);
  return b;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_fixtures::EnsureApplication();
    Form = std::make_unique<TForm1>(nullptr, &Dialogs);
    Form->resize(420, 360);
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->Document.AssignDocument(GreyPicture(600, 500));
    Form->EnableImageCommands();
    QCoreApplication::processEvents();
  }

  QScrollBar* H() { return Form->ScrollBox1->horizontalScrollBar(); }
  QScrollBar* V() { return Form->ScrollBox1->verticalScrollBar(); }

  void Drag(Qt::MouseButton Button, QPoint From, QPoint To) {
    QTest::mousePress(Form->Image1, Button, {}, From);
    QTest::mouseMove(Form->Image1, (From + To) / 2);
    QTest::mouseMove(Form->Image1, To);
    QTest::mouseRelease(Form->Image1, Button, {}, To);
  }

  // The picture's pixels that are not grey: the frame's dots.
  std::vector<QPoint> Dots() {
    std::vector<QPoint> dots;
    const TBitmap& b = *Form->Document.Image();
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x)
        if (b.ScanLine(y)[3 * x] != kGrey) dots.push_back(QPoint(x, y));
    return dots;
  }

  void ExpectFrameOn(const TRect& R) {
    const std::vector<QPoint> dots = Dots();
    ASSERT_FALSE(dots.empty());
    for (const QPoint& p : dots) {
      const bool onBorder = p.x() == R.Left || p.x() == R.Right - 1 || p.y() == R.Top || p.y() == R.Bottom - 1;
      EXPECT_TRUE(onBorder && PtInRect(R, Point(p.x(), p.y()))) << p.x() << "," << p.y();
      EXPECT_EQ(Form->Document.Image()->ScanLine(p.y())[3 * p.x()], 255 - kGrey);
    }
  }

  TScriptedDialogs Dialogs;
  std::unique_ptr<TForm1> Form;
};

TEST_F(ViewTest, LeftDragDrawsTheSelectionIntoThePicture) {
  Drag(Qt::LeftButton, QPoint(100, 80), QPoint(40, 20));
  EXPECT_TRUE(Form->ScrollBox1->hasFocus());
  EXPECT_TRUE(Form->Document.FHasSelection);
  EXPECT_EQ(Form->Document.FSelRect, Rect(40, 20, 101, 81));
  EXPECT_EQ(Form->Document.FBandAnchor, Point(100, 80));
  EXPECT_EQ(Form->Document.FBandCorner, Point(40, 20));
  ExpectFrameOn(Form->Document.FSelRect);

  // A second drag replaces the first: no dot of the old frame stays.
  Drag(Qt::LeftButton, QPoint(150, 120), QPoint(260, 200));
  EXPECT_EQ(Form->Document.FSelRect, Rect(150, 120, 261, 201));
  ExpectFrameOn(Form->Document.FSelRect);

  // A click removes it.
  QTest::mouseClick(Form->Image1, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_FALSE(Form->Document.FHasSelection);
  EXPECT_TRUE(Dots().empty());
}

TEST_F(ViewTest, AToneCommandOnTheSelectionChangesOnlyItsInside) {
  Drag(Qt::LeftButton, QPoint(10, 10), QPoint(29, 19));
  Form->Action("brplus")->trigger();
  const TBitmap& b = *Form->Document.Image();
  // Inside, away from the frame: brightened; outside: untouched.
  EXPECT_GT(b.ScanLine(15)[3 * 20], kGrey);
  EXPECT_EQ(b.ScanLine(15)[3 * 40], kGrey);
  EXPECT_EQ(b.ScanLine(30)[3 * 20], kGrey);
  EXPECT_TRUE(Form->Document.FHasSelection);
  EXPECT_EQ(Form->Document.FSelRect, Rect(10, 10, 30, 20));
}

TEST_F(ViewTest, RightDragPansTheLargePictureOneLineAMove) {
  QTest::mouseClick(Form->Image1, Qt::LeftButton, {}, QPoint(200, 200));  // the box takes the focus
  ASSERT_TRUE(Form->ScrollBox1->hasFocus());
  H()->setValue(40);
  V()->setValue(40);
  QTest::mousePress(Form->Image1, Qt::RightButton, {}, QPoint(200, 200));
  EXPECT_TRUE(Form->PictureMouse.FPanning);
  // Left and up by far more than a line: one line right and down each.
  QTest::mouseMove(Form->Image1, QPoint(150, 170));
  EXPECT_EQ(H()->value(), 48);
  EXPECT_EQ(V()->value(), 48);
  EXPECT_EQ(Form->PictureMouse.FPanAnchor, Point(158, 178));
  QTest::mouseRelease(Form->Image1, Qt::RightButton, {}, QPoint(150, 170));
  EXPECT_FALSE(Form->PictureMouse.FPanning);
  EXPECT_FALSE(Form->Document.FHasSelection);
}

TEST_F(ViewTest, DraggingNearTheRightEdgeScrollsAfterTheEvent) {
  QTest::mousePress(Form->Image1, Qt::LeftButton, {}, QPoint(20, 100));
  const int x = Form->ScrollBox1->width() - 56;  // the picture is not scrolled
  QTest::mouseMove(Form->Image1, QPoint(x, 100));
  EXPECT_EQ(H()->value(), 0);  // posted, not yet carried out
  QCoreApplication::processEvents();
  EXPECT_EQ(H()->value(), 8);
  EXPECT_EQ(V()->value(), 0);
  QTest::mouseRelease(Form->Image1, Qt::LeftButton, {}, QPoint(x, 100));
}

TEST_F(ViewTest, WheelNotchScrollsEightPixelsAndDoubleClickGoesHome) {
  auto wheel = [&](int delta) {
    const QPointF at(50, 50);
    QWheelEvent e(at, Form->ScrollBox1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Form->ScrollBox1->viewport(), &e);
  };
  wheel(-120);
  EXPECT_EQ(V()->value(), 8);
  wheel(-60);  // half a notch: nothing yet
  EXPECT_EQ(V()->value(), 8);
  wheel(-60);
  EXPECT_EQ(V()->value(), 16);
  wheel(240);
  EXPECT_EQ(V()->value(), 0);

  H()->setValue(64);
  V()->setValue(32);
  QTest::mouseDClick(Form->Image1, Qt::LeftButton, {}, QPoint(100, 100));
  QCoreApplication::processEvents();
  EXPECT_EQ(H()->value(), 0);
  EXPECT_EQ(V()->value(), 0);
}

// Over the scroll bars too a notch is one 8-pixel line (the bars' own
// wheel handling would take three).
TEST_F(ViewTest, WheelOverTheScrollBarsScrollsOneLine) {
  for (QScrollBar* bar : {V(), H()}) {
    SCOPED_TRACE(bar == V() ? "vertical bar" : "horizontal bar");
    V()->setValue(0);
    const QPointF at(bar->width() / 2, bar->height() / 2);
    QWheelEvent e(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar, &e);
    EXPECT_EQ(V()->value(), 8);
    EXPECT_EQ(H()->value(), 0);
  }
}

// A picture opened while the left button is still down: the band ends with
// the old picture, and its release draws nothing into the new one.
TEST_F(ViewTest, OpeningWhileTheButtonIsHeldLeavesNoFrame) {
  editor_fixtures::TScratchDir dir;
  const std::string path = dir.File("grey.bmp");
  GreyPicture(300, 200)->SaveToFile(path);
  QTest::mousePress(Form->Image1, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(Form->Image1, QPoint(80, 60));
  ASSERT_FALSE(Dots().empty());
  ASSERT_TRUE(Form->OpenImageFile(path));
  QTest::mouseMove(Form->Image1, QPoint(120, 90));
  QTest::mouseRelease(Form->Image1, Qt::LeftButton, {}, QPoint(120, 90));
  EXPECT_TRUE(Dots().empty());
  EXPECT_FALSE(Form->Document.FHasSelection);
}

TEST_F(ViewTest, PictureThatFitsIsNotPanned) {
  Form->Document.AssignDocument(GreyPicture(40, 30));
  QCoreApplication::processEvents();
  QTest::mouseClick(Form->Image1, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mousePress(Form->Image1, Qt::RightButton, {}, QPoint(20, 20));
  EXPECT_FALSE(Form->PictureMouse.FPanning);
  QTest::mouseMove(Form->Image1, QPoint(5, 5));
  EXPECT_EQ(H()->value(), 0);
  EXPECT_EQ(V()->value(), 0);
  QTest::mouseRelease(Form->Image1, Qt::RightButton, {}, QPoint(5, 5));
}

// The scroll bars follow each new picture's size, also while the progress
// bar comes and goes over the view.
TEST_F(ViewTest, ScrollBarsFollowEachPicturesSize) {
  const QSize view = Form->ScrollBox1->viewport()->size();
  struct Case {
    int32_t w, h;
    bool horizontal, vertical;
  } cases[] = {{40, 30, false, false}, {2000, 90, true, false}, {60, 1500, false, true}, {3000, 2000, true, true}};
  for (const Case& c : cases) {
    Form->Document.AssignDocument(GreyPicture(c.w, c.h));
    Form->Document.ApplyEffect(6);
    QCoreApplication::processEvents();
    EXPECT_EQ(H()->isVisible(), c.horizontal) << c.w << " x " << c.h;
    EXPECT_EQ(V()->isVisible(), c.vertical) << c.w << " x " << c.h;
    const QSize shown = Form->ScrollBox1->viewport()->size();
    EXPECT_EQ(H()->maximum(), std::max(0, c.w - shown.width())) << c.w << " x " << c.h;
    EXPECT_EQ(V()->maximum(), std::max(0, c.h - shown.height())) << c.w << " x " << c.h;
  }
  EXPECT_LE(Form->ScrollBox1->viewport()->width(), view.width());
}

}  // namespace
