// The AVX-512 row forms of the tone and colour routines (F, BW and DQ,
// chosen at run time), sixteen pixels a step, giving the same bytes as the
// plain forms. Masked loads and stores cover the last, shorter step, so
// these forms take whole rows.
//
// A step loads its 48 bytes, moves each group of four pixels (12 bytes) to
// the bottom of a 128-bit lane, spreads blue, green and red into 32-bit
// lanes, forms the new channels and the pass mask, and packs the pixels
// back into 48 bytes. The arithmetic and its exactness are those of the
// AVX2 forms (tone_rows.h); only the width differs.
#if defined(__GNUC__) && !defined(__clang__)
// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which its flow analysis reports as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <type_traits>

#include "imageproc/VCLImageUtils_lumora/tone_rows.h"

#define LM_TONE_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx2,bmi2")))
// The per-step operations, inlined into the row loop so that the lanes stay
// in registers.
#define LM_TONE_AVX512_STEP __attribute__((target("avx512f,avx512bw,avx512dq,avx2,bmi2"), always_inline))

namespace {

struct TLanes {
  __m512i C[3];  // blue, green, red
};

LM_TONE_AVX512 inline __m512i Const32(int32_t V) { return _mm512_set1_epi32(V); }

LM_TONE_AVX512 inline __m512i EachLane(int8_t B0, int8_t B1, int8_t B2, int8_t B3, int8_t B4, int8_t B5, int8_t B6,
                                       int8_t B7, int8_t B8, int8_t B9, int8_t B10, int8_t B11, int8_t B12,
                                       int8_t B13, int8_t B14, int8_t B15) {
  return _mm512_broadcast_i32x4(_mm_setr_epi8(B0, B1, B2, B3, B4, B5, B6, B7, B8, B9, B10, B11, B12, B13, B14, B15));
}

// The byte mask of the first N pixels (N <= 16) of a step.
LM_TONE_AVX512 inline __mmask64 StepBytes(int32_t N) {
  return N >= 16 ? _cvtu64_mask64(0xFFFFFFFFFFFFull) : _cvtu64_mask64((1ull << (3 * N)) - 1);
}

// The N pixels (N <= 16) at P into bytes 0 .. 3N - 1. A whole step reads
// exactly its 48 bytes with plain loads: a masked access spans 64 bytes of
// addresses, and a load overlapping an earlier masked store cannot take its
// bytes from the store but waits for it to reach the cache.
LM_TONE_AVX512 inline __m512i LoadStep(const uint8_t* P, int32_t N) {
  if (N < 16) return _mm512_maskz_loadu_epi8(StepBytes(N), P);
  const __m256i Low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
  const __m128i High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 32));
  return _mm512_inserti32x4(_mm512_castsi256_si512(Low), High, 2);
}

// Bytes 0 .. 3N - 1 of V to the N pixels at P, likewise.
LM_TONE_AVX512 inline void StoreStep(uint8_t* P, int32_t N, __m512i V) {
  if (N < 16) {
    _mm512_mask_storeu_epi8(P, StepBytes(N), V);
    return;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), _mm512_castsi512_si256(V));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(P + 32), _mm512_extracti32x4_epi32(V, 2));
}

// Each pixel's bit of a 16-pixel mask spread over its three bytes.
LM_TONE_AVX512 inline __mmask64 PixelBytes(__mmask16 Pixels) {
  return _cvtu64_mask64(_pdep_u64(_cvtmask16_u32(Pixels), 0x249249249249ull) * 7);
}

LM_TONE_AVX512 inline __m512i Spread(__m512i Loaded) {
  return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12), Loaded);
}

LM_TONE_AVX512 inline TLanes Channels(__m512i Spreaded) {
  TLanes In;
  In.C[0] = _mm512_shuffle_epi8(Spreaded, EachLane(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1));
  In.C[1] = _mm512_shuffle_epi8(Spreaded, EachLane(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1));
  In.C[2] = _mm512_shuffle_epi8(Spreaded, EachLane(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
  return In;
}

// Which of the 16 pixels pass: the sum interval and, for Dom >= 0, the
// dominant channel (ties pass).
template <int32_t Dom>
LM_TONE_AVX512 inline __mmask16 Passing(const TLanes& In, const TTonePass& Pass, __mmask16 Present) {
  const __m512i Sum = _mm512_add_epi32(_mm512_add_epi32(In.C[0], In.C[1]), In.C[2]);
  __mmask16 Passes = _mm512_mask_cmpge_epi32_mask(Present, Sum, Const32(Pass.SumLo));
  Passes = _mm512_mask_cmple_epi32_mask(Passes, Sum, Const32(Pass.SumHi));
  if constexpr (Dom >= 0) {
    constexpr int32_t Other1 = Dom == 0 ? 1 : 0, Other2 = Dom == 2 ? 1 : 2;
    Passes = _mm512_mask_cmpge_epi32_mask(Passes, In.C[Dom], In.C[Other1]);
    Passes = _mm512_mask_cmpge_epi32_mask(Passes, In.C[Dom], In.C[Other2]);
  }
  return Passes;
}

// Runs Op over a row, 16 pixels a step. Op(In, Out) forms the new channels
// (0 .. 255 each) and returns the pixels whose vector result is not certain;
// those are written back as loaded and handed to Op.Redo(Pixel).
template <int32_t Dom, class TOp>
struct TRowRunner {
  const TTonePass& Pass;
  const TOp& Op;

  // The first half of a step: the loaded pixels, their channels and the
  // new ones.
  struct TStep {
    __m512i Loaded, Wide;
    __mmask16 Passes, Redo;
    TLanes Out;
  };

  LM_TONE_AVX512_STEP inline void Begin(TStep& S, const uint8_t* P, int32_t N) const {
    S.Loaded = LoadStep(P, N);
    S.Wide = Spread(S.Loaded);
    const TLanes In = Channels(S.Wide);
    S.Passes = Passing<Dom>(In, Pass, _cvtu32_mask16((1u << N) - 1));
    S.Redo = _kand_mask16(Op(In, S.Out), S.Passes);
  }

  LM_TONE_AVX512_STEP inline void End(const TStep& S, uint8_t* P, int32_t N) const {
    const __m512i Pack = EachLane(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m512i Join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
    const __m512i New = _mm512_or_si512(_mm512_or_si512(S.Out.C[0], _mm512_slli_epi32(S.Out.C[1], 8)),
                                        _mm512_slli_epi32(S.Out.C[2], 16));
    const __m512i Result = _mm512_permutexvar_epi32(Join, _mm512_shuffle_epi8(New, Pack));
    StoreStep(P, N, _mm512_mask_blend_epi8(PixelBytes(S.Passes), S.Loaded, Result));
    uint32_t Lanes = _cvtmask16_u32(S.Redo);
    if (Lanes != 0) {
      alignas(64) uint32_t Original[16];
      _mm512_store_si512(Original, _mm512_shuffle_epi8(S.Wide, EachLane(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)));
      while (Lanes != 0) {
        const int32_t I = __builtin_ctz(Lanes);
        Lanes &= Lanes - 1;
        uint8_t* Q = P + 3 * I;
        Q[0] = static_cast<uint8_t>(Original[I]);
        Q[1] = static_cast<uint8_t>(Original[I] >> 8);
        Q[2] = static_cast<uint8_t>(Original[I] >> 16);
        Op.Redo(Q);
      }
    }
  }

  // Two steps at a time where the row allows, their work interleaved: one
  // step's chain of dependent operations is long, and two independent ones
  // keep the processor busy.
  LM_TONE_AVX512 void Run(uint8_t* Row, int32_t Width) const {
    int32_t X = 0;
    for (; X + 32 <= Width; X += 32) {
      uint8_t* P = Row + 3 * static_cast<int64_t>(X);
      TStep A, B;
      Begin(A, P, 16);
      Begin(B, P + 48, 16);
      End(A, P, 16);
      End(B, P + 48, 16);
    }
    for (; X < Width; X += 16) {
      uint8_t* P = Row + 3 * static_cast<int64_t>(X);
      const int32_t N = Width - X < 16 ? Width - X : 16;
      TStep A;
      Begin(A, P, N);
      End(A, P, N);
    }
  }
};

template <int32_t Dom, class TOp>
LM_TONE_AVX512 inline void RunRowFor(uint8_t* Row, int32_t Width, const TTonePass& Pass, const TOp& Op) {
  TRowRunner<Dom, TOp>{Pass, Op}.Run(Row, Width);
}

// Fn(std::integral_constant<int32_t, Dom>) with the pass's dominant channel
// fixed at compile time.
template <class TFn>
inline void WithDominant(int32_t Dominant, const TFn& Fn) {
  switch (Dominant) {
    case 0:
      Fn(std::integral_constant<int32_t, 0>());
      break;
    case 1:
      Fn(std::integral_constant<int32_t, 1>());
      break;
    case 2:
      Fn(std::integral_constant<int32_t, 2>());
      break;
    default:
      Fn(std::integral_constant<int32_t, -1>());
      break;
  }
}

template <class TOp>
inline int32_t RunRow(uint8_t* Row, int32_t Width, const TTonePass& Pass, const TOp& Op) {
  WithDominant(Pass.Dominant, [&](auto Dom) { RunRowFor<Dom.value>(Row, Width, Pass, Op); });
  return Width;
}

// ---- channel tables ----
//
// A byte table of 256 entries as sixteen 16-entry pieces, one per high
// nibble: each byte is looked up in every piece by its low nibble, and kept
// from the piece of its own high nibble.

struct TByteLookup {
  __m512i Piece[16];
  LM_TONE_AVX512 explicit TByteLookup(const uint8_t* Table) {
    for (int32_t H = 0; H < 16; ++H)
      Piece[H] = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Table + 16 * H)));
  }
  LM_TONE_AVX512_STEP inline __m512i operator()(__m512i V) const {
    const __m512i Low = _mm512_and_si512(V, _mm512_set1_epi8(0x0F));
    const __m512i High = _mm512_and_si512(_mm512_srli_epi16(V, 4), _mm512_set1_epi8(0x0F));
    __m512i R = _mm512_setzero_si512();
#pragma GCC unroll 16
    for (int32_t H = 0; H < 16; ++H)
      R = _mm512_mask_shuffle_epi8(R, _mm512_cmpeq_epi8_mask(High, _mm512_set1_epi8(static_cast<char>(H))), Piece[H],
                                   Low);
    return R;
  }
};

template <int32_t Dom>
LM_TONE_AVX512 void TableRowFor(uint8_t* Row, int32_t Width, const TTonePass& Pass, const TByteLookup& Lookup) {
  for (int32_t X = 0; X < Width; X += 16) {
    uint8_t* P = Row + 3 * static_cast<int64_t>(X);
    const int32_t N = Width - X < 16 ? Width - X : 16;
    const __m512i V = LoadStep(P, N);
    const __mmask16 Passes = Passing<Dom>(Channels(Spread(V)), Pass, _cvtu32_mask16((1u << N) - 1));
    StoreStep(P, N, _mm512_mask_blend_epi8(PixelBytes(Passes), V, Lookup(V)));
  }
}

// ---- matrix saturation (bound: tone_avx2.cpp) ----

struct TSaturationOp {
  const TSaturationPlan* Plan;
  LM_TONE_AVX512_STEP inline __mmask16 operator()(const TLanes& In, TLanes& Out) const {
    const __m512i W = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_madd_epi16(In.C[0], Const32(820)), _mm512_madd_epi16(In.C[1], Const32(6094))),
        _mm512_madd_epi16(In.C[2], Const32(3086)));
    const __m512 M = _mm512_set1_ps(Plan->M);
    const __m512 Limit = _mm512_set1_ps(0.5f - 0x1p-13f);
    __mmask16 Unsure = 0;
#pragma GCC unroll 3
    for (int32_t C = 0; C < 3; ++C) {
      const __m512i Q = _mm512_sub_epi32(_mm512_madd_epi16(In.C[C], Const32(10000)), W);
      const __m512 F = _mm512_add_ps(_mm512_cvtepi32_ps(In.C[C]), _mm512_mul_ps(_mm512_cvtepi32_ps(Q), M));
      const __m512 Nearest = _mm512_roundscale_ps(F, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      const __m512 Off = _mm512_abs_ps(_mm512_sub_ps(F, Nearest));
      Unsure = _kor_mask16(Unsure, _mm512_cmp_ps_mask(Off, Limit, _CMP_GT_OQ));
      Out.C[C] = _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(Nearest), _mm512_setzero_si512()), Const32(255));
    }
    return Unsure;
  }
  void Redo(uint8_t* Pixel) const { SaturatePixel(Pixel, *Plan); }
};

// ---- lightness (exactness: tone_rows.h) ----

// M x 51 div 2000 = ((51 M) shr 4) div 125 = (x x 33555) shr 22.
LM_TONE_AVX512 inline __m512i EndValue(__m512i M) {
  const __m512i X = _mm512_srli_epi32(_mm512_madd_epi16(M, Const32(51)), 4);
  return _mm512_srli_epi32(_mm512_mulhi_epu16(X, Const32(33555)), 6);
}

struct TLightnessOp {
  double Scale;
  LM_TONE_AVX512_STEP inline __mmask16 operator()(const TLanes& In, TLanes& Out) const {
    const __m512i Max = _mm512_max_epi32(_mm512_max_epi32(In.C[0], In.C[1]), In.C[2]);
    const __m512i Min = _mm512_min_epi32(_mm512_min_epi32(In.C[0], In.C[1]), In.C[2]);
    const __m512i Mid = _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(In.C[0], In.C[1]), In.C[2]),
                                         _mm512_add_epi32(Max, Min));
    const __m512i Sum = _mm512_add_epi32(Max, Min);  // 0 .. 510
    const __m512i Spread = _mm512_sub_epi32(Max, Min);
    const __mmask16 Grey = _mm512_cmpeq_epi32_mask(Spread, _mm512_setzero_si512());
    // L = (257 Sum) x 50 shr 16, at most 99.
    const __m512i L = _mm512_srli_epi32(_mm512_madd_epi16(Sum, Const32(12850)), 16);
    // S = 257 Spread x 100 div (257 Sum, or 131072 - 257 Sum above L 50),
    // capped at 100; 0 for a grey.
    const __m512i Sum16 = _mm512_madd_epi16(Sum, Const32(257));
    __m512i Den = _mm512_mask_sub_epi32(Sum16, _mm512_cmpgt_epi32_mask(L, Const32(50)), Const32(131072), Sum16);
    Den = _mm512_max_epi32(Den, Const32(1));
    const __m512i SNum = _mm512_madd_epi16(Spread, Const32(25700));
    __m512i S = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(SNum), _mm512_cvtepi32_ps(Den)));
    S = _mm512_maskz_min_epi32(_knot_mask16(Grey), S, Const32(100));
    // L' = Trunc(Scale L) capped at 100, exact in double.
    const __m512d Sc = _mm512_set1_pd(Scale);
    const __m256i NewLo = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(L)), Sc));
    const __m256i NewHi = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(L, 1)), Sc));
    const __m512i NL = _mm512_min_epi32(_mm512_inserti64x4(_mm512_castsi256_si512(NewLo), NewHi, 1), Const32(100));
    // M2, M1 and D of HSLToRGB.
    const __m512i Low = _mm512_madd_epi16(NL, _mm512_add_epi32(S, Const32(100)));
    const __m512i High = _mm512_add_epi32(_mm512_madd_epi16(_mm512_sub_epi32(Const32(100), S), NL),
                                          _mm512_madd_epi16(S, Const32(100)));
    const __m512i M2 = _mm512_mask_blend_epi32(_mm512_cmpgt_epi32_mask(NL, Const32(50)), Low, High);
    const __m512i M1 = _mm512_sub_epi32(_mm512_madd_epi16(NL, Const32(200)), M2);
    const __m512i D = _mm512_sub_epi32(M2, M1);
    const __m512i C1 = EndValue(M1), C2 = EndValue(M2);
    // The middle channel's ramp position t = 60 (Mid - Min) div Spread and
    // its value (1020 M1 + 17 D t) div 40000 = (N shr 6) div 625.
    const __m512 Quot = _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_madd_epi16(_mm512_sub_epi32(Mid, Min), Const32(60))),
                                      _mm512_cvtepi32_ps(_mm512_max_epi32(Spread, Const32(1))));
    const __m512i DT = _mm512_madd_epi16(D, _mm512_cvttps_epi32(Quot));
    const __m512i N = _mm512_add_epi32(_mm512_madd_epi16(M1, Const32(1020)), _mm512_add_epi32(_mm512_slli_epi32(DT, 4), DT));
    const __m512i Ramped = _mm512_cvttps_epi32(_mm512_mul_ps(
        _mm512_add_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(N, 6)), _mm512_set1_ps(0.5f)), _mm512_set1_ps(1.0f / 625.0f)));
#pragma GCC unroll 3
    for (int32_t C = 0; C < 3; ++C) {
      __m512i V = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(In.C[C], Min), Ramped, C1);
      Out.C[C] = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(In.C[C], Max), V, C2);
    }
    return 0;
  }
  void Redo(uint8_t*) const {}
};

// ---- channel swaps ----

template <int32_t A, int32_t B>
struct TSwapOp {
  LM_TONE_AVX512_STEP inline __mmask16 operator()(const TLanes& In, TLanes& Out) const {
    Out = In;
    Out.C[A] = In.C[B];
    Out.C[B] = In.C[A];
    return 0;
  }
  void Redo(uint8_t*) const {}
};

}  // namespace

LM_TONE_AVX512 int32_t ToneTableRowAvx512(uint8_t* Row, int32_t Width, const TTonePass& Pass, const uint8_t* Table) {
  const TByteLookup Lookup(Table);
  if (Pass.SumLo <= 0 && Pass.SumHi >= 765 && Pass.Dominant < 0) {
    // Every pixel: the bytes in runs of 64, whatever pixel they belong to.
    const int64_t Count = 3 * static_cast<int64_t>(Width);
    int64_t I = 0;
    for (; I + 64 <= Count; I += 64)
      _mm512_storeu_si512(Row + I, Lookup(_mm512_loadu_si512(Row + I)));
    if (I < Count) {
      const __mmask64 Bytes = _cvtu64_mask64((1ull << (Count - I)) - 1);
      _mm512_mask_storeu_epi8(Row + I, Bytes, Lookup(_mm512_maskz_loadu_epi8(Bytes, Row + I)));
    }
    return Width;
  }
  WithDominant(Pass.Dominant, [&](auto Dom) { TableRowFor<Dom.value>(Row, Width, Pass, Lookup); });
  return Width;
}

LM_TONE_AVX512 int32_t SaturationRowAvx512(uint8_t* Row, int32_t Width, const TTonePass& Pass,
                                           const TSaturationPlan& Plan) {
  return RunRow(Row, Width, Pass, TSaturationOp{&Plan});
}

LM_TONE_AVX512 int32_t LightnessRowAvx512(uint8_t* Row, int32_t Width, const TTonePass& Pass, double Scale) {
  return RunRow(Row, Width, Pass, TLightnessOp{Scale});
}

LM_TONE_AVX512 int32_t SwapRowAvx512(uint8_t* Row, int32_t Width, const TTonePass& Pass, int32_t A, int32_t B) {
  if (A == 2 && B == 1) return RunRow(Row, Width, Pass, TSwapOp<2, 1>{});
  if (A == 2 && B == 0) return RunRow(Row, Width, Pass, TSwapOp<2, 0>{});
  if (A == 1 && B == 0) return RunRow(Row, Width, Pass, TSwapOp<1, 0>{});
  return 0;
}
