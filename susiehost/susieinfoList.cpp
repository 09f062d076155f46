// The plug-in record list: a malloc'd block of plain records that grows
// linearly by Delta.
#include "susiehost/susieinfoList.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/errors.h"

static_assert(std::is_trivially_copyable_v<Tsusieinfo>, "records are copied byte for byte");

namespace {

// A block of Count records; the platform's out-of-memory error when it
// cannot be had.
Tsusieinfo* AllocateRecords(int32_t Count) {
  const size_t bytes = static_cast<size_t>(Count) * sizeof(Tsusieinfo);
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw EOutOfMemory();
  return static_cast<Tsusieinfo*>(p);
}

}  // namespace

TsusieinfoList::TsusieinfoList(int32_t InitialCapacity, int32_t Delta) {
  FDelta = Delta > 0 ? Delta : 1;
  FInitialCapacity = InitialCapacity > 0 ? InitialCapacity : 16;
  FItems = AllocateRecords(FInitialCapacity);
  FCapacity = FInitialCapacity;
  FLastIndex = -1;
}

TsusieinfoList::~TsusieinfoList() { std::free(FItems); }

void TsusieinfoList::Clear() {
  // The new block is had before the old one goes, so a failure leaves the
  // list as it was.
  Tsusieinfo* block = AllocateRecords(FInitialCapacity);
  std::free(FItems);
  FItems = block;
  FCapacity = FInitialCapacity;
  FLastIndex = -1;
}

void TsusieinfoList::Add(const Tsusieinfo& Rec) {
  Tsusieinfo copy;
  std::memcpy(&copy, &Rec, sizeof copy);
  if (FLastIndex + 1 > FCapacity - 1) {
    const int64_t grown = int64_t{FCapacity} + FDelta;
    if (grown > INT32_MAX / static_cast<int64_t>(sizeof(Tsusieinfo))) throw EOutOfMemory();
    void* p = std::realloc(FItems, static_cast<size_t>(grown) * sizeof(Tsusieinfo));
    if (p == nullptr) throw EOutOfMemory();
    FItems = static_cast<Tsusieinfo*>(p);
    FCapacity = static_cast<int32_t>(grown);
  }
  ++FLastIndex;
  std::memcpy(&FItems[FLastIndex], &copy, sizeof copy);
}

void TsusieinfoList::Get(int32_t Index, Tsusieinfo& Rec) const {
  if (Index >= 0 && Index <= FLastIndex)
    std::memcpy(&Rec, &FItems[Index], sizeof Rec);
  else
    std::memset(&Rec, 0, sizeof Rec);
}

void TsusieinfoList::Assign(const TsusieinfoList& Source) {
  Clear();
  Tsusieinfo rec;
  for (int32_t i = 0; i < Source.Count(); ++i) {
    Source.Get(i, rec);
    Add(rec);
  }
}
