// Atomic file writes: temporary file beside the target, fsync, rename.
//
// The temporary file is unnamed (O_TMPFILE) where the file system offers
// that, and gets a name only at the end, for the rename; elsewhere it is
// named from the start. A named one is ".<target name>.partial-XXXXXX" and
// carries a write lock for as long as its writer works on it, so a file of
// that name without a lock is left over from a writer that died (killed,
// or the machine went down): the next write of the same target removes it.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

namespace {

std::atomic<bool> UnnamedTemporariesAllowed{true};

// Characters of the random part of a temporary name, and its length (that
// of mkstemp's XXXXXX).
constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLength = 6;
// A named temporary file that another writer took away between its making
// and its lock is made again, this many times at most.
constexpr int kMakeAttempts = 16;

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

// Where the temporary files of one target live and what they are called:
// Prefix followed by kRandomLength characters of kNameCharacters. The
// target's name is cut so the whole name fits the file system's limit.
struct TTempNames {
  std::string Folder;  // with its trailing '/'
  std::string Prefix;
};

TTempNames TempNamesFor(const std::string& Target) {
  std::string folder = ExtractFileDir(Target);
  if (folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  static const std::string kMark = ".partial-";
  const size_t room = NAME_MAX - 1 - kMark.size() - kRandomLength;
  return {folder, "." + ExtractFileName(Target).substr(0, room) + kMark};
}

bool IsTempName(const std::string& Name, const std::string& Prefix) {
  if (Name.size() != Prefix.size() + kRandomLength || Name.compare(0, Prefix.size(), Prefix) != 0) return false;
  const std::string_view allowed(kNameCharacters);
  for (size_t i = Prefix.size(); i < Name.size(); ++i)
    if (allowed.find(Name[i]) == std::string_view::npos) return false;
  return true;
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

// Removes the temporary files of the target that no writer holds: those a
// writer left when it died. A file whose lock cannot be tested (another
// user's, a file system without locks) is left alone.
void RemoveStaleTemporaries(const TTempNames& Names) {
  DIR* dir = ::opendir(Names.Folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTempName(name, Names.Prefix)) continue;
    const std::string path = Names.Folder + name;
    TFd file;
    file.Fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The test lock is held until the name is gone, so no writer can take
    // the file up in between.
    if (LockWhole(file.Fd, F_RDLCK, false)) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// A random name for a temporary file of the target.
std::string RandomTempName(const TTempNames& Names) {
  uint8_t bytes[kRandomLength];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No random bytes to be had: the clock and a counter keep names apart.
    static std::atomic<uint64_t> counter{0};
    uint64_t v = static_cast<uint64_t>(::time(nullptr)) * 1000003u + counter++ + static_cast<uint64_t>(::getpid());
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(v);
      v = v * 6364136223846793005u + 1442695040888963407u;
    }
  }
  std::string name = Names.Folder + Names.Prefix;
  for (uint8_t b : bytes) name += kNameCharacters[b % (sizeof kNameCharacters - 1)];
  return name;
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

// Gives an unnamed temporary file its name; false when the system cannot
// link it (no /proc and no right to link by descriptor).
bool NameUnnamedTemp(int Fd, const TTempNames& Names, std::string& Path) {
  const std::string self = "/proc/self/fd/" + std::to_string(Fd);
  for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
    const std::string path = RandomTempName(Names);
    if (::linkat(Fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      Path = path;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Makes a named temporary file and locks it for writing. A stale-file sweep
// of another writer may take the file away between its making and its
// lock; then it is made again.
void OpenNamedTemp(const TTempNames& Names, TTempFile& Temp, const std::string& FileName) {
  for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
    std::string pattern = Names.Folder + Names.Prefix + std::string(kRandomLength, 'X');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(errno));
    LockWhole(fd, F_WRLCK, true);
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) == 0 && ::stat(pattern.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      Temp.Fd = fd;
      Temp.Path = pattern;
      return;
    }
    ::close(fd);
  }
  throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(EEXIST));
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
  RemoveStaleTemporaries(names);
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
    if (!NameUnnamedTemp(temp.Fd, names, temp.Path)) {
      ::close(temp.Fd);
      temp.Fd = -1;
    }
  }
  if (temp.Fd < 0) {
    OpenNamedTemp(names, temp, FileName);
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
