// The fast form of the area-averaging shrink, written once over a vector
// width: the SSE2 form (16 rows a block, 16 byte columns a step) in
// intstretchf.cpp and the AVX2 form (32 rows, 32 byte columns) in
// intstretchf_avx2.cpp. Internal to those two files.
//
// An AVX2 vector is two SSE2 vectors side by side: every operation used here
// (unpacking, packing, 16- and 32-bit arithmetic, 64-bit products and
// shifts) works on each 128-bit half alone, so each half computes exactly
// what one SSE2 vector does: the low half for rows 0 .. 15 of a horizontal
// block (byte columns 0 .. 15 of a vertical chunk), the high half for rows
// 16 .. 31 (byte columns 16 .. 31). The bytes are the same in both forms.
//
// A file including this header defines LM_SHRINK_TARGET (the target
// attribute its vector type needs, or nothing) and a policy I with
//   V, Rows, Bytes; Zero, Set1_16, Set1_32, Set1_64, ShiftCount;
//   Unpacklo8/16/32/64, Unpackhi8/16/32/64, Add16, Add32, Sub32, Mullo16,
//   Mulhi16, MulEpu32, Srl64, Srli64by32, Slli64by32, Or, Packs32, Packus16;
//   Load(P), Store(P, v) (Bytes bytes); LoadRows(Rows, r, Offset) (16
//   bytes of row r, and of row r + 16 in the high half); StoreRows(Out, r,
//   Offset, v) (the inverse).
// Everything here has internal linkage, so the two forms never meet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/graphics.h"
#include "viewer/intstretchf.h"

// L and half of a pass of S into D (D >= 1).
struct TShrinkNorm {
  uint64_t L;
  uint64_t Half;
};

// One pass in the fast form: for destination pixel (row) i its last source
// pixel (row) E[i] and the part of it that it covers, F[i]; the first is
// E[i - 1] (0 for i = 0). E[i] is the source's size where the span ends with
// the source, with F[i] 0.
struct TShrinkFastPass {
  int32_t S = 0, D = 0;
  TShrinkNorm Norm{};
  TShrinkReciprocal Recip;
  std::vector<int32_t> E;
  std::vector<uint16_t> F;
};

// Where the fast form reads its source rows: a bitmap's own rows, or the
// rows of a spread, assembled as they are read: Left at x 0 and Right after
// it, both at the top, white below the lower one (the composed spread's
// rows, without composing it).
class TShrinkSource {
 public:
  explicit TShrinkSource(const TBitmap& Picture) : FRight(Picture) {}
  TShrinkSource(const TBitmap& Right, const TBitmap& Left) : FRight(Right), FLeft(&Left) {}
  int32_t Width() const { return FRight.Width() + (FLeft ? FLeft->Width() : 0); }
  int32_t Height() const { return FLeft ? std::max(FRight.Height(), FLeft->Height()) : FRight.Height(); }
  // True when rows are assembled, into scratch rows of Width x 3 bytes.
  bool Assembled() const { return FLeft != nullptr; }
  // Row Y: the picture's own, or assembled into Scratch.
  const uint8_t* Row(int32_t Y, uint8_t* Scratch) const {
    if (!FLeft) return FRight.ScanLine(Y);
    const size_t left = static_cast<size_t>(FLeft->Width()) * 3;
    const size_t right = static_cast<size_t>(FRight.Width()) * 3;
    Part(*FLeft, Y, Scratch, left);
    Part(FRight, Y, Scratch + left, right);
    return Scratch;
  }

 private:
  static void Part(const TBitmap& Page, int32_t Y, uint8_t* To, size_t Bytes) {
    if (Bytes == 0) return;
    if (Y < Page.Height())
      std::memcpy(To, Page.ScanLine(Y), Bytes);
    else
      std::memset(To, 0xFF, Bytes);
  }
  const TBitmap& FRight;
  const TBitmap* FLeft = nullptr;
};

// The operations of a policy that are the same intrinsics at every width
// above SSE2, named by their prefix P (_mm256, _mm512) and the suffix S of
// the whole-vector ones (si256, si512); V is the vector type.
#define LM_SHRINK_WIDE_OPS(P, S)                                                                          \
  LM_SHRINK_TARGET static V Zero() { return P##_setzero_##S(); }                                           \
  LM_SHRINK_TARGET static V Set1_16(uint16_t X) { return P##_set1_epi16(static_cast<short>(X)); }          \
  LM_SHRINK_TARGET static V Set1_32(uint64_t X) { return P##_set1_epi32(static_cast<int>(X)); }            \
  LM_SHRINK_TARGET static Count ShiftCount(uint32_t N) { return _mm_cvtsi32_si128(static_cast<int>(N)); } \
  LM_SHRINK_TARGET static V Unpacklo8(V A, V B) { return P##_unpacklo_epi8(A, B); }                        \
  LM_SHRINK_TARGET static V Unpackhi8(V A, V B) { return P##_unpackhi_epi8(A, B); }                        \
  LM_SHRINK_TARGET static V Unpacklo16(V A, V B) { return P##_unpacklo_epi16(A, B); }                      \
  LM_SHRINK_TARGET static V Unpackhi16(V A, V B) { return P##_unpackhi_epi16(A, B); }                      \
  LM_SHRINK_TARGET static V Unpacklo32(V A, V B) { return P##_unpacklo_epi32(A, B); }                      \
  LM_SHRINK_TARGET static V Unpackhi32(V A, V B) { return P##_unpackhi_epi32(A, B); }                      \
  LM_SHRINK_TARGET static V Unpacklo64(V A, V B) { return P##_unpacklo_epi64(A, B); }                      \
  LM_SHRINK_TARGET static V Unpackhi64(V A, V B) { return P##_unpackhi_epi64(A, B); }                      \
  LM_SHRINK_TARGET static V Add16(V A, V B) { return P##_add_epi16(A, B); }                                \
  LM_SHRINK_TARGET static V Add32(V A, V B) { return P##_add_epi32(A, B); }                                \
  LM_SHRINK_TARGET static V Sub32(V A, V B) { return P##_sub_epi32(A, B); }                                \
  LM_SHRINK_TARGET static V Mullo16(V A, V B) { return P##_mullo_epi16(A, B); }                            \
  LM_SHRINK_TARGET static V Mulhi16(V A, V B) { return P##_mulhi_epu16(A, B); }                            \
  LM_SHRINK_TARGET static V MulEpu32(V A, V B) { return P##_mul_epu32(A, B); }                             \
  LM_SHRINK_TARGET static V Srl64(V A, Count N) { return P##_srl_epi64(A, N); }                            \
  LM_SHRINK_TARGET static V Srli64by32(V A) { return P##_srli_epi64(A, 32); }                              \
  LM_SHRINK_TARGET static V Slli64by32(V A) { return P##_slli_epi64(A, 32); }                              \
  LM_SHRINK_TARGET static V Or(V A, V B) { return P##_or_##S(A, B); }                                      \
  LM_SHRINK_TARGET static V Packs32(V A, V B) { return P##_packs_epi32(A, B); }                            \
  LM_SHRINK_TARGET static V Packus16(V A, V B) { return P##_packus_epi16(A, B); }

namespace {
namespace shrink_kernel {

constexpr int32_t kWindow = 16;  // destination pixels transposed together
constexpr int32_t kPrefetchAhead = 384;  // bytes of a row read ahead of the horizontal pass

// A vector as an element of a growable array, kept as bytes so that the
// array's own code never handles the vector type.
struct alignas(64) TLaneBytes {
  uint8_t B[64];
};

template <class I>
LM_SHRINK_TARGET inline typename I::V* Lanes(std::vector<TLaneBytes>& A) {
  return reinterpret_cast<typename I::V*>(A.data());
}

// Sixteen vectors transposed in place, each 128-bit half alone: V[r] byte c
// becomes V[c] byte r. Four rounds of interleaving, bytes, pairs, quads,
// halves. Here and in the kernels below, the short loops over fixed counts
// are unrolled and the helpers inlined: otherwise every round goes through
// arrays in memory, which costs the passes more than half their time.
template <class I>
LM_SHRINK_TARGET __attribute__((always_inline)) inline void Transpose16(typename I::V* V) {
  typename I::V a[16], b[16];
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) {
    a[i] = I::Unpacklo8(V[2 * i], V[2 * i + 1]);
    a[i + 8] = I::Unpackhi8(V[2 * i], V[2 * i + 1]);
  }
  // a[i]: bytes 0..7 of rows 2i, 2i + 1 as pairs; a[i + 8]: bytes 8..15.
#pragma GCC unroll 16
  for (int m = 0; m < 4; ++m) {
    b[4 * m + 0] = I::Unpacklo16(a[2 * m], a[2 * m + 1]);
    b[4 * m + 1] = I::Unpackhi16(a[2 * m], a[2 * m + 1]);
    b[4 * m + 2] = I::Unpacklo16(a[8 + 2 * m], a[8 + 2 * m + 1]);
    b[4 * m + 3] = I::Unpackhi16(a[8 + 2 * m], a[8 + 2 * m + 1]);
  }
  // b[4m + g]: bytes 4g .. 4g + 3 of rows 4m .. 4m + 3, one 32-bit lane a byte.
#pragma GCC unroll 16
  for (int g = 0; g < 4; ++g)
#pragma GCC unroll 16
    for (int h = 0; h < 2; ++h) {
      a[8 * h + 2 * g] = I::Unpacklo32(b[4 * (2 * h) + g], b[4 * (2 * h + 1) + g]);
      a[8 * h + 2 * g + 1] = I::Unpackhi32(b[4 * (2 * h) + g], b[4 * (2 * h + 1) + g]);
    }
  // a[8h + 2g + t]: bytes 4g + 2t, 4g + 2t + 1 of rows 8h .. 8h + 7.
#pragma GCC unroll 16
  for (int g = 0; g < 4; ++g)
#pragma GCC unroll 16
    for (int t = 0; t < 2; ++t) {
      V[4 * g + 2 * t] = I::Unpacklo64(a[2 * g + t], a[8 + 2 * g + t]);
      V[4 * g + 2 * t + 1] = I::Unpackhi64(a[2 * g + t], a[8 + 2 * g + t]);
    }
}

// A pass's divisor and half in vector form. N div L for the 32-bit lanes:
// the products N x M of the even and the odd lanes in 64 bits, shifted; the
// quotients are below 2^32 (here below 257).
template <class I>
struct TDivision {
  LM_SHRINK_TARGET explicit TDivision(const TShrinkFastPass& p)
      : M(I::Set1_64(p.Recip.M)), Shift(I::ShiftCount(p.Recip.Shift)), Half(I::Set1_32(p.Norm.Half)) {}
  LM_SHRINK_TARGET typename I::V Divide(typename I::V N) const {
    const typename I::V even = I::Srl64(I::MulEpu32(N, M), Shift);
    const typename I::V odd = I::Srl64(I::MulEpu32(I::Srli64by32(N), M), Shift);
    return I::Or(even, I::Slli64by32(odd));
  }
  typename I::V M;
  typename I::Count Shift;
  typename I::V Half;
};

// l x the bytes of V, as four vectors of 32-bit products (bytes 0..3, 4..7,
// 8..11, 12..15 of each half); l below 65536, so each product is below 2^24.
template <class I>
LM_SHRINK_TARGET __attribute__((always_inline)) inline void Products(typename I::V V, uint16_t l, typename I::V* T) {
  const typename I::V zero = I::Zero();
  const typename I::V w = I::Set1_16(l);
  const typename I::V lo = I::Unpacklo8(V, zero), hi = I::Unpackhi8(V, zero);
  const typename I::V lol = I::Mullo16(lo, w), loh = I::Mulhi16(lo, w);
  const typename I::V hil = I::Mullo16(hi, w), hih = I::Mulhi16(hi, w);
  T[0] = I::Unpacklo16(lol, loh);
  T[1] = I::Unpackhi16(lol, loh);
  T[2] = I::Unpacklo16(hil, hih);
  T[3] = I::Unpackhi16(hil, hih);
}

// The averages (65536 x S + T - Tp + half) div L, saturated to bytes: S0,
// S1 the 16-bit byte sums of bytes 0..7 and 8..15 (of each half), T and Tp
// this and the previous boundary's products.
template <class I>
LM_SHRINK_TARGET __attribute__((always_inline)) inline typename I::V Averages(typename I::V S0, typename I::V S1, const typename I::V* T,
                                               const typename I::V* Tp, const TDivision<I>& d) {
  const typename I::V zero = I::Zero();
  // Interleaving a zero below each 16-bit sum gives 65536 x the sum.
  const typename I::V s[4] = {I::Unpacklo16(zero, S0), I::Unpackhi16(zero, S0), I::Unpacklo16(zero, S1),
                              I::Unpackhi16(zero, S1)};
  typename I::V q[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) q[k] = d.Divide(I::Add32(I::Sub32(I::Add32(s[k], T[k]), Tp[k]), d.Half));
  return I::Packus16(I::Packs32(q[0], q[1]), I::Packs32(q[2], q[3]));
}

// Scratch of the horizontal pass: the transposed byte columns of one
// window, its 48 result columns, and the previous boundary's products.
template <class I>
struct THorizontalScratch {
  LM_SHRINK_TARGET THorizontalScratch() {
    for (auto& v : Out) v = I::Zero();
  }
  std::vector<TLaneBytes> Columns;
  typename I::V Out[3 * kWindow];
  typename I::V Tp[3][4];
};

// Byte columns of the widest window of destination pixels, rounded up to 16.
inline size_t WindowColumns(const TShrinkFastPass& p) {
  size_t most = 0;
  for (int32_t i0 = 0; i0 < p.D; i0 += kWindow) {
    const int32_t i1 = std::min(i0 + kWindow, p.D);
    const int32_t p0 = i0 == 0 ? 0 : p.E[static_cast<size_t>(i0 - 1)];
    const int32_t p1 = p.E[static_cast<size_t>(i1 - 1)] + (p.F[static_cast<size_t>(i1 - 1)] != 0 ? 1 : 0);
    most = std::max(most, static_cast<size_t>(3 * (p1 - p0) + 15) / 16 * 16);
  }
  return most;
}

// The horizontal pass over I::Rows rows (Rows; rows past the picture repeat
// its last one), into I::Rows rows of Out whose length is 3 x D rounded up
// to 16 plus 48 bytes.
template <class I>
LM_SHRINK_TARGET void HorizontalBlock(const TShrinkFastPass& p, const uint8_t* const* Rows, uint8_t* const* Out,
                                      THorizontalScratch<I>& s) {
  using V = typename I::V;
  const int32_t rowBytes = 3 * p.S;
  const TDivision<I> div(p);
  const V zero = I::Zero();
  for (auto& t : s.Tp)
    for (auto& v : t) v = zero;
  V* cols = Lanes<I>(s.Columns);
  for (int32_t i0 = 0; i0 < p.D; i0 += kWindow) {
    const int32_t i1 = std::min(i0 + kWindow, p.D);
    const int32_t p0 = i0 == 0 ? 0 : p.E[static_cast<size_t>(i0 - 1)];
    const int32_t p1 = p.E[static_cast<size_t>(i1 - 1)] + (p.F[static_cast<size_t>(i1 - 1)] != 0 ? 1 : 0);
    const int32_t b0 = 3 * p0, b1 = 3 * p1;
    for (int32_t b = b0; b < b1; b += 16) {
      V* v = cols + (b - b0);
      // The block reads its rows side by side, more streams than the
      // processor follows on its own: each row's line kPrefetchAhead bytes
      // on is asked for once every four steps (64 bytes of the row).
      for (int r = (b >> 4) & 3; r < I::Rows; r += 4) __builtin_prefetch(Rows[r] + b + kPrefetchAhead);
      if (b + 16 <= rowBytes) {
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r) v[r] = I::LoadRows(Rows, r, b);
      } else {
        // The rows' last bytes: copied so that nothing past them is read.
        alignas(16) uint8_t tail[I::Rows][16] = {};
        const uint8_t* tails[I::Rows];
        for (int r = 0; r < I::Rows; ++r) {
          std::memcpy(tail[r], Rows[r] + b, static_cast<size_t>(rowBytes - b));
          tails[r] = tail[r];
        }
        for (int r = 0; r < 16; ++r) v[r] = I::LoadRows(tails, r, 0);
      }
      Transpose16<I>(v);
    }
    for (int32_t i = i0; i < i1; ++i) {
      const int32_t d = i == 0 ? 0 : p.E[static_cast<size_t>(i - 1)];
      const int32_t e = p.E[static_cast<size_t>(i)];
      const uint16_t l = p.F[static_cast<size_t>(i)];
      V sum[3][2] = {{zero, zero}, {zero, zero}, {zero, zero}};
      const V* c = cols + (3 * d - b0);
      for (int32_t j = d; j < e; ++j, c += 3)
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
          sum[k][0] = I::Add16(sum[k][0], I::Unpacklo8(c[k], zero));
          sum[k][1] = I::Add16(sum[k][1], I::Unpackhi8(c[k], zero));
        }
#pragma GCC unroll 3
      for (int k = 0; k < 3; ++k) {
        V t[4] = {zero, zero, zero, zero};
        if (l != 0) Products<I>(c[k], l, t);
        s.Out[3 * (i - i0) + k] = Averages<I>(sum[k][0], sum[k][1], t, s.Tp[k], div);
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) s.Tp[k][q] = t[q];
      }
    }
    for (int m = 0; m < 3; ++m) {
      V v[16];
#pragma GCC unroll 16
      for (int r = 0; r < 16; ++r) v[r] = s.Out[16 * m + r];
      Transpose16<I>(v);
#pragma GCC unroll 16
      for (int r = 0; r < 16; ++r) I::StoreRows(Out, r, 3 * i0 + 16 * m, v[r]);
    }
  }
}

// The vertical pass fed one source row at a time: per byte column the
// 16-bit byte sum of the rows of the destination row in hand and the
// previous boundary's product, I::Bytes byte columns a vector.
template <class I>
class TVerticalSink {
 public:
  using V = typename I::V;
  LM_SHRINK_TARGET TVerticalSink(const TShrinkFastPass& p, size_t Count, TBitmap& Dst)
      : FP(p), FCount(Count), FChunks((Count + I::Bytes - 1) / I::Bytes), FDst(Dst), FDiv(p) {
    FSum.assign(2 * FChunks, TLaneBytes{});
    FTp.assign(4 * FChunks, TLaneBytes{});
    FOut.resize(I::Bytes * FChunks);
  }

  // Row: Count bytes; Padded when readable up to the next multiple of 16
  // and 48 bytes beyond.
  LM_SHRINK_TARGET void Push(const uint8_t* Row, bool Padded) {
    if (FRow < FP.D - 1 && FNext == FP.E[static_cast<size_t>(FRow)]) {
      Finish(Row, Padded, FP.F[static_cast<size_t>(FRow)]);
    } else {
      const size_t full = Padded ? FChunks : FCount / I::Bytes;
      for (size_t k = 0; k < full; ++k) Add(k, I::Load(Row + I::Bytes * k));
      if (full < FChunks) Add(full, Tail(Row));
    }
    ++FNext;
  }
  // After the last source row: the last destination row.
  LM_SHRINK_TARGET void End() { Finish(nullptr, true, 0); }

 private:
  LM_SHRINK_TARGET void Add(size_t k, V v) {
    const V zero = I::Zero();
    V* sum = Lanes<I>(FSum) + 2 * k;
    sum[0] = I::Add16(sum[0], I::Unpacklo8(v, zero));
    sum[1] = I::Add16(sum[1], I::Unpackhi8(v, zero));
  }
  LM_SHRINK_TARGET V Tail(const uint8_t* Row) const {
    alignas(32) uint8_t tail[I::Bytes] = {};
    std::memcpy(tail, Row + I::Bytes * (FChunks - 1), FCount - I::Bytes * (FChunks - 1));
    return I::Load(tail);
  }
  // Row (the boundary row, part f of it for the row in hand) ends the
  // destination row in hand and starts the next one.
  LM_SHRINK_TARGET void Finish(const uint8_t* Row, bool Padded, uint16_t f) {
    const V zero = I::Zero();
    const size_t full = Padded ? FChunks : FCount / I::Bytes;
    for (size_t k = 0; k < FChunks; ++k) {
      const V v = Row == nullptr ? zero : k < full ? I::Load(Row + I::Bytes * k) : Tail(Row);
      V t[4] = {zero, zero, zero, zero};
      if (f != 0) Products<I>(v, f, t);
      V* sum = Lanes<I>(FSum) + 2 * k;
      V* tp = Lanes<I>(FTp) + 4 * k;
      I::Store(FOut.data() + I::Bytes * k, Averages<I>(sum[0], sum[1], t, tp, FDiv));
#pragma GCC unroll 4
      for (int q = 0; q < 4; ++q) tp[q] = t[q];
      sum[0] = I::Unpacklo8(v, zero);
      sum[1] = I::Unpackhi8(v, zero);
    }
    std::memcpy(FDst.ScanLine(FRow), FOut.data(), FCount);
    ++FRow;
  }

  const TShrinkFastPass& FP;
  size_t FCount, FChunks;
  TBitmap& FDst;
  TDivision<I> FDiv;
  std::vector<TLaneBytes> FSum, FTp;
  std::vector<uint8_t> FOut;
  int32_t FRow = 0;   // destination row in hand
  int32_t FNext = 0;  // next source row
};

// Both passes (either may be missing) from Src into Dst in the fast form.
// False when the scratch cannot be had; Dst is then untouched.
template <class I>
LM_SHRINK_TARGET bool FastShrink(const TShrinkSource& Src, TBitmap& Dst, const TShrinkFastPass* H,
                                 const TShrinkFastPass* V) {
  const int32_t SH = Src.Height();
  const int32_t DW = Dst.Width();
  const size_t count = static_cast<size_t>(DW) * 3;
  // Rows of the horizontal pass's output: padded to a whole vector (a
  // vertical chunk reads whole vectors) and 48 bytes beyond (its last
  // window's stores).
  const size_t stride = (count + I::Bytes - 1) / I::Bytes * I::Bytes + 48;
  // The scratch takes about 32 destination rows; a picture whose rows are
  // too long for that takes the plain form, which needs far less.
  if (stride > (size_t{1} << 24)) return false;
  // Assembled source rows: one block of them at a time.
  const size_t sourceStride = static_cast<size_t>(Src.Width()) * 3;
  if (Src.Assembled() && sourceStride > (size_t{1} << 24)) return false;
  try {
    std::vector<uint8_t> inter, assembled;
    THorizontalScratch<I> scratch;
    std::unique_ptr<TVerticalSink<I>> sink;
    if (H) {
      inter.assign(stride * I::Rows, 0);
      scratch.Columns.resize(WindowColumns(*H));
    }
    if (Src.Assembled()) assembled.resize(sourceStride * (H ? I::Rows : 1));
    if (V) sink = std::make_unique<TVerticalSink<I>>(*V, count, Dst);
    if (!H) {
      for (int32_t y = 0; y < SH; ++y) sink->Push(Src.Row(y, assembled.data()), false);
    } else {
      const uint8_t* rows[I::Rows];
      uint8_t* out[I::Rows];
      for (int r = 0; r < I::Rows; ++r) out[r] = inter.data() + stride * static_cast<size_t>(r);
      for (int32_t y0 = 0; y0 < SH; y0 += I::Rows) {
        for (int r = 0; r < I::Rows; ++r)
          rows[r] = Src.Row(std::min(y0 + r, SH - 1), assembled.data() + sourceStride * static_cast<size_t>(r));
        HorizontalBlock<I>(*H, rows, out, scratch);
        const int32_t n = std::min(I::Rows, SH - y0);
        for (int r = 0; r < n; ++r) {
          if (sink)
            sink->Push(out[r], true);
          else
            std::memcpy(Dst.ScanLine(y0 + r), out[r], count);
        }
      }
    }
    if (sink) sink->End();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace shrink_kernel
}  // namespace

// The AVX2 form (intstretchf_avx2.cpp): FastShrink over 32 rows a block.
bool ShrinkFastAvx2(const TShrinkSource& Src, TBitmap& Dst, const TShrinkFastPass* H, const TShrinkFastPass* V);
// The AVX-512 form (intstretchf_avx512.cpp): FastShrink over 64 rows a block.
bool ShrinkFastAvx512(const TShrinkSource& Src, TBitmap& Dst, const TShrinkFastPass* H, const TShrinkFastPass* V);
