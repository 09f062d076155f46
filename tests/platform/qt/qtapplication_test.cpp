// The programs' application object: an error that escapes an event handler
// reaches the error handler, or without one is shown and ends the message
// loop, instead of unwinding through Qt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/qt/qtapp.h"

// The test program's environment (qtbitmap_test.cpp) makes the
// application, a TQtApplication titled "qtbitmap_test".
namespace {

TQtApplication& App() { return *static_cast<TQtApplication*>(QCoreApplication::instance()); }

TEST(QtApplication, AnErrorFromAnEventHandlerReachesTheHandlerAndTheLoopGoesOn) {
  ASSERT_NE(dynamic_cast<TQtApplication*>(QCoreApplication::instance()), nullptr);
  std::vector<std::string> messages;
  App().OnException = [&](const std::string& Message) { messages.push_back(Message); };
  QTimer::singleShot(0, [] { throw std::runtime_error("EReadError: Stream read error"); });
  QTimer::singleShot(0, [] { throw 42; });
  QTimer::singleShot(10, [] { QCoreApplication::exit(5); });
  const int code = QCoreApplication::exec();
  App().OnException = nullptr;

  EXPECT_EQ(code, 5);
  EXPECT_EQ(messages, (std::vector<std::string>{"EReadError: Stream read error", "Unknown error"}));
}

TEST(QtApplication, WithoutAHandlerTheErrorIsShownAsPlainTextAndTheLoopEndsWithOne) {
  ASSERT_FALSE(App().OnException);
  const std::string message = "<b>C:/写真/a.jpg</b> を開けません";
  QString title, text;
  Qt::TextFormat format = Qt::AutoText;
  QTimer::singleShot(0, [&] { throw std::runtime_error(message); });
  // The box runs a loop of its own: look for it from there, then close it.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        box->reject();
      }
  });
  poll.start(5);
  QTimer noBox;  // ends the loop should no box come; gone with the test
  noBox.setSingleShot(true);
  QObject::connect(&noBox, &QTimer::timeout, [] { QCoreApplication::exit(9); });
  noBox.start(5000);
  const int code = QCoreApplication::exec();

  EXPECT_EQ(code, 1);
  EXPECT_EQ(title, "qtbitmap_test");
  EXPECT_EQ(text.toStdString(), message);
  EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
