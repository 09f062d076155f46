// Separable Gaussian blur within the application range.
//
// Rounding points: each single sum S := S + w x v is rounded to single per
// tap, the weight sums likewise; the horizontal byte is S / W rounded once
// from the exact quotient, the vertical one S x R with R = 1 / W rounded to
// single first.
//
// Why single arithmetic gives the extended results (the plain form below
// works in double, the vector forms in single with fused multiply-adds):
// - every weight is at least e^-4.5 > 2^-7, so w x v for a byte v is a
//   multiple of 2^-30 with at most 32 significant bits, and every non-zero S
//   (a single at least 2^-7) is a multiple of 2^-30 too; S stays below 2^15
//   (255 times the weights' sum, 75.2 for radius 30). So S + w x v is a
//   multiple of 2^-30 below 2^15: 45 bits, exact in extended and in double,
//   and rounding it to single is the sum's one rounding, which is also what
//   a fused multiply-add in single does;
// - S / W with W >= 1 a single (it holds w[0] = 1) differs from a half
//   k + 1/2 by (S - (k + 1/2) W) / W, a non-zero multiple of 2^-30 divided
//   by W < 2^7, so by more than 2^-37 unless it is exactly a half: the
//   quotient's rounding in extended (2^-56) or double (2^-45) never makes or
//   breaks a half;
// - S x R of two singles has 48 bits: exact in extended and in double.
//
// Taps outside the picture are skipped. The vertical pass runs over zero
// rows beyond the picture: adding w x 0 leaves a sum exactly as it was, so
// the padded sums equal the skipped ones while the weight sums count only
// the taps inside.
//
// The picture is not copied: the horizontal pass of row y + 3r is made (into
// a ring of 6r + 4 byte rows) before the vertical pass writes rows y to
// y + 3, so both passes read original pixels only, and the range test of
// either pass runs on the pixel as it was. The picture is read and written
// row after row, as the memory system streams best.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/gaussian_rows.h"
#include "platform/mathx.h"

namespace {

TGaussForm WidestForm = TGaussForm::Avx512;

// The byte of a non-negative double quotient or product: FloatToByte's rule.
inline uint8_t ByteOf(double V) {
  if (!(V >= 0)) return 0;
  if (V > 255) return 255;
  return static_cast<uint8_t>(std::nearbyint(V));
}

// Weight sums of the taps inside a line of Length pixels, for each position.
std::vector<float> WeightSums(const std::vector<float>& Weight, int32_t Radius, int32_t Length) {
  const int32_t R3 = 3 * Radius;
  std::vector<float> Sums(static_cast<size_t>(Length));
  for (int32_t P = 0; P < Length; ++P) {
    float S = 0;
    for (int32_t I = std::max(0, P - R3); I <= std::min(Length - 1, P + R3); ++I)
      S = S + Weight[static_cast<size_t>(std::abs(I - P))];  // two singles: the sum is rounded once
    Sums[static_cast<size_t>(P)] = S;
  }
  return Sums;
}

struct TGaussKernels {
  TGaussHorizontal Horizontal;
  TGaussVertical Vertical;
  TGaussVertical4 Vertical4;  // empty: four single rows
};

TGaussKernels ChooseKernels() {
  if (WidestForm >= TGaussForm::Avx512 && GaussAvx512Available())
    return {GaussHorizontalAvx512, GaussVerticalAvx512, GaussVertical4Avx512};
  if (WidestForm >= TGaussForm::Avx2 && GaussAvx2Available())
    return {GaussHorizontalAvx2, GaussVerticalAvx2, GaussVertical4Avx2};
  return {GaussHorizontalPlain, GaussVerticalPlain, nullptr};
}

// A float buffer starting on a 64-byte boundary.
class TAlignedFloats {
 public:
  explicit TAlignedFloats(size_t Count) : FStore(Count + 16, 0.0f) {
    const uintptr_t At = reinterpret_cast<uintptr_t>(FStore.data());
    FData = FStore.data() + ((64 - At % 64) % 64) / sizeof(float);
  }
  float* Data() { return FData; }

 private:
  std::vector<float> FStore;
  float* FData;
};

}  // namespace

void SetGaussWidestForm(TGaussForm Form) { WidestForm = Form; }

void GaussHorizontalPlain(const TGaussRow& K, const uint8_t* Src, int32_t Count, float*, const float* Norm,
                          const float*, uint8_t* Out, const uint8_t*) {
  const int32_t R3 = 3 * K.Radius;
  for (int32_t E = 0; E < Count; ++E) {
    float S = 0;
    for (int32_t T = -R3; T <= R3; ++T) {
      const int32_t I = E + 3 * T;
      if (I < 0 || I >= Count) continue;
      S = static_cast<float>(static_cast<double>(S) +
                             static_cast<double>(K.Weight[T < 0 ? -T : T]) * static_cast<double>(Src[I]));
    }
    Out[E] = ByteOf(static_cast<double>(S) / static_cast<double>(Norm[E]));
  }
}

void GaussVerticalPlain(const TGaussRow& K, const uint8_t* const* Rows, float Reciprocal, uint8_t* Out,
                        int32_t Count) {
  const int32_t Taps = 6 * K.Radius + 1;
  for (int32_t E = 0; E < Count; ++E) {
    float S = 0;
    for (int32_t T = 0; T < Taps; ++T) {
      const int32_t D = T - 3 * K.Radius;
      S = static_cast<float>(static_cast<double>(S) +
                             static_cast<double>(K.Weight[D < 0 ? -D : D]) * static_cast<double>(Rows[T][E]));
    }
    Out[E] = ByteOf(static_cast<double>(S) * static_cast<double>(Reciprocal));
  }
}

bool GaussianBlurMasked(TBitmap& Bitmap, int32_t Radius, uint8_t Range) {
  if (Bitmap.PixelFormat() != pf24bit || Radius < 1 || Radius > 30) return false;
  const int32_t R3 = 3 * Radius;
  // w[i] = e^(-i^2 / (2 r^2)) in extended, rounded to single.
  std::vector<float> Weight(static_cast<size_t>(R3 + 1));
  for (int32_t I = 0; I <= R3; ++I)
    Weight[static_cast<size_t>(I)] =
        ToSingle(std::exp(-static_cast<long double>(I * I) / static_cast<long double>(2 * Radius * Radius)));
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W <= 0 || H <= 0) return true;

  const TGaussKernels Kernels = ChooseKernels();
  const TGaussRow K{Weight.data(), Radius};
  const bool TestRange = !RangeTakesEveryPixel(Range);
  const int32_t Count = 3 * W;
  // Row buffers of whole cache lines, so that the vectors at multiples of 16
  // values of every ring row lie within one line each.
  const size_t RowBytes = (static_cast<size_t>(Count) + GaussSpill + 63) / 64 * 64;

  // Per value of a row: the weight sum of its pixel and its reciprocal; per
  // row the vertical reciprocal.
  const std::vector<float> RowSums = WeightSums(Weight, Radius, W);
  const std::vector<float> ColSums = WeightSums(Weight, Radius, H);
  std::vector<float> Norm(RowBytes, 1.0f), NormReciprocal(RowBytes, 1.0f);
  for (int32_t E = 0; E < Count; ++E) {
    const float Sum = RowSums[static_cast<size_t>(E / 3)];
    Norm[static_cast<size_t>(E)] = Sum;
    NormReciprocal[static_cast<size_t>(E)] = ToSingle(1.0L / static_cast<long double>(Sum));
  }
  std::vector<float> Reciprocal(static_cast<size_t>(H) + 4, 1.0f);
  for (int32_t Y = 0; Y < H; ++Y)
    Reciprocal[static_cast<size_t>(Y)] = ToSingle(1.0L / static_cast<long double>(ColSums[static_cast<size_t>(Y)]));

  // The horizontal rows of C, 6r + 4 of them, keyed by row modulo the ring.
  const int32_t Slots = 2 * R3 + 4;
  std::vector<uint8_t> RingStore(static_cast<size_t>(Slots) * RowBytes + 64, 0);
  uint8_t* const Ring = RingStore.data() + (64 - reinterpret_cast<uintptr_t>(RingStore.data()) % 64) % 64;
  const std::vector<uint8_t> ZeroRow(RowBytes, 0);
  TAlignedFloats Scratch(static_cast<size_t>(Count) + 6 * static_cast<size_t>(R3) + 2 * GaussSpill);
  std::vector<const uint8_t*> Rows(static_cast<size_t>(Slots));
  // Output rows when the range has to be tested against the pixels first.
  std::vector<uint8_t> Staged(TestRange ? 4 * RowBytes : 0);

  auto HorizontalRow = [&](int32_t Y) {
    const uint8_t* Src = Bitmap.ScanLine(Y);
    uint8_t* Dst = Ring + static_cast<size_t>(Y % Slots) * RowBytes;
    const uint8_t* Ahead = Y + 1 < H ? Bitmap.ScanLine(Y + 1) : nullptr;
    Kernels.Horizontal(K, Src, Count, Scratch.Data(), Norm.data(), NormReciprocal.data(), Dst, Ahead);
    if (TestRange)
      for (int32_t X = 0; X < W; ++X)
        if (!PixelInRange(Src + 3 * X, Range)) std::memcpy(Dst + 3 * X, Src + 3 * X, 3);
  };

  int32_t Made = 0;  // horizontal rows made so far
  for (int32_t Y = 0; Y < H; Y += 4) {
    const int32_t Group = std::min(4, H - Y);
    for (; Made < H && Made <= Y + Group - 1 + R3; ++Made) HorizontalRow(Made);
    for (int32_t T = 0; T < 2 * R3 + Group; ++T) {
      const int32_t I = Y - R3 + T;
      Rows[static_cast<size_t>(T)] =
          I < 0 || I >= H ? ZeroRow.data() : Ring + static_cast<size_t>(I % Slots) * RowBytes;
    }
    uint8_t* Out[4];
    for (int32_t J = 0; J < Group; ++J)
      Out[J] = TestRange ? Staged.data() + static_cast<size_t>(J) * RowBytes : Bitmap.ScanLine(Y + J);
    if (Group == 4 && Kernels.Vertical4) {
      Kernels.Vertical4(K, Rows.data(), Reciprocal.data() + Y, Out, Count);
    } else {
      for (int32_t J = 0; J < Group; ++J)
        Kernels.Vertical(K, Rows.data() + J, Reciprocal[static_cast<size_t>(Y + J)], Out[J], Count);
    }
    if (!TestRange) continue;
    for (int32_t J = 0; J < Group; ++J) {
      uint8_t* Dst = Bitmap.ScanLine(Y + J);
      for (int32_t X = 0; X < W; ++X)
        if (PixelInRange(Dst + 3 * X, Range)) std::memcpy(Dst + 3 * X, Out[J] + 3 * X, 3);
    }
  }
  return true;
}
