// The viewer as the user sees it: key press to painted page in the real
// window, on a book of ten 6000 x 4000 JPEGs made here once
// (/tmp/marvane_window_book/). Run it under Xvfb, where the keys are real X
// key events (XTest) that reach the window through the X server, or with
// QT_QPA_PLATFORM=offscreen, where a helper thread posts them into the
// window's event loop. A key's time is taken when it is sent; the page's
// when the picture box has painted the turned page.
//
// Cases (each reports the median and the largest latency in ms, and their
// ratios to the median of the page decodes timed between its presses):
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
//   Decode      one page decoded through the picture registry, for scale
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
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

#include "bench/photo_picture.h"
#include "platform/codecs/codecs.h"
#include "platform/graphics.h"
#include "viewer/Unit1.h"
#include "viewer/cashe.h"

#ifdef LM_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

// Qt's own entry to its shortcut map, as its test library uses it.
bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                  const QString& text, bool autorep, ushort count);

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t PageW = 6000, PageH = 4000, Pages = 10;
const std::string BookDir = "/tmp/marvane_window_book/";

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Photograph-like pages: smooth shading with fine noise, different on every
// page, so the JPEGs have realistic entropy.
void MakeBook() {
  RegisterPictureFormats();
  std::filesystem::create_directories(BookDir);
  for (int32_t i = 0; i < Pages; ++i) {
    const std::string file = BookDir + "page" + std::to_string(i) + ".jpg";
    if (std::filesystem::exists(file)) continue;
    const TPhotoLook look{12, 18, 30, 12345u + static_cast<uint32_t>(i), 40 * i, 17 * i};
    SaveBenchJpeg(file, *MakePhotoPicture(PageW, PageH, look));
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
  // Presses and releases Key at At; the time it was sent goes to Sent.
  void Press(int Key, Clock::time_point At) {
    std::lock_guard<std::mutex> lock(FMutex);
    FQueue.push_back({Key, At});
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
  };
  // Delivers one key in the window's thread, through the shortcut map.
  class TPostedKey : public QEvent {
   public:
    explicit TPostedKey(int K) : QEvent(QEvent::User), Key(K) {}
    int Key;
  };
  class TReceiver : public QObject {
   public:
    explicit TReceiver(QWidget& W) : FWindow(W) {}
    void customEvent(QEvent* E) override {
      qt_sendShortcutOverrideEvent(&FWindow, 0, static_cast<TPostedKey*>(E)->Key, Qt::NoModifier, QString(), false, 1);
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
      Send(p.Key);
      std::lock_guard<std::mutex> lock(FMutex);
      FSent.push_back(sent);
    }
  }
  void Send(int Key) {
#ifdef LM_HAVE_XTEST
    if (FDisplay) {
      const KeySym sym = Key == Qt::Key_End ? XK_End : XK_space;
      const KeyCode code = XKeysymToKeycode(FDisplay, sym);
      XTestFakeKeyEvent(FDisplay, code, True, 0);
      XTestFakeKeyEvent(FDisplay, code, False, 0);
      XFlush(FDisplay);
      return;
    }
#endif
    QCoreApplication::postEvent(&FReceiver, new TPostedKey(Key));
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

// One decode of a page of the book through the cache's slot, in ms.
double DecodeOnce() {
  TCashe slot;
  slot.SetFile(0, BookDir + "page5.jpg", true);
  const auto t0 = Clock::now();
  slot.Load();
  return Ms(Clock::now() - t0);
}

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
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
    for (QAction* a : {Form.nextact, Form.goend})
      QObject::connect(a, &QAction::triggered, &Form, [this] { ++TurnsMade; });
    const auto painted = Form.Image1->OnPainted;
    Form.Image1->OnPainted = [this, painted] {
      while (Paints.size() < TurnsMade) Paints.push_back(Clock::now());
      painted();
    };
    WaitIdleDone();
  }
  // Runs the event loop until Done or TimeoutMs.
  template <class F>
  static void Pump(F Done, int TimeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Done() && Clock::now() < end) {
      QEventLoop loop;
      QTimer::singleShot(1, &loop, &QEventLoop::quit);
      loop.exec();
    }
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
  void WaitPaints(size_t Count) { Pump([&] { return Paints.size() >= Count; }, 30000); }
  TForm1 Form;
  std::vector<Clock::time_point> Paints;
  size_t TurnsMade = 0;
};

TWindow& Window() {
  static TWindow* w = [] {
    MakeBook();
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
      w.WaitIdleDone();
      // Idle work held off: a jump five pages on decodes its page alone,
      // so the two turns from there find their pages undecoded.
      w.Form.Idle->Stop();
      w.Form.Book.GoToPage((w.Form.Book.FCurrent + 5) % Pages);
      for (int t = 0; t < 2; ++t) Add(lat, Turns(w, k, Qt::Key_Space, {Soon()}));
      w.Form.Idle->Start();
    }
  });
}

void BM_End(benchmark::State& State) {
  Measure(State, [](TWindow& w, TKeyboard& k, std::vector<double>& lat) {
    for (int i = 0; i < 8; ++i) {
      w.Form.Book.GoToPage(3);
      w.WaitIdleDone();
      Add(lat, Turns(w, k, Qt::Key_End, {Soon()}));
    }
  });
}

void BM_RestedFullScreen(benchmark::State& State) {
  Measure(State, [](TWindow& w, TKeyboard& k, std::vector<double>& lat) {
    w.Form.SetFullScreen(true);
    w.Form.Timer1->setInterval(600000);
    w.Form.SetSlideShow(true);
    TWindow::Pump([] { return false; }, 500);  // the switch settles, the views are made anew
    for (int i = 0; i < 20; ++i) {
      w.WaitIdleDone();
      Add(lat, Turns(w, k, Qt::Key_Space, {Soon()}));
    }
    w.Form.SetSlideShow(false);
    w.Form.SetFullScreen(false);
    TWindow::Pump([] { return false; }, 500);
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

BENCHMARK(BM_Decode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rested)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rapid)->Arg(5)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuringIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_End)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestedFullScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlideShowTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
