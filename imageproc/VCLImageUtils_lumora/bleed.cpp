// The grain brushes: the bleeding (and scratchy) brush and watercolour. Each
// pixel finds its grain, the neighbour pair whose summed brightness is
// nearest twice its own, and is set against the pair's two pixels; the pass
// runs 1, 2 or 3 times, each on the previous pass's result.
//
// A pass reads only the working copy, which holds the picture as the pass
// began, and writes only the caller's bitmap, so the order of the pixels in
// a pass does not matter; between passes the copy takes the new picture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/painterly.h"

namespace {

bool Is24Bit(const TBitmap& Bitmap) { return Bitmap.PixelFormat() == pf24bit; }

// 1, 2, 3 passes for the strengths 5, 7, 10 (others: their nearest strength).
int32_t PassCount(int32_t Amount) {
  switch (painterly::NearestStrength(Amount)) {
    case 5: return 1;
    case 7: return 2;
    default: return 3;
  }
}

// The grain of the working copy's pixel (X, Y): centre C, pair pixels P and
// Q (first and second), and how far the pair's sum lies from 2S.
struct TGrain {
  const uint8_t *C, *P, *Q;
  int32_t Distance;
};

// Runs the passes: Write(Grain, Out) sets the caller's pixel Out or leaves
// it; RangeSource is the bitmap whose pixel the range is tested on.
template <class TWrite>
void GrainPasses(TBitmap& Bitmap, int32_t Amount, uint8_t Range, const TProgressCallback& Progress,
                 TBitmap* RangeSource, TWrite Write) {
  const int32_t Passes = PassCount(Amount);
  const int32_t Step = 10 / Passes;
  TBitmap Work;
  Work.Assign(&Bitmap);
  TBmpData24 Source(Work);
  TBmpData24 Target(Bitmap);
  const int32_t W = Source.Width, H = Source.Height;
  std::unique_ptr<TBmpData24> RangeData;
  if (RangeSource) RangeData = std::make_unique<TBmpData24>(*RangeSource);
  const TBmpData24& Tested = RangeSource ? *RangeData : Source;
  // The row calls count once over all passes: after the first pass of a
  // picture of 8 rows or more no row reaches the threshold again.
  TRowProgress Rows(H, Progress, Step);
  const size_t Wz = static_cast<size_t>(W);
  std::vector<int32_t> Sums(Wz * static_cast<size_t>(H));
  for (int32_t Pass = 1; Pass <= Passes; ++Pass) {
    for (int32_t Y = 0; Y < H; ++Y) {
      const uint8_t* P = Source.Lines[Y];
      for (int32_t X = 0; X < W; ++X, P += 3) Sums[static_cast<size_t>(Y) * Wz + X] = P[0] + P[1] + P[2];
    }
    for (int32_t Y = 0; Y < H; ++Y) {
      Rows.Row(Y);
      const int32_t Yt = std::max(0, Y - 1), Yb = std::min(H - 1, Y + 1);
      const int32_t* Up = &Sums[static_cast<size_t>(Yt) * Wz];
      const int32_t* Mid = &Sums[static_cast<size_t>(Y) * Wz];
      const int32_t* Down = &Sums[static_cast<size_t>(Yb) * Wz];
      for (int32_t X = 0; X < W; ++X) {
        if (!PixelInRange(Tested.Lines[Y] + 3 * X, Range)) continue;
        const int32_t Xl = std::max(0, X - 1), Xr = std::min(W - 1, X + 1);
        const int32_t S = Mid[X];
        const int32_t PairSums[4] = {Up[Xl] + Down[Xr], Mid[Xl] + Mid[Xr], Down[Xl] + Up[Xr], Up[X] + Down[X]};
        const int32_t K = NearestPairDouble(S, PairSums[0], PairSums[1], PairSums[2], PairSums[3]);
        const painterly::TPair Pair = painterly::PairPixels(K, X, Y, W, H);
        const TGrain Grain{Source.Lines[Y] + 3 * X, Source.Lines[Pair.Y1] + 3 * Pair.X1,
                           Source.Lines[Pair.Y2] + 3 * Pair.X2, std::abs(PairSums[K - 1] - 2 * S)};
        Write(Grain, Target.Lines[Y] + 3 * X);
      }
    }
    if (Pass < Passes)
      for (int32_t Y = 0; Y < H; ++Y) std::memcpy(Source.Lines[Y], Target.Lines[Y], 3 * Wz);
    if (Progress) Progress(0, 100, Step);
  }
}

uint8_t Min3(uint8_t A, uint8_t B, uint8_t C) { return std::min({A, B, C}); }

}  // namespace

bool BleedBrush(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress, int32_t Mode) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  GrainPasses(Bitmap, Amount, Range, Progress, nullptr, [Mode](const TGrain& G, uint8_t* Out) {
    if (Mode == 0) {
      for (int32_t C = 0; C < 3; ++C) Out[C] = Min3(G.C[C], G.P[C], G.Q[C]);
    } else if (Mode == 1) {
      for (int32_t C = 0; C < 3; ++C) Out[C] = SelectOfThree(G.C[C], G.P[C], G.Q[C]);
    }
  });
  return true;
}

bool Watercolor(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  // The range is tested on the picture as it was at the call, so a pixel
  // that an earlier pass moved out of the range is still written.
  TBitmap Unchanged;
  Unchanged.Assign(&Bitmap);
  GrainPasses(Bitmap, Amount, Range, Progress, &Unchanged, [](const TGrain& G, uint8_t* Out) {
    if (G.Distance >= 100) return;  // no clear grain
    for (int32_t C = 0; C < 3; ++C) Out[C] = ClampToByte(Min3(G.C[C], G.P[C], G.Q[C]) + 3);
  });
  return true;
}
