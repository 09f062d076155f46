// The book: which files are pages, the spread rule, turning and jumping with
// wrap-around, the status panels, refused re-entry, pages that cannot be
// decoded, and a random walk over the commands checking that the view is
// always the composition of the current pages.
#include "viewer/pagelist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <random>

#include "platform/codecs/codecs.h"
#include "platform/text.h"
#include "tests/viewer/viewer_fixtures.h"

using namespace viewer_fixtures;

namespace {

class TFakeShell : public TBookShell {
 public:
  void SetStatusPanel(int32_t Index, const std::string& Text) override { Panels[Index == 1 ? 1 : 0] = Text; }
  std::string StatusLabel() const override { return Label; }
  void SetStatusLabel(const std::string& Text) override { Label = Text; }
  void ProcessMessages() override {
    if (OnMessages) OnMessages();
  }
  void ShowView(const std::shared_ptr<const TBitmap>& Display) override {
    Shown = Display;
    ++Shows;
  }
  void AddRecentFolder(const std::string& Folder) override { Recent.push_back(Folder); }

  std::string Panels[2];
  std::string Label;
  std::shared_ptr<const TBitmap> Shown;
  int Shows = 0;
  std::vector<std::string> Recent;
  std::function<void()> OnMessages;
};

// A folder of counted pages "NN_WxH.pg" of the given sizes.
struct TPageBook {
  explicit TPageBook(const std::vector<TPoint>& Sizes) {
    RegisterCountedPages();
    for (size_t i = 0; i < Sizes.size(); ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%02zu_%dx%d.pg", i, Sizes[i].X, Sizes[i].Y);
      Dir.Touch(name);
    }
  }
  TScratchDir Dir;
};

std::vector<TPoint> Portraits(int32_t N) { return std::vector<TPoint>(static_cast<size_t>(N), Point(20, 30)); }

struct BookTest : ::testing::Test {
  void Open(const std::string& Path, bool Spread) {
    book.FExtensions.push_back(".pg");
    book.SetSpread(Spread);
    book.FormResize(100, 100);
    book.OpenPath(Path);
  }
  std::pair<int32_t, int32_t> Pages() const { return {book.FCurrent, book.FSecond}; }
  TFakeShell shell;
  TBook book{shell};
};

TEST(PageFileTest, OnlyRegularFilesWithAPageExtensionArePagesSortedIgnoringCase) {
  TScratchDir dir;
  for (const char* n : {"b.JPG", "A.png", "c.jpe", "d.txt", "e.gif", "f.jpeg", "g.BMP", "h.ico", "noext"})
    dir.Touch(n);
  std::filesystem::create_directory(dir.File("folder.jpg"));
  ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.File("A.png"), dir.File("link.png"));
  const auto pages = FindPages(dir.Path() + "/", DefaultPageExtensions());
  std::vector<std::string> names;
  for (const auto& p : pages) names.push_back(p.substr(dir.Path().size() + 1));
  EXPECT_EQ(names, (std::vector<std::string>{"A.png", "b.JPG", "c.jpe", "e.gif", "f.jpeg", "g.BMP", "link.png"}));
  EXPECT_EQ(DefaultPageExtensions(), (std::vector<std::string>{".jpg", ".jpeg", ".bmp", ".png", ".gif", ".jpe"}));
  EXPECT_EQ(FormatPageSize(Point(800, 600)), "  800 X 600");
}

TEST(SpreadRuleTest, PortraitPagesWithinAHundredPixelsPair) {
  const struct {
    TPoint Right, Left;
    bool Single;
  } cases[] = {
      {{700, 1000}, {700, 1100}, false},
      {{700, 1000}, {700, 1101}, true},
      {{700, 1101}, {700, 1000}, true},
      {{1000, 1000}, {900, 1000}, false},  // square counts as portrait
      {{1001, 1000}, {700, 1000}, true},   // landscape right page
      {{700, 1000}, {1001, 1000}, true},   // landscape left page
      {{0, 0}, {700, 1000}, true},         // a page the cache does not hold
  };
  for (const auto& c : cases) EXPECT_EQ(PairIsSingle(c.Right, c.Left), c.Single);
}

TEST_F(BookTest, TurningWrapsAroundInBothModes) {
  // Pages 0 .. 6; page 3 is landscape so that 2 and 3 never pair.
  auto sizes = Portraits(7);
  sizes[3] = Point(40, 30);
  TPageBook pages(sizes);
  Open(pages.Dir.Path(), true);
  using P = std::pair<int32_t, int32_t>;
  EXPECT_EQ(Pages(), P(0, 1));
  const struct {
    const char* Key;
    P Out;
  } steps[] = {
      {"next", {2, -1}},  // 2 and 3 do not pair
      {"next", {3, -1}},  // a single view advances one page
      {"next", {4, 5}},  {"next", {6, 0}},  // the last page pairs with page 0
      {"next", {1, 2}},  {"back", {6, 0}},  {"back", {4, 5}},
      {"back", {3, -1}},  // 2 and 3 do not pair: the page before 4 alone
      {"home", {0, 1}},  {"back", {5, 6}},  // back from page 0: N - 2 and N - 1
      {"W", {5, -1}},    {"next", {6, -1}}, {"next", {0, -1}}, {"back", {6, -1}},
  };
  for (const auto& s : steps) {
    const std::string k = s.Key;
    if (k == "next") book.nextactExecute();
    if (k == "back") book.backactExecute();
    if (k == "home") book.GoToPage(0);
    if (k == "W") book.swapactExecute();
    EXPECT_EQ(Pages(), s.Out) << "after " << k;
  }
}

TEST_F(BookTest, BackFromPageOneShowsTheLastPageBesidePageZero) {
  TPageBook pages(Portraits(5));
  Open(pages.Dir.File("01_20x30.pg"), true);
  EXPECT_EQ(Pages(), (std::pair<int32_t, int32_t>(1, 2)));
  book.GoToPage(1);
  book.backactExecute();
  EXPECT_EQ(Pages(), (std::pair<int32_t, int32_t>(4, 0)));
  EXPECT_EQ(book.FForward, 0);
}

TEST_F(BookTest, OpeningPagesAtTheEndOfTheBook) {
  {
    TPageBook pages(Portraits(2));  // two pages at page 1: page 0 on the left
    Open(pages.Dir.File("01_20x30.pg"), true);
    EXPECT_EQ(Pages(), (std::pair<int32_t, int32_t>(1, 0)));
    EXPECT_FALSE(book.FSingleView);
    EXPECT_EQ(shell.Panels[0], "00_20x30.pg  20 X 30");
    EXPECT_EQ(shell.Label, " ファイル数  2");
  }
  TPageBook pages(Portraits(4));  // the last page of a longer book shows alone
  book.OpenPath(pages.Dir.File("03_20x30.pg"));
  EXPECT_EQ(Pages(), (std::pair<int32_t, int32_t>(3, -1)));
  EXPECT_EQ(shell.Panels[0], "");
  EXPECT_EQ(shell.Panels[1], "03_20x30.pg  20 X 30");
  ASSERT_GE(shell.Recent.size(), 2u);  // the file's folder, then the page folder less its '/'
  EXPECT_EQ(shell.Recent[shell.Recent.size() - 2], pages.Dir.Path());
  EXPECT_EQ(shell.Recent.back(), pages.Dir.Path());
}

TEST_F(BookTest, AFolderWrittenWithATrailingSlashOrRelativelyIsOneFolder) {
  TPageBook pages(Portraits(3));
  const std::string folder = pages.Dir.Path();
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(ExtractFileDir(folder));
  const std::string name = ExtractFileName(folder);
  const struct {
    std::string Path;
    int32_t Current;
  } cases[] = {
      {folder + "/", 0},
      {name, 0},
      {"./" + name + "//", 0},
      {name + "/../" + name + "/02_20x30.pg", 2},
  };
  for (const auto& c : cases) {
    shell.Recent.clear();
    Open(c.Path, false);
    EXPECT_EQ(shell.Recent, (std::vector<std::string>{folder, folder})) << c.Path;
    ASSERT_EQ(book.PageCount(), 3) << c.Path;
    EXPECT_EQ(book.FPages[0], folder + "/00_20x30.pg") << c.Path;
    EXPECT_EQ(book.FCurrent, c.Current) << c.Path;
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(BookPath("/"), "/");
}

TEST_F(BookTest, AFileOpensAtItselfAlsoBesideANameDifferingOnlyInCase) {
  TPageBook pages({});
  for (const char* n : {"AA_20x30.pg", "aa_20x30.pg", "Ab_20x30.pg"}) pages.Dir.Touch(n);
  for (const char* n : {"aa_20x30.pg", "AA_20x30.pg", "Ab_20x30.pg"}) {
    Open(pages.Dir.File(n), false);
    ASSERT_EQ(book.PageCount(), 3);
    EXPECT_EQ(ExtractFileName(book.FPages[static_cast<size_t>(book.FCurrent)]), n);
  }
}

// The jump commands from a given page: where they land, with the end rule
// (a jump to N - 2 whose pair does not show moves on to the last page, beside
// page 0 when those pair) wherever the jump lands on N - 2.
TEST(BookJumpTest, JumpCommandsLandWhereTheEndRuleSays) {
  using P = std::pair<int32_t, int32_t>;
  // Books: 25 portrait pages where 23 is too tall to pair with 24 (24 and 0
  // pair); the same with page 0 landscape (24 and 0 do not pair either); 25
  // that all pair; two pages that do not pair; two that pair.
  auto endSingle = Portraits(25);
  endSingle[23] = Point(20, 200);
  auto endAlone = endSingle;
  endAlone[0] = Point(40, 30);
  auto twoSingle = Portraits(2);
  twoSingle[1] = Point(20, 300);
  const auto allPair = Portraits(25);
  const auto twoPair = Portraits(2);
  const struct {
    const std::vector<TPoint>* Sizes;
    int32_t Start;
    bool Spread;
    const char* Command;
    P Out;
  } cases[] = {
      {&endSingle, 0, true, "End", {24, 0}},
      {&endSingle, 13, true, "PgDn", {24, 0}},  // ten ahead is N - 2 itself
      {&endSingle, 14, true, "PgDn", {24, 0}},  // ten ahead is past the end: N - 2
      {&endSingle, 0, true, "PgDn", {10, 11}},
      {&endSingle, 5, true, "goto 23", {24, 0}},
      {&endSingle, 24, true, "Home", {0, 1}},
      {&endSingle, 14, true, "PgUp", {4, 5}},
      {&endSingle, 5, true, "PgUp", {0, 1}},
      {&endAlone, 1, true, "End", {24, -1}},
      {&endAlone, 13, true, "PgDn", {24, -1}},
      {&endSingle, 0, false, "End", {24, -1}},
      {&endSingle, 23, false, "End", {23, -1}},  // End does nothing on N - 2
      {&endSingle, 13, false, "PgDn", {23, -1}},  // no end rule with the spread off
      {&endSingle, 20, false, "PgDn", {24, -1}},
      {&endSingle, 20, false, "PgUp", {10, -1}},
      {&endSingle, 3, false, "PgUp", {0, -1}},
      {&allPair, 13, true, "PgDn", {23, 24}},
      {&allPair, 0, true, "End", {23, 24}},
      // Two pages: page 0 is N - 2, but Home and PgUp ask for page 0 itself.
      {&twoSingle, 1, true, "Home", {0, -1}},
      {&twoSingle, 1, true, "PgUp", {0, -1}},
      {&twoSingle, 0, true, "PgDn", {1, -1}},
      {&twoPair, 1, true, "Home", {0, 1}},
      {&twoPair, 1, true, "PgUp", {0, 1}},
  };
  for (const auto& c : cases) {
    const std::vector<TPoint>* sizes = c.Sizes;
    const int32_t start = c.Start;
    const bool spread = c.Spread;
    const std::string command = c.Command;
    const P out = c.Out;
    TPageBook pages(*sizes);
    TFakeShell shell;
    TBook book(shell);
    book.FExtensions.push_back(".pg");
    book.SetSpread(spread);
    book.FormResize(100, 100);
    char name[64];
    const TPoint size = (*sizes)[static_cast<size_t>(start)];
    std::snprintf(name, sizeof name, "%02d_%dx%d.pg", start, size.X, size.Y);
    book.OpenPath(pages.Dir.File(name));
    ASSERT_EQ(book.FCurrent, start);
    const std::string what = std::to_string(sizes->size()) + " pages, from " + std::to_string(start) +
                             (spread ? " spread " : " single ") + command;
    if (command == "End") book.goendExecute();
    if (command == "Home") book.gotopExecute();
    if (command == "PgDn") book.foredExecute();
    if (command == "PgUp") book.rewindExecute();
    if (command.rfind("goto ", 0) == 0) book.GoToPage(std::stoi(command.substr(5)));
    EXPECT_EQ(P(book.FCurrent, book.FSecond), out) << what;
    // The cache follows the view, and the view shows those pages.
    EXPECT_EQ(book.FCache.CurrentIndex(), out.first) << what;
    EXPECT_EQ(book.FSingleView, out.second == -1) << what;
  }
}

// The page numbers of logged files.
std::vector<int32_t> PageNumbers(const std::vector<std::string>& Files) {
  std::vector<int32_t> out;
  for (const std::string& f : Files) out.push_back(std::stoi(std::filesystem::path(f).filename().string().substr(0, 2)));
  return out;
}

// A jump with the spread on decodes the pages of its view alone: a page
// beside a single page, or the page before the last that End passes over,
// is judged by its header.
TEST(BookJumpTest, ASpreadJumpDecodesOnlyThePagesItShows) {
  using P = std::pair<int32_t, int32_t>;
  using V = std::vector<int32_t>;
  const TPoint landscape{40, 30};
  auto wide = std::vector<TPoint>(12, landscape);
  auto secondWide = Portraits(12);
  secondWide[1] = landscape;
  auto beforeLastWide = Portraits(12);
  beforeLastWide[10] = landscape;
  const auto tall = Portraits(12);
  const struct {
    const std::vector<TPoint>* Sizes;
    const char* Command;
    P Out;
    V Decoded, HeadersRead;
  } cases[] = {
      {&wide, "Home", {0, -1}, {0}, {}},             // a landscape page shows alone
      {&wide, "End", {11, -1}, {11}, {}},            // 10 and 11 do not pair: 10 is not even read
      {&secondWide, "Home", {0, -1}, {0}, {1}},      // 1 is too wide, by its header
      {&tall, "Home", {0, 1}, {0, 1}, {1}},          // the pair shows both
      {&beforeLastWide, "End", {11, 0}, {11, 0}, {10, 0}},
  };
  for (const auto& c : cases) {
    TPageBook pages(*c.Sizes);
    TFakeShell shell;
    TBook book(shell);
    book.FExtensions.push_back(".pg");
    book.SetSpread(true);
    book.FormResize(100, 100);
    book.OpenPath(pages.Dir.Path());
    book.GoToPage(5);
    book.AppIdle();  // the ring around page 5 decoded
    Decodes().clear();
    Headers().clear();
    if (std::string(c.Command) == "Home")
      book.gotopExecute();
    else
      book.goendExecute();
    EXPECT_EQ(P(book.FCurrent, book.FSecond), c.Out) << c.Command;
    EXPECT_EQ(PageNumbers(Decodes()), c.Decoded) << c.Command;
    EXPECT_EQ(PageNumbers(Headers()), c.HeadersRead) << c.Command;
    // The decodes that follow in idle time confirm the view.
    book.AppIdle();
    EXPECT_FALSE(book.FCache.AnyUnloaded());
    EXPECT_EQ(P(book.FCurrent, book.FSecond), c.Out) << c.Command;
  }
}

// A header promising a size that the decode does not give (page 1 reads as
// landscape but cannot be decoded, and an empty page pairs with the short
// page 0): the view is decided again once the page is decoded, in idle time
// or before the next command, and ends as the decoded sizes say.
TEST_F(BookTest, AHeaderThatTheDecodeContradictsDecidesTheViewAgain) {
  TPageBook pages(Portraits(8));
  std::filesystem::rename(pages.Dir.File("01_20x30.pg"), pages.Dir.File("01bad_40x30.pg"));
  using P = std::pair<int32_t, int32_t>;
  Open(pages.Dir.Path(), true);
  EXPECT_EQ(Pages(), P(0, -1));  // by the header: page 1 is landscape
  EXPECT_TRUE(book.IdleStep());  // page 1 decoded: an empty page
  EXPECT_EQ(Pages(), P(0, 1));
  EXPECT_FALSE(book.FSingleView);
  EXPECT_EQ(shell.Shown, book.FDisplayBitmap);

  // Page 1 leaves the ring and comes back with a jump: the same again.
  book.GoToPage(5);
  book.AppIdle();
  book.gotopExecute();
  EXPECT_EQ(Pages(), P(0, -1));
  book.AppIdle();
  EXPECT_EQ(Pages(), P(0, 1));
  // No idle time between Home and Space: Space goes on from the spread.
  book.GoToPage(5);
  book.AppIdle();
  book.gotopExecute();
  book.nextactExecute();
  EXPECT_EQ(Pages(), P(2, 3));
}

// The first view is on screen after the decodes of its own pages; the idle
// work fills the rest of the cache, in books of every size. A page decoded
// before (the open dialog's check) is not decoded again.
TEST_F(BookTest, OpeningDecodesTheFirstViewAndTheIdleWorkTheRest) {
  for (const int32_t n : {2, 4, 10}) {
    TPageBook pages(Portraits(n));
    Decodes().clear();
    Open(pages.Dir.Path(), false);
    EXPECT_EQ(PageNumbers(Decodes()), (std::vector<int32_t>{0})) << n;
    EXPECT_TRUE(book.FCache.AnyUnloaded()) << n;
    book.AppIdle();
    EXPECT_FALSE(book.FCache.AnyUnloaded()) << n;
    EXPECT_EQ(Decodes().size(), static_cast<size_t>(std::min(n, 6))) << n;
  }
  TPageBook pages(Portraits(4));
  const std::string first = pages.Dir.File("00_20x30.pg");
  const TDecodedPage decoded = DecodePage(first);
  Decodes().clear();
  book.OpenPath(first, &decoded);
  EXPECT_TRUE(Decodes().empty());
  EXPECT_EQ(book.FView.First, decoded.Bitmap);
}

TEST_F(BookTest, AJumpShowsFullPathsPutsTheLabelBackAndTheNextTurnContinuesFromIt) {
  TPageBook pages(Portraits(25));
  Open(pages.Dir.Path(), false);
  book.goendExecute();
  EXPECT_EQ(shell.Panels[1], book.FPages[24]);  // after a jump: the full path
  EXPECT_EQ(shell.Label, " ファイル数  25");     // the jump's text is put back
  book.rewindExecute();
  book.nextactExecute();
  EXPECT_EQ(Pages(), (std::pair<int32_t, int32_t>(15, -1)));
  EXPECT_EQ(shell.Panels[1], "15_20x30.pg  20 X 30");
}

TEST_F(BookTest, CommandsWithoutABookOrOnOnePageDoNothing) {
  book.swapactExecute();  // W with an empty list: only the switch moves
  book.nextactExecute();
  EXPECT_EQ(shell.Shows, 0);
  TPageBook one(Portraits(1));
  Open(one.Dir.Path(), false);
  const int shows = shell.Shows;
  book.nextactExecute();
  book.backactExecute();
  book.goendExecute();
  EXPECT_EQ(shell.Shows, shows);
  EXPECT_EQ(Pages(), (std::pair<int32_t, int32_t>(0, -1)));

  TScratchDir empty;  // a folder without pages keeps the book on screen
  book.OpenPath(empty.Path());
  EXPECT_EQ(shell.Label, " ファイル数  0");
  EXPECT_EQ(shell.Shows, shows);
  book.nextactExecute();
  EXPECT_EQ(shell.Shows, shows);
}

TEST_F(BookTest, PageCommandsArrivingDuringAnOperationAreRefused) {
  TPageBook pages(Portraits(12));
  Open(pages.Dir.Path(), false);
  int refused = 0;
  shell.OnMessages = [&] {
    // Auto-repeated keys while the jump lets messages through.
    const auto before = Pages();
    book.nextactExecute();
    book.GoToPage(7);
    book.AppIdle();
    refused += Pages() == before;
  };
  book.GoToPage(4);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(Pages(), (std::pair<int32_t, int32_t>(4, -1)));
  EXPECT_EQ(book.FCache.CurrentIndex(), 4);
  EXPECT_FALSE(book.Busy());
  EXPECT_EQ(book.FCache.FAbort, 0);
}

TEST_F(BookTest, AnUndecodablePageShowsEmptyWithItsErrorAndIsNotRetried) {
  TPageBook pages(Portraits(8));
  pages.Dir.Touch("02bad_20x30.pg");  // sorts between 02 and 03
  Open(pages.Dir.Path(), false);
  book.GoToPage(2);
  EXPECT_NO_THROW(book.nextactExecute());
  EXPECT_TRUE(shell.Shown->Empty());
  EXPECT_NE(shell.Panels[1].find("damaged page"), std::string::npos);
  Decodes().clear();
  for (int i = 0; i < 3; ++i) book.AppIdle();
  book.nextactExecute();
  book.backactExecute();
  EXPECT_TRUE(shell.Shown->Empty());
  for (const auto& d : Decodes()) EXPECT_EQ(d.find("bad"), std::string::npos) << d;
}

TEST_F(BookTest, AResizeDuringTheFullScreenSwitchRefitsOnceTheSwitchIsOver) {
  TPageBook pages(std::vector<TPoint>(8, Point(200, 300)));
  Open(pages.Dir.Path(), false);
  book.AppIdle();
  ASSERT_TRUE(book.FNextView.Bitmap && book.FPrevView.Bitmap);
  ASSERT_EQ(Point(shell.Shown->Width(), shell.Shown->Height()), Point(66, 100));
  const int shows = shell.Shows;
  book.FNoResize = true;
  book.FormResize(60, 60);  // while the switch runs: nothing is refitted
  EXPECT_EQ(shell.Shows, shows);
  book.FNoResize = false;
  book.FormResize(60, 60);  // the switch's own refit, with the box last seen
  EXPECT_EQ(shell.Shows, shows + 1);
  EXPECT_EQ(Point(shell.Shown->Width(), shell.Shown->Height()), Point(39, 60));
  EXPECT_FALSE(book.FNextView.Bitmap);  // both prepared views dropped
  EXPECT_FALSE(book.FPrevView.Bitmap);
  book.FormResize(60, 60);  // the view on screen has this box already
  EXPECT_EQ(shell.Shows, shows + 1);
  book.nextactExecute();
  EXPECT_EQ(Point(shell.Shown->Width(), shell.Shown->Height()), Point(39, 60));
}

// Idle work, step by step: what each step decoded ("view" for a step that
// prepared a view and decoded nothing). Never more than one page a step.
std::vector<std::string> IdleSteps(TBook& book) {
  std::vector<std::string> steps;
  for (;;) {
    Decodes().clear();
    const bool did = book.IdleStep();
    EXPECT_LE(Decodes().size(), 1u);
    if (!did) {
      EXPECT_TRUE(Decodes().empty());
      return steps;
    }
    steps.push_back(Decodes().empty() ? "view" : std::filesystem::path(Decodes()[0]).filename().string().substr(0, 2));
  }
}

TEST_F(BookTest, IdleWorkGoesOneViewOrOnePageAStepNextViewFirst) {
  using S = std::vector<std::string>;
  {
    TPageBook pages(Portraits(10));
    Open(pages.Dir.Path(), false);  // page 0 decoded by the open
    // The next view (page 1), the previous view (page 9), then the rest of
    // the ring ahead first.
    EXPECT_EQ(IdleSteps(book), (S{"01", "view", "09", "view", "02", "03", "08"}));
    book.nextactExecute();  // the view left behind is the previous view
    // The next view from the decoded page 2, then the new page 4 and the
    // reset page 9 (two behind), ahead first.
    EXPECT_EQ(IdleSteps(book), (S{"view", "04", "09"}));
    book.backactExecute();
    // Backward: the previous view (page 9), then behind first: the new page
    // 8 and the reset page 3 (three ahead).
    EXPECT_EQ(IdleSteps(book), (S{"view", "08", "03"}));
  }
  TPageBook pages(Portraits(10));
  Open(pages.Dir.Path(), true);  // the spread of 0 and 1
  EXPECT_EQ(IdleSteps(book), (S{"02", "03", "view", "09", "08", "view"}));
  book.nextactExecute();  // the spread of 2 and 3; 4, 5 and 0 are unloaded
  // The next spread needs 4 and 5 (the pair rule reads both), the previous
  // one 0 and 1 to know that it is still the spread left behind.
  EXPECT_EQ(IdleSteps(book), (S{"04", "05", "view", "00"}));
  Decodes().clear();
  book.nextactExecute();
  EXPECT_TRUE(Decodes().empty());  // the prepared view: nothing decoded or fitted
  EXPECT_EQ(shell.Shown, book.FDisplayBitmap);

  shell.OnMessages = [&] { EXPECT_FALSE(book.IdleStep()); };  // refused inside a jump
  book.GoToPage(7);
  EXPECT_EQ(book.FCache.FAbort, 0);
  book.AppIdle();
  EXPECT_FALSE(book.FCache.AnyUnloaded());
  EXPECT_FALSE(book.IdleStep());
}

// ---- the view is always the composition of the current pages ----

// The test's own composition: the page files decoded through the registry
// and joined right to left on white.
std::shared_ptr<TBitmap> Decode(const std::string& File) {
  TPicture p;
  p.LoadFromFile(File);
  auto b = std::make_shared<TBitmap>();
  b->Assign(p.Graphic());
  b->SetPixelFormat(pf24bit);
  return b;
}

std::shared_ptr<TBitmap> ExpectedView(const TBook& book) {
  auto right = Decode(book.FPages[static_cast<size_t>(book.FCurrent)]);
  if (book.FSecond == -1) return right;
  auto left = Decode(book.FPages[static_cast<size_t>(book.FSecond)]);
  auto out = std::make_shared<TBitmap>();
  out->SetPixelFormat(pf24bit);
  out->SetSize(left->Width() + right->Width(), std::max(left->Height(), right->Height()));
  for (int32_t y = 0; y < out->Height(); ++y) {
    uint8_t* o = out->ScanLine(y);
    std::fill(o, o + 3 * out->Width(), 255);
    if (y < left->Height()) std::copy(left->ScanLine(y), left->ScanLine(y) + 3 * left->Width(), o);
    if (y < right->Height())
      std::copy(right->ScanLine(y), right->ScanLine(y) + 3 * right->Width(), o + 3 * left->Width());
  }
  return out;
}

TEST(BookPropertyTest, RandomCommandsAlwaysShowTheCurrentPagesFitted) {
  RegisterPictureFormats();
  TScratchDir dir;
  // Nine BMP pages: mostly portrait of close heights, one landscape, one much
  // taller, a few small enough to be enlarged in the fit-to-window mode.
  const TPoint sizes[] = {{40, 60}, {42, 61}, {30, 45}, {80, 50}, {40, 60}, {41, 190}, {40, 62}, {20, 30}, {39, 60}};
  std::map<std::string, TPoint> known;
  for (int i = 0; i < 9; ++i) {
    const std::string file = dir.File("page" + std::to_string(i) + ".bmp");
    Picture(sizes[i].X, sizes[i].Y, i + 1)->SaveToFile(file);
    known[file] = sizes[i];
  }
  TFakeShell shell;
  TBook book(shell);
  book.FormResize(70, 50);
  book.OpenPath(dir.Path());
  std::mt19937 rng(11);
  const char* names[] = {"next", "back", "W", "home", "end", "pgup", "pgdn", "mode", "resize", "idle", "click"};
  std::string trail;
  for (int step = 0; step < 400; ++step) {
    const int k = static_cast<int>(rng() % 11);
    trail += std::string(names[k]) + " ";
    switch (k) {
      case 0: book.nextactExecute(); break;
      case 1: book.backactExecute(); break;
      case 2: book.swapactExecute(); break;
      case 3: book.gotopExecute(); break;
      case 4: book.goendExecute(); break;
      case 5: book.rewindExecute(); break;
      case 6: book.foredExecute(); break;
      case 7:
        book.SetFitMode(book.FitMode() == TFitMode::Always ? TFitMode::LargerOnly : TFitMode::Always);
        break;
      case 8: book.FormResize(30 + static_cast<int32_t>(rng() % 80), 30 + static_cast<int32_t>(rng() % 80)); break;
      case 9:
      case 10:
        // Idle time is frequent: prepared views get used often.
        book.AppIdle();
        if (k == 10) book.LeftClick();
        break;
    }
    ASSERT_GE(book.FCurrent, 0) << trail;
    const auto expected = ExpectedView(book);
    ASSERT_EQ(Pixels(*book.ViewBitmap()), Pixels(*expected)) << trail;
    if (book.FSecond != -1) {
      // A spread is shown only for a pair that the rule allows.
      ASSERT_TRUE(book.Spread()) << trail;
      ASSERT_EQ(book.FSecond, (book.FCurrent + 1) % 9) << trail;
      ASSERT_FALSE(PairIsSingle(known[book.FPages[book.FCurrent]], known[book.FPages[book.FSecond]])) << trail;
    }
    const auto fitted = FitBitmap(expected, 0 + book.CurrentKey().BoxW, book.CurrentKey().BoxH, book.FitMode(), false);
    ASSERT_EQ(shell.Shown->Width(), fitted->Width()) << trail;
    ASSERT_EQ(shell.Shown->Height(), fitted->Height()) << trail;
    ASSERT_EQ(Pixels(*shell.Shown), Pixels(*fitted)) << trail;
  }
}

}  // namespace
