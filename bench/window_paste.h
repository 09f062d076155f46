// What the window benchmarks share beside bench/window_keys.h: child
// programs started beside this one, and another program (xclip) pasting
// this program's clipboard picture as PNG while the event loop runs (until
// xclip has the whole picture), beside a libpng encode of the same picture
// at compression level 1.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_keys.h"
#include "platform/codecs/png.h"
#include "platform/graphics.h"
#include "platform/qt/qtclipboardpicture.h"

extern char** environ;

namespace window_bench {

// The clock, medians and the event loop of the other window benchmarks.
using ::Clock;
using ::Median;
using ::Ms;
using ::Pump;

// Starts Argv with Env added to the environment, its stdout the write end
// of a pipe when OutPipe is given (both ends closed in the child but that);
// the child's id, or -1.
inline pid_t Spawn(const std::vector<std::string>& Argv, const std::vector<std::string>& Env,
                   const int* OutPipe = nullptr) {
  std::vector<char*> args;
  for (const auto& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env(Env);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (OutPipe != nullptr) {
    posix_spawn_file_actions_adddup2(&files, OutPipe[1], 1);
    posix_spawn_file_actions_addclose(&files, OutPipe[0]);
    posix_spawn_file_actions_addclose(&files, OutPipe[1]);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &files, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// A libpng encode of Picture at zlib level Level with its rows filtered as
// Filter says, in ms.
inline double EncodePng(const TBitmap& Picture, int Level, TPNGRowFilter Filter) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(Picture.Width()) * 3 * static_cast<size_t>(Picture.Height()));
  const auto t0 = Clock::now();
  TPNGRowEncoder encoder(
      Picture.Width(), Picture.Height(), Level,
      [&bytes](const uint8_t* Data, size_t Size) { bytes.insert(bytes.end(), Data, Data + Size); }, Filter);
  for (int32_t y = 0; y < Picture.Height(); ++y) encoder.WriteRow(Picture.ScanLine(y));
  return Ms(Clock::now() - t0);
}

// The yardstick of a paste: libpng at compression level 1 (its own choice
// of filter for each row).
inline double EncodePngLevel1(const TBitmap& Picture) { return EncodePng(Picture, 1, TPNGRowFilter::Chosen); }

// The encode the clipboard makes, at its level and with its filter.
inline double EncodeClipboardPng(const TBitmap& Picture) {
  return EncodePng(Picture, ClipboardPngLevel, ClipboardPngFilter);
}

// One paste by another program.
struct TPaste {
  double ArriveMs = -1;  // from the start of xclip until it has the whole picture
  double EncodedMs = 0;  // the part of it until the PNG was encoded
  double StallMs = 0;    // the longest the event loop went without turning
  uintmax_t Bytes = 0;   // the PNG's size
};

// What another program passes on through a pipe, read on a thread of its
// own as it comes: how many bytes, whether they begin as a PNG does, and
// when the first of them came. xclip writes its output only once it holds
// the whole selection, so its first byte marks the arrival of the picture's
// last one; what xclip does with the picture after that (writing it out,
// freeing it) is not counted.
class TPipeReader {
 public:
  explicit TPipeReader(int Fd) : FFd(Fd), FThread([this] { Run(); }) {}
  ~TPipeReader() { Join(); }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }
  uintmax_t Bytes() const { return FBytes; }
  bool Png() const { return FPng; }
  Clock::time_point First() const { return FFirst; }

 private:
  void Run() {
    std::vector<uint8_t> buffer(size_t{1} << 20);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8] = {};
    for (;;) {
      const ssize_t n = read(FFd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (FBytes == 0) FFirst = Clock::now();
      for (ssize_t i = 0; i < n && FBytes + static_cast<uintmax_t>(i) < 8; ++i)
        head[FBytes + static_cast<uintmax_t>(i)] = buffer[static_cast<size_t>(i)];
      FBytes += static_cast<uintmax_t>(n);
    }
    FPng = FBytes >= 8 && std::memcmp(head, signature, 8) == 0;
    close(FFd);
  }
  int FFd;
  uintmax_t FBytes = 0;
  bool FPng = false;
  Clock::time_point FFirst;
  std::thread FThread;
};

// xclip takes the clipboard's picture as PNG; the event loop runs meanwhile
// and until AlsoDone holds. Started(t0) runs once xclip is started.
inline TPaste PasteByXclip(const std::function<void(Clock::time_point)>& Started,
                           const std::function<bool()>& AlsoDone) {
  TPaste p;
  double encoded = ClipboardPngPending() ? -1 : 0;
  QTimer beat;
  Clock::time_point lastBeat = Clock::now();
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    p.StallMs = std::max(p.StallMs, Ms(now - lastBeat));
    lastBeat = now;
  });
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return p;
  // A large pipe: xclip's output passes in a few large reads, not in
  // hundreds of the default's 64 KB.
  fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
  beat.start(5);
  const auto t0 = Clock::now();
  const pid_t pid = Spawn({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"}, {}, out);
  close(out[1]);
  TPipeReader reader(out[0]);
  if (pid < 0) return p;
  if (Started) Started(t0);
  bool ended = false;
  Pump(
      [&] {
        int status = 0;
        if (encoded < 0 && !ClipboardPngPending()) encoded = Ms(Clock::now() - t0);
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended && (!AlsoDone || AlsoDone());
      },
      60000);
  beat.stop();
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  reader.Join();
  p.EncodedMs = std::max(0.0, encoded);
  p.Bytes = reader.Bytes();
  if (ended && reader.Png()) p.ArriveMs = Ms(reader.First() - t0);
  return p;
}

// A paste benchmark's rounds: each round's two yardstick encodes of the
// picture and its paste, then their counters.
struct TPasteRounds {
  std::vector<double> Arrive, Encode, Own, Encoded, Stalls;

  void Yardsticks(const TBitmap& Picture) {
    Encode.push_back(EncodePngLevel1(Picture));
    Own.push_back(EncodeClipboardPng(Picture));
  }
  void Add(const TPaste& Paste) {
    Arrive.push_back(Paste.ArriveMs);
    Encoded.push_back(Paste.EncodedMs);
    Stalls.push_back(Paste.StallMs);
  }
  // The iteration's time is the median arrival. Beside the libpng encode
  // (x_encode) and the encode the clipboard makes, its filter, alone
  // (x_own_encode); encoded_ms is the part of the arrival until the PNG
  // was encoded.
  void Report(benchmark::State& State) const {
    if (Arrive.empty()) return;
    const double a = Median(Arrive), e = Median(Encode), own = Median(Own);
    State.SetIterationTime(a / 1000);
    State.counters["arrive_ms"] = a;
    State.counters["max_arrive_ms"] = *std::max_element(Arrive.begin(), Arrive.end());
    State.counters["encode_ms"] = e;
    State.counters["x_encode"] = a / e;
    State.counters["own_encode_ms"] = own;
    State.counters["x_own_encode"] = a / own;
    State.counters["encoded_ms"] = Median(Encoded);
    State.counters["max_stall_ms"] = *std::max_element(Stalls.begin(), Stalls.end());
    State.counters["median_stall_ms"] = Median(Stalls);
  }
};

}  // namespace window_bench
