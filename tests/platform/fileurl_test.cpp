// File URLs of drops to the local paths they name.
#include "platform/fileurl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case pins the result of FileUrlToLocalPath: a file URL whose host is empty or "localhost",
// in any letter case, gives its percent-decoded path, and every other input returns false.
TEST(FileUrl, FileUrlsBecomeDecodedLocalPaths) {
  struct Case {
    std::string url;
    bool ok;
    const char* path;
  };
  // Decoding works on bytes: escapes that are not UTF-8 are kept raw. Escaped '%', '?', '#' and
  // '.' become plain characters and are not read again, so "%2e%2E" gives "..". A bad or cut-off
  // escape, an escaped or raw NUL, a query, a fragment, another host or a relative path after
  // "file:" is refused.
  const Case cases[] = {
      {"file:///home/u/a.jpg", true, "/home/u/a.jpg"},
      {"file://localhost/home/u/a.jpg", true, "/home/u/a.jpg"},
      {"FILE://LocalHost/a.bmp", true, "/a.bmp"},
      {"file:/home/u/a.jpg", true, "/home/u/a.jpg"},
      {"file:///home/u/my%20pic.bmp", true, "/home/u/my pic.bmp"},
      {"file:///p/%E5%86%99%E7%9C%9F.JPEG", true, "/p/写真.JPEG"},
      // Shift-JIS bytes, no UTF-8: the bytes as they are on disk.
      {"file:///p/%83%7D%83%93%83%4B/%82%A0.jpg", true, "/p/\x83\x7d\x83\x93\x83\x4b/\x82\xa0.jpg"},
      {"file:///p/100%25%3F%23.bmp", true, "/p/100%?#.bmp"},
      {"file:///p/%2e%2E.bmp", true, "/p/...bmp"},
      {"file://otherhost/a.jpg", false, ""},
      {"http://example.com/a.jpg", false, ""},
      {"a.jpg", false, ""},
      {"file://", false, ""},
      {"file:relative/a.jpg", false, ""},
      {"file:///a%2.jpg", false, ""},
      {"file:///a%zz.jpg", false, ""},
      {"file:///a.jpg%", false, ""},
      {"file:///a%00.jpg", false, ""},
      {std::string("file:///a\0b.jpg", 15), false, ""},
      {"file:///a.jpg?x=1", false, ""},
      {"file:///a.jpg#frag", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The "untouched" seed shows that a refusal leaves the output argument as it was.
    std::string path = "untouched";
    EXPECT_EQ(FileUrlToLocalPath(c.url, path), c.ok);
    EXPECT_EQ(path, c.ok ? std::string(c.path) : std::string("untouched"));
  }
}

}  // namespace
