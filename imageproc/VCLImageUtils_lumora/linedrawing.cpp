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

// Count words of dab bits, four lanes at a time: the low halves of
// lane x Mul from two 32 x 32 multiplies (even and odd lanes), plus Add;
// packing the compare results of four vectors to bytes puts their lanes in
// order, sixteen bits of the word.
void PointFillSse2(uint64_t* First, ptrdiff_t Step, int32_t Count, uint32_t* Lanes) {
#if defined(__SSE2__)
  __m128i L[16];
  for (int32_t V = 0; V < 16; ++V) L[V] = _mm_load_si128(reinterpret_cast<const __m128i*>(Lanes + 4 * V));
  const __m128i Mul = _mm_set1_epi32(static_cast<int32_t>(PointLaneJump64.Mul));
  const __m128i Add = _mm_set1_epi32(static_cast<int32_t>(PointLaneJump64.Add));
  const __m128i Below = _mm_set1_epi32(PointLaneDabBelow);
  const __m128i LowHalves = _mm_set_epi32(0, -1, 0, -1);
  for (int32_t C = 0; C < Count; ++C, First += Step) {
    uint64_t Word = 0;
    for (int32_t G = 0; G < 4; ++G) {
      __m128i Hit[4];
      for (int32_t V = 0; V < 4; ++V) {
        __m128i& Lane = L[4 * G + V];
        Hit[V] = _mm_cmplt_epi32(Lane, Below);
        const __m128i Even = _mm_mul_epu32(Lane, Mul);
        const __m128i Odd = _mm_mul_epu32(_mm_srli_epi64(Lane, 32), Mul);
        Lane = _mm_add_epi32(_mm_or_si128(_mm_and_si128(Even, LowHalves), _mm_slli_epi64(Odd, 32)), Add);
      }
      const __m128i Bytes = _mm_packs_epi16(_mm_packs_epi32(Hit[0], Hit[1]), _mm_packs_epi32(Hit[2], Hit[3]));
      Word |= static_cast<uint64_t>(_mm_movemask_epi8(Bytes)) << (16 * G);
    }
    *First = Word;
  }
  for (int32_t V = 0; V < 16; ++V) _mm_store_si128(reinterpret_cast<__m128i*>(Lanes + 4 * V), L[V]);
#else
  for (int32_t C = 0; C < Count; ++C, First += Step) {
    uint64_t Word = 0;
    for (int32_t B = 0; B < 64; ++B) {
      if (static_cast<int32_t>(Lanes[B]) < PointLaneDabBelow) Word |= uint64_t{1} << B;
      Lanes[B] = PointLaneJump64.Apply(Lanes[B]);
    }
    *First = Word;
  }
#endif
}

constexpr uint64_t Ones8 = 0x0101010101010101ull;

// The bytes of M's set-bit counts so far: byte i = set bits in bytes 0..i.
uint64_t RunningByteCounts(uint64_t M) {
  uint64_t C = M - ((M >> 1) & 0x5555555555555555ull);
  C = (C & 0x3333333333333333ull) + ((C >> 2) & 0x3333333333333333ull);
  C = (C + (C >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return C * Ones8;
}

// Deposit[M][V]: the low bits of V placed, in order, at the set bits of M
// (both below 128: a window row has at most seven columns).
struct TByteDeposit {
  std::array<std::array<uint8_t, 128>, 128> Deposit{};
  TByteDeposit() {
    for (uint32_t M = 0; M < 128; ++M)
      for (uint32_t V = 0; V < 128; ++V) {
        uint32_t Out = 0, From = 0;
        for (uint32_t B = 0; B < 7; ++B)
          if (M >> B & 1) Out |= (V >> From++ & 1) << B;
        Deposit[M][V] = static_cast<uint8_t>(Out);
      }
  }
};
const TByteDeposit ByteDeposit;

// The low bits of Bits placed, in order, at the set bits of Mask (one byte
// a window row), given Mask's running byte counts: row I takes its bits
// from the count of the rows before it on.
template <int32_t Side>
uint64_t DepositBits(uint64_t Bits, uint64_t Mask, uint64_t Counts) {
  uint64_t Out = ByteDeposit.Deposit[Mask & 0x7F][Bits & 0x7F];
  for (int32_t I = 1; I < Side; ++I) {
    const uint32_t Before = static_cast<uint32_t>(Counts >> (8 * I - 8)) & 0xFF;
    Out |= static_cast<uint64_t>(ByteDeposit.Deposit[Mask >> (8 * I) & 0x7F][Bits >> Before & 0x7F]) << (8 * I);
  }
  return Out;
}

// Bit 8I + J of the result: the sum at row I, column J of the window whose
// top-left sum is Row lies above S. Bits ascend in forward order.
template <int32_t Side>
uint64_t BrighterMask(const uint16_t* Row, size_t Stride, int32_t S) {
  uint64_t Mask = 0;
#if defined(__SSE2__)
  // Two rows' compare results packed to bytes give their 16 mask bits in
  // order; column 7 (the eighth lane loaded) is masked off.
  constexpr uint64_t Keep = ((1u << Side) - 1u) * 0x0101010101010101ull;
  const __m128i Ref = _mm_set1_epi16(static_cast<int16_t>(S));
  for (int32_t I = 0; I < Side; I += 2, Row += 2 * Stride) {
    const __m128i G0 = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row)), Ref);
    const __m128i G1 =
        I + 1 < Side ? _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + Stride)), Ref)
                     : _mm_setzero_si128();
    Mask |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(G0, G1))) << (8 * I);
  }
  Mask &= Keep;
#else
  for (int32_t I = 0; I < Side; ++I, Row += Stride)
    for (int32_t J = 0; J < Side; ++J)
      if (Row[J] > S) Mask |= uint64_t{1} << (8 * I + J);
#endif
  return Mask;
}

// The interior centres of one row: a window's brighter positions are found
// at once, it takes its N dab bits from the stream, and the k-th bit goes to
// the k-th brighter position in forward visiting order (ascending bits).
template <int32_t Side, bool Forward>
void PointRowSse2(TPointRow& Row) {
  constexpr int32_t R = Side / 2;
  const uint16_t* const Sums = Row.Sums;
  const size_t Stride = Row.Stride;
  const uint8_t* const Colours = Row.Colours;
  const uint8_t Range = Row.Range;
  const bool Every = Row.Every;
  intptr_t Targets[64];
  std::memcpy(Targets, Row.Targets, sizeof Targets);
  TPointStream& Stream = *Row.Stream;
  int32_t Q = Row.Q;
  uint8_t Spare[3];
  const int32_t X0 = Row.X0, X1 = Row.X1;
  // Bit 63 is never a window position: it stands for "no dab left" and
  // leads to the spare pixel.
  constexpr uint64_t NoneLeft = uint64_t{1} << 63;
  for (int32_t K = 0; K < X1 - X0; ++K) {
    const int32_t X = Forward ? X0 + K : X1 - 1 - K;
    const uint8_t* C = Colours + 3 * X;
    if (!Every && !PixelInRange(C, Range)) continue;
    const uint64_t Mask = BrighterMask<Side>(Sums + (X - R) - R * Stride, Stride, Sums[X]);
    const uint64_t Counts = RunningByteCounts(Mask);
    const int32_t N = static_cast<int32_t>(Counts >> 56);
    const uint64_t Bits = Forward ? Stream.TakeForward(Q, N) : Stream.TakeBackward(Q, N);
    uint64_t Dabs = DepositBits<Side>(Bits, Mask, Counts) | NoneLeft;
    // The colour is read once: the writes go to another bitmap.
    const uint8_t C0 = C[0], C1 = C[1], C2 = C[2];
    const intptr_t X3 = 3 * static_cast<intptr_t>(X);
    // As in the AVX2 form, the first dabs are written without a branch.
    Targets[63] = reinterpret_cast<intptr_t>(Spare) - X3;
    for (int32_t Slot = 0; Slot < 6; ++Slot, Dabs = (Dabs & (Dabs - 1)) | NoneLeft) {
      uint8_t* P = reinterpret_cast<uint8_t*>(Targets[__builtin_ctzll(Dabs)] + X3);
      P[0] = C0;
      P[1] = C1;
      P[2] = C2;
    }
    for (Dabs &= ~NoneLeft; Dabs != 0; Dabs &= Dabs - 1) {
      uint8_t* P = reinterpret_cast<uint8_t*>(Targets[__builtin_ctzll(Dabs)] + X3);
      P[0] = C0;
      P[1] = C1;
      P[2] = C2;
    }
  }
  Row.Q = Q;
}

void PointRowSse2(TPointRow& Row) {
  switch (Row.Radius) {
    case 1: return Row.Forward ? PointRowSse2<3, true>(Row) : PointRowSse2<3, false>(Row);
    case 2: return Row.Forward ? PointRowSse2<5, true>(Row) : PointRowSse2<5, false>(Row);
    default: return Row.Forward ? PointRowSse2<7, true>(Row) : PointRowSse2<7, false>(Row);
  }
}

// 5 gives radius 1, 7 radius 2, every other amount 3.
int32_t DabRadius(int32_t Amount) { return Amount == 5 ? 1 : Amount == 7 ? 2 : 3; }

class TPointillism {
 public:
  TPointillism(TBmpData24& Source, TBmpData24& Target, int32_t Radius, uint8_t Range)
      : FSource(Source), FTarget(Target), FR(Radius), FSide(2 * Radius + 1), FRange(Range),
        FEvery(RangeTakesEveryPixel(Range)) {
    const bool Avx2 = PointWindowAvx2Allowed() && PointWindowAvx2Available();
    FRowForm = Avx2 ? PointRowAvx2 : static_cast<void (*)(TPointRow&)>(PointRowSse2);
    FFill = Avx2 ? PointFillAvx2 : PointFillSse2;
    FW = Source.Width;
    FH = Source.Height;
    // Rows padded so that an 8-lane load at the left edge of any interior
    // window stays inside the buffer.
    FStride = static_cast<size_t>(FW) + 16;
    FSums.assign(FStride * 2 * static_cast<size_t>(FSide), 0);
  }

  // Both passes from generator state Seed; returns the state after the
  // last draw. Each of the row callbacks is called at the start of a row.
  template <class TForwardRow, class TBackwardRow>
  uint32_t Run(uint32_t Seed, TForwardRow&& ForwardRow, TBackwardRow&& BackwardRow) {
    FStream.StartForward(FFill, Seed);
    FQ = 0;
    for (int32_t Y = 0, Next = 0; Y < FH; ++Y) {
      for (; Next <= std::min(Y + FR, FH - 1); ++Next) LoadSums(Next);
      ForwardRow(Y);
      Row<true>(Y);
    }
    const int64_t T = FStream.Slid + FQ;
    FQ = FStream.StartBackward(FFill, Seed, T);
    for (int32_t Y = FH - 1, Next = FH - 1; Y >= 0; --Y) {
      for (; Next >= std::max(Y - FR, 0); --Next) LoadSums(Next);
      BackwardRow(Y);
      Row<false>(Y);
    }
    return LcgPower(static_cast<uint32_t>(static_cast<uint64_t>(2 * T))).Apply(Seed);
  }

 private:
  // The pixel sums of the unchanged picture are kept for the Side rows that
  // a window can touch, each row twice (slots Y mod Side and Side + Y mod
  // Side), so that the rows of any window lie Stride apart.
  void LoadSums(int32_t Y) {
    const uint8_t* P = FSource.Lines[Y];
    uint16_t* S = &FSums[FStride * static_cast<size_t>(Y % FSide)];
    for (int32_t X = 0; X < FW; ++X, P += 3) S[X] = static_cast<uint16_t>(P[0] + P[1] + P[2]);
    std::memcpy(S + FStride * static_cast<size_t>(FSide), S, sizeof(uint16_t) * static_cast<size_t>(FW));
  }
  int32_t Sum(int32_t X, int32_t Y) const { return FSums[FStride * static_cast<size_t>(Y % FSide) + X]; }

  // Forward: pixels left to right; backward: right to left. The centres
  // whose windows lie inside the picture go to the row form.
  template <bool Forward>
  void Row(int32_t Y) {
    const bool InsideRow = Y >= FR && Y + FR < FH && FW > 2 * FR;
    const int32_t X0 = InsideRow ? FR : FW, X1 = InsideRow ? FW - FR : FW;
    if (Forward) {
      for (int32_t X = 0; X < X0; ++X) AtEdge<true>(X, Y);
      if (InsideRow) Inside(Y, X0, X1, true);
      for (int32_t X = X1; X < FW; ++X) AtEdge<true>(X, Y);
    } else {
      for (int32_t X = FW - 1; X >= X1; --X) AtEdge<false>(X, Y);
      if (InsideRow) Inside(Y, X0, X1, false);
      for (int32_t X = X0 - 1; X >= 0; --X) AtEdge<false>(X, Y);
    }
  }

  void Inside(int32_t Y, int32_t X0, int32_t X1, bool Forward) {
    intptr_t Targets[64] = {};
    for (int32_t I = 0; I < FSide; ++I)
      for (int32_t J = 0; J < FSide; ++J)
        Targets[8 * I + J] = reinterpret_cast<intptr_t>(FTarget.Lines[Y - FR + I]) + 3 * (J - FR);
    const uint16_t* Sums = &FSums[FStride * static_cast<size_t>((Y - FR) % FSide + FR)];
    TPointRow Job{Sums, FStride, FSource.Lines[Y], Targets, X0, X1, FR, FRange, FEvery, Forward, &FStream, FQ};
    FRowForm(Job);
    FQ = Job.Q;
  }

  // A window that may reach outside: its positions are clamped one by one,
  // so an edge pixel can be met (and dabbed) twice. Both passes read the
  // bits in forward visiting order; the writes all carry the same colour, so
  // their order within the window does not matter.
  template <bool Forward>
  void AtEdge(int32_t X, int32_t Y) {
    const uint8_t* C = FSource.Lines[Y] + 3 * X;
    if (!FEvery && !PixelInRange(C, FRange)) return;
    const int32_t S = Sum(X, Y);
    uint8_t* Brighter[49];
    int32_t N = 0;
    for (int32_t I = 0; I < FSide; ++I) {
      const int32_t Yy = std::clamp(Y - FR + I, 0, FH - 1);
      for (int32_t J = 0; J < FSide; ++J) {
        const int32_t Xx = std::clamp(X - FR + J, 0, FW - 1);
        if (Sum(Xx, Yy) > S) Brighter[N++] = FTarget.Lines[Yy] + 3 * Xx;
      }
    }
    uint64_t Hits = Forward ? FStream.TakeForward(FQ, N) : FStream.TakeBackward(FQ, N);
    for (Hits &= (uint64_t{1} << N) - 1; Hits != 0; Hits &= Hits - 1)
      std::memcpy(Brighter[__builtin_ctzll(Hits)], C, 3);
  }

  TBmpData24& FSource;
  TBmpData24& FTarget;
  int32_t FR, FSide, FW = 0, FH = 0;
  uint8_t FRange;
  bool FEvery;
  void (*FRowForm)(TPointRow&);
  TPointFill FFill;
  size_t FStride = 0;
  std::vector<uint16_t> FSums;
  TPointStream FStream;
  int32_t FQ = 0;
};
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
  const int32_t H = Bitmap.Height();
  std::unique_ptr<TBitmap> Copy = CloneBitmap(Bitmap);
  TBmpData24 Source(*Copy);
  TBmpData24 Target(Bitmap);
  TPointillism Dabs(Source, Target, DabRadius(Amount), Range);
  // The draws come from the generator as it stands and its state is handed
  // back at the end: the same draws, in the same order, as Random(10) makes.
  TRowProgress Forward(H, Progress, 7);
  const int32_t LastEighth = 7 * (H / 8);
  RandSeed = Dabs.Run(
      RandSeed, [&](int32_t Y) { Forward.Row(Y); },
      [&](int32_t Y) {
        if (Progress && (Y == LastEighth || Y == 0)) Progress(0, 100, 7);
      });
  if (Progress) Progress(0, 100, 7);
  return true;
}
