// Steps of a test that need the rights of an ordinary user: root may write
// anywhere (a read-only file or folder refuses nobody), so a test of a
// refused write runs its steps as the user "nobody" when it runs as root.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

// Runs Steps here when the test does not run as root. As root, Folder (the
// test's scratch folder) is given to "nobody" and Steps run in a child
// process that has become that user, group and no other groups; a failure
// of theirs is printed there and fails the test here. Steps see the files
// as they are when it is called, and what they change on disk stays.
inline void AsOrdinaryUser(const std::string& Folder, const std::function<void()>& Steps) {
  if (::geteuid() != 0) {
    Steps();
    return;
  }
  const passwd* user = ::getpwnam("nobody");
  const uid_t uid = user ? user->pw_uid : 65534;
  const gid_t gid = user ? user->pw_gid : 65534;
  ASSERT_EQ(::chown(Folder.c_str(), uid, gid), 0) << Folder;
  const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int before = result.total_part_count();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Group first: once the user is nobody it may no longer change groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    Steps();
    bool failed = false;
    for (int i = before; i < result.total_part_count(); ++i) failed = failed || result.GetTestPartResult(i).failed();
    std::fflush(nullptr);
    ::_exit(failed ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the steps as nobody ended by signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), 3) << "could not become the user nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a step run as nobody failed (see above)";
}
