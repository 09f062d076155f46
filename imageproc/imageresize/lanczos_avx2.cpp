// The AVX2 pixel loop of the Lanczos-3 resampler, compiled for AVX2 in this
// file alone and run only when the processor has it. It gives the bytes of
// the baseline loop (lanczos.cpp), eight target columns at a time:
//
// 1. Weights, one column per lane of single-precision vectors, 32 columns
//    at a time: w(i, j) = wx(i) wy(j), their running sum S (rows first,
//    within a row columns, from 0), then w(i, j) / S. Each is the same
//    single operation on the same singles as in the baseline, so the lanes
//    hold the same values. Where the columns fall into few weight classes
//    (see TLanczosColumns) this is done once a row per class, and each
//    group of eight columns takes the weights of its pattern of classes.
// 2. Channel sums, one pixel per vector of doubles (blue, green, red,
//    spare), eight pixels side by side: per row tap the six products added
//    to the single sum in double, the result stored back as single, and at
//    the end the bound form of resample_rows.h. A pixel whose bound leaves
//    any channel's byte in doubt (values near a half level, ties among them)
//    takes the interval form, as the baseline does, and one still in doubt
//    the rule's own extended sums (LanczosExactPixel).
#include <cmath>
#include <cstdint>

#include <immintrin.h>

#include "imageproc/imageresize/avx2_pixels.h"
#include "imageproc/imageresize/resample_rows.h"

namespace resample_internal {

namespace {

using avx2::StorePixel;
using avx2::TByteRows;
using avx2::TDoubleRows;

// Eight columns a group; the weights of a block of four groups are formed
// together, so four running sums S (a chain of 36 dependent additions each)
// proceed side by side.
constexpr int GroupsPerBlock = LanczosColumnBlock / 8;

// The weights of one group of eight target columns.
struct alignas(32) TGroupWeights {
  double Weight[36][8];  // w(i, j) / S, entry 6j + i, lane = column
  double Fixed[8];       // LanczosFixedDeviation of the column's weights
};

// The weights of the 32 columns (or weight classes) from X0 of a tap-by-tap
// table ByTap (entry i x Stride + x).
LM_AVX2 void BlockWeights(const float* ByTap, int32_t Stride, int32_t X0, const float* Wy, TGroupWeights* G) {
  __m256 Wt[GroupsPerBlock][36];
  __m256 S[GroupsPerBlock];
  for (int B = 0; B < GroupsPerBlock; ++B) S[B] = _mm256_setzero_ps();
  for (int J = 0; J < 6; ++J) {
    const __m256 WyB = _mm256_set1_ps(Wy[J]);
    for (int I = 0; I < 6; ++I)
      for (int B = 0; B < GroupsPerBlock; ++B) {
        const __m256 Wx = _mm256_loadu_ps(&ByTap[static_cast<size_t>(I) * Stride + X0 + 8 * B]);
        Wt[B][6 * J + I] = _mm256_mul_ps(Wx, WyB);
        S[B] = _mm256_add_ps(S[B], Wt[B][6 * J + I]);
      }
  }
  const __m256 Magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  for (int B = 0; B < GroupsPerBlock; ++B) {
    __m256 Abs = _mm256_setzero_ps();
    for (int K = 0; K < 36; ++K) {
      const __m256 Q = _mm256_div_ps(Wt[B][K], S[B]);
      _mm256_store_pd(G[B].Weight[K], _mm256_cvtps_pd(_mm256_castps256_ps128(Q)));
      _mm256_store_pd(G[B].Weight[K] + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(Q, 1)));
      Abs = _mm256_add_ps(Abs, _mm256_and_ps(Q, Magnitude));
    }
    alignas(32) float AbsLanes[8];
    _mm256_store_ps(AbsLanes, Abs);
    for (int K = 0; K < 8; ++K) G[B].Fixed[K] = LanczosFixedDeviation(AbsLanes[K]);
  }
}

// A tap's pixel: converted rows are addressed by the byte offsets of the
// column table, byte rows by the column indices.
struct TConvertedTaps {
  TDoubleRows<6> Rows;
  const int64_t* Keys;
  LM_AVX2 __m256d Load(int J, int64_t Key) const {
    return _mm256_loadu_pd(reinterpret_cast<const double*>(reinterpret_cast<const char*>(Rows.R[J]) + Key));
  }
};
struct TByteTaps {
  TByteRows<6> Rows;
  const int32_t* Keys;
  LM_AVX2 __m256d Load(int J, int32_t Key) const { return Rows.Load(J, Key); }
};

// The bytes of the three channels of Low and High (limited as StorePixel
// limits them): whether they agree.
LM_AVX2 inline bool SameBytes(__m256d Low, __m256d High) {
  const __m128i L = avx2::RoundedChannels(Low), H = avx2::RoundedChannels(High);
  const __m128i LowBytes = _mm_packus_epi16(_mm_packs_epi32(L, L), L);
  const __m128i HighBytes = _mm_packus_epi16(_mm_packs_epi32(H, H), H);
  // The spare lane carries no channel.
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(LowBytes, HighBytes)) & 7) == 7;
}

// The interval form of N pixels of a group side by side, Ks their places
// in the group: each pixel whose last intervals give one byte per channel
// is stored; the others are left to the rule's extended sums.
template <int N, typename TTaps>
LM_AVX2 void IntervalPixels(const TTaps& Taps, const uint8_t* const* ByteRows, const TLanczosColumns& Columns,
                            int32_t X0, const int* Ks, const TGroupWeights& G, uint8_t* Out) {
  const __m256d Magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  __m256d Lo[N], Hi[N];
  for (int P = 0; P < N; ++P) Lo[P] = Hi[P] = _mm256_setzero_pd();
  for (int J = 0; J < 6; ++J)
    for (int P = 0; P < N; ++P) {
      const int K = Ks[P];
      const auto* Key = Taps.Keys + static_cast<size_t>(X0 + K) * 6;
      double Abs = 0;
      for (int I = 0; I < 6; ++I) Abs += std::fabs(G.Weight[6 * J + I][K]);
      __m256d Acc = Lo[P];
      for (int I = 0; I < 6; ++I)
        Acc = _mm256_add_pd(Acc, _mm256_mul_pd(Taps.Load(J, Key[I]), _mm256_broadcast_sd(&G.Weight[6 * J + I][K])));
      const __m256d D = _mm256_sub_pd(Hi[P], Lo[P]);
      const __m256d Inner = _mm256_add_pd(_mm256_add_pd(_mm256_and_pd(Lo[P], Magnitude), _mm256_set1_pd(255 * Abs)),
                                          _mm256_add_pd(D, D));
      const __m256d R = _mm256_add_pd(D, _mm256_mul_pd(Inner, _mm256_set1_pd(0x1p-49)));
      Lo[P] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(Acc, R)));
      Hi[P] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(Acc, R)));
    }
  for (int P = 0; P < N; ++P) {
    const int K = Ks[P];
    uint8_t* Pixel = Out + 3 * static_cast<size_t>(X0 + K);
    if (SameBytes(Lo[P], Hi[P])) {
      StorePixel(Lo[P], Pixel);
      continue;
    }
    float Wt[6][6];
    for (int J = 0; J < 6; ++J)
      for (int I = 0; I < 6; ++I) Wt[J][I] = static_cast<float>(G.Weight[6 * J + I][K]);
    LanczosExactPixel(ByteRows, &Columns.Index[static_cast<size_t>(X0 + K) * 6], Wt, Pixel);
  }
}

// The bound form for N pixels (K0 .. K0 + N - 1 of a group at X0) side by
// side: per row tap the six products added to the single sum in double and
// the sum rounded to single, the magnitudes of the row sums added up. Each
// pixel's sums form a chain of dependent operations through the six row
// taps; the N chains proceed together for the out-of-order core. Paired:
// pixels 2m and 2m + 1 read the same source columns (as neighbours do when
// the picture grows), so each tap's pixel is loaded once for both. The
// pixels whose bound leaves a byte in doubt are added to Doubtful (their
// places in the group), the others stored.
template <int N, bool Paired, typename TTaps>
LM_AVX2 void BoundPixels(const TTaps& Taps, int32_t X0, int K0, const TGroupWeights& G, uint8_t* Out, int* Doubtful,
                         int& DoubtfulCount) {
  const __m256d Magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const size_t First = static_cast<size_t>(X0 + K0) * 6;
  __m256d S[N], SumY[N];
  for (int K = 0; K < N; ++K) S[K] = SumY[K] = _mm256_setzero_pd();
  for (int J = 0; J < 6; ++J) {
    if (Paired) {
      for (int K = 0; K < N; K += 2) {
        const auto* Key = Taps.Keys + First + 6 * K;
        __m256d A = S[K], B = S[K + 1];
        for (int I = 0; I < 6; ++I) {
          const __m256d P = Taps.Load(J, Key[I]);
          A = _mm256_add_pd(A, _mm256_mul_pd(P, _mm256_broadcast_sd(&G.Weight[6 * J + I][K0 + K])));
          B = _mm256_add_pd(B, _mm256_mul_pd(P, _mm256_broadcast_sd(&G.Weight[6 * J + I][K0 + K + 1])));
        }
        SumY[K] = _mm256_add_pd(SumY[K], _mm256_and_pd(A, Magnitude));
        SumY[K + 1] = _mm256_add_pd(SumY[K + 1], _mm256_and_pd(B, Magnitude));
        S[K] = _mm256_cvtps_pd(_mm256_cvtpd_ps(A));
        S[K + 1] = _mm256_cvtps_pd(_mm256_cvtpd_ps(B));
      }
      continue;
    }
    for (int K = 0; K < N; ++K) {
      const auto* Key = Taps.Keys + First + 6 * K;
      __m256d Acc = S[K];
      for (int I = 0; I < 6; ++I)
        Acc = _mm256_add_pd(Acc, _mm256_mul_pd(Taps.Load(J, Key[I]), _mm256_broadcast_sd(&G.Weight[6 * J + I][K0 + K])));
      SumY[K] = _mm256_add_pd(SumY[K], _mm256_and_pd(Acc, Magnitude));
      S[K] = _mm256_cvtps_pd(_mm256_cvtpd_ps(Acc));
    }
  }
  for (int K = 0; K < N; ++K) {
    const __m256d D =
        _mm256_add_pd(_mm256_mul_pd(SumY[K], _mm256_set1_pd(0x1p-22)), _mm256_broadcast_sd(&G.Fixed[K0 + K]));
    if (SameBytes(_mm256_sub_pd(S[K], D), _mm256_add_pd(S[K], D)))
      StorePixel(S[K], Out + 3 * static_cast<size_t>(X0 + K0 + K));
    else
      Doubtful[DoubtfulCount++] = K0 + K;
  }
}

template <typename TTaps>
LM_AVX2 void LanczosRow(const TTaps& Taps, const uint8_t* const* ByteRows, const float* Wy,
                        const TLanczosColumns& Columns, int32_t NewWidth, uint8_t* Out) {
  // Groups with one pattern of weight classes share their weights: those
  // are formed once for the row, per class, and laid out per pattern;
  // without patterns, per block of columns.
  TGroupWeights G[GroupsPerBlock];
  TGroupWeights ClassWeights[LanczosMostClasses / 8];
  TGroupWeights PatternWeights[LanczosMostPatterns];
  const bool ByPattern = Columns.PatternCount > 0;
  if (ByPattern) {
    for (int32_t C0 = 0; C0 < Columns.ClassStride; C0 += LanczosColumnBlock)
      BlockWeights(Columns.ClassByTap.data(), Columns.ClassStride, C0, Wy, ClassWeights + C0 / 8);
    for (int32_t P = 0; P < Columns.PatternCount; ++P)
      for (int K = 0; K < 8; ++K) {
        const int32_t Class = Columns.PatternClass[static_cast<size_t>(P) * 8 + K];
        const TGroupWeights& From = ClassWeights[Class / 8];
        for (int E = 0; E < 36; ++E) PatternWeights[P].Weight[E][K] = From.Weight[E][Class % 8];
        PatternWeights[P].Fixed[K] = From.Fixed[Class % 8];
      }
  }
  const uint8_t* SamePair = Columns.SameTaps.data();
  for (int32_t X0 = 0; X0 < NewWidth; X0 += LanczosColumnBlock) {
    if (!ByPattern) BlockWeights(Columns.ByTap.data(), Columns.Stride, X0, Wy, G);
    for (int B = 0; B < GroupsPerBlock; ++B) {
      const int32_t Group = X0 + 8 * B;
      const int Count = NewWidth - Group < 8 ? NewWidth - Group : 8;
      if (Count <= 0) break;
      const TGroupWeights& GW = ByPattern ? PatternWeights[Columns.Pattern[static_cast<size_t>(Group / 8)]] : G[B];
      int Doubtful[8];
      int DoubtfulCount = 0;
      if (Count == 8) {
        if (SamePair[Group + 1] && SamePair[Group + 3] && SamePair[Group + 5] && SamePair[Group + 7])
          BoundPixels<8, true>(Taps, Group, 0, GW, Out, Doubtful, DoubtfulCount);
        else
          BoundPixels<8, false>(Taps, Group, 0, GW, Out, Doubtful, DoubtfulCount);
      } else {
        for (int K = 0; K < Count; ++K) BoundPixels<1, false>(Taps, Group, K, GW, Out, Doubtful, DoubtfulCount);
      }
      int P = 0;
      for (; P + 4 <= DoubtfulCount; P += 4) IntervalPixels<4>(Taps, ByteRows, Columns, Group, Doubtful + P, GW, Out);
      for (; P < DoubtfulCount; ++P) IntervalPixels<1>(Taps, ByteRows, Columns, Group, Doubtful + P, GW, Out);
    }
  }
}

}  // namespace

LM_AVX2 void LanczosRowAVX2(const uint8_t* const* Rows, const double* const* Converted, const float* Wy,
                            const TLanczosColumns& Columns, int32_t NewWidth, uint8_t* Out) {
  if (Converted[0])
    LanczosRow(TConvertedTaps{TDoubleRows<6>(Converted), Columns.Offset.data()}, Rows, Wy, Columns, NewWidth, Out);
  else
    LanczosRow(TByteTaps{TByteRows<6>(Rows, 3 * Columns.SourceWidth), Columns.Index.data()}, Rows, Wy, Columns,
               NewWidth, Out);
}

}  // namespace resample_internal
