// The corrected view on the clipboard and the printer, the print layout,
// and page files copied into the copy folder.
#include "viewer/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/codecs/raster.h"
#include "tests/viewer/viewer_fixtures.h"

using namespace viewer_fixtures;

namespace {

TCorrectionChecks Checked(std::initializer_list<int32_t> Items) {
  TCorrectionChecks c;
  for (int32_t i : Items) c.Checked[static_cast<size_t>(i)] = true;
  return c;
}

// The picture the corrections make of View: the chain run on a copy.
std::vector<uint8_t> ChainOf(const TBitmap& View, const TCorrectionChecks& Checks) {
  TBitmap copy;
  copy.Assign(const_cast<TBitmap*>(&View));
  ApplyCorrectionChain(copy, Checks);
  return Pixels(copy);
}

std::string Content(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

TEST(PrintLayout, ThePictureFillsThePageAcrossOneSideAndIsCentredOnTheOther) {
  struct Case {
    TRect Clip;
    int32_t W, H;
    TRect Expected;
  };
  const Case cases[] = {
      // r = 64, q = 90: the width is filled, y0 = (4800 - 3400) / 2.
      {Rect(0, 0, 6800, 4800), 2000, 1000, Rect(0, 700, 6800, 4100)},
      // A portrait picture on a portrait page: r = 192, q = 181, so the
      // height is filled: nw = 6800 x 128 / 192 = 4533, x0 = 133.
      {Rect(0, 0, 4800, 6800), 1000, 1500, Rect(133, 0, 4667, 6800)},
      {Rect(0, 0, 4800, 6800), 1000, 2000, Rect(700, 0, 4100, 6800)},
      // The page's own offset is kept.
      {Rect(100, 50, 6900, 4850), 2000, 1000, Rect(100, 750, 6900, 4150)},
      // A square picture on a square page fills it.
      {Rect(0, 0, 3000, 3000), 10, 10, Rect(0, 0, 3000, 3000)},
      // No area: nothing.
      {Rect(0, 0, 0, 4800), 2000, 1000, TRect{}},
      {Rect(0, 0, 6800, 4800), 0, 1000, TRect{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrintTargetRect(c.Clip, c.W, c.H), c.Expected) << c.W << " x " << c.H << " on " << c.Clip.Right;
}

TEST(PrintLayout, PicturesWiderThanHighPrintLandscape) {
  EXPECT_EQ(PrintOrientation(2000, 1000), poLandscape);
  EXPECT_EQ(PrintOrientation(1000, 1000), poPortrait);
  EXPECT_EQ(PrintOrientation(999, 1000), poPortrait);
}

struct PrintTest : ::testing::Test {
  void SetUp() override {
    backend = std::make_shared<TRecordingPrinterBackend>();
    printer = std::make_unique<TPrinter>(backend);
  }
  std::shared_ptr<TRecordingPrinterBackend> backend;
  std::unique_ptr<TPrinter> printer;
};

TEST_F(PrintTest, TheCorrectedViewGoesOnOneLandscapePage) {
  const auto view = Picture(200, 100, 3);
  const TCorrectionChecks checks = Checked({ciBrigh, ciN12});
  const std::vector<uint8_t> before = Pixels(*view);
  PrintView(*view, checks, *printer);
  ASSERT_EQ(backend->Jobs.size(), 1u);
  const auto& job = backend->Jobs[0];
  EXPECT_EQ(job.Title, "Marvane印刷");
  EXPECT_EQ(job.Copies, 1);
  EXPECT_EQ(job.Orientation, poLandscape);
  EXPECT_TRUE(job.Ended);
  ASSERT_EQ(job.Draws.size(), 1u);
  // The fake's landscape page is 6800 x 4800.
  EXPECT_EQ(job.Draws[0].Rect, Rect(0, 700, 6800, 4100));
  EXPECT_EQ(Pixels(*job.Draws[0].Copy), ChainOf(*view, checks));
  EXPECT_EQ(Pixels(*view), before);  // the view itself is never corrected
}

TEST_F(PrintTest, NoPrinterRaisesAndAnEmptyViewPrintsNothing) {
  TBitmap empty;
  PrintView(empty, {}, *printer);
  EXPECT_TRUE(backend->Jobs.empty());
  backend->IsAvailable = false;
  EXPECT_THROW(PrintView(*Picture(20, 30, 1), {}, *printer), EPrinter);
  backend->IsAvailable = true;
  backend->RefuseBeginDoc = true;
  EXPECT_THROW(PrintView(*Picture(20, 30, 1), {}, *printer), EPrinter);
  EXPECT_FALSE(printer->Printing());
}

TEST(CorrectedCopy, EqualsTheChainOnACopyAlsoInAStaleSpareStore) {
  const auto view = Picture(37, 21, 5);  // rows with padding
  const TCorrectionChecks checks = Checked({ciGray, ciShar});
  // A spare of the same size whose pixels are anything but the view's.
  auto stale = Picture(37, 21, 99);
  HandBackBitmap(std::move(stale));
  const std::unique_ptr<TBitmap> copy = CorrectedCopy(*view, checks);
  EXPECT_EQ(copy->PixelFormat(), pf24bit);
  EXPECT_EQ(Pixels(*copy), ChainOf(*view, checks));
  // A view of another format goes through a 24-bit copy.
  TBitmap grey;
  grey.Assign(view.get());
  grey.SetPixelFormat(pf32bit);
  EXPECT_EQ(Pixels(*CorrectedCopy(grey, {})), Pixels(*view));
}

TEST(CopyFolder, APageFileIsCopiedUnderItsOwnNameReplacingAnOldCopy) {
  TScratchDir book, copies;
  const std::string page = book.File("p 01.jpg");
  Write(page, "page bytes");
  Write(copies.File("p 01.jpg"), "an old copy that is longer");
  EXPECT_EQ(CopyPageToFolder(page, copies.Path()), "");
  EXPECT_EQ(Content(copies.File("p 01.jpg")), "page bytes");
  // With or without a trailing '/', and nothing else is left behind.
  EXPECT_EQ(CopyPageToFolder(page, copies.Path() + "/"), "");
  EXPECT_EQ(copies.Names(), std::vector<std::string>{"p 01.jpg"});
}

TEST(CopyFolder, AFailedCopyIsReportedAndDestroysNothing) {
  TScratchDir book, copies;
  const std::string page = book.File("p.jpg");
  Write(page, "the page");

  // The copy folder is the book's own folder: the page is not copied onto
  // itself (which would empty it).
  EXPECT_NE(CopyPageToFolder(page, book.Path()), "");
  EXPECT_EQ(Content(page), "the page");
  EXPECT_EQ(book.Names(), std::vector<std::string>{"p.jpg"});

  // A page that has gone.
  EXPECT_NE(CopyPageToFolder(book.File("gone.jpg"), copies.Path()), "");
  // A copy folder that cannot be written keeps its old copy.
  if (geteuid() != 0) {
    Write(copies.File("p.jpg"), "old copy");
    chmod(copies.Path().c_str(), 0555);
    EXPECT_NE(CopyPageToFolder(page, copies.Path()), "");
    chmod(copies.Path().c_str(), 0755);
    EXPECT_EQ(Content(copies.File("p.jpg")), "old copy");
  }
}

TEST(CopyFolder, TheNoticeNamesTheSideOrTheFailure) {
  EXPECT_EQ(CopyNotice(TCopySide::Single, true), "　　コピー完了");
  EXPECT_EQ(CopyNotice(TCopySide::Right, true), "　　右画像コピー完了");
  EXPECT_EQ(CopyNotice(TCopySide::Left, true), "　　左画像コピー完了");
  for (TCopySide side : {TCopySide::Single, TCopySide::Right, TCopySide::Left})
    EXPECT_EQ(CopyNotice(side, false), "　　コピー失敗");
}

}  // namespace
