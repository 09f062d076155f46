// What the viewer shows: one page or a right-to-left spread composed at full
// size, fitted to the picture box by the area-averaging shrink (larger
// views) or the cubic resampler (smaller views in the fit-to-window mode).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics.h"

// The two fit modes: only views larger than the box are fitted (the
// default), or every view is fitted and smaller ones are enlarged.
enum class TFitMode { LargerOnly, Always };

// Out := a white 24-bit canvas Second.Width + Gap + First.Width wide and as
// high as the higher page, Second at the left edge and First (the current,
// right page) after the gap, both at the top. Both pages must be 24-bit.
void JoinPages(const TBitmap& First, const TBitmap& Second, TBitmap& Out, int32_t Gap);

// View fitted into a BoxW x BoxH box: FitSizeInBox gives the size; a view
// larger than that on either side is shrunk (a side that the truncated
// aspect would grow stays at the view's), and in the Always mode a smaller
// one is enlarged with the cubic resampler (kernel 2, the SSE2 form when
// UseSSE2). A view that already has the fitted size, or fits in the
// LargerOnly mode, is returned itself (nothing is copied). An empty view, or
// a box of 0 or less on a side, gives an empty bitmap; a fitted side of 0
// (a view narrower than 1/128 of its height) is made 1.
std::shared_ptr<const TBitmap> FitBitmap(const std::shared_ptr<const TBitmap>& View, int32_t BoxW,
                                         int32_t BoxH, TFitMode Mode, bool UseSSE2);

// A 24-bit form of Page: Page itself when it is 24-bit, else a converted copy.
std::shared_ptr<const TBitmap> As24Bit(const std::shared_ptr<const TBitmap>& Page);

// The pages a view shows: one page (Second null) or the spread of First
// (the current, right page) and Second (left), both 24-bit. A spread is
// composed only when its full-size picture is asked for (the clipboard,
// the printer): its fit reads the two pages.
struct TViewPages {
  std::shared_ptr<const TBitmap> First;
  std::shared_ptr<const TBitmap> Second;
  // The composed view's size: JoinPages' for a spread.
  int32_t Width() const;
  int32_t Height() const;
  bool Empty() const { return Width() == 0 || Height() == 0; }
  // The view at full size: First itself, or the spread composed
  // (JoinPages, gap 0); an empty bitmap when there are no pages.
  std::shared_ptr<const TBitmap> Compose() const;
};

// FitBitmap of View.Compose(), without composing a spread that is shrunk
// (ShrinkSpreadInto gives the same bytes).
std::shared_ptr<const TBitmap> FitPages(const TViewPages& View, int32_t BoxW, int32_t BoxH, TFitMode Mode,
                                        bool UseSSE2);

// What a fitted view shows: its pages, the spread switch, the fit mode and
// the box. A prepared view is used for a turn only when the turn's key is
// the same, so a switch or a resize never brings back a stale picture.
struct TViewKey {
  int32_t First = -1;
  int32_t Second = -1;
  bool Spread = false;
  TFitMode Mode = TFitMode::LargerOnly;
  int32_t BoxW = 0;
  int32_t BoxH = 0;
  bool operator==(const TViewKey&) const = default;
};

// A fitted view made ahead of a turn, with what it shows.
struct TPreparedView {
  std::shared_ptr<const TBitmap> Bitmap;
  TViewKey Key;
  bool Empty() const { return !Bitmap || Bitmap->Empty(); }
  void Clear() {
    Bitmap.reset();
    Key = TViewKey{};
  }
};
