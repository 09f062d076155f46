// The picture view's rules without widgets: the band geometry, the pan and
// auto-scroll arithmetic, the mouse state machine over a real document, the
// recent-file list and the choice of the save format.
#include "editor/view_logic.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/picturefile.h"
#include "editor/recentfiles.h"
#include "tests/editor/core_fixtures.h"

namespace {

// Records the scroll requests: "send h 1", "post v 6", ...
class TFakeHost : public TPictureViewHost {
 public:
  TViewGeometry View{400, 300, 0, 0, 200, 150, true};
  std::vector<std::string> Scrolls;
  bool Pasting = false;
  int32_t Commits = 0;
  TViewGeometry Geometry() override { return View; }
  void SendScroll(TScrollBarKind Bar, int32_t Request) override { Record("send", Bar, Request); }
  void PostScroll(TScrollBarKind Bar, int32_t Request) override { Record("post", Bar, Request); }
  bool PastePending() override { return Pasting; }
  void CommitPaste() override {
    Pasting = false;
    ++Commits;
  }

 private:
  void Record(const char* How, TScrollBarKind Bar, int32_t Request) {
    Scrolls.push_back(std::string(How) + (Bar == sbHorizontal ? " h " : " v ") + std::to_string(Request));
  }
};

std::vector<TPoint> ChangedPixels(const TBitmap& B, uint8_t Grey) {
  std::vector<TPoint> out;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x)
      if (B.ScanLine(y)[3 * x] != Grey || B.ScanLine(y)[3 * x + 1] != Grey || B.ScanLine(y)[3 * x + 2] != Grey)
        out.push_back(Point(x, y));
  return out;
}

struct MouseTest : ::testing::Test {
  static constexpr uint8_t kGrey = 100;
  TQuietView View;
  TFakeHost Host;
  TEditorDocument Doc{View};
  TPictureMouse Mouse{Doc, Host};

  void SetUp() override { Doc.AssignDocument(FlatPicture(200, 150, kGrey)); }

  void Drag(TPoint From, TPoint To) {
    Mouse.MouseDown(pmbLeft, From.X, From.Y);
    Mouse.MouseMove((From.X + To.X) / 2, (From.Y + To.Y) / 2);
    Mouse.MouseMove(To.X, To.Y);
    Mouse.MouseUp(pmbLeft, To.X, To.Y);
  }

  // Every changed pixel is an inverted dot on the border of R, and there are
  // dots on all four sides.
  void ExpectFrameOn(const TRect& R) {
    const std::vector<TPoint> changed = ChangedPixels(*Doc.Image(), kGrey);
    ASSERT_FALSE(changed.empty());
    bool left = false, right = false, top = false, bottom = false;
    for (const TPoint& p : changed) {
      SCOPED_TRACE(testing::Message() << p.X << "," << p.Y);
      EXPECT_TRUE(p.X == R.Left || p.X == R.Right - 1 || p.Y == R.Top || p.Y == R.Bottom - 1);
      EXPECT_TRUE(PtInRect(R, p));
      EXPECT_EQ(Doc.Image()->ScanLine(p.Y)[3 * p.X], 255 - kGrey);
      left |= p.X == R.Left;
      right |= p.X == R.Right - 1;
      top |= p.Y == R.Top;
      bottom |= p.Y == R.Bottom - 1;
    }
    EXPECT_TRUE(left && right && top && bottom);
  }
};

// ---------------------------------------------------------------------------

TEST(BandGeometry, ClampsToThePictureAndKeepsTheAnchor) {
  struct Case {
    TPoint a, c;
    TRect sel;
    TPoint corner;
  };
  // A 200 x 150 picture.
  const Case cases[] = {
      {{100, 80}, {40, 20}, {40, 20, 101, 81}, {40, 20}},        // up and left inside
      {{10, 10}, {260, 170}, {10, 10, 200, 150}, {199, 149}},    // beyond right and bottom
      {{10, 10}, {-30, -4}, {0, 0, 11, 11}, {0, 0}},             // beyond left and top
      {{199, 0}, {250, -9}, {199, 0, 200, 1}, {199, 0}},         // outward from a corner pixel
      {{50, 60}, {50, 90}, {50, 60, 51, 91}, {50, 90}},          // one pixel wide
      {{150, 100}, {300, 20}, {150, 20, 200, 101}, {199, 20}},   // right edge, upwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.X << "," << c.a.Y << " -> " << c.c.X << "," << c.c.Y);
    const TBandResult r = FinishBand(c.a, c.c, 200, 150);
    EXPECT_EQ(r.SelRect, c.sel);
    EXPECT_EQ(r.Corner, c.corner);
  }
}

TEST(PanArithmetic, OneLineAPerMoveWithTheAnchorEightPixelsBack) {
  struct Case {
    int32_t pos, anchor;
    int32_t request, newAnchor;
  };
  const Case cases[] = {
      {95, 100, SB_LINEDOWN, 103},  // hand moved left: picture scrolls right
      {0, 100, SB_LINEDOWN, 8},     // however far, one line
      {130, 100, SB_LINEUP, 122},
      {100, 100, -1, 100},
  };
  for (const Case& c : cases) {
    int32_t anchor = c.anchor;
    EXPECT_EQ(PanStep(c.pos, anchor), c.request) << c.pos;
    EXPECT_EQ(anchor, c.newAnchor) << c.pos;
  }
}

TEST(AutoScrollArithmetic, MarginsCountFromTheBoxEdgesInPictureCoordinates) {
  struct Case {
    int32_t pos, extent, offset, request;
  };
  const Case cases[] = {
      {344, 400, 0, SB_LINEDOWN},  // 400 - 56
      {343, 400, 0, -1},
      {32, 400, 0, SB_LINEUP},
      {33, 400, 0, -1},
      {-10, 400, 0, SB_LINEUP},  // dragged outside on the near side
      {424, 400, -80, SB_LINEDOWN},
      {423, 400, -80, -1},
      {112, 400, -80, SB_LINEUP},
      {113, 400, -80, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AutoScrollStep(c.pos, c.extent, c.offset), c.request) << c.pos << " offset " << c.offset;
}

// ---------------------------------------------------------------------------

TEST_F(MouseTest, DragMakesTheSelectionAndDrawsItsFrameIntoThePixels) {
  Drag({100, 80}, {40, 20});
  EXPECT_TRUE(Doc.FHasSelection);
  EXPECT_FALSE(Doc.FDragging);
  EXPECT_EQ(Doc.FSelRect, Rect(40, 20, 101, 81));
  EXPECT_EQ(Doc.FBandAnchor, Point(100, 80));
  EXPECT_EQ(Doc.FBandCorner, Point(40, 20));
  ExpectFrameOn(Doc.FSelRect);
  EXPECT_EQ(View.SelectionCommands.back(), true);

  Doc.EraseSelectionFrame();
  EXPECT_TRUE(ChangedPixels(*Doc.Image(), kGrey).empty());
}

TEST_F(MouseTest, DragBeyondTheEdgesLeavesNoFramePixelsOutsideAndErasesCleanly) {
  Drag({10, 10}, {260, 170});
  EXPECT_EQ(Doc.FSelRect, Rect(10, 10, 200, 150));
  EXPECT_EQ(Doc.FBandCorner, Point(199, 149));
  ExpectFrameOn(Doc.FSelRect);
  Doc.EraseSelectionFrame();
  EXPECT_TRUE(ChangedPixels(*Doc.Image(), kGrey).empty());
}

TEST_F(MouseTest, SecondDragReplacesTheFirst) {
  Drag({10, 10}, {60, 50});
  Drag({120, 90}, {180, 140});
  EXPECT_EQ(Doc.FSelRect, Rect(120, 90, 181, 141));
  ExpectFrameOn(Doc.FSelRect);  // no dot of the first frame is left
}

TEST_F(MouseTest, ClickWithoutMovingRemovesTheSelectionAndLeavesNone) {
  Drag({10, 10}, {60, 50});
  Mouse.MouseDown(pmbLeft, 30, 30);
  Mouse.MouseUp(pmbLeft, 30, 30);
  EXPECT_FALSE(Doc.FHasSelection);
  EXPECT_EQ(Doc.FSelRect, Rect(0, 0, 0, 0));
  EXPECT_TRUE(ChangedPixels(*Doc.Image(), kGrey).empty());
  EXPECT_EQ(View.SelectionCommands.back(), false);
}

TEST_F(MouseTest, RightPressPansOnlyAPictureLargerThanTheView) {
  // 200 x 150 in a 400 x 300 box: no pan, moves scroll nothing.
  Mouse.MouseDown(pmbRight, 50, 50);
  EXPECT_FALSE(Mouse.FPanning);
  Mouse.MouseMove(10, 90);
  EXPECT_TRUE(Host.Scrolls.empty());

  Host.View.BoxWidth = 150;  // narrower than the picture
  Mouse.MouseDown(pmbRight, 50, 50);
  ASSERT_TRUE(Mouse.FPanning);
  Mouse.MouseMove(10, 90);  // far left and down in one event
  EXPECT_EQ(Host.Scrolls, (std::vector<std::string>{"send h 1", "send v 0"}));
  EXPECT_EQ(Mouse.FPanAnchor, Point(18, 82));
  EXPECT_FALSE(Doc.FDragging);
  Mouse.MouseUp(pmbRight, 10, 90);
  EXPECT_FALSE(Mouse.FPanning);
}

TEST_F(MouseTest, LeavingThePictureEndsThePan) {
  Host.View.BoxHeight = 100;
  Mouse.MouseDown(pmbRight, 50, 50);
  ASSERT_TRUE(Mouse.FPanning);
  Mouse.MouseLeave();
  EXPECT_FALSE(Mouse.FPanning);
}

TEST_F(MouseTest, DragNearTheBoxEdgesPostsOneLinePerMove) {
  Host.View = {300, 200, -40, 0, 200, 150, true};
  Mouse.MouseDown(pmbLeft, 100, 100);
  Mouse.MouseMove(300, 10);  // 300 >= 300 - 56 + 40; 10 <= 32
  EXPECT_EQ(Host.Scrolls, (std::vector<std::string>{"post h 1", "post v 0"}));
}

TEST_F(MouseTest, MovesWithoutTheBoxFocusAndPressesWhileBusyAreIgnored) {
  Host.View.BoxHasFocus = false;
  Mouse.MouseDown(pmbLeft, 10, 10);
  Mouse.MouseMove(50, 50);
  EXPECT_EQ(Doc.FBandCorner, Point(10, 10));
  Mouse.MouseUp(pmbLeft, 50, 50);
  EXPECT_FALSE(Doc.FHasSelection);

  TDocumentBusy busy(Doc);
  Mouse.MouseDown(pmbLeft, 10, 10);
  EXPECT_FALSE(Doc.FDragging);
}

// A band that ends by anything but its own release (a second button, a new
// document) takes its frame out of the pixels first; the release then does
// nothing.
TEST_F(MouseTest, ABandEndedBeforeItsReleaseLeavesNoFrame) {
  struct Case {
    const char* what;
    std::function<void(MouseTest&)> end;
  };
  const std::vector<Case> cases = {
      {"right button", [](MouseTest& t) { t.Mouse.MouseDown(pmbRight, 70, 60); }},
      // The middle press starts a band of its own, released where it began.
      {"middle button", [](MouseTest& t) { t.Mouse.MouseDown(pmbMiddle, 70, 60); }},
      {"drag ended", [](MouseTest& t) { t.Doc.EndDrag(); }},
      {"new document", [](MouseTest& t) { t.Doc.AssignDocument(FlatPicture(200, 150, kGrey)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Doc.AssignDocument(FlatPicture(200, 150, kGrey));
    Mouse.MouseDown(pmbLeft, 20, 20);
    Mouse.MouseMove(60, 50);
    ASSERT_FALSE(ChangedPixels(*Doc.Image(), kGrey).empty());
    c.end(*this);
    Mouse.MouseUp(pmbLeft, 90, 80);
    Mouse.MouseUp(pmbRight, 90, 80);
    Mouse.MouseUp(pmbMiddle, 90, 80);
    EXPECT_TRUE(ChangedPixels(*Doc.Image(), kGrey).empty());
    EXPECT_FALSE(Doc.FDragging);
    EXPECT_FALSE(Doc.FHasSelection);
  }
}

TEST_F(MouseTest, PressCommitsAPendingPasteBeforeStartingTheBand) {
  Host.Pasting = true;
  Mouse.MouseDown(pmbLeft, 10, 10);
  EXPECT_EQ(Host.Commits, 1);
  EXPECT_EQ(View.Status.back(), "　貼り付け完了");
  EXPECT_TRUE(Doc.FDragging);
}

TEST(MouseWithoutPicture, EveryHandlerReturnsAtOnce) {
  TQuietView view;
  TFakeHost host;
  TEditorDocument doc(view);
  TPictureMouse mouse(doc, host);
  mouse.MouseDown(pmbLeft, 1, 1);
  mouse.MouseMove(5, 5);
  mouse.MouseUp(pmbLeft, 5, 5);
  mouse.MouseDown(pmbRight, 1, 1);
  EXPECT_FALSE(doc.FDragging);
  EXPECT_FALSE(mouse.FPanning);
  EXPECT_TRUE(host.Scrolls.empty());
}

TEST(ScrollRequests, WheelNotchesAndOriginGoToTheScrollBars) {
  TQuietView view;
  TFakeHost host;
  TEditorDocument doc(view);
  TPictureMouse mouse(doc, host);
  mouse.WheelDown();
  mouse.WheelUp();
  mouse.ScrollToOrigin();
  EXPECT_EQ(host.Scrolls, (std::vector<std::string>{"send v 1", "send v 0", "post v 6", "post h 6"}));
}

// ---------------------------------------------------------------------------

TEST(RecentFiles, GrowsToEightThenDropsTheOldestAndMovesRepeats) {
  TRecentFiles list;
  std::vector<bool> grew;
  for (const char* p : {"a", "b", "c"}) grew.push_back(list.Add(p));
  EXPECT_EQ(grew, (std::vector<bool>{true, true, true}));

  EXPECT_FALSE(list.Add("a"));  // moves to the newest place
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Entries()[0], "b");
  EXPECT_EQ(list.Entries()[2], "a");
  EXPECT_FALSE(list.Add("a"));  // already the newest
  EXPECT_EQ(list.Entries()[2], "a");
  EXPECT_TRUE(list.Add("A"));   // another name: case counts

  for (const char* p : {"d", "e", "f", "g"}) EXPECT_TRUE(list.Add(p));
  EXPECT_EQ(list.Count(), 8);
  EXPECT_FALSE(list.Add("h"));  // ninth: "b" is lost
  const std::array<std::string, 8> expected = {"c", "a", "A", "d", "e", "f", "g", "h"};
  EXPECT_EQ(list.Entries(), expected);
  EXPECT_FALSE(list.Add("c"));  // the oldest becomes the newest
  EXPECT_EQ(list.Entries()[0], "a");
  EXPECT_EQ(list.Entries()[7], "c");
}

TEST(SaveFormat, ExtensionChoosesFormatAndDialogSettings) {
  struct Case {
    const char* name;
    TSaveFormat format;
    int32_t index;
    const char* ext;
  };
  const Case cases[] = {
      {"/p/a.bmp", sfBitmap, 1, "bmp"},   {"/p/photo.JPG", sfJPEG, 2, "jpg"}, {"/p/b.jpeg", sfJPEG, 2, "jpg"},
      {"/p/c.BMP", sfBitmap, 1, "bmp"},   {"/p/d.gif", sfNone, 7, "keep"},    {"/p/e.png", sfNone, 7, "keep"},
      {"/p/bmp", sfNone, 7, "keep"},      {"/p.jpg/f", sfNone, 7, "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SaveFormatOf(c.name), c.format);
    int32_t index = 7;
    std::string ext = "keep";
    EXPECT_EQ(SaveDialogChoiceFor(c.name, index, ext), c.format != sfNone);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(ext, c.ext);
  }
  EXPECT_EQ(ClampJpegQuality(5), 20);
  EXPECT_EQ(ClampJpegQuality(85), 85);
  EXPECT_EQ(ClampJpegQuality(300), 100);
}

}  // namespace

namespace {

// The dragged frame stands in the pixels while the button is down: an undo,
// a reload or an effect then would replace or process it and leave a stray
// frame behind, so all three wait for the button's release.
TEST_F(MouseTest, PictureCommandsWaitWhileTheBandIsDragged) {
  Doc.PushUndo();
  Mouse.MouseDown(pmbLeft, 20, 20);
  Mouse.MouseMove(60, 50);
  ASSERT_TRUE(Doc.FDragging);
  const std::vector<TPoint> framed = ChangedPixels(*Doc.Image(), kGrey);
  ASSERT_FALSE(framed.empty());
  Doc.Undo();
  Doc.Reload();
  Doc.ApplyEffect(6);  // brightness +
  EXPECT_EQ(ChangedPixels(*Doc.Image(), kGrey), framed);
  EXPECT_EQ(Doc.FUndoTop, 0);
  Mouse.MouseUp(pmbLeft, 60, 50);
  EXPECT_FALSE(Doc.FDragging);
  Doc.Undo();
  EXPECT_TRUE(ChangedPixels(*Doc.Image(), kGrey).empty());
}

}  // namespace
