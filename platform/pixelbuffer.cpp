// Pixel storage: small blocks from the heap, large ones mapped from the kernel.
#include "platform/pixelbuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/errors.h"

namespace {

// From this size on a block is mapped: below it the heap is cheaper.
constexpr size_t kMapThreshold = size_t{1} << 20;

}  // namespace

TPixelBuffer::TPixelBuffer(size_t Size) {
  if (Size == 0) return;
  if (Size >= kMapThreshold) {
    void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw EOutOfMemory();
    // Only advice: where the kernel has no huge pages the block works as well.
    madvise(p, Size, MADV_HUGEPAGE);
    FData = static_cast<uint8_t*>(p);
    FMapped = true;
  } else {
    FData = static_cast<uint8_t*>(std::calloc(Size, 1));
    if (FData == nullptr) throw EOutOfMemory();
  }
  FSize = Size;
}

TPixelBuffer::TPixelBuffer(TPixelBuffer&& Other) noexcept
    : FData(std::exchange(Other.FData, nullptr)),
      FSize(std::exchange(Other.FSize, 0)),
      FMapped(std::exchange(Other.FMapped, false)) {}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& Other) noexcept {
  if (this != &Other) {
    Release();
    FData = std::exchange(Other.FData, nullptr);
    FSize = std::exchange(Other.FSize, 0);
    FMapped = std::exchange(Other.FMapped, false);
  }
  return *this;
}

TPixelBuffer TPixelBuffer::Clone() const {
  TPixelBuffer copy(FSize);
  if (FSize != 0) std::memcpy(copy.FData, FData, FSize);
  return copy;
}

void TPixelBuffer::Release() noexcept {
  if (FData == nullptr) return;
  if (FMapped)
    munmap(FData, FSize);
  else
    std::free(FData);
  FData = nullptr;
  FSize = 0;
  FMapped = false;
}
