// The editor document under a recording view: refusals, the undo ring,
// selections, reload, the progress callback and the runner's frame.
#include "editor/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "tests/common/memory_limit.h"
#include "tests/common/pictures.h"
#include "tests/common/pixels.h"
#include "tests/common/scratch_dir.h"
#include "tests/editor/fake_view.h"

namespace {

const std::string kBusy = "　処理中・・・・・・";
const std::string kDone = "　処理完了";

// A 24-bit picture whose pixels all differ and stay clear of 0 and 255, so
// every tone routine visibly changes them.
struct DocumentTest : ::testing::Test {
  TFakeView View;
  TEditorDocument Doc{View};

  void Load(int32_t W, int32_t H) {
    Doc.AssignDocument(MakePicture(W, H));
    View.Calls.clear();
    View.Status.clear();
  }
  std::vector<uint8_t> Picture() { return Pixels(*Doc.Image()); }
};

TEST_F(DocumentTest, RefusesPicturesBelowThreePixelsAndRunsThreeByThree) {
  struct Case {
    int32_t W, H;
    bool Runs;
  };
  for (const Case& c : {Case{3, 3, true}, Case{2, 5, false}, Case{5, 2, false}, Case{1, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    Load(c.W, c.H);
    const auto before = Picture();
    Doc.ApplyEffect(2);
    EXPECT_EQ(Doc.FUndoTop, c.Runs ? 0 : -1);
    EXPECT_EQ(Doc.Modified, c.Runs);
    EXPECT_EQ(View.UndoEnabled, c.Runs);
    EXPECT_EQ(Picture() != before, c.Runs);
    EXPECT_EQ(View.Calls.empty(), !c.Runs);  // a refusal shows nothing at all
  }
}

TEST_F(DocumentTest, RefusesWithoutPicture) {
  Doc.ApplyEffect(2);
  EXPECT_EQ(Doc.FUndoTop, -1);
  EXPECT_TRUE(View.Calls.empty());
}

// Each tone kind runs its routine with the amount derived from the strength
// box and the application range, on the whole picture when nothing is
// selected.
TEST_F(DocumentTest, ToneKindsPassTheirAmountsAndRange) {
  using Ref = std::function<void(TBitmap&, uint8_t)>;
  struct Case {
    int32_t Kind;
    int32_t StrengthIndex;
    Ref Expected;
  };
  const std::vector<Case> cases = {
      {2, 0, [](TBitmap& b, uint8_t r) { AdjustContrast(b, 10, r, {}); }},
      {3, 1, [](TBitmap& b, uint8_t r) { AdjustContrast(b, -7, r, {}); }},
      {4, 0, [](TBitmap& b, uint8_t r) { MatrixSaturation(b, r, {}, 30.0L); }},
      {5, 2, [](TBitmap& b, uint8_t r) { MatrixSaturation(b, r, {}, -15.0L); }},
      {6, 0, [](TBitmap& b, uint8_t r) { AdjustBrightness(b, 10, r, {}); }},
      {7, 2, [](TBitmap& b, uint8_t r) { AdjustBrightness(b, -5, r, {}); }},
      {9, 0, [](TBitmap& b, uint8_t r) { AdjustGamma(b, r, {}, 1.0f + 0.3f); }},
      {10, 1, [](TBitmap& b, uint8_t r) { AdjustGamma(b, r, {}, 1.0f - 0.2f); }},
      {11, 0, [](TBitmap& b, uint8_t r) { AdjustLightness(b, 10, r, {}); }},
      {12, 0, [](TBitmap& b, uint8_t r) { AdjustLightness(b, -10, r, {}); }},
      {13, 0, [](TBitmap& b, uint8_t r) { HighlightContrast(b, 10, r, {}); }},
      {14, 2, [](TBitmap& b, uint8_t r) { ShadowContrast(b, 5, r, {}); }},
      {57, 0, [](TBitmap& b, uint8_t r) { SwapChannels(b, 0, r, {}); }},
      {58, 0, [](TBitmap& b, uint8_t r) { SwapChannels(b, 1, r, {}); }},
      {59, 0, [](TBitmap& b, uint8_t r) { SwapChannels(b, 2, r, {}); }},
  };
  for (uint8_t range : {uint8_t{0x00}, uint8_t{0x12}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("kind " + std::to_string(c.Kind) + " range " + std::to_string(range));
      Load(9, 7);
      Doc.ApplyRange = range;
      View.Strength = c.StrengthIndex;
      auto expected = MakePicture(9, 7);
      c.Expected(*expected, range);
      Doc.ApplyEffect(c.Kind);
      EXPECT_EQ(Picture(), Pixels(*expected));
      EXPECT_EQ(Doc.Image()->PixelFormat(), pf24bit);
    }
  }
}

TEST_F(DocumentTest, StrengthIndexGivesEveryDerivedArgument) {
  struct Case {
    int32_t Index;
    TEffectStrength Expected;
  };
  for (const Case& c : {Case{0, {10, 0.3f, 3, 0.03f}}, Case{1, {7, 0.2f, 2, 0.022f}}, Case{2, {5, 0.1f, 1, 0.015f}},
                        Case{-1, {10, 0.3f, 3, 0.03f}}, Case{3, {10, 0.3f, 3, 0.03f}}}) {
    SCOPED_TRACE(c.Index);
    const TEffectStrength s = EffectStrength(c.Index);
    EXPECT_EQ(s.s, c.Expected.s);
    EXPECT_EQ(s.g, c.Expected.g);
    EXPECT_EQ(s.r, c.Expected.r);
    EXPECT_EQ(s.c, c.Expected.c);
  }
}

TEST_F(DocumentTest, EffectShowsStatusAndProgressInOrder) {
  Load(4, 4);
  Doc.EffectKinds.push_back({99, [](TEffectArgs& a) { a.Progress(0, 100, 9); }});
  Doc.ApplyEffect(99);
  const std::vector<std::string> expected = {
      "status " + kBusy, "place 320 276 270", "pos 0", "show", "repaint", "process",  // placed and shown
      "pos 10",          "repaint",           "process",                            // work bitmap made
      "step 9",          "repaint",           "process",                            // the routine's own report
      "pos 90",          "repaint",           "process",                            // routine done
      "pos 100",         "repaint",           "process",                            // result placed
      "hide",            "status " + kDone};
  EXPECT_EQ(View.Calls, expected);
  EXPECT_FALSE(Doc.Busy());
}

// The second runner shares the frame; its bar moves by a step of 10 once
// the work bitmap is made, instead of being set to 10.
TEST_F(DocumentTest, CodedEffectReportsAStepOfTen) {
  Load(4, 4);
  Doc.CodedKinds.push_back({99, [](TEffectArgs& a) { a.Progress(0, 100, 9); }});
  Doc.ApplyCodedEffect(99);
  const std::vector<std::string> expected = {
      "status " + kBusy, "place 320 276 270", "pos 0", "show", "repaint", "process",
      "step 10",         "repaint",           "process",                            // work bitmap made
      "step 9",          "repaint",           "process",                            // the routine's own report
      "pos 90",          "repaint",           "process",
      "pos 100",         "repaint",           "process",
      "hide",            "status " + kDone};
  EXPECT_EQ(View.Calls, expected);
  EXPECT_FALSE(Doc.Busy());
}

// "飾り" runs its routine s div 3 times: three passes at "大", one at "小".
TEST_F(DocumentTest, OrnamentRepeatsByStrength) {
  for (const auto& [index, passes] : {std::pair{0, 3}, std::pair{2, 1}}) {
    SCOPED_TRACE(index);
    Load(12, 10);
    View.Strength = index;
    auto expected = MakePicture(12, 10);
    for (int i = 0; i < passes; ++i) Ornament(*expected, index == 0 ? 10 : 5, 0, {});
    Doc.ApplyEffect(63);
    EXPECT_EQ(Picture(), Pixels(*expected));
  }
}

// ---------------------------------------------------------------------------
// Undo ring.

// Thirteen: the full ring's pushes after the eleventh write into the stream
// of a snapshot let go of before.
TEST_F(DocumentTest, ThirteenEffectsAndUndosRestoreTheLastTenStates) {
  constexpr int kEffects = 13;
  Load(5, 4);
  std::vector<std::vector<uint8_t>> states = {Picture()};
  for (int i = 0; i < kEffects; ++i) {
    Doc.ApplyEffect(i % 2 == 0 ? 6 : 57);  // brighter, then red and green swapped
    states.push_back(Picture());
    EXPECT_EQ(Doc.FUndoTop, std::min(i, 9));
  }
  for (int j = 1; j <= 10; ++j) {
    SCOPED_TRACE("undo " + std::to_string(j));
    Doc.Undo();
    EXPECT_EQ(Picture(), states[kEffects - j]);
    EXPECT_EQ(Doc.Image()->PixelFormat(), pf24bit);
    EXPECT_EQ(Doc.FUndoTop, 9 - j);
    EXPECT_EQ(View.UndoEnabled, j < 10);
    EXPECT_EQ(Doc.Modified, j < 10);  // only the undo that empties the ring clears it
    EXPECT_EQ(View.Status.back(), "　アンドゥ 完了");
  }
  const size_t texts = View.Status.size();
  Doc.Undo();  // the state of before the first effect is gone
  EXPECT_EQ(Picture(), states[kEffects - 10]);
  EXPECT_EQ(Doc.FUndoTop, -1);
  EXPECT_EQ(View.Status.size(), texts);
}

TEST_F(DocumentTest, SnapshotIsABmpImageAndReloadsWithTheFramePen) {
  Load(5, 4);
  Doc.ApplyEffect(2);
  TMemoryStream& slot = *Doc.FUndoStreams[0];
  ASSERT_GT(slot.Size(), 54);
  EXPECT_EQ(slot.Memory()[0], 'B');
  EXPECT_EQ(slot.Memory()[1], 'M');
  Doc.Image()->Canvas().Pen().Mode = pmCopy;
  Doc.Undo();
  EXPECT_EQ(Doc.Image()->Canvas().Pen().Style, psDot);
  EXPECT_EQ(Doc.Image()->Canvas().Pen().Mode, pmNotXor);
  EXPECT_EQ(Doc.FUndoStreams[0]->Size(), 0);
}

// Every byte of every row, the padding after the pixels included.
std::vector<uint8_t> Rows(TBitmap& B) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < B.Height(); ++y) out.insert(out.end(), B.ScanLine(y), B.ScanLine(y) + B.RowBytes());
  return out;
}

// Undo copies a snapshot's rows straight into the picture: the same bytes,
// size and format as the platform's BMP reader makes of the snapshot, for
// rows with and without padding, a turn that changes the size, a selection,
// and a ring whose slots are used again.
TEST_F(DocumentTest, UndoGivesWhatTheBmpReaderReadsFromTheSnapshot) {
  struct Case {
    int32_t W, H, Kind;
    bool Selection;
  };
  const Case cases[] = {{5, 4, 6, false}, {8, 3, 6, false}, {7, 9, 20, false}, {7, 9, 21, true}, {6, 5, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " kind " + std::to_string(c.Kind));
    Load(c.W, c.H);
    for (int round = 0; round < 3; ++round) {
      if (c.Selection) Doc.SetSelection(Point(1, 1), Point(c.W - 2, c.H - 2));
      const auto before = Rows(*Doc.Image());
      Doc.ApplyEffect(c.Kind);
      ASSERT_EQ(Doc.FUndoTop, 0);
      TMemoryStream& slot = *Doc.FUndoStreams[0];
      slot.SetPosition(0);
      TBitmap reference;
      reference.LoadFromStream(slot);
      Doc.Undo();
      EXPECT_EQ(Doc.Image()->PixelFormat(), reference.PixelFormat());
      EXPECT_EQ(Doc.Image()->Width(), reference.Width());
      EXPECT_EQ(Doc.Image()->Height(), reference.Height());
      EXPECT_EQ(Rows(*Doc.Image()), Rows(reference));
      // Without a selection that is the picture the command began with.
      if (!c.Selection) {
        EXPECT_EQ(Rows(*Doc.Image()), before);
      }
      EXPECT_EQ(Doc.FUndoTop, -1);
      EXPECT_EQ(Doc.FUndoStreams[0]->Size(), 0);
    }
  }
}

// Without a selection the snapshot is written once the result is shown, from
// the picture as it was; with one it is written first. Either way each Undo
// gives back the picture its command began with (without the frame), also
// once the full ring has turned and its streams are used again.
TEST_F(DocumentTest, EachUndoGivesBackThePictureItsCommandBeganWith) {
  for (bool selection : {false, true}) {
    SCOPED_TRACE(selection);
    Load(9, 7);
    if (selection) Doc.SetSelection(Point(2, 1), Point(6, 5));
    std::vector<std::vector<uint8_t>> began;
    for (int i = 0; i < 12; ++i) {
      Doc.EraseSelectionFrame();
      began.push_back(Picture());
      if (Doc.FHasSelection) Doc.DrawSelectionFrame(Doc.FBandAnchor, Doc.FBandCorner);
      Doc.ApplyEffect(i % 2 == 0 ? 6 : 20);
    }
    for (int j = 0; j < 10; ++j) {
      Doc.Undo();
      EXPECT_EQ(Picture(), began[11 - j]) << j;
    }
    EXPECT_EQ(Doc.FUndoTop, -1);
  }
}

TEST_F(DocumentTest, ClearUndoEmptiesTheRing) {
  Load(4, 4);
  Doc.ApplyEffect(2);
  Doc.ApplyEffect(3);
  Doc.ClearUndo();
  EXPECT_EQ(Doc.FUndoTop, -1);
  EXPECT_FALSE(Doc.Modified);
  EXPECT_FALSE(View.UndoEnabled);
  for (auto& slot : Doc.FUndoStreams) EXPECT_EQ(slot->Size(), 0);
  const auto picture = Picture();
  Doc.Undo();
  EXPECT_EQ(Picture(), picture);
}

// ---------------------------------------------------------------------------
// Selections.

TEST_F(DocumentTest, EffectOnSelectionChangesOnlyItsPixelsAndKeepsTheFrame) {
  const int32_t W = 12, H = 9;
  Load(W, H);
  const auto plain = Picture();
  Doc.SetSelection(Point(8, 6), Point(3, 2));  // dragged up and left
  ASSERT_EQ(Doc.FSelRect, Rect(3, 2, 9, 7));

  // Expected: the unframed selection through the routine, framed again.
  auto expected = MakePicture(W, H);
  TBitmap part;
  part.SetPixelFormat(pf24bit);
  part.SetSize(6, 5);
  for (int32_t y = 0; y < 5; ++y) std::memcpy(part.ScanLine(y), expected->ScanLine(2 + y) + 9, 18);
  AdjustContrast(part, 10, 0, {});
  for (int32_t y = 0; y < 5; ++y) std::memcpy(expected->ScanLine(2 + y) + 9, part.ScanLine(y), 18);
  expected->Canvas().Pen().Style = psDot;
  expected->Canvas().Pen().Mode = pmNotXor;
  expected->Canvas().Polygon({Point(8, 6), Point(3, 6), Point(3, 2), Point(8, 2)});

  Doc.ApplyEffect(2);
  EXPECT_EQ(Picture(), Pixels(*expected));
  EXPECT_TRUE(Doc.FHasSelection);
  EXPECT_EQ(Doc.FSelRect, Rect(3, 2, 9, 7));
  EXPECT_EQ(Doc.FBandAnchor, Point(8, 6));
  EXPECT_EQ(Doc.FBandCorner, Point(3, 2));

  // The snapshot was taken without the frame, and Undo drops the selection.
  Doc.Undo();
  EXPECT_EQ(Picture(), plain);
  EXPECT_FALSE(Doc.FHasSelection);
  EXPECT_EQ(Doc.FSelRect, Rect(0, 0, 0, 0));
}

TEST_F(DocumentTest, WholePictureKindsWorkOnTheWholePictureDespiteASelection) {
  struct Case {
    int32_t Kind;
    int32_t W, H;
  };
  for (const Case& c : {Case{2, 5, 3}, Case{29, 10, 8}, Case{35, 10, 8}, Case{54, 10, 8}, Case{36, 5, 3}}) {
    SCOPED_TRACE(c.Kind);
    Load(10, 8);
    Doc.SetSelection(Point(2, 1), Point(6, 3));
    int32_t w = -1, h = -1;
    Doc.EffectKinds.insert(Doc.EffectKinds.begin(), TEffectKind{c.Kind, [&](TEffectArgs& a) {
                                                                  w = a.Work.Width();
                                                                  h = a.Work.Height();
                                                                }});
    Doc.ApplyEffect(c.Kind);
    EXPECT_EQ(w, c.W);
    EXPECT_EQ(h, c.H);
    Doc.EffectKinds.erase(Doc.EffectKinds.begin());
  }
}

// A kind that ends the selection makes its result the whole picture.
TEST_F(DocumentTest, KindThatClearsTheSelectionReplacesTheWholePicture) {
  Load(10, 8);
  Doc.SetSelection(Point(2, 1), Point(6, 3));
  Doc.EffectKinds.insert(Doc.EffectKinds.begin(), TEffectKind{54, [](TEffectArgs& a) {
                                                                  a.Doc.ClearSelection();
                                                                  a.HadSelection = false;
                                                                  a.Work.SetSize(4, 4);
                                                                }});
  Doc.ApplyEffect(54);
  EXPECT_EQ(Doc.Image()->Width(), 4);
  EXPECT_EQ(Doc.Image()->Height(), 4);
  EXPECT_FALSE(Doc.FHasSelection);
}

// ---------------------------------------------------------------------------
// Reload.

TEST_F(DocumentTest, ReloadRestoresTheLoadedPicture) {
  Load(6, 5);
  const auto loaded = Picture();
  Doc.ApplyEffect(2);
  Doc.ApplyEffect(6);
  Doc.SetSelection(Point(1, 1), Point(3, 3));
  Doc.Reload();
  EXPECT_EQ(Picture(), loaded);
  EXPECT_FALSE(Doc.Modified);
  EXPECT_EQ(Doc.FUndoTop, -1);
  EXPECT_FALSE(View.UndoEnabled);
  EXPECT_FALSE(Doc.FHasSelection);
  EXPECT_EQ(View.Status.back(), "　リロード完了");
}

TEST_F(DocumentTest, ReloadWithoutDocumentDoesNothing) {
  Doc.Reload();
  EXPECT_EQ(Doc.Image(), nullptr);
  EXPECT_TRUE(View.Status.empty());
}

// A new document's picture is shown at once, from the working bitmap; the
// picture as loaded (backImage) ends equal to it and apart from it, however
// the picture came: a bitmap handed over, a 24-bit file (whose decoded
// pixels the working bitmap takes) or an 8-bit file (converted).
TEST(DocumentAssign, ShowsTheNewPictureAtOnceAndKeepsTheLoadedOneApart) {
  RegisterPictureFormats();
  struct TShowingView : TFakeView {
    std::function<void()> OnShow;
    void ShowNewPicture() override {
      Calls.push_back("show new");
      if (OnShow) OnShow();
    }
  };
  TScratchDir dir;
  const std::string file24 = dir.File("p24.bmp"), file8 = dir.File("p8.bmp");
  MakePicture(9, 7)->SaveToFile(file24);
  {
    auto grey = std::make_unique<TBitmap>();
    grey->Assign(MakePicture(9, 7).get());
    grey->SetPixelFormat(pf8bit);
    grey->SaveToFile(file8);
  }
  struct Case {
    const char* what;
    std::function<void(TEditorDocument&)> assign;
  } cases[] = {
      {"bitmap", [](TEditorDocument& d) { d.AssignDocument(MakePicture(9, 7)); }},
      {"24-bit file",
       [&](TEditorDocument& d) {
         TPicture loaded;
         loaded.LoadFromFile(file24);
         d.AssignDocument(std::move(loaded));
       }},
      {"8-bit file",
       [&](TEditorDocument& d) {
         TPicture loaded;
         loaded.LoadFromFile(file8);
         d.AssignDocument(std::move(loaded));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TShowingView view;
    TEditorDocument doc(view);
    doc.AssignDocument(MakePicture(4, 4));  // an earlier document
    doc.ApplyEffect(6);
    std::vector<uint8_t> shown;
    view.OnShow = [&] { shown = Pixels(*doc.Image()); };
    view.Calls.clear();
    c.assign(doc);
    EXPECT_EQ(std::count(view.Calls.begin(), view.Calls.end(), "show new"), 1);
    const std::vector<uint8_t> picture = Pixels(*doc.Image());
    EXPECT_EQ(shown, picture);
    EXPECT_EQ(doc.Image()->Width(), 9);
    EXPECT_EQ(doc.FUndoTop, -1);
    // backImage holds the same picture in a store of its own.
    TBitmap back;
    back.Assign(doc.backImage.Graphic());
    back.SetPixelFormat(pf24bit);
    EXPECT_EQ(Pixels(back), picture);
    doc.ApplyEffect(6);
    ASSERT_NE(Pixels(*doc.Image()), picture);
    doc.Reload();
    EXPECT_EQ(Pixels(*doc.Image()), picture);
  }
}

// ---------------------------------------------------------------------------
// Progress callback.

TEST_F(DocumentTest, ReportProgressFollowsPositionMaxAndStep) {
  struct Case {
    int16_t P, M;
    int32_t S;
    std::vector<std::string> Calls;
  };
  const std::vector<Case> cases = {
      {5, 4, 0, {}},                                                     // position above max
      {150, 200, 0, {}},                                                 // above 100
      {-3, 100, 0, {}},                                                  // negative
      {0, 100, 0, {"place 320 276 270", "pos 0", "show", "repaint", "process"}},
      {50, 100, 0, {"pos 50", "repaint", "process"}},
      {0, 100, 9, {"step 9", "repaint", "process"}},
      {-3, 100, 9, {"step 9", "repaint", "process"}},  // a step counts whatever the position
      {5, 4, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.P) + "," + std::to_string(c.M) + "," + std::to_string(c.S));
    View.Calls.clear();
    EXPECT_EQ(Doc.ReportProgress(c.P, c.M, c.S), 0);
    EXPECT_EQ(View.Calls, c.Calls);
  }
}

TEST_F(DocumentTest, ProgressBarPlacement) {
  struct Case {
    TProgressHost Host;
    TProgressPlacement Expected;
  };
  for (const Case& c : {Case{{300, false, 640}, {320, 276, 270}}, Case{{300, true, 640}, {320, 262, 270}},
                        Case{{200, false, 641}, {320, 176, 270}}, Case{{30, true, 80}, {40, -8, -10}}}) {
    EXPECT_EQ(ProgressBarPlacement(c.Host), c.Expected);
  }
}

// ---------------------------------------------------------------------------
// Errors and re-entry.

TEST_F(DocumentTest, ErrorInRoutineKeepsSnapshotAndCleansUp) {
  Load(5, 5);
  const auto before = Picture();
  Doc.EffectKinds.push_back({99, [](TEffectArgs& a) {
                               a.Work.ScanLine(0)[0] ^= 0xFF;
                               throw EIntOverflow();
                             }});
  EXPECT_THROW(Doc.ApplyEffect(99), EIntOverflow);
  EXPECT_EQ(Doc.FUndoTop, 0);
  EXPECT_TRUE(Doc.Modified);
  EXPECT_FALSE(Doc.Busy());
  EXPECT_EQ(View.Calls.back(), "hide");
  EXPECT_EQ(View.Status, std::vector<std::string>{kBusy});
  EXPECT_EQ(Picture(), before);  // the work bitmap never reached the picture
}

TEST_F(DocumentTest, ErrorFromTheViewDuringProgressCleansUp) {
  Load(5, 5);
  int reports = 0;
  View.OnProcessMessages = [&] {
    if (++reports == 2) throw EOutOfResources();
  };
  EXPECT_THROW(Doc.ApplyEffect(2), EOutOfResources);
  EXPECT_FALSE(Doc.Busy());
  EXPECT_EQ(View.Calls.back(), "hide");
  EXPECT_EQ(View.Status.back(), kBusy);
  View.OnProcessMessages = nullptr;
  Doc.ApplyEffect(2);  // the runner is free again
  EXPECT_EQ(View.Status.back(), kDone);
}

TEST_F(DocumentTest, CommandsGivenWhileAnEffectRunsAreRefused) {
  Load(6, 6);
  Doc.ApplyEffect(6);
  Doc.SetSelection(Point(1, 1), Point(4, 4));
  std::vector<uint8_t> seen;
  bool tried = false;
  View.OnProcessMessages = [&] {
    if (tried) return;
    tried = true;
    seen = Picture();
    Doc.Undo();
    Doc.Reload();
    Doc.ApplyEffect(7);
    EXPECT_EQ(Picture(), seen);
    EXPECT_TRUE(Doc.FHasSelection);
    EXPECT_TRUE(Doc.Busy());
  };
  Doc.ApplyEffect(2);
  ASSERT_TRUE(tried);
  EXPECT_EQ(Doc.FUndoTop, 1);  // one snapshot each for the two effects that ran
  EXPECT_TRUE(Doc.FHasSelection);
  EXPECT_EQ(Doc.FSelRect, Rect(1, 1, 5, 5));
  View.OnProcessMessages = nullptr;
  Doc.Undo();
  Doc.Undo();
  EXPECT_EQ(Picture(), Pixels(*MakePicture(6, 6)));
}

// Any long job holds the document the same way; holds nest, and the
// document is free once the last one ends.
TEST_F(DocumentTest, HeldDocumentRefusesEveryPictureCommand) {
  Load(6, 6);
  Doc.ApplyEffect(6);
  const auto picture = Picture();
  {
    TDocumentBusy outer(Doc);
    {
      TDocumentBusy inner(Doc);
      EXPECT_EQ(Doc.FBusy, 2);
    }
    EXPECT_TRUE(Doc.Busy());
    EXPECT_TRUE(Doc.Locked());
    Doc.ApplyEffect(2);
    Doc.Undo();
    Doc.Reload();
    EXPECT_EQ(Picture(), picture);
    EXPECT_EQ(Doc.FUndoTop, 0);
    EXPECT_TRUE(Doc.Modified);
  }
  EXPECT_FALSE(Doc.Busy());
  Doc.Undo();
  EXPECT_EQ(Picture(), Pixels(*MakePicture(6, 6)));
}

// ---------------------------------------------------------------------------
// Lack of memory.

// Everything a failed run must leave as it was.
struct TDocumentState {
  std::vector<uint8_t> Picture;
  int32_t UndoTop;
  std::vector<std::vector<uint8_t>> Snapshots;
  bool Modified, UndoEnabled, HasSelection;
  TRect Selection;
  friend bool operator==(const TDocumentState&, const TDocumentState&) = default;
};

TDocumentState StateOf(TEditorDocument& Doc, const TFakeView& View) {
  TDocumentState s{Pixels(*Doc.Image()), Doc.FUndoTop, {}, Doc.Modified, View.UndoEnabled, Doc.FHasSelection,
                   Doc.FSelRect};
  for (const auto& slot : Doc.FUndoStreams) s.Snapshots.emplace_back(slot->Memory(), slot->Memory() + slot->Size());
  return s;
}

// A run that runs out of memory, wherever in the run, leaves the picture
// (its selection frame included), the undo ring (a full one keeps its
// oldest snapshot) and the modified flag as they were, and raises
// EOutOfMemory for the window to report; the runner is free again.
TEST_F(DocumentTest, AnEffectThatRunsOutOfMemoryLeavesEverythingAsItWas) {
  struct Case {
    const char* Name;
    int32_t EarlierRuns;  // effects run before, each a snapshot in the ring
    bool Selection;
    int32_t FailingReport;  // 0: the routine fails; n: the view fails at the nth report
    bool Std;               // std::bad_alloc (else the platform's EOutOfMemory)
  };
  const Case cases[] = {
      {"a new document, in the routine", 0, false, 0, true},
      {"three snapshots, a selection, in the routine", 3, true, 0, false},
      {"a full ring, in the routine", 12, false, 0, true},
      {"a full ring, a selection, at the second report", 12, true, 2, true},
      {"one snapshot, after the routine", 1, false, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Load(9, 7);
    for (int32_t i = 0; i < c.EarlierRuns; ++i) Doc.ApplyEffect(i % 2 == 0 ? 6 : 3);
    if (c.Selection) Doc.SetSelection(Point(2, 1), Point(6, 5));
    const TDocumentState before = StateOf(Doc, View);
    auto fail = [&] {
      if (c.Std) throw std::bad_alloc();
      throw EOutOfMemory();
    };
    Doc.EffectKinds.insert(Doc.EffectKinds.begin(), TEffectKind{2, [&](TEffectArgs& a) {
                                                                  AdjustContrast(a.Work, 10, 0, a.Progress);
                                                                  if (c.FailingReport == 0) fail();
                                                                }});
    int reports = 0;
    View.OnProcessMessages = [&] {
      if (c.FailingReport != 0 && ++reports == c.FailingReport) fail();
    };
    View.Calls.clear();
    EXPECT_THROW(Doc.ApplyEffect(2), EOutOfMemory);
    View.OnProcessMessages = nullptr;
    Doc.EffectKinds.erase(Doc.EffectKinds.begin());
    EXPECT_TRUE(StateOf(Doc, View) == before);
    EXPECT_FALSE(Doc.Busy());
    EXPECT_NE(std::find(View.Calls.begin(), View.Calls.end(), "hide"), View.Calls.end());
    EXPECT_NE(View.Status.back(), kDone);
    // Undo still steps back through the snapshots taken before.
    if (c.EarlierRuns > 0) {
      if (c.Selection) Doc.EraseSelectionFrame();
      Doc.Undo();
      EXPECT_EQ(Doc.FUndoTop, before.UndoTop - 1);
    }
  }
}

// The same with a real shortage: in a child process with 512 MB of address
// space to spare, a document that fills most of the room (held twice: as
// loaded and as worked on) cannot take its snapshot; an open of a picture
// whose copies need more than the room left fails before the document
// changes.
TEST(DocumentMemory, ASnapshotOrAnOpenThatCannotHaveTheMemoryLeavesTheDocument) {
  if (!LimitedRunsWork()) GTEST_SKIP() << "no address-space limit under the sanitizers";
  TScratchDir dir;
  // An 8-bit run-length BMP of 16384 x 16384 that holds only its end code:
  // a few bytes that load as 268 MB.
  std::vector<uint8_t> bmp = {'B', 'M'};
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t offset = 14 + 40 + 1024;
  put(offset + 2, 4), put(0, 4), put(offset, 4);
  put(40, 4), put(16384, 4), put(16384, 4), put(1, 2), put(8, 2), put(BI_RLE8, 4), put(2, 4), put(0, 4), put(0, 4),
      put(256, 4), put(0, 4);
  bmp.resize(offset, 0);
  bmp.insert(bmp.end(), {0, 1});
  const std::string path = dir.File("rle.bmp");
  {
    TMemoryStream s;
    s.WriteBuffer(bmp.data(), static_cast<int32_t>(bmp.size()));
    s.SaveToFile(path);
  }
  const TLimitedRun run = RunWithAddressSpaceLimit(kTestAddressSpaceLimit, [&]() -> std::string {
    std::string out;
    TFakeView view;
    TEditorDocument doc(view);
    // The document holds its picture twice; each copy takes two fifths of
    // the room, so a third (the snapshot) cannot be had.
    const int32_t rows = static_cast<int32_t>(kTestAddressSpaceLimit * 2 / 5 / 24000);
    auto big = std::make_unique<TBitmap>();
    big->SetPixelFormat(pf24bit);
    big->SetSize(8000, rows);  // white; the last row a pattern to check
    uint8_t* last = big->ScanLine(rows - 1);
    for (int32_t i = 0; i < 24000; ++i) last[i] = static_cast<uint8_t>(i * 7);
    doc.AssignDocument(std::move(big));
    const uint64_t sum = std::accumulate(doc.Image()->ScanLine(rows - 1), doc.Image()->ScanLine(rows - 1) + 24000, uint64_t{0});
    try {
      doc.ApplyEffect(2);
      out += "the effect ran; ";
    } catch (const EOutOfMemory&) {
    }
    if (doc.FUndoTop != -1 || doc.Modified || view.UndoEnabled || doc.Busy()) out += "the ring changed; ";
    try {
      doc.PushUndo();
      out += "the push worked; ";
    } catch (const EOutOfMemory&) {
    }
    if (doc.FUndoTop != -1 || doc.Modified) out += "the push changed the ring; ";
    if (std::accumulate(doc.Image()->ScanLine(rows - 1), doc.Image()->ScanLine(rows - 1) + 24000, uint64_t{0}) != sum)
      out += "the picture changed; ";

    TFakeView small;
    TEditorDocument opened(small);
    opened.AssignDocument(MakePicture(20, 10));
    opened.ApplyEffect(2);
    doc.CloseDocument();  // its room is given back
    const std::vector<uint8_t> picture = Pixels(*opened.Image());
    try {
      TPicture loaded;
      loaded.LoadFromFile(path);
      opened.AssignDocument(std::move(loaded));
      out += "the open worked; ";
    } catch (const Exception&) {
    }
    if (Pixels(*opened.Image()) != picture || opened.FUndoTop != 0 || !opened.Modified) out += "the open changed it; ";
    return out.empty() ? "as it was" : out;
  });
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.Output, "as it was");
}

}  // namespace

namespace {

// Every kind of both runners on selections one and two pixels thin (a drag
// that keeps one coordinate makes them): the local kinds hand their
// routines a work bitmap of that size, which they must take or refuse
// without reaching outside it (the sanitizer build watches).
TEST_F(DocumentTest, EveryKindRunsOnThinSelections) {
  const TRect sels[] = {Rect(3, 2, 4, 12), Rect(3, 2, 5, 12), Rect(1, 4, 15, 5), Rect(1, 4, 15, 6), Rect(5, 5, 6, 6)};
  for (const bool coded : {false, true}) {
    for (int32_t kind = 0; kind <= (coded ? 21 : 68); ++kind) {
      for (const TRect& r : sels) {
        SCOPED_TRACE(std::string(coded ? "coded " : "") + "kind " + std::to_string(kind) + ", selection " +
                     std::to_string(r.Right - r.Left) + " x " + std::to_string(r.Bottom - r.Top));
        Load(16, 12);
        Doc.SetSelection(Point(r.Left, r.Top), Point(r.Right - 1, r.Bottom - 1));
        if (coded)
          Doc.ApplyCodedEffect(kind);
        else
          Doc.ApplyEffect(kind);
        EXPECT_EQ(Doc.Image()->PixelFormat(), pf24bit);
        EXPECT_FALSE(Doc.Busy());
        Doc.Undo();
        EXPECT_EQ(Picture(), Pixels(*MakePicture(16, 12)));
      }
    }
  }
}

}  // namespace
