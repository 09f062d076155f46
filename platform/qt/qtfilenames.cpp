// File names shown and kept by Qt's widgets, and the names of a drop.
#include "platform/qt/qtfilenames.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "platform/fileurl.h"

namespace {

QByteArray Bytes(const std::string& Name) { return QByteArray(Name.data(), static_cast<qsizetype>(Name.size())); }

}  // namespace

QString FileNameText(const std::string& Name) { return QFile::decodeName(Bytes(Name)); }

QVariant FileNameData(const std::string& Name) { return QVariant(Bytes(Name)); }

std::string FileNameOfData(const QVariant& Data) {
  if (Data.typeId() != QMetaType::QByteArray) return std::string();
  const QByteArray bytes = Data.toByteArray();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::vector<std::string> DroppedLocalPaths(const QMimeData* Mime) {
  std::vector<std::string> paths;
  if (!Mime || !Mime->hasUrls()) return paths;
  // The encoded form keeps every escape of a byte that is not UTF-8, where
  // QUrl::toLocalFile would put a replacement character in its place.
  for (const QUrl& url : Mime->urls()) {
    std::string path;
    if (FileUrlToLocalPath(url.toString(QUrl::FullyEncoded).toStdString(), path)) paths.push_back(path);
  }
  return paths;
}
