// The device-independent bitmap: storage and resizing, pixel-format changes
// that keep the picture, colour tables and palettes, assignment, drawing,
// and the BMP file image read from and written to streams and the clipboard.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/memory.h"
#include "platform/streams.h"

namespace {

// The largest block of rows a bitmap may hold: the platform's 32-bit sizes.
constexpr int64_t kMaxImageBytes = INT32_MAX;
// A run-length picture announces its size without carrying the bytes, so its
// size is capped on its own.
constexpr int64_t kMaxRlePixels = int64_t{1} << 28;
// The message of each EInvalidGraphic that Invalid raises for a malformed BMP image or clipboard
// block.
const char* const kInvalidImage = "Bitmap image is not valid";

// A colour in red, green, blue order, the order DecodePixel returns and EncodeTrueColor and
// NearestIndex take; stored pixels and RGBQUAD run blue first.
struct Rgb {
  uint8_t r, g, b;
};

// Formats whose pixels are indexes into FColors rather than colours; the others carry their colour
// in the pixel bytes.
bool IsIndexed(TPixelFormat f) { return f == pf1bit || f == pf4bit || f == pf8bit; }

// Relies on the enumeration running from pfDevice to pf32bit with every format in between;
// SetPixelFormat rejects any value outside that range.
bool IsKnownFormat(TPixelFormat f) { return f >= pfDevice && f <= pf32bit; }

// Takes r, g, b but fills RGBQUAD's blue-first fields, with the reserved byte 0.
RGBQUAD Quad(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

// The table a palette format starts with.
std::vector<RGBQUAD> DefaultTable(TPixelFormat f) {
  std::vector<RGBQUAD> t;
  // Only the three indexed formats get a table; every other format falls to the default and gets
  // an empty one.
  switch (f) {
    case pf1bit:
      t = {Quad(0, 0, 0), Quad(255, 255, 255)};
      break;
    case pf4bit:
      // Channels of 0 and 128 at indexes 0 to 6, grey 192 at 7, grey 128 at 8, then channels of 0
      // and 255 at 9 to 15.
      t = {Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
           Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
           Quad(128, 128, 128), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
           Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
      break;
    case pf8bit:
      t.resize(256);
      // Index i is the grey with all three channels i, so an 8-bit index is its own level.
      for (int i = 0; i < 256; ++i) t[i] = Quad(uint8_t(i), uint8_t(i), uint8_t(i));
      break;
    default:
      break;
  }
  return t;
}

// Stride and total bytes of a W x H picture of Bits a pixel; refuses sizes
// the 32-bit platform cannot hold before anything is allocated.
int64_t CheckedImageBytes(int32_t w, int32_t h, int32_t bits) {
  // Negative sizes are a format error; a zero width or height passes and yields 0 bytes.
  if (w < 0 || h < 0) throw EInvalidGraphic("Invalid bitmap size");
  const int64_t stride = BytesPerScanline(w, bits);
  // The product is taken in 64 bits, so it cannot wrap: 40000 x 40000 at 24 bits has stride 120000
  // and 4.8e9 bytes, over INT32_MAX, and raises EOutOfResources before any allocation.
  if (stride > kMaxImageBytes || stride * h > kMaxImageBytes) throw EOutOfResources();
  return stride * h;
}

// Callers pass counts already checked against kMaxImageBytes or bounded by the stream, so the
// size_t cast never sees a negative value.
TPixelBuffer AllocateBytes(int64_t n) { return TPixelBuffer(static_cast<size_t>(n)); }

// Indexed pixels are packed most significant first: at 1 bit, pixel 10 is bit 7 - 2 = 5 of byte 1;
// at 4 bits an even pixel is the high nibble. Any other bit count reads one whole byte.
uint32_t GetIndex(const uint8_t* row, int64_t x, int32_t bits) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default:
      return row[x];
  }
}

// Writes only the pixel's own bits and keeps its neighbours in the same byte; the index is masked
// to the field width, so at 4 bits an index of 18 stores 2.
void SetIndex(uint8_t* row, int64_t x, int32_t bits, uint32_t index) {
  switch (bits) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      if (index & 1u)
        row[x >> 3] |= bit;
      else
        row[x >> 3] &= static_cast<uint8_t>(~bit);
      break;
    }
    case 4:
      if (x & 1)
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0u) | (index & 0x0Fu));
      else
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0Fu) | ((index & 0x0Fu) << 4));
      break;
    default:
      row[x] = static_cast<uint8_t>(index);
      break;
  }
}

// 5- and 6-bit channels widen by repeating their top bits, so 0 stays 0 and
// the largest value becomes 255.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Returns the colour of pixel x of a row in format f; indexed formats look it up in colors.
Rgb DecodePixel(TPixelFormat f, const uint8_t* row, int64_t x, const std::vector<RGBQUAD>& colors) {
  switch (f) {
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      const uint32_t i = GetIndex(row, x, PixelFormatBits(f));
      // An index past the end of a short colour table decodes as black instead of reading outside
      // it.
      if (i >= colors.size()) return Rgb{0, 0, 0};
      return Rgb{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue};
    }
    case pf15bit: {
      // A little-endian word with red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; bit 15
      // is ignored.
      const uint32_t v = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
      return Rgb{Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31)};
    }
    case pf16bit: {
      const uint32_t v = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
      // The 5-6-5 layout: red in bits 11 to 15, green in 5 to 10, blue in 0 to 4.
      return Rgb{Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31)};
    }
    case pf24bit:
      // Stored blue, green, red.
      return Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    default:  // pfDevice, pf32bit: the top byte is not part of the colour
      return Rgb{row[4 * x + 2], row[4 * x + 1], row[4 * x]};
  }
}

// Callers send indexed formats to SetIndex instead; this handles the true-colour layouts, and
// pfDevice and pf32bit take the default branch.
void EncodeTrueColor(TPixelFormat f, uint8_t* row, int64_t x, Rgb c) {
  switch (f) {
    case pf15bit: {
      // Channels are truncated, not rounded: red 200 keeps 200 >> 3 = 25, which Expand5 reads back
      // as 206.
      const uint32_t v = (uint32_t{c.r} >> 3 << 10) | (uint32_t{c.g} >> 3 << 5) | (uint32_t{c.b} >> 3);
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case pf16bit: {
      const uint32_t v = (uint32_t{c.r} >> 3 << 11) | (uint32_t{c.g} >> 2 << 5) | (uint32_t{c.b} >> 3);
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case pf24bit:
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
      break;
    default:
      row[4 * x] = c.b;
      row[4 * x + 1] = c.g;
      row[4 * x + 2] = c.r;
      row[4 * x + 3] = 0;
      break;
  }
}

// Bits 0, 3, 6 and 9 of a 12-bit mask (pixels 0 to 3 of four) as the top
// four bits of a 1-bit row byte's nibble, pixel 0 highest.
struct TSpacedBits {
  // Of[i] is the nibble for a 12-bit mask i: e.g. i = 521 (bits 0, 3 and 9 set) gives 8 | 4 | 0 |
  // 1 = 13, binary 1101.
  uint8_t Of[4096];
  constexpr TSpacedBits() : Of{} {
    for (int i = 0; i < 4096; ++i)
      Of[i] = static_cast<uint8_t>((i & 1) << 3 | (i >> 3 & 1) << 2 | (i >> 6 & 1) << 1 | (i >> 9 & 1));
  }
};
// Built at compile time, a 4096-byte table.
constexpr TSpacedBits SpacedBits;

// One pf24bit row to pf1bit, white (a set bit) where r + g + b >= 383.
void Row24ToOneBit(const uint8_t* src, uint8_t* dst, int32_t w) {
  int32_t x = 0;
#if defined(__SSE2__)
  // Eight pixels a step: the sums b[i] + b[i+1] + b[i+2] of every byte
  // position in 16-bit lanes, compared, and the positions 3k kept. The loads
  // reach byte 3x + 25, inside the row while x + 9 <= w.
  const __m128i zero = _mm_setzero_si128(), limit = _mm_set1_epi16(382);
  // Eight bytes widened to eight 16-bit lanes.
  auto load = [zero](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  // Lane i holds b[i] + b[i+1] + b[i+2] and becomes all ones when that sum is white; only the
  // lanes at multiples of 3 begin a pixel.
  auto sums = [&](const uint8_t* p) {
    return _mm_cmpgt_epi16(_mm_add_epi16(_mm_add_epi16(load(p), load(p + 1)), load(p + 2)), limit);
  };
  for (; x + 9 <= w; x += 8) {
    const uint8_t* p = src + 3 * int64_t{x};
    // Signed packing keeps -1 as 0xFF and 0 as 0, so m01 holds byte positions 0 to 15 and m2
    // positions 16 to 23 in its low half.
    const __m128i m01 = _mm_packs_epi16(sums(p), sums(p + 8));
    const __m128i m2 = _mm_packs_epi16(sums(p + 16), zero);
    // Bit j of mask is byte position j, so pixels 0 to 3 sit at bits 0, 3, 6 and 9, and pixels 4
    // to 7 at the same bits of mask >> 12.
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(m01)) |
                          static_cast<uint32_t>(_mm_movemask_epi8(m2)) << 16;
    // Pixels 0 to 3 fill the high nibble with pixel 0 in bit 7, the order GetIndex reads.
    dst[x >> 3] = static_cast<uint8_t>(SpacedBits.Of[mask & 0xFFF] << 4 | SpacedBits.Of[mask >> 12 & 0xFFF]);
  }
#endif
  // Whole bytes that the vector loop left, or all of them when SSE2 is absent, with the same
  // threshold as the vector compare.
  for (; x + 8 <= w; x += 8) {
    uint32_t byte = 0;
    for (int32_t k = 0; k < 8; ++k) {
      const uint8_t* p = src + 3 * int64_t{x + k};
      byte = (byte << 1) | static_cast<uint32_t>(p[0] + p[1] + p[2] >= 383);
    }
    dst[x >> 3] = static_cast<uint8_t>(byte);
  }
  // The last 1 to 7 pixels share a byte; SetIndex writes only their own bits.
  for (; x < w; ++x) {
    const uint8_t* p = src + 3 * int64_t{x};
    SetIndex(dst, x, 1, static_cast<uint32_t>(p[0] + p[1] + p[2] >= 383));
  }
}

// The table entry nearest a colour by squared RGB distance, the lowest index
// on a tie. Pictures repeat colours, so answers are remembered.
class NearestIndex {
 public:
  // Keeps a reference to the table, so the table must outlive this object; SetPixelFormat keeps
  // its table alive until after the last lookup.
  explicit NearestIndex(const std::vector<RGBQUAD>& table) : FTable(table) {}
  uint32_t operator()(Rgb c) {
    // The 24-bit colour is the cache key, so each distinct colour is searched once.
    const uint32_t key = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    auto it = FCache.find(key);
    if (it != FCache.end()) return it->second;
    uint32_t best = 0;
    // The strict comparison below keeps the first of equal distances; an empty table returns index
    // 0.
    int32_t bestDistance = INT32_MAX;
    for (size_t i = 0; i < FTable.size(); ++i) {
      const int32_t dr = int32_t{FTable[i].rgbRed} - c.r;
      const int32_t dg = int32_t{FTable[i].rgbGreen} - c.g;
      const int32_t db = int32_t{FTable[i].rgbBlue} - c.b;
      // At most 3 x 255^2 = 195075, so the sum fits in 32 bits.
      const int32_t d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<uint32_t>(i);
      }
    }
    FCache.emplace(key, best);
    return best;
  }

 private:
  const std::vector<RGBQUAD>& FTable;
  std::unordered_map<uint32_t, uint32_t> FCache;
};

// One row of white pixels, padding bytes zero.
std::vector<uint8_t> WhiteRow(TPixelFormat f, int32_t w, int64_t stride, const std::vector<RGBQUAD>& colors) {
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  if (IsIndexed(f)) {
    const uint32_t white = NearestIndex(colors)(Rgb{255, 255, 255});
    const int32_t bits = PixelFormatBits(f);
    for (int32_t x = 0; x < w; ++x) SetIndex(row.data(), x, bits, white);
  } else {
    for (int32_t x = 0; x < w; ++x) EncodeTrueColor(f, row.data(), x, Rgb{255, 255, 255});
  }
  return row;
}

// ---- little-endian fields ----
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
// Reinterprets the bits as signed, so a stored height of 0xFFFFFF9C reads as -100.
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
// Appends the low byte first; Put32 appends its low half first.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// ---- BMP reading ----

[[noreturn]] void Invalid() { throw EInvalidGraphic(kInvalidImage); }

// A negative count, a count over INT32_MAX and a short read all raise the invalid-image error.
void ReadExact(TStream& s, void* buffer, int64_t count) {
  if (count < 0 || count > INT32_MAX || s.Read(buffer, static_cast<int32_t>(count)) != count) Invalid();
}

// A picture read from a BMP image, in the bitmap's own layout.
struct DecodedImage {
  // The defaults describe an empty picture with no pixels and no table.
  TPixelFormat format = pfDevice;
  int32_t width = 0;
  int32_t height = 0;
  TPixelBuffer pixels;
  std::vector<RGBQUAD> colors;
};

// One channel of a bit-field pixel; top comes from MakeField as mask >> shift, the field's largest
// value.
struct BitField {
  uint32_t mask;
  int shift;
  uint64_t top;  // the largest value of the field
  uint8_t Channel(uint32_t v) const {
    const uint64_t field = (v & mask) >> shift;
    // Scales to 0..255 rounding to nearest: a 5-bit field of 16 gives (4080 + 15) / 31 = 132, the
    // same as Expand5(16). The 64-bit product cannot overflow.
    return static_cast<uint8_t>((field * 255 + top / 2) / top);
  }
};

// A usable mask is non-zero, one run of set bits, and inside the pixel.
bool ValidMask(uint32_t m, int32_t bits) {
  // The zero test is needed first: __builtin_ctz of 0 is undefined.
  if (m == 0) return false;
  if (bits == 16 && m > 0xFFFF) return false;
  const uint32_t run = m >> __builtin_ctz(m);
  // A run of set bits shifted down is 2^k - 1: 0x3E0 gives 0x1F, accepted; 0x5 gives 5, and 5 & 6
  // = 4 rejects it.
  return (run & (run + 1)) == 0;
}

BitField MakeField(uint32_t m) {
  const int shift = __builtin_ctz(m);
  // E.g. 0xF800 gives shift 11 and top 31.
  return BitField{m, shift, (uint64_t{m} >> shift)};
}

// Expands BI_RLE8 or BI_RLE4 data into zeroed bottom-up-addressed rows. Runs
// that leave the picture are dropped pixel by pixel; data that ends early
// leaves the rest at index 0.
void DecodeRle(const uint8_t* d, size_t n, int32_t bits, int64_t w, int64_t h, int64_t stride, uint8_t* out) {
  // p walks the data, x and y the picture; y counts rows from the bottom, so row y is stored at h
  // - 1 - y.
  size_t p = 0;
  int64_t x = 0, y = 0;
  auto put = [&](uint32_t index) {
    // Pixels outside the picture are dropped, but x still advances, so later pixels of the run
    // keep their places.
    if (x < w && y < h) SetIndex(out + (h - 1 - y) * stride, x, bits, index);
    ++x;
  };
  // Each command needs two bytes; decoding also stops once every row is passed.
  while (p + 2 <= n && y < h) {
    const uint8_t count = d[p], value = d[p + 1];
    p += 2;
    if (count > 0) {
      for (uint32_t i = 0; i < count; ++i) {
        // An encoded run at 4 bits alternates the high and low nibble of value, high first.
        put(bits == 8 ? value : ((i & 1) ? (value & 0x0Fu) : (value >> 4)));
      }
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // delta: move right and up
      if (p + 2 > n) break;
      x += d[p];
      y += d[p + 1];
      p += 2;
    } else {  // absolute run, padded to a 16-bit word
      // value counts pixels; at 4 bits two share a byte, so 5 pixels take 3 bytes, and the odd
      // count is padded to 4 bytes.
      const size_t bytes = bits == 8 ? value : (value + 1u) / 2u;
      // Truncated data decodes what is there: 5 pixels at 4 bits with 2 bytes left give 4 pixels,
      // then decoding stops.
      const size_t have = std::min(bytes, n - p);
      const uint32_t pixels = bits == 8 ? static_cast<uint32_t>(have)
                                        : std::min<uint32_t>(value, static_cast<uint32_t>(have * 2));
      for (uint32_t i = 0; i < pixels; ++i) {
        put(bits == 8 ? d[p + i] : ((i & 1) ? (d[p + i / 2] & 0x0Fu) : (d[p + i / 2] >> 4)));
      }
      if (have < bytes) break;
      p += bytes + (bytes & 1);
    }
  }
}

DecodedImage ReadBmp(TStream& s) {
  // offBits counts from the first byte of the file header, so the pixels start at start + offBits.
  const int64_t start = s.Position();
  uint8_t fh[14];
  ReadExact(s, fh, sizeof fh);
  if (U16(fh) != BMP_SIGNATURE) Invalid();
  const uint32_t offBits = U32(fh + 10);

  // Sized for the largest accepted header; the read below fills only the declared size.
  uint8_t hdr[124] = {};
  ReadExact(s, hdr, 4);
  const uint32_t headerSize = U32(hdr);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124)
    Invalid();
  // headerSize is at most 124 here, so the read stays inside hdr.
  ReadExact(s, hdr + 4, headerSize - 4);

  int64_t w, h;
  uint32_t planes, bits, compression = BI_RGB, sizeImage = 0, clrUsed = 0;
  uint32_t masks[3] = {0, 0, 0};
  bool topDown = false;
  // The 12-byte header has unsigned 16-bit sizes, no compression field and no 16- or 32-bit
  // pixels.
  if (headerSize == 12) {
    w = U16(hdr + 4);
    h = U16(hdr + 6);
    planes = U16(hdr + 8);
    bits = U16(hdr + 10);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) Invalid();
  } else {
    w = S32(hdr + 4);
    h = S32(hdr + 8);
    planes = U16(hdr + 12);
    bits = U16(hdr + 14);
    compression = U32(hdr + 16);
    sizeImage = U32(hdr + 20);
    clrUsed = U32(hdr + 32);
    if (headerSize >= 52) {
      masks[0] = U32(hdr + 40);
      masks[1] = U32(hdr + 44);
      masks[2] = U32(hdr + 48);
    }
    // A negative height marks rows stored top-down; h is 64-bit, so negating INT32_MIN cannot
    // overflow.
    if (h < 0) {
      topDown = true;
      h = -h;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
  }
  if (planes != 1 || w < 0) Invalid();
  switch (compression) {
    case BI_RGB:
      break;
    case BI_RLE8:
      // Run-length data is accepted only bottom-up and only at its own bit count.
      if (bits != 8 || topDown) Invalid();
      break;
    case BI_RLE4:
      if (bits != 4 || topDown) Invalid();
      break;
    case BI_BITFIELDS:
      if (bits != 16 && bits != 32) Invalid();
      break;
    default:
      Invalid();
  }
  // The bytes read so far; offBits may not point back into them.
  int64_t consumed = 14 + int64_t{headerSize};
  // A 40-byte header keeps its bit-field masks in the 12 bytes after it; longer headers carry them
  // inside.
  if (compression == BI_BITFIELDS && headerSize == 40) {
    uint8_t m[12];
    ReadExact(s, m, sizeof m);
    masks[0] = U32(m);
    masks[1] = U32(m + 4);
    masks[2] = U32(m + 8);
    consumed += 12;
  }

  DecodedImage img;
  if (bits <= 8) {
    // A table may name fewer colours than the format holds; more than that
    // are skipped (the pixels start at the offset the file header gives).
    const uint32_t maxColors = 1u << bits;
    // E.g. an 8-bit image with clrUsed 16 reads 16 entries, one with 1000 reads 256; the 12-byte
    // header always has the full table.
    const uint32_t n = (headerSize == 12 || clrUsed == 0) ? maxColors : std::min(clrUsed, maxColors);
    const uint32_t entrySize = headerSize == 12 ? 3 : 4;
    uint8_t table[256 * 4];
    ReadExact(s, table, int64_t{n} * entrySize);
    img.colors.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = table + i * entrySize;
      // Both entry sizes store blue, green, red; the reserved byte is set to 0.
      img.colors[i] = RGBQUAD{e[0], e[1], e[2], 0};
    }
    consumed += int64_t{n} * entrySize;
    img.format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : pf8bit;
  } else if (bits == 24) {
    img.format = pf24bit;
  } else if (compression == BI_RGB) {
    // Uncompressed 16-bit pixels are 5-5-5 and 32-bit pixels are blue, green, red, unused.
    img.format = bits == 16 ? pf15bit : pf32bit;
  } else {
    // The three masks must each be valid and disjoint; layouts matching a bitmap format keep their
    // pixels, and all others are converted to pf24bit below.
    for (uint32_t m : masks) {
      if (!ValidMask(m, static_cast<int32_t>(bits))) Invalid();
    }
    if ((masks[0] & masks[1]) | (masks[0] & masks[2]) | (masks[1] & masks[2])) Invalid();
    auto is = [&](uint32_t r, uint32_t g, uint32_t b) { return masks[0] == r && masks[1] == g && masks[2] == b; };
    if (bits == 16 && is(0x7C00, 0x3E0, 0x1F))
      img.format = pf15bit;
    else if (bits == 16 && is(0xF800, 0x7E0, 0x1F))
      img.format = pf16bit;
    else if (bits == 32 && is(0xFF0000, 0xFF00, 0xFF))
      img.format = pf32bit;
    else
      img.format = pf24bit;
  }
  // offBits may not point into the headers or table already read.
  if (offBits < consumed) Invalid();

  const int32_t outBits = PixelFormatBits(img.format);
  // The stride is for the output format, which differs from the file's only when bit fields are
  // converted to pf24bit.
  const int64_t outStride = BytesPerScanline(static_cast<int32_t>(w), outBits);
  // Checked before allocation; w fits in 32 bits, since it was read as a 16-bit value or a
  // non-negative 32-bit one.
  if (outStride > kMaxImageBytes || outStride * h > kMaxImageBytes) Invalid();
  img.width = static_cast<int32_t>(w);
  img.height = static_cast<int32_t>(h);
  // An empty picture keeps its format and table and reads no pixel data.
  if (w == 0 || h == 0) return img;

  const int64_t streamSize = s.Size();
  const int64_t pixelStart = start + offBits;
  if (pixelStart > streamSize) Invalid();
  s.Seek(static_cast<int32_t>(pixelStart), soFromBeginning);
  // Not negative, since pixelStart is at most streamSize.
  const int64_t available = streamSize - pixelStart;

  if (compression == BI_RLE8 || compression == BI_RLE4) {
    // Run-length data is short but can announce a large picture: 20000 x 20000 = 4e8 pixels
    // exceeds 2^28 and is rejected.
    if (w * h > kMaxRlePixels) Invalid();
    // A non-zero sizeImage is trusted only as far as the stream reaches.
    const int64_t n = sizeImage != 0 ? std::min<int64_t>(sizeImage, available) : available;
    TPixelBuffer data = AllocateBytes(n);
    ReadExact(s, data.data(), n);
    img.pixels = AllocateBytes(outStride * h);
    DecodeRle(data.data(), data.size(), static_cast<int32_t>(bits), w, h, outStride, img.pixels.data());
    return img;
  }

  // Uncompressed rows use the file's own bit count, and every row must be present.
  const int64_t inStride = BytesPerScanline(static_cast<int32_t>(w), static_cast<int32_t>(bits));
  if (inStride * h > available) Invalid();
  img.pixels = AllocateBytes(outStride * h);
  // True only for bit-field layouts decoded to pf24bit; every other case copies rows as they are.
  const bool convert = static_cast<int32_t>(bits) != outBits;
  TPixelBuffer row;
  BitField fields[3] = {};
  if (convert) {
    row = AllocateBytes(inStride);
    for (int i = 0; i < 3; ++i) fields[i] = MakeField(masks[i]);
  }
  for (int64_t i = 0; i < h; ++i) {
    // Rows are stored top row first in pixels, whichever way the file runs.
    uint8_t* dst = img.pixels.data() + (topDown ? i : h - 1 - i) * outStride;
    if (!convert) {
      ReadExact(s, dst, inStride);
      continue;
    }
    ReadExact(s, row.data(), inStride);
    for (int64_t x = 0; x < w; ++x) {
      // Each pixel is a little-endian 16- or 32-bit word.
      const uint32_t v = bits == 16 ? U16(row.data() + 2 * x) : U32(row.data() + 4 * x);
      // fields 0, 1 and 2 are red, green and blue; a pf24bit pixel is stored blue first.
      dst[3 * x] = fields[2].Channel(v);
      dst[3 * x + 1] = fields[1].Channel(v);
      dst[3 * x + 2] = fields[0].Channel(v);
    }
  }
  return img;
}

// Unlocks the clipboard block on every exit, including exceptions raised while the image is
// decoded.
struct GlobalUnlocker {
  HGLOBAL handle;
  ~GlobalUnlocker() { GlobalUnlock(handle); }
};

}  // namespace

// ---------------------------------------------------------------------------

int32_t PixelFormatBits(TPixelFormat Format) {
  // pf15bit and pf16bit both take 16 bits; pfDevice and any other value take 32.
  switch (Format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    default:
      return 32;
  }
}

int64_t BytesPerScanline(int32_t Width, int32_t Bits) {
  if (Width <= 0 || Bits <= 0) return 0;
  // Rounds up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8 words,
  // 32 bytes.
  return (int64_t{Bits} * Width + 31) / 32 * 4;
}

TBitmap::TBitmap() = default;

// The bitmap owns its palette handle and deletes it here.
TBitmap::~TBitmap() { DropPalette(); }

void TBitmap::DropPalette() const {
  // After deletion FPalette is 0, so a later GetPalette builds a new palette from FColors.
  if (FPalette != 0) {
    DeleteObject(FPalette);
    FPalette = 0;
  }
}

// Swaps in a whole picture and derives FRowBytes; it drops the old palette, and its callers call
// Changed.
void TBitmap::TakeImage(TPixelFormat Format, int32_t AWidth, int32_t AHeight, TPixelBuffer&& Pixels,
                        std::vector<RGBQUAD>&& Colors) noexcept {
  DropPalette();
  FPixelFormat = Format;
  FWidth = AWidth;
  FHeight = AHeight;
  FRowBytes = static_cast<int32_t>(BytesPerScanline(AWidth, PixelFormatBits(Format)));
  FPixels = std::move(Pixels);
  FColors = std::move(Colors);
}

void TBitmap::Reallocate(int32_t AWidth, int32_t AHeight) {
  // An unchanged size returns early, without Changed.
  if (AWidth == FWidth && AHeight == FHeight) return;
  const int32_t bits = PixelFormatBits(FPixelFormat);
  // Checked before anything changes, so a refused size leaves the bitmap as it was.
  const int64_t total = CheckedImageBytes(AWidth, AHeight, bits);
  const int64_t stride = BytesPerScanline(AWidth, bits);
  TPixelBuffer pixels = AllocateBytes(total);
  if (total > 0) {
    // Kept pixels stay at the top left; new area becomes white.
    const std::vector<uint8_t> white = WhiteRow(FPixelFormat, AWidth, stride, FColors);
    const int32_t keepRows = std::min(AHeight, FHeight);
    const int32_t keepWidth = std::min(AWidth, FWidth);
    // Whole bytes of kept pixels are copied; the pixels sharing a byte with
    // new white ones are copied one by one.
    const int64_t keepBytes = int64_t{keepWidth} * bits / 8;
    for (int32_t y = 0; y < AHeight; ++y) {
      uint8_t* dst = pixels.data() + y * stride;
      // The whole row, padding included, starts white; kept pixels then overwrite it.
      std::memcpy(dst, white.data(), white.size());
      if (y >= keepRows || keepWidth == 0) continue;
      const uint8_t* src = FPixels.data() + int64_t{y} * FRowBytes;
      std::memcpy(dst, src, static_cast<size_t>(keepBytes));
      // At 8 bits and more keepBytes * 8 / bits equals keepWidth, so this runs only at 1 and 4
      // bits.
      for (int64_t x = keepBytes * 8 / bits; x < keepWidth; ++x) SetIndex(dst, x, bits, GetIndex(src, x, bits));
    }
  }
  FWidth = AWidth;
  FHeight = AHeight;
  FRowBytes = static_cast<int32_t>(stride);
  FPixels = std::move(pixels);
  Changed();
}

void TBitmap::SetWidth(int32_t Value) { Reallocate(Value, FHeight); }
void TBitmap::SetHeight(int32_t Value) { Reallocate(FWidth, Value); }
void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) { Reallocate(AWidth, AHeight); }

void TBitmap::SetSizeUnfilled(int32_t AWidth, int32_t AHeight) {
  const int32_t bits = PixelFormatBits(FPixelFormat);
  const int64_t total = CheckedImageBytes(AWidth, AHeight, bits);
  const int64_t stride = BytesPerScanline(AWidth, bits);
  // The pixel bytes are left uncleared; the caller must write every pixel.
  TPixelBuffer pixels = TPixelBuffer::Uncleared(static_cast<size_t>(total));
  // Bytes that hold pixels, a partly used last byte included.
  const int64_t used = (int64_t{AWidth} * bits + 7) / 8;
  if (stride > used)
    for (int32_t y = 0; y < AHeight; ++y)
      std::memset(pixels.data() + y * stride + used, 0, static_cast<size_t>(stride - used));
  FWidth = AWidth;
  FHeight = AHeight;
  FRowBytes = static_cast<int32_t>(stride);
  FPixels = std::move(pixels);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  if (!IsKnownFormat(Value)) throw EInvalidGraphic("Invalid pixel format");
  // The target format's default table, empty for true-colour formats; indexed targets map colours
  // onto it.
  std::vector<RGBQUAD> colors = DefaultTable(Value);
  const int32_t bits = PixelFormatBits(Value);
  // Computed before any shortcut, so an oversized conversion throws with the bitmap unchanged.
  const int64_t total = CheckedImageBytes(FWidth, FHeight, bits);
  // pfDevice and pf32bit share one layout, so only the label and table change.
  const bool sameStorage = (Value == pfDevice || Value == pf32bit) && (FPixelFormat == pfDevice || FPixelFormat == pf32bit);
  if (sameStorage) {
    DropPalette();
    FPixelFormat = Value;
    FColors = std::move(colors);
    Changed();
    return;
  }
  if (total == 0) {
    // No pixels (a width or a height of 0): nothing to convert, however many
    // empty rows a file announced.
    TakeImage(Value, FWidth, FHeight, {}, std::move(colors));
    Changed();
    return;
  }
  TPixelBuffer pixels = AllocateBytes(total);
  const int64_t stride = BytesPerScanline(FWidth, bits);
  if (Value == pf1bit) {
    // Black (index 0) or white (index 1) by the nearest-entry rule: white
    // is nearer when (255-r)^2 + (255-g)^2 + (255-b)^2 < r^2 + g^2 + b^2,
    // that is 510 (r + g + b) > 3 x 255^2, i.e. r + g + b >= 383; the sums
    // never tie (382.5 is no integer), so no colour needs the search.
    for (int32_t y = 0; y < FHeight; ++y) {
      const uint8_t* src = FPixels.data() + int64_t{y} * FRowBytes;
      uint8_t* dst = pixels.data() + y * stride;
      // pf24bit rows take the vector path; other formats decode each pixel, with the same
      // threshold.
      if (FPixelFormat == pf24bit) {
        Row24ToOneBit(src, dst, FWidth);
      } else {
        for (int32_t x = 0; x < FWidth; ++x) {
          const Rgb c = DecodePixel(FPixelFormat, src, x, FColors);
          SetIndex(dst, x, 1, static_cast<uint32_t>(c.r + c.g + c.b >= 383));
        }
      }
    }
    TakeImage(Value, FWidth, FHeight, std::move(pixels), std::move(colors));
    Changed();
    return;
  }
  // One cache for the whole picture, since rows repeat colours.
  NearestIndex nearest(colors);
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint8_t* src = FPixels.data() + int64_t{y} * FRowBytes;
    uint8_t* dst = pixels.data() + y * stride;
    for (int32_t x = 0; x < FWidth; ++x) {
      // Indexes outside the old table decode as black.
      const Rgb c = DecodePixel(FPixelFormat, src, x, FColors);
      if (IsIndexed(Value))
        SetIndex(dst, x, bits, nearest(c));
      else
        EncodeTrueColor(Value, dst, x, c);
    }
  }
  TakeImage(Value, FWidth, FHeight, std::move(pixels), std::move(colors));
  Changed();
}

uint8_t* TBitmap::ScanLine(int32_t Y) {
  // Row 0 is the top row; any row of an empty bitmap is out of range.
  if (Y < 0 || Y >= FHeight) throw ERangeError("Scan line index out of range");
  return FPixels.data() + int64_t{Y} * FRowBytes;
}

const uint8_t* TBitmap::ScanLine(int32_t Y) const {
  if (Y < 0 || Y >= FHeight) throw ERangeError("Scan line index out of range");
  return FPixels.data() + int64_t{Y} * FRowBytes;
}

TCanvas& TBitmap::Canvas() {
  // Created on first use and owned by the bitmap.
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
  return *FCanvas;
}

uint32_t TBitmap::SetColorTable(uint32_t Start, uint32_t Count, const RGBQUAD* Colors) {
  // Returns how many entries were stored; a true-colour bitmap or a null array stores none.
  if (!IsIndexed(FPixelFormat) || Colors == nullptr) return 0;
  const uint32_t maxColors = 1u << PixelFormatBits(FPixelFormat);
  if (Start >= maxColors) return 0;
  const uint32_t n = std::min(Count, maxColors - Start);
  if (n == 0) return 0;
  // The table grows to fit, gaps black: 4-bit with 2 entries, Start 5, Count 20 gives n = 11, a
  // 16-entry table and entries 2 to 4 black.
  if (FColors.size() < Start + n) FColors.resize(Start + n, RGBQUAD{0, 0, 0, 0});
  for (uint32_t i = 0; i < n; ++i) FColors[Start + i] = Colors[i];
  Changed();
  return n;
}

HPALETTE TBitmap::GetPalette() const {
  // Built once from FColors and cached; a true-colour bitmap returns only a palette set through
  // SetPalette, or 0.
  if (FPalette != 0 || !IsIndexed(FPixelFormat)) return FPalette;
  std::vector<PALETTEENTRY> entries(FColors.size());
  for (size_t i = 0; i < FColors.size(); ++i) {
    entries[i] = PALETTEENTRY{FColors[i].rgbRed, FColors[i].rgbGreen, FColors[i].rgbBlue, 0};
  }
  FPalette = CreatePaletteFromEntries(entries.data(), static_cast<uint32_t>(entries.size()));
  return FPalette;
}

// The bitmap owns Value afterwards and deletes it when dropped; 0 just drops the current palette.
void TBitmap::SetPalette(HPALETTE Value) {
  if (Value == FPalette) return;
  if (Value == 0) {
    DropPalette();
    return;
  }
  // A copy succeeds only for a live palette; it is the one way to tell an
  // empty palette from a handle that is not one.
  const HPALETTE probe = CopyPalette(Value);
  if (probe == 0) throw EInvalidGraphic("Invalid palette handle");
  DeleteObject(probe);
  if (IsIndexed(FPixelFormat)) {
    const uint32_t maxColors = 1u << PixelFormatBits(FPixelFormat);
    // A call with a null buffer returns the entry count; more entries than the format holds are
    // cut, so a 300-entry palette on pf8bit gives 256.
    const uint32_t n = std::min(GetPaletteEntries(Value, 0, 0, nullptr), maxColors);
    std::vector<PALETTEENTRY> entries(n);
    if (n > 0) GetPaletteEntries(Value, 0, n, entries.data());
    FColors.resize(n);
    for (uint32_t i = 0; i < n; ++i) FColors[i] = Quad(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
  }
  // The old handle is deleted before the new one is kept.
  DropPalette();
  FPalette = Value;
  SetPaletteModified(true);
  Changed();
}

HPALETTE TBitmap::ReleasePalette() {
  // The caller takes ownership of the handle; the bitmap forgets it without deleting it.
  const HPALETTE h = FPalette;
  FPalette = 0;
  return h;
}

void TBitmap::Assign(TPersistent* Source) {
  if (Source == this) return;
  // A null source empties the bitmap but keeps its format.
  if (Source == nullptr) {
    TakeImage(FPixelFormat, 0, 0, {}, DefaultTable(FPixelFormat));
    Changed();
    return;
  }
  if (auto* source = dynamic_cast<TBitmap*>(Source)) {
    // Pixels and table are copied, so the two bitmaps share no storage.
    TPixelBuffer pixels = source->FPixels.Clone();
    std::vector<RGBQUAD> colors = source->FColors;
    // Each bitmap owns its own palette handle, so the source's is copied, and before TakeImage
    // drops this one's.
    const HPALETTE palette = source->FPalette != 0 ? CopyPalette(source->FPalette) : 0;
    TakeImage(source->FPixelFormat, source->FWidth, source->FHeight, std::move(pixels), std::move(colors));
    FPalette = palette;
    SetPaletteModified(true);
    Changed();
    return;
  }
  // Sources that are not bitmaps go to the base class.
  TGraphic::Assign(Source);
}

void TBitmap::TakeOver(TBitmap& Source) noexcept {
  if (&Source == this) return;
  const HPALETTE palette = Source.FPalette;
  // Cleared first so that Source's TakeImage below does not delete the handle now owned here.
  Source.FPalette = 0;
  TakeImage(Source.FPixelFormat, Source.FWidth, Source.FHeight, std::move(Source.FPixels), std::move(Source.FColors));
  FPalette = palette;
  // The source is left empty in its own format with its default table.
  Source.TakeImage(Source.FPixelFormat, 0, 0, {}, DefaultTable(Source.FPixelFormat));
  Source.Changed();
  SetPaletteModified(true);
  Changed();
}

void TBitmap::AssignTo(TPersistent& Dest) {
  if (auto* dest = dynamic_cast<TBitmap*>(&Dest)) {
    dest->Assign(this);
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TBitmap::Draw(TCanvas& ACanvas, const TRect& Rect) {
  // Returns at once when GetEmpty reports true.
  if (GetEmpty()) return;
  const TPoint origin = ACanvas.WindowOrg();
  // The rectangle is shifted by the canvas's window origin; the whole bitmap is stretched into it.
  const TRect dest{Rect.Left - origin.X, Rect.Top - origin.Y, Rect.Right - origin.X, Rect.Bottom - origin.Y};
  StretchBitmap(ACanvas.Bitmap(), dest, *this, TRect{0, 0, FWidth, FHeight});
}

// ---- BMP file image ----

void TBitmap::LoadFromStream(TStream& Stream) {
  // ReadBmp throws before anything changes, so a bad image leaves the bitmap as it was.
  DecodedImage img = ReadBmp(Stream);
  TakeImage(img.format, img.width, img.height, std::move(img.pixels), std::move(img.colors));
  SetPaletteModified(true);
  Changed();
}

// The file header, info header, masks and colour table of the BMP image of
// a bitmap: everything before its rows, which follow bottom-up, RowBytes()
// each. Raises EOutOfResources for an image over 2^31 - 1 bytes.
std::vector<uint8_t> TBitmap::BmpHead() const {
  // Always a 40-byte header: pf15bit is written as 16-bit BI_RGB, which ReadBmp reads back as
  // pf15bit; pfDevice and pf32bit are both 32-bit BI_RGB.
  const int32_t bits = PixelFormatBits(FPixelFormat);
  std::vector<RGBQUAD> table;
  if (IsIndexed(FPixelFormat)) {
    // An empty table would read back as a full one (0 colours means all of
    // them), so it is written as a full black one: the same picture.
    table = FColors.empty() ? std::vector<RGBQUAD>(size_t{1} << bits, RGBQUAD{0, 0, 0, 0}) : FColors;
  }
  const uint32_t maskBytes = FPixelFormat == pf16bit ? 12 : 0;
  // E.g. pf8bit with 256 colours: 14 + 40 + 1024 = 1078.
  const uint32_t offBits = 14 + 40 + maskBytes + 4 * static_cast<uint32_t>(table.size());
  const int64_t imageBytes = int64_t{FRowBytes} * FHeight;
  // Checked in 64 bits, before any byte is written.
  if (offBits + imageBytes > INT32_MAX) throw EOutOfResources();

  std::vector<uint8_t> head;
  head.reserve(offBits);
  Put16(head, BMP_SIGNATURE);
  Put32(head, static_cast<uint32_t>(offBits + imageBytes));
  Put32(head, 0);
  Put32(head, offBits);
  Put32(head, 40);
  Put32(head, static_cast<uint32_t>(FWidth));
  Put32(head, static_cast<uint32_t>(FHeight));  // positive: rows bottom-up
  Put16(head, 1);
  Put16(head, static_cast<uint32_t>(bits));
  Put32(head, FPixelFormat == pf16bit ? BI_BITFIELDS : BI_RGB);
  Put32(head, static_cast<uint32_t>(imageBytes));
  Put32(head, 0);
  Put32(head, 0);
  // The table's entry count; 0 for true colour, whose table is empty.
  Put32(head, static_cast<uint32_t>(table.size()));
  Put32(head, 0);
  if (FPixelFormat == pf16bit) {
    // The 5-6-5 masks that ReadBmp maps back to pf16bit.
    Put32(head, 0xF800);
    Put32(head, 0x07E0);
    Put32(head, 0x001F);
  }
  for (const RGBQUAD& q : table) {
    head.push_back(q.rgbBlue);
    head.push_back(q.rgbGreen);
    head.push_back(q.rgbRed);
    head.push_back(0);
  }
  return head;
}

void TBitmap::SaveToStream(TStream& Stream) {
  const std::vector<uint8_t> head = BmpHead();
  Stream.WriteBuffer(head.data(), static_cast<int32_t>(head.size()));
  // A zero width gives FRowBytes 0, and then no rows are written.
  if (FRowBytes > 0) {
    // The last scanline first, since the header declares the rows bottom-up.
    for (int32_t y = FHeight - 1; y >= 0; --y) Stream.WriteBuffer(ScanLine(y), FRowBytes);
  }
}

void TBitmap::LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE) {
  // Only packed BMP blocks are accepted; the palette argument is ignored.
  if (AFormat != CF_DIB) throw EInvalidGraphic("Unsupported clipboard format");
  const auto* block = static_cast<const uint8_t*>(GlobalLock(AData));
  if (block == nullptr) throw EInvalidGraphic("Invalid clipboard data");
  GlobalUnlocker unlock{AData};
  const int64_t size = static_cast<int64_t>(GlobalSize(AData));
  // The limit leaves room for the 14 header bytes added below within 32 bits.
  if (size < 12 || size > INT32_MAX - 14) Invalid();

  // The packed block has no file header; the pixels follow the header, the
  // masks of a 40-byte bit-field header and the colour table.
  const uint32_t headerSize = U32(block);
  int64_t headerBytes;
  if (headerSize == 12) {
    const uint32_t bits = U16(block + 10);
    // The 12-byte header uses 3-byte entries and a full table: 8 bits give 768 bytes.
    headerBytes = 12 + ((bits == 1 || bits == 4 || bits == 8) ? int64_t{3} << bits : 0);
  } else if (headerSize >= 40) {
    if (size < 40) Invalid();
    const uint32_t bits = U16(block + 14);
    const uint32_t compression = U32(block + 16);
    const uint32_t clrUsed = U32(block + 32);
    headerBytes = int64_t{headerSize} + ((compression == BI_BITFIELDS && headerSize == 40) ? 12 : 0);
    // clrUsed counts entries at any bit count: 16 at 8 bits adds 64 bytes.
    if (clrUsed != 0)
      headerBytes += int64_t{4} * clrUsed;
    else if (bits == 1 || bits == 4 || bits == 8)
      headerBytes += int64_t{4} << bits;
  } else {
    Invalid();
  }
  if (headerBytes > size) Invalid();

  TMemoryStream stream;
  std::vector<uint8_t> fh;
  Put16(fh, BMP_SIGNATURE);
  Put32(fh, static_cast<uint32_t>(size + 14));
  Put32(fh, 0);
  // The pixel offset counts the 14-byte header added here.
  Put32(fh, static_cast<uint32_t>(headerBytes + 14));
  stream.WriteBuffer(fh.data(), static_cast<int32_t>(fh.size()));
  stream.WriteBuffer(block, static_cast<int32_t>(size));
  stream.SetPosition(0);
  // ReadBmp now sees a whole file; the block stays locked until the decode ends.
  LoadFromStream(stream);
}

void TBitmap::SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  // The BMP image without its 14-byte file header, written straight into
  // the block: the same bytes as SaveToStream's after the file header.
  const std::vector<uint8_t> head = BmpHead();
  // BmpHead has already thrown for oversized images before the block is allocated.
  const size_t headBytes = head.size() - 14;
  const size_t size = headBytes + static_cast<size_t>(FRowBytes) * static_cast<size_t>(FHeight);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (block == 0) throw EOutOfResources("Cannot allocate clipboard memory");
  auto* p = static_cast<uint8_t*>(GlobalLock(block));
  if (p == nullptr) {
    GlobalFree(block);
    throw EOutOfResources("Cannot lock clipboard memory");
  }
  std::memcpy(p, head.data() + 14, headBytes);
  uint8_t* row = p + headBytes;
  // Rows go bottom-up, the last scanline first, as in SaveToStream.
  for (int32_t y = FHeight - 1; y >= 0 && FRowBytes > 0; --y, row += FRowBytes)
    std::memcpy(row, ScanLine(y), static_cast<size_t>(FRowBytes));
  // Unlocked before it is returned; the caller owns the block, and no palette goes with it.
  GlobalUnlock(block);
  AFormat = CF_DIB;
  AData = block;
  APalette = 0;
}

// ---- colour-table calls of a bitmap's device context ----

uint32_t GetDIBColorTable(const TBitmap& Bitmap, uint32_t Start, uint32_t Count, RGBQUAD* Colors) {
  const uint32_t length = static_cast<uint32_t>(Bitmap.ColorTableLength());
  // Returns how many entries were copied, 0 for a null array or a start past the end.
  if (Colors == nullptr || Start >= length) return 0;
  const uint32_t n = std::min(Count, length - Start);
  for (uint32_t i = 0; i < n; ++i) Colors[i] = Bitmap.ColorTable()[Start + i];
  return n;
}

uint32_t SetDIBColorTable(TBitmap& Bitmap, uint32_t Start, uint32_t Count, const RGBQUAD* Colors) {
  // Same rules and return value as TBitmap::SetColorTable.
  return Bitmap.SetColorTable(Start, Count, Colors);
}
