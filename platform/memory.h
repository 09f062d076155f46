// Global memory handles: movable blocks handed between units (the clipboard
// carries pictures this way). A handle is an opaque value from a table; a
// value that was never handed out, or was freed, is refused and never read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Allocates a block of dwBytes (0 allowed: a valid handle of size 0). The
// block is always zero-filled. Returns 0 when the size is over 2^31 bytes or
// the memory cannot be had.
HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes);
// Returns the block's address and counts the lock; nullptr for a handle that
// is not live. A live block of size 0 gives a non-null address that must not
// be read.
void* GlobalLock(HGLOBAL hMem);
// Undoes one lock. False for a handle that is not live or not locked.
bool GlobalUnlock(HGLOBAL hMem);
// The block's size in bytes; 0 for a handle that is not live.
size_t GlobalSize(HGLOBAL hMem);
// Frees the block (locked or not). Returns 0 on success, the handle itself
// when it is not live.
HGLOBAL GlobalFree(HGLOBAL hMem);
// The number of live global handles (for tests that check nothing leaks).
int32_t GlobalHandleCount();

// Test helpers: make the next GlobalAlloc return 0, or the next GlobalLock
// of a live handle return nullptr, once. They let callers' tests reach
// their out-of-memory paths.
void GlobalFailNextAlloc();
void GlobalFailNextLock();
