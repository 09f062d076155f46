// The icon file reader. Icon files come from anywhere, so every field is
// checked against the bytes before it is used: directory entries inside the
// file, the image header inside its entry, colour table, colour rows and
// mask rows inside the entry, and the pixel count capped before allocation.
// The file is read through its stream: the directory, then the one image
// chosen, so a large file costs only the bytes of that image.
#include "platform/codecs/icon.h"

#include <algorithm>
#include <cstdint>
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

// Rows of Bits a pixel, padded to 4 bytes, in 64 bits.
int64_t Stride(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

uint8_t OnWhite(uint32_t value, uint32_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Length bytes of a stream from Offset, as a stream of their own: what the
// PNG reader of an embedded image reads, so it sees the image and no more.
class TStreamWindow : public TStream {
 public:
  TStreamWindow(TStream& Inner, int64_t Offset, int64_t Length) : FInner(Inner), FOffset(Offset), FLength(Length) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count <= 0 || FPosition >= FLength) return 0;
    const int64_t n = std::min<int64_t>(Count, FLength - FPosition);
    if (FInner.Seek(static_cast<int32_t>(FOffset + FPosition), soFromBeginning) != FOffset + FPosition) return 0;
    const int32_t got = FInner.Read(Buffer, static_cast<int32_t>(n));
    if (got > 0) FPosition += got;
    return got;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Seek(int32_t Offset, uint16_t Origin) override {
    const int64_t base = Origin == soFromCurrent ? FPosition : Origin == soFromEnd ? FLength : 0;
    FPosition = std::clamp<int64_t>(base + Offset, 0, FLength);
    return static_cast<int32_t>(FPosition);
  }

 private:
  TStream& FInner;
  const int64_t FOffset, FLength;
  int64_t FPosition = 0;
};

// Reads exactly Count bytes at the stream's position; fewer fail with What.
void ReadExactly(TStream& Stream, uint8_t* Buffer, int64_t Count, const char* What) {
  int64_t done = 0;
  while (done < Count) {
    const int32_t n = Stream.Read(Buffer + done, static_cast<int32_t>(std::min<int64_t>(Count - done, INT32_MAX)));
    if (n <= 0) Fail(What);
    done += n;
  }
}

std::unique_ptr<TBitmap> DecodePng(TStream& Stream, int64_t Offset, int64_t Length) {
  TStreamWindow window(Stream, Offset, Length);
  TPNGObject png;
  png.LoadFromStream(window);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->TakeOver(png.Bitmap());
  return bitmap;
}

// Where the parts of a DIB image lie, from its info header; offsets from
// the image's start.
struct DibLayout {
  int64_t width = 0, height = 0, bits = 0, colours = 0;
  int64_t tableAt = 0, rowsAt = 0, stride = 0, maskAt = 0, maskStride = 0, end = 0;
};

// Checks the info header (the first 40 bytes of an image of ImageSize
// bytes) and places the table, the colour rows and the mask rows.
DibLayout LayoutOf(const uint8_t* d, int64_t ImageSize) {
  const int64_t headerSize = U32(d);
  if (headerSize < kInfoHeaderBytes || headerSize > ImageSize) Fail("bad image header size");
  DibLayout l;
  l.width = static_cast<int32_t>(U32(d + 4));
  const int64_t doubled = static_cast<int32_t>(U32(d + 8));
  l.bits = U16(d + 14);
  const uint32_t compression = U32(d + 16);
  const uint32_t clrUsed = U32(d + 32);
  // The height covers the colour rows and the mask rows.
  if (l.width <= 0 || doubled <= 0 || (doubled & 1) != 0) Fail("bad image size");
  l.height = doubled / 2;
  if (l.width * l.height > kMaxDecodedPixels) Fail("image too large");
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24 && l.bits != 32) Fail("unsupported bit count");
  if (compression != BI_RGB) Fail("compressed images are not supported");
  if (l.bits <= 8) {
    const int64_t most = int64_t{1} << l.bits;
    l.colours = (clrUsed == 0 || clrUsed > most) ? most : clrUsed;
  }
  l.tableAt = headerSize;
  l.rowsAt = l.tableAt + 4 * l.colours;
  l.stride = Stride(l.width, l.bits);
  l.maskAt = l.rowsAt + l.stride * l.height;
  l.maskStride = Stride(l.width, 1);
  l.end = l.maskAt + l.maskStride * l.height;
  if (l.maskAt > ImageSize) Fail("colour rows cut short");
  // A 32-bit image may carry its transparency in alpha alone.
  if (l.end > ImageSize && l.bits != 32) Fail("mask rows cut short");
  return l;
}

// Decodes a DIB image whose bytes (as far as its layout reaches, Size of
// them) are in D.
std::unique_ptr<TBitmap> DecodeDib(const uint8_t* d, int64_t Size, const DibLayout& l) {
  const bool hasMask = l.end <= Size;
  const int64_t w = l.width, h = l.height, bits = l.bits;
  const uint8_t* table = d + l.tableAt;
  bool useAlpha = false;
  if (bits == 32) {
    for (int64_t i = 0; i < h && !useAlpha; ++i) {
      const uint8_t* row = d + l.rowsAt + i * l.stride;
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
    const uint8_t* row = d + l.rowsAt + i * l.stride;  // rows are stored bottom-up
    const uint8_t* mask = hasMask ? d + l.maskAt + i * l.maskStride : nullptr;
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
      if (index < l.colours) {
        std::memcpy(p, table + 4 * index, 3);  // blue, green, red
      } else {
        p[0] = p[1] = p[2] = 0;  // past the table: black
      }
    }
  }
  return bitmap;
}

// Reads the directory, then only the chosen image: the rest of the file
// (other images, whatever follows) is never read.
std::unique_ptr<TBitmap> Decode(TStream& Stream) {
  const int64_t start = Stream.Position();
  const int64_t size = int64_t{Stream.Size()} - start;
  if (size < kDirectoryBytes) Fail("file cut short");
  uint8_t head[kDirectoryBytes];
  ReadExactly(Stream, head, kDirectoryBytes, "file cut short");
  if (U16(head) != 0 || U16(head + 2) != 1) Fail("not an icon file");
  const int64_t count = U16(head + 4);
  if (count == 0) Fail("no images");
  const int64_t directoryEnd = kDirectoryBytes + kEntryBytes * count;
  if (directoryEnd > size) Fail("directory cut short");
  std::vector<uint8_t> entries(static_cast<size_t>(kEntryBytes * count));
  ReadExactly(Stream, entries.data(), kEntryBytes * count, "directory cut short");

  // The largest image, then the deepest, of those whose bytes lie inside
  // the file; an empty entry, or one reaching into the directory or past
  // the end, is passed over.
  int64_t best = -1, bestArea = -1, bestBits = -1;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + kEntryBytes * i;
    const int64_t bytes = U32(e + 8), offset = U32(e + 12);
    if (bytes == 0 || offset < directoryEnd || offset + bytes > size) continue;
    const int64_t ew = e[0] == 0 ? 256 : e[0], eh = e[1] == 0 ? 256 : e[1];
    const int64_t area = ew * eh, entryBits = U16(e + 6);
    if (area > bestArea || (area == bestArea && entryBits > bestBits)) {
      best = i;
      bestArea = area;
      bestBits = entryBits;
    }
  }
  if (best < 0) Fail("image outside the file");
  const uint8_t* e = entries.data() + kEntryBytes * best;
  const int64_t imageAt = start + U32(e + 12), imageSize = U32(e + 8);
  if (Stream.Seek(static_cast<int32_t>(imageAt), soFromBeginning) != imageAt) Fail("image outside the file");
  uint8_t first[kInfoHeaderBytes] = {};
  const int64_t firstBytes = std::min<int64_t>(imageSize, kInfoHeaderBytes);
  ReadExactly(Stream, first, firstBytes, "image cut short");
  if (firstBytes >= 8 && std::memcmp(first, kPngSignature, 8) == 0) return DecodePng(Stream, imageAt, imageSize);
  if (imageSize < kInfoHeaderBytes) Fail("image header cut short");
  const DibLayout layout = LayoutOf(first, imageSize);
  // Only the bytes the layout reaches are read.
  const int64_t used = std::min(layout.end, imageSize);
  std::vector<uint8_t> image(static_cast<size_t>(used));
  std::memcpy(image.data(), first, kInfoHeaderBytes);
  ReadExactly(Stream, image.data() + kInfoHeaderBytes, used - kInfoHeaderBytes, "image cut short");
  return DecodeDib(image.data(), used, layout);
}

}  // namespace

void TIcon::LoadFromStream(TStream& Stream) {
  std::unique_ptr<TBitmap> decoded = Decode(Stream);
  // The whole rest of the stream belongs to the picture.
  Stream.Seek(0, soFromEnd);
  TakeBitmap(std::move(decoded));
}

void TIcon::SaveToStream(TStream&) { throw EInvalidGraphic("Saving icons is not supported"); }

const TGraphicClass* TIconClass() {
  static const TGraphicClass cls{"TIcon", []() -> std::unique_ptr<TGraphic> { return std::make_unique<TIcon>(); }};
  return &cls;
}
