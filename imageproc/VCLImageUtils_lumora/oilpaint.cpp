// Oil painting: each channel takes the most frequent value class of a square
// window (16 classes of 16 values, or 64 classes of 4 values), the lower
// class winning a tie, and becomes the lower edge of that class.
//
// The window histograms slide instead of being counted afresh per pixel:
// one histogram per column covers the window's rows (a row enters at the
// bottom and one leaves at the top as the window moves down), and the
// window's histogram adds the column entering at the right and drops the one
// leaving at the left. A count does not depend on the order in which its
// values were visited, so every window ends with exactly the counts that a
// fresh count of its inside positions gives.
//
//   columns x-r-1 | x-r ............ x+r | x+r+1
//                 |  window of pixel x   |
//        dropped <-                      -> added   (as x goes to x + 1)
//
// Count width: a window count never exceeds the clipped window area
// min(2r + 1, W) x min(2r + 1, H). Up to 32767 the counts are 16-bit and
// eight of them fit one SSE2 register (signed compares suffice); larger
// windows count in 32 bits with plain loops.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"

namespace {

// ---- histogram arithmetic: Count[3 x Classes], channel blocks B, G, R ----

template <class TCount>
void AddCounts(TCount* To, const TCount* From, int32_t N) {
  for (int32_t I = 0; I < N; ++I) To[I] = static_cast<TCount>(To[I] + From[I]);
}

template <class TCount>
void SubCounts(TCount* To, const TCount* From, int32_t N) {
  for (int32_t I = 0; I < N; ++I) To[I] = static_cast<TCount>(To[I] - From[I]);
}

// The most frequent class of one channel's counts; the first (lowest) class
// among equal counts, so a class replaces the best only when strictly more
// frequent. All counts 0 (an empty window) gives class 0.
template <class TCount>
int32_t ModeClass(const TCount* Counts, int32_t Classes) {
  int32_t Best = 0;
  for (int32_t C = 1; C < Classes; ++C)
    if (Counts[C] > Counts[Best]) Best = C;
  return Best;
}

#if defined(__SSE2__)
// N is a multiple of 8 (3 x 16 or 3 x 64).
template <>
void AddCounts<uint16_t>(uint16_t* To, const uint16_t* From, int32_t N) {
  for (int32_t I = 0; I < N; I += 8) {
    __m128i* T = reinterpret_cast<__m128i*>(To + I);
    _mm_storeu_si128(T, _mm_add_epi16(_mm_loadu_si128(T), _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + I))));
  }
}

template <>
void SubCounts<uint16_t>(uint16_t* To, const uint16_t* From, int32_t N) {
  for (int32_t I = 0; I < N; I += 8) {
    __m128i* T = reinterpret_cast<__m128i*>(To + I);
    _mm_storeu_si128(T, _mm_sub_epi16(_mm_loadu_si128(T), _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + I))));
  }
}

// The largest count, then the first class holding it. Counts stay at or
// below 32767, so the signed 16-bit maximum orders them correctly.
template <>
int32_t ModeClass<uint16_t>(const uint16_t* Counts, int32_t Classes) {
  const __m128i* V = reinterpret_cast<const __m128i*>(Counts);
  const int32_t Blocks = Classes / 8;
  __m128i M = _mm_loadu_si128(V);
  for (int32_t I = 1; I < Blocks; ++I) M = _mm_max_epi16(M, _mm_loadu_si128(V + I));
  M = _mm_max_epi16(M, _mm_shuffle_epi32(M, 0x4E));
  M = _mm_max_epi16(M, _mm_shuffle_epi32(M, 0xB1));
  M = _mm_max_epi16(M, _mm_shufflelo_epi16(M, 0xB1));
  M = _mm_shuffle_epi32(_mm_shufflelo_epi16(M, 0x00), 0x00);
  for (int32_t I = 0; I < Blocks; ++I) {
    const int32_t Mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(V + I), M));
    if (Mask != 0) return I * 8 + __builtin_ctz(static_cast<uint32_t>(Mask)) / 2;
  }
  return 0;  // not reached: some block holds the maximum
}
#endif

// Adds (Sign 1) or removes (Sign -1) the classes of row Row's pixels to the
// column histograms.
template <class TCount>
void CountRow(std::vector<TCount>& Columns, const uint8_t* Row, int32_t Width, int32_t Classes, int32_t Shift,
              int32_t Sign) {
  const int32_t Stride = 3 * Classes;
  TCount* Col = Columns.data();
  for (int32_t X = 0; X < Width; ++X, Row += 3, Col += Stride) {
    TCount* B = Col + (Row[0] >> Shift);
    TCount* G = Col + Classes + (Row[1] >> Shift);
    TCount* R = Col + 2 * Classes + (Row[2] >> Shift);
    *B = static_cast<TCount>(*B + Sign);
    *G = static_cast<TCount>(*G + Sign);
    *R = static_cast<TCount>(*R + Sign);
  }
}

// Radius is at least 0 and at most max(W, H) (a larger one covers the same
// positions).
template <class TCount>
void OilPaintSliding(TBmpData24& Source, TBmpData24& Target, int32_t Radius, int32_t Classes, int32_t Shift,
                     uint8_t Range, TRowProgress& Rows) {
  const int64_t W = Source.Width, H = Source.Height, R = Radius;
  const int32_t Stride = 3 * Classes;
  std::vector<TCount> Columns(static_cast<size_t>(W) * static_cast<size_t>(Stride), 0);
  std::vector<TCount> Window(static_cast<size_t>(Stride), 0);
  const bool Every = RangeTakesEveryPixel(Range);
  const int32_t Width = Source.Width;

  for (int64_t Y = 0; Y <= std::min(H - 1, R); ++Y)
    CountRow(Columns, Source.PixelPtr(0, static_cast<int32_t>(Y)), Width, Classes, Shift, 1);

  for (int64_t Y = 0; Y < H; ++Y) {
    const int32_t Y32 = static_cast<int32_t>(Y);
    Rows.Row(Y32);
    if (Y > 0) {
      if (Y - R - 1 >= 0) CountRow(Columns, Source.PixelPtr(0, static_cast<int32_t>(Y - R - 1)), Width, Classes, Shift, -1);
      if (Y + R <= H - 1) CountRow(Columns, Source.PixelPtr(0, static_cast<int32_t>(Y + R)), Width, Classes, Shift, 1);
    }
    std::fill(Window.begin(), Window.end(), 0);
    for (int64_t X = 0; X <= std::min(W - 1, R); ++X) AddCounts(Window.data(), &Columns[X * Stride], Stride);

    const uint8_t* From = Source.PixelPtr(0, Y32);
    uint8_t* To = Target.PixelPtr(0, Y32);
    for (int64_t X = 0; X < W; ++X, From += 3, To += 3) {
      if (X > 0) {
        if (X + R <= W - 1) AddCounts(Window.data(), &Columns[(X + R) * Stride], Stride);
        if (X - R - 1 >= 0) SubCounts(Window.data(), &Columns[(X - R - 1) * Stride], Stride);
      }
      if (!Every && !PixelInRange(From, Range)) continue;
      To[0] = static_cast<uint8_t>(ModeClass(Window.data(), Classes) << Shift);
      To[1] = static_cast<uint8_t>(ModeClass(Window.data() + Classes, Classes) << Shift);
      To[2] = static_cast<uint8_t>(ModeClass(Window.data() + 2 * Classes, Classes) << Shift);
    }
  }
}

// Classes 16 (Shift 4) or 64 (Shift 2).
bool OilPaintRun(TBitmap& Bitmap, int32_t Radius, int32_t Classes, int32_t Shift, uint8_t Range,
                 const TProgressCallback& Progress, bool CallBeforeFirstRow) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  if (CallBeforeFirstRow && Progress) Progress(0, 100, 9);
  std::unique_ptr<TBitmap> Copy = CloneBitmap(Bitmap);
  TBmpData24 Source(*Copy);
  TBmpData24 Target(Bitmap);
  TRowProgress Rows(Target.Height, Progress);
  const int64_t W = Target.Width, H = Target.Height;

  if (Radius < 0) {
    // No position lies in the window: every count is 0 and class 0 wins.
    for (int32_t Y = 0; Y < H; ++Y) {
      Rows.Row(Y);
      for (int32_t X = 0; X < W; ++X)
        if (PixelInRange(Source.PixelPtr(X, Y), Range)) std::memset(Target.PixelPtr(X, Y), 0, 3);
    }
    return true;
  }
  const int32_t R = static_cast<int32_t>(std::min<int64_t>(Radius, std::max(W, H)));
  const int64_t Side = 2 * static_cast<int64_t>(R) + 1;
  const int64_t MaxCount = std::min(Side, W) * std::min(Side, H);
  if (MaxCount <= 32767)
    OilPaintSliding<uint16_t>(Source, Target, R, Classes, Shift, Range, Rows);
  else
    OilPaintSliding<uint32_t>(Source, Target, R, Classes, Shift, Range, Rows);
  return true;
}

}  // namespace

bool OilPaint(TBitmap& Bitmap, int32_t Radius, uint8_t Range, TProgressCallback Progress) {
  return OilPaintRun(Bitmap, Radius, 16, 4, Range, Progress, false);
}

bool OilPaint2(TBitmap& Bitmap, int32_t Radius, uint8_t Range, TProgressCallback Progress) {
  return OilPaintRun(Bitmap, Radius, 64, 2, Range, Progress, true);
}
