// Storage for a bitmap's pixels: one zero-filled block. Large blocks come
// straight from the kernel (already zero, no fill pass) and are marked for
// huge pages, so that touching a picture of tens of megabytes for the first
// time costs a few dozen page faults instead of tens of thousands; a large
// block let go of is kept for a while and handed out again, cleared, for the
// next block of its size, which spares even those faults. A mapped
// block starts on a huge-page boundary and is mapped to a whole number of
// huge pages: the kernel backs only aligned, complete 2 MiB ranges with huge
// pages, so an unaligned block would take small pages at both ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

class TPixelBuffer {
 public:
  TPixelBuffer() = default;
  // A zero-filled block of Size bytes; raises EOutOfMemory when it cannot be had.
  explicit TPixelBuffer(size_t Size);
  ~TPixelBuffer() { Release(); }
  TPixelBuffer(TPixelBuffer&& Other) noexcept;
  TPixelBuffer& operator=(TPixelBuffer&& Other) noexcept;
  TPixelBuffer(const TPixelBuffer&) = delete;
  TPixelBuffer& operator=(const TPixelBuffer&) = delete;

  // An independent copy of the block.
  TPixelBuffer Clone() const;
  // A block of Size bytes that holds whatever its memory last held (zero
  // when it is fresh from the kernel), for a caller that writes every byte
  // it reads; raises EOutOfMemory when it cannot be had.
  static TPixelBuffer Uncleared(size_t Size) { return TPixelBuffer(Size, false); }

  uint8_t* data() { return FData; }
  const uint8_t* data() const { return FData; }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }

 private:
  // Zeroed false: the caller overwrites every byte.
  TPixelBuffer(size_t Size, bool Zeroed);
  void Release() noexcept;
  uint8_t* FData = nullptr;
  size_t FSize = 0;
  bool FMapped = false;
};

// Kernel mapping of Bytes (at least the mapping threshold) on huge-page
// bounds, as TPixelBuffer takes it; nullptr when it cannot be had. The
// length to unmap is Bytes rounded up to whole huge pages.
uint8_t* MapHugeBlock(size_t Bytes);
void UnmapHugeBlock(uint8_t* Block, size_t Bytes) noexcept;
bool IsMappedSize(size_t Bytes);
// Gives every kept block back to the kernel.
void ReleaseKeptBlocks();

// An allocator for byte vectors that may hold a whole picture (clipboard
// data): large blocks come from MapHugeBlock, so that filling them costs a
// few dozen page faults, not tens of thousands. Elements are left
// uninitialised on resize: every user writes all the bytes it keeps.
template <typename T>
struct TBigBlockAllocator {
  using value_type = T;
  TBigBlockAllocator() = default;
  template <typename U>
  TBigBlockAllocator(const TBigBlockAllocator<U>&) noexcept {}

  T* allocate(size_t N) {
    if (N > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = N * sizeof(T);
    if (IsMappedSize(bytes)) {
      uint8_t* p = MapHugeBlock(bytes);
      if (p == nullptr) throw std::bad_alloc();
      return reinterpret_cast<T*>(p);
    }
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* P, size_t N) noexcept {
    const size_t bytes = N * sizeof(T);
    if (IsMappedSize(bytes))
      UnmapHugeBlock(reinterpret_cast<uint8_t*>(P), bytes);
    else
      ::operator delete(P);
  }
  template <typename U>
  void construct(U* P) noexcept {
    ::new (static_cast<void*>(P)) U;
  }
  template <typename U, typename... Args>
  void construct(U* P, Args&&... A) {
    ::new (static_cast<void*>(P)) U(static_cast<Args&&>(A)...);
  }
  template <typename U>
  bool operator==(const TBigBlockAllocator<U>&) const noexcept {
    return true;
  }
};

using TByteBlock = std::vector<uint8_t, TBigBlockAllocator<uint8_t>>;
