// File URLs as drops carry them ("text/uri-list"), turned into the local
// paths they name, byte for byte.
#pragma once

#include <string>

// The local path of a file URL as a file manager drops it: "file:///a/b.jpg",
// "file://localhost/a/b.jpg" or "file:/a/b.jpg", with every %XX escape
// decoded to its byte (the name's bytes as they stand on disk, UTF-8 or
// not). False for another scheme, a remote host, a broken escape, a NUL
// (escaped or not) or a URL with a query or fragment; nothing but a path
// that names a local file comes out.
bool FileUrlToLocalPath(const std::string& Url, std::string& Path);
