// The icon file reader. Icon files come from anywhere, so every field is
// checked against the bytes before it is used: directory entries inside the
// file, the image header inside its entry, colour table, colour rows and
// mask rows inside the entry, and the pixel count capped before allocation.
#include "platform/codecs/icon.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/png.h"
#include "platform/errors.h"
#include "platform/streams.h"

namespace {

constexpr int64_t kDirectoryBytes = 6;
constexpr int64_t kEntryBytes = 16;
constexpr int64_t kInfoHeaderBytes = 40;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

[[noreturn]] void Fail(const std::string& detail) { throw EInvalidGraphic("Icon image is not valid: " + detail); }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The bytes of one image, checked to lie inside the file.
struct Span {
  const uint8_t* data;
  int64_t size;
};

// Rows of Bits a pixel, padded to 4 bytes, in 64 bits.
int64_t Stride(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

uint8_t OnWhite(uint32_t value, uint32_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

std::unique_ptr<TBitmap> DecodePng(Span image) {
  TMemoryStream stream;
  stream.WriteBuffer(image.data, static_cast<int32_t>(image.size));
  stream.SetPosition(0);
  TPNGObject png;
  png.LoadFromStream(stream);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Assign(&png.Bitmap());
  return bitmap;
}

std::unique_ptr<TBitmap> DecodeDib(Span image) {
  if (image.size < kInfoHeaderBytes) Fail("image header cut short");
  const uint8_t* d = image.data;
  const int64_t headerSize = U32(d);
  if (headerSize < kInfoHeaderBytes || headerSize > image.size) Fail("bad image header size");
  const int64_t w = static_cast<int32_t>(U32(d + 4));
  const int64_t doubled = static_cast<int32_t>(U32(d + 8));
  const int64_t bits = U16(d + 14);
  const uint32_t compression = U32(d + 16);
  const uint32_t clrUsed = U32(d + 32);
  // The height covers the colour rows and the mask rows.
  if (w <= 0 || doubled <= 0 || (doubled & 1) != 0) Fail("bad image size");
  const int64_t h = doubled / 2;
  if (w * h > kMaxDecodedPixels) Fail("image too large");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) Fail("unsupported bit count");
  if (compression != BI_RGB) Fail("compressed images are not supported");

  int64_t colours = 0;
  if (bits <= 8) {
    const int64_t most = int64_t{1} << bits;
    colours = (clrUsed == 0 || clrUsed > most) ? most : clrUsed;
  }
  const int64_t tableAt = headerSize;
  const int64_t rowsAt = tableAt + 4 * colours;
  const int64_t stride = Stride(w, bits);
  const int64_t maskAt = rowsAt + stride * h;
  const int64_t maskStride = Stride(w, 1);
  const int64_t end = maskAt + maskStride * h;
  if (maskAt > image.size) Fail("colour rows cut short");
  // A 32-bit image may carry its transparency in alpha alone.
  const bool hasMask = end <= image.size;
  if (!hasMask && bits != 32) Fail("mask rows cut short");

  const uint8_t* table = d + tableAt;
  bool useAlpha = false;
  if (bits == 32) {
    for (int64_t i = 0; i < h && !useAlpha; ++i) {
      const uint8_t* row = d + rowsAt + i * stride;
      for (int64_t x = 0; x < w; ++x)
        if (row[4 * x + 3] != 0) {
          useAlpha = true;
          break;
        }
    }
  }

  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  for (int64_t i = 0; i < h; ++i) {
    const uint8_t* row = d + rowsAt + i * stride;  // rows are stored bottom-up
    const uint8_t* mask = hasMask ? d + maskAt + i * maskStride : nullptr;
    uint8_t* out = bitmap->ScanLine(static_cast<int32_t>(h - 1 - i));
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = out + 3 * x;
      if (useAlpha) {
        const uint8_t* s = row + 4 * x;
        for (int c = 0; c < 3; ++c) p[c] = OnWhite(s[c], s[3]);
        continue;
      }
      if (mask != nullptr && ((mask[x >> 3] >> (7 - (x & 7))) & 1)) {
        p[0] = p[1] = p[2] = 255;
        continue;
      }
      if (bits >= 24) {
        std::memcpy(p, row + (bits / 8) * x, 3);
        continue;
      }
      uint32_t index;
      if (bits == 8)
        index = row[x];
      else if (bits == 4)
        index = (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
      else
        index = (row[x >> 3] >> (7 - (x & 7))) & 1u;
      if (index < colours) {
        std::memcpy(p, table + 4 * index, 3);  // blue, green, red
      } else {
        p[0] = p[1] = p[2] = 0;  // past the table: black
      }
    }
  }
  return bitmap;
}

std::unique_ptr<TBitmap> Decode(const std::vector<uint8_t>& data) {
  const int64_t size = static_cast<int64_t>(data.size());
  if (size < kDirectoryBytes) Fail("file cut short");
  const uint8_t* d = data.data();
  if (U16(d) != 0 || U16(d + 2) != 1) Fail("not an icon file");
  const int64_t count = U16(d + 4);
  if (count == 0) Fail("no images");
  const int64_t directoryEnd = kDirectoryBytes + kEntryBytes * count;
  if (directoryEnd > size) Fail("directory cut short");

  int64_t best = -1, bestArea = -1, bestBits = -1;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* e = d + kDirectoryBytes + kEntryBytes * i;
    const int64_t bytes = U32(e + 8), offset = U32(e + 12);
    if (bytes == 0 || offset < directoryEnd || offset + bytes > size) Fail("image outside the file");
    const int64_t ew = e[0] == 0 ? 256 : e[0], eh = e[1] == 0 ? 256 : e[1];
    const int64_t area = ew * eh, entryBits = U16(e + 6);
    if (area > bestArea || (area == bestArea && entryBits > bestBits)) {
      best = i;
      bestArea = area;
      bestBits = entryBits;
    }
  }
  const uint8_t* e = d + kDirectoryBytes + kEntryBytes * best;
  const Span image{d + U32(e + 12), static_cast<int64_t>(U32(e + 8))};
  if (image.size >= 8 && std::memcmp(image.data, kPngSignature, 8) == 0) return DecodePng(image);
  return DecodeDib(image);
}

}  // namespace

void TIcon::LoadFromStream(TStream& Stream) { TakeBitmap(Decode(ReadRestOfStream(Stream))); }

void TIcon::SaveToStream(TStream&) { throw EInvalidGraphic("Saving icons is not supported"); }

const TGraphicClass* TIconClass() {
  static const TGraphicClass cls{"TIcon", []() -> std::unique_ptr<TGraphic> { return std::make_unique<TIcon>(); }};
  return &cls;
}
