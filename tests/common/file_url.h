// File URLs as a file manager puts them in a drop ("text/uri-list"): the
// path's bytes, every one that is not plain ASCII escaped, so names that
// are not UTF-8 reach the drop unchanged.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <string>

inline QUrl FileUrlOf(const std::string& Path) {
  const QByteArray bytes(Path.data(), static_cast<qsizetype>(Path.size()));
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
}
