// The font dialog: the colour of the text is chosen in it with the font, and
// a cancelled dialog changes nothing. Message boxes stand over the window
// they belong to, even one that is not on screen yet.
#include "platform/qt/qtdialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "tests/platform/qt/visible_dialog.h"

// The test program's environment (qtbitmap_test.cpp) makes the
// application, a QApplication.
namespace {

// Runs Act on the font dialog once it is up, then Accept or reject it.
void OnFontDialog(const std::function<void(QFontDialog&)>& Act, bool Accept) {
  QTimer::singleShot(0, [=] {
    if (auto* dialog = VisibleDialog<QFontDialog>()) {
      Act(*dialog);
      if (Accept)
        dialog->accept();
      else
        dialog->reject();
    }
  });
}

QComboBox* ColourBox(QFontDialog& Dialog) { return Dialog.findChild<QComboBox*>("FontColor"); }

TEST(FontDialog, TheTextColourIsChosenWithTheFont) {
  TQtDialogs dialogs;
  TFont font;
  font.Color = 0x0000FF;  // red
  QString shown;
  OnFontDialog(
      [&](QFontDialog& Dialog) {
        QComboBox* box = ColourBox(Dialog);
        ASSERT_NE(box, nullptr);
        shown = box->currentText();
        box->setCurrentIndex(box->findText(QString::fromUtf8("青")));
      },
      true);
  ASSERT_TRUE(dialogs.ExecuteFont(font));
  EXPECT_EQ(shown, QString::fromUtf8("赤"));
  EXPECT_EQ(font.Color, 0xFF0000u);

  // A colour not in the list is shown as its own entry and kept.
  font.Color = 0x123456;
  OnFontDialog([&](QFontDialog& Dialog) { shown = ColourBox(Dialog)->currentText(); }, true);
  ASSERT_TRUE(dialogs.ExecuteFont(font));
  EXPECT_EQ(shown, QString::fromUtf8("カスタム"));
  EXPECT_EQ(font.Color, 0x123456u);

  // Cancelled: the font stays as it was.
  OnFontDialog([](QFontDialog& Dialog) { ColourBox(Dialog)->setCurrentIndex(0); }, false);
  EXPECT_FALSE(dialogs.ExecuteFont(font));
  EXPECT_EQ(font.Color, 0x123456u);
}

// On the X screen (the offscreen platform centres boxes on its own).
TEST(DialogsOnScreen, MessageBoxesAreCentredOnTheirWindow) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (run under Xvfb)";
  for (const bool onScreen : {true, false}) {
    SCOPED_TRACE(onScreen ? "shown window" : "window not shown yet");
    QWidget window;
    window.setGeometry(300, 200, 640, 480);
    if (onScreen) window.show();
    TQtDialogs dialogs(&window);
    QRect frame;
    QTimer::singleShot(0, [&] {
      if (auto* box = VisibleDialog<QMessageBox>()) {
        frame = box->frameGeometry();
        box->reject();
      }
    });
    dialogs.MessageDlg("保存しますか?", mtConfirmation, mbOK);
    ASSERT_FALSE(frame.isEmpty());
    const QPoint offset = frame.center() - window.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << ", " << offset.y();
  }
}

}  // namespace
