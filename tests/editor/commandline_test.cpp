// The editor's command line: the clipboard switch, and a file name that the
// shell split at its blanks joined again one argument at a time.
#include "editor/commandline.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(CommandLine, ClipboardSwitchOrTheFirstExistingJoinedName) {
  const std::set<std::string> files = {"C", "/p/my pic.bmp", "/p/a", "/p/a b c.jpg", "/q/x"};
  struct Case {
    std::vector<std::string> Args;
    bool Clipboard;
    std::string FileName;
    std::string Missing;
  };
  const Case cases[] = {
      {{}, false, "", ""},
      // Exactly "c", whatever follows; "C" is a file name.
      {{"c"}, true, "", ""},
      {{"c", "/q/x"}, true, "", ""},
      {{"C"}, false, "C", ""},
      // One blank between the parts.
      {{"/p/my", "pic.bmp"}, false, "/p/my pic.bmp", ""},
      // The shortest name that exists wins.
      {{"/p/a", "b", "c.jpg"}, false, "/p/a", ""},
      {{"/p/a b", "c.jpg"}, false, "/p/a b c.jpg", ""},
      // Later arguments stay unused once a name exists.
      {{"/q/x", "/p/a"}, false, "/q/x", ""},
      // Nothing exists: the whole joined name is the one reported.
      {{"/nowhere", "at", "all"}, false, "", "/nowhere at all"},
      {{"/p/my", "pic.bmp", "more"}, false, "/p/my pic.bmp", ""},
      {{"/p/my  pic.bmp"}, false, "", "/p/my  pic.bmp"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const TCommandLine line = ParseCommandLine(c.Args, [&](const std::string& Name) {
      asked.push_back(Name);
      return files.count(Name) > 0;
    });
    std::string args;
    for (const std::string& a : c.Args) args += "[" + a + "]";
    EXPECT_EQ(line.Clipboard, c.Clipboard) << args;
    EXPECT_EQ(line.FileName, c.FileName) << args;
    EXPECT_EQ(line.Missing, c.Missing) << args;
    // The clipboard switch tests no file.
    if (c.Clipboard) {
      EXPECT_TRUE(asked.empty()) << args;
    }
  }
}

}  // namespace
