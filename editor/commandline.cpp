// The editor's command line.
#include "editor/commandline.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& Args,
                              const std::function<bool(const std::string&)>& Exists) {
  TCommandLine result;
  if (Args.empty()) return result;
  if (Args[0] == "c") {
    result.Clipboard = true;
    return result;
  }
  // Growth stops at the first existing name, e.g. "My", "Photo.bmp", "x" with a file "My
  // Photo.bmp" gives that FileName and ignores "x".
  std::string candidate = Args[0];
  size_t next = 1;
  while (!Exists(candidate) && next < Args.size()) candidate += " " + Args[next++];
  if (Exists(candidate))
    result.FileName = candidate;
  else
    result.Missing = candidate;
  return result;
}
