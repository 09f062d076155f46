// The process's table of logical palettes. A handle is an opaque value: a
// tag in the top bits (so no pointer and no small integer is ever valid) and
// a scrambled, never-reused serial number below it.
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/graphics.h"

namespace {

constexpr uint64_t kPaletteTag = 0x5A11000000000000ull;
constexpr uint64_t kSerialMask = 0x0000FFFFFFFFFFFFull;
// Multiplying by an odd constant is a bijection modulo 2^48: distinct serial
// numbers give distinct handles until 2^48 palettes have been made.
constexpr uint64_t kScramble = 0x9E3779B97F4A7C15ull;
constexpr uint32_t kMaxEntries = 65535;

struct PaletteTable {
  std::mutex lock;
  uint64_t serial = 0;
  std::unordered_map<HPALETTE, std::vector<PALETTEENTRY>> palettes;
};

PaletteTable& Table() {
  static PaletteTable table;
  return table;
}

HPALETTE AddPalette(std::vector<PALETTEENTRY> entries) {
  PaletteTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  ++t.serial;
  const HPALETTE h = static_cast<HPALETTE>(kPaletteTag | ((t.serial * kScramble) & kSerialMask));
  t.palettes.emplace(h, std::move(entries));
  return h;
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* Palette) {
  if (Palette == nullptr || Palette->palVersion != 0x300) return 0;
  return CreatePaletteFromEntries(Palette->palPalEntry, Palette->palNumEntries);
}

HPALETTE CreatePaletteFromEntries(const PALETTEENTRY* Entries, uint32_t Count) {
  if (Count > kMaxEntries || (Count > 0 && Entries == nullptr)) return 0;
  return AddPalette(std::vector<PALETTEENTRY>(Entries, Entries + Count));
}

HPALETTE CopyPalette(HPALETTE Palette) {
  std::vector<PALETTEENTRY> copy;
  {
    PaletteTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.palettes.find(Palette);
    if (it == t.palettes.end()) return 0;
    copy = it->second;
  }
  return AddPalette(std::move(copy));
}

bool DeleteObject(HPALETTE Palette) {
  PaletteTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.palettes.erase(Palette) == 1;
}

uint32_t GetPaletteEntries(HPALETTE Palette, uint32_t StartIndex, uint32_t Count, PALETTEENTRY* Entries) {
  PaletteTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.palettes.find(Palette);
  if (it == t.palettes.end()) return 0;
  const std::vector<PALETTEENTRY>& e = it->second;
  if (Entries == nullptr) return static_cast<uint32_t>(e.size());
  if (StartIndex >= e.size()) return 0;
  const uint32_t n = std::min<uint32_t>(Count, static_cast<uint32_t>(e.size()) - StartIndex);
  for (uint32_t i = 0; i < n; ++i) Entries[i] = e[StartIndex + i];
  return n;
}

int32_t PaletteHandleCount() {
  PaletteTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  return static_cast<int32_t>(t.palettes.size());
}
