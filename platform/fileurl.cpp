// File URLs to local paths.
#include "platform/fileurl.h"

#include "platform/text.h"

namespace {

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

bool FileUrlToLocalPath(const std::string& Url, std::string& Path) {
  if (!SameText(Url.substr(0, 5), "file:")) return false;
  std::string rest = Url.substr(5);
  // "//host/path": only an empty host or localhost is this machine.
  if (rest.compare(0, 2, "//") == 0) {
    const size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return false;
    const std::string host = rest.substr(2, slash - 2);
    if (!host.empty() && !SameText(host, "localhost")) return false;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  // A literal '?' or '#' starts a query or fragment, which no local file
  // name carries; an escaped one (%3F, %23) is part of the name.
  if (rest.find_first_of("?#") != std::string::npos) return false;

  std::string decoded;
  decoded.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    // A NUL would end the name the system sees: another file than named.
    if (rest[i] == '\0') return false;
    if (rest[i] != '%') {
      decoded += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return false;
    const int hi = HexValue(rest[i + 1]);
    const int lo = HexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return false;
    const char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '\0') return false;
    decoded += byte;
    i += 2;
  }
  Path = decoded;
  return true;
}

