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
#include "imageproc/VCLImageUtils_lumora/autolevel_rows.h"
#include "platform/mathx.h"

namespace {

TAutoLevelForm WidestForm = TAutoLevelForm::Avx512;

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

// RGBToHSL, the level table and HSLToRGB in one, with every part that
// depends on the largest and smallest channel alone (saturation, lightness,
// and HSLToRGB's M1, M2 and D after the table) taken once per pair from the
// library routines themselves. What remains per colour is the hue and the
// three hue channels, written as those routines write them:
// - the hue of the 16-bit channels (x 257) is (g - b) 60 / d and so on with
//   d = max - min: the factor 257 cancels from the truncated quotient;
// - a channel is (60 M1 + D h) 51 div 120000, M2 51 div 2000, (60 M1 +
//   (240 - h) D) 51 div 120000 or M1 51 div 2000 by the hue sector, clamped
//   to a byte; with S and L in 0..100 nothing overflows and M1 >= 0.
class TRemap {
 public:
  TRemap(const std::array<int32_t, 101>& Table, int32_t Mode) : FPair(256 * 256) {
    for (uint32_t D = 1; D < 256; ++D) FReciprocal[D] = (uint64_t{1} << 32) / D + 1;
    for (uint32_t Max = 0; Max < 256; ++Max)
      for (uint32_t Min = 0; Min <= Max; ++Min) {
        int32_t Hue, Sat, Lig;
        RGBToHSL(Hue, Sat, Lig, Max << 16 | Min << 8 | Min);
        if (Mode == 0)
          Lig = Table[static_cast<size_t>(Lig)];
        else
          Sat = Table[static_cast<size_t>(Sat)];
        TPair& P = FPair[Max * 256 + Min];
        uint8_t Grey[3];
        HSLToRGB(Grey, 0, 0, Lig);
        P.Grey = Grey[0];
        P.Flat = Sat == 0;
        if (P.Flat) continue;
        P.M2 = Lig <= 50 ? Lig * (Sat + 100) : (100 - Sat) * Lig + 100 * Sat;
        P.M1 = 200 * Lig - P.M2;
        P.D = P.M2 - P.M1;
        P.High = ClampToByte(P.M2 * 51 / 2000);
        P.Low = ClampToByte(P.M1 * 51 / 2000);
      }
  }

  // The remapped colour of (R, G, B), packed as red << 16 | green << 8 | blue.
  uint32_t Of(int32_t R, int32_t G, int32_t B) const {
    const int32_t Max = std::max({R, G, B}), Min = std::min({R, G, B});
    const TPair& P = FPair[static_cast<size_t>(Max * 256 + Min)];
    if (Max == Min || P.Flat) return P.Grey * 0x010101u;  // HSLToRGB's grey for a saturation of 0
    const int32_t D = Max - Min;
    // One division for the sector of the largest channel (ties to red, then
    // green), chosen without branches: colours change from pixel to pixel.
    const int32_t Num = R == Max ? G - B : G == Max ? B - R : R - G;
    const int32_t Base = R == Max ? 0 : G == Max ? 120 : 240;
    // |Num| 60 div D as |Num| 60 x (2^32 div D + 1) / 2^32: the excess is
    // below |Num| 60 x D / (D 2^32) <= 15300 / 2^32, less than the 1 / D that
    // any quotient's fraction keeps from the next integer; the sign is put
    // back afterwards, so the quotient truncates toward zero as idiv does.
    const uint32_t Magnitude = static_cast<uint32_t>(Num < 0 ? -Num : Num) * 60u;
    const int32_t Quotient = static_cast<int32_t>((uint64_t{Magnitude} * FReciprocal[static_cast<size_t>(D)]) >> 32);
    int32_t H = (Num < 0 ? -Quotient : Quotient) + Base;
    H += H < 0 ? 360 : 0;
    H -= H > 359 ? 360 : 0;
    const int32_t Hr = H + 120 >= 360 ? H - 240 : H + 120;
    const int32_t Hb = H - 120 < 0 ? H + 240 : H - 120;
    return static_cast<uint32_t>(Channel(P, Hr)) << 16 | static_cast<uint32_t>(Channel(P, H)) << 8 | Channel(P, Hb);
  }

 private:
  struct TPair {
    int32_t M1 = 0, M2 = 0, D = 0;
    uint8_t High = 0, Low = 0, Grey = 0;
    bool Flat = true;
  };

  // Both slopes are formed and the sector picks one value, without branches.
  // Within its sector a slope lies in 0..M2 51 div 2000 <= 255; outside it
  // it is not used.
  static uint8_t Channel(const TPair& P, int32_t H) {
    const int32_t Rising = (60 * P.M1 + P.D * H) * 51 / 120000;
    const int32_t Falling = (60 * P.M1 + (240 - H) * P.D) * 51 / 120000;
    const int32_t V = H < 60 ? Rising : H < 180 ? P.High : H < 240 ? Falling : P.Low;
    return static_cast<uint8_t>(V);
  }

  std::vector<TPair> FPair;  // index max x 256 + min, min <= max
  std::array<uint64_t, 256> FReciprocal{};  // 2^32 div d + 1, above 32 bits for d = 1
};

// Adds the levels of one row to the histogram: four counters taken in turn,
// so that runs of one level do not wait on their own increments.
void CountLevels(const uint8_t* Levels, int32_t Width, std::array<int64_t, 101>& Count) {
  std::array<std::array<int32_t, 101>, 4> Part{};
  int32_t X = 0;
  for (; X + 4 <= Width; X += 4)
    for (size_t K = 0; K < 4; ++K) ++Part[K][Levels[X + static_cast<int32_t>(K)]];
  for (; X < Width; ++X) ++Part[0][Levels[X]];
  for (size_t J = 0; J <= 100; ++J) Count[J] += int64_t{Part[0][J]} + Part[1][J] + Part[2][J] + Part[3][J];
}

bool AutoAdjustRun(TBitmap& Bitmap, const TProgressCallback& Progress, int32_t Mode, float Clip, bool Wrap) {
  if (Bitmap.PixelFormat() != pf24bit || Mode < 0 || Mode > 1 || std::isnan(Clip)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const int32_t Clipped = ClipCount(W, H, Clip, Wrap);
  const bool Vector = WidestForm >= TAutoLevelForm::Avx512 && AutoLevelAvx512Available();
  auto Ahead = [&Bitmap, H](int32_t Y) { return Y + 1 < H ? Bitmap.ScanLine(Y + 1) : nullptr; };

  // Histogram of Lightness or Saturation (0..100).
  std::array<int64_t, 101> Count{};
  if (Vector) {
    // Pairs of levels counted in four tables taken in turn (consecutive
    // pairs of a flat area would otherwise wait on each other's increment),
    // then split into the levels. A 32-bit counter would need a picture of
    // more than 2^35 pixels to wrap.
    std::vector<uint16_t> Pairs(static_cast<size_t>(std::max(W, 0)) / 2 + 1);
    std::vector<uint32_t> PairCount(4 * static_cast<size_t>(AutoLevelPairSlots), 0);
    const size_t N = (static_cast<size_t>(std::max(W, 0)) + 1) / 2;
    for (int32_t Y = 0; Y < H; ++Y) {
      AutoLevelPairsAvx512(Bitmap.ScanLine(Y), W, Mode, Pairs.data(), Ahead(Y));
      size_t I = 0;
      for (; I + 4 <= N; I += 4)
        for (size_t K = 0; K < 4; ++K) ++PairCount[K * AutoLevelPairSlots + Pairs[I + K]];
      for (; I < N; ++I) ++PairCount[Pairs[I]];
    }
    for (size_t Slot = 0; Slot < static_cast<size_t>(AutoLevelPairSlots); ++Slot) {
      const int64_t Sum = int64_t{PairCount[Slot]} + PairCount[AutoLevelPairSlots + Slot] +
                          PairCount[2 * AutoLevelPairSlots + Slot] + PairCount[3 * AutoLevelPairSlots + Slot];
      if (Sum == 0) continue;
      Count[Slot % 128] += Sum;
      if (Slot / 128 <= 100) Count[Slot / 128] += Sum;  // 101: no second pixel
    }
  } else {
    // Both levels depend on the largest and the smallest channel alone, so
    // the level of each pair (max, min) is taken once from the routine
    // itself, on the colour (max, min, min), and the pixels look it up.
    std::vector<uint8_t> Levels(static_cast<size_t>(std::max(W, 0)));
    std::vector<uint8_t> LevelOf(256 * 256, 0);  // index max x 256 + min, min <= max
    for (uint32_t Max = 0; Max < 256; ++Max)
      for (uint32_t Min = 0; Min <= Max; ++Min) {
        const uint32_t Colour = Max << 16 | Min << 8 | Min;
        LevelOf[Max * 256 + Min] = static_cast<uint8_t>(Mode == 0 ? Lightness(Colour) : Saturation(Colour));
      }
    for (int32_t Y = 0; Y < H; ++Y) {
      const uint8_t* P = Bitmap.ScanLine(Y);
      for (int32_t X = 0; X < W; ++X, P += 3) {
        const uint32_t Max = std::max({P[0], P[1], P[2]}), Min = std::min({P[0], P[1], P[2]});
        Levels[static_cast<size_t>(X)] = LevelOf[Max * 256 + Min];
      }
      CountLevels(Levels.data(), W, Count);
    }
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
  // maps to itself: by ranks in the vector form (autolevel_avx512.cpp).
  TRowProgress Rows(H, Progress);
  if (Vector) {
    for (int32_t Y = 0; Y < H; ++Y) {
      Rows.Row(Y);
      AutoLevelRemapAvx512(Bitmap.ScanLine(Y), W, Mode, Table.data(), Ahead(Y));
    }
    return true;
  }
  // The scalar form: the result depends on the pixel alone; a small cache
  // keyed by the colour saves the round trip for repeated colours, and the
  // round trip itself runs from tables over (max, min) (TRemap).
  const TRemap Remap(Table, Mode);
  constexpr uint32_t CacheBits = 18;
  std::vector<uint64_t> Cache(size_t{1} << CacheBits, 0);  // (colour + 1) << 32 | result; 0 = empty
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    uint8_t* P = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, P += 3) {
      const uint32_t C = Packed(P);
      uint64_t& Slot = Cache[(C * 2654435761u) >> (32 - CacheBits)];
      uint32_t R;
      if (Slot >> 32 == C + 1) {
        R = static_cast<uint32_t>(Slot);
      } else {
        R = Remap.Of(P[2], P[1], P[0]);
        Slot = static_cast<uint64_t>(C + 1) << 32 | R;
      }
      P[0] = static_cast<uint8_t>(R);
      P[1] = static_cast<uint8_t>(R >> 8);
      P[2] = static_cast<uint8_t>(R >> 16);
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

void SetAutoLevelWidestForm(TAutoLevelForm Form) { WidestForm = Form; }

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
