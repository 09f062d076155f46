// Platform bitmaps as Qt images, and text drawn through the Qt rasteriser.
#include "platform/qt/qtbitmap.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <memory>

#include "platform/qt/qtapp.h"
#include "platform/qt/qttext.h"

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "qtbitmap_test";
    static char* argv[] = {name, nullptr};
    // The programs' widget application, so the tests of the widget helpers
    // and of the application's error event run too.
    FApp = std::make_unique<TQtApplication>(argc, argv, "qtbitmap_test");
    InstallQtTextRasterizer();
  }
  void TearDown() override {
    SetTextRasterizer(nullptr);
    FApp.reset();
  }

 private:
  std::unique_ptr<QGuiApplication> FApp;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

TEST(BitmapToQImage, WrapsTrueColourRowsWithoutCopy) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(5, 3);  // 15 bytes a row, padded to 16
  b.ScanLine(2)[3 * 4 + 0] = 0x11;  // blue
  b.ScanLine(2)[3 * 4 + 1] = 0x22;  // green
  b.ScanLine(2)[3 * 4 + 2] = 0x33;  // red
  const QImage image = BitmapToQImage(b);
  EXPECT_EQ(image.constBits(), static_cast<const TBitmap&>(b).ScanLine(0));
  EXPECT_EQ(image.bytesPerLine(), b.RowBytes());
  EXPECT_EQ(image.size(), QSize(5, 3));
  EXPECT_EQ(image.pixel(4, 2), qRgb(0x33, 0x22, 0x11));
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
}

TEST(BitmapToQImage, ConvertsPaletteFormatsAndGivesNullForEmpty) {
  TBitmap b;
  b.SetPixelFormat(pf1bit);
  b.SetSize(9, 2);
  b.ScanLine(1)[0] = 0x7F;  // pixel 0 black, pixels 1..7 white
  b.ScanLine(1)[1] = 0x00;  // pixel 8 black
  const QImage image = BitmapToQImage(b);
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(8, 1), qRgb(0, 0, 0));
  EXPECT_TRUE(BitmapToQImage(TBitmap()).isNull());
}

// Dark pixels of a canvas's text, inside and outside the box TextOut covers.
struct Ink {
  int Inside = 0;
  int Outside = 0;
};
Ink CountInk(TBitmap& b, int X, int Y, int W, int H) {
  TBitmap copy;
  copy.Assign(&b);
  copy.SetPixelFormat(pf24bit);
  Ink ink;
  for (int y = 0; y < copy.Height(); ++y) {
    for (int x = 0; x < copy.Width(); ++x) {
      const uint8_t* p = copy.ScanLine(y) + 3 * x;
      if (p[0] + p[1] + p[2] > 3 * 128) continue;
      (x >= X && x < X + W && y >= Y && y < Y + H ? ink.Inside : ink.Outside)++;
    }
  }
  return ink;
}

TEST(QtTextRasterizer, DrawsTextInsideItsBoxOnTrueColourAndPaletteBitmaps) {
  for (TPixelFormat format : {pf24bit, pf32bit, pf8bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(80, 40);
    TCanvas& canvas = b.Canvas();
    canvas.Brush().Style = bsClear;
    canvas.Font().Height = -16;
    const int w = canvas.TextWidth("るもら");
    const int h = canvas.TextHeight("るもら");
    EXPECT_GT(w, 24);
    EXPECT_GE(h, 16);
    canvas.TextOut(10, 8, "るもら");
    const Ink ink = CountInk(b, 10, 8, w, h);
    EXPECT_GT(ink.Inside, 20);
    EXPECT_EQ(ink.Outside, 0);
    EXPECT_EQ(b.PixelFormat(), format);
  }
}

TEST(QtTextRasterizer, OpaqueTextFillsItsBoxAndStaysInsideTheBitmap) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(30, 20);
  TCanvas& canvas = b.Canvas();
  canvas.Brush().Color = clBlack;  // the opaque background
  canvas.Font().Color = clWhite;
  canvas.TextOut(20, 12, "          ");  // blanks: only the box, past the right and bottom edges
  EXPECT_EQ(b.ScanLine(19)[3 * 29], 0);   // background at the corner, clipped
  EXPECT_EQ(b.ScanLine(11)[3 * 29], 255);  // above the box: untouched
  EXPECT_EQ(b.ScanLine(19)[3 * 19], 255);  // left of the box: untouched
}

}  // namespace
