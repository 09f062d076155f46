// What the window benchmarks share: the event loop run until a condition
// holds, child programs started beside this one, and another program
// (xclip) pasting this program's clipboard picture as PNG while the event
// loop runs, beside a libpng encode of the same picture at compression
// level 1.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/codecs/png.h"
#include "platform/graphics.h"
#include "platform/qt/qtclipboardpicture.h"

extern char** environ;

namespace window_bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

inline double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// Runs the event loop until Done or TimeoutMs.
template <class F>
void Pump(F Done, int TimeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done() && Clock::now() < end) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// Starts Argv with Env added to the environment, stdout into Out ("" keeps
// it); the child's id, or -1.
inline pid_t Spawn(const std::vector<std::string>& Argv, const std::vector<std::string>& Env,
                   const std::string& Out) {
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
  if (!Out.empty()) posix_spawn_file_actions_addopen(&files, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &files, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// A libpng encode of Picture at compression level 1, in ms.
inline double EncodePngLevel1(const TBitmap& Picture) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(Picture.Width()) * 3 * static_cast<size_t>(Picture.Height()));
  const auto t0 = Clock::now();
  TPNGRowEncoder encoder(Picture.Width(), Picture.Height(), 1,
                         [&bytes](const uint8_t* Data, size_t Size) { bytes.insert(bytes.end(), Data, Data + Size); });
  for (int32_t y = 0; y < Picture.Height(); ++y) encoder.WriteRow(Picture.ScanLine(y));
  return Ms(Clock::now() - t0);
}

// One paste by another program.
struct TPaste {
  double ArriveMs = -1;  // from the start of xclip to its end
  double EncodedMs = 0;  // the part of it until the PNG was encoded
  double StallMs = 0;    // the longest the event loop went without turning
  uintmax_t Bytes = 0;   // the PNG's size
};

// xclip takes the clipboard's picture as PNG; the event loop runs meanwhile
// and until AlsoDone holds. Started(t0) runs once xclip is started.
inline TPaste PasteByXclip(const std::function<void(Clock::time_point)>& Started,
                           const std::function<bool()>& AlsoDone) {
  const std::string out = "/tmp/window_bench_paste.png";
  TPaste p;
  double encoded = ClipboardPngPending() ? -1 : 0;
  QTimer beat;
  Clock::time_point lastBeat = Clock::now();
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    p.StallMs = std::max(p.StallMs, Ms(now - lastBeat));
    lastBeat = now;
  });
  beat.start(5);
  const auto t0 = Clock::now();
  const pid_t pid = Spawn({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"}, {}, out);
  if (pid < 0) return p;
  if (Started) Started(t0);
  Pump(
      [&] {
        int status = 0;
        if (encoded < 0 && !ClipboardPngPending()) encoded = Ms(Clock::now() - t0);
        if (p.ArriveMs < 0 && waitpid(pid, &status, WNOHANG) == pid) p.ArriveMs = Ms(Clock::now() - t0);
        return p.ArriveMs >= 0 && (!AlsoDone || AlsoDone());
      },
      60000);
  beat.stop();
  p.EncodedMs = std::max(0.0, encoded);
  std::error_code ec;
  p.Bytes = std::filesystem::file_size(out, ec);
  if (p.ArriveMs < 0 || ec || p.Bytes < 8) p.ArriveMs = -1;
  return p;
}

}  // namespace window_bench
