// The Qt printer: jobs into a PDF file, pages in device pixels.
#include "platform/qt/qtprinter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/scratch_dir.h"

namespace {

TEST(QtPrinter, PrintsIntoAPdfFile) {
  TScratchDir dir;
  auto backend = std::make_shared<TQtPrinterBackend>();
  // Once the output goes to a PDF file in the scratch directory, Available reports true.
  backend->SetPdfOutput(dir.File("out.pdf"));
  EXPECT_TRUE(backend->Available());
  TPrinter printer(backend);
  printer.Orientation = poPortrait;
  const int32_t w = printer.PageWidth();
  const int32_t h = printer.PageHeight();
  EXPECT_GT(h, w);
  // Switching to landscape swaps the page sides: width becomes the portrait height and height the
  // portrait width.
  printer.Orientation = poLandscape;
  EXPECT_EQ(printer.PageWidth(), h);
  EXPECT_EQ(printer.PageHeight(), w);
  printer.Title = "test";
  printer.BeginDoc();
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(20, 10);
  // The bitmap is stretched to the full page width and half that height, the same 2:1 shape as the
  // 20 x 10 source.
  printer.StretchDraw(Rect(0, 0, printer.PageWidth(), printer.PageWidth() / 2), b);
  printer.EndDoc();
  // The file is read only after EndDoc, and it must already begin with the PDF signature.
  std::ifstream in(dir.File("out.pdf"), std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
}

}  // namespace
