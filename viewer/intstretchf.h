// Area-averaging shrink of 24-bit pictures: each destination pixel is the
// average of the source span it covers, weighed in 16.16 fixed point, done
// as a horizontal pass followed by a vertical pass.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics.h"

// Shrinks Bitmap in place to W x H (each side held at most at the bitmap's
// own, so a side never grows). A missing or empty bitmap, or a size of 0 or
// less, is left alone. A bitmap that is not 24-bit is made 24-bit first.
void ShrinkBitmap(TBitmap* Bitmap, int32_t W, int32_t H);

// The shrink of Source into a new W x H 24-bit bitmap (sides held at the
// source's as above); Source is read only and must be 24-bit and not empty.
std::unique_ptr<TBitmap> ShrinkToNew(const TBitmap& Source, int32_t W, int32_t H);

// One pass each: Dst has the same height (width) as Src and is not wider
// (higher); both are 24-bit. When the pass cannot get its tables it returns
// without touching Dst.
void ShrinkHorizontal(const TBitmap& Src, TBitmap& Dst);
void ShrinkVertical(const TBitmap& Src, TBitmap& Dst);
