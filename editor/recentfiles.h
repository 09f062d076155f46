// The editor's list of the eight most recently used picture files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TRecentFiles {
 public:
  static constexpr int32_t Capacity = 8;

  // Entry 0 is the oldest; entries at and beyond Count() are empty.
  const std::array<std::string, Capacity>& Entries() const { return FEntries; }
  int32_t Count() const { return FCount; }

  // Makes Path the newest entry. A path already listed (exact, case-sensitive
  // comparison; the highest index when listed twice) moves to the newest
  // place, the entries above it each stepping down one; a new path takes the
  // next free entry, or, when all eight are taken, the oldest is dropped and
  // the rest step down. Returns true when the list grew by one entry (the
  // window then makes one more menu item).
  bool Add(const std::string& Path);

 private:
  std::array<std::string, Capacity> FEntries;
  int32_t FCount = 0;
};
