// Atomic file writes: temporary file beside the target, fsync, rename.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

namespace {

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

// The frame both writers share: Fill writes the content into the open
// temporary descriptor.
void WriteThroughTemp(const std::string& FileName, const std::function<void(int)>& Fill, bool Flush = true) {
  const std::string target = ResolveTarget(FileName);
  // The rename would replace a file whatever its own permissions; a file the
  // user may not write is refused as a direct write would be.
  struct stat st {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(EISDIR));
    if (::access(target.c_str(), W_OK) != 0) throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(errno));
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string folder = ExtractFileDir(target);
  if (folder.empty()) folder = ".";
  TTempFile temp;
  std::string pattern = folder + (folder.back() == '/' ? "" : "/") + ".partial-XXXXXX";
  temp.Fd = ::mkstemp(pattern.data());
  if (temp.Fd < 0) throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(errno));
  temp.Path = pattern;

  Fill(temp.Fd);
  if (::fchmod(temp.Fd, mode) != 0 || (Flush && ::fsync(temp.Fd) != 0))
    throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  const int fd = temp.Fd;
  temp.Fd = -1;
  if (::close(fd) != 0) throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  if (::rename(temp.Path.c_str(), target.c_str()) != 0)
    throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  temp.Keep = true;
}

}  // namespace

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
  in.Fd = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.Fd < 0) throw EFOpenError("Cannot open " + Source + ": " + ErrnoText(errno));
  struct stat st {};
  if (::fstat(in.Fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw EFOpenError("Cannot open " + Source + ": not a regular file");
  WriteThroughTemp(Target, [&](int Fd) {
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
