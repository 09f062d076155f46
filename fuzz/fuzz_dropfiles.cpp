// Fuzz target for the file URLs a drop hands over: every line of the input
// is a URL. A URL either gives no path or an absolute one without NUL bytes,
// never longer than the URL after its scheme; the drop's plan only ever
// names the paths it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/dropfiles.h"
#include "platform/fileurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string url = text.substr(start, end - start);
    std::string path;
    if (FileUrlToLocalPath(url, path)) {
      if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) std::abort();
      if (path.size() + 5 > url.size()) std::abort();
      paths.push_back(path);
    }
    start = end + 1;
  }
  const TDropPlan plan = PlanDrop(paths);
  if (plan.Action == daOpen && (paths.size() != 1 || plan.OpenPath != paths[0] || !IsDropPictureName(paths[0])))
    std::abort();
  if (plan.Action == daBatch && (paths.size() < 2 || plan.BatchFiles != paths)) std::abort();
  return 0;
}
