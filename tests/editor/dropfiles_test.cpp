// What a drop does with its names.
#include "editor/dropfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
