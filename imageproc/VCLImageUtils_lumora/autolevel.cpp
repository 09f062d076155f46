// Automatic levels (HSL lightness or saturation stretched to fill 0..100
// less a clipped fraction at each end) and automatic crop of uniform border
// rows and columns.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/mathx.h"

namespace {

inline uint32_t Packed(const uint8_t* P) {
  return static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[1]) << 8 | P[0];
}

// The clip count Round(Clip x (Width x Height)), the product a 32-bit
// integer widened to extended before it meets the single Clip. Checked: a
// product or a count beyond 32 bits raises EIntOverflow / ERangeError.
// Wrapping: both keep their low 32 bits, in unsigned arithmetic.
int32_t ClipCount(int32_t W, int32_t H, float Clip, bool Wrap) {
  if (!Wrap) return Round32(static_cast<long double>(Clip) * static_cast<long double>(CheckedMul(W, H)));
  const int32_t Pixels = static_cast<int32_t>(static_cast<uint32_t>(W) * static_cast<uint32_t>(H));
  const int64_t Count = Round(static_cast<long double>(Clip) * static_cast<long double>(Pixels));
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Count)));
}

bool AutoAdjustRun(TBitmap& Bitmap, const TProgressCallback& Progress, int32_t Mode, float Clip, bool Wrap) {
  if (Bitmap.PixelFormat() != pf24bit || Mode < 0 || Mode > 1 || std::isnan(Clip)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const int32_t Clipped = ClipCount(W, H, Clip, Wrap);

  // Histogram of Lightness or Saturation (0..100).
  std::array<int64_t, 101> Count{};
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* P = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, P += 3) ++Count[static_cast<size_t>(Mode == 0 ? Lightness(Packed(P)) : Saturation(Packed(P)))];
  }
  // The first level from each end at which the running sum exceeds the clip
  // count; 0 when none does (no pixels, or a count of all of them).
  int32_t Low = 0, High = 0;
  int64_t Sum = 0;
  for (int32_t J = 0; J <= 100; ++J) {
    Sum += Count[static_cast<size_t>(J)];
    if (Sum > Clipped) {
      Low = J;
      break;
    }
  }
  Sum = 0;
  for (int32_t J = 100; J >= 0; --J) {
    Sum += Count[static_cast<size_t>(J)];
    if (Sum > Clipped) {
      High = J;
      break;
    }
  }
  // A clip of half the pixels or more on a small picture can cross the limits;
  // High = Low - 1 would divide by zero. Between crossed limits lies the
  // middle of the levels, so take them the other way round.
  if (High < Low) std::swap(Low, High);
  const float Scale = ToSingle(100.0L / static_cast<long double>(High - Low + 1));
  std::array<int32_t, 101> Table;
  for (int32_t J = 0; J <= 100; ++J)
    Table[static_cast<size_t>(J)] =
        std::min<int32_t>(FloatToByte(static_cast<long double>(J - Low) * static_cast<long double>(Scale)), 100);

  // Each pixel goes through the integer HSL round trip, also where its level
  // maps to itself. The result depends on the pixel alone; a small cache
  // keyed by the colour saves the round trip for repeated colours.
  constexpr uint32_t CacheBits = 16;
  std::vector<uint64_t> Cache(size_t{1} << CacheBits, 0);  // (colour + 1) << 32 | result; 0 = empty
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    uint8_t* P = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, P += 3) {
      const uint32_t C = Packed(P);
      uint64_t& Slot = Cache[(C * 2654435761u) >> (32 - CacheBits)];
      if (Slot >> 32 == C + 1) {
        const uint32_t R = static_cast<uint32_t>(Slot);
        P[0] = static_cast<uint8_t>(R);
        P[1] = static_cast<uint8_t>(R >> 8);
        P[2] = static_cast<uint8_t>(R >> 16);
        continue;
      }
      int32_t Hue, Sat, Lig;
      RGBToHSL(Hue, Sat, Lig, C);
      if (Mode == 0)
        Lig = Table[static_cast<size_t>(Lig)];
      else
        Sat = Table[static_cast<size_t>(Sat)];
      HSLToRGB(P, Hue, Sat, Lig);
      Slot = static_cast<uint64_t>(C + 1) << 32 | Packed(P);
    }
  }
  return true;
}

bool RowUniform(const TBitmap& Bitmap, int32_t Y) {
  const uint8_t* Row = Bitmap.ScanLine(Y);
  const int32_t W = Bitmap.Width();
  for (int32_t X = 1; X < W; ++X)
    if (std::memcmp(Row + 3 * X, Row, 3) != 0) return false;
  return true;
}

bool ColumnUniform(const TBitmap& Bitmap, int32_t X) {
  const uint8_t* First = Bitmap.ScanLine(0) + 3 * X;
  for (int32_t Y = 1; Y < Bitmap.Height(); ++Y)
    if (std::memcmp(Bitmap.ScanLine(Y) + 3 * X, First, 3) != 0) return false;
  return true;
}

}  // namespace

bool AutoAdjust(TBitmap& Bitmap, TProgressCallback Progress, int32_t Mode, float Clip) {
  return AutoAdjustRun(Bitmap, Progress, Mode, Clip, false);
}

bool AutoAdjustBatch(TBitmap& Bitmap, float Clip, bool WrapOverflow) {
  return AutoAdjustRun(Bitmap, {}, 0, Clip, WrapOverflow);
}

void AutoCrop(TBitmap& Bitmap, TProgressCallback Progress) {
  if (Bitmap.PixelFormat() != pf24bit) return;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W <= 0 || H <= 0) return;
  auto Report = [&Progress] {
    if (Progress) Progress(0, 100, 20);
  };
  // Nothing changes until every limit is found; a stop leaves the bitmap as
  // it was and skips the remaining reports. The limits stop two short of the
  // far edge, so each pass ends at a row or column the next pass cannot pass.
  int32_t Top = 0, Bottom = H, Left = 0, Right = W;
  for (int32_t Y = 0; RowUniform(Bitmap, Y); ++Y) {
    Top = Y + 1;
    if (Top > H - 2) return;
  }
  Report();
  for (int32_t Y = H - 1; RowUniform(Bitmap, Y); --Y) {
    Bottom = Y;
    if (Bottom < 1) return;
  }
  Report();
  for (int32_t X = 0; ColumnUniform(Bitmap, X); ++X) {
    Left = X + 1;
    if (Left > W - 2) return;
  }
  Report();
  for (int32_t X = W - 1; ColumnUniform(Bitmap, X); --X) {
    Right = X;
    if (Right < 1) return;
  }
  Report();
  if (Top == 0 && Bottom == H && Left == 0 && Right == W) return;  // the copy would be the picture itself
  TBitmap Cropped;
  Cropped.SetPixelFormat(pf24bit);
  Cropped.SetSize(Right - Left, Bottom - Top);
  for (int32_t Y = Top; Y < Bottom; ++Y)
    std::memcpy(Cropped.ScanLine(Y - Top), Bitmap.ScanLine(Y) + 3 * Left, static_cast<size_t>(Right - Left) * 3);
  Bitmap.Assign(&Cropped);
}
