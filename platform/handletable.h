// The table behind the global and the local memory handles: blocks kept by
// opaque handle values, with lock counts, under one mutex.
//
// Handle values: a 56-bit counter run through a bijective mix, with the
// table's tag in the top byte. The tag makes every handle a non-canonical
// address on x86-64 (never equal to a real pointer) and never a small
// integer; the counter only grows, so a freed handle is never handed out
// again within a process run and a stale one stays refused. Nothing is
// ever read through a value that is not in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/errors.h"
#include "platform/pixelbuffer.h"

static_assert(sizeof(uintptr_t) == 8, "handle values need 64 bits");

template <uint8_t Tag>
class MemoryHandleTable {
 public:
  // Blocks above this size are refused, as the 32-bit callers cannot
  // address them.
  static constexpr uint64_t kMaxBlockSize = uint64_t{1} << 31;

  // Returns a handle to a zero-filled block of Bytes bytes, or 0.
  uintptr_t Alloc(size_t Bytes) {
    if (static_cast<uint64_t>(Bytes) > kMaxBlockSize) return 0;
    std::lock_guard<std::mutex> lock(FMutex);
    if (FFailNextAlloc) {
      FFailNextAlloc = false;
      return 0;
    }
    // A block of 0 bytes still gets one byte of storage, so that locking it
    // gives a non-null address.
    // A pixel buffer: a large block comes from fresh zero pages in huge
    // pages, so the bytes a caller never writes are never touched and a
    // picture's worth of bytes takes few page faults.
    TPixelBuffer data;
    try {
      data = TPixelBuffer(Bytes == 0 ? 1 : Bytes);
    } catch (const EOutOfMemory&) {
      return 0;
    }
    const uintptr_t h = NextHandle();
    try {
      FBlocks.emplace(h, Block{std::move(data), Bytes, 0});
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return h;
  }

  void* Lock(uintptr_t h) {
    std::lock_guard<std::mutex> lock(FMutex);
    Block* b = Find(h);
    if (!b) return nullptr;
    if (FFailNextLock) {
      FFailNextLock = false;
      return nullptr;
    }
    ++b->LockCount;
    return b->Data.data();
  }

  bool Unlock(uintptr_t h) {
    std::lock_guard<std::mutex> lock(FMutex);
    Block* b = Find(h);
    if (!b || b->LockCount == 0) return false;
    --b->LockCount;
    return true;
  }

  size_t Size(uintptr_t h) {
    std::lock_guard<std::mutex> lock(FMutex);
    const Block* b = Find(h);
    return b ? b->Size : 0;
  }

  // Frees the block, locked or not; false when the handle is not live.
  bool Free(uintptr_t h) {
    std::lock_guard<std::mutex> lock(FMutex);
    return FBlocks.erase(h) != 0;
  }

  int32_t Count() {
    std::lock_guard<std::mutex> lock(FMutex);
    return static_cast<int32_t>(FBlocks.size());
  }

  void FailNextAlloc() {
    std::lock_guard<std::mutex> lock(FMutex);
    FFailNextAlloc = true;
  }

  void FailNextLock() {
    std::lock_guard<std::mutex> lock(FMutex);
    FFailNextLock = true;
  }

 private:
  struct Block {
    TPixelBuffer Data;
    size_t Size;
    uint64_t LockCount;
  };

  static constexpr uint64_t kLowMask = (uint64_t{1} << 56) - 1;

  Block* Find(uintptr_t h) {
    if ((h >> 56) != Tag) return nullptr;
    auto it = FBlocks.find(h);
    return it == FBlocks.end() ? nullptr : &it->second;
  }

  // Multiplying by an odd constant and xoring with a right shift are both
  // invertible modulo 2^56, so distinct counter values give distinct handles.
  uintptr_t NextHandle() {
    uint64_t x = (++FCounter) & kLowMask;
    x = (x * 0x9E3779B97F4A7Dull) & kLowMask;
    x ^= x >> 29;
    x = (x * 0xBF58476D1CE4E5ull) & kLowMask;
    x ^= x >> 31;
    return static_cast<uintptr_t>((static_cast<uint64_t>(Tag) << 56) | x);
  }

  std::mutex FMutex;
  std::unordered_map<uintptr_t, Block> FBlocks;
  uint64_t FCounter = 0;
  bool FFailNextAlloc = false;
  bool FFailNextLock = false;
};
