// Line drawing (white paper keeping only the pixels at a strong change of
// colour magnitude), relief (a blurred picture with those lines laid over
// it) and pointillism (each pixel's colour dabbed at random onto brighter
// pixels around it, in a forward and a backward pass).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/painterly.h"
#include "imageproc/VCLImageUtils_lumora/pointillism_dabs.h"
#include "platform/mathx.h"
#include "platform/random.h"

namespace {

bool Is24Bit(const TBitmap& Bitmap) { return Bitmap.PixelFormat() == pf24bit; }

// ---- line drawing ----

// 5 gives 20, 7 gives 35, 10 gives 50; other amounts those of their nearest
// strength.
int32_t EdgeThreshold(int32_t Amount) {
  switch (painterly::NearestStrength(Amount)) {
    case 5: return 20;
    case 7: return 35;
    default: return 50;
  }
}

// Colour magnitudes sqrt(R^2 + G^2 + B^2) in extended precision of the
// (at most three) rows a window touches, each computed once.
class TMagnitudeRows {
 public:
  explicit TMagnitudeRows(TBmpData24& Source) : FSource(Source) {
    for (auto& Row : FRows) Row.resize(static_cast<size_t>(Source.Width));
  }
  const long double* Row(int32_t Y) {
    const int32_t Slot = Y % 3;  // the rows of one window are consecutive
    if (FTags[Slot] != Y) {
      const uint8_t* P = FSource.Lines[Y];
      long double* M = FRows[Slot].data();
      for (int32_t X = 0; X < FSource.Width; ++X, P += 3) {
        const int32_t Q = P[0] * P[0] + P[1] * P[1] + P[2] * P[2];  // at most 195075
        M[X] = std::sqrt(static_cast<long double>(Q));
      }
      FTags[Slot] = Y;
    }
    return FRows[Slot].data();
  }

 private:
  TBmpData24& FSource;
  std::array<std::vector<long double>, 3> FRows;
  std::array<int32_t, 3> FTags{-1, -1, -1};
};

// ---- pointillism ----

// The process-wide generator advances as s = s x 134775813 + 1 and
// Random(10) is the high half of s x 10; it is 1 exactly when
// 2^32 <= 10 s < 2^33, that is for s in 429496730 .. 858993459.
bool DrawIsDab(uint32_t State) { return State - PointDabLow < PointDabSpan; }

// Bit J of the result: the draw whose state is Mul[J] S0 + Add[J] dabs,
// for J < N (N <= 49).
uint64_t DabDraws(const uint32_t* Mul, const uint32_t* Add, uint32_t S0, int32_t N) {
  uint64_t Hits = 0;
  int32_t J = 0;
#if defined(__SSE2__)
  // Four draws at a time: the low halves of Mul x S0 from two 32 x 32
  // multiplies (even and odd lanes), plus Add, then the unsigned range test
  // as a signed compare with the sign bits flipped.
  const __m128i S = _mm_set1_epi32(static_cast<int32_t>(S0));
  const __m128i Low = _mm_set1_epi32(static_cast<int32_t>(PointDabLow));
  const __m128i Flip = _mm_set1_epi32(INT32_MIN);
  const __m128i Span = _mm_set1_epi32(static_cast<int32_t>(PointDabSpan ^ 0x80000000u));
  const __m128i LowHalves = _mm_set_epi32(0, -1, 0, -1);
  for (; J < N; J += 4) {
    const __m128i M = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mul + J));
    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Add + J));
    const __m128i Even = _mm_mul_epu32(M, S);
    const __m128i Odd = _mm_mul_epu32(_mm_srli_epi64(M, 32), S);
    const __m128i Product = _mm_or_si128(_mm_and_si128(Even, LowHalves), _mm_slli_epi64(Odd, 32));
    const __m128i State = _mm_add_epi32(Product, A);
    const __m128i Hit = _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(State, Low), Flip), Span);
    Hits |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(Hit))) << J;
  }
#else
  for (; J < N; ++J)
    if (DrawIsDab(Mul[J] * S0 + Add[J])) Hits |= uint64_t{1} << J;
#endif
  return Hits & ((uint64_t{1} << N) - 1);
}

constexpr uint64_t Ones8 = 0x0101010101010101ull;

// The bytes of M's set-bit counts so far: byte i = set bits in bytes 0..i.
uint64_t RunningByteCounts(uint64_t M) {
  uint64_t C = M - ((M >> 1) & 0x5555555555555555ull);
  C = (C & 0x3333333333333333ull) + ((C >> 2) & 0x3333333333333333ull);
  C = (C + (C >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return C * Ones8;
}

// Position of bit I (0-based) within each byte value, by the bit's rank.
struct TByteSelect {
  std::array<std::array<uint8_t, 8>, 256> Position{};
  TByteSelect() {
    for (int32_t V = 0; V < 256; ++V) {
      int32_t Rank = 0;
      for (int32_t B = 0; B < 8; ++B)
        if (V >> B & 1) Position[V][Rank++] = static_cast<uint8_t>(B);
    }
  }
};

// The position of the set bit of rank T (0 = lowest) of M, given M's
// running byte counts (T below the number of set bits).
int32_t SelectBit(const TByteSelect& Select, uint64_t M, uint64_t Counts, int32_t T) {
  // Bytes whose running count is at most T lie wholly before the bit: in
  // each byte 0x80 + T - count stays in 64..191, so no borrow crosses.
  const uint64_t Before = ((static_cast<uint64_t>(T) * Ones8) | 0x8080808080808080ull) - Counts;
  const int32_t Byte = static_cast<int32_t>((((Before & 0x8080808080808080ull) >> 7) * Ones8) >> 56);
  const int32_t Earlier = Byte == 0 ? 0 : static_cast<int32_t>(Counts >> (8 * Byte - 8) & 0xFF);
  return 8 * Byte + Select.Position[M >> (8 * Byte) & 0xFF][T - Earlier];
}

// 5 gives radius 1, 7 radius 2, every other amount 3.
int32_t DabRadius(int32_t Amount) { return Amount == 5 ? 1 : Amount == 7 ? 2 : 3; }

class TPointillism {
 public:
  TPointillism(TBmpData24& Source, TBmpData24& Target, int32_t Radius, uint8_t Range)
      : FSource(Source), FTarget(Target), FR(Radius), FSide(2 * Radius + 1), FRange(Range),
        FEvery(RangeTakesEveryPixel(Range)),
        FAvx2(PointWindowAvx2Allowed() && PointWindowAvx2Available()) {
    FW = Source.Width;
    FH = Source.Height;
    // Sums of the unchanged picture, rows padded so that an 8-lane load at
    // the left edge of any interior window stays inside the buffer.
    FStride = static_cast<size_t>(FW) + 16;
    FSums.reset(new uint16_t[FStride * static_cast<size_t>(FH)]);
    for (int32_t Y = 0; Y < FH; ++Y) {
      const uint8_t* P = Source.Lines[Y];
      uint16_t* S = &FSums[FStride * static_cast<size_t>(Y)];
      for (int32_t X = 0; X < FW; ++X, P += 3) S[X] = static_cast<uint16_t>(P[0] + P[1] + P[2]);
      std::fill(S + FW, S + FStride, uint16_t{0});
    }
    for (int32_t Dy = 0; Dy < FSide; ++Dy)
      for (int32_t Dx = 0; Dx < FSide; ++Dx) FOffsets[Dy * FSide + Dx] = {Dy - FR, Dx - FR};
  }

  // Forward: rows top to bottom, pixels left to right, each window in the
  // same order. Backward: everything reversed.
  template <bool Forward>
  void Centre(int32_t X, int32_t Y, uint32_t& State) {
    const uint8_t* C = FSource.Lines[Y] + 3 * X;
    if (!FEvery && !PixelInRange(C, FRange)) return;
    const int32_t S = Sum(X, Y);
    if (X >= FR && X + FR < FW && Y >= FR && Y + FR < FH)
      Inside<Forward>(X, Y, S, C, State);
    else
      AtEdge<Forward>(X, Y, S, C, State);
  }

 private:
  int32_t Sum(int32_t X, int32_t Y) const { return FSums[FStride * static_cast<size_t>(Y) + X]; }

  void Dab(int32_t X, int32_t Y, const uint8_t* C) { std::memcpy(FTarget.Lines[Y] + 3 * X, C, 3); }

  // A window that may reach outside: every position is clamped and drawn
  // for by itself, so an edge pixel can be drawn for (and dabbed) twice.
  template <bool Forward>
  void AtEdge(int32_t X, int32_t Y, int32_t S, const uint8_t* C, uint32_t& State) {
    for (int32_t I = 0; I < FSide; ++I) {
      const int32_t Yy = std::clamp(Forward ? Y - FR + I : Y + FR - I, 0, FH - 1);
      for (int32_t J = 0; J < FSide; ++J) {
        const int32_t Xx = std::clamp(Forward ? X - FR + J : X + FR - J, 0, FW - 1);
        if (Sum(Xx, Yy) <= S) continue;
        State = State * PointLcgMultiplier + 1u;
        if (DrawIsDab(State)) Dab(Xx, Yy, C);
      }
    }
  }

  // Bit I x Side + J of the result: the sum at row I, column J of the window
  // whose top-left sum is Row lies above S. Bits ascend in forward order.
  uint64_t BrighterMask(const uint16_t* Row, int32_t S) const {
    uint64_t Mask = 0;
#if defined(__SSE2__)
    const __m128i Ref = _mm_set1_epi16(static_cast<int16_t>(S));
    const uint32_t Keep = (1u << FSide) - 1u;
    for (int32_t I = 0; I < FSide; ++I, Row += FStride) {
      const __m128i Gt = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row)), Ref);
      const uint32_t Bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(Gt, Gt))) & Keep;
      Mask |= static_cast<uint64_t>(Bits) << (I * FSide);
    }
#else
    for (int32_t I = 0; I < FSide; ++I, Row += FStride)
      for (int32_t J = 0; J < FSide; ++J)
        if (Row[J] > S) Mask |= uint64_t{1} << (I * FSide + J);
#endif
    return Mask;
  }

  // A window inside the picture: its brighter positions are found at once,
  // the outcome of each of their draws is formed from the window's first
  // state, and the dabs are matched to their positions (the k-th draw to the
  // k-th brighter position in visiting order: ascending bits forward,
  // descending backward).
  template <bool Forward>
  void Inside(int32_t X, int32_t Y, int32_t S, const uint8_t* C, uint32_t& State) {
    const uint32_t S0 = State;
    const uint16_t* Row = &FSums[FStride * static_cast<size_t>(Y - FR) + (X - FR)];
    int32_t N = 0;
    uint64_t Dabs = 0;
    if (FAvx2) {
      Dabs = PointWindowAvx2(Row, FStride, FSide, S, Jumps, Forward, S0, N);
      if (N == 0) return;
    } else {
      const uint64_t Mask = BrighterMask(Row, S);
      if (Mask == 0) return;
      const uint64_t Counts = RunningByteCounts(Mask);
      N = static_cast<int32_t>(Counts >> 56);
      const uint32_t* Mul = Forward ? &Jumps.Mul[1] : &Jumps.ReverseMul[64 - N];
      const uint32_t* Add = Forward ? &Jumps.Add[1] : &Jumps.ReverseAdd[64 - N];
      for (uint64_t Hits = DabDraws(Mul, Add, S0, N); Hits != 0; Hits &= Hits - 1)
        Dabs |= uint64_t{1} << SelectBit(Selects, Mask, Counts, __builtin_ctzll(Hits));
    }
    // The colour is read once: the writes go to another bitmap.
    const uint8_t C0 = C[0], C1 = C[1], C2 = C[2];
    for (; Dabs != 0; Dabs &= Dabs - 1) {
      const TOffset& O = FOffsets[__builtin_ctzll(Dabs)];
      uint8_t* P = FTarget.Lines[Y + O.Dy] + 3 * (X + O.Dx);
      P[0] = C0;
      P[1] = C1;
      P[2] = C2;
    }
    State = Jumps.Mul[N] * S0 + Jumps.Add[N];
  }

  struct TOffset {
    int32_t Dy, Dx;
  };
  static const TPointTables Jumps;
  static const TByteSelect Selects;

  TBmpData24& FSource;
  TBmpData24& FTarget;
  int32_t FR, FSide, FW = 0, FH = 0;
  uint8_t FRange;
  bool FEvery;
  bool FAvx2;
  size_t FStride = 0;
  std::unique_ptr<uint16_t[]> FSums;
  std::array<TOffset, 49> FOffsets{};
};

const TPointTables TPointillism::Jumps;
const TByteSelect TPointillism::Selects;

}  // namespace

bool LineDrawing(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const long double T = EdgeThreshold(Amount);
  TBitmap Result;
  PrepareWhiteBitmap(Result, W, H);
  TBmpData24 Source(Bitmap);
  TBmpData24 Target(Result);
  TMagnitudeRows Magnitudes(Source);
  painterly::TIntervalProgress Rows(H / 32, Progress, 5);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    const long double* Window[3] = {Magnitudes.Row(std::max(0, Y - 1)), Magnitudes.Row(Y),
                                    Magnitudes.Row(std::min(H - 1, Y + 1))};
    const uint8_t* From = Source.Lines[Y];
    uint8_t* To = Target.Lines[Y];
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* P = From + 3 * X;
      if (!PixelInRange(P, Range)) continue;
      // The centre's magnitude is held in single precision, the window's in
      // extended; the difference is formed in extended.
      const long double M = ToSingle(Window[1][X]);
      const int32_t Cols[3] = {std::max(0, X - 1), X, std::min(W - 1, X + 1)};
      bool Edge = false;
      for (int32_t I = 0; I < 3 && !Edge; ++I)
        for (int32_t J = 0; J < 3 && !Edge; ++J) Edge = std::fabs(Window[I][Cols[J]] - M) > T;
      if (Edge) std::memcpy(To + 3 * X, P, 3);
    }
  }
  if (Progress) Progress(0, 100, 9);
  Bitmap.Assign(&Result);
  return true;
}

bool ReliefEffect(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress) {
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  std::unique_ptr<TBitmap> Lines = CloneBitmap(Bitmap);
  std::unique_ptr<TBitmap> Test = CloneBitmap(Bitmap);
  // Radius 3, 2, 1 for the strengths; the blur refuses 0 (amounts below 3)
  // and 31 and more, which leaves the picture unblurred.
  GaussianBlurMasked(Bitmap, Amount / 3, Range);
  if (Progress) {
    Progress(0, 100, 5);
    Progress(0, 100, 5);
  }
  LineDrawing(*Lines, 7, Range, Progress);
  TBmpData24 LineData(*Lines);
  TBmpData24 TestData(*Test);
  TBmpData24 Target(Bitmap);
  // Calls at the rows that are multiples of H div 4, row 0 included; a
  // picture of fewer than 4 rows gets one call, at row 0.
  const int32_t Quarter = H / 4;
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Progress && (Quarter == 0 ? Y == 0 : Y % Quarter == 0)) Progress(0, 100, 5);
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* L = LineData.Lines[Y] + 3 * X;
      if (L[0] == 255 || L[1] == 255 || L[2] == 255) continue;
      if (!PixelInRange(TestData.Lines[Y] + 3 * X, Range)) continue;
      std::memcpy(Target.Lines[Y] + 3 * X, L, 3);
    }
  }
  return true;
}

bool Pointillism(TBitmap& Bitmap, int32_t Amount, uint8_t Range, TProgressCallback Progress, int32_t Mode) {
  static_cast<void>(Mode);  // accepted and not used
  if (!Is24Bit(Bitmap) || Amount < 0 || Amount > 100) return false;
  Randomize();
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  std::unique_ptr<TBitmap> Copy = CloneBitmap(Bitmap);
  TBmpData24 Source(*Copy);
  TBmpData24 Target(Bitmap);
  TPointillism Dabs(Source, Target, DabRadius(Amount), Range);
  // The generator's state is carried locally through both passes and handed
  // back at the end: the same draws, in the same order, as Random(10) makes.
  uint32_t State = RandSeed;
  TRowProgress Forward(H, Progress, 7);
  for (int32_t Y = 0; Y < H; ++Y) {
    Forward.Row(Y);
    for (int32_t X = 0; X < W; ++X) Dabs.Centre<true>(X, Y, State);
  }
  const int32_t LastEighth = 7 * (H / 8);
  for (int32_t Y = H - 1; Y >= 0; --Y) {
    if (Progress && (Y == LastEighth || Y == 0)) Progress(0, 100, 7);
    for (int32_t X = W - 1; X >= 0; --X) Dabs.Centre<false>(X, Y, State);
  }
  RandSeed = State;
  if (Progress) Progress(0, 100, 7);
  return true;
}
