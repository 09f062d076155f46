// The Laplacian's whole-row form sixty-four channel bytes at a time
// (AVX-512 BW, chosen at run time), for the integer rounding plans. The
// arithmetic is that of the AVX2 form on the same exact 16-bit integers
// (column sums of at most 765, 3 by 3 sums of at most 2295, d = 9v - S in
// -2040 .. 2040, results in -2040 .. 2295), so both give the same bytes.
//
// One pass per row, no scratch: each 64-byte block of the three window rows
// is loaded once and split by the parity of the byte into two halves of 32
// 16-bit lanes (a 16-bit load's low and high bytes, so nothing moves between
// lanes); the column sums of each block are lent to the blocks beside it by
// lane permutes for the left and right neighbours (three bytes away, so in
// the other half). The row copies start on cache lines, so the blocks are
// read aligned; a row that is not a multiple of 64 bytes ends with a group
// that reads each window straight from the rows and overlaps the group
// before it (the same bytes twice: every input comes from the copies, never
// from the row written).

// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "imageproc/VCLImageUtils_lumora/sharpen_rows.h"

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/window3.h"
#include "platform/graphics.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define LM_LAP512 __attribute__((target("avx512f,avx512bw,avx2")))

namespace {

bool Allowed = true;

using V = __m512i;

struct TVectors {
  V Q, Qh, Ql, Half, Nine;
  __m128i Shift;
};

// Results as 16-bit lanes (-2040 .. 2295) from the 3 by 3 sums S and the
// centre values: v + R(9 v - S).
template <TLaplaceKind Kind>
LM_LAP512 inline V Results(V S, V Centre, const TVectors& K) {
  const V D = _mm512_sub_epi16(_mm512_mullo_epi16(Centre, K.Nine), S);  // 9 v - S
  if constexpr (Kind == TLaplaceKind::Rounding) {
    return _mm512_add_epi16(Centre, _mm512_mulhrs_epi16(D, K.Q));
  } else if constexpr (Kind == TLaplaceKind::HighShift) {
    return _mm512_add_epi16(Centre,
                            _mm512_sra_epi16(_mm512_add_epi16(_mm512_mulhi_epi16(D, K.Q), K.Half), K.Shift));
  } else {
    const V P = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(D, K.Qh), _mm512_mulhi_epi16(D, K.Ql)), K.Half);
    return _mm512_add_epi16(Centre, _mm512_sra_epi16(P, K.Shift));
  }
}

// 32 bytes widened to 16 bits.
LM_LAP512 inline V Widen(const uint8_t* P) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)));
}

LM_LAP512 inline V ColumnSums(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t P) {
  return _mm512_add_epi16(_mm512_add_epi16(Widen(Up + P), Widen(Mid + P)), Widen(Down + P));
}

// Sixty-four channel bytes from byte J on, each window read straight from
// the rows (bytes J - 3 .. J + 66): the form for the last group of a row
// that is not a multiple of 64 bytes, off the running form's block grid.
template <TLaplaceKind Kind>
LM_LAP512 void DirectGroup(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t J, const TVectors& K,
                           uint8_t* To) {
  V R[2];
  for (int32_t H = 0; H < 2; ++H) {
    const int32_t P = J + 32 * H;
    const V S = _mm512_add_epi16(_mm512_add_epi16(ColumnSums(Up, Mid, Down, P - 3), ColumnSums(Up, Mid, Down, P)),
                                 ColumnSums(Up, Mid, Down, P + 3));
    R[H] = Results<Kind>(S, Widen(Mid + P), K);
  }
  // The unsigned pack clamps to 0 .. 255 as FloatToByte does; it works
  // within 128-bit quarters, so the eight 8-byte pieces are put back in
  // order (R[0]'s four, then R[1]'s).
  const V Packed = _mm512_packus_epi16(R[0], R[1]);
  _mm512_storeu_si512(To + J, _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), Packed));
}

// A block of 64 channel bytes of the three rows, split by the parity of
// the byte: lane k of the even half holds byte 2k, of the odd half byte
// 2k + 1 (a 16-bit load's low and high byte, so no byte is moved between
// lanes). Column sums of both halves, and the centre row's values.
struct TBlock {
  V SumEven, SumOdd, MidEven, MidOdd;
};

LM_LAP512 inline TBlock LoadBlock(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t P) {
  const V Low = _mm512_set1_epi16(0x00FF);
  const V U = _mm512_loadu_si512(Up + P), M = _mm512_loadu_si512(Mid + P), D = _mm512_loadu_si512(Down + P);
  TBlock B;
  B.MidEven = _mm512_and_si512(M, Low);
  B.MidOdd = _mm512_srli_epi16(M, 8);
  B.SumEven = _mm512_add_epi16(_mm512_add_epi16(_mm512_and_si512(U, Low), B.MidEven), _mm512_and_si512(D, Low));
  B.SumOdd = _mm512_add_epi16(_mm512_add_epi16(_mm512_srli_epi16(U, 8), B.MidOdd), _mm512_srli_epi16(D, 8));
  return B;
}

template <TLaplaceKind Kind>
LM_LAP512 void Row(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To, int32_t Bytes,
                   const TVectors& K, const uint8_t* Ahead) {
  // The ring's rows start on a cache line, so the blocks of all three are
  // read at aligned addresses; a last group that overlaps the one before it
  // writes the same bytes twice (every input comes from the ring, never
  // from the row written).
  int32_t I = 0;
  // The running form: the neighbours of byte 2k (bytes 2k - 3 and 2k + 3)
  // are odd bytes, lanes k - 2 and k + 1 of the odd half; those of byte
  // 2k + 1 are lanes k - 1 and k + 2 of the even half. Each block's column
  // sums are formed once and lent to the blocks before and after it by
  // two-source lane permutes. Of block I - 64 only bytes I - 3 .. I - 1 are
  // used and of block I + 64 only I + 64 .. I + 66, all within the padded
  // rows; their other bytes lie in the ring's slack.
  {
    const V Back2 = _mm512_set_epi16(61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
                                     41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30);  // lane k: k + 30
    const V Back1 = _mm512_add_epi16(Back2, _mm512_set1_epi16(1));                      // k + 31
    const V Next1 = _mm512_sub_epi16(Back2, _mm512_set1_epi16(29));                     // k + 1
    const V Next2 = _mm512_sub_epi16(Back2, _mm512_set1_epi16(28));                     // k + 2
    // Byte p of each 16-byte quarter after the pack: the even results are
    // bytes 0 .. 7, the odd ones 8 .. 15; interleaved back to byte order.
    const V Interleave = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    TBlock Prev = LoadBlock(Up, Mid, Down, I - 64);
    TBlock Cur = LoadBlock(Up, Mid, Down, I);
    for (; I + 64 <= Bytes; I += 64) {
      if (Ahead) _mm_prefetch(reinterpret_cast<const char*>(Ahead + I), _MM_HINT_T0);
      const TBlock Next = LoadBlock(Up, Mid, Down, I + 64);
      const V SumEven = _mm512_add_epi16(
          _mm512_add_epi16(Cur.SumEven, _mm512_permutex2var_epi16(Prev.SumOdd, Back2, Cur.SumOdd)),
          _mm512_permutex2var_epi16(Cur.SumOdd, Next1, Next.SumOdd));
      const V SumOdd = _mm512_add_epi16(
          _mm512_add_epi16(Cur.SumOdd, _mm512_permutex2var_epi16(Prev.SumEven, Back1, Cur.SumEven)),
          _mm512_permutex2var_epi16(Cur.SumEven, Next2, Next.SumEven));
      const V Even = Results<Kind>(SumEven, Cur.MidEven, K);
      const V Odd = Results<Kind>(SumOdd, Cur.MidOdd, K);
      _mm512_storeu_si512(To + I, _mm512_shuffle_epi8(_mm512_packus_epi16(Even, Odd), Interleave));
      Prev = Cur;
      Cur = Next;
    }
  }
  if (I < Bytes) DirectGroup<Kind>(Up, Mid, Down, Bytes - 64, K, To);
}

template <TLaplaceKind Kind>
LM_LAP512 void Picture(TBitmap& Bitmap, const TLaplacePlan& Plan, TRowProgress& Rows) {
  TVectors K;
  K.Q = _mm512_set1_epi16(Plan.Q);
  K.Qh = _mm512_set1_epi16(Plan.Qh);
  K.Ql = _mm512_set1_epi16(Plan.Ql);
  K.Half = _mm512_set1_epi16(static_cast<int16_t>(Plan.Shift > 0 ? 1 << (Plan.Shift - 1) : 0));
  K.Nine = _mm512_set1_epi16(9);
  K.Shift = _mm_cvtsi32_si128(Plan.Shift);
  const int32_t H = Bitmap.Height(), Bytes = 3 * Bitmap.Width();
  TWindow3Rows Ring(Bitmap);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    Ring.Enter(Y);
    // The row that the ring copies next is fetched into the cache meanwhile.
    Row<Kind>(Ring.Up(), Ring.Mid(), Ring.Down(), Bitmap.ScanLine(Y), Bytes, K,
              Y + 2 < H ? Bitmap.ScanLine(Y + 2) : nullptr);
  }
}

}  // namespace

void LaplacePictureAvx512(TBitmap& Bitmap, const TLaplacePlan& Plan, TRowProgress& Rows) {
  switch (Plan.Kind) {
    case TLaplaceKind::Rounding:
      return Picture<TLaplaceKind::Rounding>(Bitmap, Plan, Rows);
    case TLaplaceKind::HighShift:
      return Picture<TLaplaceKind::HighShift>(Bitmap, Plan, Rows);
    case TLaplaceKind::FixedPoint:
      return Picture<TLaplaceKind::FixedPoint>(Bitmap, Plan, Rows);
    case TLaplaceKind::Double:
      return;  // not taken: the caller keeps the double plan on the AVX2 form
  }
}

bool LaplaceAvx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return Has;
}

void SetLaplaceAvx512Allowed(bool Value) { Allowed = Value; }
bool LaplaceAvx512Allowed() { return Allowed; }

#else

void LaplacePictureAvx512(TBitmap&, const TLaplacePlan&, TRowProgress&) {}
bool LaplaceAvx512Available() { return false; }
void SetLaplaceAvx512Allowed(bool) {}
bool LaplaceAvx512Allowed() { return false; }

#endif
