// Atomic file writes and copies.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/errors.h"
#include "tests/common/ordinary_user.h"
#include "tests/common/scratch_dir.h"

namespace {

void WriteText(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

std::string ReadText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WriteFileAtomically, ReplacesContentKeepsModeAndFollowsLinks) {
  TScratchDir dir;
  const std::string target = dir.File("a.txt");
  WriteText(target, "old");
  ::chmod(target.c_str(), 0640);
  ::symlink("a.txt", dir.File("link").c_str());
  WriteFileAtomically(dir.File("link"), "new", 3);
  EXPECT_EQ(ReadText(target), "new");
  struct stat st {};
  ASSERT_EQ(::lstat(dir.File("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.txt", "link"}));

  // Left to the system's write-back, the write is just as whole and tidy.
  WriteFileAtomically(dir.File("link"), "newer", 5, false);
  EXPECT_EQ(ReadText(target), "newer");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.txt", "link"}));
}

TEST(WriteFileAtomically, RefusedWritesLeaveEverythingAsItWas) {
  TScratchDir dir;
  const std::string locked = dir.File("locked.txt");
  WriteText(locked, "keep");
  ::chmod(locked.c_str(), 0444);
  AsOrdinaryUser(dir.Path(), [&] {
    // The folder takes new files, but the read-only file is not replaced.
    EXPECT_THROW(WriteFileAtomically(locked, "x", 1), EFOpenError);
    EXPECT_THROW(WriteFileAtomically(dir.Path(), "x", 1), EFOpenError);  // a folder
    EXPECT_THROW(WriteFileAtomically(dir.File("no/such/folder/x"), "x", 1), EFOpenError);
    WriteFileAtomically(dir.File("new.txt"), "new", 3);
  });
  EXPECT_EQ(ReadText(locked), "keep");
  EXPECT_EQ(ReadText(dir.File("new.txt")), "new");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"locked.txt", "new.txt"}));
}

TEST(CopyFileAtomically, CopiesAndRefusesToCopyAFileOntoItself) {
  TScratchDir dir;
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4097) big[i] = static_cast<char>(i);
  WriteText(dir.File("a.bin"), big);
  CopyFileAtomically(dir.File("a.bin"), dir.File("b.bin"));
  EXPECT_EQ(ReadText(dir.File("b.bin")), big);
  // The same file by another name: another spelling and a hard link.
  ::link(dir.File("a.bin").c_str(), dir.File("hard.bin").c_str());
  EXPECT_THROW(CopyFileAtomically(dir.File("a.bin"), dir.Path() + "/./a.bin"), EFOpenError);
  EXPECT_THROW(CopyFileAtomically(dir.File("a.bin"), dir.File("hard.bin")), EFOpenError);
  EXPECT_EQ(ReadText(dir.File("a.bin")), big);
  EXPECT_THROW(CopyFileAtomically(dir.File("missing"), dir.File("c.bin")), EFOpenError);
  EXPECT_THROW(CopyFileAtomically(dir.Path(), dir.File("c.bin")), EFOpenError);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bin", "b.bin", "hard.bin"}));
  EXPECT_TRUE(SameFile(dir.File("a.bin"), dir.File("hard.bin")));
  EXPECT_FALSE(SameFile(dir.File("a.bin"), dir.File("b.bin")));
}

}  // namespace
