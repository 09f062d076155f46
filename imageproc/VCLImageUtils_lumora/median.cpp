// The per-channel median of a square window, blended with the pixel, and
// its batch form.
//
// The result depends only on the median M and the pixel v, so on a big
// picture the blend FloatToByte(x M + (1 - x) v) is a 256 x 256 table
// built once per call.
// The median itself (the value at index n div 2 of the window's ascending
// order) is found three ways, all giving that value:
//  * radius 1: a sorting network of min/max steps, sixteen channel bytes at
//    a time, over padded copies of the three rows;
//  * larger radii inside the picture: a 256-bin histogram per channel that
//    slides along the row, one column out and one in per pixel, with the
//    median kept by counting the values below it;
//  * where the window crosses the left or right edge (the replaced columns
//    change with x, so the window does not slide): the window gathered and
//    partly sorted.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/window3.h"
#include "platform/mathx.h"

namespace {

// The blend FloatToByte(x M + (1 - x) v), x = Amount / 20 in single and
// 1 - x in extended; for a big picture as a table Blend[M << 8 | v] built
// once, for a small one per byte (the table's 65536 entries would cost more
// than the picture).
class TMedianBlend {
 public:
  TMedianBlend(int32_t Amount, int64_t Bytes)
      : FX(ToSingle(static_cast<long double>(Amount) / 20.0L)), FOneMinusX(1.0L - FX) {
    if (Bytes < 65536) return;
    FTable.resize(65536);
    for (int32_t M = 0; M < 256; ++M)
      for (int32_t V = 0; V < 256; ++V) FTable[static_cast<size_t>(M << 8 | V)] = Exact(M, V);
  }
  uint8_t operator()(uint8_t M, uint8_t V) const {
    return FTable.empty() ? Exact(M, V) : FTable[static_cast<size_t>(M << 8 | V)];
  }
  // x = 1 (amount 20) gives M itself and x = 0 (amount 0) the pixel; no
  // other single x does for every M and v.
  bool GivesMedian() const { return FX == 1.0L; }
  bool GivesPixel() const { return FX == 0.0L; }

 private:
  uint8_t Exact(int32_t M, int32_t V) const {
    return FloatToByte(FX * static_cast<long double>(M) + FOneMinusX * static_cast<long double>(V));
  }
  long double FX, FOneMinusX;
  std::vector<uint8_t> FTable;
};

// ---- radius 1 ----

#if defined(__SSE2__)
inline void Sort2(__m128i& A, __m128i& B) {
  const __m128i T = _mm_min_epu8(A, B);
  B = _mm_max_epu8(A, B);
  A = T;
}

// The median of nine: the classic 19-step network (each row of three
// sorted, then the maxima of the minima, the median of the medians and the
// minima of the maxima, then the median of those three).
inline __m128i Median9(__m128i P0, __m128i P1, __m128i P2, __m128i P3, __m128i P4, __m128i P5, __m128i P6,
                       __m128i P7, __m128i P8) {
  Sort2(P1, P2); Sort2(P4, P5); Sort2(P7, P8);
  Sort2(P0, P1); Sort2(P3, P4); Sort2(P6, P7);
  Sort2(P1, P2); Sort2(P4, P5); Sort2(P7, P8);
  P3 = _mm_max_epu8(P0, P3); P5 = _mm_min_epu8(P5, P8); Sort2(P4, P7);
  P6 = _mm_max_epu8(P3, P6); P4 = _mm_max_epu8(P1, P4); P2 = _mm_min_epu8(P2, P5);
  P4 = _mm_min_epu8(P4, P7); Sort2(P4, P2); P4 = _mm_max_epu8(P6, P4);
  return _mm_min_epu8(P4, P2);
}
#endif

inline uint8_t Median9Scalar(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down) {
  uint8_t V[9] = {Up[-3], Up[0], Up[3], Mid[-3], Mid[0], Mid[3], Down[-3], Down[0], Down[3]};
  std::nth_element(V, V + 4, V + 9);
  return V[4];
}

// Medians of one row (radius 1) into Out, one byte per channel byte.
void MedianRow3(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t Bytes) {
  int32_t I = 0;
#if defined(__SSE2__)
  auto L = [](const uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
  // The padded copies have slack beyond the last pixel, so a full 16-byte
  // load at I + 3 is readable while I + 16 <= Bytes.
  for (; I + 16 <= Bytes; I += 16) {
    const __m128i M = Median9(L(Up + I - 3), L(Up + I), L(Up + I + 3), L(Mid + I - 3), L(Mid + I), L(Mid + I + 3),
                              L(Down + I - 3), L(Down + I), L(Down + I + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + I), M);
  }
#endif
  for (; I < Bytes; ++I) Out[I] = Median9Scalar(Up + I, Mid + I, Down + I);
}

// ---- larger radii ----

// A histogram of one channel's window values with its median: Below counts
// the values under Med.
struct TSlidingMedian {
  std::array<int32_t, 256> Count{};
  int32_t Med = 0;
  int32_t Below = 0;

  void Clear() {
    Count.fill(0);
    Med = 0;
    Below = 0;
  }
  void Add(uint8_t V) {
    ++Count[V];
    if (V < Med) ++Below;
  }
  void Remove(uint8_t V) {
    --Count[V];
    if (V < Med) --Below;
  }
  // The value at index Index of the ascending order: Med with
  // Below <= Index < Below + Count[Med].
  uint8_t Median(int32_t Index) {
    while (Below > Index) {
      --Med;
      Below -= Count[Med];
    }
    while (Below + Count[Med] <= Index) {
      Below += Count[Med];
      ++Med;
    }
    return static_cast<uint8_t>(Med);
  }
};

// Medians of row Y for radius R >= 2 (or any radius at the edges) from the
// clone, into Out (3 Width bytes).
void MedianRowWide(const TBmpData24& Source, int32_t Y, int32_t R, uint8_t* Out, std::vector<uint8_t>& Gather,
                   std::array<TSlidingMedian, 3>& Slide) {
  const int32_t W = Source.Width, H = Source.Height;
  const int32_t Side = 2 * R + 1, Index = Side * Side / 2;
  // The window's rows: those outside the picture replaced by row Y.
  std::vector<const uint8_t*> Lines(static_cast<size_t>(Side));
  for (int32_t K = 0; K < Side; ++K) {
    const int32_t Yy = Y - R + K;
    Lines[static_cast<size_t>(K)] = Source.Lines[static_cast<size_t>(Yy < 0 || Yy >= H ? Y : Yy)];
  }
  auto Column = [&](int32_t Xx, int32_t Ch, bool In) {
    for (const uint8_t* Line : Lines) {
      const uint8_t V = Line[3 * Xx + Ch];
      if (In) Slide[static_cast<size_t>(Ch)].Add(V);
      else Slide[static_cast<size_t>(Ch)].Remove(V);
    }
  };
  bool Sliding = false;
  for (int32_t X = 0; X < W; ++X) {
    const bool Inside = X - R >= 0 && X + R < W;
    if (!Inside) {
      Sliding = false;
      for (int32_t Ch = 0; Ch < 3; ++Ch) {
        size_t N = 0;
        for (const uint8_t* Line : Lines)
          for (int32_t Dx = -R; Dx <= R; ++Dx) {
            const int32_t Xx = X + Dx < 0 || X + Dx >= W ? X : X + Dx;
            Gather[N++] = Line[3 * Xx + Ch];
          }
        std::nth_element(Gather.begin(), Gather.begin() + Index, Gather.begin() + static_cast<ptrdiff_t>(N));
        Out[3 * X + Ch] = Gather[static_cast<size_t>(Index)];
      }
      continue;
    }
    for (int32_t Ch = 0; Ch < 3; ++Ch) {
      if (!Sliding) {
        Slide[static_cast<size_t>(Ch)].Clear();
        for (int32_t Dx = -R; Dx <= R; ++Dx) Column(X + Dx, Ch, true);
      } else {
        Column(X - R - 1, Ch, false);
        Column(X + R, Ch, true);
      }
      Out[3 * X + Ch] = Slide[static_cast<size_t>(Ch)].Median(Index);
    }
    Sliding = true;
  }
}

// Writes the blended row: pixels outside the range keep their values.
void BlendRow(const uint8_t* Medians, const uint8_t* Original, uint8_t* To, int32_t Width, uint8_t Range,
              bool Every, const TMedianBlend& Blend) {
  const int32_t Bytes = 3 * Width;
  if (Every) {
    if (Blend.GivesMedian()) {
      std::memcpy(To, Medians, static_cast<size_t>(Bytes));
    } else if (!Blend.GivesPixel()) {
      for (int32_t I = 0; I < Bytes; ++I) To[I] = Blend(Medians[I], Original[I]);
    }
    return;
  }
  for (int32_t X = 0; X < Width; ++X) {
    const int32_t I = 3 * X;
    if (!PixelInRange(Original + I, Range)) continue;
    for (int32_t C = I; C < I + 3; ++C) To[C] = Blend(Medians[C], Original[C]);
  }
}

bool MedianRun(TBitmap& Bitmap, int32_t Amount, int32_t Radius, uint8_t Range, const TProgressCallback& Progress) {
  if (Radius < 1 || Radius > 4) return false;
  if (Bitmap.PixelFormat() != pf24bit) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const TMedianBlend Blend(Amount, int64_t{W} * H * 3);
  const bool Every = RangeTakesEveryPixel(Range);
  TRowProgress Rows(H, Progress);
  std::vector<uint8_t> Medians(static_cast<size_t>(W) * 3 + 16);
  if (Blend.GivesPixel() && Every) {
    for (int32_t Y = 0; Y < H; ++Y) Rows.Row(Y);  // nothing changes
    return true;
  }
  if (Radius == 1) {
    // A 3 by 3 window: the padded row copies give the replaced columns.
    TWindow3Rows Window(Bitmap);
    for (int32_t Y = 0; Y < H; ++Y) {
      Rows.Row(Y);
      Window.Enter(Y);
      if (Every && Blend.GivesMedian()) {
        // The window rows are copies, so the medians can go straight into the row.
        MedianRow3(Window.Up(), Window.Mid(), Window.Down(), Bitmap.ScanLine(Y), 3 * W);
        continue;
      }
      MedianRow3(Window.Up(), Window.Mid(), Window.Down(), Medians.data(), 3 * W);
      BlendRow(Medians.data(), Window.Mid(), Bitmap.ScanLine(Y), W, Range, Every, Blend);
    }
    return true;
  }
  std::unique_ptr<TBitmap> Clone = CloneBitmap(Bitmap);
  const TBmpData24 Source(*Clone);
  const int32_t Side = 2 * Radius + 1;
  std::vector<uint8_t> Gather(static_cast<size_t>(Side) * Side);
  std::array<TSlidingMedian, 3> Slide;
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    MedianRowWide(Source, Y, Radius, Medians.data(), Gather, Slide);
    BlendRow(Medians.data(), Source.Lines[static_cast<size_t>(Y)], Bitmap.ScanLine(Y), W, Range, Every, Blend);
  }
  return true;
}

}  // namespace

bool MedianFilter(TBitmap& Bitmap, int32_t Amount, int32_t Radius, uint8_t Range, TProgressCallback Progress) {
  return MedianRun(Bitmap, Amount, Radius, Range, Progress);
}

bool MedianFilterBatch(TBitmap& Bitmap, int32_t Amount) {
  return MedianRun(Bitmap, Amount, 2, rbAll, TProgressCallback());
}
