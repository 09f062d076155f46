// Pixel storage: small blocks from the heap, large ones mapped from the kernel.
#include "platform/pixelbuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/errors.h"

namespace {

// From this size on a block is mapped: below it the heap is cheaper.
constexpr size_t kMapThreshold = size_t{1} << 20;
// The kernel's huge page on x86-64.
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

bool IsMappedSize(size_t Bytes) { return Bytes >= kMapThreshold; }

uint8_t* MapHugeBlock(size_t Bytes) {
  if (Bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const size_t length = (Bytes + kHugePage - 1) & ~(kHugePage - 1);
  // Map one huge page more than needed and give back the unaligned head
  // and the rest of the tail.
  void* p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  const size_t head = aligned - start;
  if (head != 0) munmap(p, head);
  const size_t tail = kHugePage - head;
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  // Only advice: where the kernel has no huge pages the block works as well.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(aligned);
}

void UnmapHugeBlock(uint8_t* Block, size_t Bytes) noexcept {
  munmap(Block, (Bytes + kHugePage - 1) & ~(kHugePage - 1));
}

TPixelBuffer::TPixelBuffer(size_t Size) {
  if (Size == 0) return;
  if (IsMappedSize(Size)) {
    FData = MapHugeBlock(Size);
    if (FData == nullptr) throw EOutOfMemory();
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
    UnmapHugeBlock(FData, FSize);
  else
    std::free(FData);
  FData = nullptr;
  FSize = 0;
  FMapped = false;
}
