// The soft blend's whole-row form with AVX-512 BW (chosen at run time): the
// AVX2 form's fixed-point plan (soft.cpp) in one pass over the row, 32
// 16-bit lanes a step and 64 channel bytes per store, and the exact blends of
// the unsure bytes sixteen at a time in double lanes.
//
// The lanes form the AVX2 form's T by other sums of the same terms, equal
// modulo 2^16; T itself lies in 0 .. 65535 (the plan is checked on the true
// values), so the 16-bit T is the same, and so are P, R and the unsure test
// that follow from it by the same operations. The exact blend is the scalar
// rule's, step by step:
//  * the soft mean: each of the nine steps adds a weight (a double of 2^-56
//    granularity) times a byte to the running sum; the product is exact in
//    extended and so is the sum (a multiple of 2^-56 below 256, fewer than
//    2^64 units), so the step's one rounding is the store to double, which
//    is what a fused multiply-add in double does;
//  * the blend (1 - g) v + g M in double, which equals the extended form
//    rounded to double when g is 0 or a power of two, and else rounds to the
//    same byte unless it lies within 1e-9 of a half, where the extended form
//    decides (the argument at BlendFast in soft.cpp).

// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/soft_rows.h"
#include "platform/mathx.h"

#define LM_SOFT512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma,bmi,popcnt")))

namespace {

bool Allowed = true;

// A plan's constants in vector registers. Per channel byte the lanes form
// T = s (side(x - 3) + side(x + 3) + centre(x)) + k with, per column,
// side = 2 A + 3 mid and centre = 3 A + m mid (A = up + down), computed as
// side + A + (m - 3) mid: the AVX2 form's T modulo 2^16, which is T itself
// (the plan keeps it in 16 bits).
struct TSoftVectors512 {
  __m512i Scale, CentreM3, CentreK, Z, Qh, Ql, OffDelta, Mask, Limit;
  __m128i Shift;
};

LM_SOFT512 inline TSoftVectors512 VectorsOf(const TSoftPlan& Plan) {
  TSoftVectors512 V;
  const int32_t S = Plan.Scale;  // even, not 0
  const int32_t M = (Plan.CentreM + 9 * S / 2) / S;
  V.Scale = _mm512_set1_epi16(static_cast<int16_t>(S));
  V.CentreM3 = _mm512_set1_epi16(static_cast<int16_t>(M - 3));
  V.CentreK = _mm512_set1_epi16(Plan.CentreK);
  V.Z = _mm512_set1_epi16(Plan.Z);
  V.Qh = _mm512_set1_epi16(static_cast<int16_t>(Plan.Qh));
  V.Ql = _mm512_set1_epi16(static_cast<int16_t>(Plan.Ql));
  V.OffDelta = _mm512_set1_epi16(static_cast<int16_t>(Plan.Off + Plan.Delta));
  V.Mask = _mm512_set1_epi16(static_cast<int16_t>((1 << Plan.Shift) - 1));
  V.Limit = _mm512_set1_epi16(static_cast<int16_t>(2 * Plan.Delta + 1));
  V.Shift = _mm_cvtsi32_si128(Plan.Shift);
  return V;
}

// 32 bytes widened to 16-bit lanes.
LM_SOFT512 inline __m512i Widen(const uint8_t* P) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)));
}

// The column terms of 32 channel bytes from P on, and their centre bytes.
struct TColumns32 {
  __m512i Side, Centre, Mid;
};

LM_SOFT512 inline TColumns32 Columns32(const uint8_t* const Rows[3], int32_t P, const TSoftVectors512& K) {
  const __m512i M = Widen(Rows[1] + P);
  const __m512i A = _mm512_add_epi16(Widen(Rows[0] + P), Widen(Rows[2] + P));
  TColumns32 C;
  C.Side = _mm512_add_epi16(_mm512_slli_epi16(_mm512_add_epi16(A, M), 1), M);
  C.Centre = _mm512_add_epi16(_mm512_add_epi16(C.Side, A), _mm512_mullo_epi16(M, K.CentreM3));
  C.Mid = M;
  return C;
}

// The result of 32 lanes (16-bit, clamped by the caller's pack) and the
// unsure ones, from T, as the AVX2 form's SoftLanes (Exact: the plan's
// Delta is 0).
template <bool TwoMul, bool Offset, bool Exact>
LM_SOFT512 inline __m512i Result32(__m512i T, __m512i Mid, const TSoftVectors512& K, __mmask32& Unsure) {
  // P + Delta: a sure lane's fraction lies in Delta + 1 .. 2^K - Delta - 1,
  // so adding Delta leaves its R; an unsure one's, within Delta of 0,
  // becomes 0 .. 2 Delta.
  __m512i P = _mm512_mulhi_epu16(T, K.Ql);
  if constexpr (TwoMul) P = _mm512_add_epi16(P, _mm512_mullo_epi16(T, K.Qh));
  P = _mm512_add_epi16(P, K.OffDelta);
  // (Delta 0: unsure exactly when the fraction is 0.)
  if constexpr (Exact)
    Unsure = _mm512_testn_epi16_mask(P, K.Mask);
  else
    Unsure = _mm512_cmplt_epu16_mask(_mm512_and_si512(P, K.Mask), K.Limit);
  const __m512i R = _mm512_srl_epi16(P, K.Shift);
  if constexpr (Offset) return _mm512_add_epi16(R, _mm512_sub_epi16(Mid, K.Z));
  return R;
}

// Appends I + b for each set bit b of M to List (Count entries so far).
// The first three are written without a branch (past the mask's last bit,
// bit 63 forced gives a byte that is written but not counted): at amount 10
// (2 % of the bytes unsure) a group of 64 has more than three in about one
// case of twenty-five.
LM_SOFT512 inline int32_t ListBits(uint64_t M, int32_t I, int32_t* List, int32_t Count) {
  constexpr uint64_t Stop = uint64_t{1} << 63;
  int32_t* To = List + Count;
  To[0] = I + __builtin_ctzll(M | Stop);
  uint64_t Rest = M & (M - 1);
  To[1] = I + __builtin_ctzll(Rest | Stop);
  Rest &= Rest - 1;
  To[2] = I + __builtin_ctzll(Rest | Stop);
  Rest &= Rest - 1;
  for (int32_t K = 3; Rest != 0; ++K) {
    To[K] = I + __builtin_ctzll(Rest);
    Rest &= Rest - 1;
  }
  return Count + __builtin_popcountll(M);
}

// The row in one pass, 32 channel bytes (one block) a step and 64 per
// store. Each block's column terms are formed once; the side terms three
// bytes to the left and right come from the neighbouring blocks by a lane
// permute. Reads: the padded rows' bytes -3 .. Bytes + 34. A block after the
// last that would read past them only feeds bytes past the row, so zeros
// stand in for it; the last store is masked to the row, as are its unsure
// bits.
template <bool TwoMul, bool Offset, bool Exact>
LM_SOFT512 int32_t Row(const uint8_t* const Rows[3], uint8_t* To, int32_t Bytes, const TSoftPlan& Plan,
                       int32_t* List, const uint8_t* Ahead) {
  const TSoftVectors512 K = VectorsOf(Plan);
  // The row pointers in locals: the stores could alias the caller's array.
  const uint8_t* const Lines[3] = {Rows[0], Rows[1], Rows[2]};
  alignas(64) int16_t Left[32], Right[32], Rotate[32];
  for (int32_t L = 0; L < 32; ++L) {
    Left[L] = static_cast<int16_t>(L + 29);   // lanes 29 .. 31 of the block before, then 0 .. 28
    Right[L] = static_cast<int16_t>(L + 3);   // lanes 3 .. 31, then 0 .. 2 of the block after
    Rotate[L] = static_cast<int16_t>((L + 3) & 31);
  }
  const __m512i ToLeft = _mm512_load_si512(Left), ToRight = _mm512_load_si512(Right);
  // The block before byte 0: lanes 29 .. 31 hold bytes -3 .. -1 (the padding
  // pixel), rotated there from a block read from byte -3.
  __m512i Before = _mm512_permutexvar_epi16(_mm512_load_si512(Rotate), Columns32(Lines, -3, K).Side);
  TColumns32 Cur = Columns32(Lines, 0, K);
  const __m512i PackOrder = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  int32_t Count = 0;
  for (int32_t I = 0; I < Bytes; I += 64) {
    if (Ahead) _mm_prefetch(reinterpret_cast<const char*>(Ahead + I), _MM_HINT_T1);
    __m512i Y[2];
    __mmask32 U[2];
    for (int32_t Half = 0; Half < 2; ++Half) {
      const int32_t P = I + 32 * Half + 32;
      TColumns32 Next{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
      if (P <= Bytes + 3) Next = Columns32(Lines, P, K);
      const __m512i Sum = _mm512_add_epi16(_mm512_add_epi16(_mm512_permutex2var_epi16(Before, ToLeft, Cur.Side),
                                                            _mm512_permutex2var_epi16(Cur.Side, ToRight, Next.Side)),
                                           Cur.Centre);
      const __m512i T = _mm512_add_epi16(_mm512_mullo_epi16(Sum, K.Scale), K.CentreK);
      Y[Half] = Result32<TwoMul, Offset, Exact>(T, Cur.Mid, K, U[Half]);
      Before = Cur.Side;
      Cur = Next;
    }
    // The unsigned pack clamps as ClampRound does (the offset form's
    // v + R - Z lies in -5100 .. 5355); it works within 128-bit quarters,
    // whose halves the permute puts back in order.
    const __m512i Packed = _mm512_permutexvar_epi64(PackOrder, _mm512_packus_epi16(Y[0], Y[1]));
    uint64_t Mask = static_cast<uint64_t>(U[0]) | static_cast<uint64_t>(U[1]) << 32;
    if (Bytes - I >= 64) {
      _mm512_storeu_si512(To + I, Packed);
    } else {
      const uint64_t Live = (uint64_t{1} << (Bytes - I)) - 1;
      _mm512_mask_storeu_epi8(To + I, Live, Packed);
      Mask &= Live;
    }
    Count = ListBits(Mask, I, List, Count);
  }
  return Count;
}

constexpr double W8 = 0.08, W12 = 0.12, W20 = 0.2;  // the soft kernel's corner, edge and centre weights

// The byte that Take leaves in each 64-bit lane of Q, as doubles.
LM_SOFT512 inline __m512d Tap(__m512i Q, __m512i Take) { return _mm512_cvtepi64_pd(_mm512_shuffle_epi8(Q, Take)); }

}  // namespace

bool SoftAvx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                          __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  return Has;
}

void SetSoftAvx512Allowed(bool Value) { Allowed = Value; }

bool SoftAvx512() { return Allowed && SoftAvx512Available(); }

LM_SOFT512 int32_t SoftRowAvx512(const uint8_t* const Rows[3], uint8_t* To, int32_t Bytes, const TSoftPlan& Plan,
                                 int32_t* List, const uint8_t* Ahead) {
  using TRow = int32_t (*)(const uint8_t* const*, uint8_t*, int32_t, const TSoftPlan&, int32_t*, const uint8_t*);
  static constexpr TRow Forms[2][2][2] = {
      {{Row<false, false, false>, Row<false, false, true>}, {Row<false, true, false>, Row<false, true, true>}},
      {{Row<true, false, false>, Row<true, false, true>}, {Row<true, true, false>, Row<true, true, true>}}};
  return Forms[Plan.TwoMul][Plan.Offset][Plan.Delta == 0](Rows, To, Bytes, Plan, List, Ahead);
}

// The eight bytes from Row + J[0 .. 7] on, one per 64-bit lane.
LM_SOFT512 inline __m512i Load8x8(const uint8_t* Row, const int32_t* J) {
  auto Q = [Row, J](int32_t L) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Row + J[L])); };
  const __m256i Lo = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(Q(0), Q(1))),
                                             _mm_unpacklo_epi64(Q(2), Q(3)), 1);
  const __m256i Hi = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(Q(4), Q(5))),
                                             _mm_unpacklo_epi64(Q(6), Q(7)), 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(Lo), Hi, 1);
}

LM_SOFT512 void SoftResolveAvx512(const uint8_t* const Rows[3], uint8_t* Out, int32_t* Index, int32_t Count,
                                  long double GL, bool PowerOfTwo) {
  if (Count <= 0) return;
  const double G = static_cast<double>(GL);
  // Per lane the eight bytes from the byte's left neighbour on, per row; a
  // byte shuffle puts byte 0, 3 or 6 of each 64-bit lane alone into its low
  // byte (indexes within 128-bit quarters; a high bit gives a zero byte, and
  // adding 3 or 6 keeps it).
  constexpr char Z = -128;
  const __m512i Take0 = _mm512_broadcast_i32x4(_mm_setr_epi8(0, Z, Z, Z, Z, Z, Z, Z, 8, Z, Z, Z, Z, Z, Z, Z));
  const __m512i Take3 = _mm512_add_epi8(Take0, _mm512_set1_epi8(3));
  const __m512i Take6 = _mm512_add_epi8(Take0, _mm512_set1_epi8(6));
  const __m512d C8 = _mm512_set1_pd(W8), C12 = _mm512_set1_pd(W12), C20 = _mm512_set1_pd(W20);
  const __m512d OneMinusG = _mm512_set1_pd(1.0 - G), Gv = _mm512_set1_pd(G);
  const __m512d Zero = _mm512_setzero_pd(), Top = _mm512_set1_pd(255.0);
  const uint8_t* const Up = Rows[0] - 3;
  const uint8_t* const Mid = Rows[1] - 3;
  const uint8_t* const Down = Rows[2] - 3;
  // Up to 8 Sets bytes a step, as independent sets of eight chains (the
  // nine dependent steps of one set would leave the multiply-adders idle).
  constexpr int32_t Sets = 2;
  // Lanes past the list take its first entry and are not written.
  for (int32_t L = 0; L < 8 * Sets; ++L) Index[Count + L] = Index[0];
  for (int32_t K = 0; K < Count; K += 8 * Sets) {
    const int32_t N = std::min<int32_t>(8 * Sets, Count - K);
    const int32_t* J = Index + K;
    __m512i U[Sets], M[Sets], D[Sets];
    __m512d V[Sets], Sum[Sets], B[Sets];
    for (int32_t H = 0; H < Sets; ++H) {
      U[H] = Load8x8(Up, J + 8 * H);
      M[H] = Load8x8(Mid, J + 8 * H);
      D[H] = Load8x8(Down, J + 8 * H);
      V[H] = Tap(M[H], Take3);
    }
    // The nine steps in the rule's order, row by row, left to right (the
    // first, 0 + w b, is the one rounding of w b either way).
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_mul_pd(C8, Tap(U[H], Take0));
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_fmadd_pd(C12, Tap(U[H], Take3), Sum[H]);
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_fmadd_pd(C8, Tap(U[H], Take6), Sum[H]);
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_fmadd_pd(C12, Tap(M[H], Take0), Sum[H]);
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_fmadd_pd(C20, V[H], Sum[H]);
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_fmadd_pd(C12, Tap(M[H], Take6), Sum[H]);
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_fmadd_pd(C8, Tap(D[H], Take0), Sum[H]);
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_fmadd_pd(C12, Tap(D[H], Take3), Sum[H]);
    for (int32_t H = 0; H < Sets; ++H) Sum[H] = _mm512_fmadd_pd(C8, Tap(D[H], Take6), Sum[H]);
    uint64_t Bytes8[Sets];
    for (int32_t H = 0; H < Sets; ++H) {
      B[H] = _mm512_add_pd(_mm512_mul_pd(OneMinusG, V[H]), _mm512_mul_pd(Gv, Sum[H]));
      // ClampRound: below 0 to 0, from 255 on to 255, else to nearest with
      // ties to even.
      const __m256i R = _mm512_cvtpd_epi32(_mm512_min_pd(_mm512_max_pd(B[H], Zero), Top));
      Bytes8[H] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_cvtepi32_epi8(R)));
    }
    if (!PowerOfTwo) {
      for (int32_t H = 0; H < Sets; ++H) {
        const __m512d Off = _mm512_sub_pd(_mm512_sub_pd(B[H], _mm512_roundscale_pd(B[H], _MM_FROUND_TO_NEG_INF)),
                                          _mm512_set1_pd(0.5));
        const __mmask8 Near = _mm512_cmp_pd_mask(_mm512_abs_pd(Off), _mm512_set1_pd(1e-9), _CMP_LT_OQ);
        if (Near == 0) continue;
        alignas(64) double Means[8];
        _mm512_store_pd(Means, Sum[H]);
        for (int32_t L = 0; L < 8; ++L) {
          if (!((Near >> L) & 1)) continue;
          const int32_t I = J[8 * H + L];
          const uint8_t Exact = ClampRound(ToDouble((1.0L - GL) * static_cast<long double>(Rows[1][I]) +
                                                    GL * static_cast<long double>(Means[L])));
          Bytes8[H] = (Bytes8[H] & ~(uint64_t{0xFF} << (8 * L))) | uint64_t{Exact} << (8 * L);
        }
      }
    }
    for (int32_t L = 0; L < N; ++L) Out[J[L]] = static_cast<uint8_t>(Bytes8[L >> 3] >> (8 * (L & 7)));
  }
}
