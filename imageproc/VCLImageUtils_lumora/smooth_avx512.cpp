// The directional smoothing's row kernels thirty-two pixels at a time
// (AVX-512 BW + VBMI, chosen at run time). The running sums, the line choice
// and the rounding are those of the narrower forms (smooth_kernel.h gives the
// arithmetic), on the same exact 16-bit integers, so all forms give the
// same bytes. What differs is how the work is laid out:
// - the row sum of 2b + 1 bytes comes from sums of four: one "double block"
//   sum of absolute differences against zero gives, for 32 positions m at
//   once, P[m] + P[m + 1] + P[m + 2] + P[m + 3] of a row P, and a second one
//   the four after them; 9 = 4 + 4 + 1, 7 = 4 + 4 - 1, 5 = 4 + 1;
// - the line choice is a tournament of two pairs, each won by the strictly
//   nearer line and on a tie by the higher-numbered one, which is the
//   nearest line with ties going to the higher number;
// - rows are split into channel planes and put back together by byte
//   permutes, and the finished row goes straight to its destination.

// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "imageproc/VCLImageUtils_lumora/smooth_rows.h"

#define LM_SMOOTH512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2")))

namespace {

using V = __m512i;

// 32 bytes widened to 16 bits.
LM_SMOOTH512 inline V Widen(const uint8_t* P) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)));
}
LM_SMOOTH512 inline V Load(const uint16_t* P) { return _mm512_loadu_si512(P); }
LM_SMOOTH512 inline void Store(uint16_t* P, V A) { _mm512_storeu_si512(P, A); }
LM_SMOOTH512 inline V Add(V A, V B) { return _mm512_add_epi16(A, B); }
LM_SMOOTH512 inline V Sub(V A, V B) { return _mm512_sub_epi16(A, B); }

// Masks of the lowest N of 64 bytes (N <= 64).
LM_SMOOTH512 inline __mmask64 FirstBytes(int32_t N) {
  return N >= 64 ? ~__mmask64{0} : (__mmask64{1} << N) - 1;
}

// The 2b + 1 bytes centred on each of the 32 positions from Centre: sums of
// four from the double block sums (see the top of the file). The 64 bytes
// loaded from Centre - b are spread so that 128-bit lane i holds bytes
// 8i .. 8i + 15, as the instruction takes its quadruplets within lanes.
template <int B>
LM_SMOOTH512 inline V RowSum(const uint8_t* Centre) {
  const uint8_t* P = Centre - B;
  const V Spread = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 1, 1, 2, 2, 3, 3, 4), _mm512_loadu_si512(P));
  const V Zero = _mm512_setzero_si512();
  const V First = _mm512_dbsad_epu8(Zero, Spread, 0x94);  // P[m .. m + 3]
  if (B == 2) return Add(First, Widen(P + 4));
  const V Second = _mm512_dbsad_epu8(Zero, Spread, 0xE9);  // P[m + 4 .. m + 7]
  if (B == 4) return Add(Add(First, Second), Widen(P + 8));
  return Sub(Add(First, Second), Widen(P + 7));
}

// Byte positions of the interleaved row in the planes: k -> plane k mod 3,
// pixel k div 3, as indexes into (blue | green) and red.
struct TPermutes {
  alignas(64) uint8_t Out[2][64];     // out bytes 0..63 and 64..127 (64..95 used)
  alignas(64) uint8_t BlueGreen[64];  // in bytes of blue 0..31, then green 0..31
  alignas(64) uint8_t Red[64];        // in bytes of red 0..31 (then unused)
  constexpr TPermutes() : Out{}, BlueGreen{}, Red{} {
    for (int32_t K = 0; K < 128; ++K) {
      const int32_t P = K / 3 % 32, C = K % 3;
      Out[K / 64][K % 64] = static_cast<uint8_t>(C == 0 ? P : C == 1 ? 32 + P : 64 + P);
    }
    for (int32_t K = 0; K < 64; ++K) {
      BlueGreen[K] = static_cast<uint8_t>(K < 32 ? 3 * K : 3 * (K - 32) + 1);
      Red[K] = static_cast<uint8_t>(3 * (K % 32) + 2);
    }
  }
};
constexpr TPermutes Permutes{};

// B a constant so that the row sum unrolls; Mask: the unsharp mask of
// strength R.Strength rather than the smoothed row (its constants stay out
// of the registers when not needed); Update: the running sums move on from
// the row above (false for row 0, whose sums the caller has set up).
template <int B, bool Mask, bool Update>
LM_SMOOTH512 void RowKernelOf(const TSmoothRow& R) {
  constexpr int32_t L = 2 * B + 1;
  const int32_t W = R.Width;
  const V LineLength = _mm512_set1_epi16(L);
  const V MeanBias = _mm512_set1_epi16(B);
  const V MeanMagic = _mm512_set1_epi16(static_cast<int16_t>(65536 / L + 1));
  const int32_t A = R.Strength;
  const V Twice = _mm512_set1_epi16(static_cast<int16_t>(2 * A)), Five = _mm512_set1_epi16(5),
          Tenth = _mm512_set1_epi16(6554), Shift = _mm512_set1_epi16(static_cast<int16_t>(51 * A)),
          Offset = _mm512_set1_epi16(255), Zero = _mm512_setzero_si512();
  const V OutLow = _mm512_load_si512(Permutes.Out[0]), OutHigh = _mm512_load_si512(Permutes.Out[1]);
  // Channel C of each array lies C strides after channel 0 (smooth_rows.h).
  const ptrdiff_t Ps = R.New[1] - R.New[0], Ss = R.Col[1] - R.Col[0];
  const uint8_t* New = R.New[0];
  const uint8_t* Old = R.Old[0];
  const uint8_t* Cen = R.Centre[0];
  uint16_t* Col = R.Col[0];
  const uint16_t* D1Old = R.D1Old[0];
  uint16_t* D1New = R.D1New[0];
  const uint16_t* D2Old = R.D2Old[0];
  uint16_t* D2New = R.D2New[0];
  uint8_t* const Out = R.Out;
  const uint8_t* const Ahead = R.Ahead;
  for (int32_t X = 0; X < W; X += 32) {
    if (Ahead) {
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + 3 * X), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(Ahead + 3 * X + 64), _MM_HINT_T0);
    }
    // [channel][line]: top-left diagonal, row, top-right diagonal, column.
    V Sum[3][4], Centre[3];
    for (int32_t C = 0; C < 3; ++C) {
      const ptrdiff_t P = C * Ps + X, S = C * Ss + X;
      V Column, Diag1, Diag2;
      if constexpr (Update) {
        Column = Add(Load(Col + S), Sub(Widen(New + P), Widen(Old + P)));
        Diag1 = Add(Load(D1Old + S - 1), Sub(Widen(New + P + B), Widen(Old + P - 1 - B)));
        Diag2 = Add(Load(D2Old + S + 1), Sub(Widen(New + P - B), Widen(Old + P + 1 + B)));
        Store(Col + S, Column);
        Store(D1New + S, Diag1);
        Store(D2New + S, Diag2);
      } else {
        Column = Load(Col + S);
        Diag1 = Load(D1New + S);
        Diag2 = Load(D2New + S);
      }
      Sum[C][0] = Diag1;
      Sum[C][1] = RowSum<B>(Cen + P);
      Sum[C][2] = Diag2;
      Sum[C][3] = Column;
      Centre[C] = Widen(Cen + P);
    }
    const V Ref = _mm512_mullo_epi16(Add(Add(Centre[0], Centre[1]), Centre[2]), LineLength);
    V Dist[4];
    for (int32_t I = 0; I < 4; ++I) Dist[I] = _mm512_abs_epi16(Sub(Ref, Add(Add(Sum[0][I], Sum[1][I]), Sum[2][I])));
    // Column against top-right diagonal, row against top-left diagonal, then
    // the two winners; the lower-numbered line wins only when strictly nearer.
    const __mmask32 Take2 = _mm512_cmplt_epu16_mask(Dist[2], Dist[3]);
    const __mmask32 Take0 = _mm512_cmplt_epu16_mask(Dist[0], Dist[1]);
    const V Near32 = _mm512_min_epu16(Dist[2], Dist[3]), Near10 = _mm512_min_epu16(Dist[0], Dist[1]);
    const __mmask32 Take10 = _mm512_cmplt_epu16_mask(Near10, Near32);
    __m256i Bytes[3];
    for (int32_t C = 0; C < 3; ++C) {
      const V Win32 = _mm512_mask_blend_epi16(Take2, Sum[C][3], Sum[C][2]);
      const V Win10 = _mm512_mask_blend_epi16(Take0, Sum[C][1], Sum[C][0]);
      V S = _mm512_mulhi_epu16(Add(_mm512_mask_blend_epi16(Take10, Win32, Win10), MeanBias), MeanMagic);
      if constexpr (Mask) {
        const V D = Add(Sub(Centre[C], S), Offset);  // d' = v - s + 255
        const V Round = Sub(_mm512_mulhi_epu16(Add(_mm512_mullo_epi16(D, Twice), Five), Tenth), Shift);
        S = _mm512_max_epi16(Add(Centre[C], Round), Zero);  // then saturated to 255 by the pack
      }
      Bytes[C] = _mm512_cvtusepi16_epi8(S);
    }
    const V BlueGreen = _mm512_inserti64x4(_mm512_castsi256_si512(Bytes[0]), Bytes[1], 1);
    const V Red = _mm512_castsi256_si512(Bytes[2]);
    const V Low = _mm512_permutex2var_epi8(BlueGreen, OutLow, Red);
    const V High = _mm512_permutex2var_epi8(BlueGreen, OutHigh, Red);
    const int32_t Values = 3 * (W - X);  // bytes of this row from 3X on
    if (Values >= 96) {
      _mm512_storeu_si512(Out + 3 * X, Low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + 3 * X + 64), _mm512_castsi512_si256(High));
    } else {
      _mm512_mask_storeu_epi8(Out + 3 * X, FirstBytes(Values), Low);
      if (Values > 64) _mm512_mask_storeu_epi8(Out + 3 * X + 64, FirstBytes(Values - 64), High);
    }
  }
}

template <int B>
LM_SMOOTH512 void RowKernelOf(const TSmoothRow& R) {
  if (R.Strength != 0) {
    if (R.Update)
      RowKernelOf<B, true, true>(R);
    else
      RowKernelOf<B, true, false>(R);
  } else {
    if (R.Update)
      RowKernelOf<B, false, true>(R);
    else
      RowKernelOf<B, false, false>(R);
  }
}

}  // namespace

LM_SMOOTH512 void SmoothConvertAvx512(const uint8_t* Row, int32_t Width, int32_t Half, uint8_t* const* Planes) {
  const V BlueGreen = _mm512_load_si512(Permutes.BlueGreen), Red = _mm512_load_si512(Permutes.Red);
  for (int32_t X = 0; X < Width; X += 32) {
    const int32_t Values = 3 * (Width - X);
    // Only the row's own bytes are read: its end may be the picture's.
    const V In0 = _mm512_maskz_loadu_epi8(FirstBytes(Values), Row + 3 * X);
    const V In1 = Values > 64 ? _mm512_maskz_loadu_epi8(FirstBytes(Values - 64), Row + 3 * X + 64) : In0;
    const V Bg = _mm512_permutex2var_epi8(In0, BlueGreen, In1);
    const V Rd = _mm512_permutex2var_epi8(In0, Red, In1);
    // The planes have room for 32 more entries past the row and its padding.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Planes[0] + X), _mm512_castsi512_si256(Bg));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Planes[1] + X), _mm512_extracti64x4_epi64(Bg, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Planes[2] + X), _mm512_castsi512_si256(Rd));
  }
  // The column clamp: b + 1 copies of the edge pixels on each side (written
  // after the vectors, whose last one runs past the row).
  const uint8_t* Last = Row + 3 * (Width - 1);
  for (int32_t I = 1; I <= Half + 1; ++I)
    for (int32_t C = 0; C < 3; ++C) {
      Planes[C][-I] = Row[C];
      Planes[C][Width - 1 + I] = Last[C];
    }
}

LM_SMOOTH512 void SmoothRowAvx512(const TSmoothRow& R) {
  switch (R.Half) {
    case 2:
      RowKernelOf<2>(R);
      break;
    case 3:
      RowKernelOf<3>(R);
      break;
    default:
      RowKernelOf<4>(R);
      break;
  }
}

bool SmoothAvx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return Has;
}
