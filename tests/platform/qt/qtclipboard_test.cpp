// The Qt clipboard as the platform clipboard: pictures in and out as DIBs;
// the clipboard picture's PNG, encoded in idle steps, and on a real X
// screen (under Xvfb, with xclip) taken by another program while it is
// encoded.
#include "platform/qt/qtclipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <cstring>
#include <string>
#include <utility>
#include <memory>

#include "platform/codecs/png.h"
#include "platform/memory.h"
#include "platform/qt/qtclipboardpicture.h"
#include "platform/types.h"

namespace {

// A packed DIB of Width x Height at Bits per pixel with a grey table for the
// indexed depths, pixel (x, y) = x + 16 y (low bits) from the top.
std::vector<uint8_t> MakeDib(int32_t Width, int32_t Height, uint16_t Bits) {
  const int32_t colours = Bits <= 8 ? 1 << Bits : 0;
  const size_t row = ((static_cast<size_t>(Width) * Bits + 31) / 32) * 4;
  std::vector<uint8_t> dib(40 + colours * 4 + row * Height);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = Width;
  h.biHeight = Height;
  h.biPlanes = 1;
  h.biBitCount = Bits;
  h.biClrUsed = static_cast<DWORD>(colours);
  std::memcpy(dib.data(), &h, 40);
  for (int32_t i = 0; i < colours; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 255 / (colours - 1));
    dib[40 + i * 4] = dib[40 + i * 4 + 1] = dib[40 + i * 4 + 2] = v;
  }
  uint8_t* pixels = dib.data() + 40 + colours * 4;
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* r = pixels + row * (Height - 1 - y);
    for (int32_t x = 0; x < Width; ++x) {
      const uint8_t v = static_cast<uint8_t>(x + 16 * y);
      if (Bits == 24) {
        r[x * 3] = v;
        r[x * 3 + 1] = static_cast<uint8_t>(v + 1);
        r[x * 3 + 2] = static_cast<uint8_t>(v + 2);
      } else if (Bits == 8) {
        r[x] = v;
      }
    }
  }
  return dib;
}

TEST(QtClipboard, DibGoesOutAsAPictureOtherProgramsCanTake) {
  TQtClipboardBackend backend;
  backend.SetData(CF_DIB, MakeDib(5, 3, 24));
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(5, 3));
  // Pixel (4, 2) has blue 36, green 37, red 38.
  EXPECT_EQ(image.pixel(4, 2), qRgb(38, 37, 36));
  EXPECT_TRUE(backend.HasFormat(CF_DIB));
  TByteBlock back;
  ASSERT_TRUE(backend.GetData(CF_DIB, back));
  const std::vector<uint8_t> sent = MakeDib(5, 3, 24);
  ASSERT_EQ(back.size(), sent.size());
  EXPECT_TRUE(std::equal(back.begin() + 40, back.end(), sent.begin() + 40));  // the same rows
}

// Widths whose rows need padding, and a picture large enough that its
// blocks are mapped rather than taken from the heap: the same bytes come
// back, padding zero.
TEST(QtClipboard, DibsOfEverySizeComeBackByteForByte) {
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 5}, std::pair{1001, 700}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    TQtClipboardBackend backend;
    const std::vector<uint8_t> sent = MakeDib(w, h, 24);
    backend.SetData(CF_DIB, sent);
    TByteBlock back;
    ASSERT_TRUE(backend.GetData(CF_DIB, back));
    ASSERT_EQ(back.size(), sent.size());
    EXPECT_TRUE(std::equal(back.begin() + 40, back.end(), sent.begin() + 40));
  }
}

TEST(QtClipboard, AnotherProgramsPictureIsReadAsA24BitDib) {
  QImage picture(3, 2, QImage::Format_ARGB32);
  picture.fill(qRgba(10, 20, 30, 255));
  picture.setPixel(2, 0, qRgba(200, 100, 50, 255));
  QGuiApplication::clipboard()->setImage(picture);
  TQtClipboardBackend backend;
  ASSERT_TRUE(backend.HasFormat(CF_DIB));
  TByteBlock dib;
  ASSERT_TRUE(backend.GetData(CF_DIB, dib));
  BITMAPINFOHEADER h{};
  std::memcpy(&h, dib.data(), 40);
  EXPECT_EQ(h.biWidth, 3);
  EXPECT_EQ(h.biHeight, 2);
  EXPECT_EQ(h.biBitCount, 24);
  ASSERT_EQ(dib.size(), 40u + 2 * 12);
  // Top row (x = 2) is the last row of the DIB: blue 50, green 100, red 200.
  const uint8_t* top = dib.data() + 40 + 12;
  EXPECT_EQ(top[6], 50);
  EXPECT_EQ(top[7], 100);
  EXPECT_EQ(top[8], 200);
}

TEST(QtClipboard, IndexedDibsGoThroughAndDamagedOnesOfferNothing) {
  TQtClipboardBackend backend;
  backend.SetData(CF_DIB, MakeDib(4, 4, 8));
  const QImage grey = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(grey.isNull());
  EXPECT_EQ(qRed(grey.pixel(3, 1)), (3 + 16) * 255 / 255);
  std::vector<uint8_t> cut = MakeDib(64, 64, 24);
  cut.resize(cut.size() / 2);
  backend.SetData(CF_DIB, cut);
  EXPECT_FALSE(backend.HasFormat(CF_DIB));
  std::vector<uint8_t> huge = MakeDib(1, 1, 24);
  reinterpret_cast<BITMAPINFOHEADER*>(huge.data())->biWidth = 1 << 20;
  reinterpret_cast<BITMAPINFOHEADER*>(huge.data())->biHeight = 1 << 20;
  backend.SetData(CF_DIB, huge);
  EXPECT_FALSE(backend.HasFormat(CF_DIB));
}

TEST(QtClipboard, OtherFormatsTravelOnTheirOwn) {
  TQtClipboardBackend backend;
  backend.SetData(49000, {1, 2, 3});
  EXPECT_TRUE(backend.HasFormat(49000));
  EXPECT_FALSE(backend.HasFormat(CF_DIB));
  TByteBlock data;
  ASSERT_TRUE(backend.GetData(49000, data));
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), (std::vector<uint8_t>{1, 2, 3}));
  backend.Clear();
  EXPECT_FALSE(backend.HasFormat(49000));
}

TEST(QtClipboard, PlatformClipboardRoundTripsABitmap) {
  InstallQtClipboard();
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(7, 5);
  b.ScanLine(4)[6 * 3 + 2] = 0xAB;
  Clipboard().Assign(&b);
  EXPECT_TRUE(Clipboard().HasFormat(CF_DIB));
  TBitmap pasted;
  pasted.Assign(&Clipboard());
  ASSERT_EQ(pasted.Width(), 7);
  ASSERT_EQ(pasted.Height(), 5);
  pasted.SetPixelFormat(pf24bit);
  EXPECT_EQ(pasted.ScanLine(4)[6 * 3 + 2], 0xAB);
  Clipboard().SetBackend(std::make_shared<TMemoryClipboardBackend>());
}

// A noisy W x H picture (so that its PNG takes a while).
QImage NoisyImage(int W, int H, uint32_t Seed) {
  QImage image(W, H, QImage::Format_BGR888);
  std::mt19937 rng(Seed);
  for (int y = 0; y < H; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < 3 * W; ++x) row[x] = static_cast<uchar>(rng() >> 24);
  }
  return image;
}

// The PNG of Image as the row encoder writes it at the clipboard's level
// and with its filter.
QByteArray PngOf(const QImage& Image) {
  QByteArray out;
  TPNGRowEncoder encoder(
      Image.width(), Image.height(), ClipboardPngLevel,
      [&out](const uint8_t* Data, size_t Size) {
        out.append(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
      },
      ClipboardPngFilter);
  for (int y = 0; y < Image.height(); ++y) encoder.WriteRow(Image.constScanLine(y));
  return out;
}

// The clipboard's PNG is the picture's, byte for byte the row encoder's at
// the fastest level, whether asked for while it is being encoded (the rest
// is encoded then) or after the idle steps finished it; a picture put there
// while the last one is encoded takes its place.
TEST(QtClipboardPicture, ThePngIsEncodedInIdleStepsAndServedFromItsBytes) {
  const QImage first = NoisyImage(640, 480, 1);
  const QImage second = NoisyImage(300, 200, 2);
  SetClipboardPicture(first);
  EXPECT_TRUE(ClipboardPngPending());
  EXPECT_EQ(QGuiApplication::clipboard()->image(), first);
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("image/png"), PngOf(first));  // asked at once
  EXPECT_FALSE(ClipboardPngPending());

  SetClipboardPicture(first);
  SetClipboardPicture(second);  // before the first is done
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ClipboardPngPending() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(ClipboardPngPending());
  const QByteArray png = QGuiApplication::clipboard()->mimeData()->data("image/png");
  EXPECT_EQ(png, PngOf(second));
  QImage back;
  ASSERT_TRUE(back.loadFromData(png, "PNG"));
  EXPECT_EQ(back.convertToFormat(QImage::Format_BGR888), second);

  // The editor's copy goes the same way.
  TQtClipboardBackend backend;
  backend.SetData(CF_DIB, MakeDib(5, 3, 24));
  EXPECT_TRUE(ClipboardPngPending());
  QImage copied;
  ASSERT_TRUE(copied.loadFromData(QGuiApplication::clipboard()->mimeData()->data("image/png"), "PNG"));
  EXPECT_EQ(copied.convertToFormat(QImage::Format_BGR888), QGuiApplication::clipboard()->image());
  SetClipboardPicture(QImage());
  const QMimeData* emptied = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(emptied == nullptr || !emptied->hasImage());
}

// Another program asks for the PNG of a large picture while it is being
// encoded: it gets every byte, and this program's event loop goes on
// meanwhile (a timer keeps ticking).
TEST(RealClipboardPicture, AProgramAskingDuringTheEncodeGetsThePngAndTheLoopGoesOn) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (run under Xvfb)";
  if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "xclip is not installed";
  const QImage picture = NoisyImage(2400, 1800, 3);
  SetClipboardPicture(picture);
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
  int ticks = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
  beat.start(5);
  bool pendingMeanwhile = false;
  QElapsedTimer clock;
  clock.start();
  while (xclip.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
    if (clock.elapsed() > 200 && ClipboardPngPending()) pendingMeanwhile = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    xclip.waitForFinished(1);
  }
  beat.stop();
  ASSERT_EQ(xclip.state(), QProcess::NotRunning);
  EXPECT_EQ(xclip.exitCode(), 0);
  EXPECT_TRUE(pendingMeanwhile) << "the request came after the encode";
  EXPECT_EQ(xclip.readAllStandardOutput(), PngOf(picture));
  EXPECT_GT(ticks, 20);
  QGuiApplication::clipboard()->clear();
}

}  // namespace
