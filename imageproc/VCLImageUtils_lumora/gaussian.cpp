// Separable Gaussian blur within the application range.
//
// Rounding points: each single sum S := S + w x v is rounded to single per
// tap (w x v itself is exact: 24 x 8 bits), the weight sums likewise; the
// horizontal byte is S / W rounded once from the exact quotient, the vertical
// one S x R with R = 1 / W rounded to single first. The plain form below
// works in double: every sum of S and w x v spans at most 45 bits (values
// below 2^15, steps of 2^-30 since no weight is below e^-4.5), so the double
// sum is exact and its rounding to single is the single sum's; a quotient of
// two singles that is not a half is at least 2^-26 away from one, far more
// than the error of the double quotient.
//
// Taps outside the picture are skipped. A row is held as floats between 9r
// zeros on each side and the column runs over zero rows beyond the picture:
// adding w x 0 leaves a sum exactly as it was, so the padded sums equal the
// skipped ones while the weight sums count only the taps inside.
//
// The picture is not copied: the horizontal pass of row y + 3r is made (into
// a ring of 6r + 1 float rows) before the vertical pass writes row y, and
// the pixels a later strip of columns reads left of it are saved before they
// are written, so both passes read original pixels only, and the range test
// of either pass runs on the pixel as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/gaussian_rows.h"
#include "platform/mathx.h"

namespace {

bool Avx2Allowed = true;

// The byte of a non-negative double quotient or product: FloatToByte's rule.
inline float ByteOf(double V) {
  if (!(V >= 0)) return 0;
  if (V > 255) return 255;
  return static_cast<float>(std::nearbyint(V));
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

size_t RoundUp8(size_t N) { return (N + 7) / 8 * 8; }

}  // namespace

void SetGaussAvx2Allowed(bool Allowed) { Avx2Allowed = Allowed; }

void GaussHorizontalPlain(const TGaussRow& K, const float* In, const float* Norm, float* Out, int32_t Count) {
  const int32_t R3 = 3 * K.Radius;
  for (int32_t E = 0; E < Count; ++E) {
    const float* Base = In + 3 * R3 + E;
    float S = 0;
    for (int32_t T = -R3; T <= R3; ++T)
      S = static_cast<float>(static_cast<double>(S) +
                             static_cast<double>(K.Weight[T < 0 ? -T : T]) * static_cast<double>(Base[3 * T]));
    Out[E] = ByteOf(static_cast<double>(S) / static_cast<double>(Norm[E]));
  }
}

void GaussVerticalPlain(const TGaussRow& K, const float* const* Rows, float Reciprocal, uint8_t* Out,
                        int32_t Count) {
  const int32_t Taps = 6 * K.Radius + 1;
  for (int32_t E = 0; E < Count; ++E) {
    float S = 0;
    for (int32_t T = 0; T < Taps; ++T) {
      const int32_t D = T - 3 * K.Radius;
      S = static_cast<float>(static_cast<double>(S) +
                             static_cast<double>(K.Weight[D < 0 ? -D : D]) * static_cast<double>(Rows[T][E]));
    }
    Out[E] = static_cast<uint8_t>(ByteOf(static_cast<double>(S) * static_cast<double>(Reciprocal)));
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

  const bool Fast = Avx2Allowed && GaussAvx2Available();
  const TGaussRow K{Weight.data(), Radius};
  const bool TestRange = !RangeTakesEveryPixel(Range);
  const std::vector<float> RowSums = WeightSums(Weight, Radius, W);
  const std::vector<float> ColSums = WeightSums(Weight, Radius, H);
  std::vector<float> Reciprocal(static_cast<size_t>(H));
  for (int32_t Y = 0; Y < H; ++Y)
    Reciprocal[static_cast<size_t>(Y)] = ToSingle(1.0L / static_cast<long double>(ColSums[static_cast<size_t>(Y)]));

  // The picture is done in strips of columns so that the ring of 6r + 1
  // horizontal rows of one strip stays in the processor's second-level cache
  // (whole rows of a wide picture would be read back from memory). A strip
  // reads R3 pixels either side of it: those to its right are still
  // original; those to its left were saved by the previous strip before it
  // wrote them.
  const int32_t StripWidth = std::min(W, 512);
  const int32_t StripValues = 3 * StripWidth;
  const size_t Padded = RoundUp8(static_cast<size_t>(StripValues));
  const int32_t Margin = 3 * R3;  // values of R3 pixels
  const int32_t Slots = 2 * R3 + 1;
  std::vector<float> In(static_cast<size_t>(2 * Margin) + Padded, 0.0f);
  std::vector<float> Norm(Padded, 1.0f);
  std::vector<float> Ring(static_cast<size_t>(Slots) * Padded, 0.0f);
  const std::vector<float> ZeroRow(Padded, 0.0f);
  std::vector<const float*> Rows(static_cast<size_t>(Slots));
  std::vector<uint8_t> Out(Padded);
  // Original values of the R3 pixels left of the current strip, and of the
  // next strip, one row of Margin values each.
  std::vector<uint8_t> LeftSaved(static_cast<size_t>(H) * static_cast<size_t>(Margin));
  std::vector<uint8_t> NextSaved(LeftSaved.size());

  for (int32_t X0 = 0; X0 < W; X0 += StripWidth) {
    const int32_t X1 = std::min(W, X0 + StripWidth);
    const int32_t Count = 3 * (X1 - X0);
    std::fill(Norm.begin(), Norm.end(), 1.0f);
    for (int32_t E = 0; E < Count; ++E) Norm[static_cast<size_t>(E)] = RowSums[static_cast<size_t>(X0 + E / 3)];
    // Pixels of the margins that lie inside the picture; the rest stay zero.
    const int32_t LeftPixels = std::min(R3, X0), RightPixels = std::min(R3, W - X1);
    const int32_t SaveFrom = std::max(X0, X1 - R3);  // pixels the next strip reads on its left

    auto HorizontalRow = [&](int32_t Y) {
      const uint8_t* Src = Bitmap.ScanLine(Y);
      float* Dst = Ring.data() + static_cast<size_t>(Y % Slots) * Padded;
      float* Row = In.data() + Margin;  // value 0 of the strip
      const uint8_t* Left = LeftSaved.data() + static_cast<size_t>(Y) * static_cast<size_t>(Margin);
      for (int32_t E = -3 * LeftPixels; E < 0; ++E) Row[E] = Left[Margin + E];
      for (int32_t E = 0; E < Count + 3 * RightPixels; ++E) Row[E] = Src[3 * X0 + E];
      for (int32_t E = Count + 3 * RightPixels; E < Count + Margin; ++E) Row[E] = 0.0f;
      uint8_t* Save = NextSaved.data() + static_cast<size_t>(Y) * static_cast<size_t>(Margin);
      const int32_t SaveValues = 3 * (X1 - SaveFrom);
      std::memcpy(Save + Margin - SaveValues, Src + 3 * SaveFrom, static_cast<size_t>(SaveValues));
      if (SaveValues < Margin)  // a strip narrower than R3: the rest comes from further left
        std::memcpy(Save, Left + SaveValues, static_cast<size_t>(Margin - SaveValues));
      if (Fast)
        GaussHorizontalAvx2(K, In.data(), Norm.data(), Dst, Count);
      else
        GaussHorizontalPlain(K, In.data(), Norm.data(), Dst, Count);
      if (TestRange)
        for (int32_t X = X0; X < X1; ++X)
          if (!PixelInRange(Src + 3 * X, Range))
            for (int32_t C = 0; C < 3; ++C) Dst[3 * (X - X0) + C] = Src[3 * X + C];
    };

    int32_t Made = 0;  // horizontal rows of this strip made so far
    for (int32_t Y = 0; Y < H; ++Y) {
      for (; Made < H && Made <= Y + R3; ++Made) HorizontalRow(Made);
      for (int32_t T = 0; T < Slots; ++T) {
        const int32_t I = Y - R3 + T;
        Rows[static_cast<size_t>(T)] =
            I < 0 || I >= H ? ZeroRow.data() : Ring.data() + static_cast<size_t>(I % Slots) * Padded;
      }
      if (Fast)
        GaussVerticalAvx2(K, Rows.data(), Reciprocal[static_cast<size_t>(Y)], Out.data(), Count);
      else
        GaussVerticalPlain(K, Rows.data(), Reciprocal[static_cast<size_t>(Y)], Out.data(), Count);
      uint8_t* Dst = Bitmap.ScanLine(Y) + 3 * X0;
      if (!TestRange) {
        std::memcpy(Dst, Out.data(), static_cast<size_t>(Count));
        continue;
      }
      for (int32_t X = 0; X < X1 - X0; ++X)
        if (PixelInRange(Dst + 3 * X, Range))
          for (int32_t C = 0; C < 3; ++C) Dst[3 * X + C] = Out[static_cast<size_t>(3 * X + C)];
    }
    LeftSaved.swap(NextSaved);
  }
  return true;
}
