// The editor's copy and paste through the window system's real clipboard,
// with another program (xclip) on the other side. Runs on an X display
// (the editor_real_clipboard test runs it under Xvfb through tests/editor/xvfb_gtest.sh); elsewhere it is
// skipped.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <memory>
#include <string>

#include "editor/main.h"
#include "platform/clipboard.h"
#include "platform/qt/qtclipboard.h"
#include "tests/editor/editor_fixtures.h"

namespace {

// Runs xclip with Args and the event loop meanwhile, so this process can
// answer the clipboard requests it makes; its output, or "" on failure.
QByteArray RunXclip(const QStringList& Args, bool* Ok) {
  QProcess xclip;
  xclip.start("xclip", Args);
  QElapsedTimer clock;
  clock.start();
  while (xclip.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    xclip.waitForFinished(10);
  }
  *Ok = xclip.state() == QProcess::NotRunning && xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
  if (!*Ok) xclip.kill();
  return xclip.readAllStandardOutput();
}

bool WaitFor(const std::function<bool()>& Ready) {
  QElapsedTimer clock;
  clock.start();
  while (!Ready() && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return Ready();
}

TEST(RealClipboard, PicturesGoBothWaysBetweenTheEditorAndAnotherProgram) {
  editor_fixtures::EnsureApplication();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (run under Xvfb)";
  if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "xclip is not installed";
  Clipboard().SetBackend(std::make_shared<TQtClipboardBackend>());
  TScriptedDialogs dialogs;
  TForm1 form(nullptr, &dialogs);
  form.show();

  // Out: the editor copies, the other program takes a PNG.
  form.Document.AssignDocument(editor_fixtures::Gradient(64, 48));
  form.EnableImageCommands();
  form.Copy1Click();
  bool ok = false;
  const QByteArray targets = RunXclip({"-selection", "clipboard", "-t", "TARGETS", "-o"}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
  const QByteArray png = RunXclip({"-selection", "clipboard", "-t", "image/png", "-o"}, &ok);
  ASSERT_TRUE(ok);
  QImage out;
  ASSERT_TRUE(out.loadFromData(png, "PNG"));
  ASSERT_EQ(out.size(), QSize(64, 48));
  const auto gradient = editor_fixtures::Gradient(64, 48);
  for (const QPoint p : {QPoint(0, 0), QPoint(63, 0), QPoint(17, 29), QPoint(63, 47)}) {
    const uint8_t* px = gradient->ScanLine(p.y()) + 3 * p.x();
    EXPECT_EQ(out.pixel(p), qRgb(px[2], px[1], px[0])) << p.x() << "," << p.y();
  }

  // In: the other program offers a PNG, the editor pastes it as a document.
  QImage offered(21, 13, QImage::Format_RGB32);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 21; ++x) offered.setPixel(x, y, qRgb(10 * x, 200 - 9 * y, 77));
  editor_fixtures::TScratchDir dir;
  const QString file = QString::fromStdString(dir.File("offered.png"));
  ASSERT_TRUE(offered.save(file, "PNG"));
  QProcess::execute("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", file});
  ASSERT_TRUE(WaitFor([] {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasImage() && QGuiApplication::clipboard()->ownsClipboard() == false;
  }));
  form.N34Click();
  form.Paste1Click();
  ASSERT_NE(form.Document.Image(), nullptr);
  const TBitmap& pasted = *form.Document.Image();
  ASSERT_EQ(pasted.Width(), 21);
  ASSERT_EQ(pasted.Height(), 13);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 21; ++x) {
      const uint8_t* px = pasted.ScanLine(y) + 3 * x;
      ASSERT_EQ(qRgb(px[2], px[1], px[0]), offered.pixel(x, y)) << x << "," << y;
    }
  EXPECT_EQ(form.windowTitle().toStdString(), "るもら丸  クリップボード");

  // The clipboard is this process's again, which ends the xclip that served it.
  QGuiApplication::clipboard()->clear();
  Clipboard().SetBackend(std::make_shared<TMemoryClipboardBackend>());
}

}  // namespace
