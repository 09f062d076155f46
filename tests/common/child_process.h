// Runs a piece of work in a forked child process, for tests that change
// what a process may do (its limits, its user) or that let it be killed:
// the child reports a line of text (what the work returned, or the error
// that left it) and the parent learns how it ended and its peak resident
// memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>

struct TChildRun {
  bool Finished = false;   // the child exited normally
  int Signal = 0;          // the signal that ended it, 0 when none did
  std::string Output;      // its line of text
  int64_t PeakKb = 0;      // its peak resident memory, kilobytes
};

// Work returns a text; an exception that leaves it becomes "error: " and its
// message, an allocation failure "out of memory". The parent waits for the
// child and reads its text through a pipe.
inline TChildRun RunInChild(const std::function<std::string()>& Work) {
  TChildRun run;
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
    std::string text;
    try {
      text = Work();
    } catch (const std::bad_alloc&) {
      text = "out of memory";
    } catch (const std::exception& e) {
      text = std::string("error: ") + e.what();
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
  run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.PeakKb = usage.ru_maxrss;
  return run;
}
