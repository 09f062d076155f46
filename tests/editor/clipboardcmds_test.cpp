// The main window's clipboard commands, the floating overlay of a paste or
// a text with its commits, the text window, the alpha and mask controls and
// the text-stamp font, in an offscreen window with an in-memory clipboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "editor/Unit5.h"
#include "editor/Unit6.h"
#include "editor/main.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/clipboard.h"
#include "tests/editor/editor_fixtures.h"

namespace {

using editor_fixtures::Gradient;

// Assign takes a non-const pointer, hence the const_cast. The tests call this before a commit to
// get a separate bitmap, then blend onto it the result they expect.
std::unique_ptr<TBitmap> Clone(const TBitmap& B) {
  auto c = std::make_unique<TBitmap>();
  c->Assign(const_cast<TBitmap*>(&B));
  return c;
}

// A picture of one colour with a few pure white pixels in its top row.
std::unique_ptr<TBitmap> Patch(int32_t W, int32_t H, uint8_t Blue, uint8_t Green, uint8_t Red) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // In pf24bit each pixel takes 3 bytes of its scan line, in blue, green, red order, so pixel
      // x starts at byte 3 * x.
      uint8_t* p = b->ScanLine(y) + 3 * x;
      // Only (0,0), (1,0) and (2,0) are white; a patch narrower than 3 gets just W of them.
      const bool white = y == 0 && x < 3;
      p[0] = white ? 255 : Blue;
      p[1] = white ? 255 : Green;
      p[2] = white ? 255 : Red;
    }
  return b;
}

// What the clipboard holds, as a 24-bit picture.
std::unique_ptr<TBitmap> ClipboardPicture() {
  auto b = std::make_unique<TBitmap>();
  // The format is forced to 24 bits after the Assign so that Pixels compares it byte for byte with
  // the 24-bit gradients and patches.
  b->Assign(&Clipboard());
  b->SetPixelFormat(pf24bit);
  return b;
}

// Letters as black boxes (see the floating overlay's tests): each character
// a cell 6 wide, ink in its columns 1 to 4, the font's character height.
class TBoxRasterizer : public TTextRasterizer {
 public:
  // Six units per character: "ab" gives 12 and "abcd" gives 24, the widths the overlay sizes below
  // are built on.
  int32_t TextWidth(const TFont&, const std::string& Text) override { return 6 * static_cast<int32_t>(Text.size()); }
  // The font's Height is negative, so -Height is the row count: Height -9 gives 9 rows.
  int32_t TextHeight(const TFont& Font, const std::string&) override { return -Font.Height; }
  void TextOut(TBitmap& Target, const TRect&, int32_t X, int32_t Y, const TFont& Font, const std::string& Text, bool,
               TColor) override {
    // Rows and columns stop at the target's edges. Inside each 6-wide cell only columns 1 to 4 get
    // ink, set to 0 (black). For "ab" at X = 0 that is columns 1–4 and 7–10.
    for (int32_t y = 0; y < -Font.Height && Y + y < Target.Height(); ++y)
      for (int32_t x = 0; x < 6 * static_cast<int32_t>(Text.size()) && X + x < Target.Width(); ++x)
        if (x % 6 >= 1 && x % 6 <= 4) std::fill_n(Target.ScanLine(Y + y) + 3 * (X + x), 3, 0);
  }
};

// Each test gets a fresh main window, an empty in-memory clipboard, the box rasterizer and
// scripted dialogs. Every dialog the form raises is answered from Dialogs, and every queued answer
// must be used by the end.
class PasteTest : public ::testing::Test {
 protected:
  // The memory backend is installed before the form exists, so nothing touches the system
  // clipboard and each test starts with it empty. The old rasterizer is kept for TearDown. The
  // size and position are fixed so that positions derived from the window, such as the overlay's
  // home and the text window's place, are the same each run.
  void SetUp() override {
    editor_fixtures::EnsureApplication();
    Clipboard().SetBackend(std::make_shared<TMemoryClipboardBackend>());
    FSavedRasterizer = GetTextRasterizer();
    SetTextRasterizer(std::make_shared<TBoxRasterizer>());
    Form = std::make_unique<TForm1>(nullptr, &Dialogs);
    Form->resize(640, 460);
    Form->move(40, 30);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  // The form goes before the rasterizer is restored, so it never outlives the box rasterizer it
  // was drawn with. The streamed front() is only evaluated when the check fails, so it is never
  // read from an empty queue.
  void TearDown() override {
    Form.reset();
    SetTextRasterizer(FSavedRasterizer);
    EXPECT_TRUE(Dialogs.Unanswered.empty()) << Dialogs.Unanswered.front();
  }

  // A picture larger than the view, as a document from a file.
  void OpenPicture(int32_t W = 800, int32_t H = 600) {
    const std::string path = Dir.File("doc.bmp");
    Gradient(W, H)->SaveToFile(path);
    ASSERT_TRUE(Form->OpenImageFile(path));
    QCoreApplication::processEvents();
  }
  // setValue clamps to each bar's range; the pending events let the picture move before the caller
  // reads positions.
  void Scroll(int X, int Y) {
    Form->ScrollBox1->horizontalScrollBar()->setValue(X);
    Form->ScrollBox1->verticalScrollBar()->setValue(Y);
    QCoreApplication::processEvents();
  }
  // Same const_cast need as in Clone: Assign takes a non-const pointer.
  void PutOnClipboard(const TBitmap& Picture) { Clipboard().Assign(const_cast<TBitmap*>(&Picture)); }

  // Drags the overlay with the left button by (DX, DY), as the user does.
  void DragOverlay(int DX, int DY) {
    // The grip (3, 2) is in the overlay's own coordinates. The events are sent synchronously, so
    // the overlay has moved when this returns.
    TForm5& overlay = *Form->Form5;
    const QPoint grip(3, 2);
    const QPoint start = overlay.mapToGlobal(grip);
    QMouseEvent press(QEvent::MouseButtonPress, grip, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&overlay, &press);
    for (int step = 1; step <= 2; ++step) {
      // Two steps, halfway then all the way, with integer halving: DX = 10 moves 5 then 10, and DY
      // = 5 moves 2 then 5.
      const QPoint global = start + QPoint(DX * step / 2, DY * step / 2);
      // The local position is mapped again for every event because the overlay moves under the
      // pointer.
      QMouseEvent move(QEvent::MouseMove, overlay.mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QCoreApplication::sendEvent(&overlay, &move);
    }
    const QPoint end = start + QPoint(DX, DY);
    QMouseEvent release(QEvent::MouseButtonRelease, overlay.mapFromGlobal(end), end, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&overlay, &release);
  }
  // A left press on the picture at (X, Y) of the picture.
  void PressPicture(int X, int Y) { Form->Image1MouseDown(pmbLeft, X, Y); Form->Image1MouseUp(pmbLeft, X, Y); }

  // Looks the action up by name on each call, so it reflects the enabled state at that moment.
  bool Enabled(const std::string& Name) { return Form->Action(Name)->isEnabled(); }
  std::string Status() { return Form->StatusPanel[1]->text().toStdString(); }
  std::string Caption() { return Form->windowTitle().toStdString(); }

  // Scratch folder holding doc.bmp; the Dialogs queue both answers the form's questions and
  // records the messages it shows.
  editor_fixtures::TScratchDir Dir;
  TScriptedDialogs Dialogs;
  std::unique_ptr<TForm1> Form;

 private:
  std::shared_ptr<TTextRasterizer> FSavedRasterizer;
};

// ---------------------------------------------------------------------------
// Paste.

TEST_F(PasteTest, PasteWithoutADocumentMakesTheClipboardPictureTheDocument) {
  // No document is open yet, so the paste opens the picture instead of floating it.
  PutOnClipboard(*Gradient(30, 20));
  Form->Action("Paste1")->trigger();
  ASSERT_NE(Form->Document.Image(), nullptr);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(30, 20)));
  EXPECT_EQ(Caption(), "るもら丸  クリップボード");
  EXPECT_EQ(Status(), "　貼り付け完了");
  EXPECT_TRUE(Form->FDocPath.empty());
  // An undo top of -1 with Undo off means the pasted picture starts with an empty undo ring, like
  // a freshly opened file.
  EXPECT_EQ(Form->Document.FUndoTop, -1);
  EXPECT_FALSE(Form->undoitem->isEnabled());
  EXPECT_FALSE(Form->Document.Modified);
  EXPECT_TRUE(Enabled("Copy1"));
  EXPECT_TRUE(Enabled("brplus"));
  EXPECT_FALSE(Form->Form5->isVisible());
  // A picture without a file: Save asks for a name.
  Dialogs.QueueCancel();
  Form->Action("Save1")->trigger();
  EXPECT_EQ(Dialogs.SaveRuns.size(), 1u);
}

TEST_F(PasteTest, PasteWithAnEmptyClipboardChangesNothing) {
  // SetUp's fresh backend holds nothing, so this is a paste from an empty clipboard.
  Form->Paste1Click();
  EXPECT_EQ(Form->Document.Image(), nullptr);
  EXPECT_EQ(Caption(), "るもら丸");
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(PasteTest, AClipboardPictureTheReadersRefuseIsReportedAndChangesNothing) {
  OpenPicture(40, 30);
  const auto before = Pixels(*Form->Document.Image());
  // A DIB announcing 30000 x 30000 pixels in a few bytes.
  std::vector<uint8_t> dib(40 + 12, 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 30000;
  h.biHeight = 30000;
  h.biPlanes = 1;
  h.biBitCount = 24;
  std::memcpy(dib.data(), &h, 40);
  // A new backend replaces SetUp's, holding only this CF_DIB entry.
  auto memory = std::make_shared<TMemoryClipboardBackend>();
  memory->SetData(CF_DIB, dib);
  Clipboard().SetBackend(memory);
  Form->Paste1Click();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  // rfind with position 0 only matches at the start, so this checks the message's first line and
  // lets the reader's own error text follow.
  EXPECT_EQ(Dialogs.Messages[0].Text.rfind("クリップボードの画像を貼り付けられません。\n", 0), 0u);
  EXPECT_EQ(Dialogs.Messages[0].Type, mtError);
  EXPECT_FALSE(Form->Floating.PastePending);
  EXPECT_FALSE(Form->Form5->isVisible());
  EXPECT_EQ(Pixels(*Form->Document.Image()), before);
}

TEST_F(PasteTest, APasteFloatsAtTheViewsTopLeftUntilTheNextPasteBlendsItWhereItStands) {
  OpenPicture();
  auto first = Patch(40, 30, 10, 200, 30);
  PutOnClipboard(*first);
  Form->Paste1Click();
  TForm5& overlay = *Form->Form5;
  ASSERT_TRUE(overlay.isVisible());
  EXPECT_TRUE(Form->Floating.PastePending);
  // An undragged paste sits at OverlayHome, the view's top-left.
  EXPECT_EQ(overlay.ScreenPos(), Form->OverlayHome());
  EXPECT_EQ(overlay.size(), QSize(40, 30));
  EXPECT_EQ(Status(), "　貼り付け完了");
  // While it floats: no image command and no undo; Paste stays.
  EXPECT_FALSE(Enabled("brplus"));
  EXPECT_FALSE(Enabled("Copy1"));
  EXPECT_FALSE(Form->undoitem->isEnabled());
  EXPECT_TRUE(Enabled("Paste1"));

  DragOverlay(10, 5);
  EXPECT_EQ(overlay.ScreenPos(), Point(Form->OverlayHome().X + 10, Form->OverlayHome().Y + 5));
  // The expected result is built before the second paste, while the document still holds only the
  // gradient.
  auto expected = Clone(*Form->Document.Image());
  AlphaBlendAt(*expected, *first, 255, 10, 5, false);

  auto second = Patch(20, 10, 250, 20, 20);
  PutOnClipboard(*second);
  // The second paste first commits the dragged overlay at (10, 5), which is the only undo step so
  // far (top 0).
  Form->Paste1Click();
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));
  // The new picture floats at the view's top-left; the first is in the ring.
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_EQ(overlay.ScreenPos(), Form->OverlayHome());
  EXPECT_EQ(overlay.size(), QSize(20, 10));
  EXPECT_EQ(Form->Document.FUndoTop, 0);
  EXPECT_TRUE(Form->Document.Modified);

  // A press on the picture commits the second, then Undo steps back twice.
  PressPicture(300, 300);
  AlphaBlendAt(*expected, *second, 255, 0, 0, false);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_TRUE(Enabled("brplus"));
  EXPECT_TRUE(Form->undoitem->isEnabled());
  // Two undos: one for each committed paste.
  Form->undoitemClick();
  Form->undoitemClick();
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(800, 600)));
}

TEST_F(PasteTest, TheCommitPositionFollowsTheScrolledViewAsAWindowAndAsALayer) {
  struct Case {
    const char* name;
    bool layer;
    QPoint scroll;
    TPoint lands;
  };
  // Where the patch should land is the scroll offset plus the drag: (100 + 10, 40 + 5) = (110,
  // 45).
  const Case cases[] = {{"window, unscrolled", false, QPoint(0, 0), Point(10, 5)},
                        {"window, scrolled", false, QPoint(100, 40), Point(110, 45)},
                        {"layer, unscrolled", true, QPoint(0, 0), Point(10, 5)},
                        {"layer, scrolled", true, QPoint(100, 40), Point(110, 45)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The overlay is rebuilt only when its mode differs, so both window and layer placement get
    // tested. The form keeps the new pointer.
    if (Form->Form5->AsLayer() != c.layer) {
      delete Form->Form5;
      Form->Form5 = new TForm5(*Form, c.layer);
    }
    OpenPicture();
    Scroll(c.scroll.x(), c.scroll.y());
    // This confirms the scroll took effect; clamping by a too-small range would fail here first.
    ASSERT_EQ(Form->Image1->pos(), -c.scroll);
    auto patch = Patch(16, 12, 0, 0, 250);
    PutOnClipboard(*patch);
    Form->Paste1Click();
    DragOverlay(10, 5);
    auto expected = Clone(*Form->Document.Image());
    AlphaBlendAt(*expected, *patch, 255, c.lands.X, c.lands.Y, false);
    // The press goes into the picture at the scrolled offset plus 300, inside what the view shows.
    PressPicture(c.scroll.x() + 300, c.scroll.y() + 300);
    EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));
  }
}

TEST_F(PasteTest, AlphaAndMaskChooseHowThePasteIsBlended) {
  struct Case {
    bool alpha;
    int spin;
    bool mask;
    int amount;  // of the commit and the overlay's transparency
  };
  // The amount follows the spin value only while alpha is on; otherwise it is 255. The mask flag
  // is passed through to the blend as it is.
  const Case cases[] = {{false, 40, false, 255}, {true, 40, false, 40}, {true, 200, true, 200}, {false, 0, true, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.alpha) + " " + std::to_string(c.spin) + " " + std::to_string(c.mask));
    OpenPicture(60, 40);
    Form->alphaBox->setChecked(c.alpha);
    Form->alphaspin->setValue(c.spin);
    Form->CheckBox1->setChecked(c.mask);
    auto patch = Patch(10, 8, 5, 5, 240);
    PutOnClipboard(*patch);
    Form->Paste1Click();
    EXPECT_EQ(Form->Form5->AlphaBlendValue(), c.amount);
    auto expected = Clone(*Form->Document.Image());
    AlphaBlendAt(*expected, *patch, c.amount, 0, 0, c.mask);
    // The clipboard still holds the patch, so this paste commits the first and floats it again.
    Form->Paste1Click();  // commits; the clipboard's patch floats again
    EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));
    // The second floating patch is dropped so the next case opens without one.
    Form->CancelFloating();
  }
}

TEST_F(PasteTest, TheAlphaControlsSetTheOverlaysTransparency) {
  OpenPicture(60, 40);
  PutOnClipboard(*Patch(10, 8, 1, 2, 3));
  Form->Paste1Click();
  EXPECT_EQ(Form->Form5->AlphaBlendValue(), 255);
  // With alpha off, changing the spin value alone leaves the overlay opaque.
  Form->alphaspin->setValue(90);  // alpha off: no change
  EXPECT_EQ(Form->Form5->AlphaBlendValue(), 255);
  Form->alphaBox->click();
  EXPECT_EQ(Form->Form5->AlphaBlendValue(), 90);
  Form->alphaspin->setValue(30);
  EXPECT_EQ(Form->Form5->AlphaBlendValue(), 30);
  TForm5& overlay = *Form->Form5;
  // A layer overlay keeps its transparency on its image; a window overlay keeps it on the window.
  // Both hold 30 / 255.
  EXPECT_DOUBLE_EQ(overlay.AsLayer() ? overlay.Image1->Opacity() : overlay.windowOpacity(), 30 / 255.0);
  Form->alphaBox->click();
  EXPECT_EQ(Form->Form5->AlphaBlendValue(), 255);
}

TEST_F(PasteTest, OpeningOrClosingDropsAFloatingPaste) {
  OpenPicture(60, 40);
  PutOnClipboard(*Patch(10, 8, 1, 2, 3));
  Form->Paste1Click();
  ASSERT_TRUE(Form->Floating.PastePending);
  OpenPicture(50, 50);
  EXPECT_FALSE(Form->Floating.PastePending);
  EXPECT_FALSE(Form->Form5->isVisible());
  EXPECT_TRUE(Enabled("brplus"));
  EXPECT_FALSE(Form->undoitem->isEnabled());
  // No stale overlay lands at the next press or paste.
  PressPicture(5, 5);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(50, 50)));

  Form->Paste1Click();
  ASSERT_TRUE(Form->Floating.PastePending);
  // Hiding the overlay directly, not through a commit or cancel, is enough to turn the commands
  // and Undo back on.
  Form->Form5->hide();  // hidden some other way: the commands and undo come back
  EXPECT_TRUE(Enabled("N34"));
  EXPECT_TRUE(Form->undoitem->isEnabled());
  // N34 asks whether to save; mrNo lets it close the document without saving.
  Dialogs.QueueMessageAnswer(mrNo);  // undo on asks the save question
  Form->N34Click();
  EXPECT_FALSE(Form->Floating.PastePending);
  EXPECT_EQ(Form->Document.Image(), nullptr);
  EXPECT_FALSE(Enabled("brplus"));
}

// ---------------------------------------------------------------------------
// Copy and cut.

TEST_F(PasteTest, CopyTakesTheSelectionWithoutItsFrame) {
  OpenPicture(60, 40);
  // With no selection, Copy takes the whole picture.
  Form->Copy1Click();
  EXPECT_EQ(Pixels(*ClipboardPicture()), Pixels(*Gradient(60, 40)));

  // The corners are inclusive: (5,4) to (24,13) covers 20 x 10 pixels.
  Form->Document.SetSelection(Point(5, 4), Point(24, 13));
  // The document's picture includes the drawn selection frame, captured here to check that it is
  // drawn again after the copy.
  const auto framed = Pixels(*Form->Document.Image());
  Form->Action("Copy1")->trigger();
  auto part = ClipboardPicture();
  ASSERT_EQ(part->Width(), 20);
  ASSERT_EQ(part->Height(), 10);
  auto expected = std::make_unique<TBitmap>();
  expected->SetPixelFormat(pf24bit);
  expected->SetSize(20, 10);
  // Equal-sized rectangles make this a plain copy; Rect's right and bottom are exclusive, hence 25
  // and 14.
  StretchBitmap(*expected, Rect(0, 0, 20, 10), *Gradient(60, 40), Rect(5, 4, 25, 14));
  EXPECT_EQ(Pixels(*part), Pixels(*expected));
  // The frame is drawn again where it was.
  EXPECT_EQ(Pixels(*Form->Document.Image()), framed);
  EXPECT_TRUE(Form->Document.FHasSelection);
  EXPECT_FALSE(Form->Document.Modified);
}

// Copy, Cut and Paste given from inside the progress reports of 輝度 + (as a
// click would arrive) are refused: the clipboard keeps its picture, nothing
// floats, and the picture, its selection and the one snapshot are the
// effect's alone.
TEST_F(PasteTest, ClipboardCommandsGivenWhileAnEffectWorksAreRefused) {
  OpenPicture(60, 40);
  Form->Document.SetSelection(Point(5, 4), Point(24, 13));
  Form->Action("brplus")->trigger();
  // One run of the effect gives the expected result; it is then undone and the selection set
  // again, so each command below starts from the same state.
  const auto expected = Pixels(*Form->Document.Image());
  Form->Action("undoitem")->trigger();
  Form->Document.SetSelection(Point(5, 4), Point(24, 13));

  const auto held = Patch(5, 5, 10, 20, 30);
  for (const char* command : {"Copy1", "Cut1", "Paste1"}) {
    SCOPED_TRACE(command);
    PutOnClipboard(*held);
    bool fired = false;
    // The queued call runs from the event loop, which the effect's progress reports turn while it
    // works, so the command arrives mid-effect.
    QMetaObject::invokeMethod(
        Form.get(),
        [&] {
          EXPECT_TRUE(Form->Document.Busy());
          Form->Action(command)->trigger();
          fired = true;
        },
        Qt::QueuedConnection);
    Form->Action("brplus")->trigger();
    // Without this the checks below would pass trivially, since the command would never have been
    // given.
    ASSERT_TRUE(fired);
    EXPECT_EQ(Pixels(*ClipboardPicture()), Pixels(*held));
    EXPECT_FALSE(Form->PastePending());
    EXPECT_FALSE(Form->Form5->Showing());
    EXPECT_EQ(Pixels(*Form->Document.Image()), expected);
    EXPECT_TRUE(Form->Document.FHasSelection);
    // Top 0: only the effect's snapshot is in the ring.
    EXPECT_EQ(Form->Document.FUndoTop, 0);
    Form->Action("undoitem")->trigger();
    EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(60, 40)));
    Form->Document.SetSelection(Point(5, 4), Point(24, 13));
  }
}

TEST_F(PasteTest, CutWhitensTheSelectionAndUndoBringsItBack) {
  OpenPicture(60, 40);
  // The corners are given in reverse; the cut still takes the same 20 x 10 area.
  Form->Document.SetSelection(Point(24, 13), Point(5, 4));
  Form->Action("Cut1")->trigger();
  EXPECT_EQ(ClipboardPicture()->Width(), 20);
  EXPECT_FALSE(Form->Document.FHasSelection);
  const TBitmap& b = *Form->Document.Image();
  const auto original = Gradient(60, 40);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      // Exclusive bounds matching the inclusive corners (5,4) to (24,13).
      const bool inside = x >= 5 && x < 25 && y >= 4 && y < 14;
      const uint8_t* p = b.ScanLine(y) + 3 * x;
      const uint8_t* g = original->ScanLine(y) + 3 * x;
      if (inside)
        EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
      else
        EXPECT_TRUE(std::equal(p, p + 3, g)) << x << "," << y;
    }
  EXPECT_TRUE(Form->Document.Modified);
  Form->undoitemClick();
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(60, 40)));
}

TEST_F(PasteTest, CutWithoutASelectionEmptiesTheEditorWithoutAsking) {
  OpenPicture(60, 40);
  // The applied effect leaves an undo step; the cut still asks nothing, and no answer is queued
  // for it.
  Form->Document.ApplyEffect(6);  // something to undo: still no question
  auto edited = Clone(*Form->Document.Image());
  Form->Cut1Click();
  EXPECT_EQ(Pixels(*ClipboardPicture()), Pixels(*edited));
  EXPECT_EQ(Form->Document.Image(), nullptr);
  EXPECT_FALSE(Form->Document.HasDocument());
  // The caption keeps its two separating blanks with an empty name after them.
  EXPECT_EQ(Caption(), "るもら丸  ");
  EXPECT_EQ(Status(), "");
  EXPECT_TRUE(Form->FDocPath.empty());
  EXPECT_FALSE(Enabled("Cut1"));
  EXPECT_FALSE(Form->undoitem->isEnabled());
  EXPECT_TRUE(Enabled("Paste1"));
  EXPECT_TRUE(Dialogs.Messages.empty());
  // What was cut comes back as the document.
  Form->Paste1Click();
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*edited));
}

// ---------------------------------------------------------------------------
// The text stamp.

TEST_F(PasteTest, ATextFloatsAndAPressOnThePictureStampsItsLetters) {
  OpenPicture();
  Form->FTextFont.Height = -9;
  Form->ToolButton59Click();
  TForm6& text = *Form->Form6;
  ASSERT_TRUE(text.isVisible());
  EXPECT_EQ(text.windowTitle().toStdString(), "文字列");
  EXPECT_EQ(text.Button1->text().toStdString(), "貼り付け");
  // The text window's place is derived from the main window's position and the scroll box's top.
  EXPECT_EQ(text.pos(), Form->pos() + QPoint(650, Form->ScrollBox1->y() + 52));

  // An empty text puts nothing afloat.
  text.Button1Click();  // an empty text renders nothing
  EXPECT_FALSE(Form->Floating.TextPending);
  text.Edit1->setText("ab");
  text.Button1->click();
  TForm5& overlay = *Form->Form5;
  ASSERT_TRUE(overlay.isVisible());
  EXPECT_FALSE(text.isVisible());
  EXPECT_TRUE(Form->Floating.TextPending);
  // "ab" is 12 wide in the box rasterizer, with 15 more for the overlay, and 9 rows for Height -9.
  EXPECT_EQ(overlay.size(), QSize(12 + 15, 9));
  EXPECT_FALSE(Enabled("brplus"));
  EXPECT_FALSE(Form->undoitem->isEnabled());
  // While a text floats Paste does nothing; while a paste floats the text
  // tool does nothing.
  PutOnClipboard(*Patch(5, 5, 1, 1, 1));
  // Refused: the text stays, and no paste is marked pending.
  Form->Paste1Click();
  EXPECT_FALSE(Form->Floating.PastePending);

  DragOverlay(10, 5);
  auto letters = std::make_unique<TBitmap>();
  RenderTextBitmap(*letters, Form->FTextFont, "ab");
  auto expected = Clone(*Form->Document.Image());
  // The letters are blended keyed at the drag offset (10, 5); the black-box rasterizer decides
  // which pixels are ink.
  AlphaBlendKeyedAt(*expected, *letters, 255, 10, 5);
  PressPicture(400, 400);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));
  EXPECT_FALSE(Form->Floating.TextPending);
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_EQ(Status(), "　貼り付け完了");
  // The text commit is one undo step, which the undo below removes.
  EXPECT_EQ(Form->Document.FUndoTop, 0);
  Form->undoitemClick();
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(800, 600)));

  Form->Paste1Click();
  ASSERT_TRUE(Form->Floating.PastePending);
  // While a paste floats, the text tool leaves its window hidden.
  Form->ToolButton59Click();
  EXPECT_FALSE(text.isVisible());
}

TEST_F(PasteTest, UpdatingAFloatingTextRebuildsItWhereItStands) {
  OpenPicture();
  Form->FTextFont.Height = -9;
  Form->ToolButton59Click();
  Form->Form6->Edit1->setText("ab");
  Form->Form6->Button1Click();
  DragOverlay(30, 20);
  // The dragged spot is kept to check that both rebuilds below stay there.
  const TPoint place = Form->Form5->ScreenPos();
  // The text window again, through the tool button as the user reaches it:
  // it stays enabled while the other document commands are off, and its
  // window's button now updates.
  EXPECT_FALSE(Enabled("brplus"));
  QToolButton* tool = Form->Button("ToolButton59");
  ASSERT_TRUE(tool);
  ASSERT_TRUE(tool->isEnabled());
  tool->click();
  ASSERT_TRUE(Form->Form6->isVisible());
  EXPECT_EQ(Form->Form6->Button1->text().toStdString(), "更新");
  // "abcd" is 24 wide, plus the overlay's 15.
  Form->Form6->Edit1->setText("abcd");
  Form->Form6->Button1->click();
  EXPECT_TRUE(Form->Form5->isVisible());
  EXPECT_EQ(Form->Form5->ScreenPos(), place);
  EXPECT_EQ(Form->Form5->size(), QSize(24 + 15, 9));
  // The flag is back off after the rebuild.
  EXPECT_FALSE(Form->Floating.KeepOverlayPosition);

  // A new font renders it again in place too.
  TFont bigger = Form->FTextFont;
  // Height -14 gives 14 rows; the width does not depend on the height in the box rasterizer.
  bigger.Height = -14;
  Dialogs.QueueFont(bigger);
  Form->Action("FontEdit1")->trigger();
  EXPECT_EQ(Form->FTextFont.Height, -14);
  EXPECT_EQ(Form->Form5->size(), QSize(24 + 15, 14));
  EXPECT_EQ(Form->Form5->ScreenPos(), place);
  // No frame pixels land with the text.
  auto letters = std::make_unique<TBitmap>();
  RenderTextBitmap(*letters, Form->FTextFont, "abcd");
  auto expected = Clone(*Form->Document.Image());
  // The commit spot is derived from the overlay's screen place and the picture's origin, the way
  // the form computes it.
  const TPoint at = OverlayCommitPosition(place, Form->PictureOrigin());
  AlphaBlendKeyedAt(*expected, *letters, 255, at.X, at.Y);
  PressPicture(500, 500);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*expected));

  // A cancelled font dialog keeps the font.
  Dialogs.QueueFontCancel();
  // The cancel queued above is used here, and the font keeps its height of -14.
  Form->FontEdit1Execute();
  EXPECT_EQ(Form->FTextFont.Height, -14);
}

}  // namespace
