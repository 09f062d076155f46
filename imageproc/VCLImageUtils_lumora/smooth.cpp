// Edge-preserving smoothing along the nearest of four lines through each
// pixel, and the unsharp mask that sharpens against that smoothed picture.
//
// Each output pixel reads a (2b + 1)-square of unchanged pixels around it, with
// rows and columns clamped to the picture. Rather than copy the whole picture,
// the rows are kept in a ring of 2b + 2 converted rows: row y + b is converted
// before row y is written, and row y - 1 - b is still held to be taken out of
// the running sums (smooth_rows.h), so every window reads original pixels
// only. A converted row holds one byte plane per channel padded with b + 1
// copies of its edge pixels on each side, which is the column clamp:
//
//     plane:  p0 .. p0 | p0 p1 ... pW-1 | pW-1 .. pW-1 | 0 ... (vector spill)
//             b+1 copies  the row          b+1 copies
//
// The column and diagonal sums run from row to row; the sums of the first
// row, and at each row the diagonal sums just outside the picture that the
// next row starts from, are summed straight from their windows.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/smooth_rows.h"
#include "platform/mathx.h"

#define LM_SMOOTH_TARGET

namespace {

struct TSse2 {
  using T = __m128i;
  static constexpr int32_t Lanes = 8;
  static T Load(const uint16_t* P) { return _mm_loadu_si128(reinterpret_cast<const T*>(P)); }
  // 8 bytes widened to 16 bits.
  static T LoadBytes(const uint8_t* P) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const T*>(P)), _mm_setzero_si128());
  }
  static void Store(uint16_t* P, T A) { _mm_storeu_si128(reinterpret_cast<T*>(P), A); }
  static T Set(int32_t V) { return _mm_set1_epi16(static_cast<int16_t>(V)); }
  static T Add(T A, T B) { return _mm_add_epi16(A, B); }
  static T Sub(T A, T B) { return _mm_sub_epi16(A, B); }
  static T Mullo(T A, T B) { return _mm_mullo_epi16(A, B); }
  static T MulHigh(T A, T B) { return _mm_mulhi_epu16(A, B); }
  static T Max(T A, T B) { return _mm_max_epi16(A, B); }
  static T Min(T A, T B) { return _mm_min_epi16(A, B); }
  static T Greater(T A, T B) { return _mm_cmpgt_epi16(A, B); }
  // |A - B| for values in 0..32767.
  static T AbsDiff(T A, T B) { return _mm_max_epi16(_mm_sub_epi16(A, B), _mm_sub_epi16(B, A)); }
  // Mask ? A : B.
  static T Select(T Mask, T A, T B) { return _mm_or_si128(_mm_and_si128(Mask, A), _mm_andnot_si128(Mask, B)); }
  // The 8 lanes as bytes, saturated to 0..255.
  static void StoreBytes(uint8_t* P, T A) { _mm_storel_epi64(reinterpret_cast<T*>(P), _mm_packus_epi16(A, A)); }
};

}  // namespace

#include "imageproc/VCLImageUtils_lumora/smooth_kernel.h"

void SmoothConvertSse2(const uint8_t* Row, int32_t Width, int32_t Half, uint8_t* const* Planes) {
  ConvertKernel<TSse2>(Row, Width, Half, Planes);
}

void SmoothRowSse2(const TSmoothRow& R) { RowKernel<TSse2>(R); }

namespace {

TSmoothForm WidestForm = TSmoothForm::Avx512;

// Half-length of the lines for the amounts that have one; 0 for the others.
int32_t HalfLength(int32_t Amount) {
  switch (Amount) {
    case 5:
      return 2;
    case 7:
      return 3;
    case 10:
      return 4;
    default:
      return 0;
  }
}

// The rows of the picture as padded byte planes, 2b + 2 of them at a time,
// keyed by the row of the extended picture (rows beyond the edges hold the
// edge row).
class TPlaneRing {
 public:
  TPlaneRing(TBitmap& Bitmap, int32_t B, TSmoothConvert Convert)
      : FBitmap(Bitmap),
        FB(B),
        FSlots(2 * B + 2),
        FWidth(Bitmap.Width()),
        FHeight(Bitmap.Height()),
        FStride((Lead + static_cast<size_t>(FWidth) + static_cast<size_t>(B + 1) + SmoothSpill + 63) / 64 * 64),
        FStore(static_cast<size_t>(FSlots) * 3 * FStride + 64, 0),
        FHeld(static_cast<size_t>(FSlots), INT32_MIN),
        FConvert(Convert) {}

  // Plane C (0 blue, 1 green, 2 red) of extended row Y, at column 0,
  // converted on first use. Rows must be asked for in an order that never
  // needs a row older than 2b + 2 rows behind the newest.
  const uint8_t* Plane(int32_t Y, int32_t C) {
    const size_t Slot = static_cast<size_t>(((Y % FSlots) + FSlots) % FSlots);
    if (FHeld[Slot] != Y) {
      uint8_t* P[3];
      for (int32_t I = 0; I < 3; ++I) P[I] = Column0(Slot, I);
      FConvert(FBitmap.ScanLine(std::clamp(Y, 0, FHeight - 1)), FWidth, FB, P);
      FHeld[Slot] = Y;
    }
    return Column0(Slot, C);
  }

 private:
  // Each plane: Lead bytes (b + 1 of them the left padding), the row, the
  // right padding and the spill, rounded up to whole cache lines, from a
  // cache line boundary: column 0 of every plane starts a line.
  static constexpr size_t Lead = 64;
  uint8_t* Column0(size_t Slot, int32_t C) {
    uint8_t* Base = FStore.data() + (64 - reinterpret_cast<uintptr_t>(FStore.data()) % 64) % 64;
    return Base + (Slot * 3 + static_cast<size_t>(C)) * FStride + Lead;
  }

  TBitmap& FBitmap;
  int32_t FB;
  int32_t FSlots;
  int32_t FWidth;
  int32_t FHeight;
  size_t FStride;
  std::vector<uint8_t> FStore;
  std::vector<int32_t> FHeld;  // extended row in each slot
  TSmoothConvert FConvert;
};

// The fifteen sum arrays (per channel: the column, and the two diagonals of
// two rows each) over columns -1 .. Width and the vectors' spill, one block
// with a fixed distance between arrays; column 0 of each starts a cache line
// (32 entries of lead hold column -1).
class TSums {
 public:
  explicit TSums(int32_t Width)
      : FStride((32 + static_cast<size_t>(Width) + 1 + SmoothSpill + 31) / 32 * 32), FStore(15 * FStride + 32, 0) {}
  // Column 0 of array I.
  uint16_t* At0(int32_t I) {
    uint16_t* Base = FStore.data() + (64 - reinterpret_cast<uintptr_t>(FStore.data()) % 64) % 64 / 2;
    return Base + static_cast<size_t>(I) * FStride + 32;
  }

 private:
  size_t FStride;
  std::vector<uint16_t> FStore;
};

// Smooths the picture row by row (Strength 0) or makes its unsharp mask
// (Strength 2, 3, 4 for k = 0.4, 0.6, 0.8), writing each finished row into
// the bitmap once the rows that still need it are converted. Pixels outside
// the range are left as they are.
void DirectionalRows(TBitmap& Bitmap, int32_t B, int32_t Strength, uint8_t Range, const TProgressCallback& Progress) {
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  TRowProgress Rows(H, Progress, 10 / B);
  if (W <= 0 || H <= 0) return;
  void (*Kernel)(const TSmoothRow&) = SmoothRowSse2;
  TSmoothConvert Convert = SmoothConvertSse2;
  if (WidestForm >= TSmoothForm::Avx512 && SmoothAvx512Available()) {
    Kernel = SmoothRowAvx512;
    Convert = SmoothConvertAvx512;
  } else if (WidestForm >= TSmoothForm::Avx2 && SmoothAvx2Available()) {
    Kernel = SmoothRowAvx2;
    Convert = SmoothConvertAvx2;
  }
  TPlaneRing Ring(Bitmap, B, Convert);
  const bool TestRange = !RangeTakesEveryPixel(Range);
  TSums Sums(W);
  std::vector<std::vector<uint8_t>> Planes(3, std::vector<uint8_t>(static_cast<size_t>(W) + SmoothSpill));
  std::vector<uint8_t> Out(static_cast<size_t>(W) * 3);
  uint16_t *Col[3], *D1[2][3], *D2[2][3];
  for (int32_t C = 0; C < 3; ++C) {
    Col[C] = Sums.At0(C);
    for (int32_t G = 0; G < 2; ++G) {
      D1[G][C] = Sums.At0(3 + 6 * G + C);
      D2[G][C] = Sums.At0(6 + 6 * G + C);
    }
  }
  // The diagonal sums through (X, Y) straight from their windows.
  auto DiagonalSums = [&](int32_t X, int32_t Y, int32_t C, uint16_t& TopLeft, uint16_t& TopRight) {
    int32_t S1 = 0, S2 = 0;
    for (int32_t K = -B; K <= B; ++K) {
      S1 += Ring.Plane(Y + K, C)[X + K];
      S2 += Ring.Plane(Y - K, C)[X + K];
    }
    TopLeft = static_cast<uint16_t>(S1);
    TopRight = static_cast<uint16_t>(S2);
  };
  // Row 0: every sum from its window; rows -b .. b fit the ring.
  for (int32_t K = -B; K <= B; ++K) Ring.Plane(K, 0);
  for (int32_t C = 0; C < 3; ++C)
    for (int32_t X = -1; X <= W; ++X) {
      uint16_t Unused;
      if (X >= 0 && X < W) {
        int32_t S = 0;
        for (int32_t K = -B; K <= B; ++K) S += Ring.Plane(K, C)[X];
        Col[C][X] = static_cast<uint16_t>(S);
      }
      DiagonalSums(X, 0, C, X <= W - 1 ? D1[0][C][X] : Unused, X >= 0 ? D2[0][C][X] : Unused);
    }

  int32_t Now = 0;  // which of the two diagonal arrays holds the current row
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    TSmoothRow R{};
    R.Width = W;
    R.Half = B;
    R.Strength = Strength;
    R.Update = Y > 0;
    if (R.Update) Now ^= 1;
    for (int32_t C = 0; C < 3; ++C) {
      R.New[C] = Ring.Plane(Y + B, C);  // the newest row first: the ring drops the oldest
      R.Old[C] = Ring.Plane(Y - 1 - B, C);
      R.Centre[C] = Ring.Plane(Y, C);
      R.Col[C] = Col[C];
      R.D1Old[C] = D1[Now ^ 1][C];
      R.D1New[C] = D1[Now][C];
      R.D2Old[C] = D2[Now ^ 1][C];
      R.D2New[C] = D2[Now][C];
      R.Planes[C] = Planes[static_cast<size_t>(C)].data();
    }
    // Without a range the row goes straight into the picture: its pixels and
    // those of every row that still reads them are already converted.
    R.Out = TestRange ? Out.data() : Bitmap.ScanLine(Y);
    R.Ahead = Y + 1 + B < H ? Bitmap.ScanLine(Y + 1 + B) : nullptr;
    Kernel(R);
    // The sums just outside the picture that row y + 1 starts from, from
    // the window's rows (all held by the ring; the padding holds the clamp).
    if (Y > 0)
      for (int32_t C = 0; C < 3; ++C) {
        const uint8_t* Window[9];
        for (int32_t K = -B; K <= B; ++K) Window[K + B] = Ring.Plane(Y + K, C);
        int32_t Left = 0, Right = 0;
        for (int32_t K = -B; K <= B; ++K) {
          Left += Window[K + B][-1 + K];
          Right += Window[B - K][W + K];
        }
        D1[Now][C][-1] = static_cast<uint16_t>(Left);
        D2[Now][C][W] = static_cast<uint16_t>(Right);
      }
    if (!TestRange) continue;
    uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X)
      if (PixelInRange(Row + 3 * X, Range)) std::memcpy(Row + 3 * X, Out.data() + 3 * X, 3);
  }
}

bool Accepts(const TBitmap& Bitmap, int32_t Amount) {
  // Amounts 0..100 pass the check, but only 5, 7 and 10 have a window: the
  // others are refused too, so no amount runs without a defined line length.
  return Bitmap.PixelFormat() == pf24bit && HalfLength(Amount) > 0;
}

}  // namespace

int32_t NearestPair(int32_t A, int32_t P1, int32_t P2, int32_t P3, int32_t P4) {
  // Distances in 64 bits: A - Pn may leave the 32-bit range.
  const int64_t D[4] = {std::llabs(int64_t{A} - P1), std::llabs(int64_t{A} - P2), std::llabs(int64_t{A} - P3),
                        std::llabs(int64_t{A} - P4)};
  int32_t Best = 4;
  for (int32_t I = 3; I >= 1; --I)
    if (D[I - 1] < D[Best - 1]) Best = I;
  return Best;
}

void SetSmoothWidestForm(TSmoothForm Form) { WidestForm = Form; }

bool DirectionalSmooth(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Accepts(Bitmap, Amount)) return false;
  DirectionalRows(Bitmap, HalfLength(Amount), 0, Range, Progress);
  return true;
}

bool UnsharpMaskSmooth(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Accepts(Bitmap, Amount)) return false;
  // k (v - s) + v with k = 0.4, 0.6, 0.8 in single: the kernel's mask of a =
  // 2, 3, 4 (smooth_kernel.h). A pixel outside the range keeps its value.
  const int32_t Strength = Amount == 5 ? 2 : Amount == 7 ? 3 : 4;
  DirectionalRows(Bitmap, HalfLength(Amount), Strength, Range, Progress);
  return true;
}
