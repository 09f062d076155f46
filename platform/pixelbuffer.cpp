// Pixel storage: small blocks from the heap, large ones mapped from the kernel.
#include "platform/pixelbuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/errors.h"

namespace {

// From this size on a block is mapped: below it the heap is cheaper.
constexpr size_t kMapThreshold = size_t{1} << 20;
// The kernel's huge page on x86-64.
constexpr size_t kHugePage = size_t{2} << 20;

size_t MappedLength(size_t Bytes) { return (Bytes + kHugePage - 1) & ~(kHugePage - 1); }

// Mapped blocks let go of recently, kept for the next block of the same
// mapped length. A fresh mapping costs a page fault and the kernel's zeroing
// for every huge page at its first touch, which on a busy or virtual machine
// comes to many times the cost of clearing memory that is already there;
// pictures of one size are made and dropped over and over (work copies,
// snapshots, the copies filters read from). At most kKeptBlocks blocks and
// kKeptBytes bytes are kept, the most recent ones.
constexpr size_t kKeptBlocks = 3;
constexpr size_t kKeptBytes = size_t{256} << 20;

struct TKeptBlock {
  uint8_t* Data;
  size_t Length;
};

struct TKeptBlocks {
  std::mutex Lock;
  std::deque<TKeptBlock> List;
  size_t Bytes = 0;
};

TKeptBlocks& Kept() {
  static TKeptBlocks* kept = new TKeptBlocks;  // never destroyed: blocks may be let go of at exit
  return *kept;
}

// A kept block of exactly Length mapped bytes, or nullptr.
uint8_t* TakeKeptBlock(size_t Length) {
  TKeptBlocks& k = Kept();
  std::lock_guard<std::mutex> guard(k.Lock);
  for (auto it = k.List.rbegin(); it != k.List.rend(); ++it)
    if (it->Length == Length) {
      uint8_t* data = it->Data;
      k.Bytes -= Length;
      k.List.erase(std::next(it).base());
      return data;
    }
  return nullptr;
}

void KeepBlock(uint8_t* Data, size_t Length) noexcept {
  std::deque<TKeptBlock> dropped;
  {
    TKeptBlocks& k = Kept();
    std::lock_guard<std::mutex> guard(k.Lock);
    try {
      k.List.push_back({Data, Length});
      k.Bytes += Length;
    } catch (...) {
      munmap(Data, Length);
      return;
    }
    while (!k.List.empty() && (k.List.size() > kKeptBlocks || k.Bytes > kKeptBytes)) {
      k.Bytes -= k.List.front().Length;
      dropped.push_back(k.List.front());
      k.List.pop_front();
    }
  }
  for (const TKeptBlock& b : dropped) munmap(b.Data, b.Length);
}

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

void UnmapHugeBlock(uint8_t* Block, size_t Bytes) noexcept { munmap(Block, MappedLength(Bytes)); }

void ReleaseKeptBlocks() {
  std::deque<TKeptBlock> dropped;
  {
    TKeptBlocks& k = Kept();
    std::lock_guard<std::mutex> guard(k.Lock);
    dropped.swap(k.List);
    k.Bytes = 0;
  }
  for (const TKeptBlock& b : dropped) munmap(b.Data, b.Length);
}

TPixelBuffer::TPixelBuffer(size_t Size, bool Zeroed) {
  if (Size == 0) return;
  if (IsMappedSize(Size)) {
    // A kept block holds what its last owner wrote.
    FData = TakeKeptBlock(MappedLength(Size));
    if (FData != nullptr) {
      if (Zeroed) std::memset(FData, 0, Size);
    } else {
      FData = MapHugeBlock(Size);
      if (FData == nullptr) throw EOutOfMemory();
    }
    FMapped = true;
  } else {
    FData = static_cast<uint8_t*>(Zeroed ? std::calloc(Size, 1) : std::malloc(Size));
    if (FData == nullptr) throw EOutOfMemory();
  }
  FSize = Size;
}

TPixelBuffer::TPixelBuffer(size_t Size) : TPixelBuffer(Size, true) {}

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
  TPixelBuffer copy(FSize, false);
  if (FSize != 0) std::memcpy(copy.FData, FData, FSize);
  return copy;
}

void TPixelBuffer::Release() noexcept {
  if (FData == nullptr) return;
  if (FMapped)
    KeepBlock(FData, MappedLength(FSize));
  else
    std::free(FData);
  FData = nullptr;
  FSize = 0;
  FMapped = false;
}
