// Fuzz target for pictures handed over by other programs: the bytes of one
// connection are read as a copy-data message, in pieces as they may arrive,
// and a complete message's bytes are read as the transferred picture. Either
// a bitmap of at most 2^28 pixels comes out or one of the platform's
// exceptions; the message never keeps more than it announced, and no palette
// handle outlives the run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "editor/transfer.h"
#include "platform/errors.h"
#include "platform/graphics.h"

namespace {

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Run-length pictures may announce 2^28 pixels in a few bytes; expanding
// them says nothing new and would make each run slow.
bool HugeRunLength(const std::vector<uint8_t>& File) {
  if (File.size() < 14 + 40 || U32(File.data() + 14) < 40) return false;
  const uint8_t* header = File.data() + 14;
  const uint32_t compression = U32(header + 16);
  if (compression != BI_RLE4 && compression != BI_RLE8) return false;
  const int64_t w = static_cast<int32_t>(U32(header + 4));
  const int64_t h = static_cast<int32_t>(U32(header + 8));
  return (w < 0 ? -w : w) * (h < 0 ? -h : h) > (int64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const int32_t palettes = PaletteHandleCount();
  {
    // Pieces of 1, 7 and then 4096 bytes, as a socket may hand them over.
    TCopyDataReader reader;
    size_t at = 0;
    size_t piece = 1;
    while (at < size && reader.State() != TCopyDataReader::csDone && reader.State() != TCopyDataReader::csRefused) {
      const size_t n = std::min(piece, size - at);
      const size_t used = reader.Feed(data + at, n);
      if (used > n) std::abort();
      at += used;
      if (used < n) break;
      piece = piece == 1 ? 7 : 4096;
    }
    if (reader.Data().size() > reader.CbData()) std::abort();
    if (reader.State() == TCopyDataReader::csRefused && !reader.Data().empty()) std::abort();
    if (reader.State() == TCopyDataReader::csDone && !HugeRunLength(reader.Data())) {
      if (reader.Data().size() != reader.CbData()) std::abort();
      try {
        const std::unique_ptr<TBitmap> picture = LoadTransferredPicture(reader.Data().data(), reader.Data().size());
        if (!picture || picture->Empty()) std::abort();
        if (int64_t{picture->Width()} * picture->Height() > kMaxCopyDataPixels) std::abort();
      } catch (const Exception&) {
      }
    }
  }
  if (PaletteHandleCount() != palettes) std::abort();
  return 0;
}
