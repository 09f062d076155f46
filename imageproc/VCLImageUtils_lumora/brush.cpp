// Brush effects: the fat and thin brushes (each channel a fraction of the
// way toward its 3 by 3 minimum or maximum), shading with a relief kernel,
// and the flat brushes that give a pixel the whole colour of the darkest (or
// brightest) pixel of its window.
//
// Edges: the brushes clamp a window position to the nearest edge pixel; the
// relief kernel replaces an outside row by the centre's row and an outside
// column by the centre's column, each by itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"
#include "platform/mathx.h"

namespace {

bool Is24Bit(const TBitmap& Bitmap) { return Bitmap.PixelFormat() == pf24bit; }

// ---- fat and thin brush ----

// Writes into Copy (assigned from Bitmap by the caller) each channel moved
// toward the minimum (Toward false) or maximum of its clamped 3 by 3 window
// in Bitmap. The two products are shifted right by 5 each as unsigned 32-bit
// values (for 0 <= a <= 32 that is each product div 32); a negative product,
// from an amount outside 0..32, becomes a large positive one and the sum
// clamps to 255.
void BrushToward(TBitmap& Bitmap, TBitmap& Copy, int32_t Amount, bool TowardMax, uint8_t Range,
                 const TProgressCallback& Progress) {
  TBmpData24 Source(Bitmap);
  TBmpData24 Target(Copy);
  const int32_t W = Source.Width, H = Source.Height;
  // Per-value terms: ((32 - a) v) shr 5 and (a m) shr 5, each below 2^27, so
  // their sum stays inside 32 bits.
  int32_t OwnTerm[256], WindowTerm[256];
  for (int32_t V = 0; V < 256; ++V) {
    OwnTerm[V] = static_cast<int32_t>(Shr(CheckedMul(32 - Amount, V), 5));
    WindowTerm[V] = static_cast<int32_t>(Shr(CheckedMul(Amount, V), 5));
  }
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    const uint8_t* Lines[3] = {Source.PixelPtr(0, std::max(0, Y - 1)), Source.PixelPtr(0, Y),
                               Source.PixelPtr(0, std::min(H - 1, Y + 1))};
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* Centre = Lines[1] + 3 * X;
      if (!PixelInRange(Centre, Range)) continue;
      const int32_t Cols[3] = {3 * std::max(0, X - 1), 3 * X, 3 * std::min(W - 1, X + 1)};
      uint8_t* Out = Target.PixelPtr(X, Y);
      for (int32_t C = 0; C < 3; ++C) {
        uint8_t M = Centre[C];
        for (const uint8_t* Line : Lines)
          for (int32_t Col : Cols) M = TowardMax ? std::max(M, Line[Col + C]) : std::min(M, Line[Col + C]);
        Out[C] = ClampToByte(OwnTerm[Centre[C]] + WindowTerm[M]);
      }
    }
  }
}

// ---- shading ----

struct TKernelTap {
  int32_t Dx, Dy, Weight;
};

// The non-zero entries of the two relief kernels, each summing to 1.
constexpr TKernelTap ReliefKernel0[] = {{1, -1, -1}, {-1, 0, 1}, {0, 0, 4}, {1, 0, -2}, {1, 1, -1}};
constexpr TKernelTap ReliefKernel1[] = {{0, -1, -1}, {1, -1, -2}, {0, 0, 4}, {1, 0, -1}, {-1, 1, 1}};

// ---- flat brushes ----

// 5 gives radius 1 (3 by 3), 7 radius 2 (5 by 5), every other amount 3.
int32_t FlatRadius(int32_t Amount) { return Amount == 5 ? 1 : Amount == 7 ? 2 : 3; }

// Whether pixel P passes the dominant-channel test of channel T (0 blue,
// 1 green, 2 red in byte order); ties pass.
bool DominantPasses(const uint8_t* P, int32_t T) {
  const uint8_t B = P[0], G = P[1], R = P[2];
  switch (T) {
    case 2: return R >= G && R >= B;
    case 1: return G >= R && G >= B;
    default: return B >= R && B >= G;
  }
}

// The dominant channel of P: red if it is at least both others, else green
// if at least both others, else blue (ties to red, then green).
int32_t DominantChannel(const uint8_t* P) {
  if (P[2] >= P[1] && P[2] >= P[0]) return 2;
  if (P[1] >= P[2] && P[1] >= P[0]) return 1;
  return 0;
}

int32_t SumOf(const uint8_t* P) { return P[0] + P[1] + P[2]; }

// A flat-brush window: Visit calls Fn on the rows Y0..Y1 from the top and in
// each the columns X0..X1 from the left, each clamped to the picture (so an
// edge pixel can be visited more than once).
struct TClampedWindow {
  const TBmpData24* Source;
  int32_t X0, X1, Y0, Y1;  // unclamped bounds
  template <class TFn>
  void Visit(TFn Fn) const {
    const int32_t W = Source->Width, H = Source->Height;
    for (int32_t Y = Y0; Y <= Y1; ++Y) {
      const int32_t Yc = std::clamp(Y, 0, H - 1);
      for (int32_t X = X0; X <= X1; ++X) Fn(Source->PixelPtr(std::clamp(X, 0, W - 1), Yc));
    }
  }
};

}  // namespace

bool FatBrush(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap) || Amount < -100 || Amount > 100) return false;
  TBitmap Copy;
  Copy.Assign(&Bitmap);
  BrushToward(Bitmap, Copy, Amount, false, Range, Progress);
  Bitmap.Assign(&Copy);
  return true;
}

bool ThinBrush(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap) || Amount < -100 || Amount > 100) return false;
  TBitmap Copy;
  Copy.Assign(&Bitmap);
  BrushToward(Bitmap, Copy, Amount, true, Range, TProgressCallback());
  // The sharpening refuses amounts below 0, so a negative amount skips it.
  LaplaceSharpen(Copy, Range, Progress, ToSingle(static_cast<long double>(Amount) / 100.0L));
  Bitmap.Assign(&Copy);
  return true;
}

bool ShadeRelief(TBitmap& Bitmap, int32_t Amount, int32_t Kernel, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap)) return false;
  // The blend ((40 - a) v + a C) div 40 has v in 0..255 and C in -1020..1275
  // (the positive weights add up to 5, the negative to -4); an amount whose
  // worst case leaves 32 bits is refused by raising before anything changes.
  const int64_t A = Amount;
  const int64_t Worst = (A < 40 ? 40 - A : A - 40) * 255 + (A < 0 ? -A : A) * 1275;
  if (Worst > std::numeric_limits<int32_t>::max()) throw EIntOverflow();

  AdjustGamma(Bitmap, Range, Progress, ToSingle(1.0L - static_cast<long double>(Amount) / 20.0L));
  std::unique_ptr<TBitmap> Copy = CloneBitmap(Bitmap);
  TBmpData24 Source(*Copy);
  TBmpData24 Target(Bitmap);
  const int32_t W = Source.Width, H = Source.Height;
  const TKernelTap* Taps = Kernel == 0 ? ReliefKernel0 : ReliefKernel1;
  constexpr int32_t TapCount = 5;
  for (int32_t Y = 0; Y < H; ++Y) {
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* Centre = Source.PixelPtr(X, Y);
      if (!PixelInRange(Centre, Range)) continue;
      const uint8_t* Pixels[TapCount];
      for (int32_t T = 0; T < TapCount; ++T) {
        int32_t Xx = X + Taps[T].Dx, Yy = Y + Taps[T].Dy;
        if (Xx < 0 || Xx >= W) Xx = X;
        if (Yy < 0 || Yy >= H) Yy = Y;
        Pixels[T] = Source.PixelPtr(Xx, Yy);
      }
      uint8_t* Out = Target.PixelPtr(X, Y);
      for (int32_t Ch = 0; Ch < 3; ++Ch) {
        int32_t C = 0;
        for (int32_t T = 0; T < TapCount; ++T) C += Taps[T].Weight * Pixels[T][Ch];
        Out[Ch] = ClampToByte(((40 - Amount) * Centre[Ch] + Amount * C) / 40);  // truncating
      }
    }
  }
  Copy.reset();
  AdjustContrast(Bitmap, Amount - 3, Range, Progress);
  return true;
}

bool FlatBrush(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress, int32_t Mode) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const int32_t R = FlatRadius(Amount);
  std::unique_ptr<TBitmap> Copy = CloneBitmap(Bitmap);
  TBmpData24 Source(*Copy);
  TBmpData24 Target(Bitmap);
  TRowProgress Rows(Target.Height, Progress);
  for (int32_t Y = 0; Y < Target.Height; ++Y) {
    Rows.Row(Y);
    for (int32_t X = 0; X < Target.Width; ++X) {
      const uint8_t* Centre = Source.PixelPtr(X, Y);
      if (!PixelInRange(Centre, Range)) continue;
      const uint8_t* Best = Centre;
      int32_t BestSum = SumOf(Centre);
      const TClampedWindow Window{&Source, X - R, X + R, Y - R, Y + R};
      if (Mode == 0) {
        Window.Visit([&](const uint8_t* P) {
          const int32_t S = SumOf(P);
          if (S < BestSum) Best = P, BestSum = S;
        });
      } else if (Mode == 1) {
        Window.Visit([&](const uint8_t* P) {
          const int32_t S = SumOf(P);
          if (S > BestSum) Best = P, BestSum = S;
        });
      }
      std::memcpy(Target.PixelPtr(X, Y), Best, 3);
    }
  }
  if (Progress) Progress(0, 100, 9);
  return true;
}

bool FlatBrushDominant(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress, int32_t Mode) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const int32_t R = FlatRadius(Amount);
  std::unique_ptr<TBitmap> Copy = CloneBitmap(Bitmap);
  TBmpData24 Source(*Copy);
  TBmpData24 Target(Bitmap);
  TRowProgress Rows(Target.Height, Progress);
  for (int32_t Y = 0; Y < Target.Height; ++Y) {
    Rows.Row(Y);
    for (int32_t X = 0; X < Target.Width; ++X) {
      const uint8_t* Centre = Source.PixelPtr(X, Y);
      if (!PixelInRange(Centre, Range)) continue;
      const int32_t T = DominantChannel(Centre);
      const uint8_t* Best = Centre;
      int32_t BestSum = SumOf(Centre);
      const TClampedWindow Window{&Source, X - R, X + R, Y - R, Y + R};
      Window.Visit([&](const uint8_t* P) {
        const int32_t S = SumOf(P);
        if (S < BestSum && DominantPasses(P, T)) Best = P, BestSum = S;
      });
      uint8_t* Out = Target.PixelPtr(X, Y);
      if (Mode == 0) {
        std::memcpy(Out, Best, 3);
      } else {
        // 0.6 and 0.4 are extended-precision constants; the blend is formed
        // in extended and rounded once, ties to even.
        for (int32_t C = 0; C < 3; ++C)
          Out[C] = FloatToByte(0.6L * static_cast<long double>(Best[C]) + 0.4L * static_cast<long double>(Centre[C]));
      }
    }
  }
  Copy.reset();
  if (Mode > 0) LaplaceSharpenQuiet(Bitmap, Range, ToSingle(static_cast<long double>(Amount) / 100.0L));
  if (Progress) Progress(0, 100, 9);
  return true;
}
