// Local memory handles of the spilocal library over the shared handle
// table; one table per process, whichever module calls.
#include "platform/localmem.h"

#include "platform/handletable.h"

namespace {

constexpr uint8_t kLocalTag = 0x5A;

// Never destroyed: a plug-in or the host may free a handle from its own
// shut-down code after this library's statics would have gone.
MemoryHandleTable<kLocalTag>& Table() {
  static auto* table = new MemoryHandleTable<kLocalTag>();
  return *table;
}

}  // namespace

extern "C" {

uintptr_t LocalAlloc(uint32_t, size_t uBytes) { return Table().Alloc(uBytes); }
void* LocalLock(uintptr_t hMem) { return Table().Lock(hMem); }
int LocalUnlock(uintptr_t hMem) { return Table().Unlock(hMem) ? 1 : 0; }
size_t LocalSize(uintptr_t hMem) { return Table().Size(hMem); }
uintptr_t LocalFree(uintptr_t hMem) { return Table().Free(hMem) ? 0 : hMem; }
int32_t LocalHandleCount(void) { return Table().Count(); }
void LocalFailNextAlloc(void) { Table().FailNextAlloc(); }
void LocalFailNextLock(void) { Table().FailNextLock(); }

}
