// The programs' application object: an error that escapes an event handler
// reaches the error handler, or without one is shown and ends the message
// loop, instead of unwinding through Qt; and Qt's own dialogs and buttons
// speak Japanese once the translations are installed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/qt/qtapp.h"
#include "platform/qt/qtdialogs.h"
#include "tests/platform/qt/visible_dialog.h"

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
    if (auto* box = VisibleDialog<QMessageBox>()) {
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

TEST(QtApplication, StandardButtonsSpeakJapaneseOnceTheTranslationsAreInstalled) {
  auto& app = *QCoreApplication::instance();
  ASSERT_TRUE(InstallJapaneseTranslations(app)) << "Qt's Japanese translations are not installed";
  TQtDialogs dialogs;
  QStringList buttons;
  QTimer::singleShot(0, [&] {
    if (auto* box = VisibleDialog<QMessageBox>()) {
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      box->reject();
    }
  });
  dialogs.MessageDlg("保存しますか?", mtConfirmation, mbYesNoCancel);
  // Take the translation away again for the other tests of this program.
  for (QTranslator* t : app.findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  QLocale::setDefault(QLocale::c());

  ASSERT_EQ(buttons.size(), 3);
  EXPECT_TRUE(buttons.contains(QString::fromUtf8("キャンセル"))) << buttons.join(", ").toStdString();
  EXPECT_FALSE(buttons.contains("Cancel"));
}

}  // namespace
