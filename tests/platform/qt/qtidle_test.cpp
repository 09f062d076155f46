// Idle work: one step at a time through the event loop, events posted
// before a step handled first, and the priority that holds lower works off.
#include "platform/qt/qtidle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

// The test program's environment (qtbitmap_test.cpp) makes the
// application, a QApplication.
namespace {

// Lets the event loop run until Done holds or two seconds pass.
bool RunUntil(const std::function<bool()>& Done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!Done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Done();
}

TEST(IdleWork, StepsOneAtATimeWithWhatWasPostedBetweenThem) {
  std::string log;
  int left = 3;
  TIdleWork work([&] {
    log += "s";
    // Posted during the step: handled before the next one.
    QTimer::singleShot(0, [&] { log += "e"; });
    return --left > 0;
  }, {});
  work.Start();
  ASSERT_TRUE(RunUntil([&] { return left == 0 && log.size() >= 6; }));
  EXPECT_EQ(log, "sesese");
  // Woken again: one more step, which finds nothing more to do.
  work.Wake();
  ASSERT_TRUE(RunUntil([&] { return log.size() == 8; }));
  work.Stop();
  work.Wake();
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QCoreApplication::processEvents();
  EXPECT_EQ(log, "sesesese");
}

TEST(IdleWork, AWorkOfARaisedPriorityHoldsLowerOnesOffUntilItIsLowered) {
  std::string log;
  int high = 3;
  TIdleWork low([&] {
    log += "l";
    return false;
  }, {});
  TIdleWork raised([&] {
    log += "h";
    return --high > 0;
  }, {});
  raised.SetPriority(1);
  raised.Start();
  low.Start();
  ASSERT_TRUE(RunUntil([&] { return high == 0; }));
  // Nothing left for the raised work, but its priority still holds.
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QCoreApplication::processEvents();
  EXPECT_EQ(log, "hhh");
  raised.SetPriority(0);
  ASSERT_TRUE(RunUntil([&] { return log == "hhhl"; }));
  // A stopped work holds nothing off.
  raised.SetPriority(1);
  raised.Stop();
  low.Wake();
  ASSERT_TRUE(RunUntil([&] { return log == "hhhll"; }));
}

}  // namespace
