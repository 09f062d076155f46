// The book of the viewer: the page files of one folder, the rule that pairs
// two pages into a spread, turning and jumping with wrap-around, and the
// views that go with each step. Window-free: the main window is a shell
// that forwards its keys and mouse buttons here and shows what comes out
// through TBookShell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "viewer/cashe.h"
#include "viewer/view.h"

// The built-in page extensions, lower case with their dot, in this order:
// ".jpg", ".jpeg", ".bmp", ".png", ".gif", ".jpe".
std::vector<std::string> DefaultPageExtensions();
// True when Name's extension (lower case, with its dot) is one of Extensions.
bool IsSupportedFile(const std::vector<std::string>& Extensions, const std::string& Name);
// Folder (ending in '/') + name of every regular file of Folder that passes
// IsSupportedFile, sorted by the ASCII-folded names. Folders, pipes and other
// special files are never pages, whatever their names.
std::vector<std::string> FindPages(const std::string& Folder, const std::vector<std::string>& Extensions);
// The spread rule: the pair of Right (the current page) and Left shows as one
// page when either is landscape (height < width) or their heights differ by
// more than 100 pixels.
bool PairIsSingle(TPoint Right, TPoint Left);
// "  " + width + " X " + height.
std::string FormatPageSize(TPoint Size);
// Path as an absolute name without "." or ".." steps and without a trailing
// '/' (but the root's): "book/" and "./book" in /pics give /pics/book.
std::string BookPath(const std::string& Path);

// What the book needs of its window.
class TBookShell {
 public:
  virtual ~TBookShell() = default;
  // Panel 1 (right: the current page) for Index 1, panel 0 (left) otherwise.
  virtual void SetStatusPanel(int32_t Index, const std::string& Text) = 0;
  virtual std::string StatusLabel() const = 0;
  virtual void SetStatusLabel(const std::string& Text) = 0;
  // Lets pending window messages run (page commands among them are refused).
  virtual void ProcessMessages() = 0;
  // Shows Display, after the picture corrections, in the picture box.
  virtual void ShowView(const std::shared_ptr<const TBitmap>& Display) = 0;
  virtual void AddRecentFolder(const std::string& Folder) = 0;
  // Stops a running slideshow (the jump commands do).
  virtual void StopSlideShow() {}
  // A page operation has ended: there may be idle work (IdleStep) again.
  virtual void WakeIdle() {}
};

class TBook {
 public:
  explicit TBook(TBookShell& Shell);

  // ---- inputs ----
  // Opens a folder, or the folder of a file at that file, as the book. Only
  // the pages of the first view are decoded before it is shown; the rest of
  // the cache is filled by the idle work. Decoded, when given, is the file's
  // page decoded already (the open dialog's check of a plug-in file), which
  // its slot takes instead of decoding the file again.
  void OpenPath(const std::string& Path, const TDecodedPage* Decoded = nullptr);
  void GoNext();
  void GoBack();
  // Jumps to page Index. With the spread on, a jump to page N - 2 whose pair
  // does not show moves on to the last page (beside page 0 when those two
  // pair), so that the book's end is in view. ToStart is set by Home and
  // PgUp, which ask for page 0: in a two-page book that is N - 2 as well,
  // and the jump stays there. Only the pages of the new view are decoded
  // before it is shown (HeaderCheck).
  void GoToPage(int32_t Index, bool ToStart = false);
  // The spread switch changed (false while a page operation runs: refused).
  bool SetSpread(bool On);
  // The fit-mode items (false when refused while a page operation runs).
  bool SetFitMode(TFitMode Mode);
  // The picture box got a new size; refits the view when one is shown.
  void FormResize(int32_t BoxW, int32_t BoxH);
  // One unit of idle work, the first that is due of: confirming a header
  // size that decided the view (HeaderCheck); in books of fewer than seven
  // pages, decoding a page the cache still lacks after the book was opened;
  // else decoding a page that the next view needs, preparing the next view,
  // the same for the previous view, decoding one missing page of the ring in
  // the direction of travel. False when there was nothing to do (also while
  // a page operation runs); each unit is at most one page decode or one fit,
  // so the window can handle input between two of them.
  bool IdleStep();
  // All idle work at once: IdleStep until nothing is left.
  void AppIdle();

  // The key and mouse commands with their guards.
  void nextactExecute();
  void backactExecute();
  void swapactExecute();
  void gotopExecute();
  void goendExecute();
  void rewindExecute();
  void foredExecute();
  void LeftClick() { GoNext(); }
  void RightClick() { GoBack(); }

  // ---- steps (public for the window and the tests) ----
  void UpdatePageStatus();
  bool NextPairIsSingle();
  bool PrevPairIsSingle();
  void ComposeView();
  void FitView();
  void PrepareView(TPreparedView& Target, int32_t First, int32_t Second);
  void ResetExtensions() { FExtensions = DefaultPageExtensions(); }
  // The view at full size (the clipboard's and the printer's picture): the
  // page, or the spread composed now.
  std::shared_ptr<const TBitmap> ViewBitmap();
  // Confirms every header size that decided the view on screen (see
  // THeaderCheck), deciding the view again where a decode disagreed. Every
  // page operation does this first, so each starts from the view the
  // decoded sizes give.
  void CheckHeaderSizes();
  bool IsSupportedFile(const std::string& Name) const { return ::IsSupportedFile(FExtensions, Name); }

  // ---- state ----
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  bool Busy() const { return FBusy; }
  bool Spread() const { return FSpread; }
  TFitMode FitMode() const { return FFitMode; }
  TViewKey CurrentKey() const;

  std::vector<std::string> FPages;
  std::vector<std::string> FExtensions;
  int32_t FCurrent = -1;
  int32_t FSecond = -1;
  bool FPairIsSingle = false;
  bool FSingleView = true;
  uint8_t FForward = 1;
  bool FHasSSE2 = false;
  bool FNoResize = false;
  TCashearray FCache;

  TViewPages FView;                               // the pages of the view
  std::shared_ptr<const TBitmap> FDisplayBitmap;  // fitted view on screen
  TViewKey FDisplayKey;
  TPreparedView FNextView;
  TPreparedView FPrevView;

 private:
  class TOperation;
  // The spread decision of the view on screen may rest on the header size
  // of a page the view does not show (the page beside a single page, the
  // page before the last one that End passes over), so that the view costs
  // only the decodes of its own pages. A decode that disagrees with its
  // header (a damaged or cut file) decides the view again: the jump is
  // made once more, or the status decision of the open or the spread
  // switch is taken again from Second.
  struct THeaderCheck {
    std::vector<std::pair<int32_t, TPoint>> Sizes;  // page, header's size
    bool Jump = false;
    int32_t Index = -1;
    bool ToStart = false;
    int32_t Second = -1;
  };
  int32_t Wrap(int64_t I) const;
  std::string PanelText(int32_t Page, bool WithSize);
  void SetPanels(bool WithSize);
  bool PairAt(int32_t Right, int32_t Left);  // true: the pair shows as one page
  // PairAt where Shown (Right or Left) is the page on screen when the pair
  // shows as one page: its decoded size, and the other's header size when
  // that keeps the pair apart (kept in FHeaderCheck).
  bool PairShownAt(int32_t Right, int32_t Left, int32_t Shown);
  // Confirms one header size (true when a page was decoded or the view
  // decided again).
  bool CheckHeaderStep();
  bool DecodeForIdle(int32_t Page);          // true: the page's slot was decoded now
  void ClearPrepared();
  void TakeOrFit(TPreparedView& Prepared);
  void Show();

  TBookShell& FShell;
  bool FSpread = false;
  TFitMode FFitMode = TFitMode::LargerOnly;
  int32_t FBoxW = 0;
  int32_t FBoxH = 0;
  bool FBusy = false;
  THeaderCheck FHeaderCheck;
};

// Marks a page operation: refuses others that arrive while it runs and holds
// the cache's idle decoding off until it ends; then the window may start
// idle work again.
class TBook::TOperation {
 public:
  explicit TOperation(TBook& Book) : FBook(Book) {
    FBook.FBusy = true;
    FBook.FCache.FAbort = 1;
  }
  ~TOperation() {
    FBook.FCache.FAbort = 0;
    FBook.FBusy = false;
    FBook.FShell.WakeIdle();
  }
  TOperation(const TOperation&) = delete;
  TOperation& operator=(const TOperation&) = delete;

 private:
  TBook& FBook;
};
