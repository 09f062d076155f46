// The programs' shared Qt set-up: Qt's own dialogs and buttons speak
// Japanese, and message boxes stand over the window they belong to, even
// one that is not on screen yet.
#include "platform/qt/qtapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include "platform/qt/qtdialogs.h"

// The test program's environment (qtbitmap_test.cpp) makes the
// application, a QApplication.
namespace {

// The visible message box's button texts and frame, then the box closed.
struct TShownBox {
  QStringList Buttons;
  QRect Frame;
};

TShownBox ShowBox(TQtDialogs& Dialogs, TMsgDlgButtons Buttons) {
  TShownBox shown;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        for (QAbstractButton* b : box->buttons()) shown.Buttons << b->text();
        shown.Frame = box->frameGeometry();
        box->reject();
      }
  });
  Dialogs.MessageDlg("保存しますか?", mtConfirmation, Buttons);
  return shown;
}

TEST(QtApp, StandardButtonsSpeakJapaneseOnceTheTranslationsAreInstalled) {
  auto& app = *QCoreApplication::instance();
  ASSERT_TRUE(InstallJapaneseTranslations(app)) << "Qt's Japanese translations are not installed";
  TQtDialogs dialogs;
  const TShownBox shown = ShowBox(dialogs, mbYesNoCancel);
  // Take the translation away again for the other tests of this program.
  for (QTranslator* t : app.findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  QLocale::setDefault(QLocale::c());

  ASSERT_EQ(shown.Buttons.size(), 3);
  EXPECT_TRUE(shown.Buttons.contains(QString::fromUtf8("キャンセル"))) << shown.Buttons.join(", ").toStdString();
  EXPECT_FALSE(shown.Buttons.contains("Cancel"));
}

// On the X screen (the offscreen platform centres boxes on its own).
TEST(QtAppOnScreen, MessageBoxesAreCentredOnTheirWindow) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (run under Xvfb)";
  for (const bool onScreen : {true, false}) {
    SCOPED_TRACE(onScreen ? "shown window" : "window not shown yet");
    QWidget window;
    window.setGeometry(300, 200, 640, 480);
    if (onScreen) window.show();
    TQtDialogs dialogs(&window);
    const TShownBox shown = ShowBox(dialogs, mbOK);
    ASSERT_FALSE(shown.Frame.isEmpty());
    const QPoint offset = shown.Frame.center() - window.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << ", " << offset.y();
  }
}

}  // namespace
