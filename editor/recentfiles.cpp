// The recent-file list: growth up to eight entries, then rotation.
#include "editor/recentfiles.h"

bool TRecentFiles::Add(const std::string& Path) {
  int32_t found = -1;
  for (int32_t i = 0; i < Capacity; ++i)
    if (FEntries[i] == Path) found = i;
  // An empty path matches the free entries: it is only ever "found" among
  // the listed ones.
  if (found >= FCount) found = -1;

  if (found < 0 && FCount < Capacity) {
    FEntries[FCount++] = Path;
    return true;
  }
  const int32_t from = found < 0 ? 0 : found;
  for (int32_t j = from; j + 1 < FCount; ++j) FEntries[j] = FEntries[j + 1];
  FEntries[FCount - 1] = Path;
  return false;
}
