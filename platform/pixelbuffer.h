// Storage for a bitmap's pixels: one zero-filled block. Large blocks come
// straight from the kernel (already zero, no fill pass) and are marked for
// huge pages, so that touching a picture of tens of megabytes for the first
// time costs a few dozen page faults instead of tens of thousands. A mapped
// block starts on a huge-page boundary and is mapped to a whole number of
// huge pages: the kernel backs only aligned, complete 2 MiB ranges with huge
// pages, so an unaligned block would take small pages at both ends.
#pragma once

#include <cstddef>
#include <cstdint>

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

  uint8_t* data() { return FData; }
  const uint8_t* data() const { return FData; }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }

 private:
  void Release() noexcept;
  uint8_t* FData = nullptr;
  size_t FSize = 0;
  bool FMapped = false;
  // Length of the kernel mapping (0 for a heap block): Size rounded up to
  // whole huge pages.
  size_t FMapLength = 0;
};
