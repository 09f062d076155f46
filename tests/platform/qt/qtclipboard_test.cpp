// The Qt clipboard as the platform clipboard: pictures in and out as DIBs.
#include "platform/qt/qtclipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <memory>

#include "platform/memory.h"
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

}  // namespace
