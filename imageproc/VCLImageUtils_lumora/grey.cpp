// Greyscale conversion to an 8-bit grey-ramp bitmap, dithering to one bit
// per pixel by threshold or error diffusion, and the dither-pattern effect.
//
// Grey level: Trunc(0.299 R + 0.587 G + 0.114 B) with the factors, the three
// products and the two sums in extended (64-bit significand), added red,
// green, blue; computed in the exact integer form of grey_levels.h.
//
// Diffusion: a target's level becomes FloatToByte(e x w + level), e the
// integer error and w a single-precision weight. e x w has at most 8 + 24
// significant bits and the level is a byte, so the double sum is exact and
// its rounding (ties to even) is the extended one.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/grey_levels.h"
#include "platform/mathx.h"

namespace {

struct TTap {
  int32_t Dx, Dy;
  float Weight;
};

// The published diffusion kernels, offsets in the order they are walked
// (rows down, columns left to right), zero weights left out. Weights are
// numerator / divisor rounded to single.
struct TKernel {
  int32_t Divisor;
  std::vector<std::array<int32_t, 3>> Taps;  // dx, dy, numerator
};

const TKernel& KernelOf(uint8_t Kind) {
  static const TKernel Kernels[4] = {
      // Floyd-Steinberg:        .  *  7
      //                         3  5  1      / 16
      {16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
      // Stucki:                 .  .  *  8  4
      //                         2  4  8  4  2
      //                         1  2  4  2  1 / 42
      {42,
       {{1, 0, 8}, {2, 0, 4},
        {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
        {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
      // Sierra (three rows):    .  .  *  5  3
      //                         2  4  5  4  2
      //                         0  2  3  2  0 / 32
      {32,
       {{1, 0, 5}, {2, 0, 3},
        {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
        {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}},
      // Jarvis-Judice-Ninke:    .  .  *  7  5
      //                         3  5  7  5  3
      //                         1  3  5  3  1 / 48
      {48,
       {{1, 0, 7}, {2, 0, 5},
        {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
        {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}},
  };
  return Kernels[Kind - 1];
}

std::vector<TTap> TapsOf(uint8_t Kind) {
  std::vector<TTap> Taps;
  if (Kind < 1 || Kind > 4) return Taps;  // a plain threshold
  const TKernel& K = KernelOf(Kind);
  for (const auto& T : K.Taps)
    Taps.push_back({T[0], T[1], ToSingle(static_cast<long double>(T[2]) / static_cast<long double>(K.Divisor))});
  return Taps;
}

// Floyd-Steinberg's weights are sixteenths, exact in single, so e x k / 16 +
// level is T / 16 with the integer T = 16 level + e k: rounded to nearest
// with ties to even, (T + 7 + (T shr 4 and 1)) shr 4 (arithmetic shift: the
// floor), then clamped.
inline uint8_t RoundSixteenths(int32_t T) {
  const int32_t R = (T + 7 + ((T >> 4) & 1)) >> 4;
  return static_cast<uint8_t>(R < 0 ? 0 : R > 255 ? 255 : R);
}

// The level RoundSixteenths(16 level + 7 e) as a table over its numerator
// T = 16 level + 7 e (level 0..255, e -127..127), with what the next pixel
// makes of that level: its bit, its error and 7 times its error.
struct TSevenSixteenths {
  struct TEntry {
    int16_t SevenErrors;
    int16_t Error;
    uint8_t Level;
    uint8_t Set;
  };
  static constexpr int32_t Lowest = -7 * 127;
  static constexpr int32_t Highest = 16 * 255 + 7 * 127;
  TEntry Entries[Highest - Lowest + 1];
  // RoundSixteenths(T) itself, for the taps below the row (k = 1, 3, 5 stay
  // inside the same bounds).
  uint8_t Rounded[Highest - Lowest + 1];
  TSevenSixteenths() {
    for (int32_t T = Lowest; T <= Highest; ++T) {
      const int32_t V = RoundSixteenths(T);
      Rounded[T - Lowest] = static_cast<uint8_t>(V);
      const int32_t Set = V > 127;
      const int32_t E = V - (255 & -Set);
      Entries[T - Lowest] = TEntry{static_cast<int16_t>(7 * E), static_cast<int16_t>(E), static_cast<uint8_t>(V),
                                   static_cast<uint8_t>(Set)};
    }
  }
  const TEntry& At(int32_t T) const { return Entries[T - Lowest]; }
  uint8_t Diffused(int32_t E, int32_t K, uint8_t Level) const { return Rounded[16 * Level + E * K - Lowest]; }
};

const TSevenSixteenths& SevenSixteenths() {
  static const TSevenSixteenths Table;
  return Table;
}

// e x w + level, rounded to nearest (ties to even) and clamped to a byte.
inline uint8_t Diffused(int32_t E, float Weight, uint8_t Level) {
  const double V = static_cast<double>(E) * static_cast<double>(Weight) + static_cast<double>(Level);
  const int32_t R = _mm_cvtsd_si32(_mm_set_sd(V));  // the default mode: nearest, ties to even
  return static_cast<uint8_t>(R < 0 ? 0 : R > 255 ? 255 : R);
}

// The 1-bit picture of Bitmap (24-bit) for a dither kind. The levels are
// kept for three rows only, the reach of every kernel: row y + 2 is made
// when row y starts, after row y - 1 has diffused into rows up to y + 1.
std::unique_ptr<TBitmap> Dither(TBitmap& Bitmap, uint8_t Kind) {
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  auto Result = std::make_unique<TBitmap>();
  Result->SetPixelFormat(pf1bit);
  Result->SetWidth(W);
  Result->SetHeight(H);
  if (W <= 0 || H <= 0) return Result;
  const std::vector<TTap> Taps = TapsOf(Kind);
  std::vector<uint8_t> Ring(static_cast<size_t>(W) * 3);
  auto RowOf = [&](int32_t Y) { return Ring.data() + static_cast<size_t>(Y % 3) * static_cast<size_t>(W); };
  auto MakeRow = [&](int32_t Y) {
    GreyRow(Bitmap.ScanLine(Y), RowOf(Y), W);
  };
  for (int32_t Y = 0; Y < std::min(H, 2); ++Y) MakeRow(Y);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y + 2 < H) MakeRow(Y + 2);
    uint8_t* L = RowOf(Y);
    uint8_t* Bits = Result->ScanLine(Y);
    const int32_t RowsBelow = H - 1 - Y;
    uint8_t Byte = 0;
    // Diffuses the error of pixel X by the kernel's table, skipping targets
    // outside the picture.
    auto Spread = [&](int32_t X, int32_t E) {
      for (const TTap& T : Taps) {
        const int32_t Tx = X + T.Dx;
        if (Tx < 0 || Tx > W - 1 || T.Dy > RowsBelow) continue;
        uint8_t& Target = RowOf(Y + T.Dy)[Tx];
        Target = Diffused(E, T.Weight, Target);
      }
    };
    auto Emit = [&](int32_t X, bool Set) {
      Byte = static_cast<uint8_t>(Byte << 1 | (Set ? 1 : 0));
      if (X % 8 == 7) {
        Bits[X / 8] = Byte;
        Byte = 0;
      }
    };
    int32_t X = 0;
    if (Kind == 1 && RowsBelow > 0 && W > 2) {
      // Floyd-Steinberg inside the row: every tap falls in the picture. The
      // chain from pixel to pixel runs through the index 16 x level + 7 e of
      // the next pixel's level (TSevenSixteenths) rather than through the
      // level itself, the two targets below that later pixels still add to
      // are carried in registers, and the bit is written without a branch.
      const TSevenSixteenths& Table = SevenSixteenths();
      uint8_t* Below = RowOf(Y + 1);
      int32_t Index;  // of pixel X's level
      uint8_t Left, Centre;  // Below[X - 1] and Below[X] as pixel X finds them
      {
        const int32_t V = L[0];
        const int32_t E = V > 127 ? V - 255 : V;
        Emit(0, V > 127);
        Left = Table.Diffused(E, 5, Below[0]);
        Centre = Table.Diffused(E, 1, Below[1]);
        Index = 16 * L[1] + 7 * E;
      }
      for (X = 1; X < W - 1; ++X) {
        const TSevenSixteenths::TEntry& Here = Table.At(Index);
        const int32_t E = Here.Error;
        Byte = static_cast<uint8_t>(Byte << 1 | Here.Set);
        if (X % 8 == 7) {
          Bits[X / 8] = Byte;
          Byte = 0;
        }
        Index = 16 * L[X + 1] + Here.SevenErrors;
        Below[X - 1] = Table.Diffused(E, 3, Left);
        Left = Table.Diffused(E, 5, Centre);
        Centre = Table.Diffused(E, 1, Below[X + 1]);
      }
      Below[W - 2] = Left;
      Below[W - 1] = Centre;
      L[W - 1] = Table.At(Index).Level;
    }
    for (; X < W; ++X) {
      const int32_t V = L[X];
      const bool Set = V > 127;
      Emit(X, Set);
      if (!Taps.empty()) Spread(X, Set ? V - 255 : V);
    }
    if (W % 8 != 0) {
      // The bits past the last pixel keep what the new bitmap held.
      const uint8_t Spare = static_cast<uint8_t>((1u << (8 - W % 8)) - 1);
      Bits[W / 8] = static_cast<uint8_t>((Byte << (8 - W % 8)) | (Bits[W / 8] & Spare));
    }
  }
  return Result;
}

bool GreyAvx2Allowed = true;

}  // namespace

const uint16_t* GreyExceptions() {
  static const std::vector<uint16_t> Table = [] {
    std::vector<uint16_t> T(256 * 256, 0xFFFF);
    for (int32_t R = 0; R < 256; ++R)
      for (int32_t G = 0; G < 256; ++G) {
        // 114 B = -(299 R + 587 G) (mod 1000) needs an even right side; then
        // 57 B = that / 2 (mod 500), and 193 is the inverse of 57 modulo 500.
        const int32_t Need = (1000 - (299 * R + 587 * G) % 1000) % 1000;
        if (Need % 2 != 0) continue;
        const int32_t B = Need / 2 * 193 % 500;
        if (B > 255) continue;
        const int32_t Exact = (299 * R + 587 * G + 114 * B) / 1000;
        const long double Sum = 0.299L * static_cast<long double>(R) + 0.587L * static_cast<long double>(G) +
                                0.114L * static_cast<long double>(B);
        if (Trunc(Sum) < Exact) T[static_cast<size_t>(R * 256 + G)] = static_cast<uint16_t>(B);
      }
    return T;
  }();
  return Table.data();
}

void GreyRowPlain(const uint8_t* Pixels, uint8_t* Levels, int32_t Width) {
  const uint16_t* Exceptions = GreyExceptions();
  for (int32_t X = 0; X < Width; ++X, Pixels += 3) Levels[X] = GreyLevel(Exceptions, Pixels[0], Pixels[1], Pixels[2]);
}

void GreyRow(const uint8_t* Pixels, uint8_t* Levels, int32_t Width) {
  if (GreyAvx2Allowed && GreyAvx2Available())
    GreyRowAvx2(Pixels, Levels, Width);
  else
    GreyRowPlain(Pixels, Levels, Width);
}

void SetGreyAvx2Allowed(bool Allowed) { GreyAvx2Allowed = Allowed; }

void SetGrayPalette(TBitmap& Bitmap, const std::array<RGBQUAD, 256>& Colors) {
  SetDIBColorTable(Bitmap, 0, 256, Colors.data());
  // A palette made from the old table would no longer match it.
  const HPALETTE Old = Bitmap.ReleasePalette();
  if (Old != 0) DeleteObject(Old);
}

bool ToGray8(TBitmap& Bitmap, TProgressCallback /*Progress: accepted, never called*/) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  TBitmap Grey;
  Grey.SetPixelFormat(pf8bit);
  Grey.SetWidth(W);
  Grey.SetHeight(H);
  std::array<RGBQUAD, 256> Ramp;
  for (int32_t I = 0; I < 256; ++I) {
    const uint8_t V = static_cast<uint8_t>(I);
    Ramp[static_cast<size_t>(I)] = RGBQUAD{V, V, V, 0};
  }
  SetGrayPalette(Grey, Ramp);
  for (int32_t Y = 0; Y < H; ++Y) GreyRow(Bitmap.ScanLine(Y), Grey.ScanLine(Y), W);
  Bitmap.Assign(&Grey);
  return true;
}

bool ErrorDiffuse(TBitmap& Bitmap, uint8_t Kind) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  std::unique_ptr<TBitmap> Result = Dither(Bitmap, Kind);
  Bitmap.Assign(Result.get());
  return true;
}

bool DitherPattern(TBitmap& Bitmap, int32_t Amount, uint8_t /*Range: accepted, not applied*/,
                   TProgressCallback Progress) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  // d = 8a; the steps are +d div 2 where the mask is set and -d elsewhere (a
  // negative amount turns them round). Amounts beyond +-2^28 overflow d.
  const int32_t D = CheckedMul(Amount, 8);
  const int32_t Up = Div(D, 2);
  std::unique_ptr<TBitmap> Mask = Dither(Bitmap, 2);
  if (Progress) Progress(0, 100, 50);
  std::array<uint8_t, 256> Lighter, Darker;
  for (int32_t V = 0; V < 256; ++V) {
    Lighter[static_cast<size_t>(V)] = ClampToByte(CheckedAdd(V, Up));
    Darker[static_cast<size_t>(V)] = ClampToByte(CheckedSub(V, D));
  }
  TBmpData1 Bits(*Mask);
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* P = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, P += 3) {
      const std::array<uint8_t, 256>& T = Bits.GetBit(X, Y) ? Lighter : Darker;
      P[0] = T[P[0]];
      P[1] = T[P[1]];
      P[2] = T[P[2]];
    }
  }
  return true;
}
