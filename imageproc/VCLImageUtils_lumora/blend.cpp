// Constant-alpha blending of one picture over another (with an optional
// white key), the fading afterimage built from it, and the directional
// light and darkness ramps.
#include <algorithm>
#include <memory>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/mathx.h"

namespace {

// Pure white: the three bytes sum to 765.
bool IsPureWhite(const uint8_t* P) { return P[0] + P[1] + P[2] >= 765; }

}  // namespace

bool AlphaBlendAt(TBitmap& Dst, TBitmap& Src, int32_t Alpha, int32_t X, int32_t Y, bool SkipWhite) {
  if (Dst.PixelFormat() != pf24bit || Src.PixelFormat() != pf24bit) return false;
  if (Alpha < 0 || Alpha > 255) return false;
  // The overlap in 64 bits: an offset near the 32-bit limit plus the
  // source size must not wrap.
  const int64_t Y0 = std::max<int64_t>(0, Y);
  const int64_t Y1 = std::min<int64_t>(static_cast<int64_t>(Dst.Height()) - 1, static_cast<int64_t>(Y) + Src.Height() - 1);
  const int64_t X0 = std::max<int64_t>(0, X);
  const int64_t X1 = std::min<int64_t>(static_cast<int64_t>(Dst.Width()) - 1, static_cast<int64_t>(X) + Src.Width() - 1);
  const int32_t Keep = 255 - Alpha;
  for (int64_t DY = Y0; DY <= Y1; ++DY) {
    uint8_t* D = Dst.ScanLine(static_cast<int32_t>(DY));
    const uint8_t* S = Src.ScanLine(static_cast<int32_t>(DY - Y));
    for (int64_t DX = X0; DX <= X1; ++DX) {
      uint8_t* P = D + 3 * DX;
      const uint8_t* Q = S + 3 * (DX - X);
      if (SkipWhite && IsPureWhite(Q)) continue;
      for (int Ch = 2; Ch >= 0; --Ch)  // red, green, blue
        P[Ch] = FloatToByte(static_cast<long double>(P[Ch] * Keep) / 255 + static_cast<long double>(Q[Ch] * Alpha) / 255);
    }
  }
  return true;
}

bool AlphaBlendKeyedAt(TBitmap& Dst, TBitmap& Src, int32_t Alpha, int32_t X, int32_t Y) {
  return AlphaBlendAt(Dst, Src, Alpha, X, Y, true);
}

bool Afterimage(TBitmap& Bitmap, int32_t Amount, uint8_t /*Range: not applied*/, TProgressCallback Progress) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  auto R = CloneBitmap(Bitmap);
  auto S = CloneBitmap(Bitmap);
  auto Report = [&](int32_t Step) {
    if (Progress) Progress(0, 100, Step);
  };
  AlphaBlendAt(*R, *S, 150, 3, 3, false);
  Report(60);
  if (Amount > 5) AlphaBlendAt(*R, *S, 110, 6, 6, false);
  Report(75);
  if (Amount > 7) AlphaBlendAt(*R, *S, 70, 9, 9, false);
  Report(85);
  Bitmap.Assign(R.get());
  return true;
}

namespace {

// Turns so that the lit edge is on top (Back false) or back again.
void TurnForDirection(TBitmap& B, int32_t Direction, bool Back, const TProgressCallback& Progress) {
  switch (Direction) {
    case 0: RotateBitmap90(B, !Back, Progress); break;
    case 2: RotateBitmap90(B, Back, Progress); break;
    case 3:
      RotateBitmap90(B, true, Progress);
      RotateBitmap90(B, true, Progress);
      break;
    default: break;  // 1 (and any other value): the top edge as it is
  }
}

bool DirectionalRamp(TBitmap& Bitmap, int32_t Amount, int32_t Direction, uint8_t Range, TProgressCallback Progress,
                     bool Darken) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  const float Factor = ToSingle(static_cast<long double>(Amount) / 20);
  auto T = CloneBitmap(Bitmap);
  auto W = CloneBitmap(Bitmap);
  TurnForDirection(*T, Direction, false, Progress);
  TurnForDirection(*W, Direction, false, Progress);
  const int32_t Width = W->Width(), Height = W->Height();
  const bool Every = RangeTakesEveryPixel(Range);
  TRowProgress Report(Height, Progress);
  for (int32_t Y = 0; Y < Height; ++Y) {
    Report.Row(Y);
    // Formed in extended, left to right, and kept as a double.
    const double Ramp = ToDouble(255.0L * Factor * (static_cast<int64_t>(Height) - Y) / Height);
    const uint8_t* TRow = T->ScanLine(Y);
    uint8_t* WRow = W->ScanLine(Y);
    for (int32_t X = 0; X < Width; ++X) {
      if (!Every && !PixelInRange(TRow + 3 * static_cast<int64_t>(X), Range)) continue;
      uint8_t* P = WRow + 3 * static_cast<int64_t>(X);
      for (int Ch = 2; Ch >= 0; --Ch)  // red, green, blue
        P[Ch] = ClampRound(Darken ? ToDouble(P[Ch] - static_cast<long double>(Ramp))
                                  : ToDouble(P[Ch] + static_cast<long double>(Ramp)));
    }
  }
  TurnForDirection(*W, Direction, true, Progress);
  Bitmap.Assign(W.get());
  return true;
}

}  // namespace

bool DirectionalLight(TBitmap& Bitmap, int32_t Amount, int32_t Direction, uint8_t Range, TProgressCallback Progress) {
  return DirectionalRamp(Bitmap, Amount, Direction, Range, Progress, false);
}

bool DirectionalDark(TBitmap& Bitmap, int32_t Amount, int32_t Direction, uint8_t Range, TProgressCallback Progress) {
  return DirectionalRamp(Bitmap, Amount, Direction, Range, Progress, true);
}
