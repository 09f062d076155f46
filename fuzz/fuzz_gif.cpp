// Fuzz target for the GIF class, created through the picture-format
// registry (registry_target.h). A logical screen announcing more than 2^24
// pixels is skipped: the reader paints the whole screen white, whatever
// little the frame holds.
#include <cstddef>
#include <cstdint>

#include "fuzz/registry_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 10 && int64_t{data[6] | (data[7] << 8)} * (data[8] | (data[9] << 8)) > kFuzzMostPixels) return 0;
  return FuzzPictureClass(".gif", data, size);
}
