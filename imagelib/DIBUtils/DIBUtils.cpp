// BMP stream reader: file and info/core headers, colour tables, run-length
// expansion, bit-field conversion to 24 bits and the palette of a colour
// table. All sizes derived from the data are computed in 64 bits and checked
// against what the stream or the pixel array really holds before anything is
// allocated, read or written.
#include "imagelib/DIBUtils/DIBUtils.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/graphics.h"

namespace {

// The colour area holds 260 four-byte entries; a header longer than 40 bytes
// spills its extra bytes there, so it can be at most 40 + 1,040 bytes long.
constexpr int64_t kColorAreaBytes = static_cast<int64_t>(sizeof(RGBQUAD)) * 260;
constexpr int64_t kMaxHeaderSize = static_cast<int64_t>(sizeof(BITMAPINFOHEADER)) + kColorAreaBytes;

// A run-length picture expands to W x H pixels from a few bytes, so its size
// is bounded by a pixel count instead of the stream length.
constexpr int64_t kMaxRLEPixels = int64_t{1} << 28;

constexpr int64_t kMaxStride = INT32_MAX;

[[noreturn]] void Fail(const std::string& message) { throw EDIBUtilsError(message); }

// 2, 16 and 256 colours for 1, 4 and 8 bits per pixel; none otherwise.
uint32_t ImpliedColorCount(uint32_t bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Bytes per row for W pixels of B bits, padded to a 32-bit boundary.
int64_t RowStride(int64_t width, int64_t bits) { return ((width * bits + 31) / 32) * 4; }

uint8_t* ColorBytes(TSepDIB& dib) { return reinterpret_cast<uint8_t*>(dib.Colors.data()); }

// Width, absolute height and stride of a record, refused when they cannot
// describe a picture: negative width, height INT_MIN, a stride beyond 32 bits.
struct Geometry {
  int64_t Width;
  int64_t Height;
  int64_t Stride;
  bool Empty() const { return Width == 0 || Height == 0; }
};

Geometry CheckGeometry(const BITMAPINFOHEADER& h, int64_t bits, const std::string& routine) {
  if (h.biWidth < 0) Fail(routine + ": Invalid Width");
  if (h.biHeight == INT32_MIN) Fail(routine + ": Invalid Height");
  Geometry g;
  g.Width = h.biWidth;
  g.Height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : static_cast<int64_t>(h.biHeight);
  g.Stride = RowStride(g.Width, bits);
  if (g.Stride > kMaxStride) Fail(routine + ": Too Big Width");
  return g;
}

void CheckRLEPixelCount(const Geometry& g, const std::string& routine) {
  // Width and height are below 2^31 each, so the product fits in 64 bits.
  if (g.Width * g.Height > kMaxRLEPixels) Fail(routine + ": Too Many Pixels");
}

// A 32-bit little-endian mask from a colour entry (blue is the low byte).
uint32_t MaskOf(const RGBQUAD& q) {
  return static_cast<uint32_t>(q.rgbBlue) | (static_cast<uint32_t>(q.rgbGreen) << 8) |
         (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbReserved) << 24);
}

// One channel of a bit-field pixel scaled to 0..255: the masked bits brought
// to a top value t (128..255), then v * 255 div t, truncating. The shifted
// value never exceeds t, so the product stays below 2^16.
struct Channel {
  uint32_t Mask;
  int32_t Shift;
  uint32_t Top;
  uint8_t Of(uint32_t pixel) const {
    uint32_t v = pixel & Mask;
    v = Shift >= 0 ? v >> Shift : v << -Shift;
    return static_cast<uint8_t>((v * 255u) / Top);
  }
};

Channel MakeChannel(uint32_t mask) {
  Channel c;
  c.Mask = mask;
  c.Shift = MaskShift(mask);
  c.Top = c.Shift >= 0 ? mask >> c.Shift : mask << -c.Shift;
  return c;
}

// Reads run-length data from a byte array, refusing every read past its end.
class RLEReader {
 public:
  RLEReader(const std::vector<uint8_t>& data, std::string endMessage)
      : FData(data), FEndMessage(std::move(endMessage)) {}
  uint8_t Next() {
    Need(1);
    return FData[FPos++];
  }
  // The next Count bytes; they must all be present.
  const uint8_t* Take(size_t count) {
    Need(count);
    const uint8_t* p = FData.data() + FPos;
    FPos += count;
    return p;
  }
  // Moves on by Count bytes of padding; a skip past the end is caught by the
  // next read.
  void Skip(size_t count) { FPos += count; }

 private:
  void Need(size_t count) const {
    if (FPos > FData.size() || FData.size() - FPos < count) Fail(FEndMessage);
  }
  const std::vector<uint8_t>& FData;
  std::string FEndMessage;
  size_t FPos = 0;
};

// The expanded record: a copy of the source's header and colours with the new
// bytes, plain rows (BI_RGB) and no image size.
void FinishExpanded(const TSepDIB& src, std::vector<uint8_t>&& bits, WORD bitCount, TSepDIB& dst) {
  TSepDIB out;
  out.Header = src.Header;
  out.Colors = src.Colors;
  out.Bits = std::move(bits);
  out.Header.biBitCount = bitCount;
  out.Header.biCompression = BI_RGB;
  out.Header.biSizeImage = 0;
  dst = std::move(out);
}

}  // namespace

int32_t MaskShift(uint32_t Mask) {
  if (Mask == 0) return 0;
  int32_t s = 0;
  uint32_t v = Mask;
  while (v >= 256) {
    v >>= 1;
    ++s;
  }
  while (v < 128) {
    v <<= 1;
    --s;
  }
  return s;
}

void LoadDIBFromStream(TSepDIB& DIB, TStream& Stream) {
  static const std::string kRoutine = "LoadDIBFromStream";
  DIB = TSepDIB{};
  const int64_t start = Stream.Position();

  BITMAPFILEHEADER fh;
  Stream.ReadBuffer(&fh, sizeof(fh));
  if (fh.bfType != BMP_SIGNATURE) Fail("LoadDIBFromStream: File type is invalid");

  DWORD headerSize = 0;
  Stream.ReadBuffer(&headerSize, sizeof(headerSize));
  BITMAPINFOHEADER& h = DIB.Header;

  if (headerSize >= sizeof(BITMAPINFOHEADER)) {
    if (static_cast<int64_t>(headerSize) > kMaxHeaderSize) Fail("LoadDIBFromStream: Invalid Bitmap Header Size");
    h.biSize = headerSize;
    // The rest of the info header into the record, the bytes of a longer
    // header (the masks of a V4 or V5 header first) into the colour area.
    Stream.ReadBuffer(reinterpret_cast<uint8_t*>(&h) + sizeof(DWORD),
                      static_cast<int32_t>(sizeof(BITMAPINFOHEADER) - sizeof(DWORD)));
    const int32_t extra = static_cast<int32_t>(headerSize - sizeof(BITMAPINFOHEADER));
    if (extra > 0) Stream.ReadBuffer(ColorBytes(DIB), extra);

    switch (h.biBitCount) {
      case 1: case 4: case 8: case 16: case 24: case 32: break;
      default: Fail("LoadDIBFromStream: Invalid BitCout");
    }
    // Run-length data of an unfitting bit count is left to the expanders,
    // which name the combination; bit fields are only meaningful on 16 and
    // 32 bits, and no converter takes any other compression value.
    if (h.biCompression > BI_BITFIELDS ||
        (h.biCompression == BI_BITFIELDS && h.biBitCount != 16 && h.biBitCount != 32))
      Fail("LoadDIBFromStream: Invalid Compression");

    if (h.biClrUsed == 0) h.biClrUsed = ImpliedColorCount(h.biBitCount);
    const int32_t colors = static_cast<int32_t>(std::min<DWORD>(h.biClrUsed, 256));
    const int32_t entryBytes = static_cast<int32_t>(sizeof(RGBQUAD));
    if (h.biCompression != BI_BITFIELDS) {
      Stream.ReadBuffer(ColorBytes(DIB), colors * entryBytes);
    } else if (headerSize == sizeof(BITMAPINFOHEADER)) {
      // The three masks come before the table.
      Stream.ReadBuffer(ColorBytes(DIB), (colors + 3) * entryBytes);
    } else {
      // The masks came with the header; the table follows them.
      Stream.ReadBuffer(ColorBytes(DIB) + 3 * entryBytes, colors * entryBytes);
    }
    if (h.biClrUsed > 256) h.biClrUsed = 256;
    h.biSize = sizeof(BITMAPINFOHEADER);
  } else if (headerSize == sizeof(BITMAPCOREHEADER)) {
    BITMAPCOREHEADER core;
    core.bcSize = headerSize;
    Stream.ReadBuffer(reinterpret_cast<uint8_t*>(&core) + sizeof(DWORD),
                      static_cast<int32_t>(sizeof(BITMAPCOREHEADER) - sizeof(DWORD)));
    switch (core.bcBitCount) {
      case 1: case 4: case 8: case 24: break;
      default: Fail("TBigBitmap.LoadFromStream: Invalid BitCount");
    }
    const uint32_t colors = ImpliedColorCount(core.bcBitCount);
    std::array<RGBTRIPLE, 256> triples{};
    Stream.ReadBuffer(triples.data(), static_cast<int32_t>(colors * sizeof(RGBTRIPLE)));

    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = core.bcWidth;
    h.biHeight = core.bcHeight;
    h.biPlanes = core.bcPlanes;
    h.biBitCount = core.bcBitCount;
    h.biCompression = BI_RGB;
    h.biSizeImage = 0;
    h.biXPelsPerMeter = 3780;
    h.biYPelsPerMeter = 3780;
    h.biClrUsed = colors;
    h.biClrImportant = 0;
    for (uint32_t i = 0; i < colors; ++i)
      DIB.Colors[i] = RGBQUAD{triples[i].rgbtBlue, triples[i].rgbtGreen, triples[i].rgbtRed, 0};
    DIB.Bits.clear();
  } else {
    Fail("LoadDIBFromStream: Invalid Bitmap Header Size");
  }

  const Geometry g = CheckGeometry(h, h.biBitCount, kRoutine);
  const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  if (rle) CheckRLEPixelCount(g, kRoutine);

  // The pixel area: it must not be negative, must lie inside the stream (an
  // announced size is never allocated before that is known) and, when the
  // rows are stored plainly, must hold every row.
  const int64_t pixelBytes = static_cast<int64_t>(fh.bfSize) - static_cast<int64_t>(fh.bfOffBits);
  const int64_t pixelStart = start + static_cast<int64_t>(fh.bfOffBits);
  if (pixelBytes < 0) Fail("LoadDIBFromStream: Invalid Pixel Data Size");
  if (pixelStart + pixelBytes > static_cast<int64_t>(Stream.Size())) Fail("LoadDIBFromStream: Invalid Pixel Data Size");
  if (!rle && g.Height * g.Stride > pixelBytes) Fail("LoadDIBFromStream: Invalid Pixel Data Size");

  // Both values are at most the stream size here, so they fit in 32 bits.
  Stream.Seek(static_cast<int32_t>(pixelStart), soFromBeginning);
  if (g.Empty()) {
    // No rows to hold: skip the area so the stream ends after it.
    Stream.Seek(static_cast<int32_t>(pixelStart + pixelBytes), soFromBeginning);
    return;
  }
  DIB.Bits.resize(static_cast<size_t>(pixelBytes));
  Stream.ReadBuffer(DIB.Bits.data(), static_cast<int32_t>(pixelBytes));
}

HPALETTE CreateDIBPalette(const TSepDIB& DIB) {
  const BITMAPINFOHEADER& h = DIB.Header;
  uint32_t count = h.biClrUsed != 0 ? h.biClrUsed : ImpliedColorCount(h.biBitCount);
  // The colour area holds 256 colours after the masks at most.
  count = std::min<uint32_t>(count, 256);
  const size_t first = h.biCompression == BI_BITFIELDS ? 3 : 0;

  std::vector<PALETTEENTRY> entries(count);
  for (uint32_t i = 0; i < count; ++i) {
    const RGBQUAD& q = DIB.Colors[first + i];
    entries[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
  // A LOGPALETTE is its two words followed by the entries.
  std::vector<uint8_t> block(offsetof(LOGPALETTE, palPalEntry) + sizeof(PALETTEENTRY) * std::max<uint32_t>(count, 1));
  const WORD version = 0x300;
  const WORD entryCount = static_cast<WORD>(count);
  std::memcpy(block.data() + offsetof(LOGPALETTE, palVersion), &version, sizeof(version));
  std::memcpy(block.data() + offsetof(LOGPALETTE, palNumEntries), &entryCount, sizeof(entryCount));
  if (count > 0)
    std::memcpy(block.data() + offsetof(LOGPALETTE, palPalEntry), entries.data(), sizeof(PALETTEENTRY) * count);
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data()));
}

void ConvertBitfieldsTo24Bit(const TSepDIB& Src, TSepDIB& Dst) {
  static const std::string kRoutine = "ConvertBitfieldsTo24Bit";
  const BITMAPINFOHEADER& h = Src.Header;
  // Masks other than bit fields or the defaults would be read from a colour
  // table, so run-length values are refused here rather than misread.
  if ((h.biBitCount != 16 && h.biBitCount != 32) || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS))
    Fail("ConvertBitfieldsTo24Bit: Invalid Bitcount & Compression Combination");

  const Geometry g = CheckGeometry(h, h.biBitCount, kRoutine);
  // 16 bits: ((2W + 3) div 4) x 4; 32 bits: 4W; both equal the padded stride.
  const int64_t srcStride = g.Stride;
  const int64_t dstStride = ((3 * g.Width + 3) / 4) * 4;
  if (g.Height * srcStride > static_cast<int64_t>(Src.Bits.size())) Fail("ConvertBitfieldsTo24Bit: Invalid Pixel Data Size");

  uint32_t red, green, blue;
  if (h.biCompression != BI_RGB) {
    red = MaskOf(Src.Colors[0]);
    green = MaskOf(Src.Colors[1]);
    blue = MaskOf(Src.Colors[2]);
  } else if (h.biBitCount == 16) {
    red = 0x7C00;  // 5-5-5
    green = 0x3E0;
    blue = 0x1F;
  } else {
    red = 0xFF0000;
    green = 0xFF00;
    blue = 0xFF;
  }
  if (red == 0 || green == 0 || blue == 0) Fail("TBigBitmap.LoadFromStream: Invalid Masks");
  const Channel r = MakeChannel(red), gr = MakeChannel(green), b = MakeChannel(blue);

  // Every destination byte starts at zero, the padding of each row included.
  std::vector<uint8_t> bits(g.Empty() ? 0 : static_cast<size_t>(g.Height * dstStride), 0);
  if (!g.Empty()) {
    for (int64_t y = 0; y < g.Height; ++y) {
      const uint8_t* s = Src.Bits.data() + y * srcStride;
      uint8_t* d = bits.data() + y * dstStride;
      for (int64_t x = 0; x < g.Width; ++x) {
        uint32_t v;
        if (h.biBitCount == 16) {
          v = static_cast<uint32_t>(s[2 * x]) | (static_cast<uint32_t>(s[2 * x + 1]) << 8);
        } else {
          v = static_cast<uint32_t>(s[4 * x]) | (static_cast<uint32_t>(s[4 * x + 1]) << 8) |
              (static_cast<uint32_t>(s[4 * x + 2]) << 16) | (static_cast<uint32_t>(s[4 * x + 3]) << 24);
        }
        d[3 * x] = b.Of(v);
        d[3 * x + 1] = gr.Of(v);
        d[3 * x + 2] = r.Of(v);
      }
    }
  }

  TSepDIB out;
  out.Header = h;
  out.Colors = Src.Colors;
  if (h.biCompression == BI_BITFIELDS) {
    for (size_t k = 0; k < 256; ++k) out.Colors[k] = Src.Colors[k + 3];
  }
  out.Header.biCompression = BI_RGB;
  out.Header.biBitCount = 24;
  out.Header.biSizeImage = 0;
  out.Bits = std::move(bits);
  Dst = std::move(out);
}

void Convert8BitRLETo8BitRGB(const TSepDIB& Src, TSepDIB& Dst) {
  static const std::string kRoutine = "Convert8BitRLETo8BitRGB";
  const BITMAPINFOHEADER& h = Src.Header;
  if (h.biBitCount != 8 || h.biCompression != BI_RLE8)
    Fail("Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination");
  const Geometry g = CheckGeometry(h, 8, kRoutine);
  CheckRLEPixelCount(g, kRoutine);

  // Pixels that the data never writes stay index 0.
  std::vector<uint8_t> bits(g.Empty() ? 0 : static_cast<size_t>(g.Height * g.Stride), 0);
  if (!g.Empty()) {
    const int64_t W = g.Width, H = g.Height;
    RLEReader in(Src.Bits, "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data");
    int64_t x = 0, y = 0;
    for (;;) {
      const uint8_t n = in.Next();
      const uint8_t v = in.Next();
      if (n > 0) {
        if (x + n > W || y >= H) Fail("Convert8BitRLETo8BitRGB: Bad RLE Data 4");
        std::memset(bits.data() + y * g.Stride + x, v, n);
        x += n;
      } else if (v == 0) {
        x = 0;
        ++y;
        if (y > H) Fail("Convert8BitRLETo8BitRGB: Bad RLE Data 1");
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        const uint8_t dx = in.Next();
        const uint8_t dy = in.Next();
        x += dx;
        y += dy;
        if (x > W || y > H) Fail("Convert8BitRLETo8BitRGB: Bad RLE Data 2");
      } else {
        if (x + v > W || y >= H) Fail("Convert8BitRLETo8BitRGB: Bad RLE Data 3");
        std::memcpy(bits.data() + y * g.Stride + x, in.Take(v), v);
        x += v;
        in.Skip(v & 1u);  // absolute runs are padded to a 16-bit word
      }
    }
  }
  FinishExpanded(Src, std::move(bits), 8, Dst);
}

void Convert4BitRLETo4BitRGB(const TSepDIB& Src, TSepDIB& Dst) {
  static const std::string kRoutine = "Convert4BitRLETo4BitRGB";
  const BITMAPINFOHEADER& h = Src.Header;
  if (h.biBitCount != 4 || h.biCompression != BI_RLE4)
    Fail("Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination");
  const Geometry g = CheckGeometry(h, 4, kRoutine);
  CheckRLEPixelCount(g, kRoutine);

  std::vector<uint8_t> bits(g.Empty() ? 0 : static_cast<size_t>(g.Height * g.Stride), 0);
  if (!g.Empty()) {
    // x counts nibbles; an odd-width row may write its pad nibble, which
    // still lies inside the row's stride.
    const int64_t W = (g.Width + 1) & ~int64_t{1}, H = g.Height;
    auto put = [&](int64_t y, int64_t x, uint8_t nibble) {
      uint8_t& byte = bits[static_cast<size_t>(y * g.Stride + x / 2)];
      byte = (x & 1) == 0 ? static_cast<uint8_t>((byte & 0x0F) | (nibble << 4))
                          : static_cast<uint8_t>((byte & 0xF0) | nibble);
    };
    RLEReader in(Src.Bits, "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data");
    int64_t x = 0, y = 0;
    for (;;) {
      const uint8_t n = in.Next();
      const uint8_t v = in.Next();
      if (n > 0) {
        if (x + n > W || y >= H) Fail("Convert4BitRLETo4BitRGB: Bad RLE Data 8");
        for (int i = 0; i < n; ++i) put(y, x + i, (i & 1) == 0 ? v >> 4 : v & 0x0F);
        x += n;
      } else if (v == 0) {
        x = 0;
        ++y;
        if (y > H) Fail("Convert4BitRLETo4BitRGB: Bad RLE Data 5");
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        const uint8_t dx = in.Next();
        const uint8_t dy = in.Next();
        x += dx;
        y += dy;
        if (x > W || y > H) Fail("Convert4BitRLETo4BitRGB: Bad RLE Data 6");
      } else {
        if (x + v > W || y >= H) Fail("Convert4BitRLETo4BitRGB: Bad RLE Data 7");
        const uint8_t* p = in.Take((v + 1u) / 2);
        for (int i = 0; i < v; ++i) put(y, x + i, (i & 1) == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F);
        x += v;
        // The run's nibbles occupy a whole number of 16-bit words.
        const size_t used = (v + 1u) / 2, padded = ((4u * v + 15u) / 16u) * 2u;
        in.Skip(padded - used);
      }
    }
  }
  FinishExpanded(Src, std::move(bits), 4, Dst);
}
