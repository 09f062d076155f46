// The page cache: the ring's layout for books of every size, steps and jumps
// that decode nothing or only what they must, idle decoding and its abort,
// and pages that cannot be decoded (damaged, empty, without a decoder any
// more, or too large for the memory left).
#include "viewer/cashe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/codecs/codecs.h"
#include "tests/common/fifo_guard.h"
#include "tests/common/memory_limit.h"
#include "tests/viewer/viewer_fixtures.h"

using namespace viewer_fixtures;

namespace {

std::vector<std::string> Book(int32_t N) {
  std::vector<std::string> pages;
  for (int32_t i = 0; i < N; ++i) pages.push_back("/book/p" + std::to_string(i) + "_4x6.pg");
  return pages;
}

int32_t Wrap(int32_t I, int32_t N) { return ((I % N) + N) % N; }

// Checks the ring against its layout rule around the cache's current page.
void ExpectRingLayout(const TCashearray& c, int32_t N) {
  const int32_t S = std::min(N, 6);
  ASSERT_EQ(c.SlotCount(), S);
  const int32_t s = c.CurrentSlot();
  const int32_t p = c.CurrentIndex();
  ASSERT_GE(s, 0);
  if (N == 1) {
    EXPECT_EQ(c.SecondSlot(), -1);
    EXPECT_EQ(c.Slot(0).Index(), 0);
    return;
  }
  EXPECT_EQ(c.SecondSlot(), Wrap(s + 1, S));
  const int32_t lo = N >= 7 ? -2 : 0;
  for (int32_t k = lo; k < lo + S; ++k) {
    const TCashe& slot = c.Slot(Wrap(s + k, S));
    EXPECT_EQ(slot.Index(), Wrap(p + k, N)) << "slot offset " << k;
    EXPECT_EQ(slot.GetFileName(), c.Pages()[static_cast<size_t>(Wrap(p + k, N))]);
  }
}

struct CasheTest : ::testing::Test {
  void SetUp() override {
    RegisterCountedPages();
    Decodes().clear();
  }
};

TEST_F(CasheTest, FillLaysTheRingOutAroundTheStartAndDecodesEverySlot) {
  const struct {
    int32_t N, Start;
    std::vector<int32_t> SlotPages;
    int32_t CurrentSlot, SecondSlot;
  } cases[] = {
      {1, 0, {0}, 0, -1},
      {2, 1, {1, 0}, 0, 1},
      {6, 4, {4, 5, 0, 1, 2, 3}, 0, 1},
      {7, 0, {5, 6, 0, 1, 2, 3}, 2, 3},
      {10, 9, {7, 8, 9, 0, 1, 2}, 2, 3},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE("N = " + std::to_string(t.N));
    Decodes().clear();
    TCashearray c;
    c.Fill(Book(t.N), t.Start);
    ASSERT_EQ(c.SlotCount(), static_cast<int32_t>(t.SlotPages.size()));
    for (int32_t i = 0; i < c.SlotCount(); ++i) EXPECT_EQ(c.Slot(i).Index(), t.SlotPages[static_cast<size_t>(i)]);
    EXPECT_EQ(c.CurrentSlot(), t.CurrentSlot);
    EXPECT_EQ(c.SecondSlot(), t.SecondSlot);
    EXPECT_FALSE(c.AnyUnloaded());
    EXPECT_EQ(Decodes().size(), t.SlotPages.size());
  }
}

// The ring Fill makes, with nothing decoded; each fill step decodes one
// slot in Fill's order, whatever the size of the book, until none is left.
TEST_F(CasheTest, ArrangeLaysTheRingOutAsFillAndFillStepsDecodeInFillsOrder) {
  const struct {
    int32_t N, Start;
    std::vector<int32_t> Order;  // pages, as Fill decodes them
  } cases[] = {{1, 0, {0}}, {3, 2, {2, 0, 1}}, {7, 0, {0, 1, 2, 3, 6, 5}}, {10, 9, {9, 0, 1, 2, 8, 7}}};
  for (const auto& t : cases) {
    SCOPED_TRACE("N = " + std::to_string(t.N));
    TCashearray filled, arranged;
    filled.Fill(Book(t.N), t.Start);
    Decodes().clear();
    arranged.Arrange(Book(t.N), t.Start);
    EXPECT_TRUE(Decodes().empty());
    ExpectRingLayout(arranged, t.N);
    EXPECT_EQ(arranged.CurrentSlot(), filled.CurrentSlot());
    EXPECT_EQ(arranged.SecondSlot(), filled.SecondSlot());
    for (int32_t i = 0; i < filled.SlotCount(); ++i) EXPECT_EQ(arranged.Slot(i).Index(), filled.Slot(i).Index());
    arranged.FAbort = 1;
    EXPECT_FALSE(arranged.FillStep());
    arranged.FAbort = 0;
    while (arranged.FillStep()) {
    }
    EXPECT_FALSE(arranged.AnyUnloaded());
    std::vector<std::string> expected;
    for (int32_t p : t.Order) expected.push_back(Book(t.N)[static_cast<size_t>(p)]);
    EXPECT_EQ(Decodes(), expected);
  }
}

// A page's size without its decode: the header's while the slot is not
// loaded (read once), the bitmap's once it is; nothing outside the ring. A
// page decoded elsewhere goes into its slot without a decode.
TEST_F(CasheTest, KnownPageSizesComeFromTheHeaderAndOfferedPagesAreTaken) {
  TCashearray c;
  c.Arrange(Book(10), 0);
  Headers().clear();
  bool fromHeader = false;
  EXPECT_EQ(c.KnownPageSize(1, fromHeader), Point(4, 6));
  EXPECT_TRUE(fromHeader);
  EXPECT_EQ(c.KnownPageSize(1, fromHeader), Point(4, 6));
  EXPECT_EQ(Headers().size(), 1u);
  EXPECT_TRUE(Decodes().empty());
  EXPECT_EQ(c.KnownPageSize(5, fromHeader), Point(0, 0));  // outside the ring
  EXPECT_FALSE(fromHeader);
  c.PageSize(1);
  EXPECT_EQ(c.KnownPageSize(1, fromHeader), Point(4, 6));
  EXPECT_FALSE(fromHeader);
  EXPECT_EQ(Decodes().size(), 1u);

  TDecodedPage page = DecodePage(Book(10)[2]);
  Decodes().clear();
  EXPECT_FALSE(c.Offer(TDecodedPage{"/book/elsewhere.pg", page.Bitmap, "", 0}));
  EXPECT_TRUE(c.Offer(page));
  EXPECT_FALSE(c.Offer(page));  // loaded already
  EXPECT_EQ(c.SlotBitmap(c.FindSlot(2)), page.Bitmap);
  EXPECT_TRUE(Decodes().empty());
}

TEST_F(CasheTest, OneStepInALargeBookResetsTheNewPageAndTheTrailingOne) {
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    TCashearray c;
    c.Fill(Book(10), 4);
    Decodes().clear();
    if (forward)
      c.StepForward(true);
    else
      c.StepBackward(true);
    ExpectRingLayout(c, 10);
    EXPECT_TRUE(Decodes().empty());  // a step decodes nothing
    const int32_t p = c.CurrentIndex();
    EXPECT_EQ(p, forward ? 5 : 3);
    std::vector<int32_t> unloaded;
    for (int32_t i = 0; i < 6; ++i)
      if (c.Slot(i).IsUnloaded()) unloaded.push_back(c.Slot(i).Index());
    std::sort(unloaded.begin(), unloaded.end());
    // c + 3 and c - 2 both times: one is new, the other is reset though kept.
    EXPECT_EQ(unloaded, (std::vector<int32_t>{p - 2, p + 3}));
  }
}

// One of the cache's moves, drawn at random: a step either way, as one
// page or two, or a jump to any page of the N-page book.
void RandomMove(TCashearray& c, std::mt19937& rng, int32_t n) {
  switch (rng() % 5) {
    case 0: c.StepForward(true); break;
    case 1: c.StepForward(false); break;
    case 2: c.StepBackward(true); break;
    case 3: c.StepBackward(false); break;
    default: c.Jump(static_cast<int32_t>(rng() % n)); break;
  }
}

TEST_F(CasheTest, BooksOfSixPagesOrFewerNeverDecodeAgainAfterFill) {
  for (const int32_t n : {2, 3, 4, 5, 6}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    TCashearray c;
    c.Fill(Book(n), 0);
    Decodes().clear();
    std::mt19937 rng(n);
    for (int32_t i = 0; i < 40; ++i) {
      RandomMove(c, rng, n);
      ExpectRingLayout(c, n);
      TBitmap b;
      c.GetCurrentBitmap(b);
      c.GetSecondBitmap(b);
    }
    EXPECT_TRUE(Decodes().empty());
  }
}

TEST_F(CasheTest, TwoPageBookSecondSlotIsTheOtherSlotAfterAStepBack) {
  TCashearray c;
  c.Fill(Book(2), 0);
  c.StepBackward(true);
  EXPECT_EQ(c.CurrentIndex(), 1);
  EXPECT_NE(c.SecondSlot(), c.CurrentSlot());
  EXPECT_EQ(c.Slot(c.SecondSlot()).Index(), 0);
}

TEST_F(CasheTest, OnePageBookIgnoresStepsAndJumps) {
  TCashearray c;
  c.Fill(Book(1), 0);
  c.StepForward(false);
  c.StepBackward(true);
  c.Jump(0);
  EXPECT_EQ(c.CurrentSlot(), 0);
  EXPECT_EQ(c.SecondSlot(), -1);
  EXPECT_EQ(Decodes().size(), 1u);
}

TEST_F(CasheTest, RandomStepsAndJumpsKeepTheRingLayoutInLargeBooks) {
  for (const int32_t n : {7, 8, 13}) {
    TCashearray c;
    c.Fill(Book(n), 0);
    std::mt19937 rng(n);
    for (int32_t i = 0; i < 200; ++i) {
      RandomMove(c, rng, n);
      ExpectRingLayout(c, n);
      if (HasFailure()) return;
    }
  }
}

TEST_F(CasheTest, JumpReusesDecodedPagesAndDecodesOnlyCurrentAndSecond) {
  TCashearray c;
  c.Fill(Book(10), 0);  // pages 8, 9, 0, 1, 2, 3 decoded
  Decodes().clear();
  c.Jump(2);  // window 0 .. 5: 0 to 3 were decoded before
  ExpectRingLayout(c, 10);
  EXPECT_TRUE(Decodes().empty());
  EXPECT_FALSE(c.Slot(c.CurrentSlot()).IsUnloaded());
  EXPECT_TRUE(c.Slot(c.FindSlot(4)).IsUnloaded());
  EXPECT_TRUE(c.Slot(c.FindSlot(5)).IsUnloaded());

  c.Jump(7);  // window 5 .. 10: only page 0 was decoded before
  EXPECT_EQ(Decodes(), (std::vector<std::string>{Book(10)[7], Book(10)[8]}));
  EXPECT_FALSE(c.Slot(c.FindSlot(0)).IsUnloaded());
  for (const int32_t page : {5, 6, 9}) EXPECT_TRUE(c.Slot(c.FindSlot(page)).IsUnloaded()) << page;

  // For a single view the second page is left to its first use.
  Decodes().clear();
  c.Jump(3, TJumpDecode::Current);  // window 1 .. 6: 5 and 6 kept, 3 and 4 new
  EXPECT_EQ(Decodes(), (std::vector<std::string>{Book(10)[3]}));
  EXPECT_TRUE(c.Slot(c.SecondSlot()).IsUnloaded());
  EXPECT_EQ(c.SecondPageSize(), Point(4, 6));
  EXPECT_EQ(Decodes().size(), 2u);
  ExpectRingLayout(c, 10);
}

TEST_F(CasheTest, IdleFillWalksInTheDirectionOfTravelAndStopsOnAbort) {
  TCashearray c;
  c.Fill(Book(10), 0);
  EXPECT_FALSE(c.IdleFill(true));  // all loaded: nothing to do
  c.Jump(5);                       // window 3 .. 8: 4 and 7 left unloaded
  Decodes().clear();
  c.FAbort = 1;
  EXPECT_FALSE(c.IdleFill(false));  // the slot in hand (page 4), then the flag
  EXPECT_EQ(Decodes(), (std::vector<std::string>{Book(10)[4]}));
  c.FAbort = 0;
  Decodes().clear();
  EXPECT_TRUE(c.IdleFill(false));
  EXPECT_EQ(Decodes(), (std::vector<std::string>{Book(10)[7]}));
  EXPECT_FALSE(c.AnyUnloaded());

  c.Jump(0);  // window 8 .. 3: 2 and 9 left unloaded
  Decodes().clear();
  EXPECT_TRUE(c.IdleFill(true));  // forward: ahead first, then behind
  EXPECT_EQ(Decodes(), (std::vector<std::string>{Book(10)[2], Book(10)[9]}));

  TCashearray small;
  small.Fill(Book(5), 0);
  small.StepForward(true);
  EXPECT_FALSE(small.IdleFill(true));  // rings under six slots are never idle-filled
}

TEST_F(CasheTest, IdleFillStepDecodesOneSlotAlongTheSameWalk) {
  const auto pages = Book(10);
  const struct {
    int32_t Jump;
    bool Forward;
    std::vector<int32_t> Order;  // pages decoded, one a step
  } cases[] = {
      {5, false, {4, 7}},  // window 3 .. 8 after leaving 0: behind first
      {5, true, {7, 4}},   // ahead first
      {0, true, {2, 9}},
  };
  for (const auto& t : cases) {
    TCashearray c;
    c.Fill(pages, t.Jump == 0 ? 5 : 0);
    c.Jump(t.Jump);
    c.FAbort = 0;
    Decodes().clear();
    std::vector<std::string> expected;
    for (int32_t p : t.Order) {
      EXPECT_TRUE(c.IdleFillStep(t.Forward));
      expected.push_back(pages[static_cast<size_t>(p)]);
      EXPECT_EQ(Decodes(), expected) << t.Jump;
    }
    EXPECT_FALSE(c.IdleFillStep(t.Forward));  // nothing left
    EXPECT_EQ(Decodes(), expected);
    EXPECT_FALSE(c.AnyUnloaded());
  }
  TCashearray c;
  c.Fill(pages, 0);
  c.Jump(5);
  c.FAbort = 1;  // a page operation under way: no step at all
  Decodes().clear();
  EXPECT_FALSE(c.IdleFillStep(true));
  EXPECT_TRUE(Decodes().empty());
  TCashearray small;
  small.Fill(Book(5), 0);
  small.FAbort = 0;
  EXPECT_FALSE(small.IdleFillStep(true));
}

TEST_F(CasheTest, GettersDecodeOnFirstUseAndMissingPagesGiveNothing) {
  TCashearray c;
  c.Fill(Book(10), 0);
  c.StepForward(true);  // page 4 is new and unloaded
  Decodes().clear();
  EXPECT_EQ(c.PageSize(4), Point(4, 6));
  EXPECT_EQ(Decodes().size(), 1u);
  EXPECT_EQ(c.PageSize(7), Point(0, 0));  // outside the ring: nothing decoded
  EXPECT_EQ(Decodes().size(), 1u);
  TBitmap target;
  target.SetSize(3, 3);
  c.GetSlotBitmap(6, target);
  c.GetSlotBitmap(-1, target);
  EXPECT_EQ(target.Width(), 3);  // no such slot: left as it is
  c.GetSlotBitmap(c.FindSlot(1), target);
  EXPECT_EQ(target.Width(), 4);
}

TEST_F(CasheTest, APageThatCannotBeDecodedIsLoadedEmptyOnceWithItsError) {
  auto pages = Book(8);
  pages[1] = "/book/p1bad.pg";
  TCashearray c;
  EXPECT_NO_THROW(c.Fill(pages, 0));
  const int32_t slot = c.FindSlot(1);
  EXPECT_FALSE(c.Slot(slot).IsUnloaded());
  EXPECT_EQ(c.PageSize(1), Point(0, 0));
  EXPECT_NE(c.PageError(1).find("damaged page"), std::string::npos);
  EXPECT_EQ(c.PageError(0), "");
  Decodes().clear();
  for (int32_t i = 0; i < 3; ++i) {
    c.IdleFill(true);
    c.SecondPageSize();
  }
  EXPECT_TRUE(std::none_of(Decodes().begin(), Decodes().end(),
                           [](const std::string& s) { return s.find("bad") != std::string::npos; }));
}

// Pages that decode to nothing are failed pages with the reason, as damaged
// ones are: a BMP of width 0 read through the registry, a class that gives
// an empty picture (a plug-in class whose plug-ins are gone), and an
// extension whose class is no longer registered (the plug-in folder
// changed). Nothing raises; pages decoded before keep their pictures.
TEST_F(CasheTest, PagesThatDecodeToNothingOrLostTheirDecoderAreFailedPages) {
  RegisterPictureFormats();
  TScratchDir dir;
  const std::string blank = dir.File("blank.bmp");
  {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(0, 10);
    b.SaveToFile(blank);
  }
  static const TGraphicClass lost{"TLostDecoder", [] { return std::unique_ptr<TGraphic>(new TCountedPage); }};
  TPicture::RegisterFileFormat(".lost", "pages whose decoder goes away", &lost);
  std::vector<std::string> pages = Book(8);
  pages[1] = blank;
  pages[2] = "/book/p2_0x10.pg";
  for (int i = 4; i < 8; ++i) pages[static_cast<size_t>(i)] = "/book/p" + std::to_string(i) + "_4x6.lost";
  TCashearray c;
  c.Fill(pages, 0);
  for (const int32_t page : {1, 2}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(c.PageSize(page), Point(0, 0));
    EXPECT_EQ(c.PageError(page), pages[static_cast<size_t>(page)] + ": The file holds no picture");
  }
  // Pages 6 and 7 were decoded while their class was there.
  EXPECT_EQ(c.PageSize(6), Point(4, 6));

  TPicture::UnregisterGraphicClass(&lost);
  EXPECT_NO_THROW(c.Jump(4));
  EXPECT_NO_THROW(c.IdleFill(true));
  EXPECT_EQ(c.PageSize(6), Point(4, 6));
  EXPECT_EQ(c.PageSize(7), Point(4, 6));
  for (const int32_t page : {4, 5}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(c.PageSize(page), Point(0, 0));
    EXPECT_NE(c.PageError(page).find("Unknown picture file extension"), std::string::npos) << c.PageError(page);
  }
}

// A page whose file has become a named pipe since the book was listed is a
// failed page at once (its guard frees a decode that would wait on it for
// ever); the other pages read as before.
TEST_F(CasheTest, APageThatIsANamedPipeIsAFailedPageAtOnce) {
  RegisterPictureFormats();
  TScratchDir dir;
  const TFifoGuard pipe(dir.File("p1.jpg"));
  ASSERT_TRUE(pipe.Made());
  std::vector<std::string> pages = Book(8);
  pages[1] = pipe.Path();
  TCashearray c;
  c.Fill(pages, 0);
  EXPECT_EQ(c.PageSize(1), Point(0, 0));
  EXPECT_EQ(c.PageError(1), pipe.Path() + ": not a picture file (not a regular file)");
  EXPECT_EQ(c.PageSize(2), Point(4, 6));
  EXPECT_FALSE(pipe.Released()) << "the decode waited on the pipe";
}

// A page too large for the memory left (a child process with 512 MB of
// address space to spare; the page would take 768 MB) is a failed page that
// says so; the rest of the book reads and turns as before.
TEST_F(CasheTest, APageThatCannotHaveTheMemoryIsAFailedPageAndTheBookStays) {
  if (!LimitedRunsWork()) GTEST_SKIP() << "no address-space limit under the sanitizers";
  const TLimitedRun run = RunWithAddressSpaceLimit(kTestAddressSpaceLimit, [] {
    std::vector<std::string> pages = Book(8);
    pages[2] = "/book/p2_16384x16384.pg";
    TCashearray c;
    c.Fill(pages, 0);
    std::string out;
    if (c.PageSize(2) != Point(0, 0) || c.PageError(2) != pages[2] + ": Out of memory")
      out += "page 2: " + c.PageError(2) + "; ";
    for (const int32_t page : {0, 1, 3, 7})
      if (c.PageSize(page) != Point(4, 6)) out += "page " + std::to_string(page) + " lost; ";
    c.StepForward(true);
    c.IdleFill(true);
    if (c.CurrentIndex() != 1 || c.PageSize(4) != Point(4, 6)) out += "the ring did not turn; ";
    return out.empty() ? std::string("as it was") : out;
  });
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.Output, "as it was");
}

TEST(CasheSlotTest, SetFileKeepsALoadedSlotUnlessForcedOrRenamed) {
  RegisterCountedPages();
  TCashe slot;
  EXPECT_FALSE(slot.Load());  // no file yet
  slot.SetFile(3, "/a/x_2x2.pg", false);
  ASSERT_TRUE(slot.Load());
  slot.SetFile(9, "/a/x_2x2.pg", false);
  EXPECT_FALSE(slot.IsUnloaded());
  EXPECT_EQ(slot.Index(), 3);  // not even the index changes
  slot.SetFile(9, "/a/x_2x2.pg", true);
  EXPECT_TRUE(slot.IsUnloaded());
  EXPECT_EQ(slot.Index(), 9);

  TCashe other;
  other.SetFile(1, "/a/y_3x3.pg", true);
  other.Load();
  slot.SetFile(1, "/a/y_3x3.pg", true);
  EXPECT_TRUE(slot.TakeFrom(other));
  TBitmap b;
  slot.GetBitmap(b);
  EXPECT_EQ(b.Width(), 3);
  slot.SetFile(1, "/a/z_3x3.pg", true);
  EXPECT_FALSE(slot.TakeFrom(other));  // another file: dropped, unloaded
  EXPECT_TRUE(slot.IsUnloaded());
}

// The slot takes the decoded picture out of the picture object instead of
// copying it: what it holds must be exactly what an assignment would give,
// format and colour table included, for the platform bitmap and for the
// picture-file classes.
TEST(CasheSlotTest, LoadHoldsThePictureAsAnAssignmentFromTheRegistryWould) {
  RegisterPictureFormats();
  TScratchDir dir;
  TBitmap grey;
  grey.SetPixelFormat(pf8bit);
  grey.SetSize(7, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) grey.ScanLine(y)[x] = static_cast<uint8_t>(30 * x + 7 * y);
  grey.SaveToFile(dir.File("grey.bmp"));
  TJPEGImage jpeg;
  jpeg.Assign(Picture(33, 17, 3).get());
  jpeg.SaveToFile(dir.File("photo.jpg"));
  for (const std::string name : {"grey.bmp", "photo.jpg"}) {
    SCOPED_TRACE(name);
    TPicture picture;
    picture.LoadFromFile(dir.File(name));
    TBitmap expected;
    expected.Assign(picture.Graphic());
    TCashe slot;
    slot.SetFile(0, dir.File(name), true);
    ASSERT_TRUE(slot.Load());
    const TBitmap& held = *slot.SharedBitmap();
    EXPECT_EQ(held.PixelFormat(), expected.PixelFormat());
    ASSERT_EQ(held.ColorTableLength(), expected.ColorTableLength());
    EXPECT_TRUE(std::equal(held.ColorTable(), held.ColorTable() + held.ColorTableLength(), expected.ColorTable()));
    ASSERT_EQ(held.Width(), expected.Width());
    ASSERT_EQ(held.Height(), expected.Height());
    const size_t bytes = static_cast<size_t>(BytesPerScanline(held.Width(), PixelFormatBits(held.PixelFormat())));
    for (int32_t y = 0; y < held.Height(); ++y)
      EXPECT_TRUE(std::equal(held.ScanLine(y), held.ScanLine(y) + bytes, expected.ScanLine(y))) << "row " << y;
  }
}

}  // namespace
