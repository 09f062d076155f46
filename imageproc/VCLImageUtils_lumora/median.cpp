// The per-channel median of a square window, blended with the pixel, and
// its batch form.
//
// The result depends only on the median M and the pixel v. For the amounts
// 1 to 19 the blend FloatToByte(x M + (1 - x) v) has an exact integer form
// (median_rows.h) worked on whole vectors; for the others, or where that
// form fails its check, it is a 256 x 256 table built once per call (per
// byte for a small picture).
// The median itself (the value at index n div 2 of the window's ascending
// order) is found three ways, all giving that value:
//  * radius 1: a sorting network of min/max steps over padded copies of the
//    three rows, 16, 32 or 64 channel bytes at a time (SSE2, AVX2 or
//    AVX-512, chosen at run time), the blend done on the same vectors so
//    the picture is read and written once;
//  * radius 2: each column of five sorted once per row position, then a
//    pruned network per window, on vectors of every form, over a ring of
//    row copies;
//  * radius 3 and 4 inside the picture: a 256-bin histogram per channel that
//    slides along the row, one column out and one in per pixel, with the
//    median kept by counting the values below it;
//  * where the window crosses the left or right edge (the replaced columns
//    change with x, so the window does not slide): the window gathered and
//    partly sorted.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <emmintrin.h>

#define LM_MEDIAN_TARGET

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/median_kernel.h"
#include "imageproc/VCLImageUtils_lumora/median_rows.h"
#include "imageproc/VCLImageUtils_lumora/neighbourhood_simd.h"
#include "imageproc/VCLImageUtils_lumora/window3.h"
#include "platform/mathx.h"

namespace {

struct TSse2Bytes {
  using T = __m128i;
  static constexpr int32_t Bytes = 16;
  static T Load(const uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const T*>(P)); }
  static void Store(uint8_t* P, T A) { _mm_storeu_si128(reinterpret_cast<T*>(P), A); }
  static T Zero() { return _mm_setzero_si128(); }
  static T Set8(int32_t V) { return _mm_set1_epi8(static_cast<char>(V)); }
  static T Set16(int32_t V) { return _mm_set1_epi16(static_cast<int16_t>(V)); }
  static T Min(T A, T B) { return _mm_min_epu8(A, B); }
  static T Max(T A, T B) { return _mm_max_epu8(A, B); }
  static T SubS(T A, T B) { return _mm_subs_epu8(A, B); }
  static T Avg(T A, T B) { return _mm_avg_epu8(A, B); }  // (A + B + 1) >> 1
  static T Sub8(T A, T B) { return _mm_sub_epi8(A, B); }
  static T Or(T A, T B) { return _mm_or_si128(A, B); }
  static T And(T A, T B) { return _mm_and_si128(A, B); }
  static T Xor(T A, T B) { return _mm_xor_si128(A, B); }
  static T EqZero(T A) { return _mm_cmpeq_epi8(A, _mm_setzero_si128()); }
  static T UnpackLo8(T A, T B) { return _mm_unpacklo_epi8(A, B); }
  static T UnpackHi8(T A, T B) { return _mm_unpackhi_epi8(A, B); }
  static T MulHi16(T A, T B) { return _mm_mulhi_epu16(A, B); }
  static T Add16(T A, T B) { return _mm_add_epi16(A, B); }
  static T Srl16By8(T A) { return _mm_srli_epi16(A, 8); }
  static T PackUs16(T A, T B) { return _mm_packus_epi16(A, B); }
};

TMedianForm WidestForm = TMedianForm::Avx512;

// The exact blend FloatToByte(x M + (1 - x) v), 1 - x in extended.
uint8_t ExactBlend(long double X, int32_t M, int32_t V) {
  return FloatToByte(X * static_cast<long double>(M) + (1.0L - X) * static_cast<long double>(V));
}

// The blend of one call: the integer form where it holds, else the exact
// blend, for a big picture as a table Blend[M << 8 | v] built once, for a
// small one per byte (the table's 65536 entries would cost more than the
// picture).
class TMedianBlend {
 public:
  TMedianBlend(int32_t Amount, int64_t Bytes)
      : FX(ToSingle(static_cast<long double>(Amount) / 20.0L)) {
    FFast = FindMedianBlendForm(FX, FForm);
    if (FFast || Bytes < 65536) return;
    FTable.resize(65536);
    for (int32_t M = 0; M < 256; ++M)
      for (int32_t V = 0; V < 256; ++V) FTable[static_cast<size_t>(M << 8 | V)] = ExactBlend(FX, M, V);
  }
  // x = 1 (amount 20) gives M itself and x = 0 (amount 0) the pixel; no
  // other single x does for every M and v.
  bool GivesMedian() const { return FX == 1.0L; }
  bool GivesPixel() const { return FX == 0.0L; }
  // The integer form, or null.
  const TMedianBlendForm* Form() const { return FFast ? &FForm : nullptr; }

  // Out[i] = the blend of Med[i] with Pix[i].
  void Row(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes) const {
    if (FFast) {
      MedianBlendRowFor()(Med, Pix, Out, Bytes, FForm);
    } else if (FTable.empty()) {
      for (int32_t I = 0; I < Bytes; ++I) Out[I] = ExactBlend(FX, Med[I], Pix[I]);
    } else {
      for (int32_t I = 0; I < Bytes; ++I) Out[I] = FTable[static_cast<size_t>(Med[I] << 8 | Pix[I])];
    }
  }

 private:
  long double FX;
  bool FFast = false;
  TMedianBlendForm FForm;
  std::vector<uint8_t> FTable;
};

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

// Medians of row Y for radius R >= 3 from the clone, into Out (3 Width
// bytes).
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
// Blended is scratch of 3 Width bytes.
void BlendRow(const uint8_t* Medians, const uint8_t* Original, uint8_t* To, int32_t Width, uint8_t Range,
              bool Every, const TMedianBlend& Blend, uint8_t* Blended) {
  const int32_t Bytes = 3 * Width;
  if (Every) {
    if (Blend.GivesMedian()) std::memcpy(To, Medians, static_cast<size_t>(Bytes));
    else if (!Blend.GivesPixel()) Blend.Row(Medians, Original, To, Bytes);
    return;
  }
  Blend.Row(Medians, Original, Blended, Bytes);
  for (int32_t X = 0; X < Width; ++X) {
    const int32_t I = 3 * X;
    if (PixelInRange(Original + I, Range)) std::memcpy(To + I, Blended + I, 3);
  }
}

bool MedianRun(TBitmap& Bitmap, int32_t Amount, int32_t Radius, uint8_t Range, const TProgressCallback& Progress) {
  if (Radius < 1 || Radius > 4) return false;
  if (Bitmap.PixelFormat() != pf24bit) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const TMedianBlend Blend(Amount, int64_t{W} * H * 3);
  const bool Every = RangeTakesEveryPixel(Range);
  TRowProgress Rows(H, Progress);
  std::vector<uint8_t> Medians(static_cast<size_t>(W) * 3 + 16), Blended(static_cast<size_t>(W) * 3);
  if (Blend.GivesPixel() && Every) {
    for (int32_t Y = 0; Y < H; ++Y) Rows.Row(Y);  // nothing changes
    return true;
  }
  if (Radius == 1) {
    // A 3 by 3 window: the padded row copies give the replaced columns.
    const TMedianRow3 Row3 = MedianRow3For();
    TWindow3Rows Window(Bitmap);
    for (int32_t Y = 0; Y < H; ++Y) {
      Rows.Row(Y);
      Window.Enter(Y);
      // The window rows are copies, so the results can go straight into
      // the row: the medians themselves, or blended on the same vectors.
      if (Every && Blend.GivesMedian()) {
        Row3(Window.Up(), Window.Mid(), Window.Down(), Bitmap.ScanLine(Y), 3 * W, nullptr);
      } else if (Every && Blend.Form()) {
        Row3(Window.Up(), Window.Mid(), Window.Down(), Bitmap.ScanLine(Y), 3 * W, Blend.Form());
      } else {
        Row3(Window.Up(), Window.Mid(), Window.Down(), Medians.data(), 3 * W, nullptr);
        BlendRow(Medians.data(), Window.Mid(), Bitmap.ScanLine(Y), W, Range, Every, Blend, Blended.data());
      }
    }
    return true;
  }
  if (Radius == 2) {
    // Copies of the window's five rows in a ring: row y + 2 is copied when
    // row y starts, before row y (or any row below) is written.
    const size_t RowBytes = static_cast<size_t>(W) * 3;
    std::vector<uint8_t> Ring(RowBytes * 5 + 1), PlaneStore(RowBytes * 5 + 1);
    auto Slot = [&](int32_t Yy) { return Ring.data() + static_cast<size_t>(Yy % 5) * RowBytes; };
    auto Copy = [&](int32_t Yy) { std::memcpy(Slot(Yy), Bitmap.ScanLine(Yy), RowBytes); };
    uint8_t* const Planes[5] = {PlaneStore.data(), PlaneStore.data() + RowBytes, PlaneStore.data() + 2 * RowBytes,
                                PlaneStore.data() + 3 * RowBytes, PlaneStore.data() + 4 * RowBytes};
    const TMedianRow5 Row5 = MedianRow5For();
    for (int32_t Yy = 0; Yy < std::min(H, 2); ++Yy) Copy(Yy);
    for (int32_t Y = 0; Y < H; ++Y) {
      Rows.Row(Y);
      if (Y + 2 < H) Copy(Y + 2);
      const uint8_t* Lines[5];
      for (int32_t K = 0; K < 5; ++K) {
        const int32_t Yy = Y - 2 + K;
        Lines[K] = Slot(Yy < 0 || Yy >= H ? Y : Yy);
      }
      Row5(Lines, Planes, Medians.data(), 3 * W);
      BlendRow(Medians.data(), Slot(Y), Bitmap.ScanLine(Y), W, Range, Every, Blend, Blended.data());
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
    BlendRow(Medians.data(), Source.Lines[static_cast<size_t>(Y)], Bitmap.ScanLine(Y), W, Range, Every, Blend,
             Blended.data());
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

bool FindMedianBlendForm(long double X, TMedianBlendForm& Form) {
  // The exactness argument needs x single and not too small (x M, 1 - x,
  // (1 - x) v and the sum within the 64-bit mantissa: x >= 2^-32 is ample).
  if (!(X > 0.0L && X < 1.0L) || static_cast<long double>(ToSingle(X)) != X || X < 0x1p-32L) return false;
  TMedianBlendForm F;
  const long double Scaled = X * 65536.0L;  // exact: x has 24 bits
  if (X * 256.0L == floorl(X * 256.0L)) {
    // Halves occur; Q = 65536 x and C = 128 are exact.
    F.Q = static_cast<uint16_t>(Scaled);
    F.C = 128;
    F.Halves = true;
  } else {
    // R(a) = floor(x a + 1/2) for a = 0 .. 255 (x a exact, never a half):
    // 65536 R(a) <= a Q + 256 C < 65536 (R(a) + 1) bounds C for each Q.
    bool Found = false;
    const int32_t Centre = static_cast<int32_t>(Scaled);
    for (int32_t Step = 0; Step <= 32 && !Found; ++Step)
      for (int32_t Q : {Centre - Step, Centre + 1 + Step}) {
        if (Q < 1 || Q > 65535) continue;
        int64_t Lo = 0, Hi = 255;
        for (int32_t A = 0; A < 256; ++A) {
          const int64_t R = static_cast<int64_t>(floorl(X * A + 0.5L));
          const int64_t Product = int64_t{A} * Q;
          // ceil((65536 R - a Q) / 256) <= C <= floor((65536 (R + 1) - a Q - 1) / 256)
          const int64_t Low = 65536 * R - Product, High = 65536 * (R + 1) - Product - 1;
          Lo = std::max(Lo, Low >= 0 ? (Low + 255) / 256 : -((-Low) / 256));
          Hi = std::min(Hi, High >= 0 ? High / 256 : -((-High + 255) / 256));
        }
        if (Lo <= Hi) {
          F.Q = static_cast<uint16_t>(Q);
          F.C = static_cast<uint16_t>(std::clamp<int64_t>(128, Lo, Hi));
          Found = true;
          break;
        }
      }
    if (!Found) return false;
  }
  // The check: the result depends on d = M - v and the parity of v only
  // (median_rows.h), so one pair of each parity per d covers all 65536.
  for (int32_t D = -255; D <= 255; ++D)
    for (int32_t Parity = 0; Parity < 2; ++Parity) {
      const int32_t V = (D < 0 ? -D : 0) + Parity;
      if (V + D > 255 || V > 255) continue;
      if (MedianBlendByte(static_cast<uint8_t>(V + D), static_cast<uint8_t>(V), F) != ExactBlend(X, V + D, V))
        return false;
    }
  Form = F;
  return true;
}

void MedianBlendRowSse2(const uint8_t* Med, const uint8_t* Pix, uint8_t* Out, int32_t Bytes,
                        const TMedianBlendForm& Form) {
  MedianBlendRowKernel<TSse2Bytes>(Med, Pix, Out, Bytes, Form);
}

void MedianRow3Sse2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* Out, int32_t Bytes,
                    const TMedianBlendForm* Form) {
  MedianRow3Kernel<TSse2Bytes>(Up, Mid, Down, Out, Bytes, Form);
}

void MedianRow5Sse2(const uint8_t* const* Lines, uint8_t* const* Planes, uint8_t* Out, int32_t Bytes) {
  MedianRow5Kernel<TSse2Bytes>(Lines, Planes, Out, Bytes);
}

void SetMedianWidestForm(TMedianForm Form) { WidestForm = Form; }

namespace {
TMedianForm PickedForm() {
  if (!NeighbourAvx2()) return TMedianForm::Sse2;
  if (WidestForm >= TMedianForm::Avx512 && MedianAvx512Available()) return TMedianForm::Avx512;
  if (WidestForm >= TMedianForm::Avx2 && MedianAvx2Available()) return TMedianForm::Avx2;
  return TMedianForm::Sse2;
}
}  // namespace

TMedianBlendRow MedianBlendRowFor() {
  switch (PickedForm()) {
    case TMedianForm::Avx512: return MedianBlendRowAvx512;
    case TMedianForm::Avx2: return MedianBlendRowAvx2;
    default: return MedianBlendRowSse2;
  }
}

TMedianRow3 MedianRow3For() {
  switch (PickedForm()) {
    case TMedianForm::Avx512: return MedianRow3Avx512;
    case TMedianForm::Avx2: return MedianRow3Avx2;
    default: return MedianRow3Sse2;
  }
}

TMedianRow5 MedianRow5For() {
  switch (PickedForm()) {
    case TMedianForm::Avx512: return MedianRow5Avx512;
    case TMedianForm::Avx2: return MedianRow5Avx2;
    default: return MedianRow5Sse2;
  }
}
