// Labels, tooltips and message boxes show outside texts as they stand: a
// file name that looks like markup is neither drawn as markup nor loses a
// character.
#include "platform/qt/qtplaintext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <memory>

#include "platform/qt/qtdialogs.h"
#include "tests/platform/qt/visible_dialog.h"

// The test program's environment (qtbitmap_test.cpp) makes the
// application, a QApplication.
namespace {

const char* const kHostileNames[] = {
    "<h1 style=\"color:red\">BROKEN.jpg",
    "<img src=\"/etc/passwd\">.png",
    "a &amp; b <b>bold</b>.bmp",
    "  two  blanks  .gif",
};

TEST(PlainText, LabelsAndToolTipsShowTheTextAsItStands) {
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    std::unique_ptr<QLabel> label(NewPlainLabel(nullptr));
    label->setText(QString::fromUtf8(name));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString::fromUtf8(name));

    // What a tooltip draws is the rich text it holds.
    QTextDocument shown;
    shown.setHtml(PlainToolTip(QString::fromUtf8(name)));
    EXPECT_EQ(shown.toPlainText(), QString::fromUtf8(name));
  }
  EXPECT_EQ(PlainToolTip(QString()), QString());
}

TEST(PlainText, MessageBoxesShowTheirTextAsPlainText) {
  TQtDialogs dialogs;
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  QTimer::singleShot(0, [&] {
    if (auto* box = VisibleDialog<QMessageBox>()) {
      format = box->textFormat();
      text = box->text();
      box->accept();
    }
  });
  dialogs.MessageDlg(kHostileNames[0], mtError, mbOK);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(text, QString::fromUtf8(kHostileNames[0]));
}

}  // namespace
