// Area-averaging shrink.
//
// Weights are 16.16 fixed point: 65536 is one whole source pixel. For a
// shrink of S source pixels into D destination pixels every destination
// pixel covers S / D source pixels, so its weights add up to about
// L = Trunc(S x 65536 / D + 0.5); the result is (sum + half) div L with
// half = (L + 1) shr 1, i.e. the span's average rounded half up.
//
//   source   |  0  |  1  |  2  |  3  |  4  |        S = 5, D = 2
//   dest     |     0     :     1     |            pixel 0 = p0 + p1 + p2/2
//                        ^ x = 2.5: Part = 32768
//
// Bit budget: a sum reaches 255 x (L + a few units), which fits 32 bits while
// L stays below 2^24, i.e. a shrink by less than 256 : 1. Larger ratios
// (a very tall strip into a short window) accumulate in 64 bits, so no sum
// can wrap whatever the ratio. Full-weight pixels are first added as plain
// bytes and multiplied by 65536 once; the integer result is the same.
//
// The fast form. Destination pixel i covers source pixels d .. e: d is the
// last pixel of the previous span, weighed w = 65536 - l' (l' the previous
// pixel's part of it), e its own last, weighed its part l. Then
//     sum = 65536 x (p[d] + ... + p[e - 1]) + l x p[e] - l' x p[d],
// a plain byte sum of the span and one product per destination pixel: l x p[e]
// is the very product that the next pixel subtracts. The byte sum fits 16
// bits for spans up to 257 pixels; the sum is below 2^32, so the terms may be
// added and subtracted modulo 2^32. With e > d (any shrink) the form is the
// pass's own sum, term for term.
// The horizontal pass works on blocks of 16 rows: the block's bytes are
// transposed so that one vector holds one byte column of all 16 rows, each
// destination pixel is computed for the 16 rows at once from the same
// tables, and the results are transposed back. Every finished block feeds
// the vertical pass at once, which keeps per byte column the 16-bit byte sum
// and the last product (the same form along the columns), so no full-height
// intermediate picture is made and the rows in flight stay in the cache.
#include "viewer/intstretchf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define LM_SHRINK_SSE2 1
#else
#define LM_SHRINK_SSE2 0
#endif

namespace {

// L and half of a pass of S into D (D >= 1): the numerator an integer, the
// division in extended precision, truncated after adding 0.5.
struct TPassNorm {
  uint64_t L;
  uint64_t Half;
};
TPassNorm PassNorm(int32_t S, int32_t D) {
  const long double l = static_cast<long double>(static_cast<int64_t>(S) * 65536) / static_cast<long double>(D);
  const uint64_t L = static_cast<uint64_t>(l + 0.5L);
  return {L, (L + 1) >> 1};
}

// Sums may use 32 bits while 255 x (L + 3 x 65536) + half stays below 2^32.
bool Fits32(const TPassNorm& n) { return n.L < (uint64_t{1} << 24) - 4 * 65536; }

// (Sum + half) div L, held at 255. A division per channel and pixel would
// cost more than the sums, so the 32-bit form multiplies by a 2^40-scaled
// reciprocal instead: M = 2^40 div L (at most 2^24, the product below 2^56)
// undershoots the quotient by less than 2^32 / 2^40 < 1, so one correction
// step gives the exact truncated quotient.
struct TDivider32 {
  explicit TDivider32(uint64_t L) : FL(static_cast<uint32_t>(L)), FM((uint64_t{1} << 40) / L) {}
  uint32_t Div(uint32_t N) const {
    uint32_t q = static_cast<uint32_t>((N * FM) >> 40);
    if (static_cast<uint64_t>(q + 1) * FL <= N) ++q;
    return q;
  }
  uint32_t FL;
  uint64_t FM;
};

template <typename Acc>
struct TAverager {
  TAverager(const TPassNorm& n) : L(n.L), Half(static_cast<Acc>(n.Half)) {}
  uint8_t operator()(Acc Sum) const {
    const Acc v = (Sum + Half) / L;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  Acc L;
  Acc Half;
};

template <>
struct TAverager<uint32_t> {
  TAverager(const TPassNorm& n) : D(n.L), Half(static_cast<uint32_t>(n.Half)) {}
  uint8_t operator()(uint32_t Sum) const {
    const uint32_t v = D.Div(Sum + Half);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  TDivider32 D;
  uint32_t Half;
};

// ---- the plain passes (every ratio) ----

template <typename Acc>
void HorizontalRows(const TBitmap& Src, TBitmap& Dst, const std::vector<int32_t>& Pos,
                    const std::vector<int32_t>& Part, const TPassNorm& n) {
  const int32_t SW = Src.Width();
  const int32_t DW = Dst.Width();
  const TAverager<Acc> average(n);
  for (int32_t y = 0; y < Src.Height(); ++y) {
    const uint8_t* s = Src.ScanLine(y);
    uint8_t* o = Dst.ScanLine(y);
    Acc w = 65536;
    int32_t d = 0;
    for (int32_t i = 0; i < DW; ++i) {
      Acc b = 0, g = 0, r = 0;
      if (w != 0) {
        b = w * s[3 * d];
        g = w * s[3 * d + 1];
        r = w * s[3 * d + 2];
      }
      int32_t e = Pos[i + 1];
      Acc l = static_cast<Acc>(Part[i + 1]);
      // The last boundary can land a hair past the row in extended
      // precision; a part of a pixel beyond the row is nothing.
      if (e >= SW) {
        e = SW;
        l = 0;
      }
      uint32_t sb = 0, sg = 0, sr = 0;  // at most 255 x SW: fits 32 bits
      for (int32_t j = d + 1; j < e; ++j) {
        sb += s[3 * j];
        sg += s[3 * j + 1];
        sr += s[3 * j + 2];
      }
      b += Acc{65536} * sb;
      g += Acc{65536} * sg;
      r += Acc{65536} * sr;
      if (l != 0) {
        b += l * s[3 * e];
        g += l * s[3 * e + 1];
        r += l * s[3 * e + 2];
      }
      o[3 * i] = average(b);
      o[3 * i + 1] = average(g);
      o[3 * i + 2] = average(r);
      w = 65536 - l;
      d = e;
    }
  }
}

template <typename Acc>
bool VerticalRowsImpl(const TBitmap& Src, TBitmap& Dst, const TPassNorm& n) {
  const int32_t SH = Src.Height();
  const int32_t DH = Dst.Height();
  const size_t count = static_cast<size_t>(Src.Width()) * 3;
  std::vector<Acc> acc;
  std::vector<uint32_t> rows;  // plain byte sums of full-weight rows
  try {
    acc.resize(count);
    rows.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const TAverager<Acc> average(n);
  Acc w = 65536;
  int32_t c = 0;
  for (int32_t r = 0; r < DH; ++r) {
    const uint8_t* cur = Src.ScanLine(c);
    if (w != 0) {
      for (size_t k = 0; k < count; ++k) acc[k] = w * cur[k];
    } else {
      std::fill(acc.begin(), acc.end(), Acc{0});
    }
    const long double x = static_cast<long double>(static_cast<int64_t>(SH) * (r + 1)) / static_cast<long double>(DH);
    int32_t e = static_cast<int32_t>(x);
    if (e > SH) e = SH;
    if (e > c + 1) {
      // Up to 2^31 rows of 255 would not fit 32 bits, but rows only ever
      // hold a span of one destination row, less than 2^24 rows in the
      // 32-bit form and flushed every 2^24 rows in the 64-bit one.
      std::fill(rows.begin(), rows.end(), 0u);
      int32_t pending = 0;
      for (int32_t j = c + 1; j < e; ++j) {
        const uint8_t* s = Src.ScanLine(j);
        for (size_t k = 0; k < count; ++k) rows[k] += s[k];
        if (++pending == (1 << 24) - 1) {
          for (size_t k = 0; k < count; ++k) acc[k] += Acc{65536} * rows[k];
          std::fill(rows.begin(), rows.end(), 0u);
          pending = 0;
        }
      }
      for (size_t k = 0; k < count; ++k) acc[k] += Acc{65536} * rows[k];
    }
    const Acc f = static_cast<Acc>((x - std::floor(x)) * 65536.0L);
    if (r != DH - 1) {
      c = e;
      if (f != 0 && e < SH) {
        const uint8_t* s = Src.ScanLine(e);
        for (size_t k = 0; k < count; ++k) acc[k] += f * s[k];
      }
    }
    uint8_t* o = Dst.ScanLine(r);
    for (size_t k = 0; k < count; ++k) o[k] = average(acc[k]);
    w = 65536 - f;
    c = e;
    if (c >= SH) c = SH - 1;
  }
  return true;
}

bool PlainHorizontal(const TBitmap& Src, TBitmap& Dst) {
  const int32_t SW = Src.Width();
  const int32_t DW = Dst.Width();
  std::vector<int32_t> Pos, Part;
  try {
    Pos.resize(static_cast<size_t>(SW) + 1);
    Part.resize(static_cast<size_t>(SW) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const long double ratio = static_cast<long double>(SW) / static_cast<long double>(DW);
  for (int32_t i = 0; i <= DW; ++i) {
    const long double x = ratio * i;
    Pos[i] = static_cast<int32_t>(x);
    Part[i] = static_cast<int32_t>((x - std::floor(x)) * 65536.0L);
  }
  const TPassNorm n = PassNorm(SW, DW);
  if (Fits32(n))
    HorizontalRows<uint32_t>(Src, Dst, Pos, Part, n);
  else
    HorizontalRows<uint64_t>(Src, Dst, Pos, Part, n);
  return true;
}

bool PlainVertical(const TBitmap& Src, TBitmap& Dst) {
  const TPassNorm n = PassNorm(Src.Height(), Dst.Height());
  return Fits32(n) ? VerticalRowsImpl<uint32_t>(Src, Dst, n) : VerticalRowsImpl<uint64_t>(Src, Dst, n);
}

// ---- the fast form's tables ----

// Most source pixels (rows) one destination pixel (row) may cover in the
// fast form: 257 bytes of 255 still fit the 16-bit byte sum.
constexpr int32_t kMaxFastSpan = 257;

// One pass in the fast form: for destination pixel (row) i its last source
// pixel (row) E[i] and the part of it that it covers, F[i]; the first is
// E[i - 1] (0 for i = 0). E[i] is the source's size where the span ends with
// the source, with F[i] 0.
struct TFastPass {
  int32_t S = 0, D = 0;
  TPassNorm Norm{};
  TShrinkReciprocal Recip;
  std::vector<int32_t> E;
  std::vector<uint16_t> F;
};

// Checks the tables and the divisor; false sends the pass to the plain form.
bool FinishFastPass(TFastPass& p) {
  int32_t d = 0;
  for (int32_t i = 0; i < p.D; ++i) {
    const int32_t e = p.E[static_cast<size_t>(i)];
    // A span must reach past its first pixel (the boundary form counts p[d]
    // whole and takes the previous part off again), stay within the source
    // and within the 16-bit byte sum.
    if (e <= d || e > p.S || e - d > kMaxFastSpan) return false;
    if (e == p.S && p.F[static_cast<size_t>(i)] != 0) return false;
    d = e;
  }
  p.Norm = PassNorm(p.S, p.D);
  // A destination pixel's weights add up to floor(65536 x1) - floor(65536 x0)
  // for its span's ends x0 < x1 (the whole pixel and the truncated part of
  // each). The ends are S / D apart up to rounding errors far below 2^-16,
  // so the weights add up to at most floor(65536 S / D) + 1 <= L + 1 (the
  // end clamped to the source only shortens the last span); L + 2 leaves a
  // margin, and N = sum + half stays at most 255 (L + 2) + half.
  const uint64_t maxN = 255 * (p.Norm.L + 2) + p.Norm.Half;
  if (maxN >= (uint64_t{1} << 32)) return false;
  p.Recip = ShrinkReciprocal(p.Norm.L, maxN);
  return p.Recip.Exact;
}

// The horizontal pass: the same boundaries as the plain form (its Pos and
// Part tables, the end clamped to the row).
bool MakeHorizontalFast(int32_t SW, int32_t DW, TFastPass& p) {
  if (DW <= 0 || SW <= DW) return false;
  p.S = SW;
  p.D = DW;
  p.E.resize(static_cast<size_t>(DW));
  p.F.resize(static_cast<size_t>(DW));
  const long double ratio = static_cast<long double>(SW) / static_cast<long double>(DW);
  for (int32_t i = 1; i <= DW; ++i) {
    const long double x = ratio * i;
    int32_t e = static_cast<int32_t>(x);
    int32_t l = static_cast<int32_t>((x - std::floor(x)) * 65536.0L);
    if (e >= SW) {
      e = SW;
      l = 0;
    }
    p.E[static_cast<size_t>(i - 1)] = e;
    p.F[static_cast<size_t>(i - 1)] = static_cast<uint16_t>(l);
  }
  return FinishFastPass(p);
}

// The vertical pass: boundary x = SH (r + 1) / DH, its part f; the last row
// ends with the source (x = SH exactly), its part unused.
bool MakeVerticalFast(int32_t SH, int32_t DH, TFastPass& p) {
  if (DH <= 0 || SH <= DH) return false;
  p.S = SH;
  p.D = DH;
  p.E.resize(static_cast<size_t>(DH));
  p.F.resize(static_cast<size_t>(DH));
  for (int32_t r = 0; r < DH; ++r) {
    const long double x = static_cast<long double>(static_cast<int64_t>(SH) * (r + 1)) / static_cast<long double>(DH);
    const int32_t e = static_cast<int32_t>(x);
    const int32_t f = static_cast<int32_t>((x - std::floor(x)) * 65536.0L);
    p.E[static_cast<size_t>(r)] = e;
    p.F[static_cast<size_t>(r)] = r == DH - 1 ? 0 : static_cast<uint16_t>(f);
    // Rows other than the last end inside the source; the last at its end.
    if (r == DH - 1 ? e != SH : e >= SH) return false;
  }
  return FinishFastPass(p);
}

TShrinkForm gForm = TShrinkForm::Sse2;

#if LM_SHRINK_SSE2

// ---- SSE2 kernels ----

constexpr int32_t kBlockRows = 16;
constexpr int32_t kWindow = 16;  // destination pixels transposed together

// A vector as an element of a growable array (the vector type's alignment
// attribute does not carry into a template argument).
struct TLane {
  __m128i V;
};

inline __m128i Load(const uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
inline void Store(uint8_t* P, __m128i V) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), V); }

// Sixteen vectors of 16 bytes transposed in place: V[r] byte c becomes
// V[c] byte r. Four rounds of interleaving, bytes, pairs, quads, halves.
inline void Transpose16(__m128i* V) {
  __m128i a[16], b[16];
  for (int i = 0; i < 8; ++i) {
    a[i] = _mm_unpacklo_epi8(V[2 * i], V[2 * i + 1]);
    a[i + 8] = _mm_unpackhi_epi8(V[2 * i], V[2 * i + 1]);
  }
  // a[i]: bytes 0..7 of rows 2i, 2i + 1 as pairs; a[i + 8]: bytes 8..15.
  for (int m = 0; m < 4; ++m) {
    b[4 * m + 0] = _mm_unpacklo_epi16(a[2 * m], a[2 * m + 1]);
    b[4 * m + 1] = _mm_unpackhi_epi16(a[2 * m], a[2 * m + 1]);
    b[4 * m + 2] = _mm_unpacklo_epi16(a[8 + 2 * m], a[8 + 2 * m + 1]);
    b[4 * m + 3] = _mm_unpackhi_epi16(a[8 + 2 * m], a[8 + 2 * m + 1]);
  }
  // b[4m + g]: bytes 4g .. 4g + 3 of rows 4m .. 4m + 3, one 32-bit lane a byte.
  for (int g = 0; g < 4; ++g)
    for (int h = 0; h < 2; ++h) {
      a[8 * h + 2 * g] = _mm_unpacklo_epi32(b[4 * (2 * h) + g], b[4 * (2 * h + 1) + g]);
      a[8 * h + 2 * g + 1] = _mm_unpackhi_epi32(b[4 * (2 * h) + g], b[4 * (2 * h + 1) + g]);
    }
  // a[8h + 2g + t]: bytes 4g + 2t, 4g + 2t + 1 of rows 8h .. 8h + 7.
  for (int g = 0; g < 4; ++g)
    for (int t = 0; t < 2; ++t) {
      V[4 * g + 2 * t] = _mm_unpacklo_epi64(a[2 * g + t], a[8 + 2 * g + t]);
      V[4 * g + 2 * t + 1] = _mm_unpackhi_epi64(a[2 * g + t], a[8 + 2 * g + t]);
    }
}

// N div L for four 32-bit lanes: the products N x M of the even and the odd
// lanes in 64 bits, shifted; the quotients are below 2^32 (here below 257).
inline __m128i Divide(__m128i N, __m128i M, __m128i Shift) {
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(N, M), Shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(N, 32), M), Shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// A pass's divisor and half in vector form.
struct TDivision {
  explicit TDivision(const TFastPass& p)
      : M(_mm_set1_epi64x(p.Recip.M)),
        Shift(_mm_cvtsi32_si128(static_cast<int>(p.Recip.Shift))),
        Half(_mm_set1_epi32(static_cast<int>(p.Norm.Half))) {}
  __m128i M, Shift, Half;
};

// l x the 16 bytes V, as four vectors of 32-bit products (bytes 0..3, 4..7,
// 8..11, 12..15); l below 65536, so each product is below 2^24.
inline void Products(__m128i V, uint16_t l, __m128i* T) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi16(static_cast<short>(l));
  const __m128i lo = _mm_unpacklo_epi8(V, zero), hi = _mm_unpackhi_epi8(V, zero);
  const __m128i lol = _mm_mullo_epi16(lo, w), loh = _mm_mulhi_epu16(lo, w);
  const __m128i hil = _mm_mullo_epi16(hi, w), hih = _mm_mulhi_epu16(hi, w);
  T[0] = _mm_unpacklo_epi16(lol, loh);
  T[1] = _mm_unpackhi_epi16(lol, loh);
  T[2] = _mm_unpacklo_epi16(hil, hih);
  T[3] = _mm_unpackhi_epi16(hil, hih);
}

// The 16 averages (65536 x S + T - Tp + half) div L, saturated to bytes:
// S0, S1 the 16-bit byte sums of lanes 0..7 and 8..15, T and Tp this and
// the previous boundary's products (lanes 0..3, 4..7, 8..11, 12..15).
inline __m128i Averages(__m128i S0, __m128i S1, const __m128i* T, const __m128i* Tp, const TDivision& d) {
  const __m128i zero = _mm_setzero_si128();
  // Interleaving a zero below each 16-bit sum gives 65536 x the sum.
  const __m128i s[4] = {_mm_unpacklo_epi16(zero, S0), _mm_unpackhi_epi16(zero, S0), _mm_unpacklo_epi16(zero, S1),
                        _mm_unpackhi_epi16(zero, S1)};
  __m128i q[4];
  for (int k = 0; k < 4; ++k)
    q[k] = Divide(_mm_add_epi32(_mm_sub_epi32(_mm_add_epi32(s[k], T[k]), Tp[k]), d.Half), d.M, d.Shift);
  return _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
}

// Scratch of the horizontal pass: the transposed byte columns of one
// window, its 48 result columns, and the previous boundary's products.
struct THorizontalScratch {
  THorizontalScratch() {
    for (auto& v : Out) v = _mm_setzero_si128();
  }
  std::vector<TLane> Columns;
  __m128i Out[3 * kWindow];
  __m128i Tp[3][4];
};

// Byte columns of the widest window of destination pixels, rounded up to 16.
size_t WindowColumns(const TFastPass& p) {
  size_t most = 0;
  for (int32_t i0 = 0; i0 < p.D; i0 += kWindow) {
    const int32_t i1 = std::min(i0 + kWindow, p.D);
    const int32_t p0 = i0 == 0 ? 0 : p.E[static_cast<size_t>(i0 - 1)];
    const int32_t p1 = p.E[static_cast<size_t>(i1 - 1)] + (p.F[static_cast<size_t>(i1 - 1)] != 0 ? 1 : 0);
    most = std::max(most, static_cast<size_t>(3 * (p1 - p0) + 15) / 16 * 16);
  }
  return most;
}

// The horizontal pass over 16 rows (Rows; rows past the picture repeat its
// last one), into 16 rows of Out whose length is 3 x D rounded up to 16
// plus 48 bytes.
void HorizontalBlock(const TFastPass& p, const uint8_t* const* Rows, uint8_t* const* Out, THorizontalScratch& s) {
  const int32_t rowBytes = 3 * p.S;
  const TDivision div(p);
  const __m128i zero = _mm_setzero_si128();
  for (auto& t : s.Tp)
    for (auto& v : t) v = zero;
  for (int32_t i0 = 0; i0 < p.D; i0 += kWindow) {
    const int32_t i1 = std::min(i0 + kWindow, p.D);
    const int32_t p0 = i0 == 0 ? 0 : p.E[static_cast<size_t>(i0 - 1)];
    const int32_t p1 = p.E[static_cast<size_t>(i1 - 1)] + (p.F[static_cast<size_t>(i1 - 1)] != 0 ? 1 : 0);
    const int32_t b0 = 3 * p0, b1 = 3 * p1;
    __m128i* cols = &s.Columns.data()->V;
    for (int32_t b = b0; b < b1; b += 16) {
      __m128i* v = cols + (b - b0);
      if (b + 16 <= rowBytes) {
        for (int r = 0; r < kBlockRows; ++r) v[r] = Load(Rows[r] + b);
      } else {
        // The row's last bytes: copied so that nothing past it is read.
        alignas(16) uint8_t tail[16] = {};
        for (int r = 0; r < kBlockRows; ++r) {
          std::memcpy(tail, Rows[r] + b, static_cast<size_t>(rowBytes - b));
          v[r] = Load(tail);
        }
      }
      Transpose16(v);
    }
    for (int32_t i = i0; i < i1; ++i) {
      const int32_t d = i == 0 ? 0 : p.E[static_cast<size_t>(i - 1)];
      const int32_t e = p.E[static_cast<size_t>(i)];
      const uint16_t l = p.F[static_cast<size_t>(i)];
      __m128i sum[3][2] = {{zero, zero}, {zero, zero}, {zero, zero}};
      const __m128i* c = cols + (3 * d - b0);
      for (int32_t j = d; j < e; ++j, c += 3)
        for (int k = 0; k < 3; ++k) {
          sum[k][0] = _mm_add_epi16(sum[k][0], _mm_unpacklo_epi8(c[k], zero));
          sum[k][1] = _mm_add_epi16(sum[k][1], _mm_unpackhi_epi8(c[k], zero));
        }
      for (int k = 0; k < 3; ++k) {
        __m128i t[4] = {zero, zero, zero, zero};
        if (l != 0) Products(c[k], l, t);
        s.Out[3 * (i - i0) + k] = Averages(sum[k][0], sum[k][1], t, s.Tp[k], div);
        for (int q = 0; q < 4; ++q) s.Tp[k][q] = t[q];
      }
    }
    for (int m = 0; m < 3; ++m) {
      __m128i v[16];
      std::memcpy(v, s.Out + 16 * m, sizeof v);
      Transpose16(v);
      for (int r = 0; r < kBlockRows; ++r) Store(Out[r] + 3 * i0 + 16 * m, v[r]);
    }
  }
}

// The vertical pass fed one source row at a time: per byte column the
// 16-bit byte sum of the rows of the destination row in hand and the
// previous boundary's product.
class TVerticalSink {
 public:
  TVerticalSink(const TFastPass& p, size_t Count, TBitmap& Dst)
      : FP(p), FCount(Count), FChunks((Count + 15) / 16), FDst(Dst), FDiv(p) {
    FSum.assign(2 * FChunks, TLane{_mm_setzero_si128()});
    FTp.assign(4 * FChunks, TLane{_mm_setzero_si128()});
    FOut.resize(16 * FChunks);
  }

  // Row: Count bytes; Padded when readable up to the next multiple of 16.
  void Push(const uint8_t* Row, bool Padded) {
    if (FRow < FP.D - 1 && FNext == FP.E[static_cast<size_t>(FRow)]) {
      Finish(Row, Padded, FP.F[static_cast<size_t>(FRow)]);
    } else {
      const size_t full = Padded ? FChunks : FCount / 16;
      for (size_t k = 0; k < full; ++k) Add(k, Load(Row + 16 * k));
      if (full < FChunks) Add(full, Tail(Row));
    }
    ++FNext;
  }
  // After the last source row: the last destination row.
  void End() { Finish(nullptr, true, 0); }

 private:
  void Add(size_t k, __m128i v) {
    const __m128i zero = _mm_setzero_si128();
    __m128i* sum = &FSum[2 * k].V;
    sum[0] = _mm_add_epi16(sum[0], _mm_unpacklo_epi8(v, zero));
    sum[1] = _mm_add_epi16(sum[1], _mm_unpackhi_epi8(v, zero));
  }
  __m128i Tail(const uint8_t* Row) const {
    alignas(16) uint8_t tail[16] = {};
    std::memcpy(tail, Row + 16 * (FChunks - 1), FCount - 16 * (FChunks - 1));
    return Load(tail);
  }
  // Row (the boundary row, part f of it for the row in hand) ends the
  // destination row in hand and starts the next one.
  void Finish(const uint8_t* Row, bool Padded, uint16_t f) {
    const __m128i zero = _mm_setzero_si128();
    const size_t full = Padded ? FChunks : FCount / 16;
    for (size_t k = 0; k < FChunks; ++k) {
      const __m128i v = Row == nullptr ? zero : k < full ? Load(Row + 16 * k) : Tail(Row);
      __m128i t[4] = {zero, zero, zero, zero};
      if (f != 0) Products(v, f, t);
      __m128i* sum = &FSum[2 * k].V;
      __m128i* tp = &FTp[4 * k].V;
      Store(FOut.data() + 16 * k, Averages(sum[0], sum[1], t, tp, FDiv));
      for (int q = 0; q < 4; ++q) tp[q] = t[q];
      sum[0] = _mm_unpacklo_epi8(v, zero);
      sum[1] = _mm_unpackhi_epi8(v, zero);
    }
    std::memcpy(FDst.ScanLine(FRow), FOut.data(), FCount);
    ++FRow;
  }

  const TFastPass& FP;
  size_t FCount, FChunks;
  TBitmap& FDst;
  TDivision FDiv;
  std::vector<TLane> FSum, FTp;
  std::vector<uint8_t> FOut;
  int32_t FRow = 0;   // destination row in hand
  int32_t FNext = 0;  // next source row
};

// Both passes (either may be missing) from Src into Dst in the fast form.
// False when the scratch cannot be had; Dst is then untouched.
bool FastShrink(const TBitmap& Src, TBitmap& Dst, const TFastPass* H, const TFastPass* V) {
  const int32_t SH = Src.Height();
  const int32_t DW = Dst.Width();
  const size_t count = static_cast<size_t>(DW) * 3;
  const size_t stride = (count + 15) / 16 * 16 + 48;
  // The scratch takes about 16 destination rows; a picture whose rows are
  // too long for that takes the plain form, which needs far less.
  if (stride > (size_t{1} << 24)) return false;
  try {
    std::vector<uint8_t> inter;
    THorizontalScratch scratch;
    std::unique_ptr<TVerticalSink> sink;
    if (H) {
      inter.assign(stride * kBlockRows, 0);
      scratch.Columns.resize(WindowColumns(*H));
    }
    if (V) sink = std::make_unique<TVerticalSink>(*V, count, Dst);
    if (!H) {
      for (int32_t y = 0; y < SH; ++y) sink->Push(Src.ScanLine(y), false);
    } else {
      const uint8_t* rows[kBlockRows];
      uint8_t* out[kBlockRows];
      for (int r = 0; r < kBlockRows; ++r) out[r] = inter.data() + stride * static_cast<size_t>(r);
      for (int32_t y0 = 0; y0 < SH; y0 += kBlockRows) {
        for (int r = 0; r < kBlockRows; ++r) rows[r] = Src.ScanLine(std::min(y0 + r, SH - 1));
        HorizontalBlock(*H, rows, out, scratch);
        const int32_t n = std::min(kBlockRows, SH - y0);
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

#endif  // LM_SHRINK_SSE2

bool UseFast() { return LM_SHRINK_SSE2 && gForm != TShrinkForm::Plain; }

// One pass, fast where it can be, else plain.
bool HorizontalPass(const TBitmap& Src, TBitmap& Dst) {
  const int32_t SW = Src.Width();
  const int32_t DW = Dst.Width();
  if (DW <= 0 || SW < DW || Src.Height() != Dst.Height() || Src.Height() == 0) return false;
#if LM_SHRINK_SSE2
  TFastPass h;
  if (UseFast()) {
    bool ok = false;
    try {
      ok = MakeHorizontalFast(SW, DW, h);
    } catch (const std::bad_alloc&) {
    }
    if (ok && FastShrink(Src, Dst, &h, nullptr)) return true;
  }
#endif
  return PlainHorizontal(Src, Dst);
}

bool VerticalPass(const TBitmap& Src, TBitmap& Dst) {
  const int32_t SH = Src.Height();
  const int32_t DH = Dst.Height();
  if (DH <= 0 || SH < DH || Src.Width() != Dst.Width() || Src.Width() == 0) return false;
#if LM_SHRINK_SSE2
  TFastPass v;
  if (UseFast()) {
    bool ok = false;
    try {
      ok = MakeVerticalFast(SH, DH, v);
    } catch (const std::bad_alloc&) {
    }
    if (ok && FastShrink(Src, Dst, nullptr, &v)) return true;
  }
#endif
  return PlainVertical(Src, Dst);
}

// Dst gets the left (top) part of Src: the cut copy a pass leaves when it
// cannot run.
void CutCopy(const TBitmap& Src, TBitmap& Dst) {
  const int32_t h = std::min(Src.Height(), Dst.Height());
  const size_t bytes = static_cast<size_t>(std::min(Src.Width(), Dst.Width())) * 3;
  for (int32_t y = 0; y < h; ++y) std::memcpy(Dst.ScanLine(y), Src.ScanLine(y), bytes);
}

std::unique_ptr<TBitmap> NewPicture(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  return b;
}

}  // namespace

TShrinkReciprocal ShrinkReciprocal(uint64_t L, uint64_t MaxN) {
  // With M = ceil(2^k / L) = (2^k + e) / L, N x M / 2^k = N / L + N e / (L 2^k).
  // N / L is q plus at most (L - 1) / L, so the shifted product stays below
  // q + 1 (and is at least q) whenever N e < 2^k, for every N up to MaxN.
  // The largest k with M below 2^32 is 32 + floor(log2 L) (2^k > 2^31 L),
  // and e < L; for MaxN below 256 L the test holds when 256 L^2 < 2^31 L,
  // i.e. for every L below 2^23. Smaller k are tried as well.
  TShrinkReciprocal r;
  if (L == 0 || MaxN >= (uint64_t{1} << 32)) return r;
  for (uint32_t k = 63; k >= 32; --k) {
    const unsigned __int128 p = static_cast<unsigned __int128>(1) << k;
    const unsigned __int128 m = (p + L - 1) / L;
    if (m >= (static_cast<unsigned __int128>(1) << 32)) continue;
    const unsigned __int128 e = m * L - p;
    if (static_cast<unsigned __int128>(MaxN) * e < p) {
      r.M = static_cast<uint32_t>(m);
      r.Shift = k;
      r.Exact = true;
      return r;
    }
  }
  return r;
}

void SetShrinkForm(TShrinkForm Form) { gForm = Form; }

void ShrinkHorizontal(const TBitmap& Src, TBitmap& Dst) { HorizontalPass(Src, Dst); }

void ShrinkVertical(const TBitmap& Src, TBitmap& Dst) { VerticalPass(Src, Dst); }

void ShrinkInto(const TBitmap& Source, TBitmap& Target, int32_t W, int32_t H) {
  W = std::min(W, Source.Width());
  H = std::min(H, Source.Height());
  const int32_t SW = Source.Width(), SH = Source.Height();
  Target.SetPixelFormat(pf24bit);
  Target.SetSize(W, H);
  if (W == SW && H == SH) {
    CutCopy(Source, Target);
    return;
  }
#if LM_SHRINK_SSE2
  if (UseFast() && W != SW && H != SH) {
    // Both passes in one sweep when both take the fast form.
    TFastPass h, v;
    bool ok = false;
    try {
      ok = MakeHorizontalFast(SW, W, h) && MakeVerticalFast(SH, H, v);
    } catch (const std::bad_alloc&) {
    }
    if (ok && FastShrink(Source, Target, &h, &v)) return;
  }
#endif
  // One pass after the other; a pass that cannot run leaves its cut copy.
  if (H == SH) {
    if (!HorizontalPass(Source, Target)) CutCopy(Source, Target);
    return;
  }
  if (W == SW) {
    if (!VerticalPass(Source, Target)) CutCopy(Source, Target);
    return;
  }
  auto t = NewPicture(W, SH);
  if (!HorizontalPass(Source, *t)) CutCopy(Source, *t);
  if (!VerticalPass(*t, Target)) CutCopy(*t, Target);
}

std::unique_ptr<TBitmap> ShrinkToNew(const TBitmap& Source, int32_t W, int32_t H) {
  auto t = std::make_unique<TBitmap>();
  ShrinkInto(Source, *t, W, H);
  return t;
}

void ShrinkBitmap(TBitmap* Bitmap, int32_t W, int32_t H) {
  if (Bitmap == nullptr || Bitmap->Empty() || W <= 0 || H <= 0) return;
  if (Bitmap->PixelFormat() != pf24bit) {
    Bitmap->SetPixelFormat(pf24bit);
    if (HPALETTE p = Bitmap->ReleasePalette()) DeleteObject(p);
  }
  if (W >= Bitmap->Width() && H >= Bitmap->Height()) return;
  std::unique_ptr<TBitmap> t = ShrinkToNew(*Bitmap, W, H);
  Bitmap->TakeOver(*t);
}
