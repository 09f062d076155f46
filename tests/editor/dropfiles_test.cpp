// Dropped file URLs to local paths, and what a drop does with its names.
#include "editor/dropfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DropFiles, FileUrlsBecomeDecodedLocalPaths) {
  struct Case {
    std::string url;
    bool ok;
    const char* path;
  };
  const Case cases[] = {
      {"file:///home/u/a.jpg", true, "/home/u/a.jpg"},
      {"file://localhost/home/u/a.jpg", true, "/home/u/a.jpg"},
      {"FILE://LocalHost/a.bmp", true, "/a.bmp"},
      {"file:/home/u/a.jpg", true, "/home/u/a.jpg"},
      {"file:///home/u/my%20pic.bmp", true, "/home/u/my pic.bmp"},
      {"file:///p/%E5%86%99%E7%9C%9F.JPEG", true, "/p/写真.JPEG"},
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
    std::string path = "untouched";
    EXPECT_EQ(FileUrlToLocalPath(c.url, path), c.ok);
    EXPECT_EQ(path, c.ok ? std::string(c.path) : std::string("untouched"));
  }
}

TEST(DropFiles, PictureNamesAreJpegAndBitmapInAnyCase) {
  for (const char* yes : {"a.jpg", "a.JPEG", "/p/b.Bmp", "c.d.jpeg"}) EXPECT_TRUE(IsDropPictureName(yes)) << yes;
  for (const char* no : {"a.PNG", "a.gif", "a.txt", "jpg", "/p.jpg/readme", "a.jpg.txt"})
    EXPECT_FALSE(IsDropPictureName(no)) << no;
}

TEST(DropFiles, OneNameOpensAPictureAndSeveralGoToTheBatchList) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    TDropAction action;
    std::string open;
  };
  const Case cases[] = {
      {"a.JPEG opens", {"/d/a.JPEG"}, daOpen, "/d/a.JPEG"},
      // One name is not looked for on disk: the open reports a missing file.
      {"missing single picture still opens", {"/d/gone.jpg"}, daOpen, "/d/gone.jpg"},
      {"a.PNG is ignored", {"/d/a.PNG"}, daNothing, ""},
      {"a text file and two bitmaps", {"/d/notes.txt", "/d/1.bmp", "/d/2.BMP"}, daBatch, ""},
      {"two names that are no pictures", {"/d/notes.txt", "/d/a.PNG"}, daBatch, ""},
      {"nothing dropped", {}, daNothing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDropPlan plan = PlanDrop(c.names);
    EXPECT_EQ(plan.Action, c.action);
    EXPECT_EQ(plan.OpenPath, c.open);
    // The batch list takes the names in drop order; it keeps the pictures.
    EXPECT_EQ(plan.BatchFiles, c.action == daBatch ? c.names : std::vector<std::string>{});
  }
}

}  // namespace
