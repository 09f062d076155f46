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
#include "viewer/intstretchf.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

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

namespace {

bool HorizontalPass(const TBitmap& Src, TBitmap& Dst) {
  const int32_t SW = Src.Width();
  const int32_t DW = Dst.Width();
  if (DW <= 0 || SW < DW || Src.Height() != Dst.Height() || Src.Height() == 0) return false;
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

bool VerticalPass(const TBitmap& Src, TBitmap& Dst) {
  const int32_t SH = Src.Height();
  const int32_t DH = Dst.Height();
  if (DH <= 0 || SH < DH || Src.Width() != Dst.Width() || Src.Width() == 0) return false;
  const TPassNorm n = PassNorm(SH, DH);
  return Fits32(n) ? VerticalRowsImpl<uint32_t>(Src, Dst, n) : VerticalRowsImpl<uint64_t>(Src, Dst, n);
}

}  // namespace

void ShrinkHorizontal(const TBitmap& Src, TBitmap& Dst) { HorizontalPass(Src, Dst); }

void ShrinkVertical(const TBitmap& Src, TBitmap& Dst) { VerticalPass(Src, Dst); }

std::unique_ptr<TBitmap> ShrinkToNew(const TBitmap& Source, int32_t W, int32_t H) {
  W = std::min(W, Source.Width());
  H = std::min(H, Source.Height());
  const TBitmap* cur = &Source;
  std::unique_ptr<TBitmap> t;
  if (W != Source.Width()) {
    t = NewPicture(W, Source.Height());
    if (!HorizontalPass(Source, *t)) CutCopy(Source, *t);  // the cut copy stays when the pass cannot run
    cur = t.get();
  }
  if (H != cur->Height()) {
    auto v = NewPicture(W, H);
    if (!VerticalPass(*cur, *v)) CutCopy(*cur, *v);
    t = std::move(v);
  }
  if (!t) {
    t = std::make_unique<TBitmap>();
    t->Assign(const_cast<TBitmap*>(&Source));
  }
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
  Bitmap->Assign(t.get());
}
