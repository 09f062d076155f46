// Atomic file writes: temporary file beside the target, fsync, rename.
//
// The temporary file is unnamed (O_TMPFILE) where the file system offers
// that, and gets a name only at the end, for the rename; elsewhere it is
// named from the start. A named one is ".<target name>.partial-N" and
// carries a write lock for as long as its writer works on it, so a file of
// that name without a lock is left over from a writer that died (killed,
// or the machine went down): the next write of the same target removes it.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

namespace {

std::atomic<bool> UnnamedTemporariesAllowed{true};

// The names a target's temporary files may take: ".<target name>.partial-N"
// for N from 0 to kSlots - 1. Few and fixed, so a write looks for the ones
// a dead writer left by trying each name, whatever else the folder holds.
constexpr int kSlots = 16;

std::string ErrnoText(int Error) { return std::strerror(Error); }

// Closes a descriptor and removes the temporary file unless the write went
// through to the rename.
struct TTempFile {
  int Fd = -1;
  std::string Path;
  bool Keep = false;
  ~TTempFile() {
    if (Fd >= 0) ::close(Fd);
    if (!Keep && !Path.empty()) ::unlink(Path.c_str());
  }
};

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The file the name finally refers to: a symbolic link is followed, so the
// rename replaces the file it points at and the link stays.
std::string ResolveTarget(const std::string& FileName) {
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buffer[PATH_MAX];
    if (::realpath(FileName.c_str(), buffer) != nullptr) return buffer;
  }
  return FileName;
}

void WriteAll(int Fd, const uint8_t* Data, size_t Size, const std::string& FileName) {
  size_t done = 0;
  while (done < Size) {
    const ssize_t n = ::write(Fd, Data + done, Size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
    }
    if (n == 0) throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(ENOSPC));
    done += static_cast<size_t>(n);
  }
}

// Where the temporary files of one target live and what they are called.
// The target's name is cut so that every name fits the file system's limit.
struct TTempNames {
  std::string Folder;  // with its trailing '/'
  std::string Prefix;
  std::string Slot(int I) const { return Folder + Prefix + std::to_string(I); }
};

TTempNames TempNamesFor(const std::string& Target) {
  std::string folder = ExtractFileDir(Target);
  if (folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  static const std::string kMark = ".partial-";
  const size_t room = NAME_MAX - 1 - kMark.size() - std::to_string(kSlots - 1).size();
  return {folder, "." + ExtractFileName(Target).substr(0, room) + kMark};
}

// Takes (Type F_WRLCK) or tests for (F_RDLCK) the lock that marks a
// temporary file as being written; Wait waits for a conflicting lock to go.
bool LockWhole(int Fd, short Type, bool Wait) {
  struct flock lock {};
  lock.l_type = Type;
  lock.l_whence = SEEK_SET;
  int result;
  do {
    result = ::fcntl(Fd, Wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Removes the temporary files of the target that no writer holds (those a
// writer left when it died) and returns the names free now, in order. A
// name held by a writer at work, or whose file cannot be tested (another
// user's, a symbolic link, a file system without locks), stays as it is.
std::vector<int> FreeSlots(const TTempNames& Names) {
  std::vector<int> free;
  for (int i = 0; i < kSlots; ++i) {
    const std::string path = Names.Slot(i);
    TFd file;
    file.Fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file.Fd < 0) {
      if (errno == ENOENT) free.push_back(i);
      continue;
    }
    struct stat st {};
    if (::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The test lock is held until the name is gone, so no writer can take
    // the file up in between.
    if (LockWhole(file.Fd, F_RDLCK, false) && ::unlink(path.c_str()) == 0) free.push_back(i);
  }
  return free;
}

// Opens an unnamed temporary file in the folder, locked for writing; -1
// where the file system (or the kernel) has none.
int OpenUnnamedTemp(const TTempNames& Names) {
  if (!UnnamedTemporariesAllowed) return -1;
  const int fd = ::open(Names.Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  LockWhole(fd, F_WRLCK, false);
  return fd;
}

// Gives an unnamed temporary file the first free name; false when the
// system cannot link it (no /proc and no right to link by descriptor) or
// no name is free.
bool NameUnnamedTemp(int Fd, const TTempNames& Names, const std::vector<int>& Free, std::string& Path) {
  const std::string self = "/proc/self/fd/" + std::to_string(Fd);
  for (const int slot : Free) {
    const std::string path = Names.Slot(slot);
    if (::linkat(Fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      Path = path;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Makes a named temporary file under the first free name and locks it for
// writing. Another writer's look for dead writers' files may take the file
// away between its making and its lock; then the next name is taken.
void OpenNamedTemp(const TTempNames& Names, const std::vector<int>& Free, TTempFile& Temp,
                   const std::string& FileName) {
  for (const int slot : Free) {
    const std::string path = Names.Slot(slot);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(errno));
    }
    LockWhole(fd, F_WRLCK, true);
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      Temp.Fd = fd;
      Temp.Path = path;
      return;
    }
    ::close(fd);
  }
  throw EFOpenError("Cannot write " + FileName + ": every temporary name is taken by another writer");
}

// Gives the new file the replaced file's owner and group as far as the
// system lets this user (all of it for root, the group alone for a member
// of it) and returns the mode it is to get: the replaced file's, less a
// set-user-id or set-group-id bit whose owner or group could not be kept.
mode_t KeepOwnerAndGroup(int Fd, const struct stat& Old) {
  mode_t mode = Old.st_mode & 07777;
  struct stat now {};
  if (::fstat(Fd, &now) != 0) return mode & ~(S_ISUID | S_ISGID);
  if (now.st_uid != Old.st_uid || now.st_gid != Old.st_gid) {
    if (::fchown(Fd, Old.st_uid, Old.st_gid) != 0) (void)::fchown(Fd, static_cast<uid_t>(-1), Old.st_gid);
    if (::fstat(Fd, &now) != 0) return mode & ~(S_ISUID | S_ISGID);
  }
  if (now.st_uid != Old.st_uid) mode &= ~S_ISUID;
  if (now.st_gid != Old.st_gid) mode &= ~S_ISGID;
  return mode;
}

// The frame both writers share: Fill writes the content into the open
// temporary descriptor from its start (it may be called a second time,
// when an unnamed temporary file cannot be named).
void WriteThroughTemp(const std::string& FileName, const std::function<void(int)>& Fill, bool Flush = true) {
  const std::string target = ResolveTarget(FileName);
  // The rename would replace a file whatever its own permissions; a file the
  // user may not write is refused as a direct write would be.
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  mode_t mode = 0;
  if (replacing) {
    if (S_ISDIR(old.st_mode)) throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(EISDIR));
    if (::access(target.c_str(), W_OK) != 0) throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(errno));
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  const TTempNames names = TempNamesFor(target);
  const std::vector<int> free = FreeSlots(names);
  // Fills the open temporary file and gives it its owner, group and mode,
  // flushed when asked.
  auto finish = [&](int Fd) {
    Fill(Fd);
    const mode_t finalMode = replacing ? KeepOwnerAndGroup(Fd, old) : mode;
    if (::fchmod(Fd, finalMode) != 0 || (Flush && ::fsync(Fd) != 0))
      throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  };

  TTempFile temp;
  temp.Fd = OpenUnnamedTemp(names);
  if (temp.Fd >= 0) {
    finish(temp.Fd);
    if (!NameUnnamedTemp(temp.Fd, names, free, temp.Path)) {
      ::close(temp.Fd);
      temp.Fd = -1;
    }
  }
  if (temp.Fd < 0) {
    OpenNamedTemp(names, free, temp, FileName);
    finish(temp.Fd);
  }
  const int fd = temp.Fd;
  temp.Fd = -1;
  if (::close(fd) != 0) throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  if (::rename(temp.Path.c_str(), target.c_str()) != 0)
    throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  temp.Keep = true;
}

}  // namespace

void AllowUnnamedTemporaryFiles(bool Allow) { UnnamedTemporariesAllowed = Allow; }

void WriteFileAtomically(const std::string& FileName, const void* Data, size_t Size, bool Flush) {
  WriteThroughTemp(
      FileName, [&](int Fd) { WriteAll(Fd, static_cast<const uint8_t*>(Data), Size, FileName); }, Flush);
}

bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  if (::stat(A.c_str(), &a) != 0 || ::stat(B.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void CopyFileAtomically(const std::string& Source, const std::string& Target) {
  if (SameFile(Source, Target)) throw EFOpenError("Cannot copy " + Source + " onto itself");
  TFd in;
  // Opened without waiting: a named pipe would hold a blocking open until
  // a writer came.
  in.Fd = ::open(Source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.Fd < 0) throw EFOpenError("Cannot open " + Source + ": " + ErrnoText(errno));
  struct stat st {};
  if (::fstat(in.Fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw EFOpenError("Cannot open " + Source + ": not a regular file");
  WriteThroughTemp(Target, [&](int Fd) {
    if (::lseek(in.Fd, 0, SEEK_SET) != 0) throw EReadError("Cannot read " + Source + ": " + ErrnoText(errno));
    std::vector<uint8_t> block(1 << 20);
    for (;;) {
      const ssize_t n = ::read(in.Fd, block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EReadError("Cannot read " + Source + ": " + ErrnoText(errno));
      }
      if (n == 0) break;
      WriteAll(Fd, block.data(), static_cast<size_t>(n), Target);
    }
  });
}
