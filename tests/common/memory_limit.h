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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <string>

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

struct TLimitedRun {
  bool Finished = false;   // the child exited normally
  std::string Output;      // its line of text
  int64_t PeakKb = 0;      // its peak resident memory, kilobytes
};

// Runs Work in a child process whose address space may grow by Limit bytes
// beyond what it holds when it starts.
// Work returns a text; an exception that leaves it becomes "error: " and its
// message, an allocation failure "out of memory". The parent waits for the
// child and reads its text through a pipe.
inline TLimitedRun RunWithAddressSpaceLimit(uint64_t Limit, const std::function<std::string()>& Work) {
  TLimitedRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (pid == 0) {
    close(fds[0]);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const uint64_t wanted = AddressSpaceInUse() + Limit;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    std::string text;
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      text = "cannot set the limit";
    } else {
      try {
        text = Work();
      } catch (const std::bad_alloc&) {
        text = "out of memory";
      } catch (const std::exception& e) {
        text = std::string("error: ") + e.what();
      }
    }
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.Output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.Finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.PeakKb = usage.ru_maxrss;
  return run;
}
