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
#include "fuzz/fuzz_bmp.h"
#include "platform/errors.h"
#include "platform/graphics.h"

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
    if (reader.Data().size() > reader.CbData() || reader.Held() > reader.CbData()) std::abort();
    if (reader.State() == TCopyDataReader::csRefused && !reader.Data().empty()) std::abort();
    const std::vector<uint8_t>& file = reader.Data();
    const bool huge = file.size() > 14 && fuzz_bmp::HugeRunLength(file.data() + 14, file.size() - 14);
    if (reader.State() == TCopyDataReader::csDone && !huge) {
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
