// Fuzz target for the PNG class, created through the picture-format
// registry (registry_target.h). The reader itself refuses headers larger
// than their data can hold, so no input is skipped.
//
// Every PNG chunk ends in a CRC-32 of its type and data, and libpng refuses
// a chunk whose CRC is wrong before looking at it: left alone, nearly every
// mutation would end there. The target first writes the right CRC into each
// whole chunk of the input, so mutations reach the reader's own checks. A
// chunk whose length runs past the input ends the walk; its bytes and
// whatever follows stay as they came.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "fuzz/registry_target.h"

namespace {

constexpr size_t kSignatureBytes = 8;
// Length (4), type (4) and CRC (4) around each chunk's data.
constexpr size_t kChunkFrameBytes = 12;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

std::vector<uint8_t> WithChunkCrcs(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> png(Data, Data + Size);
  size_t at = kSignatureBytes;
  while (at + kChunkFrameBytes <= png.size()) {
    const uint32_t length = BigEndian32(&png[at]);
    if (length > png.size() - at - kChunkFrameBytes) break;
    // The CRC covers the type and the data, not the length.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), &png[at + 4], static_cast<uInt>(length) + 4);
    PutBigEndian32(&png[at + 8 + length], static_cast<uint32_t>(crc));
    at += kChunkFrameBytes + length;
  }
  return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const std::vector<uint8_t> png = WithChunkCrcs(data, size);
  return FuzzPictureClass(".png", png.data(), png.size());
}
