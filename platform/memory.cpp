// Global memory handles over the shared handle table. Every block is
// zero-filled, so the flags (movable, shareable, zero-init) change nothing.
#include "platform/memory.h"

#include "platform/handletable.h"

namespace {

constexpr uint8_t kGlobalTag = 0xA5;

// Never destroyed: a handle freed from another unit's shut-down code still
// finds the table.
MemoryHandleTable<kGlobalTag>& Table() {
  static auto* table = new MemoryHandleTable<kGlobalTag>();
  return *table;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, size_t dwBytes) { return Table().Alloc(dwBytes); }
void* GlobalLock(HGLOBAL hMem) { return Table().Lock(hMem); }
bool GlobalUnlock(HGLOBAL hMem) { return Table().Unlock(hMem); }
size_t GlobalSize(HGLOBAL hMem) { return Table().Size(hMem); }
HGLOBAL GlobalFree(HGLOBAL hMem) { return Table().Free(hMem) ? 0 : hMem; }
int32_t GlobalHandleCount() { return Table().Count(); }
void GlobalFailNextAlloc() { Table().FailNextAlloc(); }
void GlobalFailNextLock() { Table().FailNextLock(); }
