// The viewer's picture corrections, the correction menu's checks and the
// correction chain.
//
// The neighbourhood filters work in place without a whole copy of the
// picture: what a row's window needs of the rows above it (a copy of the row,
// or per-row minima, sums or energies made from it) is taken before the row
// is overwritten and kept in a small ring of rows, while the rows below are
// still unchanged in the bitmap. Every window therefore sees the picture as
// it was when the call began.
//
// Each filter has a portable form and, on x86 processors with AVX2, a form
// that works on 8 to 32 bytes at a time; the entry point picks one per call.
// Both give the same bytes (the tests compare them with a plain reading of
// the rule on random pictures).
#include "viewer/corrections.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/mathx.h"

#if defined(__x86_64__) || defined(__i386__)
#define LM_CORRECTIONS_AVX2 1
#include <immintrin.h>
#define LM_AVX2 __attribute__((target("avx2")))
#endif

namespace {

using TByteTable = std::array<uint8_t, 256>;

bool Avx2Allowed = true;

bool UseAvx2() {
#ifdef LM_CORRECTIONS_AVX2
  static const bool Has = __builtin_cpu_supports("avx2");
  return Avx2Allowed && Has;
#else
  return false;
#endif
}

bool Is24(const TBitmap& Bitmap) { return Bitmap.PixelFormat() == pf24bit; }

// Bytes of a row of Width pixels (Width >= 0).
size_t RowLength(int32_t Width) { return size_t{static_cast<uint32_t>(Width)} * 3; }

// ClampToByte for the inner loops, where a call per byte would cost more
// than the arithmetic.
inline uint8_t Clamp(int32_t V) { return static_cast<uint8_t>(std::clamp(V, 0, 255)); }

// Rows Y - 1 and Y + 1 of a 3-row window, clamped: for a 3-row window the
// pixel's own row and the edge row are the same row.
int32_t Above(int32_t Y) { return Y > 0 ? Y - 1 : 0; }
int32_t Below(int32_t Y, int32_t H) { return Y < H - 1 ? Y + 1 : H - 1; }

// A ring of three rows of per-row data D(y), made from row y of the picture
// while that row is still unchanged. Slot y mod 3 holds row y. Slack extra
// elements after each row let the wide forms read a little past its end.
template <class T>
class TRowRing {
 public:
  explicit TRowRing(size_t Length, size_t Slack = 0) : FStride(Length + Slack), FData(3 * FStride) {}
  T* operator[](int32_t Y) { return FData.data() + static_cast<size_t>(Y % 3) * FStride; }

 private:
  size_t FStride;
  std::vector<T> FData;
};

// ===========================================================================
// Rules and tables shared by both forms.

// ((v x 9555) shr 13) - 21, clamped. (8 v x 9555) shr 16 is the same
// quotient and stays in 16-bit lanes: 8 v < 2^11, 9555 < 2^14.
inline uint8_t ContrastOf(uint8_t V) {
  const uint16_t Q = static_cast<uint16_t>((uint32_t{static_cast<uint16_t>(V << 3)} * 9555u) >> 16);
  return Clamp(static_cast<int32_t>(Q) - 21);
}

TByteTable ContrastCurve() {
  TByteTable T;
  for (int32_t V = 0; V < 256; ++V) T[static_cast<size_t>(V)] = ContrastOf(static_cast<uint8_t>(V));
  return T;
}

// ---- saturation ----
//
// Every term of the saturation sum is a single-precision value: s X with
// s = 1.3f (a multiple of 2^-23 for an integer X) and table entries of
// magnitude 0.0246 and up (multiples of 2^-29: the smallest, 0.0246, has its
// leading bit at 2^-6 and 24 bits of mantissa). The sum stays below 2^10, so
// it needs at most 39 bits: the extended sum is exact, in any order. Scaled
// by 2^29 every term is an integer, and the to-byte of the sum is the
// rounding of a 64-bit integer by 29 bits, ties to even.
constexpr int32_t SatShift = 29;

struct TSaturationTables {
  std::array<int64_t, 256> TR, TG, TB, SX;
  TSaturationTables() {
    const float S = ToSingle(1.3L);
    for (int32_t I = 0; I < 256; ++I) {
      const size_t J = static_cast<size_t>(I);
      TR[J] = Scaled(ToSingle(-0.09258L * I));
      TG[J] = Scaled(ToSingle(-0.18282L * I));
      TB[J] = Scaled(ToSingle(-0.0246L * I));
      SX[J] = Scaled(static_cast<long double>(S) * I);
    }
  }
  static int64_t Scaled(long double V) { return static_cast<int64_t>(std::ldexp(V, SatShift)); }
  static uint8_t ToByte(int64_t N) {
    // Adding half - 1 plus the parity of the integer part carries exactly
    // when the fraction is above one half, or one half with an odd integer
    // part.
    const int64_t Q = (N + (int64_t{1} << (SatShift - 1)) - 1 + ((N >> SatShift) & 1)) >> SatShift;
    return static_cast<uint8_t>(std::clamp<int64_t>(Q, 0, 255));
  }
  // The pixel at P (blue, green, red) in place.
  void Apply(uint8_t* P) const {
    const uint8_t B = P[0], G = P[1], R = P[2];
    const int64_t Base = TR[R] + TG[G] + TB[B];
    P[0] = ToByte(SX[B] + Base);
    P[1] = ToByte(SX[G] + Base);
    P[2] = ToByte(SX[R] + Base);
  }
};

// ---- grey ----

// Weights per 65536 (19589 + 38444 + 7502 = 65535), each product shifted on
// its own.
inline uint8_t GreyOf(uint32_t B, uint32_t G, uint32_t R) {
  return static_cast<uint8_t>(((19589u * R) >> 16) + ((38444u * G) >> 16) + ((7502u * B) >> 16));
}

// ---- edge enhancement ----
//
// s x 0.01 + v x 0.8 in extended precision is (s + 80 v) / 100 up to an
// error below 10^-16 (two products and a sum of values under 400, each
// rounded to 64 bits). Unless n = s + 80 v ends in 50 the true quotient lies
// at least 0.01 from a half, so its rounding is (n + 50) div 100. When n ends
// in 50 (about one value in a hundred) the extended value falls just above,
// on or below the half: those results come from a table of the rule's own
// arithmetic, one entry per pixel value v and tie n = 100 k + 50 (s is then
// n - 80 v). From k = 255 on the result is 255 whichever way it rounds.
const std::array<uint8_t, 65536>& EdgeTieTable() {
  static const auto Table = [] {
    std::array<uint8_t, 65536> T{};
    for (int32_t V = 0; V < 256; ++V)
      for (int32_t K = 0; K < 256; ++K) {
        const int32_t S = 100 * K + 50 - 80 * V;
        T[static_cast<size_t>(V * 256 + K)] =
            FloatToByte(static_cast<long double>(S) * 0.01L + static_cast<long double>(V) * 0.8L);
      }
    return T;
  }();
  return Table;
}

inline uint8_t EdgeTie(int32_t N, int32_t V) {
  const int32_t K = (N - 50) / 100;
  return K >= 255 ? 255 : EdgeTieTable()[static_cast<size_t>(V * 256 + K)];
}

inline uint8_t EdgeByte(int32_t S, int32_t V) {
  const int32_t N = S + 80 * V;
  if (N <= 0) return 0;  // at most a rounding error above 0
  if (N % 100 == 50) return EdgeTie(N, V);
  return static_cast<uint8_t>(std::min((N + 50) / 100, 255));
}

// s at byte I of a row for column offsets (in bytes) L2, L1, R1, R2: O the
// own row, A the sum of the rows above and below (same weights).
inline int32_t EdgeSum(const uint8_t* O, const uint16_t* A, size_t I, ptrdiff_t L2, ptrdiff_t L1, ptrdiff_t R1,
                       ptrdiff_t R2) {
  const int32_t Outer = A[I + L2] + A[I + R2];
  const int32_t Inner = A[I + L1] + A[I + R1];
  return -2 * Outer - 3 * Inner - 4 * A[I] - 3 * (O[I + L2] + O[I + R2]) - 4 * (O[I + L1] + O[I + R1]) + 60 * O[I];
}

// Byte offset of the pixel K columns from X, or 0 (the own column) when that
// pixel lies outside a row of W pixels.
inline ptrdiff_t OwnOffset(int32_t X, int32_t K, int32_t W) { return X + K < 0 || X + K >= W ? 0 : 3 * K; }

// ---- directional smoothing ----
//
// to-byte(sum / 7): a sum of integers over 7 is never half-way, so the
// quotient rounds the same in any precision; (2 s + 7) div 14 is that
// rounding, and (m x 37450) shr 19 is m div 14 for every m up to 3577.
inline uint8_t MeanOf7(uint32_t S) { return static_cast<uint8_t>(((2 * S + 7) * 37450u) >> 19); }

// Unsharp: (v - m) x 0.6f is d x 10066330 / 2^24, never a half for
// |d| <= 255 (its fraction is near a fifth), so to-byte(d x 0.6f + v) =
// clamp(v + round(d x 0.6f)); and (d x 19661 + 2^14) shr 15 is that rounding
// for every such d (the two factors differ by less than 0.1 / 255).
inline int32_t Lift(int32_t D) { return (D * 19661 + 16384) >> 15; }

// ---- anti-aliasing ----

// q(v): v x v kept to 16 bits and read as signed.
inline int32_t EnergyOf(int32_t V) { return static_cast<int16_t>(static_cast<uint16_t>(V * V)); }

inline int32_t PixelEnergy(const uint8_t* P) { return EnergyOf(P[2]) + EnergyOf(P[0]) + EnergyOf(P[1]); }

// The line table: MatchesLineTemplate for each of the 512 masks.
std::array<bool, 512> LineTable() {
  std::array<bool, 512> T;
  for (uint16_t M = 0; M < 512; ++M) T[M] = MatchesLineTemplate(M);
  return T;
}

// Mask of the window cells that differ from the pixel at X of the own row
// C, U and D the energies of the rows above and below (own row at the
// edges), with own columns at the ends of the row.
inline uint16_t DifferentCells(const int32_t* U, const int32_t* C, const int32_t* D, int32_t X, int32_t W) {
  const int32_t L = X > 0 ? X - 1 : X, R = X + 1 < W ? X + 1 : X;
  const int32_t E = C[X];
  auto Differs = [E](int32_t Cell) { return static_cast<uint16_t>(std::abs(E - Cell) > 127); };
  return static_cast<uint16_t>(Differs(U[L]) | Differs(C[L]) << 1 | Differs(D[L]) << 2 | Differs(U[X]) << 3 |
                               Differs(D[X]) << 5 | Differs(U[R]) << 6 | Differs(C[R]) << 7 | Differs(D[R]) << 8);
}

inline uint8_t SoftenByte(uint8_t V, uint32_t Sum9) { return Clamp(V / 2 + static_cast<int32_t>((Sum9 * 455) >> 13)); }

// ---- helpers of the 3 x 3 windows (clamped = own column) ----

// Per channel byte, the minimum of the pixel and its left and right
// neighbours; at the ends the pixel itself stands in for the missing one.
void RowMin3Ends(const uint8_t* S, uint8_t* Out, int32_t W) {
  const size_t N = RowLength(W);
  const size_t R = W > 1 ? 3 : 0;
  for (size_t C = 0; C < 3; ++C) Out[C] = std::min(S[C], S[C + R]);
  if (W > 1)
    for (size_t C = N - 3; C < N; ++C) Out[C] = std::min(S[C - 3], S[C]);
}

void RowMin3(const uint8_t* S, uint8_t* Out, int32_t W) {
  RowMin3Ends(S, Out, W);
  for (size_t I = 3; I + 3 < RowLength(W); ++I) Out[I] = std::min({S[I - 3], S[I], S[I + 3]});
}

// The same with sums (at most 765).
void RowSum3Ends(const uint8_t* S, uint16_t* Out, int32_t W) {
  const size_t N = RowLength(W);
  const size_t R = W > 1 ? 3 : 0;
  for (size_t C = 0; C < 3; ++C) Out[C] = static_cast<uint16_t>(S[C] + S[C] + S[C + R]);
  if (W > 1)
    for (size_t C = N - 3; C < N; ++C) Out[C] = static_cast<uint16_t>(S[C - 3] + S[C] + S[C]);
}

void RowSum3(const uint8_t* S, uint16_t* Out, int32_t W) {
  RowSum3Ends(S, Out, W);
  for (size_t I = 3; I + 3 < RowLength(W); ++I) Out[I] = static_cast<uint16_t>(S[I - 3] + S[I] + S[I + 3]);
}

// ===========================================================================
// Portable forms.

void BrightnessPortable(const TBmpData24& Data, int32_t D) {
  const size_t N = RowLength(Data.Width);
  for (uint8_t* Row : Data.Lines)
    for (size_t I = 0; I < N; ++I) Row[I] = Clamp(Row[I] + D);
}

void ContrastPortable(const TBmpData24& Data) {
  const size_t N = RowLength(Data.Width);
  for (uint8_t* Row : Data.Lines)
    for (size_t I = 0; I < N; ++I) Row[I] = ContrastOf(Row[I]);
}

// The contrast curve on the pixels whose channel sum is above 382 (High) or
// below 383; the others go through the identity, so the choice is a table
// pointer and not a branch (neighbouring pixels fall on both sides).
void ContrastWherePortable(const TBmpData24& Data, bool High) {
  const TByteTable Curve = ContrastCurve();
  TByteTable Same;
  for (int32_t V = 0; V < 256; ++V) Same[static_cast<size_t>(V)] = static_cast<uint8_t>(V);
  const uint8_t* const Tables[2] = {Same.data(), Curve.data()};
  const size_t N = RowLength(Data.Width);
  for (uint8_t* Row : Data.Lines)
    for (size_t I = 0; I < N; I += 3) {
      const int32_t S = Row[I] + Row[I + 1] + Row[I + 2];
      const uint8_t* T = Tables[(High ? S > 382 : S < 383) ? 1 : 0];
      Row[I] = T[Row[I]];
      Row[I + 1] = T[Row[I + 1]];
      Row[I + 2] = T[Row[I + 2]];
    }
}

// Every channel through T, two bytes at a time through the table of byte
// pairs (64K entries, built once per call): half the lookups of a byte table.
void MapChannelPairs(const TBmpData24& Data, const TByteTable& T) {
  std::vector<uint16_t> Pair(65536);
  for (uint32_t I = 0; I < 65536; ++I) Pair[I] = static_cast<uint16_t>(T[I & 255] | T[I >> 8] << 8);
  const size_t N = RowLength(Data.Width);
  for (uint8_t* Row : Data.Lines) {
    size_t I = 0;
    for (; I + 8 <= N; I += 8) {
      uint64_t W;
      std::memcpy(&W, Row + I, 8);
      uint64_t Out = 0;
      for (unsigned K = 0; K < 4; ++K) Out |= uint64_t{Pair[(W >> (16 * K)) & 0xFFFF]} << (16 * K);
      std::memcpy(Row + I, &Out, 8);
    }
    for (; I < N; ++I) Row[I] = T[Row[I]];
  }
}

void SaturationPortable(const TBmpData24& Data) {
  const TSaturationTables T;
  const size_t N = RowLength(Data.Width);
  for (uint8_t* Row : Data.Lines)
    for (size_t I = 0; I < N; I += 3) T.Apply(Row + I);
}

void GreyPortable(const TBmpData24& Data) {
  const size_t N = RowLength(Data.Width);
  for (uint8_t* Row : Data.Lines)
    for (size_t I = 0; I < N; I += 3) Row[I] = Row[I + 1] = Row[I + 2] = GreyOf(Row[I], Row[I + 1], Row[I + 2]);
}

void ThickLinesPortable(const TBmpData24& Data) {
  const int32_t W = Data.Width, H = Data.Height;
  const size_t N = RowLength(W);
  TRowRing<uint8_t> Min(N);  // row minima of the unchanged rows y - 1, y, y + 1
  RowMin3(Data.Lines[0], Min[0], W);
  if (H > 1) RowMin3(Data.Lines[1], Min[1], W);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y > 0 && Y + 1 < H) RowMin3(Data.Lines[static_cast<size_t>(Y + 1)], Min[Y + 1], W);
    const uint8_t* U = Min[Above(Y)];
    const uint8_t* C = Min[Y];
    const uint8_t* D = Min[Below(Y, H)];
    uint8_t* Row = Data.Lines[static_cast<size_t>(Y)];
    for (size_t I = 0; I < N; ++I) {
      const int32_t M = std::min({U[I], C[I], D[I]});
      Row[I] = Clamp(((3 * Row[I]) >> 2) + M / 4);
    }
  }
}

// 8 v - (eight neighbours) = 9 v - (the 3 x 3 sum), the sum made of row sums
// of three.
inline uint8_t SharpenByte(int32_t V, int32_t Sum9) { return Clamp(V + (9 * V - Sum9) / 16); }

void SharpenPortable(const TBmpData24& Data) {
  const int32_t W = Data.Width, H = Data.Height;
  const size_t N = RowLength(W);
  TRowRing<uint16_t> Sum(N);
  RowSum3(Data.Lines[0], Sum[0], W);
  if (H > 1) RowSum3(Data.Lines[1], Sum[1], W);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y > 0 && Y + 1 < H) RowSum3(Data.Lines[static_cast<size_t>(Y + 1)], Sum[Y + 1], W);
    const uint16_t* U = Sum[Above(Y)];
    const uint16_t* C = Sum[Y];
    const uint16_t* D = Sum[Below(Y, H)];
    uint8_t* Row = Data.Lines[static_cast<size_t>(Y)];
    for (size_t I = 0; I < N; ++I) Row[I] = SharpenByte(Row[I], U[I] + C[I] + D[I]);
  }
}

// The rows of EdgeEnhance: the unchanged rows y - 1 and y kept as copies
// (row y + 1 is still unchanged in place). Inner(O, U, D, A, Dst, N) fills
// A with the sum of the rows above (U) and below (D) and does the pixels
// 2 .. W - 3 of the own row O, whose windows lie inside the row; the ends
// of every row (pixels 0, 1, W - 2, W - 1) are done here.
template <class TInner>
void EdgeRows(const TBmpData24& Data, TInner Inner) {
  const int32_t W = Data.Width, H = Data.Height;
  const size_t N = RowLength(W);
  std::vector<uint8_t> Prev(N), Cur(N);
  std::vector<uint16_t> AB(N);
  std::copy_n(Data.Lines[0], N, Cur.data());
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* O = Cur.data();
    const uint8_t* U = Y > 0 ? Prev.data() : O;
    const uint8_t* D = Y + 1 < H ? Data.Lines[static_cast<size_t>(Y + 1)] : O;
    uint8_t* Dst = Data.Lines[static_cast<size_t>(Y)];
    Inner(O, U, D, AB.data(), Dst, N);
    auto End = [&](int32_t X) {
      const ptrdiff_t L2 = OwnOffset(X, -2, W), L1 = OwnOffset(X, -1, W), R1 = OwnOffset(X, 1, W),
                      R2 = OwnOffset(X, 2, W);
      for (size_t I = RowLength(X); I < RowLength(X + 1); ++I)
        Dst[I] = EdgeByte(EdgeSum(O, AB.data(), I, L2, L1, R1, R2), O[I]);
    };
    for (int32_t X = 0; X < std::min(W, 2); ++X) End(X);
    for (int32_t X = std::max(2, W - 2); X < W; ++X) End(X);
    std::swap(Prev, Cur);
    if (Y + 1 < H) std::copy_n(Data.Lines[static_cast<size_t>(Y + 1)], N, Cur.data());
  }
}

void EdgePortable(const TBmpData24& Data) {
  EdgeRows(Data, [](const uint8_t* O, const uint8_t* U, const uint8_t* D, uint16_t* A, uint8_t* Dst, size_t N) {
    for (size_t I = 0; I < N; ++I) A[I] = static_cast<uint16_t>(U[I] + D[I]);
    for (size_t I = 6; I + 6 < N; ++I) Dst[I] = EdgeByte(EdgeSum(O, A, I, -6, -3, 3, 6), O[I]);
  });
}

// ---- directional smoothing, portable form ----
//
// A pixel is packed into 64 bits as four 16-bit fields: B, G, R and
// B + G + R. A line of 7 pixels sums to at most 7 x 765 = 5355 in every
// field, so one 64-bit addition sums the three channels and the total of a
// line at once, and additions and subtractions in any order end on the true
// field sums (the arithmetic is exact modulo 2^64 and the result is in range).
inline uint64_t Pack(const uint8_t* P) {
  return uint64_t{P[0]} | uint64_t{P[1]} << 16 | uint64_t{P[2]} << 32 | static_cast<uint64_t>(P[0] + P[1] + P[2]) << 48;
}
inline uint32_t Field(uint64_t V, int32_t I) { return static_cast<uint32_t>((V >> (16 * I)) & 0xFFFF); }
inline int32_t Total(uint64_t V) { return static_cast<int32_t>(V >> 48); }

// Rows clamped to the picture and padded by 3 repeated edge pixels on each
// side, so that every clamped coordinate of a line is a plain index. A ring
// of 8 rows holds rows y - 4 .. y + 3 (clamped), which the running sums need.
class TPackedRows {
 public:
  static constexpr int32_t Pad = 3;
  explicit TPackedRows(const TBmpData24& Data)
      : FData(Data), FStride(static_cast<size_t>(Data.Width) + 2 * Pad), FRing(8 * FStride) {}
  // Packs picture row Y (0..H-1) into its slot.
  void Load(int32_t Y) {
    uint64_t* Out = Slot(Y);
    const uint8_t* S = FData.Lines[static_cast<size_t>(Y)];
    const int32_t W = FData.Width;
    for (int32_t X = 0; X < W; ++X) Out[X] = Pack(S + 3 * X);
    for (int32_t K = 1; K <= Pad; ++K) {
      Out[-K] = Out[0];
      Out[W - 1 + K] = Out[W - 1];
    }
  }
  // Row Y clamped; valid indices -3 .. W + 2.
  const uint64_t* operator()(int32_t Y) const { return Slot(std::clamp(Y, 0, FData.Height - 1)); }

 private:
  uint64_t* Slot(int32_t Y) { return FRing.data() + static_cast<size_t>(Y & 7) * FStride + Pad; }
  const uint64_t* Slot(int32_t Y) const { return FRing.data() + static_cast<size_t>(Y & 7) * FStride + Pad; }
  const TBmpData24& FData;
  size_t FStride;
  std::vector<uint64_t> FRing;
};

enum class TSmoothOutput { Smooth, Unsharp };

// One pass over the rows with running sums of the four lines: the row
// slides along x; the column, the main diagonal and the anti-diagonal are
// carried from the row above (one pixel enters, one leaves); the diagonals'
// entry at the left or right end is summed afresh. Unsharp writes
// v + (v - m) x 0.6 in place of the smoothed m.
template <TSmoothOutput Output>
void DirectionalPortable(const TBmpData24& Data) {
  const int32_t W = Data.Width, H = Data.Height;
  TPackedRows P(Data);
  for (int32_t Y = 0; Y <= std::min(3, H - 1); ++Y) P.Load(Y);
  std::vector<uint64_t> Col(static_cast<size_t>(W)), Diag(static_cast<size_t>(W)), Anti(static_cast<size_t>(W));
  auto DiagAt = [&P](int32_t X, int32_t Y) {
    uint64_t S = 0;
    for (int32_t K = -3; K <= 3; ++K) S += P(Y + K)[X + K];
    return S;
  };
  auto AntiAt = [&P](int32_t X, int32_t Y) {
    uint64_t S = 0;
    for (int32_t K = -3; K <= 3; ++K) S += P(Y + K)[X - K];
    return S;
  };
  for (int32_t X = 0; X < W; ++X) {
    uint64_t S = 0;
    for (int32_t K = -3; K <= 3; ++K) S += P(K)[X];
    Col[static_cast<size_t>(X)] = S;
    Diag[static_cast<size_t>(X)] = DiagAt(X, 0);
    Anti[static_cast<size_t>(X)] = AntiAt(X, 0);
  }

  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y > 0) {
      if (Y + 3 < H) P.Load(Y + 3);  // the slot of row y - 5, no longer needed
      const uint64_t* In = P(Y + 3);
      const uint64_t* Out = P(Y - 4);
      for (int32_t X = 0; X < W; ++X) Col[static_cast<size_t>(X)] += In[X] - Out[X];
      for (int32_t X = W - 1; X >= 1; --X)
        Diag[static_cast<size_t>(X)] = Diag[static_cast<size_t>(X - 1)] + In[X + 3] - Out[X - 4];
      Diag[0] = DiagAt(0, Y);
      for (int32_t X = 0; X + 1 < W; ++X)
        Anti[static_cast<size_t>(X)] = Anti[static_cast<size_t>(X + 1)] + In[X - 3] - Out[X + 4];
      Anti[static_cast<size_t>(W - 1)] = AntiAt(W - 1, Y);
    }
    const uint64_t* Own = P(Y);
    uint64_t Row = 0;
    for (int32_t K = -3; K <= 3; ++K) Row += Own[K];
    uint8_t* Dst = Data.Lines[static_cast<size_t>(Y)];
    for (int32_t X = 0; X < W; ++X) {
      const uint64_t Pixel = Own[X];
      const int32_t Target = 7 * Total(Pixel);
      const uint64_t D = Diag[static_cast<size_t>(X)], A = Anti[static_cast<size_t>(X)];
      const uint64_t C = Col[static_cast<size_t>(X)];
      // Ties: the column, then the anti-diagonal, then the row, then the
      // main diagonal (each later test needs a strictly smaller distance).
      uint64_t Best = C;
      int32_t BestD = std::abs(Target - Total(C));
      const int32_t DA = std::abs(Target - Total(A)), DR = std::abs(Target - Total(Row)),
                    DD = std::abs(Target - Total(D));
      if (DA < BestD) {
        Best = A;
        BestD = DA;
      }
      if (DR < BestD) {
        Best = Row;
        BestD = DR;
      }
      if (DD < BestD) Best = D;
      for (int32_t Ch = 0; Ch < 3; ++Ch) {
        const uint8_t M = MeanOf7(Field(Best, Ch));
        if constexpr (Output == TSmoothOutput::Smooth) {
          Dst[3 * X + Ch] = M;
        } else {
          const int32_t V = static_cast<int32_t>(Field(Pixel, Ch));
          Dst[3 * X + Ch] = Clamp(V + Lift(V - M));
        }
      }
      if (X + 1 < W) Row += Own[X + 4] - Own[X - 3];
    }
  }
}

// ---- anti-aliasing, portable form ----

// The energies and the row sums of three of row Y, made before the row
// changes.
struct TAntiRows {
  TAntiRows(const TBmpData24& Data, size_t Slack)
      : Energy(static_cast<size_t>(Data.Width), Slack), Sum(RowLength(Data.Width), Slack) {}
  TRowRing<int32_t> Energy;
  TRowRing<uint16_t> Sum;
};

void AntiAliasPortable(const TBmpData24& Data) {
  const int32_t W = Data.Width, H = Data.Height;
  const std::array<bool, 512> OnLine = LineTable();
  TAntiRows Rows(Data, 0);
  auto Prepare = [&](int32_t Y) {
    const uint8_t* S = Data.Lines[static_cast<size_t>(Y)];
    int32_t* E = Rows.Energy[Y];
    for (int32_t X = 0; X < W; ++X) E[X] = PixelEnergy(S + 3 * X);
    RowSum3(S, Rows.Sum[Y], W);
  };
  Prepare(0);
  if (H > 1) Prepare(1);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y > 0 && Y + 1 < H) Prepare(Y + 1);
    const int32_t* EU = Rows.Energy[Above(Y)];
    const int32_t* EC = Rows.Energy[Y];
    const int32_t* ED = Rows.Energy[Below(Y, H)];
    const uint16_t* SU = Rows.Sum[Above(Y)];
    const uint16_t* SC = Rows.Sum[Y];
    const uint16_t* SD = Rows.Sum[Below(Y, H)];
    uint8_t* Row = Data.Lines[static_cast<size_t>(Y)];
    for (int32_t X = 0; X < W; ++X) {
      if (OnLine[DifferentCells(EU, EC, ED, X, W)]) continue;
      for (size_t I = RowLength(X); I < RowLength(X + 1); ++I) Row[I] = SoftenByte(Row[I], SU[I] + SC[I] + SD[I]);
    }
  }
}

// ===========================================================================
// AVX2 forms.

#ifdef LM_CORRECTIONS_AVX2

// 16 bytes widened to 16-bit lanes.
LM_AVX2 inline __m256i Widen(const uint8_t* P) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
}
LM_AVX2 inline __m256i Load16(const uint16_t* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }
LM_AVX2 inline void Store16(uint16_t* P, __m256i V) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), V); }
LM_AVX2 inline __m256i Set16(int32_t V) { return _mm256_set1_epi16(static_cast<int16_t>(V)); }
// 16 signed 16-bit lanes as 16 bytes, limited to 0..255.
LM_AVX2 inline __m128i Narrow(__m256i V) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(V, V), 0x08));
}
LM_AVX2 inline void StoreBytes(uint8_t* P, __m256i V) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), Narrow(V)); }

// Eight pixels (24 bytes at P) as eight 32-bit lanes B | G << 8 | R << 16.
// Reads 32 bytes, so P + 32 must lie inside the row.
LM_AVX2 inline __m256i LoadPixels8(const uint8_t* P) {
  const __m256i Raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
  // Bytes 0..15 in the low half and 12..27 in the high half, then each
  // pixel's three bytes into a lane of its own.
  const __m256i Spread = _mm256_permutevar8x32_epi32(Raw, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
  const __m256i Ctrl = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1,
                                        6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(Spread, Ctrl);
}

// The reverse: the low three bytes of each lane back to 24 bytes at P.
LM_AVX2 inline void StorePixels8(uint8_t* P, __m256i V) {
  const __m256i Ctrl = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                        10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i Packed =
      _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(V, Ctrl), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  // Two plain stores of 16 and 8 bytes: a masked store is slow on some
  // processors.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(P), _mm256_castsi256_si128(Packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(P + 16), _mm256_extracti128_si256(Packed, 1));
}

// Whole groups of eight pixels whose 32-byte reads stay inside a row of N
// bytes.
inline size_t Groups8End(size_t N) { return N >= 32 ? (N - 32) / 24 * 24 + 24 : 0; }

// Shuffle controls between 16 interleaved pixels (48 bytes, three vectors)
// and three planes of 16 bytes. Plane byte j of channel c is interleaved
// byte 3 j + c.
struct TPlaneShuffles {
  // Split[c][m]: which bytes of interleaved vector m go to plane c.
  // Join[m][c]: which bytes of plane c go to interleaved vector m.
  // Spread[m]: the pixel (of the sixteen) of each byte of vector m.
  alignas(16) int8_t Split[3][3][16];
  alignas(16) int8_t Join[3][3][16];
  alignas(16) int8_t Spread[3][16];
  constexpr TPlaneShuffles() : Split{}, Join{}, Spread{} {
    for (int C = 0; C < 3; ++C)
      for (int M = 0; M < 3; ++M)
        for (int J = 0; J < 16; ++J) {
          const int From = 3 * J + C;
          Split[C][M][J] = static_cast<int8_t>(From / 16 == M ? From % 16 : -1);
          const int To = 16 * M + J;
          Join[M][C][J] = static_cast<int8_t>(To % 3 == C ? To / 3 : -1);
          Spread[M][J] = static_cast<int8_t>(To / 3);
        }
  }
};
constexpr TPlaneShuffles PlaneShuffles;

LM_AVX2 inline __m128i Ctrl128(const int8_t* P) { return _mm_load_si128(reinterpret_cast<const __m128i*>(P)); }

// 16 pixels at Src into 16 bytes of each plane.
LM_AVX2 inline void SplitPixels16(const uint8_t* Src, __m128i Plane[3]) {
  const __m128i V[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 16)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 32))};
  for (int C = 0; C < 3; ++C)
    Plane[C] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(V[0], Ctrl128(PlaneShuffles.Split[C][0])),
                                         _mm_shuffle_epi8(V[1], Ctrl128(PlaneShuffles.Split[C][1]))),
                            _mm_shuffle_epi8(V[2], Ctrl128(PlaneShuffles.Split[C][2])));
}

// Three planes of 16 bytes into 16 pixels at Dst.
LM_AVX2 inline void JoinPixels16(const __m128i Plane[3], uint8_t* Dst) {
  for (int M = 0; M < 3; ++M) {
    const __m128i V = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(Plane[0], Ctrl128(PlaneShuffles.Join[M][0])),
                                                _mm_shuffle_epi8(Plane[1], Ctrl128(PlaneShuffles.Join[M][1]))),
                                   _mm_shuffle_epi8(Plane[2], Ctrl128(PlaneShuffles.Join[M][2])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 16 * M), V);
  }
}

LM_AVX2 void BrightnessAvx2(const TBmpData24& Data, int32_t D) {
  const size_t N = RowLength(Data.Width);
  const __m256i K = _mm256_set1_epi8(25);
  for (uint8_t* Row : Data.Lines) {
    size_t I = 0;
    for (; I + 32 <= N; I += 32) {
      __m256i* P = reinterpret_cast<__m256i*>(Row + I);
      const __m256i V = _mm256_loadu_si256(P);
      _mm256_storeu_si256(P, D > 0 ? _mm256_adds_epu8(V, K) : _mm256_subs_epu8(V, K));
    }
    for (; I < N; ++I) Row[I] = Clamp(Row[I] + D);
  }
}

// The contrast curve on 16 bytes in 16-bit lanes (see ContrastOf), not yet
// limited to 0..255.
LM_AVX2 inline __m256i Contrast16(__m256i V) {
  return _mm256_sub_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(V, 3), Set16(9555)), Set16(21));
}

LM_AVX2 void ContrastAvx2(const TBmpData24& Data) {
  const size_t N = RowLength(Data.Width);
  for (uint8_t* Row : Data.Lines) {
    size_t I = 0;
    for (; I + 16 <= N; I += 16) StoreBytes(Row + I, Contrast16(Widen(Row + I)));
    for (; I < N; ++I) Row[I] = ContrastOf(Row[I]);
  }
}

LM_AVX2 void ContrastWhereAvx2(const TBmpData24& Data, bool High) {
  const size_t N = RowLength(Data.Width);
  const size_t End = Groups8End(N);
  const __m256i Zero = _mm256_setzero_si256();
  for (uint8_t* Row : Data.Lines) {
    for (size_t I = 0; I < End; I += 24) {
      const __m256i V = LoadPixels8(Row + I);
      // B + G and R + 0 in 16 bits, then their sum per lane.
      const __m256i S = _mm256_madd_epi16(_mm256_maddubs_epi16(V, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
      const __m256i Take = High ? _mm256_cmpgt_epi32(S, _mm256_set1_epi32(382))
                                : _mm256_cmpgt_epi32(_mm256_set1_epi32(383), S);
      const __m256i Lo = Contrast16(_mm256_unpacklo_epi8(V, Zero));
      const __m256i Hi = Contrast16(_mm256_unpackhi_epi8(V, Zero));
      StorePixels8(Row + I, _mm256_blendv_epi8(V, _mm256_packus_epi16(Lo, Hi), Take));
    }
    for (size_t I = End; I < N; I += 3) {
      const int32_t S = Row[I] + Row[I + 1] + Row[I + 2];
      if (High ? S > 382 : S < 383)
        for (size_t C = I; C < I + 3; ++C) Row[C] = ContrastOf(Row[C]);
    }
  }
}

LM_AVX2 void GreyAvx2(const TBmpData24& Data) {
  const size_t N = RowLength(Data.Width);
  const size_t End = Groups8End(N);
  const __m256i Byte = _mm256_set1_epi32(0xFF);
  for (uint8_t* Row : Data.Lines) {
    for (size_t I = 0; I < End; I += 24) {
      const __m256i V = LoadPixels8(Row + I);
      const __m256i B = _mm256_and_si256(V, Byte);
      const __m256i G = _mm256_and_si256(_mm256_srli_epi32(V, 8), Byte);
      const __m256i R = _mm256_srli_epi32(V, 16);
      const __m256i Grey =
          _mm256_add_epi32(_mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(R, _mm256_set1_epi32(19589)), 16),
                                            _mm256_srli_epi32(_mm256_mullo_epi32(G, _mm256_set1_epi32(38444)), 16)),
                           _mm256_srli_epi32(_mm256_mullo_epi32(B, _mm256_set1_epi32(7502)), 16));
      StorePixels8(Row + I, _mm256_mullo_epi32(Grey, _mm256_set1_epi32(0x010101)));
    }
    for (size_t I = End; I < N; I += 3) Row[I] = Row[I + 1] = Row[I + 2] = GreyOf(Row[I], Row[I + 1], Row[I + 2]);
  }
}

// Saturation in single precision, eight pixels at a time: s X + the three
// weighted channels, each weight the single nearest the rule's factor. The
// products and sums differ from the rule's exact sum by less than 6 x 10^-5
// (single roundings of values below 512, and table entries that are
// single roundings of the same products); a lane that lies within 2.5 x 10^-4
// of a half is computed again the exact way, every other lane rounds as the
// rule does.
LM_AVX2 void SaturationAvx2(const TBmpData24& Data) {
  const TSaturationTables T;
  const size_t N = RowLength(Data.Width);
  const size_t End = Groups8End(N);
  const __m256 S = _mm256_set1_ps(ToSingle(1.3L));
  const __m256 KR = _mm256_set1_ps(ToSingle(-0.09258L)), KG = _mm256_set1_ps(ToSingle(-0.18282L)),
               KB = _mm256_set1_ps(ToSingle(-0.0246L));
  const __m256 NearHalf = _mm256_set1_ps(0.5f - 2.5e-4f);
  const __m256 Magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256i Byte = _mm256_set1_epi32(0xFF);
  for (uint8_t* Row : Data.Lines) {
    for (size_t I = 0; I < End; I += 24) {
      const __m256i V = LoadPixels8(Row + I);
      const __m256 B = _mm256_cvtepi32_ps(_mm256_and_si256(V, Byte));
      const __m256 G = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(V, 8), Byte));
      const __m256 R = _mm256_cvtepi32_ps(_mm256_srli_epi32(V, 16));
      const __m256 Base =
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(KR, R), _mm256_mul_ps(KG, G)), _mm256_mul_ps(KB, B));
      __m256i Out = _mm256_setzero_si256();
      __m256 Doubt = _mm256_setzero_ps();
      const __m256 X[3] = {B, G, R};
      for (int C = 0; C < 3; ++C) {
        const __m256 F = _mm256_add_ps(_mm256_mul_ps(S, X[C]), Base);
        const __m256i Q = _mm256_cvtps_epi32(F);  // nearest, ties to even
        const __m256 Off = _mm256_and_ps(_mm256_sub_ps(F, _mm256_cvtepi32_ps(Q)), Magnitude);
        Doubt = _mm256_or_ps(Doubt, _mm256_cmp_ps(Off, NearHalf, _CMP_GT_OQ));
        const __m256i Limited = _mm256_min_epi32(_mm256_max_epi32(Q, _mm256_setzero_si256()), Byte);
        Out = _mm256_or_si256(Out, _mm256_slli_epi32(Limited, 8 * C));
      }
      StorePixels8(Row + I, Out);
      unsigned Lanes = static_cast<unsigned>(_mm256_movemask_ps(Doubt));
      if (Lanes == 0) continue;
      // The exact form reads the pixel as it was: V still holds it.
      alignas(32) uint32_t Old[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(Old), V);
      for (; Lanes != 0; Lanes &= Lanes - 1) {
        const int L = std::countr_zero(Lanes);
        uint8_t* P = Row + I + 3 * static_cast<size_t>(L);
        P[0] = static_cast<uint8_t>(Old[L]);
        P[1] = static_cast<uint8_t>(Old[L] >> 8);
        P[2] = static_cast<uint8_t>(Old[L] >> 16);
        T.Apply(P);
      }
    }
    for (size_t I = End; I < N; I += 3) T.Apply(Row + I);
  }
}

// Row minima of three (see RowMin3), 32 bytes at a time inside the row.
LM_AVX2 void RowMin3Avx2(const uint8_t* S, uint8_t* Out, int32_t W) {
  const size_t N = RowLength(W);
  RowMin3Ends(S, Out, W);
  size_t I = 3;
  for (; I + 3 + 32 <= N; I += 32) {
    const __m256i L = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + I - 3));
    const __m256i C = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + I));
    const __m256i R = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + I + 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + I), _mm256_min_epu8(_mm256_min_epu8(L, C), R));
  }
  for (; I + 3 < N; ++I) Out[I] = std::min({S[I - 3], S[I], S[I + 3]});
}

LM_AVX2 void RowSum3Avx2(const uint8_t* S, uint16_t* Out, int32_t W) {
  const size_t N = RowLength(W);
  RowSum3Ends(S, Out, W);
  size_t I = 3;
  for (; I + 3 + 16 <= N; I += 16)
    Store16(Out + I, _mm256_add_epi16(_mm256_add_epi16(Widen(S + I - 3), Widen(S + I)), Widen(S + I + 3)));
  for (; I + 3 < N; ++I) Out[I] = static_cast<uint16_t>(S[I - 3] + S[I] + S[I + 3]);
}

LM_AVX2 void ThickLinesAvx2(const TBmpData24& Data) {
  const int32_t W = Data.Width, H = Data.Height;
  const size_t N = RowLength(W);
  TRowRing<uint8_t> Min(N);
  RowMin3Avx2(Data.Lines[0], Min[0], W);
  if (H > 1) RowMin3Avx2(Data.Lines[1], Min[1], W);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y > 0 && Y + 1 < H) RowMin3Avx2(Data.Lines[static_cast<size_t>(Y + 1)], Min[Y + 1], W);
    const uint8_t* U = Min[Above(Y)];
    const uint8_t* C = Min[Y];
    const uint8_t* D = Min[Below(Y, H)];
    uint8_t* Row = Data.Lines[static_cast<size_t>(Y)];
    size_t I = 0;
    for (; I + 16 <= N; I += 16) {
      const __m128i M = _mm_min_epu8(_mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(U + I)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(C + I))),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + I)));
      const __m256i V = Widen(Row + I);
      const __m256i Three = _mm256_add_epi16(V, _mm256_add_epi16(V, V));
      StoreBytes(Row + I, _mm256_add_epi16(_mm256_srli_epi16(Three, 2), _mm256_srli_epi16(_mm256_cvtepu8_epi16(M), 2)));
    }
    for (; I < N; ++I) Row[I] = Clamp(((3 * Row[I]) >> 2) + std::min({U[I], C[I], D[I]}) / 4);
  }
}

LM_AVX2 void SharpenAvx2(const TBmpData24& Data) {
  const int32_t W = Data.Width, H = Data.Height;
  const size_t N = RowLength(W);
  TRowRing<uint16_t> Sum(N);
  RowSum3Avx2(Data.Lines[0], Sum[0], W);
  if (H > 1) RowSum3Avx2(Data.Lines[1], Sum[1], W);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y > 0 && Y + 1 < H) RowSum3Avx2(Data.Lines[static_cast<size_t>(Y + 1)], Sum[Y + 1], W);
    const uint16_t* U = Sum[Above(Y)];
    const uint16_t* C = Sum[Y];
    const uint16_t* D = Sum[Below(Y, H)];
    uint8_t* Row = Data.Lines[static_cast<size_t>(Y)];
    size_t I = 0;
    for (; I + 16 <= N; I += 16) {
      const __m256i V = Widen(Row + I);
      const __m256i Sum9 = _mm256_add_epi16(_mm256_add_epi16(Load16(U + I), Load16(C + I)), Load16(D + I));
      const __m256i S = _mm256_sub_epi16(_mm256_mullo_epi16(V, Set16(9)), Sum9);
      // s / 16 toward zero: 15 added to a negative s before the shift.
      const __m256i Q = _mm256_srai_epi16(_mm256_add_epi16(S, _mm256_and_si256(_mm256_srai_epi16(S, 15), Set16(15))), 4);
      StoreBytes(Row + I, _mm256_add_epi16(V, Q));
    }
    for (; I < N; ++I) Row[I] = SharpenByte(Row[I], U[I] + C[I] + D[I]);
  }
}

LM_AVX2 void EdgeInnerAvx2(const uint8_t* O, const uint8_t* U, const uint8_t* D, uint16_t* A, uint8_t* Dst,
                           size_t N) {
  size_t I = 0;
  for (; I + 16 <= N; I += 16) Store16(A + I, _mm256_add_epi16(Widen(U + I), Widen(D + I)));
  for (; I < N; ++I) A[I] = static_cast<uint16_t>(U[I] + D[I]);
  const uint8_t* TieTable = EdgeTieTable().data();
  alignas(32) uint16_t Quotient[16];
  const size_t End = N > 12 ? N - 6 : 0;
  for (I = 6; I + 16 <= End; I += 16) {
    const __m256i O0 = Widen(O + I);
    const __m256i OInner = _mm256_add_epi16(Widen(O + I - 3), Widen(O + I + 3));
    const __m256i OOuter = _mm256_add_epi16(Widen(O + I - 6), Widen(O + I + 6));
    const __m256i AInner = _mm256_add_epi16(Load16(A + I - 3), Load16(A + I + 3));
    const __m256i AOuter = _mm256_add_epi16(Load16(A + I - 6), Load16(A + I + 6));
    // The negative part is at most 42 x 255 and the positive 60 x 255: no
    // 16-bit lane overflows.
    const __m256i Minus = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(OInner, Set16(4)), _mm256_mullo_epi16(OOuter, Set16(3))),
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(Load16(A + I), Set16(4)), _mm256_mullo_epi16(AInner, Set16(3))),
                         _mm256_mullo_epi16(AOuter, Set16(2))));
    const __m256i S = _mm256_sub_epi16(_mm256_mullo_epi16(O0, Set16(60)), Minus);
    // n = s + 80 v (saturating: anything above 25600 gives 255 anyway),
    // limited to 0..25600, then (n + 50) div 100 (see EdgeByte).
    const __m256i Nn = _mm256_min_epi16(_mm256_max_epi16(_mm256_adds_epi16(S, _mm256_mullo_epi16(O0, Set16(80))),
                                                         _mm256_setzero_si256()),
                                        Set16(25600));
    const __m256i M = _mm256_add_epi16(Nn, Set16(50));
    const __m256i Q = _mm256_srli_epi16(_mm256_mulhi_epu16(M, Set16(41944)), 6);
    StoreBytes(Dst + I, Q);
    const __m256i Tie = _mm256_cmpeq_epi16(_mm256_mullo_epi16(Q, Set16(100)), M);
    uint32_t Ties = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(_mm256_castsi256_si128(Tie),
                                                                             _mm256_extracti128_si256(Tie, 1))));
    if (Ties == 0) continue;
    // A tie n = 100 k + 50 gave q = k + 1; its byte comes from the table.
    _mm256_store_si256(reinterpret_cast<__m256i*>(Quotient), Q);
    for (; Ties != 0; Ties &= Ties - 1) {
      const int J = std::countr_zero(Ties);
      Dst[I + static_cast<size_t>(J)] = TieTable[O[I + static_cast<size_t>(J)] * 256u + Quotient[J] - 1u];
    }
  }
  for (; I < End; ++I) Dst[I] = EdgeByte(EdgeSum(O, A, I, -6, -3, 3, 6), O[I]);
}

void EdgeAvx2(const TBmpData24& Data) { EdgeRows(Data, EdgeInnerAvx2); }

// ---- directional smoothing, AVX2 form ----
//
// The channels are held in planes of 16-bit values, 16 pixels to a vector:
// a line sums to at most 7 x 255 in a channel and 7 x 765 over the three, so
// every sum fits a lane. A ring of 8 padded rows per channel, and the
// running sums of the column, the main and the anti-diagonal per channel as
// in the portable form; the vectors run over the row in steps of 16 and the
// lanes past its end compute values nobody reads.
class TPlanarRows {
 public:
  static constexpr int32_t Left = 4;  // reads reach 4 pixels to the left
  explicit TPlanarRows(const TBmpData24& Data)
      : FData(Data), FW16((Data.Width + 15) / 16 * 16), FStride(static_cast<size_t>(Left + FW16 + 8)),
        FRing(8 * 3 * FStride) {}
  int32_t W16() const { return FW16; }
  // Row Y clamped, channel C; valid indices -4 .. W16 + 7, the pixels
  // outside the picture repeating the edge pixel.
  const uint16_t* operator()(int32_t Y, int32_t C) const {
    return FRing.data() + (static_cast<size_t>(std::clamp(Y, 0, FData.Height - 1) & 7) * 3 + static_cast<size_t>(C)) *
                              FStride + Left;
  }
  // Splits picture row Y (0..H-1) into its slot.
  LM_AVX2 void Load(int32_t Y);

 private:
  uint16_t* Plane(int32_t Y, int32_t C) { return const_cast<uint16_t*>((*this)(Y, C)); }
  const TBmpData24& FData;
  int32_t FW16;
  size_t FStride;
  std::vector<uint16_t> FRing;
};

LM_AVX2 void TPlanarRows::Load(int32_t Y) {
  const uint8_t* S = FData.Lines[static_cast<size_t>(Y)];
  const int32_t W = FData.Width;
  uint16_t* P[3] = {Plane(Y, 0), Plane(Y, 1), Plane(Y, 2)};
  int32_t X = 0;
  for (; X + 16 <= W; X += 16) {
    __m128i Bytes[3];
    SplitPixels16(S + 3 * X, Bytes);
    for (int C = 0; C < 3; ++C) Store16(P[C] + X, _mm256_cvtepu8_epi16(Bytes[C]));
  }
  for (; X < W; ++X)
    for (int C = 0; C < 3; ++C) P[C][X] = S[3 * X + C];
  for (int C = 0; C < 3; ++C) {
    std::fill(P[C] - Left, P[C], P[C][0]);
    std::fill(P[C] + W, P[C] + FW16 + 8, P[C][W - 1]);
  }
}

// B + G + R of three channel vectors, and its distance from Target.
LM_AVX2 inline __m256i Total3(const __m256i* V) { return _mm256_add_epi16(_mm256_add_epi16(V[0], V[1]), V[2]); }
LM_AVX2 inline __m256i Distance(__m256i Target, const __m256i* V) {
  return _mm256_abs_epi16(_mm256_sub_epi16(Target, Total3(V)));
}

template <TSmoothOutput Output>
LM_AVX2 void DirectionalAvx2(const TBmpData24& Data) {
  const int32_t W = Data.Width, H = Data.Height;
  TPlanarRows P(Data);
  const int32_t W16 = P.W16();
  const size_t Len = static_cast<size_t>(W16) + 2;  // one spare lane at each end
  for (int32_t Y = 0; Y <= std::min(3, H - 1); ++Y) P.Load(Y);
  // Running sums per channel: Col, and the diagonals of this row and the next.
  std::vector<uint16_t> Store(5 * 3 * Len);
  auto Array = [&](int32_t K, int32_t C) { return Store.data() + (static_cast<size_t>(K) * 3 + static_cast<size_t>(C)) * Len + 1; };
  uint16_t *Col[3], *Diag[3], *DiagNext[3], *Anti[3], *AntiNext[3];
  uint8_t* Result[3];
  std::vector<uint8_t> ResultStore(3 * Len);
  for (int32_t C = 0; C < 3; ++C) {
    Col[C] = Array(0, C);
    Diag[C] = Array(1, C);
    DiagNext[C] = Array(2, C);
    Anti[C] = Array(3, C);
    AntiNext[C] = Array(4, C);
    Result[C] = ResultStore.data() + static_cast<size_t>(C) * Len;
  }
  auto DiagAt = [&P](int32_t X, int32_t Y, int32_t C) {
    uint32_t S = 0;
    for (int32_t K = -3; K <= 3; ++K) S += P(Y + K, C)[X + K];
    return static_cast<uint16_t>(S);
  };
  auto AntiAt = [&P](int32_t X, int32_t Y, int32_t C) {
    uint32_t S = 0;
    for (int32_t K = -3; K <= 3; ++K) S += P(Y + K, C)[X - K];
    return static_cast<uint16_t>(S);
  };
  for (int32_t C = 0; C < 3; ++C)
    for (int32_t X = 0; X < W; ++X) {
      uint32_t S = 0;
      for (int32_t K = -3; K <= 3; ++K) S += P(K, C)[X];
      Col[C][X] = static_cast<uint16_t>(S);
      Diag[C][X] = DiagAt(X, 0, C);
      Anti[C][X] = AntiAt(X, 0, C);
    }

  const __m256i Seven = Set16(7);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y > 0) {
      if (Y + 3 < H) P.Load(Y + 3);
      for (int32_t C = 0; C < 3; ++C) {
        const uint16_t* In = P(Y + 3, C);
        const uint16_t* Out = P(Y - 4, C);
        for (int32_t X = 0; X < W16; X += 16) {
          Store16(Col[C] + X, _mm256_sub_epi16(_mm256_add_epi16(Load16(Col[C] + X), Load16(In + X)), Load16(Out + X)));
          Store16(DiagNext[C] + X,
                  _mm256_sub_epi16(_mm256_add_epi16(Load16(Diag[C] + X - 1), Load16(In + X + 3)), Load16(Out + X - 4)));
          Store16(AntiNext[C] + X,
                  _mm256_sub_epi16(_mm256_add_epi16(Load16(Anti[C] + X + 1), Load16(In + X - 3)), Load16(Out + X + 4)));
        }
        std::swap(Diag[C], DiagNext[C]);
        std::swap(Anti[C], AntiNext[C]);
        Diag[C][0] = DiagAt(0, Y, C);
        Anti[C][W - 1] = AntiAt(W - 1, Y, C);
      }
    }
    const uint16_t* Own[3] = {P(Y, 0), P(Y, 1), P(Y, 2)};
    for (int32_t X = 0; X < W16; X += 16) {
      __m256i Pix[3], RowS[3], ColS[3], DiagS[3], AntiS[3];
      for (int32_t C = 0; C < 3; ++C) {
        const uint16_t* O = Own[C] + X;
        Pix[C] = Load16(O);
        RowS[C] = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(Load16(O - 3), Load16(O - 2)),
                                                    _mm256_add_epi16(Load16(O - 1), Pix[C])),
                                   _mm256_add_epi16(_mm256_add_epi16(Load16(O + 1), Load16(O + 2)), Load16(O + 3)));
        ColS[C] = Load16(Col[C] + X);
        DiagS[C] = Load16(Diag[C] + X);
        AntiS[C] = Load16(Anti[C] + X);
      }
      const __m256i Target = _mm256_mullo_epi16(Total3(Pix), Seven);
      // Ties: the column, then the anti-diagonal, then the row, then the
      // main diagonal (each later line must be strictly nearer).
      __m256i Best[3] = {ColS[0], ColS[1], ColS[2]};
      __m256i BestD = Distance(Target, ColS);
      const __m256i* Later[3] = {AntiS, RowS, DiagS};
      for (const __m256i* L : Later) {
        const __m256i D = Distance(Target, L);
        const __m256i Nearer = _mm256_cmpgt_epi16(BestD, D);
        for (int32_t C = 0; C < 3; ++C) Best[C] = _mm256_blendv_epi8(Best[C], L[C], Nearer);
        BestD = _mm256_min_epi16(BestD, D);
      }
      for (int32_t C = 0; C < 3; ++C) {
        // (2 s + 7) div 14 as in MeanOf7.
        const __m256i Twice = _mm256_add_epi16(_mm256_add_epi16(Best[C], Best[C]), Seven);
        const __m256i M = _mm256_srli_epi16(_mm256_mulhi_epu16(Twice, Set16(37450)), 3);
        if constexpr (Output == TSmoothOutput::Smooth) {
          StoreBytes(Result[C] + X, M);
        } else {
          const __m256i D = _mm256_sub_epi16(Pix[C], M);
          StoreBytes(Result[C] + X, _mm256_add_epi16(Pix[C], _mm256_mulhrs_epi16(D, Set16(19661))));
        }
      }
    }
    uint8_t* Dst = Data.Lines[static_cast<size_t>(Y)];
    int32_t X = 0;
    for (; X + 16 <= W; X += 16) {
      const __m128i Planes[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(Result[0] + X)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(Result[1] + X)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(Result[2] + X))};
      JoinPixels16(Planes, Dst + 3 * X);
    }
    for (; X < W; ++X)
      for (int32_t C = 0; C < 3; ++C) Dst[3 * X + C] = Result[C][X];
  }
}

// ---- anti-aliasing, AVX2 form ----

// The energies of W pixels at S into E.
LM_AVX2 void EnergiesAvx2(const uint8_t* S, int32_t* E, int32_t W) {
  const size_t N = RowLength(W);
  const size_t End = Groups8End(N);
  const __m256i Byte = _mm256_set1_epi32(0xFF);
  size_t I = 0;
  for (; I < End; I += 24) {
    const __m256i V = LoadPixels8(S + I);
    __m256i Sum = _mm256_setzero_si256();
    const __m256i Ch[3] = {_mm256_and_si256(V, Byte), _mm256_and_si256(_mm256_srli_epi32(V, 8), Byte),
                           _mm256_srli_epi32(V, 16)};
    for (const __m256i& C : Ch) {
      // v x v kept to 16 bits, sign-extended.
      const __m256i Sq = _mm256_mullo_epi32(C, C);
      Sum = _mm256_add_epi32(Sum, _mm256_srai_epi32(_mm256_slli_epi32(Sq, 16), 16));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(E + I / 3), Sum);
  }
  for (; I < N; I += 3) E[I / 3] = PixelEnergy(S + I);
}

LM_AVX2 inline __m256i Load32(const int32_t* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }

// 0xFF for each of 8 bits, low bit first: the flags of eight pixels.
constexpr std::array<uint64_t, 256> FlagBytes = [] {
  std::array<uint64_t, 256> T{};
  for (unsigned M = 0; M < 256; ++M)
    for (unsigned K = 0; K < 8; ++K)
      if ((M >> K) & 1) T[M] |= uint64_t{0xFF} << (8 * K);
  return T;
}();

LM_AVX2 void AntiAliasAvx2(const TBmpData24& Data) {
  const int32_t W = Data.Width, H = Data.Height;
  const std::array<bool, 512> OnLine = LineTable();
  // The cells each template requires to differ, without repeats.
  std::vector<uint16_t> Required;
  for (const TLineTemplate& T : LineTemplates) {
    uint16_t M = 0;
    for (size_t K = 0; K < 9; ++K)
      if (T[K] == 2) M = static_cast<uint16_t>(M | 1u << K);
    if (std::find(Required.begin(), Required.end(), M) == Required.end()) Required.push_back(M);
  }

  TAntiRows Rows(Data, 16);
  std::vector<uint8_t> Flag(static_cast<size_t>(W) + 16);  // 0xFF: on a line
  auto Prepare = [&](int32_t Y) {
    const uint8_t* S = Data.Lines[static_cast<size_t>(Y)];
    EnergiesAvx2(S, Rows.Energy[Y], W);
    RowSum3Avx2(S, Rows.Sum[Y], W);
  };
  Prepare(0);
  if (H > 1) Prepare(1);
  const __m256i Limit = _mm256_set1_epi32(127);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Y > 0 && Y + 1 < H) Prepare(Y + 1);
    const int32_t* E[3] = {Rows.Energy[Above(Y)], Rows.Energy[Y], Rows.Energy[Below(Y, H)]};
    const uint16_t* SU = Rows.Sum[Above(Y)];
    const uint16_t* SC = Rows.Sum[Y];
    const uint16_t* SD = Rows.Sum[Below(Y, H)];
    uint8_t* Row = Data.Lines[static_cast<size_t>(Y)];

    // Line flags: pixels 1 .. W - 2 eight at a time, the rest one by one.
    int32_t X = 1;
    for (; X + 8 <= W - 1; X += 8) {
      const __m256i Centre = Load32(E[1] + X);
      // The mask of different cells per pixel, bit 3 x column + row as in
      // MatchesLineTemplate, then each template's cells tested at once.
      __m256i Mask = _mm256_setzero_si256();
      for (int32_t Col = 0; Col < 3; ++Col)
        for (int32_t R = 0; R < 3; ++R) {
          if (Col == 1 && R == 1) continue;  // the pixel itself
          const __m256i Cell = Load32(E[R] + X + Col - 1);
          const __m256i Differs = _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(Centre, Cell)), Limit);
          Mask = _mm256_or_si256(Mask, _mm256_and_si256(Differs, _mm256_set1_epi32(1 << (3 * Col + R))));
        }
      __m256i Line = _mm256_setzero_si256();
      for (const uint16_t M : Required) {
        const __m256i Cells = _mm256_set1_epi32(M);
        Line = _mm256_or_si256(Line, _mm256_cmpeq_epi32(_mm256_and_si256(Mask, Cells), Cells));
      }
      const uint64_t Bytes = FlagBytes[static_cast<size_t>(_mm256_movemask_ps(_mm256_castsi256_ps(Line)))];
      std::memcpy(Flag.data() + X, &Bytes, 8);
    }
    for (; X < W; ++X) Flag[static_cast<size_t>(X)] = OnLine[DifferentCells(E[0], E[1], E[2], X, W)] ? 0xFF : 0;
    Flag[0] = OnLine[DifferentCells(E[0], E[1], E[2], 0, W)] ? 0xFF : 0;

    // Softened bytes where the flag is clear, 16 pixels at a time.
    X = 0;
    for (; X + 16 <= W; X += 16) {
      const __m128i Flags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Flag.data() + X));
      for (int32_t M = 0; M < 3; ++M) {
        const size_t I = RowLength(X) + 16 * static_cast<size_t>(M);
        const __m256i V = Widen(Row + I);
        const __m256i Sum9 = _mm256_add_epi16(_mm256_add_epi16(Load16(SU + I), Load16(SC + I)), Load16(SD + I));
        // (sum x 455) shr 13 = (sum x 3640) shr 16.
        const __m128i Soft = Narrow(_mm256_add_epi16(_mm256_srli_epi16(V, 1), _mm256_mulhi_epu16(Sum9, Set16(3640))));
        // Each pixel's flag over its three bytes.
        const __m128i Mask = _mm_shuffle_epi8(Flags, Ctrl128(PlaneShuffles.Spread[M]));
        const __m128i Old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + I));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + I), _mm_blendv_epi8(Soft, Old, Mask));
      }
    }
    for (; X < W; ++X) {
      if (Flag[static_cast<size_t>(X)] != 0) continue;
      for (size_t I = RowLength(X); I < RowLength(X + 1); ++I) Row[I] = SoftenByte(Row[I], SU[I] + SC[I] + SD[I]);
    }
  }
}

#endif  // LM_CORRECTIONS_AVX2

}  // namespace

// ---------------------------------------------------------------------------

void SetCorrectionsAvx2Allowed(bool Allowed) { Avx2Allowed = Allowed; }
bool CorrectionsAvx2Active() { return UseAvx2(); }

#ifdef LM_CORRECTIONS_AVX2
#define LM_PICK(Avx2Call, PortableCall) \
  if (UseAvx2())                        \
    Avx2Call;                           \
  else                                  \
    PortableCall
#else
#define LM_PICK(Avx2Call, PortableCall) PortableCall
#endif

// ---------------------------------------------------------------------------
// Tone filters.

bool BrightnessStep(TBitmap& Bitmap, int32_t Amount) {
  if (!Is24(Bitmap) || Amount == 0) return false;
  const int32_t D = Amount == 10 ? 25 : -25;
  const TBmpData24 Data(Bitmap);
  LM_PICK(BrightnessAvx2(Data, D), BrightnessPortable(Data, D));
  return true;
}

bool ContrastStep(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  LM_PICK(ContrastAvx2(Data), ContrastPortable(Data));
  return true;
}

bool HighlightStep(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  LM_PICK(ContrastWhereAvx2(Data, true), ContrastWherePortable(Data, true));
  return true;
}

bool ShadowStep(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  LM_PICK(ContrastWhereAvx2(Data, false), ContrastWherePortable(Data, false));
  return true;
}

bool GammaStep(TBitmap& Bitmap, int32_t Up) {
  if (!Is24(Bitmap)) return false;
  const long double E = Up != 0 ? 0.769L : 1.429L;
  TByteTable T;
  for (int32_t I = 0; I < 256; ++I) {
    const long double V = std::pow(static_cast<long double>(I) / 255.0L, E) * 255.0L + 0.5L;
    T[static_cast<size_t>(I)] = static_cast<uint8_t>(Trunc(std::min(V, 255.0L)));
  }
  MapChannelPairs(TBmpData24(Bitmap), T);
  return true;
}

bool SaturationStep(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  LM_PICK(SaturationAvx2(Data), SaturationPortable(Data));
  return true;
}

bool GrayscaleTable(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  // The grey level goes into all three channels at once: the picture equals
  // that of an 8-bit bitmap of the levels over the grey ramp made 24-bit
  // again, without the detour through a palette format.
  const TBmpData24 Data(Bitmap);
  LM_PICK(GreyAvx2(Data), GreyPortable(Data));
  return true;
}

// ---------------------------------------------------------------------------
// Neighbourhood filters.

bool ThickLines(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  if (Data.Width <= 0 || Data.Height <= 0) return true;
  LM_PICK(ThickLinesAvx2(Data), ThickLinesPortable(Data));
  return true;
}

bool SharpenStep(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  if (Data.Width <= 0 || Data.Height <= 0) return true;
  LM_PICK(SharpenAvx2(Data), SharpenPortable(Data));
  return true;
}

bool EdgeEnhance(TBitmap& Bitmap, int32_t Amount) {
  if (!Is24(Bitmap) || Amount < 0 || Amount > 100) return false;
  const TBmpData24 Data(Bitmap);
  if (Data.Width <= 0 || Data.Height <= 0) return true;
  LM_PICK(EdgeAvx2(Data), EdgePortable(Data));
  return true;
}

bool DirectionalSmooth3(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  if (Data.Width <= 0 || Data.Height <= 0) return true;
  LM_PICK(DirectionalAvx2<TSmoothOutput::Smooth>(Data), DirectionalPortable<TSmoothOutput::Smooth>(Data));
  return true;
}

bool UnsharpMask(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  if (Data.Width <= 0 || Data.Height <= 0) return true;
  LM_PICK(DirectionalAvx2<TSmoothOutput::Unsharp>(Data), DirectionalPortable<TSmoothOutput::Unsharp>(Data));
  return true;
}

const std::array<TLineTemplate, 8> LineTemplates = {{
    {2, 2, 2, 1, 1, 1, 3, 3, 3},  // left column
    {3, 3, 3, 1, 1, 1, 2, 2, 2},  // right column
    {2, 1, 3, 2, 1, 3, 2, 1, 3},  // top row
    {3, 1, 2, 3, 1, 2, 3, 1, 2},  // bottom row
    {1, 2, 3, 2, 1, 2, 3, 2, 1},  // the four edge neighbours
    {3, 2, 1, 2, 1, 2, 1, 2, 3},  // the same four
    {1, 2, 3, 2, 1, 2, 3, 2, 1},
    {3, 2, 1, 2, 1, 2, 1, 2, 3},
}};

bool MatchesLineTemplate(uint16_t Different) {
  for (const TLineTemplate& T : LineTemplates) {
    bool Match = true;
    for (size_t K = 0; K < 9; ++K)
      if (T[K] == 2 && ((Different >> K) & 1) == 0) Match = false;
    if (Match) return true;
  }
  return false;
}

bool AntiAlias(TBitmap& Bitmap) {
  if (!Is24(Bitmap)) return false;
  const TBmpData24 Data(Bitmap);
  if (Data.Width <= 0 || Data.Height <= 0) return true;
  LM_PICK(AntiAliasAvx2(Data), AntiAliasPortable(Data));
  return true;
}

// ---------------------------------------------------------------------------
// The correction menu.

const std::array<TCorrectionItem, CorrectionItemCount> CorrectionItems = {{
    {"brigh", "明るく", "", "bright", false, true},
    {"darke", "暗　く", "", "", false, true},
    {"N3", "ガンマ　＋", "", "", false, true},
    {"N4", "ガンマ　ー", "", "", false, true},
    {"cont", "コントラスト", "", "contrast", false, true},
    {"hil", "ハイライト", "", "hilight", false, true},
    {"shad", "シャドウ", "", "shadow", false, true},
    {"auto", "明るさの自動調整", "", "auto", false, true},
    {"", "", "", "", true, false},
    {"N7", "彩度", "", "sat", false, true},
    {"", "", "", "", true, false},
    {"N11", "太線", "", "fat", false, true},
    {"shar", "シャープ", "", "sharp", false, true},
    {"N12", "エッジ強調", "", "uns", false, true},
    {"N21", "アンシャープマスク", "", "unsharp", false, true},
    {"N20", "スムーズ", "スムーズ", "smooz", false, true},
    {"anti", "アンチエイリアス", "", "anti", false, true},
    {"", "", "", "", true, false},
    {"gray", "グレイスケール", "", "gray", false, true},
    {"", "", "", "", true, false},
    {"N2", "全てのチェックをはずす", "", "", false, false},
}};

bool TCorrectionChecks::Any() const { return std::find(Checked.begin(), Checked.end(), true) != Checked.end(); }

void UncheckAllCorrections(TCorrectionChecks& Checks) { Checks.Checked.fill(false); }

void ToggleCorrection(TCorrectionChecks& Checks, int32_t Index) {
  if (Index < 0 || Index >= CorrectionItemCount) return;
  if (Index == ciN2) {
    UncheckAllCorrections(Checks);
    return;
  }
  if (!CorrectionItems[static_cast<size_t>(Index)].Checkable) return;
  auto& C = Checks.Checked;
  const size_t I = static_cast<size_t>(Index);
  if (Index == ciAuto && !C[I])
    for (size_t J = static_cast<size_t>(ciHil); J <= static_cast<size_t>(ciN11); ++J) C[J] = false;
  C[I] = !C[I];
  if (!C[I]) return;
  switch (Index) {
    case ciBrigh: C[ciDarke] = false; break;
    case ciDarke: C[ciBrigh] = false; break;
    case ciN3: C[ciN4] = false; break;
    case ciN4: C[ciN3] = false; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// The chain.

const std::array<TCorrectionStep, 16> CorrectionChain = {{
    {ciN11, "ThickLines", &ThickLines},
    {ciBrigh, "BrightnessStep(10)", [](TBitmap& B) { return BrightnessStep(B, 10); }},
    {ciDarke, "BrightnessStep(-10)", [](TBitmap& B) { return BrightnessStep(B, -10); }},
    {ciN4, "GammaStep(0)", [](TBitmap& B) { return GammaStep(B, 0); }},
    {ciN3, "GammaStep(1)", [](TBitmap& B) { return GammaStep(B, 1); }},
    {ciCont, "ContrastStep", &ContrastStep},
    {ciHil, "HighlightStep", &HighlightStep},
    {ciShad, "ShadowStep", &ShadowStep},
    // The viewer's automatic levels wrap on an integer overflow instead of
    // raising.
    {ciAuto, "AutoAdjustBatch(0.015)", [](TBitmap& B) { return AutoAdjustBatch(B, ToSingle(0.015L), true); }},
    {ciN7, "SaturationStep", &SaturationStep},
    {ciShar, "SharpenStep", &SharpenStep},
    {ciN12, "EdgeEnhance(15)", [](TBitmap& B) { return EdgeEnhance(B, 15); }},
    {ciN21, "UnsharpMask", &UnsharpMask},
    {ciN20, "DirectionalSmooth3", &DirectionalSmooth3},
    {ciAnti, "AntiAlias", &AntiAlias},
    {ciGray, "GrayscaleTable", &GrayscaleTable},
}};

void ApplyCorrectionChain(TBitmap& Bitmap, const TCorrectionChecks& Checks) {
  for (const TCorrectionStep& Step : CorrectionChain)
    if (Checks[Step.Item]) Step.Run(Bitmap);
}
