// The 3x3 engine's blur (code 0, 0 <= a <= 20, every pixel in the range)
// sixty-four channel bytes a step (AVX-512 F + BW, chosen at run time).
//
// Per channel byte i of a row (channels interleaved, so the neighbours lie
// at i - 3 and i + 3) the result is
//     (20 - a) v div 20 + a n div 20,   n = S shr 3,
// with S the sum of the eight neighbours, worked as
//     S(i) = C(i - 3) + C(i + 3) + Up(i) + Down(i)
// from the column sums C = Up + Mid + Down, so that each step of 64 bytes
// adds its three rows once and shares the column sums with both
// neighbouring steps. A step read as 32 16-bit lanes holds the even bytes
// in the low halves (x and 0xFF) and the odd ones in the high halves
// (x shr 8): the sums are kept as an even and an odd vector, split without
// a shuffle. For an even i = 2j the columns i -/+ 3 are the odd lanes j - 2
// and j + 1, for an odd i = 2j + 1 the even lanes j - 1 and j + 2: lane
// moves across the step's vector and its neighbour's, in registers.
//
// The steps lie on the destination's 64-byte boundaries (the first may
// start before the row, the last end after it: those bytes are not
// written). The columns -1 and Width of the window are the edge pixels'
// own: the steps at the row ends read the three bytes just outside the row
// as copies of the first and the last pixel, through masked loads that
// touch no byte outside the row.
//
// Exact arithmetic, all values non-negative and in 16-bit lanes:
//  * S <= 8 x 255 = 2040 and C <= 765;
//  * a n div 20 = (S and not 7) a div 160 is taken as the high half of the
//    product (S and not 7) x c, c = ceil(65536 a / 160) <= 8192 (the product
//    is below 2^32). c overshoots 65536 a / 160 by at most 4/5, which moves
//    the quotient up by at most 2040 x 0.8 / 65536 < 0.025; the exact
//    quotient n a / 20 lies a whole multiple of 1/20 above an integer, at
//    most 19/20, so the sum never reaches the next integer;
//  * (20 - a) v div 20 is the high half of ((20 - a) v) x 3277: the product
//    is at most 5100 and 3277 overshoots 65536 / 20 by 0.2, which moves the
//    quotient up by at most 5100 x 0.2 / 65536 < 0.016, again short of the
//    next integer;
//  * the two quotients add to at most 255 (the blend of two bytes), so the
//    bytes need no clamp.

// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "imageproc/VCLImageUtils_lumora/effect3x3_rows.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define LM_EFFECT512 __attribute__((target("avx512f,avx512bw")))

namespace {

using V = __m512i;

// One row's work. Positions count from the destination's 64-byte boundary
// at or before its first byte: step s covers positions 64 s to 64 s + 63.
struct TBlurRow {
  const uint8_t* Up;
  const uint8_t* Mid;
  const uint8_t* Down;
  uint8_t* To;
  int64_t Shift;  // position of the row's first byte (0 to 63)
  int64_t Bytes;
  int64_t Steps;
  const uint8_t* Ahead;
};

// What the bytes of a step and of its neighbours need of it: the column
// sums, Up + Down and the centres, each split into even and odd bytes.
struct TSums {
  V Even, Odd;          // C
  V UpDownEven, UpDownOdd;
  V MidEven, MidOdd;
};

// The lanes b of a step starting at row byte From with Low <= From + b < High.
inline __mmask64 LanesIn(int64_t From, int64_t Low, int64_t High) {
  const int64_t A = Low - From > 0 ? Low - From : 0;
  const int64_t B = High - From < 64 ? High - From : 64;
  if (A >= B) return 0;
  const __mmask64 Below = B >= 64 ? ~__mmask64{0} : (__mmask64{1} << B) - 1;
  return Below & ~((__mmask64{1} << A) - 1);
}

// The bytes of step S that lie in the row.
inline __mmask64 MaskOf(const TBlurRow& R, int64_t S) { return LanesIn(64 * S - R.Shift, 0, R.Bytes); }

// A step of a row whose three bytes just before and just after the row are
// read as copies of the first and the last pixel (the columns outside the
// window are the edge pixel's own); other bytes outside the row are zero.
LM_EFFECT512 inline V EdgeStep(const uint8_t* Row, int64_t From, int64_t Bytes) {
  V X = _mm512_maskz_loadu_epi8(LanesIn(From, 0, Bytes), Row + From);
  const __mmask64 Left = LanesIn(From, -3, 0), Right = LanesIn(From, Bytes, Bytes + 3);
  if (Left) X = _mm512_mask_loadu_epi8(X, Left, Row + From + 3);
  if (Right) X = _mm512_mask_loadu_epi8(X, Right, Row + From - 3);
  return X;
}

// The sums of step S; Inner: wholly inside the row (plain loads), else
// with the row ends as EdgeStep reads them.
template <bool Inner>
LM_EFFECT512 inline TSums SumsOf(const TBlurRow& R, int64_t S) {
  const int64_t From = 64 * S - R.Shift;
  const V LowBytes = _mm512_set1_epi16(0x00FF);
  V U, M, D;
  if constexpr (Inner) {
    U = _mm512_loadu_si512(R.Up + From);
    M = _mm512_loadu_si512(R.Mid + From);
    D = _mm512_loadu_si512(R.Down + From);
    if (R.Ahead) _mm_prefetch(reinterpret_cast<const char*>(R.Ahead + From), _MM_HINT_T0);
  } else {
    U = EdgeStep(R.Up, From, R.Bytes);
    M = EdgeStep(R.Mid, From, R.Bytes);
    D = EdgeStep(R.Down, From, R.Bytes);
  }
  TSums T;
  T.UpDownEven = _mm512_add_epi16(_mm512_and_si512(U, LowBytes), _mm512_and_si512(D, LowBytes));
  T.UpDownOdd = _mm512_add_epi16(_mm512_srli_epi16(U, 8), _mm512_srli_epi16(D, 8));
  T.MidEven = _mm512_and_si512(M, LowBytes);
  T.MidOdd = _mm512_srli_epi16(M, 8);
  T.Even = _mm512_add_epi16(T.UpDownEven, T.MidEven);
  T.Odd = _mm512_add_epi16(T.UpDownOdd, T.MidOdd);
  return T;
}

// The factors of the two quotients (see the top of the file) and the lane
// moves.
struct TBlurWeights {
  V Own, Fifth, Around, WholeEighths;
  V Next1, Prev1;  // lanes j + 1 and j - 1 of a vector and its neighbour
};

// The bytes of step S from the sums of steps S - 1, S and S + 1.
template <bool Inner>
LM_EFFECT512 inline void Output(const TBlurRow& R, const TBlurWeights& K, int64_t S, const V& PrevEven,
                                const V& PrevOdd, const TSums& Now, const V& NextEven, const V& NextOdd) {
  // Odd lanes j - 2 and j + 1 for the even bytes, even lanes j - 1 and j + 2
  // for the odd ones.
  const V OddBack2 = _mm512_alignr_epi32(Now.Odd, PrevOdd, 15);
  const V OddOn1 = _mm512_permutex2var_epi16(Now.Odd, K.Next1, NextOdd);
  const V EvenBack1 = _mm512_permutex2var_epi16(PrevEven, K.Prev1, Now.Even);
  const V EvenOn2 = _mm512_alignr_epi32(NextEven, Now.Even, 1);
  const V SumEven = _mm512_add_epi16(_mm512_add_epi16(OddBack2, OddOn1), Now.UpDownEven);
  const V SumOdd = _mm512_add_epi16(_mm512_add_epi16(EvenBack1, EvenOn2), Now.UpDownOdd);
  const V AroundEven = _mm512_mulhi_epu16(_mm512_and_si512(SumEven, K.WholeEighths), K.Around);
  const V AroundOdd = _mm512_mulhi_epu16(_mm512_and_si512(SumOdd, K.WholeEighths), K.Around);
  const V OwnEven = _mm512_mulhi_epu16(_mm512_mullo_epi16(Now.MidEven, K.Own), K.Fifth);
  const V OwnOdd = _mm512_mulhi_epu16(_mm512_mullo_epi16(Now.MidOdd, K.Own), K.Fifth);
  const V Out = _mm512_or_si512(_mm512_add_epi16(OwnEven, AroundEven),
                                _mm512_slli_epi16(_mm512_add_epi16(OwnOdd, AroundOdd), 8));
  const int64_t From = 64 * S - R.Shift;
  if constexpr (Inner)
    _mm512_store_si512(R.To + From, Out);  // on a 64-byte boundary
  else
    _mm512_mask_storeu_epi8(R.To + From, MaskOf(R, S), Out);
}

// The steps of the row from left to right, each from its own sums and its
// neighbours'.
LM_EFFECT512 void RowSteps(const TBlurRow& R, const TBlurWeights& K) {
  const int64_t Steps = R.Steps;
  // Prev, Now and Next: the sums of steps S - 1, S and S + 1.
  V PrevEven, PrevOdd;
  TSums Now = SumsOf<false>(R, -1), Next = SumsOf<false>(R, 0);
  int64_t S = 0;
  for (; S < Steps; ++S) {
    PrevEven = Now.Even, PrevOdd = Now.Odd;
    Now = Next;
    if (S >= 1 && S + 2 < Steps) {
      // Steps S and S + 1 wholly inside the row: the plain forms.
      Next = SumsOf<true>(R, S + 1);
      Output<true>(R, K, S, PrevEven, PrevOdd, Now, Next.Even, Next.Odd);
    } else {
      Next = SumsOf<false>(R, S + 1);
      Output<false>(R, K, S, PrevEven, PrevOdd, Now, Next.Even, Next.Odd);
    }
  }
}

}  // namespace

LM_EFFECT512 void BlurRowAvx512(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To,
                                int32_t Width, int32_t Amount, const uint8_t* Ahead) {
  TBlurRow R;
  R.Up = Up, R.Mid = Mid, R.Down = Down, R.To = To;
  R.Shift = static_cast<int64_t>(reinterpret_cast<uintptr_t>(To) % 64);
  R.Bytes = 3 * static_cast<int64_t>(Width);
  R.Steps = R.Bytes == 0 ? 0 : (R.Shift + R.Bytes + 63) / 64;
  R.Ahead = Ahead;
  if (R.Steps == 0) return;
  TBlurWeights K;
  K.Own = _mm512_set1_epi16(static_cast<int16_t>(20 - Amount));
  K.Fifth = _mm512_set1_epi16(3277);
  K.Around = _mm512_set1_epi16(static_cast<int16_t>((2048 * Amount + 4) / 5));
  K.WholeEighths = _mm512_set1_epi16(static_cast<int16_t>(~7));
  alignas(64) int16_t Next1[32], Prev1[32];
  for (int16_t J = 0; J < 32; ++J) Next1[J] = static_cast<int16_t>(J + 1), Prev1[J] = static_cast<int16_t>(J + 31);
  K.Next1 = _mm512_load_si512(Next1);
  K.Prev1 = _mm512_load_si512(Prev1);
  RowSteps(R, K);
}

bool Effect3x3Avx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return Has;
}

#else

void BlurRowAvx512(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, const uint8_t*) {}
bool Effect3x3Avx512Available() { return false; }

#endif
