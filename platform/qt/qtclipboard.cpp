// The Qt clipboard as the platform clipboard's backend.
#include "platform/qt/qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstring>
#include <memory>

#include "platform/codecs/raster.h"
#include "platform/errors.h"
#include "platform/pixelbuffer.h"
#include "platform/qt/qtbitmap.h"
#include "platform/qt/qtclipboardpicture.h"
#include "platform/types.h"

namespace {

// Pictures beyond this many pixels are not taken from other programs.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

QClipboard* SystemClipboard() { return QGuiApplication::clipboard(); }

template <typename T>
T ReadLE(const uint8_t* P) {
  T v;
  std::memcpy(&v, P, sizeof(T));
  return v;
}

// A packed DIB (info header, colour table, pixels) as a QImage. 24- and
// 32-bit uncompressed rows are copied directly; anything else goes through
// Qt's BMP reader behind a file header made here. A null image when the
// data is not a picture or its rows are not all there.
QImage ImageFromDib(const uint8_t* p, size_t Size) {
  if (Size < sizeof(BITMAPINFOHEADER)) return QImage();
  const uint32_t headerSize = ReadLE<uint32_t>(p);
  if (headerSize < 40 || headerSize > Size) return QImage();
  const int32_t width = ReadLE<int32_t>(p + 4);
  const int32_t height = ReadLE<int32_t>(p + 8);
  const uint16_t bits = ReadLE<uint16_t>(p + 14);
  const uint32_t compression = ReadLE<uint32_t>(p + 16);
  if (width <= 0 || height == 0 || height == INT32_MIN) return QImage();
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  if (int64_t{width} * rows > kMaxPixels) return QImage();

  if ((bits == 24 || bits == 32) && compression == 0 && headerSize == 40) {
    const int64_t rowBytes = ((int64_t{width} * bits + 31) / 32) * 4;
    if (int64_t{headerSize} + rowBytes * rows > static_cast<int64_t>(Size)) return QImage();
    // The rows go into a bitmap from the spare stores (huge pages for a
    // large picture), which the image then takes over.
    std::unique_ptr<TBitmap> bitmap;
    try {
      bitmap = SpareBitmap(width, static_cast<int32_t>(rows));
    } catch (const EOutOfMemory&) {
      return QImage();
    }
    const uint8_t* pixels = p + headerSize;
    for (int64_t y = 0; y < rows; ++y) {
      const int64_t from = height > 0 ? rows - 1 - y : y;
      const uint8_t* src = pixels + from * rowBytes;
      uint8_t* dst = bitmap->ScanLine(static_cast<int32_t>(y));
      if (bits == 24) {
        std::memcpy(dst, src, static_cast<size_t>(width) * 3);
      } else {
        for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
        }
      }
    }
    return BitmapToOwningQImage(std::move(bitmap));
  }

  // A file header in front, with the pixel offset after header and colour
  // table as the DIB's own reader would find it.
  uint32_t colours = ReadLE<uint32_t>(p + 32);
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  uint32_t masks = (compression == 3 && headerSize == 40) ? 12 : 0;
  const uint64_t offset = 14 + uint64_t{headerSize} + masks + uint64_t{colours} * 4;
  if (offset > Size + 14) return QImage();
  QByteArray file;
  file.reserve(static_cast<qsizetype>(Size + 14));
  const uint32_t fileSize = static_cast<uint32_t>(Size + 14);
  const uint32_t pixelOffset = static_cast<uint32_t>(offset);
  file.append("BM", 2);
  file.append(reinterpret_cast<const char*>(&fileSize), 4);
  file.append(4, '\0');
  file.append(reinterpret_cast<const char*>(&pixelOffset), 4);
  file.append(reinterpret_cast<const char*>(p), static_cast<qsizetype>(Size));
  QImage image;
  if (!image.loadFromData(file, "BMP")) return QImage();
  return image;
}

// A QImage as a packed 24-bit DIB, rows bottom-up and padded to 4 bytes
// with zeros.
TByteBlock DibFromImage(const QImage& Source) {
  const QImage image = Source.convertToFormat(QImage::Format_BGR888);
  const int32_t width = image.width();
  const int32_t height = image.height();
  const size_t rowBytes = ((static_cast<size_t>(width) * 24 + 31) / 32) * 4;
  TByteBlock dib(sizeof(BITMAPINFOHEADER) + rowBytes * static_cast<size_t>(height));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = 0;
  header.biSizeImage = static_cast<DWORD>(rowBytes * static_cast<size_t>(height));
  std::memcpy(dib.data(), &header, sizeof(header));
  uint8_t* pixels = dib.data() + sizeof(header);
  const size_t used = static_cast<size_t>(width) * 3;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + rowBytes * static_cast<size_t>(height - 1 - y);
    std::memcpy(row, image.constScanLine(y), used);
    std::memset(row + used, 0, rowBytes - used);
  }
  return dib;
}

// The MIME type that carries a format other than the DIB.
QString PrivateType(uint16_t Format) { return QString("application/x-lumora-clipboard-%1").arg(Format); }

bool ClipboardHasPicture() {
  const QMimeData* mime = SystemClipboard()->mimeData();
  return mime && mime->hasImage();
}

}  // namespace

bool TQtClipboardBackend::HasFormat(uint16_t Format) {
  if (Format == CF_DIB) return ClipboardHasPicture();
  const QMimeData* mime = SystemClipboard()->mimeData();
  return mime && mime->hasFormat(PrivateType(Format));
}

bool TQtClipboardBackend::GetData(uint16_t Format, TByteBlock& Data) {
  const QMimeData* mime = SystemClipboard()->mimeData();
  if (!mime) return false;
  if (Format != CF_DIB) {
    if (!mime->hasFormat(PrivateType(Format))) return false;
    const QByteArray bytes = mime->data(PrivateType(Format));
    Data.assign(bytes.begin(), bytes.end());
    return true;
  }
  if (!mime->hasImage()) return false;
  const QImage image = qvariant_cast<QImage>(mime->imageData());
  if (image.isNull() || int64_t{image.width()} * image.height() > kMaxPixels) return false;
  Data = DibFromImage(image);
  return true;
}

void TQtClipboardBackend::SetData(uint16_t Format, const uint8_t* Data, size_t Size) {
  if (Format != CF_DIB) {
    auto* mime = new QMimeData;
    mime->setData(PrivateType(Format), QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)));
    SystemClipboard()->setMimeData(mime);
    return;
  }
  // A null picture empties the clipboard.
  SetClipboardPicture(ImageFromDib(Data, Size));
}

void TQtClipboardBackend::Clear() { SystemClipboard()->clear(); }

void InstallQtClipboard() { Clipboard().SetBackend(std::make_shared<TQtClipboardBackend>()); }
