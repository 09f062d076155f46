// Picture-file writing: format by extension, encode in memory, write a
// temporary file beside the target, flush it to the disk, rename it over.
#include "editor/picturefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "imagelib/bmptypes/bmptypes.h"
#include "platform/codecs/jpeg.h"
#include "platform/errors.h"
#include "platform/streams.h"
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

}  // namespace

TSaveFormat SaveFormatOf(const std::string& FileName) {
  if (ExtIs(FileName, ".bmp")) return sfBitmap;
  if (ExtIs(FileName, ".jpg") || ExtIs(FileName, ".jpeg")) return sfJPEG;
  return sfNone;
}

bool SaveDialogChoiceFor(const std::string& FileName, int32_t& FilterIndex, std::string& DefaultExt) {
  switch (SaveFormatOf(FileName)) {
    case sfBitmap:
      FilterIndex = 1;
      DefaultExt = "bmp";
      return true;
    case sfJPEG:
      FilterIndex = 2;
      DefaultExt = "jpg";
      return true;
    case sfNone:
      break;
  }
  return false;
}

int32_t ClampJpegQuality(int32_t Quality) { return std::clamp(Quality, 20, 100); }

void WritePictureFile(TBitmap& Bitmap, const std::string& FileName, int32_t JpegQuality) {
  const TSaveFormat format = SaveFormatOf(FileName);
  if (format == sfNone) throw EFOpenError("Cannot write " + FileName + ": not a .bmp, .jpg or .jpeg file");

  TMemoryStream encoded;
  if (format == sfBitmap) {
    Bitmap.SaveToStream(encoded);
  } else {
    TJPEGImage jpeg;
    jpeg.Assign(&Bitmap);
    jpeg.SetCompressionQuality(ClampJpegQuality(JpegQuality));
    jpeg.SaveToStream(encoded);
  }
  WriteFileReplacing(FileName, encoded.Memory(), static_cast<size_t>(encoded.Size()));
}

void WriteFileReplacing(const std::string& FileName, const uint8_t* Data, size_t Size) {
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
  std::string pattern = folder + (folder.back() == '/' ? "" : "/") + ".lumora-save-XXXXXX";
  temp.Fd = ::mkstemp(pattern.data());
  if (temp.Fd < 0) throw EFOpenError("Cannot write " + FileName + ": " + ErrnoText(errno));
  temp.Path = pattern;

  WriteAll(temp.Fd, Data, Size, FileName);
  if (::fchmod(temp.Fd, mode) != 0 || ::fsync(temp.Fd) != 0)
    throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  const int fd = temp.Fd;
  temp.Fd = -1;
  if (::close(fd) != 0) throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  if (::rename(temp.Path.c_str(), target.c_str()) != 0)
    throw EWriteError("Cannot write " + FileName + ": " + ErrnoText(errno));
  temp.Keep = true;
}
