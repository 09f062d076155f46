// Greyscale conversion to an 8-bit grey-ramp bitmap, dithering to one bit
// per pixel by threshold or error diffusion, and the dither-pattern effect.
//
// Grey level: Trunc(0.299 R + 0.587 G + 0.114 B) with the factors, the three
// products and the two sums in extended (64-bit significand), added red,
// green, blue. The fast form adds the three products rounded to double: its
// error is below 2^-40, so its integer part is the exact one unless the sum
// lies within 2^-30 of an integer (neutral greys always do); those pixels
// are summed in extended.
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

// The three products of every channel value, in extended and in double.
struct TGreyProducts {
  long double R[256], G[256], B[256];
  double Rd[256], Gd[256], Bd[256];
  TGreyProducts() {
    for (int32_t I = 0; I < 256; ++I) {
      R[I] = 0.299L * static_cast<long double>(I);
      G[I] = 0.587L * static_cast<long double>(I);
      B[I] = 0.114L * static_cast<long double>(I);
      Rd[I] = static_cast<double>(R[I]);
      Gd[I] = static_cast<double>(G[I]);
      Bd[I] = static_cast<double>(B[I]);
    }
  }
  uint8_t Level(uint8_t Bl, uint8_t Gr, uint8_t Rd_) const {
    const double D = Rd[Rd_] + Gd[Gr] + Bd[Bl];
    const int32_t I = static_cast<int32_t>(D);  // D >= 0: truncation is the floor
    const double F = D - I;
    if (F > 0x1p-30 && F < 1 - 0x1p-30) return static_cast<uint8_t>(I);
    return static_cast<uint8_t>(Trunc(R[Rd_] + G[Gr] + B[Bl]));
  }
};

const TGreyProducts& GreyProducts() {
  static const TGreyProducts P;
  return P;
}

// Floyd-Steinberg's weights are sixteenths, exact in single, so e x k / 16 +
// level is T / 16 with the integer T = 16 level + e k: rounded to nearest
// with ties to even, (T + 7 + (T shr 4 and 1)) shr 4 (arithmetic shift: the
// floor), then clamped.
inline uint8_t DiffusedSixteenths(int32_t E, int32_t K, uint8_t Level) {
  const int32_t T = 16 * Level + E * K;
  const int32_t R = (T + 7 + ((T >> 4) & 1)) >> 4;
  return static_cast<uint8_t>(R < 0 ? 0 : R > 255 ? 255 : R);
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
  const TGreyProducts& P = GreyProducts();
  std::vector<uint8_t> Ring(static_cast<size_t>(W) * 3);
  auto RowOf = [&](int32_t Y) { return Ring.data() + static_cast<size_t>(Y % 3) * static_cast<size_t>(W); };
  auto MakeRow = [&](int32_t Y) {
    const uint8_t* Src = Bitmap.ScanLine(Y);
    uint8_t* Dst = RowOf(Y);
    for (int32_t X = 0; X < W; ++X, Src += 3) Dst[X] = P.Level(Src[0], Src[1], Src[2]);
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
      // level of the next pixel is carried in a register rather than
      // reloaded, and the bit and the error are chosen without branches.
      uint8_t* Below = RowOf(Y + 1);
      {
        const int32_t V = L[0];
        Emit(0, V > 127);
        Spread(0, V > 127 ? V - 255 : V);
      }
      int32_t Next = L[1];
      for (X = 1; X < W - 1; ++X) {
        const int32_t V = Next;
        const int32_t Set = V > 127;
        const int32_t E = V - (255 & -Set);
        Byte = static_cast<uint8_t>(Byte << 1 | Set);
        if (X % 8 == 7) {
          Bits[X / 8] = Byte;
          Byte = 0;
        }
        Next = DiffusedSixteenths(E, 7, L[X + 1]);
        Below[X - 1] = DiffusedSixteenths(E, 3, Below[X - 1]);
        Below[X] = DiffusedSixteenths(E, 5, Below[X]);
        Below[X + 1] = DiffusedSixteenths(E, 1, Below[X + 1]);
      }
      L[W - 1] = static_cast<uint8_t>(Next);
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

}  // namespace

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
  const TGreyProducts& P = GreyProducts();
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* Src = Bitmap.ScanLine(Y);
    uint8_t* Dst = Grey.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, Src += 3) Dst[X] = P.Level(Src[0], Src[1], Src[2]);
  }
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
