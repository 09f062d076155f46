// The AVX2 row forms of the tone and colour routines (chosen at run time),
// eight pixels a step, giving the same bytes as the plain forms.
//
// A step loads 28 bytes from its first pixel as two 16-byte halves 12 bytes
// apart, so that each 128-bit half holds four pixels in its bytes 0..11
// (a step thus needs 10 pixels left in the row), spreads blue, green and red
// into 32-bit lanes, forms the routine's new channels and the pass mask, and
// stores exactly its 24 bytes: a store reaching into the next step's bytes
// would stall the next load, which could not take its bytes from the store.
#include <immintrin.h>

#include "imageproc/VCLImageUtils_lumora/tone_rows.h"

#define LM_TONE_AVX2 __attribute__((target("avx2")))
// The per-step operations, inlined into the row loop so that the lanes stay
// in registers.
#define LM_TONE_AVX2_STEP __attribute__((target("avx2"), always_inline))

namespace {

// Eight pixels, one channel per 32-bit lane, indexed by byte offset: blue 0,
// green 1, red 2.
struct TLanes {
  __m256i C[3];
};

LM_TONE_AVX2 inline __m256i Const32(int32_t V) { return _mm256_set1_epi32(V); }

// The start of every step: the 28 bytes at P as two halves, the channels
// spread into their lanes, and the pass mask (the sum within the pass's
// bounds and, with a dominant channel Dom, no other channel strictly
// larger: ties pass).
template <int32_t Dom>
struct TStepLoad {
  __m256i ChannelAt[3];
  __m256i SumAbove, SumBelow;

  LM_TONE_AVX2_STEP explicit TStepLoad(const TTonePass& Pass)
      : ChannelAt{_mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                   0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1),
                  _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1,  //
                                   1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1),
                  _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                   2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1)},
        SumAbove(Const32(Pass.SumLo - 1)),
        SumBelow(Const32(Pass.SumHi + 1)) {}

  // Returns the pass mask; V takes the loaded halves, In the channels.
  LM_TONE_AVX2_STEP inline __m256i operator()(const uint8_t* P, __m256i& V, TLanes& In) const {
    // The other two channels, by byte offset.
    constexpr int32_t Other1 = Dom == 0 ? 1 : 0, Other2 = Dom == 2 ? 1 : 2;
    V = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 12)));
#pragma GCC unroll 3
    for (int32_t C = 0; C < 3; ++C) In.C[C] = _mm256_shuffle_epi8(V, ChannelAt[C]);
    const __m256i Sum = _mm256_add_epi32(_mm256_add_epi32(In.C[0], In.C[1]), In.C[2]);
    __m256i Passes = _mm256_and_si256(_mm256_cmpgt_epi32(Sum, SumAbove), _mm256_cmpgt_epi32(SumBelow, Sum));
    if constexpr (Dom >= 0) {
      const __m256i Beaten = _mm256_or_si256(_mm256_cmpgt_epi32(In.C[Other1], In.C[Dom]),
                                             _mm256_cmpgt_epi32(In.C[Other2], In.C[Dom]));
      Passes = _mm256_andnot_si256(Beaten, Passes);
    }
    return Passes;
  }
};

// The end of every step: the bytes 0..11 of each half of Halves, joined,
// stored as the step's 24 bytes at P.
LM_TONE_AVX2_STEP inline void StoreStep(uint8_t* P, __m256i Halves) {
  const __m256i Bytes = _mm256_permutevar8x32_epi32(Halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(P), _mm256_castsi256_si128(Bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(P + 16), _mm256_extracti128_si256(Bytes, 1));
}

// Runs Op over the whole steps of a row and returns the pixels covered; Dom
// is the pass's dominant channel (-1: none), fixed at compile time so that
// the lanes stay in registers. Op(In, Out) forms the new channels and
// returns a lane mask of pixels whose vector result is not certain; those
// are restored and handed to Op.Redo(Pixel), the plain rule.
template <int32_t Dom, class TOp>
LM_TONE_AVX2 inline int32_t RunRowFor(uint8_t* Row, int32_t Width, const TTonePass& Pass, const TOp& Op) {
  const TStepLoad<Dom> Load(Pass);
  const __m256i PixelAt = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i Pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t X = 0;
  for (; X + 10 <= Width; X += 8) {
    uint8_t* P = Row + 3 * static_cast<int64_t>(X);
    __m256i V;
    TLanes In;
    const __m256i Passes = Load(P, V, In);
    TLanes Out;
    const __m256i Redo = _mm256_and_si256(Op(In, Out), Passes);
    const __m256i Old = _mm256_shuffle_epi8(V, PixelAt);
    __m256i New = _mm256_or_si256(_mm256_or_si256(Out.C[0], _mm256_slli_epi32(Out.C[1], 8)),
                                  _mm256_slli_epi32(Out.C[2], 16));
    New = _mm256_blendv_epi8(Old, New, Passes);
    StoreStep(P, _mm256_shuffle_epi8(New, Pack));
    int32_t Lanes = _mm256_movemask_ps(_mm256_castsi256_ps(Redo));
    if (Lanes != 0) {
      alignas(32) uint32_t Loaded[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(Loaded), Old);
      while (Lanes != 0) {
        const int32_t I = __builtin_ctz(static_cast<uint32_t>(Lanes));
        Lanes &= Lanes - 1;
        uint8_t* Q = P + 3 * I;
        Q[0] = static_cast<uint8_t>(Loaded[I]);
        Q[1] = static_cast<uint8_t>(Loaded[I] >> 8);
        Q[2] = static_cast<uint8_t>(Loaded[I] >> 16);
        Op.Redo(Q);
      }
    }
  }
  return X;
}

template <class TOp>
LM_TONE_AVX2 inline int32_t RunRow(uint8_t* Row, int32_t Width, const TTonePass& Pass, const TOp& Op) {
  switch (Pass.Dominant) {
    case 0:
      return RunRowFor<0>(Row, Width, Pass, Op);
    case 1:
      return RunRowFor<1>(Row, Width, Pass, Op);
    case 2:
      return RunRowFor<2>(Row, Width, Pass, Op);
    default:
      return RunRowFor<-1>(Row, Width, Pass, Op);
  }
}

// ---- channel tables ----
//
// A byte table of 256 entries as sixteen 16-entry pieces, one per high
// nibble: each byte is looked up in every piece by its low nibble and kept
// from the piece of its own high nibble. (A gather of 32-bit entries would
// be shorter to write, but many processors run gathers slowly.)

struct TByteLookup {
  __m256i Piece[16];
  LM_TONE_AVX2 explicit TByteLookup(const uint8_t* Table) {
    for (int32_t H = 0; H < 16; ++H)
      Piece[H] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Table + 16 * H)));
  }
  LM_TONE_AVX2_STEP inline __m256i operator()(__m256i V) const {
    const __m256i Low = _mm256_and_si256(V, _mm256_set1_epi8(0x0F));
    const __m256i High = _mm256_and_si256(_mm256_srli_epi16(V, 4), _mm256_set1_epi8(0x0F));
    __m256i R = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int32_t H = 0; H < 16; ++H) {
      const __m256i Mine = _mm256_cmpeq_epi8(High, _mm256_set1_epi8(static_cast<char>(H)));
      R = _mm256_or_si256(R, _mm256_and_si256(_mm256_shuffle_epi8(Piece[H], Low), Mine));
    }
    return R;
  }
};

// Steps of eight pixels as RunRowFor loads and stores them, the passing
// pixels' bytes taken from the table.
template <int32_t Dom>
LM_TONE_AVX2 int32_t TableRowFor(uint8_t* Row, int32_t Width, const TTonePass& Pass, const TByteLookup& Lookup) {
  const TStepLoad<Dom> Load(Pass);
  // Each pixel's lane mask over its three bytes of the loaded halves.
  const __m256i MaskBytes = _mm256_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1,  //
                                             0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1);
  int32_t X = 0;
  for (; X + 10 <= Width; X += 8) {
    uint8_t* P = Row + 3 * static_cast<int64_t>(X);
    __m256i V;
    TLanes In;
    const __m256i Passes = Load(P, V, In);
    StoreStep(P, _mm256_blendv_epi8(V, Lookup(V), _mm256_shuffle_epi8(Passes, MaskBytes)));
  }
  return X;
}

// ---- matrix saturation ----
//
// With x the amount, the rule's value of a channel v of (R, G, B) is the
// extended sum C of v k and the three single table entries, rounded once to
// a byte. The vector form approximates it in single precision as
//   F = v + (10000 v - W) m,   W = 3086 R + 6094 G + 820 B,   m = fl(x / 10^6),
// (the integer 10000 v - W, below 2.35 x 10^6 in size, is exact in single)
// and takes F rounded to nearest, clamped to 0 .. 255, wherever F lies more
// than 2^-13 from a half-integer; the other pixels go through the rule.
//
// Bound, for |x| <= 100, against I = v + (x / 100)(v - W / 10000):
//  * |C - I|: each table entry lies within 2^-24 (relative) of its exact
//    product and k within 2^-62 of 1 + x / 100; the entries' sizes add up
//    to at most (|x| / 100) 255 <= 255, so |C - I| <= 255 x 2^-24 + 2^-50
//    < 1.6e-5 (the four extended roundings add below 2^-52).
//  * |F - I|: m and the product each round once (2^-24 relative), on a
//    product of size <= (|x| / 100) 234 <= 234, and the sum of size <= 489
//    rounds once more: |F - I| <= 234 x 2^-23 + 489 x 2^-24 < 5.8e-5.
// So |F - C| < 7.4e-5 < 2^-13: F and C lie on the same side of every
// half-integer that F keeps 2^-13 away from, and neither sits on one, so
// both round to the same integer (and a value below -0.5 or above 255.5
// clamps alike). F - round(F) is exact in single, so the test is too.

struct TSaturationOp {
  const TSaturationPlan* Plan;
  LM_TONE_AVX2_STEP inline __m256i operator()(const TLanes& In, TLanes& Out) const {
    // Each channel sits in the low 16 bits of its lane with zeros above, so
    // a 16-bit multiply-add by (w, 0) is the product v w.
    const __m256i W = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(In.C[0], Const32(820)), _mm256_madd_epi16(In.C[1], Const32(6094))),
        _mm256_madd_epi16(In.C[2], Const32(3086)));
    const __m256 M = _mm256_set1_ps(Plan->M);
    const __m256 SignBit = _mm256_set1_ps(-0.0f);
    const __m256 Limit = _mm256_set1_ps(0.5f - 0x1p-13f);
    __m256 Unsure = _mm256_setzero_ps();
#pragma GCC unroll 3
    for (int32_t C = 0; C < 3; ++C) {
      const __m256i Q = _mm256_sub_epi32(_mm256_madd_epi16(In.C[C], Const32(10000)), W);
      const __m256 F = _mm256_add_ps(_mm256_cvtepi32_ps(In.C[C]), _mm256_mul_ps(_mm256_cvtepi32_ps(Q), M));
      const __m256 Nearest = _mm256_round_ps(F, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      const __m256 Off = _mm256_andnot_ps(SignBit, _mm256_sub_ps(F, Nearest));
      Unsure = _mm256_or_ps(Unsure, _mm256_cmp_ps(Off, Limit, _CMP_GT_OQ));
      Out.C[C] = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(Nearest), _mm256_setzero_si256()), Const32(255));
    }
    return _mm256_castps_si256(Unsure);
  }
  void Redo(uint8_t* Pixel) const { SaturatePixel(Pixel, *Plan); }
};

// ---- lightness (exactness: tone_rows.h) ----

// M x 51 div 2000 = ((51 M) shr 4) div 125 = (x x 33555) shr 22.
LM_TONE_AVX2 inline __m256i EndValue(__m256i M) {
  const __m256i X = _mm256_srli_epi32(_mm256_madd_epi16(M, Const32(51)), 4);
  return _mm256_srli_epi32(_mm256_mulhi_epu16(X, Const32(33555)), 6);
}

struct TLightnessOp {
  double Scale;
  LM_TONE_AVX2_STEP inline __m256i operator()(const TLanes& In, TLanes& Out) const {
    const __m256i Max = _mm256_max_epi32(_mm256_max_epi32(In.C[0], In.C[1]), In.C[2]);
    const __m256i Min = _mm256_min_epi32(_mm256_min_epi32(In.C[0], In.C[1]), In.C[2]);
    const __m256i Mid = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(In.C[0], In.C[1]), In.C[2]),
                                         _mm256_add_epi32(Max, Min));
    const __m256i Sum = _mm256_add_epi32(Max, Min);  // 0 .. 510
    const __m256i Spread = _mm256_sub_epi32(Max, Min);
    const __m256i Grey = _mm256_cmpeq_epi32(Spread, _mm256_setzero_si256());
    // L = (257 Sum) x 50 shr 16, at most 99.
    const __m256i L = _mm256_srli_epi32(_mm256_madd_epi16(Sum, Const32(12850)), 16);
    // S = 257 Spread x 100 div (257 Sum, or 131072 - 257 Sum above L 50),
    // capped at 100; 0 for a grey.
    const __m256i Sum16 = _mm256_madd_epi16(Sum, Const32(257));
    __m256i Den =
        _mm256_blendv_epi8(Sum16, _mm256_sub_epi32(Const32(131072), Sum16), _mm256_cmpgt_epi32(L, Const32(50)));
    Den = _mm256_max_epi32(Den, Const32(1));
    const __m256i SNum = _mm256_madd_epi16(Spread, Const32(25700));
    __m256i S = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(SNum), _mm256_cvtepi32_ps(Den)));
    S = _mm256_andnot_si256(Grey, _mm256_min_epi32(S, Const32(100)));
    // L' = Trunc(Scale L) capped at 100, exact in double.
    const __m256d Sc = _mm256_set1_pd(Scale);
    const __m128i NewLo = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(L)), Sc));
    const __m128i NewHi = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(L, 1)), Sc));
    const __m256i NL = _mm256_min_epi32(_mm256_setr_m128i(NewLo, NewHi), Const32(100));
    // M2, M1 and D of HSLToRGB.
    const __m256i Low = _mm256_madd_epi16(NL, _mm256_add_epi32(S, Const32(100)));
    const __m256i High = _mm256_add_epi32(_mm256_madd_epi16(_mm256_sub_epi32(Const32(100), S), NL),
                                          _mm256_madd_epi16(S, Const32(100)));
    const __m256i M2 = _mm256_blendv_epi8(Low, High, _mm256_cmpgt_epi32(NL, Const32(50)));
    const __m256i M1 = _mm256_sub_epi32(_mm256_madd_epi16(NL, Const32(200)), M2);
    const __m256i D = _mm256_sub_epi32(M2, M1);
    const __m256i C1 = EndValue(M1), C2 = EndValue(M2);
    // The middle channel's ramp position t = 60 (Mid - Min) div Spread and
    // its value (1020 M1 + 17 D t) div 40000 = (N shr 6) div 625.
    const __m256 Quot = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(_mm256_sub_epi32(Mid, Min), Const32(60))),
                                      _mm256_cvtepi32_ps(_mm256_max_epi32(Spread, Const32(1))));
    const __m256i DT = _mm256_madd_epi16(D, _mm256_cvttps_epi32(Quot));
    const __m256i N =
        _mm256_add_epi32(_mm256_madd_epi16(M1, Const32(1020)), _mm256_add_epi32(_mm256_slli_epi32(DT, 4), DT));
    const __m256i Ramped = _mm256_cvttps_epi32(_mm256_mul_ps(
        _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(N, 6)), _mm256_set1_ps(0.5f)), _mm256_set1_ps(1.0f / 625.0f)));
#pragma GCC unroll 3
    for (int32_t C = 0; C < 3; ++C) {
      const __m256i V = _mm256_blendv_epi8(Ramped, C1, _mm256_cmpeq_epi32(In.C[C], Min));
      Out.C[C] = _mm256_blendv_epi8(V, C2, _mm256_cmpeq_epi32(In.C[C], Max));
    }
    return _mm256_setzero_si256();
  }
  void Redo(uint8_t*) const {}
};

// ---- channel swaps ----

template <int32_t A, int32_t B>
struct TSwapOp {
  LM_TONE_AVX2_STEP inline __m256i operator()(const TLanes& In, TLanes& Out) const {
    Out = In;
    Out.C[A] = In.C[B];
    Out.C[B] = In.C[A];
    return _mm256_setzero_si256();
  }
  void Redo(uint8_t*) const {}
};

}  // namespace

LM_TONE_AVX2 int32_t ToneTableRowAvx2(uint8_t* Row, int32_t Width, const TTonePass& Pass, const uint8_t* Table) {
  const TByteLookup Lookup(Table);
  if (Pass.SumLo <= 0 && Pass.SumHi >= 765 && Pass.Dominant < 0) {
    // Every pixel: the bytes in runs of 32, whatever pixel they belong to,
    // over whole groups of 32 pixels (96 bytes); the rest go plain.
    const int64_t Count = 3 * static_cast<int64_t>(Width / 32 * 32);
    for (int64_t I = 0; I < Count; I += 32) {
      __m256i* Q = reinterpret_cast<__m256i*>(Row + I);
      _mm256_storeu_si256(Q, Lookup(_mm256_loadu_si256(Q)));
    }
    return Width / 32 * 32;
  }
  switch (Pass.Dominant) {
    case 0:
      return TableRowFor<0>(Row, Width, Pass, Lookup);
    case 1:
      return TableRowFor<1>(Row, Width, Pass, Lookup);
    case 2:
      return TableRowFor<2>(Row, Width, Pass, Lookup);
    default:
      return TableRowFor<-1>(Row, Width, Pass, Lookup);
  }
}

LM_TONE_AVX2 int32_t SaturationRowAvx2(uint8_t* Row, int32_t Width, const TTonePass& Pass,
                                       const TSaturationPlan& Plan) {
  return RunRow(Row, Width, Pass, TSaturationOp{&Plan});
}

LM_TONE_AVX2 int32_t LightnessRowAvx2(uint8_t* Row, int32_t Width, const TTonePass& Pass, double Scale) {
  return RunRow(Row, Width, Pass, TLightnessOp{Scale});
}

LM_TONE_AVX2 int32_t SwapRowAvx2(uint8_t* Row, int32_t Width, const TTonePass& Pass, int32_t A, int32_t B) {
  // The pairs of the three modes; the offsets are fixed at compile time so
  // that the lanes stay in registers.
  if (A == 2 && B == 1) return RunRow(Row, Width, Pass, TSwapOp<2, 1>{});
  if (A == 2 && B == 0) return RunRow(Row, Width, Pass, TSwapOp<2, 0>{});
  if (A == 1 && B == 0) return RunRow(Row, Width, Pass, TSwapOp<1, 0>{});
  return 0;
}
