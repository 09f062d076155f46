// Fuzz target for the JPEG class, created through the picture-format
// registry (registry_target.h). Frames announcing more than 2^24 pixels are
// skipped: an arithmetic-coded flat picture of any size fits a few bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/registry_target.h"

namespace {

// The largest size any frame header (SOF0 to SOF15 but DHT, JPG and DAC) in
// the bytes announces.
int64_t LargestFrame(const uint8_t* d, size_t n) {
  int64_t most = 0;
  for (size_t i = 0; i + 8 < n; ++i) {
    if (d[i] != 0xFF || d[i + 1] < 0xC0 || d[i + 1] > 0xCF) continue;
    if (d[i + 1] == 0xC4 || d[i + 1] == 0xC8 || d[i + 1] == 0xCC) continue;
    const int64_t h = (d[i + 5] << 8) | d[i + 6], w = (d[i + 7] << 8) | d[i + 8];
    if (w * h > most) most = w * h;
  }
  return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (LargestFrame(data, size) > kFuzzMostPixels) return 0;
  return FuzzPictureClass(".jpg", data, size);
}
