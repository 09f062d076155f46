// The page list of a folder, the spread rule, and turning and jumping
// through the book with wrap-around.
#include "viewer/pagelist.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "imagelib/stringfunc/stringfunc.h"
#include "platform/text.h"

std::vector<std::string> DefaultPageExtensions() { return {".jpg", ".jpeg", ".bmp", ".png", ".gif", ".jpe"}; }

bool IsSupportedFile(const std::vector<std::string>& Extensions, const std::string& Name) {
  const std::string ext = GetExtension(Name, true, 0);
  return std::find(Extensions.begin(), Extensions.end(), ext) != Extensions.end();
}

std::vector<std::string> FindPages(const std::string& Folder, const std::vector<std::string>& Extensions) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(Folder.empty() ? std::string(".") : Folder, ec);
  if (ec) return {};
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!IsSupportedFile(Extensions, name)) continue;
    std::error_code kind;
    if (!entry.is_regular_file(kind)) continue;  // follows links; folders, pipes, devices are no pages
    names.push_back(name);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  std::vector<std::string> pages;
  pages.reserve(names.size());
  for (const std::string& n : names) pages.push_back(Folder + n);
  return pages;
}

bool PairIsSingle(TPoint Right, TPoint Left) {
  return Right.Y < Right.X || Left.Y < Left.X || std::abs(static_cast<int64_t>(Right.Y) - Left.Y) > 100;
}

std::string FormatPageSize(TPoint Size) { return "  " + IntToStr(Size.X) + " X " + IntToStr(Size.Y); }

std::string BookPath(const std::string& Path) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(Path, ec);
  if (ec || Path.empty()) return Path;
  std::string s = whole.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// ---- the book ----

TBook::TBook(TBookShell& Shell) : FShell(Shell) { ResetExtensions(); }

int32_t TBook::Wrap(int64_t I) const {
  const int64_t n = PageCount();
  if (n == 0) return -1;
  return static_cast<int32_t>(((I % n) + n) % n);
}

bool TBook::PairAt(int32_t Right, int32_t Left) {
  if (Left == -1) return true;
  return PairIsSingle(FCache.PageSize(Right), FCache.PageSize(Left));
}

bool TBook::PairShownAt(int32_t Right, int32_t Left, int32_t Shown) {
  if (Left == -1) return true;
  const TPoint shown = FCache.PageSize(Shown);
  // A landscape page never pairs, whatever the other page.
  if (shown.Y < shown.X) return true;
  const int32_t other = Shown == Right ? Left : Right;
  bool fromHeader = false;
  TPoint size = FCache.KnownPageSize(other, fromHeader);
  auto single = [&] { return Shown == Right ? PairIsSingle(shown, size) : PairIsSingle(size, shown); };
  if (!single()) {
    // Both pages show, so both are decoded: the decoded sizes decide.
    if (fromHeader) size = FCache.PageSize(other);
    return single();
  }
  if (fromHeader) FHeaderCheck.Sizes.emplace_back(other, size);
  return true;
}

bool TBook::CheckHeaderStep() {
  while (!FHeaderCheck.Sizes.empty()) {
    const auto [page, header] = FHeaderCheck.Sizes.back();
    FHeaderCheck.Sizes.pop_back();
    const int32_t slot = FCache.FindSlot(page);
    if (slot == -1) continue;
    const bool decodes = FCache.Slot(slot).IsUnloaded();
    if (FCache.PageSize(page) != header) {
      const THeaderCheck check = FHeaderCheck;
      FHeaderCheck = THeaderCheck{};
      if (check.Jump) {
        GoToPage(check.Index, check.ToStart);
      } else {
        TOperation op(*this);
        FSecond = check.Second;
        UpdatePageStatus();
        ComposeView();
        ClearPrepared();
        FitView();
        Show();
      }
      return true;
    }
    if (decodes) return true;
  }
  return false;
}

void TBook::CheckHeaderSizes() {
  if (FBusy) return;
  while (CheckHeaderStep()) {
  }
}

std::shared_ptr<const TBitmap> TBook::ViewBitmap() {
  CheckHeaderSizes();
  return FView.Compose();
}

std::string TBook::PanelText(int32_t Page, bool WithSize) {
  const std::string& path = FPages[static_cast<size_t>(Page)];
  std::string text = WithSize ? ExtractFileName(path) + FormatPageSize(FCache.PageSize(Page)) : path;
  const std::string error = FCache.PageError(Page);
  if (!error.empty()) text += "  " + error;
  return text;
}

void TBook::SetPanels(bool WithSize) {
  FShell.SetStatusPanel(1, PanelText(FCurrent, WithSize));
  FShell.SetStatusPanel(0, FSpread && FSecond != -1 ? PanelText(FSecond, WithSize) : std::string());
}

void TBook::ClearPrepared() {
  FNextView.Clear();
  FPrevView.Clear();
}

void TBook::TakeOrFit(TPreparedView& Prepared) {
  const TViewKey key = CurrentKey();
  if (!Prepared.Empty() && Prepared.Key == key) {
    FDisplayBitmap = Prepared.Bitmap;
    FDisplayKey = key;
  } else {
    FitView();
  }
  Prepared.Clear();
}

void TBook::Show() { FShell.ShowView(FDisplayBitmap); }

void TBook::OpenPath(const std::string& Named, const TDecodedPage* Decoded) {
  if (FBusy) return;
  // One name for one folder in the history and the page list, however the
  // command line or the user wrote it.
  const std::string Path = BookPath(Named);
  TOperation op(*this);
  FShell.SetStatusLabel(" 読み込み・・・・・・");
  FShell.ProcessMessages();
  FSecond = -1;
  const bool isFolder = DirectoryExists(Path);
  FShell.AddRecentFolder(isFolder ? Path : ExtractFileDir(Path));
  const std::string folder = isFolder ? AddBackslash(Path) : ExtractFilePath(Path);
  FShell.AddRecentFolder(RemoveBackslash(folder));
  FPages = FindPages(folder, FExtensions);
  const int32_t n = PageCount();
  if (n == 0) {
    // The previous view stays on screen; page commands wait for a book.
    FShell.SetStatusLabel(" ファイル数  0");
    return;
  }
  FCurrent = 0;
  if (!isFolder) {
    // The file itself; a name that differs only in case is another file here,
    // so the search ignoring case is only the fallback for a name written in
    // another case than the file's.
    const auto at = std::find(FPages.begin(), FPages.end(), Path);
    if (at != FPages.end()) {
      FCurrent = static_cast<int32_t>(at - FPages.begin());
    } else {
      for (int32_t i = 0; i < n; ++i)
        if (SameText(FPages[static_cast<size_t>(i)], Path)) {
          FCurrent = i;
          break;
        }
    }
    // A file that is not one of the pages opens its folder at the first page,
    // so that the list, the cache and the view describe one book.
  }
  if (FSpread) {
    FSecond = FCurrent + 1;
    if (FSecond > n - 1) FSecond = n == 2 ? 0 : -1;
  }
  FPairIsSingle = false;
  FHeaderCheck = THeaderCheck{};
  FHeaderCheck.Second = FSecond;
  // The pages of the first view are decoded as it is composed, the rest of
  // the ring after it is on screen (IdleStep).
  FCache.Arrange(FPages, FCurrent);
  if (Decoded != nullptr && BookPath(Decoded->FileName) == FPages[static_cast<size_t>(FCurrent)]) {
    TDecodedPage page = *Decoded;
    page.FileName = FPages[static_cast<size_t>(FCurrent)];
    FCache.Offer(page);
  }
  UpdatePageStatus();
  ComposeView();
  ClearPrepared();
  FitView();
  Show();
  FShell.SetStatusLabel(" ファイル数  " + IntToStr(n));
}

void TBook::UpdatePageStatus() {
  if (FCurrent < 0 || FCurrent >= PageCount()) {
    FShell.SetStatusPanel(1, "");
    FShell.SetStatusPanel(0, "");
    return;
  }
  const TPoint p = FCache.CurrentPageSize();
  FShell.SetStatusPanel(1, PanelText(FCurrent, true));
  FPairIsSingle = p.Y < p.X;
  if (!FSpread || FPairIsSingle || FSecond == -1) {
    if (FSpread && FSecond == -1) FPairIsSingle = true;
    FSecond = -1;
    FShell.SetStatusPanel(0, "");
    return;
  }
  FPairIsSingle = PairShownAt(FCurrent, FSecond, FCurrent);
  if (FPairIsSingle) {
    FSecond = -1;
    FShell.SetStatusPanel(0, "");
  } else {
    FShell.SetStatusPanel(0, PanelText(FSecond, true));
  }
}

bool TBook::NextPairIsSingle() {
  if (!FSpread) return true;
  const int32_t n = Wrap(FCurrent + 1 + (FSingleView ? 0 : 1));
  return PairAt(n, Wrap(n + 1));
}

bool TBook::PrevPairIsSingle() {
  if (!FSpread) return true;
  const int32_t p = Wrap(FCurrent - 2);
  return PairAt(p, Wrap(p + 1));
}

void TBook::GoNext() {
  if (FBusy || PageCount() <= 1 || FCurrent < 0) return;
  CheckHeaderSizes();
  TOperation op(*this);
  FPairIsSingle = false;
  // The view now on screen is the previous view of the new one.
  FPrevView.Bitmap = FDisplayBitmap;
  FPrevView.Key = FDisplayKey;
  const bool wasSingle = FSingleView;
  if (FSpread) {
    FCurrent = Wrap(FCurrent + (wasSingle ? 1 : 2));
    FSecond = Wrap(FCurrent + 1);
    // Both pages lie in the cache's window, which reaches three pages ahead.
    FPairIsSingle = PairAt(FCurrent, FSecond);
    if (FPairIsSingle) FSecond = -1;
  } else {
    FSecond = -1;
    FCurrent = Wrap(FCurrent + 1);
  }
  SetPanels(true);
  FCache.StepForward(wasSingle || !FSpread);
  ComposeView();
  TakeOrFit(FNextView);
  Show();
}

void TBook::GoBack() {
  if (FBusy || PageCount() <= 1 || FCurrent < 0) return;
  CheckHeaderSizes();
  TOperation op(*this);
  FPairIsSingle = false;
  FNextView.Bitmap = FDisplayBitmap;
  FNextView.Key = FDisplayKey;
  if (FSpread) {
    FCurrent = Wrap(FCurrent - 2);
    FSecond = Wrap(FCurrent + 1);
    FPairIsSingle = PairAt(FCurrent, FSecond);
    if (FPairIsSingle) {
      // Not a pair: the view is the page just before the old current page.
      FCurrent = FSecond;
      FSecond = -1;
    }
  } else {
    FCurrent = Wrap(FCurrent - 1);
    FSecond = -1;
  }
  SetPanels(true);
  FCache.StepBackward(FPairIsSingle || !FSpread);
  ComposeView();
  TakeOrFit(FPrevView);
  Show();
}

void TBook::GoToPage(int32_t Index, bool ToStart) {
  const int32_t n = PageCount();
  if (FBusy || n == 0 || Index < -1 || Index >= n) return;
  CheckHeaderSizes();
  FSecond = -1;
  FCurrent = Index;
  if (Index == -1) return;
  TOperation op(*this);
  const std::string saved = FShell.StatusLabel();
  FShell.SetStatusLabel("移動中・・・・・・");
  ClearPrepared();
  FShell.ProcessMessages();
  FPairIsSingle = false;
  FHeaderCheck = THeaderCheck{};
  FHeaderCheck.Jump = true;
  FHeaderCheck.Index = Index;
  FHeaderCheck.ToStart = ToStart;
  // Nothing is decoded by the jump itself: the pages of the new view are
  // decoded as the spread rule and the view need them.
  FCache.Jump(FCurrent, TJumpDecode::None);
  if (FSpread) {
    FSecond = FCurrent + 1;
    if (FSecond > n - 1) FSecond = n == 2 ? 0 : -1;
    // Past the end: a single page N - 2 gives way to the last page.
    const bool toEnd = Index == n - 2 && !ToStart;
    FPairIsSingle = PairShownAt(FCurrent, FSecond, toEnd ? FSecond : FCurrent);
    if (FPairIsSingle) {
      if (toEnd) {
        // The pair before the end does not show: end on the last page, with
        // page 0 beside it when those two pair.
        FCurrent = n - 1;
        FSecond = 0;
        FPairIsSingle = PairShownAt(FCurrent, FSecond, FCurrent);
        if (FPairIsSingle) FSecond = -1;
        FCache.StepForward(true);
      } else {
        FSecond = -1;
      }
    }
  }
  // The view first: the panels name a page that could not be decoded.
  ComposeView();
  SetPanels(false);
  FitView();
  Show();
  FShell.SetStatusLabel(saved);
}

bool TBook::SetSpread(bool On) {
  if (FBusy) return false;
  CheckHeaderSizes();
  const bool wasSpread = FSpread;
  FSpread = On;
  if (FPages.empty() || FCurrent < 0) return true;
  TOperation op(*this);
  // A single view stays valid when the spread goes off; any other switch
  // makes the prepared views wrong (their keys would refuse them anyway).
  if (!(FSingleView && wasSpread && !On)) ClearPrepared();
  FSecond = On && FCurrent + 1 <= PageCount() - 1 ? FCurrent + 1 : -1;
  FHeaderCheck = THeaderCheck{};
  FHeaderCheck.Second = FSecond;
  UpdatePageStatus();
  ComposeView();
  FitView();
  Show();
  return true;
}

// ---- commands ----

void TBook::nextactExecute() {
  if (FBusy || PageCount() <= 1) return;
  FForward = 1;
  GoNext();
}

void TBook::backactExecute() {
  if (FBusy || PageCount() <= 1) return;
  FForward = 0;
  GoBack();
}

void TBook::swapactExecute() { SetSpread(!FSpread); }

void TBook::gotopExecute() {
  if (FBusy || PageCount() <= 1 || FCurrent == 0) return;
  FShell.StopSlideShow();
  GoToPage(0, true);
}

void TBook::goendExecute() {
  const int32_t n = PageCount();
  if (FBusy || n <= 1 || FCurrent >= n - 2) return;
  FShell.StopSlideShow();
  if (FSpread)
    GoToPage(n - 2);
  else
    GoToPage(n - 1);
}

void TBook::rewindExecute() {
  if (FBusy || PageCount() <= 1 || FCurrent == 0) return;
  FShell.StopSlideShow();
  GoToPage(std::max(FCurrent - 10, 0), true);
}

void TBook::foredExecute() {
  const int32_t n = PageCount();
  if (FBusy || n < 2 || FCurrent == n - 1) return;
  FShell.StopSlideShow();
  const int32_t a = std::min(FCurrent + 10, n - 1);
  if (a == n - 1 && FSpread)
    GoToPage(a - 1);
  else
    GoToPage(a);
}
