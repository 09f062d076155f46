// File and folder names between the file system and Qt's widgets. A name is
// the file system's bytes, UTF-8 or not (old archives unpack Shift-JIS
// names); a QString cannot hold bytes that are not UTF-8, so a widget shows
// the name through the platform's file-name decoding and keeps the bytes
// themselves as its item data, which is what the program reads back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <string>
#include <vector>

class QMimeData;

// Name as the user sees it (QFile::decodeName).
QString FileNameText(const std::string& Name);
// Name's bytes as item data, and back; an item without such data gives "".
QVariant FileNameData(const std::string& Name);
std::string FileNameOfData(const QVariant& Data);

// The local paths of the file URLs in a drop, in drop order, byte for byte
// as the URLs escape them (FileUrlToLocalPath); other URLs are left out.
std::vector<std::string> DroppedLocalPaths(const QMimeData* Mime);
