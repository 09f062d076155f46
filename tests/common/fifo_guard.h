// A named pipe for the tests of readers that must refuse one at once. A
// reader that opens or reads the pipe would wait for a writer for ever; so
// that such a fault fails its test instead of hanging it, a watchdog thread
// waits a few seconds and then, until the guard goes, keeps opening the
// pipe's writing end and closing it again: a reader stuck in its open or
// its read then sees an empty pipe and goes on. Released() tells the test
// that the watchdog had to do so.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TFifoGuard {
 public:
  explicit TFifoGuard(std::string Path, std::chrono::milliseconds Patience = std::chrono::seconds(5))
      : FPath(std::move(Path)) {
    FMade = ::mkfifo(FPath.c_str(), 0600) == 0;
    if (FMade) FWatchdog = std::thread([this, Patience] { Watch(Patience); });
  }
  ~TFifoGuard() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    if (FWatchdog.joinable()) FWatchdog.join();
    if (FMade) ::unlink(FPath.c_str());
  }
  TFifoGuard(const TFifoGuard&) = delete;
  TFifoGuard& operator=(const TFifoGuard&) = delete;

  bool Made() const { return FMade; }
  const std::string& Path() const { return FPath; }
  // True once a reader was found waiting on the pipe.
  bool Released() const { return FReleased; }

 private:
  void Watch(std::chrono::milliseconds Patience) {
    std::unique_lock<std::mutex> lock(FMutex);
    if (FWake.wait_for(lock, Patience, [this] { return FStop; })) return;
    while (!FStop) {
      // A non-blocking open of the writing end succeeds only while a
      // reader holds the pipe open (or waits in its open).
      const int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        FReleased = true;
        ::close(fd);
      }
      FWake.wait_for(lock, std::chrono::milliseconds(50), [this] { return FStop; });
    }
  }

  std::string FPath;
  bool FMade = false;
  std::atomic<bool> FReleased{false};
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FWatchdog;
};
