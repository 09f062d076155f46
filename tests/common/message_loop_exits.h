// The ends of the message loop that the programs' error handlers ask for,
// recorded in place of QCoreApplication::exit. A test program runs no loop
// of the application's own, and an exit given there would make every later
// local event loop of the process return at once.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/qt/qtapp.h"

// While it lives, every end asked for is recorded in Codes (the exit codes,
// in order) instead of done.
class TRecordedExits {
 public:
  TRecordedExits() : FSaved(ExitMessageLoop) {
    ExitMessageLoop = [this](int Code) { Codes.push_back(Code); };
  }
  ~TRecordedExits() { ExitMessageLoop = FSaved; }
  TRecordedExits(const TRecordedExits&) = delete;
  TRecordedExits& operator=(const TRecordedExits&) = delete;

  std::vector<int> Codes;

 private:
  std::function<void(int)> FSaved;
};

// For a test program's environment: an end that no TRecordedExits expects
// fails the test then running, so a handler's exit cannot reach a later
// test unseen.
inline void FailUnexpectedExits() {
  ExitMessageLoop = [](int Code) {
    ADD_FAILURE() << "the message loop was ended with exit code " << Code << " where no test expected it";
  };
}
