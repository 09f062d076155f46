// What the editor's command line asks for: the clipboard picture, or a file
// whose name the shell may have split at its blanks.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TCommandLine {
  bool Clipboard = false;  // the first argument is exactly "c"
  std::string FileName;    // an existing file to open; empty for none
  // The last candidate when no candidate named an existing file (all the
  // arguments joined by blanks); empty otherwise.
  std::string Missing;
};

// Args are the arguments after the program name. Unless the first is exactly
// "c" (case-sensitive), the candidate name starts as the first argument and
// grows by a blank and the next argument until Exists accepts it or the
// arguments run out; only a candidate that exists is returned as FileName.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args,
                              const std::function<bool(const std::string&)>& Exists);
