// The viewer as the user sees it: key press to painted page in the real
// window, on a book of ten 6000 x 4000 JPEGs made here once
// (/tmp/marvane_window_book/). Run it under Xvfb, where the keys are real X
// key events (XTest) that reach the window through the X server, or with
// QT_QPA_PLATFORM=offscreen, where a helper thread posts them into the
// window's event loop. A key's time is taken when it is sent; the page's
// when the picture box has painted the turned page.
//
// Cases (each reports the median and the largest latency in ms, and their
// ratios to the median of the page decodes timed between its presses: of
// page 5, or for Cold, End and the Spread cases of the pages that each
// press brought on screen, added up, since the pages' files and decodes
// differ in size):
//   Rested      Space after the idle work has run out (the prepared view)
//   Rapid/N     Space every 100 ms, N times from rest, whatever the window
//               is doing (four rounds)
//   DuringIdle  Space at a random moment of the idle work a turn leaves
//               (preparing the next view, decoding the two pages it reset)
//   Cold        Space onto pages that are not decoded (idle work held off)
//   End         End from page 3 (the last page is not in the ring)
//   RestedFullScreen  Rested, in full screen with the slideshow running
//               (its interval longer than the case, so only keys turn)
//   SlideShowTick  a slideshow tick (every 600 ms) to the painted page
//   SpreadHome  Home from page 5 with the spread on (page 0 is not in the
//               ring); x_shown is x_decode, the decodes being those of
//               the pages the view shows (shown: how many)
//   SpreadEnd   End from page 3 with the spread on: the last two pages do
//               not pair, so the view is the last page alone
//   SpreadHomePair  SpreadHome on a book of portrait pages that pair (a
//               spread of two 4000 x 6000 pages)
//   StartUp     the program started with the book's folder, to its first
//               page on the screen (the screen's pixels are watched), beside
//               the same program started without a book to its first
//               painted window plus the decode of the page shown
//   ClipboardPaste  Ctrl+C of a page, then another program (xclip) pastes
//               it as PNG at once (Early) or once the window has rested
//               (Late), with Space pressed 100 ms into the paste: the time
//               until xclip has the last byte (its output begins) beside a
//               libpng encode of the same picture at compression level 1
//               (x_encode) and beside the clipboard's own encode alone (its
//               filter, x_own_encode), the part of it until the PNG was encoded
//               (encoded_ms), the key's latency beside
//               that of a rested key in the same round (key_over_ms), and
//               the longest the event loop went without turning meanwhile
//               (max_stall_ms)
//   Decode      one page decoded through the picture registry, for scale
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "bench/photo_picture.h"
#include "bench/window_paste.h"
#include "platform/codecs/codecs.h"
#include "platform/graphics.h"
#include "platform/qt/qtclipboard.h"
#include "viewer/Unit1.h"
#include "viewer/cashe.h"
#include "viewer/output.h"

#ifdef LM_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

// Qt's own entry to its shortcut map, as its test library uses it.
bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                  const QString& text, bool autorep, ushort count);

namespace {

using window_bench::Clock;
using window_bench::Median;
using window_bench::Ms;
using window_bench::Pump;
constexpr int32_t PageW = 6000, PageH = 4000, Pages = 10;
const std::string BookDir = "/tmp/marvane_window_book/";
// Portrait pages of one size, so that every two pair into a spread.
const std::string PortraitDir = "/tmp/marvane_window_portraits/";


// Photograph-like pages: smooth shading with fine noise, different on every
// page, so the JPEGs have realistic entropy.
void MakeBook(const std::string& Dir, int32_t W, int32_t H) {
  RegisterPictureFormats();
  std::filesystem::create_directories(Dir);
  for (int32_t i = 0; i < Pages; ++i) {
    const std::string file = Dir + "page" + std::to_string(i) + ".jpg";
    if (std::filesystem::exists(file)) continue;
    const TPhotoLook look{12, 18, 30, 12345u + static_cast<uint32_t>(i), 40 * i, 17 * i};
    SaveBenchJpeg(file, *MakePhotoPicture(W, H, look));
  }
}

// Sends keys from its own thread at given times, as a user's keyboard does
// while the window's thread is busy.
class TKeyboard {
 public:
  explicit TKeyboard(QWidget& Window) : FWindow(Window) {
#ifdef LM_HAVE_XTEST
    if (QGuiApplication::platformName() == "xcb") FDisplay = XOpenDisplay(nullptr);
#endif
    FThread = std::thread([this] { Run(); });
  }
  ~TKeyboard() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
#ifdef LM_HAVE_XTEST
    if (FDisplay) XCloseDisplay(FDisplay);
#endif
  }
  bool RealKeys() const { return FDisplay != nullptr; }
  // Presses and releases Key (with Control when Ctrl) at At; the time it
  // was sent goes to Sent.
  void Press(int Key, Clock::time_point At, bool Ctrl = false) {
    std::lock_guard<std::mutex> lock(FMutex);
    FQueue.push_back({Key, At, Ctrl});
    FWake.notify_all();
  }
  std::vector<Clock::time_point> Sent() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSent;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> lock(FMutex);
    FSent.clear();
  }

 private:
  struct TPress {
    int Key;
    Clock::time_point At;
    bool Ctrl;
  };
  // Delivers one key in the window's thread, through the shortcut map.
  class TPostedKey : public QEvent {
   public:
    TPostedKey(int K, bool C) : QEvent(QEvent::User), Key(K), Ctrl(C) {}
    int Key;
    bool Ctrl;
  };
  class TReceiver : public QObject {
   public:
    explicit TReceiver(QWidget& W) : FWindow(W) {}
    void customEvent(QEvent* E) override {
      const auto* k = static_cast<TPostedKey*>(E);
      qt_sendShortcutOverrideEvent(&FWindow, 0, k->Key, k->Ctrl ? Qt::ControlModifier : Qt::NoModifier, QString(),
                                   false, 1);
    }
    QWidget& FWindow;
  };

  void Run() {
    for (;;) {
      TPress p;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FWake.wait(lock, [this] { return FQuit || !FQueue.empty(); });
        if (FQuit) return;
        p = FQueue.front();
        FQueue.pop_front();
      }
      std::this_thread::sleep_until(p.At);
      const Clock::time_point sent = Clock::now();
      Send(p.Key, p.Ctrl);
      std::lock_guard<std::mutex> lock(FMutex);
      FSent.push_back(sent);
    }
  }
  void Send(int Key, bool Ctrl) {
#ifdef LM_HAVE_XTEST
    if (FDisplay) {
      const KeySym sym = Key == Qt::Key_End ? XK_End : Key == Qt::Key_Home ? XK_Home : Key == Qt::Key_C ? XK_c : XK_space;
      const KeyCode code = XKeysymToKeycode(FDisplay, sym);
      const KeyCode control = XKeysymToKeycode(FDisplay, XK_Control_L);
      if (Ctrl) XTestFakeKeyEvent(FDisplay, control, True, 0);
      XTestFakeKeyEvent(FDisplay, code, True, 0);
      XTestFakeKeyEvent(FDisplay, code, False, 0);
      if (Ctrl) XTestFakeKeyEvent(FDisplay, control, False, 0);
      XFlush(FDisplay);
      return;
    }
#endif
    QCoreApplication::postEvent(&FReceiver, new TPostedKey(Key, Ctrl));
  }

  QWidget& FWindow;
  TReceiver FReceiver{FWindow};
#ifdef LM_HAVE_XTEST
  Display* FDisplay = nullptr;
#else
  void* FDisplay = nullptr;
#endif
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<TPress> FQueue;
  std::vector<Clock::time_point> FSent;
  bool FQuit = false;
};

// One decode of a page through the cache's slot, in ms: page 5 of the book
// unless named.
double DecodeOnce(const std::string& File = BookDir + "page5.jpg") {
  TCashe slot;
  slot.SetFile(0, File, true);
  const auto t0 = Clock::now();
  slot.Load();
  return Ms(Clock::now() - t0);
}


// The decode at the start, for the spread of the random key times.
double DecodeMs() {
  static const double ms = [] {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) times.push_back(DecodeOnce());
    return Median(times);
  }();
  return ms;
}

// The machine is shared and its load changes from minute to minute, so each
// case compares with decodes measured between its own presses.
std::vector<double>& DecodeSamples() {
  static std::vector<double> samples;
  return samples;
}

// The window with its book open, and the times at which turned pages were
// painted (one entry per page turn, in order).
struct TWindow {
  TWindow() {
    Form.resize(1280, 960);
    Form.show();
    Form.activateWindow();
    Form.raise();
    Pump([&] { return Form.windowHandle() && Form.windowHandle()->isExposed(); }, 5000);
    Form.Panel1->setFocus();
    Form.Book.OpenPath(BookDir);
    // Turns are counted as their commands run (after the viewer's own
    // handler); each paint then closes every turn made since the last one.
    for (QAction* a : {Form.nextact, Form.goend, Form.gotop})
      QObject::connect(a, &QAction::triggered, &Form, [this] { ++TurnsMade; });
    const auto painted = Form.Image1->OnPainted;
    Form.Image1->OnPainted = [this, painted] {
      while (Paints.size() < TurnsMade) Paints.push_back(Clock::now());
      painted();
    };
    WaitIdleDone();
  }
  bool IdleDone() {
    return !Form.Book.FCache.AnyUnloaded() && Form.Book.FNextView.Bitmap && Form.Book.FPrevView.Bitmap &&
           !Form.Image1->PaintPending();
  }
  // Waits for the idle work to run out, then takes one decode sample for
  // the case in hand (nothing else is running then): the second of two, so
  // that the decoder writes into a store it has had before, as the first
  // decodes at the start do (a fresh store adds its page faults).
  void WaitIdleDone() {
    Pump([&] { return IdleDone(); }, 20000);
    DecodeOnce();
    DecodeSamples().push_back(DecodeOnce());
  }
  // The cases that compare with the pages they show take their samples
  // from those pages: the files of a book differ in size, and so do their
  // decodes. After a turn (the window at rest, or its idle work held off):
  // the decodes of the pages on screen, each the second of two, added up.
  void WaitIdleDoneUnsampled() { Pump([&] { return IdleDone(); }, 20000); }
  void SampleShown() {
    double sum = 0;
    for (const int32_t page : {Form.Book.FCurrent, Form.Book.FSingleView ? -1 : Form.Book.FSecond}) {
      if (page < 0) continue;
      const std::string& file = Form.Book.FPages[static_cast<size_t>(page)];
      DecodeOnce(file);
      sum += DecodeOnce(file);
    }
    DecodeSamples().push_back(sum);
  }
  void WaitPaints(size_t Count) { Pump([&] { return Paints.size() >= Count; }, 30000); }
  TForm1 Form;
  std::vector<Clock::time_point> Paints;
  size_t TurnsMade = 0;
};

TWindow& Window() {
  static TWindow* w = [] {
    InstallQtClipboard();
    MakeBook(BookDir, PageW, PageH);
    return new TWindow;
  }();
  return *w;
}

void Report(benchmark::State& State, const std::vector<double>& Latencies) {
  const double median = Median(Latencies);
  const double decode = DecodeSamples().empty() ? DecodeMs() : Median(DecodeSamples());
  State.SetIterationTime(median / 1000);
  State.counters["median_ms"] = median;
  State.counters["max_ms"] = Latencies.empty() ? 0 : *std::max_element(Latencies.begin(), Latencies.end());
  State.counters["decode_ms"] = decode;
  State.counters["x_decode"] = median / decode;
  State.counters["max_x_decode"] = State.counters["max_ms"] / decode;
  State.counters["turns"] = static_cast<double>(Latencies.size());
}

// Report, where the decode samples are those of the pages the views showed
// (shown: how many), and the median beside them.
void ReportShown(benchmark::State& State, const std::vector<double>& Latencies, double Shown) {
  Report(State, Latencies);
  State.counters["shown"] = Shown;
  State.counters["x_shown"] = State.counters["x_decode"];
}

// Presses Key at the given times and gives each press's latency to the
// paint of the page it turned to.
std::vector<double> Turns(TWindow& W, TKeyboard& K, int Key, const std::vector<Clock::time_point>& At) {
  K.ClearSent();
  const size_t first = W.Paints.size();
  for (const auto& t : At) K.Press(Key, t);
  W.WaitPaints(first + At.size());
  const auto sent = K.Sent();
  std::vector<double> out;
  for (size_t i = 0; i < sent.size() && first + i < W.Paints.size(); ++i)
    out.push_back(Ms(W.Paints[first + i] - sent[i]));
  return out;
}

void BM_Decode(benchmark::State& State) {
  Window();
  for (auto _ : State) State.SetIterationTime(DecodeMs() / 1000);
  State.counters["decode_ms"] = DecodeMs();
}

// One case: Round(window, keyboard, latencies) adds its presses' latencies.
template <class F>
void Measure(benchmark::State& State, F Round) {
  TWindow& w = Window();
  TKeyboard k(w.Form);
  std::vector<double> lat;
  DecodeSamples().clear();
  for (auto _ : State) {
    Round(w, k, lat);
    Report(State, lat);
  }
  State.SetLabel(k.RealKeys() ? "X keys" : "posted keys");
}

void Add(std::vector<double>& Into, const std::vector<double>& More) { Into.insert(Into.end(), More.begin(), More.end()); }

Clock::time_point Soon() { return Clock::now() + std::chrono::milliseconds(5); }

void BM_Rested(benchmark::State& State) {
  Measure(State, [](TWindow& w, TKeyboard& k, std::vector<double>& lat) {
    for (int i = 0; i < 20; ++i) {
      w.WaitIdleDone();
      Add(lat, Turns(w, k, Qt::Key_Space, {Soon()}));
    }
  });
}

void BM_Rapid(benchmark::State& State) {
  const int presses = static_cast<int>(State.range(0));
  Measure(State, [presses](TWindow& w, TKeyboard& k, std::vector<double>& lat) {
    for (int round = 0; round < 4; ++round) {
      w.WaitIdleDone();
      std::vector<Clock::time_point> at;
      const auto t0 = Soon();
      for (int i = 0; i < presses; ++i) at.push_back(t0 + std::chrono::milliseconds(100 * i));
      Add(lat, Turns(w, k, Qt::Key_Space, at));
    }
  });
}

void BM_DuringIdle(benchmark::State& State) {
  Measure(State, [](TWindow& w, TKeyboard& k, std::vector<double>& lat) {
    std::mt19937 rng(5);
    w.WaitIdleDone();
    for (int i = 0; i < 20; ++i) {
      // The turn before leaves its idle work: a view and two page decodes.
      const auto delay = std::chrono::microseconds(rng() % static_cast<uint32_t>(DecodeMs() * 2000 + 1));
      Add(lat, Turns(w, k, Qt::Key_Space, {Clock::now() + delay}));
    }
  });
}

void BM_Cold(benchmark::State& State) {
  Measure(State, [](TWindow& w, TKeyboard& k, std::vector<double>& lat) {
    for (int i = 0; i < 8; ++i) {
      w.WaitIdleDoneUnsampled();
      // Idle work held off: a jump five pages on decodes its page alone,
      // so the two turns from there find their pages undecoded.
      w.Form.Idle->Stop();
      w.Form.Book.GoToPage((w.Form.Book.FCurrent + 5) % Pages);
      for (int t = 0; t < 2; ++t) {
        Add(lat, Turns(w, k, Qt::Key_Space, {Soon()}));
        w.SampleShown();
      }
      w.Form.Idle->Start();
    }
  });
}

void BM_End(benchmark::State& State) {
  Measure(State, [](TWindow& w, TKeyboard& k, std::vector<double>& lat) {
    for (int i = 0; i < 8; ++i) {
      w.Form.Book.GoToPage(3);
      w.WaitIdleDoneUnsampled();
      Add(lat, Turns(w, k, Qt::Key_End, {Soon()}));
      w.WaitIdleDoneUnsampled();
      w.SampleShown();
    }
  });
}

void BM_RestedFullScreen(benchmark::State& State) {
  Measure(State, [](TWindow& w, TKeyboard& k, std::vector<double>& lat) {
    w.Form.SetFullScreen(true);
    w.Form.Timer1->setInterval(600000);
    w.Form.SetSlideShow(true);
    Pump([] { return false; }, 500);  // the switch settles, the views are made anew
    for (int i = 0; i < 20; ++i) {
      w.WaitIdleDone();
      Add(lat, Turns(w, k, Qt::Key_Space, {Soon()}));
    }
    w.Form.SetSlideShow(false);
    w.Form.SetFullScreen(false);
    Pump([] { return false; }, 500);
  });
}

void BM_SlideShowTick(benchmark::State& State) {
  Measure(State, [](TWindow& w, TKeyboard&, std::vector<double>& lat) {
    w.WaitIdleDone();
    std::vector<Clock::time_point> ticks;
    // After the viewer's own handler: the tick's turn has run by then.
    const auto tick = QObject::connect(w.Form.Timer1, &QTimer::timeout, &w.Form, [&] {
      ticks.push_back(Clock::now());
      ++w.TurnsMade;
    });
    const size_t first = w.Paints.size();
    w.Form.Timer1->setInterval(600);
    w.Form.SetSlideShow(true);
    w.WaitPaints(first + 10);
    w.Form.SetSlideShow(false);
    QObject::disconnect(tick);
    for (size_t i = 0; i < 10 && i < ticks.size() && first + i < w.Paints.size(); ++i)
      lat.push_back(Ms(w.Paints[first + i] - ticks[i]));
  });
}

// ---- jumps with the spread on ----

// Key from page From with the spread on, eight times from rest.
void SpreadJump(benchmark::State& State, int Key, int32_t From) {
  TWindow& w = Window();
  TKeyboard k(w.Form);
  std::vector<double> lat;
  double shown = 0;
  DecodeSamples().clear();
  for (auto _ : State) {
    w.Form.Book.SetSpread(true);
    for (int i = 0; i < 8; ++i) {
      w.Form.Book.GoToPage(From);
      w.WaitIdleDoneUnsampled();
      Add(lat, Turns(w, k, Key, {Soon()}));
      shown = w.Form.Book.FSingleView ? 1 : 2;
      w.WaitIdleDoneUnsampled();
      w.SampleShown();
    }
    w.Form.Book.SetSpread(false);
    ReportShown(State, lat, shown);
  }
  State.SetLabel(k.RealKeys() ? "X keys" : "posted keys");
}

void BM_SpreadHome(benchmark::State& State) { SpreadJump(State, Qt::Key_Home, 5); }
void BM_SpreadEnd(benchmark::State& State) { SpreadJump(State, Qt::Key_End, 3); }

void BM_SpreadHomePair(benchmark::State& State) {
  TWindow& w = Window();
  MakeBook(PortraitDir, PageH, PageW);
  w.Form.Book.OpenPath(PortraitDir);
  SpreadJump(State, Qt::Key_Home, 5);
  w.Form.Book.OpenPath(BookDir);
  w.WaitIdleDone();
}

// ---- start-up ----

#ifdef LM_HAVE_XTEST
// Watches the screen for another program's window (found by the process id
// it announces) and what it shows at its centre.
class TScreenWatch {
 public:
  TScreenWatch() : FDisplay(XOpenDisplay(nullptr)) {
    if (FDisplay) FPid = XInternAtom(FDisplay, "_NET_WM_PID", False);
  }
  ~TScreenWatch() {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  bool Ready() const { return FDisplay != nullptr; }
  // The centre of Pid's mapped top-level window in screen coordinates.
  bool Centre(pid_t Pid, int& X, int& Y) {
    const ::Window root = DefaultRootWindow(FDisplay);
    ::Window found = 0;
    Walk(root, Pid, 2, found);
    if (found == 0) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(FDisplay, found, &a) || a.map_state != IsViewable) return false;
    ::Window child;
    if (!XTranslateCoordinates(FDisplay, found, root, a.width / 2, a.height / 2, &X, &Y, &child)) return false;
    return true;
  }
  // What the 16 x 16 block at (X, Y) shows: how many pixels are the picture
  // panel's grey, and how many are neither that grey nor black or white
  // (what the screen shows where nothing has painted yet).
  void Block(int X, int Y, int& Grey, int& Picture) {
    Grey = Picture = 0;
    XImage* image = XGetImage(FDisplay, DefaultRootWindow(FDisplay), X - 8, Y - 8, 16, 16, AllPlanes, ZPixmap);
    if (!image) return;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
        if (p == 0xABABAB)
          ++Grey;
        else if (p != 0 && p != 0xFFFFFF)
          ++Picture;
      }
    XDestroyImage(image);
  }

 private:
  void Walk(::Window W, pid_t Pid, int Depth, ::Window& Found) {
    ::Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(FDisplay, W, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n && Found == 0; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(FDisplay, children[i], FPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success &&
          data != nullptr && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == Pid)
        Found = children[i];
      if (data) XFree(data);
      if (Found == 0 && Depth > 1) Walk(children[i], Pid, Depth - 1, Found);
    }
    if (children) XFree(children);
  }
  Display* FDisplay = nullptr;
  Atom FPid = 0;
};
#endif

void BM_StartUp(benchmark::State& State) {
#ifndef LM_HAVE_XTEST
  State.SkipWithError("needs X");
  return;
#else
  TWindow& w = Window();
  TScreenWatch watch;
  if (QGuiApplication::platformName() != "xcb" || !watch.Ready()) {
    State.SkipWithError("needs an X screen");
    return;
  }
  // The program places its window from its settings file.
  const std::string config = "/tmp/marvane_window_startup";
  std::filesystem::create_directories(config + "/Marvane");
  const std::string ini = "[form]\nleft=0\ntop=0\nwidth=1280\nheight=960\n";
  w.Form.hide();
  std::vector<double> book, empty;
  DecodeSamples().clear();
  for (auto _ : State) {
    for (int round = 0; round < 7; ++round) {
      for (const bool withBook : {false, true}) {
        FILE* f = std::fopen((config + "/Marvane/marvane.ini").c_str(), "w");
        std::fputs(ini.c_str(), f);
        std::fclose(f);
        std::vector<std::string> argv{LM_MARVANE_EXE};
        if (withBook) argv.push_back(BookDir);
        const auto t0 = Clock::now();
        const pid_t pid = window_bench::Spawn(argv, {"XDG_CONFIG_HOME=" + config});
        double ms = -1;
        while (pid > 0 && Clock::now() - t0 < std::chrono::seconds(30)) {
          int x = 0, y = 0, grey = 0, picture = 0;
          if (watch.Centre(pid, x, y)) {
            watch.Block(x, y, grey, picture);
            if (withBook ? picture > 128 : grey == 256) {
              ms = Ms(Clock::now() - t0);
              break;
            }
          }
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (pid > 0) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
        if (ms < 0) {
          State.SkipWithError("the window did not show");
          w.Form.show();
          return;
        }
        (withBook ? book : empty).push_back(ms);
      }
      DecodeSamples().push_back(DecodeOnce());
    }
    const double decode = Median(DecodeSamples());
    const double start = Median(book), bare = Median(empty);
    State.SetIterationTime(start / 1000);
    State.counters["startup_ms"] = start;
    State.counters["max_ms"] = *std::max_element(book.begin(), book.end());
    State.counters["bare_start_ms"] = bare;
    State.counters["decode_ms"] = decode;
    State.counters["x_bare_plus_decode"] = start / (bare + decode);
  }
  w.Form.show();
  w.Form.activateWindow();
  Pump([&] { return w.Form.windowHandle()->isExposed(); }, 5000);
  w.Form.Panel1->setFocus();
#endif
}

// ---- clipboard ----

// Ctrl+C, then xclip pastes the picture as PNG after Delay, with Space
// pressed 100 ms after the paste began.
void ClipboardPaste(benchmark::State& State, std::chrono::milliseconds Delay) {
  TWindow& w = Window();
  if (QGuiApplication::platformName() != "xcb") {
    State.SkipWithError("needs an X screen");
    return;
  }
  TKeyboard k(w.Form);
  window_bench::TPasteRounds rounds;
  std::vector<double> key, rested;
  DecodeSamples().clear();
  for (auto _ : State) {
    for (int round = 0; round < 5; ++round) {
      w.WaitIdleDone();
      Add(rested, Turns(w, k, Qt::Key_Space, {Soon()}));
      w.WaitIdleDone();
      {
        const auto view = CorrectedCopy(*w.Form.Book.ViewBitmap(), w.Form.Corrections);
        rounds.Yardsticks(*view);
      }
      // The copy is on the clipboard once its PNG is being encoded.
      k.Press(Qt::Key_C, Soon(), true);
      Pump([] { return ClipboardPngPending(); }, 10000);
      Pump([] { return false; }, static_cast<int>(Delay.count()));
      k.ClearSent();
      const size_t first = w.Paints.size();
      const window_bench::TPaste paste = window_bench::PasteByXclip(
          [&](Clock::time_point T0) { k.Press(Qt::Key_Space, T0 + std::chrono::milliseconds(100)); },
          [&] { return w.Paints.size() > first; });
      if (paste.ArriveMs < 0) {
        State.SkipWithError("no picture arrived");
        return;
      }
      rounds.Add(paste);
      const auto sent = k.Sent();
      if (!sent.empty() && w.Paints.size() > first) key.push_back(Ms(w.Paints[first] - sent[0]));
    }
    rounds.Report(State);
    State.counters["key_ms"] = Median(key);
    State.counters["max_key_ms"] = key.empty() ? 0 : *std::max_element(key.begin(), key.end());
    State.counters["rested_key_ms"] = Median(rested);
    State.counters["key_over_ms"] = Median(key) - Median(rested);
  }
  State.SetLabel(k.RealKeys() ? "X keys" : "posted keys");
}

void BM_ClipboardPasteEarly(benchmark::State& State) { ClipboardPaste(State, std::chrono::milliseconds(0)); }
void BM_ClipboardPasteLate(benchmark::State& State) { ClipboardPaste(State, std::chrono::milliseconds(3000)); }

BENCHMARK(BM_Decode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rested)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rapid)->Arg(5)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuringIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_End)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestedFullScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlideShowTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpreadHome)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpreadEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpreadHomePair)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardPasteEarly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardPasteLate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
