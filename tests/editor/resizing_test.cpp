// The resize window's rules without widgets: typed sizes, the aspect, the
// method table, the resize progress callback and the resize itself under a
// recording view, with its refusals and the commands refused while it works.
#include "editor/resizing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "editor/canvasexpand.h"
#include "editor/tilt.h"
#include "imageproc/imageresize/imageresize.h"
#include "platform/errors.h"
#include "tests/common/memory_limit.h"
#include "tests/common/pixels.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/fake_view.h"

namespace {

using editor_fixtures::Gradient;

const std::string kBusy = "　処理中・・・・・・";
const std::string kResized = "　リサイズ完了";

TEST(ResizeSizes, AspectKeepsThePicturesProportions) {
  struct Case {
    const char* Typed;
    int32_t From, To;
    bool Written;
    int64_t Other;
  };
  const Case cases[] = {
      {"320", 640, 480, true, 240},
      {"100", 640, 480, true, 75},
      {"1", 640, 480, true, 1},  // 0.75 rounds to 1
      {"240", 480, 640, true, 320},
      {"0320", 640, 480, true, 240},
      // Ties go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
      {"1", 4, 2, true, 0},
      {"3", 4, 2, true, 2},
      {"5", 4, 2, true, 2},
      // The product leaves 32 bits: still exact.
      {"2000000000", 640, 480, true, 1500000000},
      {"2147483647", 1, 3, true, 6442450941},
      // The other edit keeps its text.
      {"", 640, 480, false, 0},
      {"32a", 640, 480, false, 0},
      {"-5", 640, 480, false, 0},
      {" 5", 640, 480, false, 0},
      {"2147483648", 640, 480, false, 0},
      {"99999999999999999999", 640, 480, false, 0},
      {"320", 0, 0, false, 0},  // no picture: nothing to divide by
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.Typed + "' " + std::to_string(c.From) + " -> " + std::to_string(c.To));
    int64_t other = -1;
    EXPECT_EQ(AspectValue(c.Typed, c.From, c.To, other), c.Written);
    if (c.Written) {
      EXPECT_EQ(other, c.Other);
    }
  }
}

TEST(ResizeSizes, TypedSizesAreCheckedBeforeAnythingIsMade) {
  struct Case {
    const char* W;
    const char* H;
    TSizeCheck Check;
    int32_t Width, Height;
  };
  const Case cases[] = {
      {"320", "240", scOk, 320, 240},
      {" 320 ", "\t240", scOk, 320, 240},
      {"1", "1", scOk, 1, 1},
      {"", "240", scNotNumber, 0, 0},
      {"320", "", scNotNumber, 0, 0},
      {"abc", "240", scNotNumber, 0, 0},
      {"-5", "240", scNotNumber, 0, 0},
      {"+5", "240", scNotNumber, 0, 0},
      {"3 2", "240", scNotNumber, 0, 0},
      {"0", "240", scZero, 0, 0},
      {"320", "000", scZero, 0, 0},
      {"99999999999", "240", scTooLarge, 0, 0},
      {"100001", "10", scTooLarge, 0, 0},
      {"100000", "7000", scOk, 100000, 7000},
      // 3 x 40000 x 17000 bytes fit a bitmap, 3 x 40000 x 18000 do not.
      {"40000", "17000", scOk, 40000, 17000},
      {"40000", "18000", scTooLarge, 0, 0},
      {"50000", "50000", scTooLarge, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.W + "' x '" + c.H + "'");
    int32_t w = 0, h = 0;
    EXPECT_EQ(CheckTypedSizes(c.W, c.H, w, h), c.Check);
    EXPECT_EQ(w, c.Width);
    EXPECT_EQ(h, c.Height);
    EXPECT_EQ(SizeCheckMessage(c.Check).empty(), c.Check == scOk);
  }
}

TEST(ResizeMethods, TableChoosesTheResampler) {
  ASSERT_EQ(ResizeMethods().size(), 4u);
  const char* names[] = {"Lanczos", "Bicubic", "Bilenear +", "Bilenear"};
  for (size_t i = 0; i < 4; ++i) EXPECT_STREQ(ResizeMethods()[i].Name, names[i]);

  struct Case {
    int32_t W, H, NewW, NewH, Method;
    bool SSE2;
    TResampler Expected;
  };
  const Case cases[] = {
      // Any side kept or made smaller: the area resampler, whatever the box.
      {640, 480, 800, 400, 0, true, rsAreaBilinear},
      {640, 480, 320, 240, 1, true, rsAreaBilinear},
      {640, 480, 640, 960, 3, false, rsAreaBilinear},
      {640, 480, 640, 480, -1, true, rsAreaBilinear},
      // Both sides larger: the method's row.
      {640, 480, 641, 481, 0, true, rsLanczos},
      {640, 480, 641, 481, 0, false, rsLanczos},
      {640, 480, 1280, 960, 1, true, rsCubicSSE2},
      {640, 480, 1280, 960, 1, false, rsCubic},
      {640, 480, 1280, 960, 2, true, rsAreaBilinear},
      {640, 480, 1280, 960, 2, false, rsAreaBilinear},
      {640, 480, 1280, 960, 3, true, rsBilinearSSE2},
      {640, 480, 1280, 960, 3, false, rsBilinear},
      // No item: nothing is resampled.
      {640, 480, 1280, 960, -1, true, rsNone},
      {640, 480, 1280, 960, 4, false, rsNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " -> " + std::to_string(c.NewW) + "x" +
                 std::to_string(c.NewH) + " method " + std::to_string(c.Method) + (c.SSE2 ? " sse2" : ""));
    EXPECT_EQ(ChooseResampler(c.W, c.H, c.NewW, c.NewH, c.Method, c.SSE2), c.Expected);
  }

  struct Clamp {
    int32_t Index, Expected;
  };
  for (const Clamp& c : {Clamp{-7, 0}, Clamp{-1, 0}, Clamp{0, 0}, Clamp{2, 2}, Clamp{3, 3}, Clamp{4, 3}, Clamp{99, 3}})
    EXPECT_EQ(ClampResizeMethod(c.Index), c.Expected) << c.Index;
}

// Each resampler runs its member with the window's arguments: kernel kind 2
// for the cubic members, report interval code 1 for the bilinear ones.
TEST(ResizeMethods, EachResamplerRunsItsMemberWithTheWindowsArguments) {
  using Ref = std::function<void(TBitmap&)>;
  struct Case {
    TResampler Resampler;
    const char* Name;
    Ref Expected;
    int32_t Steps;  // progress reports with a step, for a target 36 rows high
  };
  constexpr int32_t NW = 29, NH = 36;
  const Case cases[] = {
      {rsNone, "none", [](TBitmap&) {}, 0},
      {rsAreaBilinear, "area", [](TBitmap& b) { b.TakeOver(*ResampleAreaBilinearQuiet(b, NW, NH)); }, 8},
      {rsLanczos, "lanczos", [](TBitmap& b) { ResampleLanczosQuiet(b, NW, NH); }, 9},
      {rsCubic, "cubic", [](TBitmap& b) { ResampleCubic(b, NW, NH, 2, {}); }, 8},
      {rsCubicSSE2, "cubic sse2", [](TBitmap& b) { ResampleCubicSSE2(b, NW, NH, 2, {}); }, 17},
      {rsBilinear, "bilinear", [](TBitmap& b) { ResampleBilinear(b, NW, NH, 1, {}); }, 17},
      {rsBilinearSSE2, "bilinear sse2", [](TBitmap& b) { ResampleBilinearSSE2(b, NW, NH, 1, {}); }, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto work = Gradient(11, 9);
    auto expected = Gradient(11, 9);
    c.Expected(*expected);
    int32_t steps = 0;
    RunResampler(c.Resampler, *work, NW, NH, [&](int16_t, int16_t, int32_t Step) {
      if (Step != 0) ++steps;
      return 0;
    });
    EXPECT_EQ(work->Width(), expected->Width());
    EXPECT_EQ(Pixels(*work), Pixels(*expected));
    EXPECT_EQ(steps, c.Steps);
  }
  // The kernel kind shows: kind 4 gives another picture.
  auto kind2 = Gradient(11, 9), kind4 = Gradient(11, 9);
  RunResampler(rsCubicSSE2, *kind2, NW, NH, {});
  ResampleCubicSSE2(*kind4, NW, NH, 4, {});
  EXPECT_NE(Pixels(*kind2), Pixels(*kind4));
}

// ---------------------------------------------------------------------------
// The progress callback and the resize under a recording view.

struct ResizeJobTest : RecordedDocumentTest {
  TProgressCallback Progress() {
    return [this](int16_t P, int16_t M, int32_t S) { return ReportResizeProgress(Doc, P, M, S); };
  }
  bool Resize(int32_t W, int32_t H, int32_t Method = 0, bool SSE2 = true) {
    return ResizePicture(Doc, W, H, Method, SSE2, Progress());
  }
};

// Only the bar's first placing differs from the document's callback: it is
// not repainted there.
TEST_F(ResizeJobTest, ProgressCallbackPlacesTheBarWithoutRepaintingIt) {
  struct Case {
    int16_t P, M;
    int32_t S;
    std::vector<std::string> Calls;
  };
  const Case cases[] = {
      {0, 100, 0, {"place 320 276 270", "pos 0", "show", "process"}},
      {50, 100, 0, {"pos 50", "repaint", "process"}},
      {100, 100, 0, {"pos 100", "repaint", "process"}},
      {0, 100, 9, {"step 9", "repaint", "process"}},
      {5, 4, 0, {}},
      {150, 200, 0, {}},
      {-3, 100, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.P) + ", " + std::to_string(c.M) + ", " + std::to_string(c.S));
    View.Calls.clear();
    EXPECT_EQ(ReportResizeProgress(Doc, c.P, c.M, c.S), 0);
    EXPECT_EQ(View.Calls, c.Calls);
  }
}

TEST_F(ResizeJobTest, ResizesTheWholePictureAndUndoGivesItBack) {
  Load(64, 48);
  const auto loaded = Pixels(*Doc.Image());
  auto expected = Gradient(64, 48);
  expected->TakeOver(*ResampleAreaBilinearQuiet(*expected, 32, 24));

  ASSERT_TRUE(Resize(32, 24));
  EXPECT_EQ(Doc.Image()->Width(), 32);
  EXPECT_EQ(Doc.Image()->Height(), 24);
  EXPECT_EQ(Doc.Image()->PixelFormat(), pf24bit);
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*expected));
  EXPECT_EQ(View.Status, (std::vector<std::string>{kBusy, kResized}));
  EXPECT_EQ(Doc.FUndoTop, 0);
  EXPECT_TRUE(Doc.Modified);
  EXPECT_FALSE(Doc.Busy());
  // The bar: placed at 0 without a repaint, then 10, the resampler's own
  // steps, 90 and 100, and hidden at the end.
  const auto& calls = View.Calls;
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[1].rfind("place ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.begin() + 5),
            (std::vector<std::string>{"pos 0", "show", "process"}));
  EXPECT_EQ(calls[5], "pos 10");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "step 9"), 7);
  EXPECT_EQ(calls.back(), "hide");

  Doc.Undo();
  EXPECT_EQ(Doc.Image()->Width(), 64);
  EXPECT_EQ(Pixels(*Doc.Image()), loaded);
}

// A resize (or a canvas enlargement) whose result cannot have the memory,
// in a child process with 512 MB of address space to spare, raises
// EOutOfMemory and leaves the picture, the undo ring and the modified flag
// as they were.
TEST_F(ResizeJobTest, AResultThatCannotHaveTheMemoryTakesTheSnapshotBack) {
  if (!LimitedRunsWork()) GTEST_SKIP() << "no address-space limit under the sanitizers";
  Load(64, 48);
  const TLimitedRun run = RunWithAddressSpaceLimit(kTestAddressSpaceLimit, [this] {
    std::string out;
    const auto before = Pixels(*Doc.Image());
    const std::function<void()> commands[] = {
        [this] { Resize(16000, 12000); },
        [this] { ExpandCanvas(Doc, 16000, 12000, 4, "/pics/a.bmp"); },
    };
    for (const auto& command : commands) {
      try {
        command();
        out += "it ran; ";
      } catch (const EOutOfMemory&) {
      }
      if (Pixels(*Doc.Image()) != before || Doc.FUndoTop != -1 || Doc.Modified || View.UndoEnabled || Doc.Busy())
        out += "something changed; ";
    }
    return out.empty() ? std::string("as it was") : out;
  });
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.Output, "as it was");
}

TEST_F(ResizeJobTest, GrowingBothSidesUsesTheChosenMember) {
  Load(40, 30);
  auto expected = Gradient(40, 30);
  ResampleCubicSSE2(*expected, 80, 60, 2, {});
  ASSERT_TRUE(Resize(80, 60, 1, true));
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*expected));

  // No method: the picture is placed back as it was, with the snapshot.
  Load(40, 30);
  ASSERT_TRUE(Resize(80, 60, -1, true));
  EXPECT_EQ(Doc.Image()->Width(), 40);
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*Gradient(40, 30)));
  EXPECT_EQ(Doc.FUndoTop, 0);
  EXPECT_EQ(View.Status.back(), kResized);
}

TEST_F(ResizeJobTest, RefusalsChangeNothing) {
  struct Case {
    const char* Name;
    int32_t W, H;  // picture; 0 for none
    int32_t NewW, NewH;
    bool Busy;
  };
  const Case cases[] = {
      {"no picture", 0, 0, 10, 10, false},
      {"two wide", 2, 40, 10, 10, false},
      {"two high", 40, 2, 10, 10, false},
      {"busy", 40, 30, 10, 10, true},
      {"zero width", 40, 30, 0, 10, false},
      {"negative height", 40, 30, 10, -4, false},
      {"too large", 40, 30, 50000, 50000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeView view;
    TEditorDocument doc{view};
    if (c.W > 0) doc.AssignDocument(Gradient(c.W, c.H));
    const auto before = c.W > 0 ? Pixels(*doc.Image()) : std::vector<uint8_t>{};
    view.Calls.clear();
    std::optional<TDocumentBusy> hold;
    if (c.Busy) hold.emplace(doc);
    EXPECT_FALSE(ResizePicture(doc, c.NewW, c.NewH, 0, true, {}));
    EXPECT_EQ(doc.FUndoTop, -1);
    EXPECT_TRUE(view.Calls.empty());
    EXPECT_EQ(doc.Busy(), c.Busy);
    if (c.W > 0) {
      EXPECT_EQ(Pixels(*doc.Image()), before);
    }
  }
}

// A selection made while the window was open is erased before the snapshot:
// neither the snapshot nor the result holds its frame.
TEST_F(ResizeJobTest, SelectionFrameNeverEntersSnapshotOrResult) {
  Load(40, 30);
  Doc.SetSelection(Point(5, 5), Point(30, 20));
  ASSERT_NE(Pixels(*Doc.Image()), Pixels(*Gradient(40, 30)));
  ASSERT_TRUE(Resize(20, 15));
  EXPECT_FALSE(Doc.FHasSelection);
  EXPECT_EQ(Doc.FSelRect, Rect(0, 0, 0, 0));
  auto expected = Gradient(40, 30);
  expected->TakeOver(*ResampleAreaBilinearQuiet(*expected, 20, 15));
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*expected));
  Doc.Undo();
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*Gradient(40, 30)));
}

// Messages processed at each report may carry other commands: every one
// that would read or replace the picture, the selection or the undo ring is
// refused while the resize works.
TEST_F(ResizeJobTest, CommandsFiredFromProgressAreRefused) {
  Load(40, 30);
  int32_t fired = 0;
  View.OnProcessMessages = [&] {
    ++fired;
    EXPECT_TRUE(Doc.Busy());
    Doc.Undo();
    Doc.Reload();
    Doc.ApplyEffect(2);
    EXPECT_FALSE(ResizePicture(Doc, 10, 10, 0, true, {}));
    EXPECT_EQ(CorrectTilt(Doc, Point(0, 0), Point(100, 10)), toRefused);
    EXPECT_FALSE(ExpandCanvas(Doc, 90, 90, 4, ""));
  };
  ASSERT_TRUE(Resize(20, 15));
  EXPECT_GT(fired, 3);
  View.OnProcessMessages = nullptr;
  auto expected = Gradient(40, 30);
  expected->TakeOver(*ResampleAreaBilinearQuiet(*expected, 20, 15));
  EXPECT_EQ(Pixels(*Doc.Image()), Pixels(*expected));
  EXPECT_EQ(Doc.FUndoTop, 0);
  EXPECT_FALSE(Doc.Busy());
  EXPECT_EQ(View.Status.back(), kResized);
}

// The result is on the screen (the last round of messages) before its
// snapshot is in the ring; lack of memory in that round puts the picture
// back and leaves the ring as it was.
TEST_F(ResizeJobTest, ShowsTheResultBeforeItsSnapshotAndLackOfMemoryThenPutsThePictureBack) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing" : "showing");
    Load(40, 30);
    const auto loaded = Pixels(*Doc.Image());
    int32_t shownWidth = 0, topWhenShown = 99;
    View.OnProcessMessages = [&] {
      if (Doc.Image()->Width() != 20) return;
      shownWidth = Doc.Image()->Width();
      topWhenShown = Doc.FUndoTop;
      if (fail) throw std::bad_alloc();
    };
    if (fail)
      EXPECT_THROW(Resize(20, 15), EOutOfMemory);
    else
      EXPECT_TRUE(Resize(20, 15));
    View.OnProcessMessages = nullptr;
    EXPECT_EQ(shownWidth, 20);
    EXPECT_EQ(topWhenShown, -1);
    EXPECT_FALSE(Doc.Busy());
    EXPECT_EQ(View.Calls.back(), "hide");
    if (fail) {
      EXPECT_EQ(Pixels(*Doc.Image()), loaded);
      EXPECT_EQ(Doc.FUndoTop, -1);
      EXPECT_FALSE(Doc.Modified);
    } else {
      EXPECT_EQ(Doc.FUndoTop, 0);
      Doc.Undo();
      EXPECT_EQ(Pixels(*Doc.Image()), loaded);
    }
  }
}

}  // namespace
