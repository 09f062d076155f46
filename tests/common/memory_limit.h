// Runs a piece of work in a child process whose address space is limited,
// for the rows of the hostile-input tables that must fail with the format's
// own error rather than run out of memory. The work gets a fixed amount of
// address space on top of what the process already holds (a test program
// that ran many tests before may hold a good deal), so the rows behave the
// same whatever ran first. The child reports a line of text (what the work
// returned, or the error that left it) and the parent learns the child's
// peak resident memory.
//
// The sanitizer builds reserve terabytes of shadow address space, so there
// no limit can be set: such rows are skipped there (LimitedRunsWork false).
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tests/common/child_process.h"

#if defined(__SANITIZE_ADDRESS__)
#define LM_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LM_TEST_UNDER_SANITIZER 1
#endif
#endif

// The address space the work of a memory-bound row may take.
constexpr uint64_t kTestAddressSpaceLimit = uint64_t{512} << 20;

inline bool LimitedRunsWork() {
#ifdef LM_TEST_UNDER_SANITIZER
  return false;
#else
  return true;
#endif
}

// The address space the process uses now (VmSize), in bytes; 0 when unknown.
inline uint64_t AddressSpaceInUse() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  uint64_t kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmSize:", 7) == 0) kb = std::strtoull(line + 7, nullptr, 10);
  std::fclose(f);
  return kb * 1024;
}

using TLimitedRun = TChildRun;

// Runs Work in a child process whose address space may grow by Limit bytes
// beyond what it holds when it starts.
inline TLimitedRun RunWithAddressSpaceLimit(uint64_t Limit, const std::function<std::string()>& Work) {
  return RunInChild([&]() -> std::string {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const uint64_t wanted = AddressSpaceInUse() + Limit;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return "cannot set the limit";
    return Work();
  });
}
