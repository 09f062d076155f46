// The font dialog: the colour of the text is chosen in it with the font, and
// a cancelled dialog changes nothing.
#include "platform/qt/qtdialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontDialog>
#include <QTimer>
#include <functional>

// The test program's environment (qtbitmap_test.cpp) makes the
// application, a QApplication.
namespace {

// Runs Act on the font dialog once it is up, then Accept or reject it.
void OnFontDialog(const std::function<void(QFontDialog&)>& Act, bool Accept) {
  QTimer::singleShot(0, [=] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFontDialog*>(w); dialog != nullptr && dialog->isVisible()) {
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

}  // namespace
