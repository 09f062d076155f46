// Small helpers shared by the picture-file tests: byte streams, pixel reads,
// an icon-file builder (also used to make the icon fuzz corpus), hostile
// files made from small valid ones, and the loads that run in a child
// process with little address space.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"
#include "tests/common/memory_limit.h"

namespace codec_fixtures {

using Bytes = std::vector<uint8_t>;

struct Color {
  uint8_t r, g, b;
  friend bool operator==(const Color&, const Color&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Color& c) {
  return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

constexpr Color kWhite{255, 255, 255};

// Pixel (x, y) of a 24-bit bitmap.
inline Color PixelAt(const TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return Color{p[2], p[1], p[0]};
}

inline void SetPixel(TBitmap& b, int32_t x, int32_t y, Color c) {
  uint8_t* p = b.ScanLine(y) + 3 * x;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

// A 24-bit bitmap whose pixels Fill gives.
inline std::unique_ptr<TBitmap> MakeBitmap(int32_t w, int32_t h, const std::function<Color(int32_t, int32_t)>& fill) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) SetPixel(*b, x, y, fill(x, y));
  return b;
}

inline void LoadBytes(TGraphic& g, const Bytes& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  g.LoadFromStream(s);
}

inline Bytes SavedBytes(TGraphic& g) {
  TMemoryStream s;
  g.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// ---- icon files ----

struct IconEntry {
  Bytes image;
  uint8_t width, height;  // 0 stands for 256
  uint16_t bits;
};

// An icon file: directory, entries, then the images in order.
inline Bytes IconFile(const std::vector<IconEntry>& entries, uint16_t type = 1) {
  Bytes f;
  Put16(f, 0);
  Put16(f, type);
  Put16(f, static_cast<uint32_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    f.push_back(e.width);
    f.push_back(e.height);
    f.push_back(0);
    f.push_back(0);
    Put16(f, 1);
    Put16(f, e.bits);
    Put32(f, static_cast<uint32_t>(e.image.size()));
    Put32(f, offset);
    offset += static_cast<uint32_t>(e.image.size());
  }
  for (const IconEntry& e : entries) f.insert(f.end(), e.image.begin(), e.image.end());
  return f;
}

// A DIB icon image of W x H at Bits a pixel. Pixel(x, y) gives the colour
// index for 1..8 bits, else 0xAARRGGBB; Masked(x, y) sets the mask bit.
// Table entries are (blue, green, red, 0). WithMask false leaves the mask
// rows out.
inline Bytes DibImage(int32_t w, int32_t h, uint16_t bits, const std::vector<Color>& table,
                      const std::function<uint32_t(int32_t, int32_t)>& pixel,
                      const std::function<bool(int32_t, int32_t)>& masked, bool withMask = true) {
  Bytes b;
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(2 * h));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(table.size()));
  Put32(b, 0);
  for (const Color& c : table) {
    b.push_back(c.b);
    b.push_back(c.g);
    b.push_back(c.r);
    b.push_back(0);
  }
  const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  for (int32_t y = h - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = pixel(x, y);
      switch (bits) {
        case 1:
          row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(v);
          break;
        default:
          for (int i = 0; i < bits / 8; ++i) row[static_cast<size_t>(x) * (bits / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
          break;
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  if (withMask) {
    const size_t maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
    for (int32_t y = h - 1; y >= 0; --y) {
      Bytes row(maskStride, 0);
      for (int32_t x = 0; x < w; ++x)
        if (masked(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      b.insert(b.end(), row.begin(), row.end());
    }
  }
  return b;
}

// ---- hostile files ----

inline void PutBig32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// The CRC of PNG chunks (and zlib's crc32).
inline uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return c ^ 0xFFFFFFFFu;
}

inline Bytes PngChunk(const char* Type, const Bytes& Data) {
  Bytes b;
  PutBig32(b, static_cast<uint32_t>(Data.size()));
  Bytes body(Type, Type + 4);
  body.insert(body.end(), Data.begin(), Data.end());
  b.insert(b.end(), body.begin(), body.end());
  PutBig32(b, Crc32(body.data(), body.size()));
  return b;
}

// A PNG of 69 bytes: a header announcing an interlaced 16-bit RGBA picture
// of W x H and one image chunk holding an empty zlib stream.
inline Bytes PngBomb(uint32_t W, uint32_t H) {
  Bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBig32(ihdr, W);
  PutBig32(ihdr, H);
  ihdr.insert(ihdr.end(), {16, 6, 0, 0, 1});  // depth, RGBA, deflate, filters, Adam7
  const Bytes idat = {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00};
  for (const Bytes& c : {PngChunk("IHDR", ihdr), PngChunk("IDAT", idat), PngChunk("IEND", {})})
    f.insert(f.end(), c.begin(), c.end());
  return f;
}

// The offset of the first JPEG marker FF Code, or npos.
inline size_t FindJpegMarker(const Bytes& File, uint8_t Code) {
  for (size_t i = 2; i + 1 < File.size(); ++i)
    if (File[i] == 0xFF && File[i + 1] == Code) return i;
  return std::string::npos;
}

// A copy of a JPEG whose frame header (baseline or progressive) announces
// W x H.
inline Bytes WithJpegSize(Bytes File, uint16_t W, uint16_t H) {
  size_t at = FindJpegMarker(File, 0xC0);
  if (at == std::string::npos) at = FindJpegMarker(File, 0xC2);
  if (at == std::string::npos || at + 9 > File.size()) return File;
  File[at + 5] = static_cast<uint8_t>(H >> 8);
  File[at + 6] = static_cast<uint8_t>(H);
  File[at + 7] = static_cast<uint8_t>(W >> 8);
  File[at + 8] = static_cast<uint8_t>(W);
  return File;
}

// A copy of a PNG whose header (the first chunk, its CRC made anew)
// announces W x H.
inline Bytes WithPngSize(Bytes File, uint32_t W, uint32_t H) {
  if (File.size() < 33) return File;
  Bytes ihdr(File.begin() + 16, File.begin() + 29);
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<uint8_t>(W >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<uint8_t>(H >> (24 - 8 * i));
  }
  const Bytes chunk = PngChunk("IHDR", ihdr);
  std::copy(chunk.begin(), chunk.end(), File.begin() + 8);
  return File;
}

// A copy of a JPEG kept up to its first scan header and Fraction of that
// scan's coded data, then an end marker: data that stops at a marker.
inline Bytes JpegStoppedAtMarker(const Bytes& File, double Fraction) {
  const size_t sos = FindJpegMarker(File, 0xDA);
  if (sos == std::string::npos || sos + 4 > File.size()) return File;
  const size_t data = sos + 2 + (size_t{File[sos + 2]} << 8 | File[sos + 3]);
  // The scan ends at the next marker: FF followed by neither a stuffed 00
  // nor a restart marker.
  size_t end = data;
  while (end + 1 < File.size() &&
         !(File[end] == 0xFF && File[end + 1] != 0x00 && (File[end + 1] < 0xD0 || File[end + 1] > 0xD7)))
    ++end;
  Bytes cut(File.begin(), File.begin() + static_cast<std::ptrdiff_t>(data + static_cast<size_t>((end - data) * Fraction)));
  // A cut in the middle of a stuffed FF 00 pair would read as a marker of
  // its own: step back over a trailing FF.
  if (cut.back() == 0xFF) cut.pop_back();
  cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

// Writes Bytes to Path followed by Zeros zero bytes (a sparse file: the
// zeros take no disk space). False when the file cannot be made.
inline bool WriteWithTrailingZeros(const std::string& Path, const Bytes& Data, int64_t Zeros) {
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, Data.data(), Data.size()) == static_cast<ssize_t>(Data.size());
  ok = ok && ::ftruncate(fd, static_cast<off_t>(Data.size() + Zeros)) == 0;
  ::close(fd);
  return ok;
}

// What a load gave: "loaded W x H", or "error: " and the message of the
// invalid-graphic error, or (from any other error) "other error: " and its
// message.
inline std::string LoadOutcome(const std::function<void(TGraphic&)>& Load, TGraphic& Graphic) {
  try {
    Load(Graphic);
  } catch (const EInvalidGraphic& e) {
    return std::string("error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "loaded " + std::to_string(Graphic.Width()) + " x " + std::to_string(Graphic.Height());
}

// The outcome of a load of a new graphic made by Make. A memory-bound load
// runs in a child process with 512 MB of address space to spare (in the
// normal build; the sanitizer builds run it in the test itself), so a
// reader that sizes its picture before it knows the data is there fails
// with "out of memory" (or the platform's own out-of-memory error) instead
// of the format's error.
template <typename Make>
std::string LoadOutcomeOf(Make MakeGraphic, const std::function<void(TGraphic&)>& Load, bool MemoryBound) {
  auto run = [&] {
    auto graphic = MakeGraphic();
    return LoadOutcome(Load, *graphic);
  };
  if (!MemoryBound || !LimitedRunsWork()) return run();
  const TLimitedRun child = RunWithAddressSpaceLimit(kTestAddressSpaceLimit, run);
  return child.Finished ? child.Output : "the child process died";
}

}  // namespace codec_fixtures
