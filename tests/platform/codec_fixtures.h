// Small helpers shared by the picture-file tests: byte streams, pixel reads,
// and an icon-file builder (also used to make the icon fuzz corpus).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/graphics.h"
#include "platform/streams.h"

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

}  // namespace codec_fixtures
