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

#define LM_SHRINK_TARGET
#include "viewer/intstretchf_fast.h"

namespace {

// L and half of a pass of S into D (D >= 1): the numerator an integer, the
// division in extended precision, truncated after adding 0.5.
using TPassNorm = TShrinkNorm;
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

using TFastPass = TShrinkFastPass;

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

TShrinkForm gForm = DefaultShrinkForm();

#if LM_SHRINK_SSE2

// ---- the SSE2 form ----

struct TSse2Ops {
  using V = __m128i;
  using Count = __m128i;
  static constexpr int Rows = 16;
  static constexpr size_t Bytes = 16;
  static V Zero() { return _mm_setzero_si128(); }
  static V Set1_16(uint16_t X) { return _mm_set1_epi16(static_cast<short>(X)); }
  static V Set1_32(uint64_t X) { return _mm_set1_epi32(static_cast<int>(X)); }
  static V Set1_64(uint32_t X) { return _mm_set1_epi64x(X); }
  static Count ShiftCount(uint32_t S) { return _mm_cvtsi32_si128(static_cast<int>(S)); }
  static V Unpacklo8(V A, V B) { return _mm_unpacklo_epi8(A, B); }
  static V Unpackhi8(V A, V B) { return _mm_unpackhi_epi8(A, B); }
  static V Unpacklo16(V A, V B) { return _mm_unpacklo_epi16(A, B); }
  static V Unpackhi16(V A, V B) { return _mm_unpackhi_epi16(A, B); }
  static V Unpacklo32(V A, V B) { return _mm_unpacklo_epi32(A, B); }
  static V Unpackhi32(V A, V B) { return _mm_unpackhi_epi32(A, B); }
  static V Unpacklo64(V A, V B) { return _mm_unpacklo_epi64(A, B); }
  static V Unpackhi64(V A, V B) { return _mm_unpackhi_epi64(A, B); }
  static V Add16(V A, V B) { return _mm_add_epi16(A, B); }
  static V Add32(V A, V B) { return _mm_add_epi32(A, B); }
  static V Sub32(V A, V B) { return _mm_sub_epi32(A, B); }
  static V Mullo16(V A, V B) { return _mm_mullo_epi16(A, B); }
  static V Mulhi16(V A, V B) { return _mm_mulhi_epu16(A, B); }
  static V MulEpu32(V A, V B) { return _mm_mul_epu32(A, B); }
  static V Srl64(V A, Count N) { return _mm_srl_epi64(A, N); }
  static V Srli64by32(V A) { return _mm_srli_epi64(A, 32); }
  static V Slli64by32(V A) { return _mm_slli_epi64(A, 32); }
  static V Or(V A, V B) { return _mm_or_si128(A, B); }
  static V Packs32(V A, V B) { return _mm_packs_epi32(A, B); }
  static V Packus16(V A, V B) { return _mm_packus_epi16(A, B); }
  static V Load(const uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
  static void Store(uint8_t* P, V X) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), X); }
  static V LoadRows(const uint8_t* const* R, int Row, int32_t Offset) { return Load(R[Row] + Offset); }
  static void StoreRows(uint8_t* const* Out, int Row, int32_t Offset, V X) { Store(Out[Row] + Offset, X); }
};

bool UseAvx2() {
  static const bool Has = __builtin_cpu_supports("avx2");
  return Has;
}

bool UseAvx512() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return Has;
}

// Both passes in the fast form: AVX-512 or AVX2 when chosen and the
// processor has it (the next narrower form otherwise).
bool FastShrink(const TShrinkSource& Src, TBitmap& Dst, const TFastPass* H, const TFastPass* V) {
  if (gForm == TShrinkForm::Avx512 && UseAvx512()) return ShrinkFastAvx512(Src, Dst, H, V);
  if ((gForm == TShrinkForm::Avx2 || gForm == TShrinkForm::Avx512) && UseAvx2()) return ShrinkFastAvx2(Src, Dst, H, V);
  return shrink_kernel::FastShrink<TSse2Ops>(Src, Dst, H, V);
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
    if (ok && FastShrink(TShrinkSource(Src), Dst, &h, nullptr)) return true;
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
    if (ok && FastShrink(TShrinkSource(Src), Dst, nullptr, &v)) return true;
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

TShrinkForm DefaultShrinkForm() {
#if LM_SHRINK_SSE2
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return TShrinkForm::Avx512;
  return __builtin_cpu_supports("avx2") ? TShrinkForm::Avx2 : TShrinkForm::Sse2;
#else
  return TShrinkForm::Plain;
#endif
}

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
    if (ok && FastShrink(TShrinkSource(Source), Target, &h, &v)) return;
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

bool ShrinkSpreadInto(const TBitmap& Right, const TBitmap& Left, TBitmap& Target, int32_t W, int32_t H) {
#if LM_SHRINK_SSE2
  const TShrinkSource source(Right, Left);
  const int32_t SW = source.Width(), SH = source.Height();
  W = std::min(W, SW);
  H = std::min(H, SH);
  if (!UseFast() || W <= 0 || H <= 0 || W == SW || H == SH) return false;
  TFastPass h, v;
  try {
    if (!MakeHorizontalFast(SW, W, h) || !MakeVerticalFast(SH, H, v)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  Target.SetPixelFormat(pf24bit);
  Target.SetSize(W, H);
  return FastShrink(source, Target, &h, &v);
#else
  (void)Right;
  (void)Left;
  (void)Target;
  (void)W;
  (void)H;
  return false;
#endif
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
