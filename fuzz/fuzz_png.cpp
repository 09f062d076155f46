// Fuzz target for the PNG class, created through the picture-format
// registry (registry_target.h). The reader itself refuses headers larger
// than their data can hold, so no input is skipped.
#include <cstddef>
#include <cstdint>

#include "fuzz/registry_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzPictureClass(".png", data, size);
}
