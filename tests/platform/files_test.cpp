// Atomic file writes and copies: content, mode, owner and group of the
// replaced file, refusals, and the temporary files a killed writer leaves.
#include "platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/common/child_process.h"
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

// ---------------------------------------------------------------------------
// Owner, group and mode of the replaced file.

// The two ways a file is replaced: written from memory, copied from a file.
struct TWriter {
  const char* Name;
  std::function<void(const std::string& Target)> Write;
};

std::vector<TWriter> Writers(const TScratchDir& Dir) {
  WriteText(Dir.File("source.bin"), "copied");
  return {{"write", [](const std::string& T) { WriteFileAtomically(T, "written", 7); }},
          {"copy", [&Dir](const std::string& T) { CopyFileAtomically(Dir.File("source.bin"), T); }}};
}

// Owner, group and mode of a file as text, "uid:gid mode" in octal.
std::string OwnershipOf(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return "missing";
  std::ostringstream s;
  s << st.st_uid << ":" << st.st_gid << " " << std::oct << (st.st_mode & 07777);
  return s.str();
}

// A replaced file's owner, group and mode as a user who may keep them.
struct TOwnershipCase {
  uid_t Uid;
  gid_t Gid;
  mode_t Mode;
  std::string Expected;  // OwnershipOf the file after the write
};

// Runs the cases with every writer: each target is made with the case's
// owner, group and mode (the caller may give them), replaced, and looked
// at. Switch, when given, is called with true just before each write and
// with false just after it (to write as another user) and says whether it
// could. The differences as text, empty when none.
std::string ReplaceEach(const TScratchDir& Dir, const std::vector<TOwnershipCase>& Cases,
                        const std::function<bool(bool)>& Switch = {}) {
  std::string differences;
  for (const TWriter& writer : Writers(Dir)) {
    for (const TOwnershipCase& c : Cases) {
      const std::string target = Dir.File(std::string("target-") + writer.Name + ".bmp");
      ::unlink(target.c_str());
      WriteText(target, "old");
      if (::chown(target.c_str(), c.Uid, c.Gid) != 0 || ::chmod(target.c_str(), c.Mode) != 0)
        return "cannot prepare " + target;
      const std::string before = OwnershipOf(target);
      if (Switch && !Switch(true)) return "cannot become the saver";
      std::string failure;
      try {
        writer.Write(target);
      } catch (const std::exception& E) {
        failure = E.what();
      }
      if (Switch && !Switch(false)) return "cannot come back";
      const std::string after = OwnershipOf(target);
      if (!failure.empty())
        differences += std::string(writer.Name) + " over " + before + ": " + failure + "\n";
      else if (after != c.Expected)
        differences += std::string(writer.Name) + " over " + before + " gave " + after + "\n";
    }
  }
  return differences;
}

// Ids no account of the machine uses.
constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4243;
constexpr uid_t kSaver = 4245;
constexpr gid_t kSaverGroup = 4244;
constexpr gid_t kSharedGroup = 4246;

TEST(WriteFileAtomically, RootKeepsTheOwnerGroupAndModeOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TScratchDir dir;
  const std::vector<TOwnershipCase> cases = {
      {kOtherUser, kOtherGroup, 0664, "4242:4243 664"},
      {kOtherUser, kOtherGroup, 02640, "4242:4243 2640"},
      {0, kOtherGroup, 0600, "0:4243 600"},
  };
  EXPECT_EQ(ReplaceEach(dir, cases), "");
}

// A user who is not root keeps the group of a file it may write where it is
// a member of that group, never its owner; a set-id bit stays only with the
// owner or group it was for. As root the test takes an unprivileged user of
// its own in a child (groups: its own and a shared one); otherwise it runs
// as the user it is, with a supplementary group when the user has one.
TEST(WriteFileAtomically, AnotherUserKeepsTheGroupWhereItIsAMemberOfIt) {
  TScratchDir dir;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::vector<TOwnershipCase> cases = {
        {kOtherUser, kSharedGroup, 0664, "4245:4246 664"},
        {kOtherUser, kSharedGroup, 02664, "4245:4246 2664"},
        {kOtherUser, kSharedGroup, 04664, "4245:4246 664"},
        {kOtherUser, kOtherGroup, 0666, "4245:4244 666"},
        {kOtherUser, kOtherGroup, 06666, "4245:4244 666"},
    };
    // The child prepares each target as root and becomes the saver for the
    // write alone.
    const TChildRun run = RunInChild([&]() -> std::string {
      const gid_t groups[] = {kSaverGroup, kSharedGroup};
      if (::setgroups(2, groups) != 0) return "cannot set the groups";
      // Real and effective ids both (access() asks the real ones); the saved
      // ones stay root's, so the child can come back.
      return ReplaceEach(dir, cases, [](bool Saver) {
        if (Saver) return ::setresgid(kSaverGroup, kSaverGroup, 0) == 0 && ::setresuid(kSaver, kSaver, 0) == 0;
        return ::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0;
      });
    });
    ASSERT_TRUE(run.Finished) << run.Output;
    EXPECT_EQ(run.Output, "");
    return;
  }
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  if (!groups.empty()) groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  gid_t other = static_cast<gid_t>(-1);
  for (gid_t g : groups)
    if (g != ::getegid()) other = g;
  if (other == static_cast<gid_t>(-1)) GTEST_SKIP() << "this user is in no group but its own";
  std::ostringstream expected;
  expected << ::geteuid() << ":" << other << " 664";
  EXPECT_EQ(ReplaceEach(dir, {{::geteuid(), other, 0664, expected.str()}}), "");
}

// ---------------------------------------------------------------------------
// Temporary files.

// The names in the folder that are not the target's.
std::vector<std::string> Leftovers(const TScratchDir& Dir, const std::string& Target) {
  std::vector<std::string> names;
  for (const std::string& n : Dir.Names())
    if (n != Target) names.push_back(n);
  return names;
}

bool FolderHasUnnamedFiles(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A writer killed halfway through its file (by the file-size limit, whose
// signal ends the process as a kill does) leaves the target as it was. With
// an unnamed temporary file it leaves nothing else; with a named one it
// leaves that, and the next write of the same target removes it.
TEST(WriteFileAtomically, AWriterKilledHalfwayLeavesNoTemporaryFileForLong) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    TScratchDir dir;
    if (unnamed && !FolderHasUnnamedFiles(dir.Path())) {
      std::cout << "skipped the unnamed case: the file system of " << dir.Path() << " has no O_TMPFILE\n";
      continue;
    }
    const std::string target = dir.File("big.bmp");
    WriteText(target, "old");
    const std::string big(8 << 20, 'x');
    const TChildRun run = RunInChild([&]() -> std::string {
      AllowUnnamedTemporaryFiles(unnamed);
      const rlimit noCore{0, 0};
      const rlimit fileSize{1 << 20, 1 << 20};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::signal(SIGXFSZ, SIG_DFL);
      if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return "cannot set the limit";
      WriteFileAtomically(target, big.data(), big.size());
      return "written";
    });
    ASSERT_EQ(run.Signal, SIGXFSZ) << run.Output;
    EXPECT_EQ(ReadText(target), "old");
    const std::vector<std::string> left = Leftovers(dir, "big.bmp");
    if (unnamed) {
      EXPECT_TRUE(left.empty()) << left.front();
    } else {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].rfind(".big.bmp.partial-", 0), 0u) << left[0];
    }
    AllowUnnamedTemporaryFiles(unnamed);
    WriteFileAtomically(target, "new", 3);
    AllowUnnamedTemporaryFiles(true);
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(Leftovers(dir, "big.bmp"), std::vector<std::string>{});
  }
}

// Only the target's own temporary files that no writer holds are removed:
// a writer at work keeps its file (it holds a lock on it), and the files of
// other targets, other names, and a link planted under a temporary name
// (with the file it points at) stay. The write takes a free name.
TEST(WriteFileAtomically, StaleTemporaryFilesOfTheTargetAreRemovedAndNothingElse) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    TScratchDir dir;
    const std::vector<std::string> kept = {".a.bmp.partial-1", ".a.bmp.partial-3", ".a.bmp.partial-16",
                                           ".b.bmp.partial-0", ".partial-abcdef",  "a.bmp.partial-0",
                                           "victim.txt"};
    const std::vector<std::string> stale = {".a.bmp.partial-0", ".a.bmp.partial-2", ".a.bmp.partial-15"};
    for (const std::string& n : kept)
      if (n != ".a.bmp.partial-3") WriteText(dir.File(n), "keep");
    for (const std::string& n : stale) WriteText(dir.File(n), "stale");
    ASSERT_EQ(::symlink("victim.txt", dir.File(".a.bmp.partial-3").c_str()), 0);
    // A writer at work on its file: a lock of its own open file.
    const int live = ::open(dir.File(".a.bmp.partial-1").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(live, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &lock), 0);

    AllowUnnamedTemporaryFiles(unnamed);
    WriteFileAtomically(dir.File("a.bmp"), "new", 3);
    AllowUnnamedTemporaryFiles(true);
    ::close(live);
    std::vector<std::string> expected = kept;
    expected.push_back("a.bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);
    EXPECT_EQ(ReadText(dir.File("a.bmp")), "new");
    EXPECT_EQ(ReadText(dir.File("victim.txt")), "keep");
  }
}

}  // namespace
