// The automatic levels' row kernels, 64 pixels at a time (AVX-512 BW + VBMI,
// chosen at run time): the per-pixel level of the histogram, and the HSL
// round trip through the level table worked out by ranks instead of hues.
//
// The round trip by ranks. Take a pixel with largest channel Max, smallest
// Min and middle one Mid, D = Max - Min > 0. RGBToHSL gives the hue as a
// sector base and t = (Mid - Min) x 60 div D (the factor 257 of the 16-bit
// channels cancels from the truncated quotient), added or subtracted by the
// order of the channels; its S and L depend on (Max, Min) alone. HSLToRGB
// makes M2, M1 and DD = M2 - M1 from S and L; following each of the six
// channel orders through its hue angles h = H + 120, H, H - 120:
// - the largest channel always lands in 60 <= h <= 180: M2 x 51 div 2000
//   (h = 180 gives (60 M1 + 60 DD) x 51 div 120000, the same number);
// - the smallest in 240 <= h < 360 or at h = 0: M1 x 51 div 2000;
// - the middle one on a slope, rising at h = t or falling at h = 240 - t,
//   both (60 M1 + DD t) x 51 div 120000, which also gives the values above
//   for t = 60 (Mid = Max) and t = 0 (Mid = Min): channels that tie get the
//   same byte whichever the routine took as the largest.
// With S = 0 after the table (or D = 0, where S = 0 and the table keeps 0)
// HSLToRGB gives every channel the grey L x 51 div 20; the formulas give it
// too: M2 = M1 = 100 L and DD = 0 make all three bytes 5100 L div 2000. So
// each channel is one of three bytes chosen by its rank, two of them fixed
// by (Max, Min). (Checked against RGBToHSL and HSLToRGB for every colour;
// the tests check every sorted triple of channel values in both modes.)
//
// The divisions, all exact over their whole ranges (each checked over its
// whole domain):
// - L = 12850 s >> 16 and Lightness = 12845 s >> 16 for s = Max + Min are
//   the high halves of 16-bit products;
// - S = 100 D div s (L <= 50) or 25700 D div (131072 - 257 s): numerator
//   and divisor are exact singles below 2^24 and a quotient below 101 that
//   is not an integer is at least 1 / 131072 below the next one, more than
//   the rounding of a single division;
// - t = 60 a div D (a = Mid - Min <= D <= 255): the reciprocal estimate
//   refined by one Newton step is within 2^-22 relative, so 60 a x 1/D
//   lies within 2^-16 of the quotient; adding 2^-10 lifts exact integers
//   clear and stays below the next integer, which is at least 1/255 away;
// - M x 51 div 2000 (M <= 10000) = (3M + 3M shr 4) div 125, that is the
//   high half of (3M + 3M shr 4) x 33555 shifted right by 6;
// - (60 M1 + DD t) x 51 div 120000 = y div 625 with y = 17 x shr 6 (x the
//   bracket, 17 x < 2^24): y x 1/625 + 2^-12 truncated, as for t (the
//   2^-12 keeps exact quotients clear of the truncation whichever way 1/625
//   was rounded).
#if defined(__GNUC__) && !defined(__clang__)
// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "imageproc/VCLImageUtils_lumora/autolevel_rows.h"

#define LM_AL512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,fma")))

namespace {

using V = __m512i;

// Byte permutes between 64 interleaved pixels (192 bytes in three vectors)
// and their three channel planes.
struct TPermutes {
  // Plane c from in 0, 1 (First), then from that and in 2 (Second).
  alignas(64) uint8_t First[3][64];
  alignas(64) uint8_t Second[3][64];
  // Out vector m from planes 0, 1 (Join1), then from that and plane 2.
  alignas(64) uint8_t Join1[3][64];
  alignas(64) uint8_t Join2[3][64];
  constexpr TPermutes() : First{}, Second{}, Join1{}, Join2{} {
    for (int32_t C = 0; C < 3; ++C)
      for (int32_t K = 0; K < 64; ++K) {
        const int32_t I = 3 * K + C;
        First[C][K] = static_cast<uint8_t>(I < 128 ? I : 0);
        Second[C][K] = static_cast<uint8_t>(I < 128 ? K : 64 + I - 128);
      }
    for (int32_t M = 0; M < 3; ++M)
      for (int32_t I = 0; I < 64; ++I) {
        const int32_t J = 64 * M + I, P = J / 3, C = J % 3;
        Join1[M][I] = static_cast<uint8_t>(C == 0 ? P : C == 1 ? 64 + P : 0);
        Join2[M][I] = static_cast<uint8_t>(C == 2 ? 64 + P : I);
      }
  }
};
constexpr TPermutes Permutes{};

LM_AL512 inline V Table64(const uint8_t* P) { return _mm512_load_si512(P); }

LM_AL512 inline __mmask64 FirstBytes(int32_t N) {
  return N <= 0 ? __mmask64{0} : N >= 64 ? ~__mmask64{0} : (__mmask64{1} << N) - 1;
}

// The three planes of 64 pixels from 3 x Count bytes at P (Count <= 64;
// only those bytes are read).
LM_AL512 inline void Split(const uint8_t* P, int32_t Count, V (&Plane)[3]) {
  V In[3];
  for (int32_t I = 0; I < 3; ++I)
    In[I] = Count >= 64 ? _mm512_loadu_si512(P + 64 * I) : _mm512_maskz_loadu_epi8(FirstBytes(3 * Count - 64 * I), P + 64 * I);
  for (int32_t C = 0; C < 3; ++C)
    Plane[C] = _mm512_permutex2var_epi8(_mm512_permutex2var_epi8(In[0], Table64(Permutes.First[C]), In[1]),
                                        Table64(Permutes.Second[C]), In[2]);
}

// 3 x Count interleaved bytes of the three planes to P.
LM_AL512 inline void Join(uint8_t* P, int32_t Count, const V (&Plane)[3]) {
  for (int32_t M = 0; M < 3; ++M) {
    const V Out = _mm512_permutex2var_epi8(_mm512_permutex2var_epi8(Plane[0], Table64(Permutes.Join1[M]), Plane[1]),
                                           Table64(Permutes.Join2[M]), Plane[2]);
    if (Count >= 64)
      _mm512_storeu_si512(P + 64 * M, Out);
    else
      _mm512_mask_storeu_epi8(P + 64 * M, FirstBytes(3 * Count - 64 * M), Out);
  }
}

// Bytes 0..31 or 32..63 of V as 32 words.
LM_AL512 inline V WordsLow(V Bytes) { return _mm512_cvtepu8_epi16(_mm512_castsi512_si256(Bytes)); }
LM_AL512 inline V WordsHigh(V Bytes) { return _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(Bytes, 1)); }
// Words 0..15 or 16..31 as 16 singles.
LM_AL512 inline __m512 SinglesLow(V Words) {
  return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(Words)));
}
LM_AL512 inline __m512 SinglesHigh(V Words) {
  return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(Words, 1)));
}
// Two vectors of 16 dwords (each 0..65535) as 32 words.
LM_AL512 inline V JoinWords(V Low, V High) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(Low)), _mm512_cvtepi32_epi16(High), 1);
}
// Two vectors of 32 words (each 0..255) as 64 bytes.
LM_AL512 inline V JoinBytes(V Low, V High) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(Low)), _mm512_cvtepi16_epi8(High), 1);
}

LM_AL512 inline V W16(int32_t X) { return _mm512_set1_epi16(static_cast<int16_t>(X)); }

// S for 16 lanes: s and D as singles, L <= 50 in Low50.
LM_AL512 inline V Saturation16(__m512 S, __m512 D, __mmask16 Low50) {
  const __m512 N = _mm512_mul_ps(D, _mm512_mask_blend_ps(Low50, _mm512_set1_ps(25700.0f), _mm512_set1_ps(100.0f)));
  __m512 M = _mm512_mask_blend_ps(Low50, _mm512_fnmadd_ps(_mm512_set1_ps(257.0f), S, _mm512_set1_ps(131072.0f)), S);
  M = _mm512_max_ps(M, _mm512_set1_ps(1.0f));  // s = 0 only with D = 0: 0 / 1
  return _mm512_min_epi32(_mm512_cvttps_epi32(_mm512_div_ps(N, M)), _mm512_set1_epi32(100));
}

// S of 32 pixels from s = Max + Min and D = Max - Min.
LM_AL512 inline V SaturationOf(V Sum, V D) {
  const __mmask32 Low50 = _mm512_cmple_epu16_mask(_mm512_mulhi_epu16(Sum, W16(12850)), W16(50));
  return JoinWords(Saturation16(SinglesLow(Sum), SinglesLow(D), static_cast<__mmask16>(Low50)),
                   Saturation16(SinglesHigh(Sum), SinglesHigh(D), static_cast<__mmask16>(Low50 >> 16)));
}

// Table[Index] for 32 word indexes 0..127 (Tab: the table as 128 words).
LM_AL512 inline V Lookup(const V (&Tab)[4], V Index) {
  const V Low = _mm512_permutex2var_epi16(Tab[0], Index, Tab[1]);
  const V High = _mm512_permutex2var_epi16(Tab[2], Index, Tab[3]);
  return _mm512_mask_blend_epi16(_mm512_cmpge_epu16_mask(Index, W16(64)), Low, High);
}

// M x 51 div 2000 for words M <= 10000.
LM_AL512 inline V Div2000(V M) {
  const V Three = _mm512_add_epi16(M, _mm512_add_epi16(M, M));
  return _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_add_epi16(Three, _mm512_srli_epi16(Three, 4)), W16(33555)), 6);
}

// The middle channel of 16 lanes: t = 60 a div D, then (60 M1 + DD t) x 51
// div 120000; A60 = 60 a and D >= 1 as singles, M1 and DD as dwords.
LM_AL512 inline V Middle16(__m512 A60, __m512 D, V M1, V DD) {
  __m512 R = _mm512_rcp14_ps(D);
  R = _mm512_mul_ps(R, _mm512_fnmadd_ps(D, R, _mm512_set1_ps(2.0f)));
  const V T = _mm512_cvttps_epi32(_mm512_fmadd_ps(A60, R, _mm512_set1_ps(0x1p-10f)));
  const V X = _mm512_add_epi32(_mm512_mullo_epi32(M1, _mm512_set1_epi32(60)), _mm512_mullo_epi32(DD, T));
  const V Y = _mm512_srli_epi32(_mm512_add_epi32(_mm512_slli_epi32(X, 4), X), 6);
  return _mm512_cvttps_epi32(
      _mm512_fmadd_ps(_mm512_cvtepi32_ps(Y), _mm512_set1_ps(1.0f / 625.0f), _mm512_set1_ps(0x1p-12f)));
}

// The three bytes of 32 pixels (as words) from their Max, Min, Mid words.
template <int Mode>
LM_AL512 inline void Bytes32(const V (&Tab)[4], V Max, V Min, V Mid, V& High, V& Low, V& Middle) {
  const V Sum = _mm512_add_epi16(Max, Min), D = _mm512_sub_epi16(Max, Min);
  V L = _mm512_mulhi_epu16(Sum, W16(12850));
  V S = SaturationOf(Sum, D);
  if (Mode == 0)
    L = Lookup(Tab, L);
  else
    S = Lookup(Tab, S);
  const V M2 = _mm512_mask_blend_epi16(
      _mm512_cmple_epu16_mask(L, W16(50)),
      _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(W16(100), S), L), _mm512_mullo_epi16(S, W16(100))),
      _mm512_mullo_epi16(L, _mm512_add_epi16(S, W16(100))));
  const V M1 = _mm512_sub_epi16(_mm512_mullo_epi16(L, W16(200)), M2);
  const V DD = _mm512_sub_epi16(M2, M1);
  const V A60 = _mm512_mullo_epi16(_mm512_sub_epi16(Mid, Min), W16(60));
  const V D1 = _mm512_max_epu16(D, W16(1));  // D = 0 only for a grey: a = 0, t = 0
  Middle = JoinWords(Middle16(SinglesLow(A60), SinglesLow(D1), _mm512_cvtepu16_epi32(_mm512_castsi512_si256(M1)),
                              _mm512_cvtepu16_epi32(_mm512_castsi512_si256(DD))),
                     Middle16(SinglesHigh(A60), SinglesHigh(D1), _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(M1, 1)),
                              _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(DD, 1))));
  High = Div2000(M2);
  Low = Div2000(M1);
}

template <int Mode>
LM_AL512 void RemapRow(uint8_t* Row, int32_t Width, const V (&Tab)[4], const uint8_t* Ahead) {
  for (int32_t X = 0; X < Width; X += 64) {
    if (Ahead)
      for (int32_t I = 0; I < 3; ++I) _mm_prefetch(reinterpret_cast<const char*>(Ahead + 3 * X + 64 * I), _MM_HINT_T0);
    const int32_t Count = Width - X;
    V Plane[3];
    Split(Row + 3 * X, Count, Plane);
    const V Low2 = _mm512_min_epu8(Plane[0], Plane[1]), High2 = _mm512_max_epu8(Plane[0], Plane[1]);
    const V Max = _mm512_max_epu8(High2, Plane[2]), Min = _mm512_min_epu8(Low2, Plane[2]);
    const V Mid = _mm512_max_epu8(Low2, _mm512_min_epu8(High2, Plane[2]));
    V High[2], Low[2], Middle[2];
    Bytes32<Mode>(Tab, WordsLow(Max), WordsLow(Min), WordsLow(Mid), High[0], Low[0], Middle[0]);
    Bytes32<Mode>(Tab, WordsHigh(Max), WordsHigh(Min), WordsHigh(Mid), High[1], Low[1], Middle[1]);
    const V HighBytes = JoinBytes(High[0], High[1]), LowBytes = JoinBytes(Low[0], Low[1]);
    const V MiddleBytes = JoinBytes(Middle[0], Middle[1]);
    // By rank: the largest (also on a tie with the smallest: a grey) takes
    // the high byte, else the smallest the low one, the other the middle one.
    for (int32_t C = 0; C < 3; ++C)
      Plane[C] = _mm512_mask_blend_epi8(
          _mm512_cmpeq_epu8_mask(Plane[C], Max),
          _mm512_mask_blend_epi8(_mm512_cmpeq_epu8_mask(Plane[C], Min), MiddleBytes, LowBytes), HighBytes);
    Join(Row + 3 * X, Count, Plane);
  }
}

template <int Mode>
LM_AL512 void PairsRow(const uint8_t* Row, int32_t Width, uint16_t* Pairs, const uint8_t* Ahead) {
  for (int32_t X = 0; X < Width; X += 64) {
    if (Ahead)
      for (int32_t I = 0; I < 3; ++I) _mm_prefetch(reinterpret_cast<const char*>(Ahead + 3 * X + 64 * I), _MM_HINT_T0);
    const int32_t Count = Width - X;
    V Plane[3];
    Split(Row + 3 * X, Count, Plane);
    const V Max = _mm512_max_epu8(_mm512_max_epu8(Plane[0], Plane[1]), Plane[2]);
    const V Min = _mm512_min_epu8(_mm512_min_epu8(Plane[0], Plane[1]), Plane[2]);
    V Level[2];
    for (int32_t H = 0; H < 2; ++H) {
      const V Mx = H == 0 ? WordsLow(Max) : WordsHigh(Max), Mn = H == 0 ? WordsLow(Min) : WordsHigh(Min);
      const V Sum = _mm512_add_epi16(Mx, Mn);
      Level[H] = Mode == 0 ? _mm512_mulhi_epu16(Sum, W16(12845)) : SaturationOf(Sum, _mm512_sub_epi16(Mx, Mn));
    }
    // The 64 levels as bytes read as 32 words: a word holds the levels of
    // pixels 2i (low byte) and 2i + 1; both are below 128, so l0 + 128 l1 is
    // the low 7 bits and the high byte shifted right by one. A pixel beyond
    // the row counts as level 101.
    V Bytes = JoinBytes(Level[0], Level[1]);
    if (Count < 64) Bytes = _mm512_mask_mov_epi8(_mm512_set1_epi8(101), FirstBytes(Count), Bytes);
    const V Index = _mm512_or_si512(_mm512_and_si512(Bytes, W16(0x7F)), _mm512_and_si512(_mm512_srli_epi16(Bytes, 1), W16(0x7F80)));
    const int32_t N = (Count + 1) / 2;  // pairs with at least one pixel in the row
    if (N >= 32)
      _mm512_storeu_si512(Pairs + X / 2, Index);
    else
      _mm512_mask_storeu_epi16(Pairs + X / 2, static_cast<__mmask32>((1u << N) - 1), Index);
  }
}

}  // namespace

LM_AL512 void AutoLevelPairsAvx512(const uint8_t* Row, int32_t Width, int32_t Mode, uint16_t* Pairs,
                                   const uint8_t* Ahead) {
  if (Mode == 0)
    PairsRow<0>(Row, Width, Pairs, Ahead);
  else
    PairsRow<1>(Row, Width, Pairs, Ahead);
}

LM_AL512 void AutoLevelRemapAvx512(uint8_t* Row, int32_t Width, int32_t Mode, const int32_t* Table,
                                   const uint8_t* Ahead) {
  alignas(64) uint16_t Words[128] = {};
  for (int32_t J = 0; J <= 100; ++J) Words[J] = static_cast<uint16_t>(Table[J]);
  const V Tab[4] = {_mm512_load_si512(Words), _mm512_load_si512(Words + 32), _mm512_load_si512(Words + 64),
                    _mm512_load_si512(Words + 96)};
  if (Mode == 0)
    RemapRow<0>(Row, Width, Tab, Ahead);
  else
    RemapRow<1>(Row, Width, Tab, Ahead);
}

bool AutoLevelAvx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return Has;
}
