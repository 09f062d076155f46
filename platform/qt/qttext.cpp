// Text on platform bitmaps: measures and draws with QPainter on a QImage that
// wraps (or, for palette formats, copies) the target bitmap.
#include "platform/qt/qttext.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>

// Each byte of Color is taken out by shifting and masking. For example, 0x00336699 gives red 0x99,
// green 0x66 and blue 0x33.
QColor QtColorOf(TColor Color) {
  // TColor is 0x00BBGGRR.
  return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                static_cast<int>((Color >> 16) & 0xFF));
}

namespace {

// The explicit length keeps any bytes after an embedded NUL instead of stopping at the first one.
QString QtText(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

// X and Y are the top-left of the text, not its baseline.
void PaintText(QImage& Image, const TRect& Clip, int32_t X, int32_t Y, const TFont& Font, const QString& Text,
               bool Opaque, TColor Background) {
  QPainter painter(&Image);
  // Clip's Right and Bottom are turned into a width and a height, so they act as exclusive edges.
  painter.setClipRect(QRect(Clip.Left, Clip.Top, Clip.Right - Clip.Left, Clip.Bottom - Clip.Top));
  const QFont font = QtFontOf(Font);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  if (Opaque) {
    // The background box is the text's advance width by the font's line height, starting at X, Y.
    // It is filled before the glyphs so they are drawn on top.
    painter.fillRect(QRect(X, Y, metrics.horizontalAdvance(Text), metrics.height()), QtColorOf(Background));
  }
  painter.setPen(QtColorOf(Font.Color));
  // drawText takes a baseline, so adding the ascent puts the top of the text at Y.
  painter.drawText(X, Y + metrics.ascent(), Text);
}

class TQtTextRasterizer : public TTextRasterizer {
 public:
  int32_t TextWidth(const TFont& Font, const std::string& Text) override {
    return QFontMetrics(QtFontOf(Font)).horizontalAdvance(QtText(Text));
  }
  // The height comes from the font alone, so it is the same for every string.
  int32_t TextHeight(const TFont& Font, const std::string&) override { return QFontMetrics(QtFontOf(Font)).height(); }

  void TextOut(TBitmap& Target, const TRect& Clip, int32_t X, int32_t Y, const TFont& Font, const std::string& Text,
               bool Opaque, TColor Background) override {
    if (Target.Empty()) return;
    const QString text = QtText(Text);
    const int w = Target.Width();
    const int h = Target.Height();
    if (Target.PixelFormat() == pf24bit || Target.PixelFormat() == pf32bit || Target.PixelFormat() == pfDevice) {
      // Drawn straight into the bitmap's rows.
      const QImage::Format format = Target.PixelFormat() == pf24bit ? QImage::Format_BGR888 : QImage::Format_RGB32;
      // The QImage uses the bitmap's own memory from row 0 with RowBytes as the stride. pfDevice
      // is painted as 32-bit RGB.
      QImage image(Target.ScanLine(0), w, h, Target.RowBytes(), format);
      PaintText(image, Clip, X, Y, Font, text, Opaque, Background);
      return;
    }
    // Palette and 16-bit formats: drawn on a true-colour copy, which then
    // goes back to the bitmap's format (nearest colour-table entry).
    const TPixelFormat original = Target.PixelFormat();
    TBitmap copy;
    copy.Assign(&Target);
    copy.SetPixelFormat(pf24bit);
    QImage image(copy.ScanLine(0), w, h, copy.RowBytes(), QImage::Format_BGR888);
    PaintText(image, Clip, X, Y, Font, text, Opaque, Background);
    copy.SetPixelFormat(original);
    Target.Assign(&copy);
  }
};

}  // namespace

QFont QtFontOf(const TFont& Font) {
  QFont font(QString::fromUtf8(Font.Name.c_str()));
  // A height of 0 falls back to 12 pixels.
  const int32_t height = Font.Height == 0 ? 12 : Font.Height;
  if (height < 0) {
    font.setPixelSize(std::max(1, -height));
  } else {
    font.setPixelSize(height);
    const QFontMetrics metrics(font);
    const int cell = metrics.ascent() + metrics.descent();
    // This is a single correction pass. For example, height 20 with a measured cell of 23 gives
    // 400 / 23 = 17 pixels.
    if (cell > 0 && cell != height) font.setPixelSize(std::max(1, height * height / cell));
  }
  font.setBold((Font.Style & fsBold) != 0);
  font.setItalic((Font.Style & fsItalic) != 0);
  font.setUnderline((Font.Style & fsUnderline) != 0);
  font.setStrikeOut((Font.Style & fsStrikeOut) != 0);
  return font;
}

void InstallQtTextRasterizer() { SetTextRasterizer(std::make_shared<TQtTextRasterizer>()); }
