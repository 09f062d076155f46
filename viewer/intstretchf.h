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
// The same into Target (not Source), which is made 24-bit and of the
// shrunk size; every pixel is written, so a bitmap that already has that
// size is used as it is, whatever it held.
void ShrinkInto(const TBitmap& Source, TBitmap& Target, int32_t W, int32_t H);

// ShrinkInto of the spread of Right and Left as JoinPages composes it (Left
// at x 0, Right after it, both at the top, white below the lower one),
// without composing it: the same bytes, read row by row from the two pages.
// Only the fast form does this, for a spread shrunk on both sides; false
// (Target untouched) when it cannot, and the caller shrinks the composed
// spread.
bool ShrinkSpreadInto(const TBitmap& Right, const TBitmap& Left, TBitmap& Target, int32_t W, int32_t H);

// One pass each: Dst has the same height (width) as Src and is not wider
// (higher); both are 24-bit. When the pass cannot get its tables it returns
// without touching Dst.
void ShrinkHorizontal(const TBitmap& Src, TBitmap& Dst);
void ShrinkVertical(const TBitmap& Src, TBitmap& Dst);

// Which form the passes take. All give the same bytes: Plain is the pass
// written out per pixel; Sse2 the fast form (16 rows at a time, both passes
// in one sweep), taken for the ratios its 32-bit lanes hold, about 128 : 1
// (the plain form does the rest); Avx2 the same fast form 32 rows at a time
// (Sse2 where the processor lacks AVX2); Avx512 64 rows at a time (Avx2
// where the processor lacks AVX-512 F and BW). The default is the fastest
// that the processor has; tests and benchmarks switch.
enum class TShrinkForm { Plain, Sse2, Avx2, Avx512 };
void SetShrinkForm(TShrinkForm Form);
TShrinkForm DefaultShrinkForm();

// The fast form divides by L with a multiply and a shift: q = (N x M) shr
// Shift equals N div L for every N up to MaxN when Exact (M below 2^32,
// Shift 32 to 63). For the sums of a pass (MaxN about 256 L) a pair exists
// whenever L is below 2^23, a shrink by less than 128 : 1; otherwise the
// pass takes the plain form.
struct TShrinkReciprocal {
  uint32_t M = 0;
  uint32_t Shift = 0;
  bool Exact = false;
};
TShrinkReciprocal ShrinkReciprocal(uint64_t L, uint64_t MaxN);
