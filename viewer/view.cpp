// Composition of the view, its fit to the picture box, and the neighbour
// views prepared in idle time.
#include "viewer/view.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/imageresize/imageresize.h"
#include "platform/codecs/raster.h"
#include "viewer/intstretchf.h"
#include "viewer/pagelist.h"

namespace {

std::shared_ptr<const TBitmap> NoPicture() { return std::make_shared<const TBitmap>(); }

// The resamplers' cubic convolution kernel with a = -1.
constexpr CubicKernelKind kCubicConvolution = 2;

}  // namespace

void JoinPages(const TBitmap& First, const TBitmap& Second, TBitmap& Out, int32_t Gap) {
  const int32_t w1 = First.Width(), h1 = First.Height();
  const int32_t w2 = Second.Width(), h2 = Second.Height();
  PrepareWhiteBitmap(Out, w2 + w1 + Gap, std::max(h1, h2));
  // Same-size copies: the rows go over byte for byte, nothing is stretched.
  for (int32_t y = 0; y < h2; ++y) std::memcpy(Out.ScanLine(y), Second.ScanLine(y), static_cast<size_t>(w2) * 3);
  const size_t right = static_cast<size_t>(w2 + Gap) * 3;
  for (int32_t y = 0; y < h1; ++y)
    std::memcpy(Out.ScanLine(y) + right, First.ScanLine(y), static_cast<size_t>(w1) * 3);
}

std::shared_ptr<const TBitmap> As24Bit(const std::shared_ptr<const TBitmap>& Page) {
  if (!Page) return NoPicture();
  if (Page->PixelFormat() == pf24bit) return Page;
  auto copy = std::make_shared<TBitmap>();
  copy->Assign(const_cast<TBitmap*>(Page.get()));
  copy->SetPixelFormat(pf24bit);
  return copy;
}

namespace {

// The fitted size of a W x H view in the box, each side at least 1; (0, 0)
// when there is no box to show it in.
TPoint FittedSize(int32_t BoxW, int32_t BoxH, int32_t W, int32_t H) {
  const TPoint p = FitSizeInBox(BoxW, BoxH, W, H);
  if (p.X <= 0 && p.Y <= 0) return Point(0, 0);
  return Point(std::max(p.X, 1), std::max(p.Y, 1));
}

// A shrunk view in a store of Size: views are fitted to the same box over
// and over, so the store of one that nobody shows any more takes the next.
std::shared_ptr<const TBitmap> Shrunk(const std::function<void(TBitmap&)>& Shrink, TPoint Size) {
  std::unique_ptr<TBitmap> fitted = SpareBitmap(Size.X, Size.Y);
  Shrink(*fitted);
  return ShareHandingBack(std::move(fitted));
}

}  // namespace

std::shared_ptr<const TBitmap> FitBitmap(const std::shared_ptr<const TBitmap>& View, int32_t BoxW,
                                         int32_t BoxH, TFitMode Mode, bool UseSSE2) {
  if (!View || View->Empty()) return NoPicture();
  const int32_t w = View->Width(), h = View->Height();
  const TPoint p = FittedSize(BoxW, BoxH, w, h);
  if (p.X == 0) return NoPicture();
  if (p.X < w || p.Y < h) {
    // The truncated aspect can make the other side a few pixels larger than
    // the view's; that side keeps the view's size.
    const std::shared_ptr<const TBitmap> v = As24Bit(View);
    const TPoint size = Point(std::min(p.X, w), std::min(p.Y, h));
    return Shrunk([&](TBitmap& Fitted) { ShrinkInto(*v, Fitted, size.X, size.Y); }, size);
  }
  if (Mode == TFitMode::Always && (p.X != w || p.Y != h)) {
    auto big = std::make_shared<TBitmap>();
    big->Assign(const_cast<TBitmap*>(View.get()));
    big->SetPixelFormat(pf24bit);
    if (UseSSE2)
      ResampleCubicQuietSSE2(*big, p.X, p.Y, kCubicConvolution);
    else
      ResampleCubicQuiet(*big, p.X, p.Y, kCubicConvolution);
    return big;
  }
  return As24Bit(View);
}

int32_t TViewPages::Width() const { return (First ? First->Width() : 0) + (Second ? Second->Width() : 0); }

int32_t TViewPages::Height() const {
  return std::max(First ? First->Height() : 0, Second ? Second->Height() : 0);
}

std::shared_ptr<const TBitmap> TViewPages::Compose() const {
  if (!Second) return First ? First : NoPicture();
  auto c = std::make_shared<TBitmap>();
  JoinPages(First ? *First : *NoPicture(), *Second, *c, 0);
  return c;
}

std::shared_ptr<const TBitmap> FitPages(const TViewPages& View, int32_t BoxW, int32_t BoxH, TFitMode Mode,
                                        bool UseSSE2) {
  if (View.First && View.Second && !View.Empty()) {
    // A spread shrunk on both sides is read from its two pages: the bytes
    // are those of the composed spread's shrink.
    const int32_t w = View.Width(), h = View.Height();
    const TPoint p = FittedSize(BoxW, BoxH, w, h);
    if (p.X != 0 && p.X < w && p.Y < h) {
      bool shrunk = false;
      auto fitted = Shrunk(
          [&](TBitmap& Fitted) { shrunk = ShrinkSpreadInto(*View.First, *View.Second, Fitted, p.X, p.Y); }, p);
      if (shrunk) return fitted;
    }
  }
  return FitBitmap(View.Compose(), BoxW, BoxH, Mode, UseSSE2);
}

// ---- the book's view steps ----

TViewKey TBook::CurrentKey() const {
  return TViewKey{FCurrent, FSingleView ? -1 : FSecond, FSpread, FFitMode, FBoxW, FBoxH};
}

void TBook::ComposeView() {
  if (FCurrent == -1) return;
  if (!FSpread || FPairIsSingle || FSecond == -1) {
    FView = TViewPages{As24Bit(FCache.CurrentBitmap()), nullptr};
    FSingleView = true;
    return;
  }
  FView = TViewPages{As24Bit(FCache.CurrentBitmap()), As24Bit(FCache.SecondBitmap())};
  FSingleView = false;
}

void TBook::FitView() {
  if (FCurrent == -1) return;
  // An empty view (a page that could not be read) shows as an empty picture.
  FDisplayBitmap = FitPages(FView, FBoxW, FBoxH, FFitMode, FHasSSE2);
  FDisplayKey = CurrentKey();
}

void TBook::PrepareView(TPreparedView& Target, int32_t First, int32_t Second) {
  if (First == -1) return;
  Target.Key = TViewKey{First, Second, FSpread, FFitMode, FBoxW, FBoxH};
  TViewPages view{As24Bit(FCache.SlotBitmap(FCache.FindSlot(First))), nullptr};
  if (Second != -1) view.Second = As24Bit(FCache.SlotBitmap(FCache.FindSlot(Second)));
  Target.Bitmap = view.Empty() ? NoPicture() : FitPages(view, FBoxW, FBoxH, FFitMode, FHasSSE2);
}

bool TBook::DecodeForIdle(int32_t Page) {
  const int32_t slot = FCache.FindSlot(Page);
  if (slot == -1 || !FCache.Slot(slot).IsUnloaded()) return false;
  FCache.SlotBitmap(slot);
  return true;
}

bool TBook::IdleStep() {
  // Never inside a page operation (its message processing can go idle).
  if (FBusy || FCache.FAbort != 0 || FCurrent < 0) return false;
  if (CheckHeaderStep()) return true;
  // A small book has no views to prepare: what is left is the rest of the
  // cache after the book was opened.
  if (PageCount() < 7) return FCache.FillStep();
  // The pages of the next view first: the view of the likeliest next turn.
  // The pair rule reads both sizes, so both are decoded (a step each) before
  // the view's key is known.
  const int32_t n = Wrap(FCurrent + 1 + (FSingleView ? 0 : 1));
  if (DecodeForIdle(n) || (FSpread && DecodeForIdle(Wrap(n + 1)))) return true;
  const int32_t nextSecond = NextPairIsSingle() ? -1 : Wrap(n + 1);
  if (!FNextView.Bitmap || FNextView.Key != TViewKey{n, nextSecond, FSpread, FFitMode, FBoxW, FBoxH}) {
    PrepareView(FNextView, n, nextSecond);
    return true;
  }
  const int32_t p1 = Wrap(FCurrent - 1);
  const int32_t p2 = Wrap(p1 - 1);
  if (DecodeForIdle(p1) || (FSpread && DecodeForIdle(p2))) return true;
  const TViewKey prevKey = PrevPairIsSingle() ? TViewKey{p1, -1, FSpread, FFitMode, FBoxW, FBoxH}
                                              : TViewKey{p2, p1, FSpread, FFitMode, FBoxW, FBoxH};
  if (!FPrevView.Bitmap || FPrevView.Key != prevKey) {
    PrepareView(FPrevView, prevKey.First, prevKey.Second);
    return true;
  }
  return FCache.IdleFillStep(FForward == 1);
}

void TBook::AppIdle() {
  while (IdleStep()) {
  }
}

void TBook::FormResize(int32_t BoxW, int32_t BoxH) {
  // Every fit from now on uses the new box, also while full screen is being
  // switched; the view on screen is refitted once the switch is over.
  FBoxW = BoxW;
  FBoxH = BoxH;
  if (FNoResize) return;
  // A page operation under way fits with the new box itself.
  if (FBusy) return;
  if (FView.Width() == 0) return;
  // Compared with the box the view on screen was fitted to, not with the
  // last box seen: a size stored during the switch must still refit.
  if (FDisplayKey.First != -1 && FDisplayKey.BoxW == BoxW && FDisplayKey.BoxH == BoxH) return;
  TOperation op(*this);
  ClearPrepared();
  FitView();
  Show();
}

bool TBook::SetFitMode(TFitMode Mode) {
  if (FBusy) return false;
  if (Mode == FFitMode) return true;
  TOperation op(*this);
  FFitMode = Mode;
  if (!FView.Empty() && FView.Width() <= FBoxW && FView.Height() <= FBoxH) {
    ClearPrepared();
    FitView();
    Show();
  } else if (FDisplayKey.First != -1) {
    // A view larger than the box is shrunk alike in both modes.
    FDisplayKey.Mode = Mode;
  }
  return true;
}
