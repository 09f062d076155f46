// Byte streams: the shared TStream helpers (exact transfers, copying, size),
// the memory stream and the file stream over a POSIX descriptor.
//
// Positions and sizes are 32-bit signed as callers expect. Arithmetic on
// them is done in 64 bits and brought back into range explicitly, so no
// position or size silently wraps.
#include "platform/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "platform/errors.h"

namespace {

constexpr int64_t kMaxStreamSize = std::numeric_limits<int32_t>::max();
// Largest block CopyFrom moves at a time.
constexpr int32_t kCopyBufferSize = 0xF000;

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

// ---- TStream ----

int32_t TStream::Size() {
  const int32_t pos = Seek(0, soFromCurrent);
  const int32_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

// A stream that cannot change its size says so rather than ignoring the
// request: a caller relying on the new size would otherwise read stale data.
void TStream::SetSize(int32_t) { throw EStreamError("Stream does not support SetSize"); }

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count < 0) throw EReadError();
  // Keep asking until the count is met: a stream may hand back fewer bytes
  // than are still to come; only a read of 0 means the data ran out.
  auto* p = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    const int32_t n = Read(p + done, Count - done);
    if (n <= 0 || n > Count - done) throw EReadError();
    done += n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count < 0) throw EWriteError();
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    const int32_t n = Write(p + done, Count - done);
    if (n <= 0 || n > Count - done) throw EWriteError();
    done += n;
  }
}

int32_t TStream::CopyFrom(TStream& Source, int32_t Count) {
  if (Count < 0) throw EReadError();
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
    if (Count < 0) throw EReadError();
  }
  const int32_t result = Count;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(Count, kCopyBufferSize)));
  while (Count > 0) {
    const int32_t n = std::min(Count, kCopyBufferSize);
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return result;
}

// ---- TMemoryStream ----

namespace {

TPixelBuffer StreamBlock(int64_t Size) {
  try {
    return TPixelBuffer(static_cast<size_t>(Size));
  } catch (const EOutOfMemory&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  }
}

}  // namespace

void TMemoryStream::Resize(int64_t Size, int64_t Capacity) {
  const auto size = static_cast<size_t>(Size);
  if (size > FBlock.size()) {
    TPixelBuffer block = StreamBlock(std::max(Size, Capacity));
    if (FSize > 0) std::memcpy(block.data(), FBlock.data(), static_cast<size_t>(FSize));
    FBlock = std::move(block);
  } else if (Size > FSize) {
    // Bytes of the kept block beyond the old end still hold old content.
    std::memset(FBlock.data() + FSize, 0, size - static_cast<size_t>(FSize));
  }
  FSize = static_cast<int32_t>(Size);
}

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  const int64_t available = static_cast<int64_t>(FSize) - FPosition;
  if (available <= 0) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(available, Count));
  std::memcpy(Buffer, FBlock.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

// Writing past the end grows the block (by half again at least, so a
// stream written in many small pieces copies its content a few times
// only); a gap left by a seek beyond the end is filled with zeros. A write
// whose end would pass the 32-bit size limit writes nothing (WriteBuffer
// then raises EWriteError).
int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  const int64_t end = static_cast<int64_t>(FPosition) + Count;
  if (end > kMaxStreamSize) return 0;
  if (end > FSize) {
    const int64_t capacity = static_cast<int64_t>(FBlock.size());
    Resize(end, std::min(kMaxStreamSize, capacity + capacity / 2));
  }
  std::memcpy(FBlock.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = static_cast<int32_t>(end);
  return Count;
}

// No bounds are enforced: the position may lie past the end or below 0;
// reads there return 0. An unknown origin leaves the position as it is.
int32_t TMemoryStream::Seek(int32_t Offset, uint16_t Origin) {
  int64_t pos = FPosition;
  switch (Origin) {
    case soFromBeginning: pos = Offset; break;
    case soFromCurrent: pos = static_cast<int64_t>(FPosition) + Offset; break;
    case soFromEnd: pos = static_cast<int64_t>(FSize) + Offset; break;
    default: break;
  }
  FPosition = ClampToInt32(pos);
  return FPosition;
}

// Keeps the content up to the new size (new bytes are zero) and pulls a
// position beyond the new end back to it.
void TMemoryStream::SetSize(int32_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  Resize(NewSize, NewSize);
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FBlock = TPixelBuffer();
  FSize = 0;
  FPosition = 0;
}

// The new content is read into a separate block first, so a failed read
// leaves the stream as it was.
void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int32_t count = Stream.Size();
  if (count < 0) throw EReadError();
  TPixelBuffer block = StreamBlock(count);
  if (count > 0) Stream.ReadBuffer(block.data(), count);
  FBlock = std::move(block);
  FSize = count;
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  if (FSize > 0) Stream.WriteBuffer(FBlock.data(), FSize);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

// ---- TFileStream ----

// fmCreate creates the file or empties an existing one (permissions 0666
// less the umask) and opens it for reading and writing. Otherwise the low
// two bits choose read, write or both; the sharing bits have no meaning
// here and are ignored. Only regular files are taken: a directory, a named
// pipe, a device or a socket is refused like any file that cannot be
// opened. The open itself never waits (a pipe without a writer would hold
// a blocking open for ever); the descriptor is blocking again once the
// file is known to be regular.
TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
  const bool create = (Mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (Mode & 0x3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  int fd;
  do {
    fd = ::open(FileName.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  std::string reason = fd < 0 ? ErrnoText(errno) : std::string();
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
      reason = ErrnoText(errno);
    else if (S_ISDIR(st.st_mode))
      reason = ErrnoText(EISDIR);
    else if (!S_ISREG(st.st_mode))
      reason = "Not a regular file";
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
      reason = ErrnoText(errno);
    if (!reason.empty()) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    throw EFOpenError(std::string(create ? "Cannot create file \"" : "Cannot open file \"") + FileName +
                      "\". " + reason);
  }
  FFd = fd;
}

TFileStream::~TFileStream() {
  if (FFd >= 0) ::close(FFd);
}

namespace {

// Repeats a read or write call until Count bytes are moved, the file ends or
// an error other than an interruption occurs; returns the bytes moved.
template <typename Byte, typename Call>
int32_t TransferAll(Byte* p, int32_t Count, Call call) {
  if (Count <= 0) return 0;
  int32_t done = 0;
  while (done < Count) {
    const ssize_t n = call(p + done, static_cast<size_t>(Count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

}  // namespace

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  return TransferAll(static_cast<uint8_t*>(Buffer), Count,
                     [this](uint8_t* p, size_t n) { return ::read(FFd, p, n); });
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  return TransferAll(static_cast<const uint8_t*>(Buffer), Count,
                     [this](const uint8_t* p, size_t n) { return ::write(FFd, p, n); });
}

// Positions are 32-bit: in a file longer than 2^31 - 1 bytes a position
// past that point is reported as 2^31 - 1 (so Size never exceeds it). A
// seek the system refuses (to before the start) returns -1 and leaves the
// position; an unknown origin leaves it too and returns it.
int32_t TFileStream::Seek(int32_t Offset, uint16_t Origin) {
  int whence;
  switch (Origin) {
    case soFromBeginning: whence = SEEK_SET; break;
    case soFromCurrent: whence = SEEK_CUR; break;
    case soFromEnd: whence = SEEK_END; break;
    default: whence = SEEK_CUR; Offset = 0; break;
  }
  const off_t pos = ::lseek(FFd, static_cast<off_t>(Offset), whence);
  if (pos < 0) return -1;
  return ClampToInt32(static_cast<int64_t>(pos));
}

// Cuts or extends the file (new bytes read as zeros) and pulls a position
// past the new end back to the end, as the memory stream does.
void TFileStream::SetSize(int32_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  const int32_t pos = Position();
  int rc;
  do {
    rc = ::ftruncate(FFd, static_cast<off_t>(NewSize));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    throw EWriteError("Cannot set the size of file \"" + FFileName + "\". " + ErrnoText(errno));
  }
  if (pos > NewSize) Seek(NewSize, soFromBeginning);
}
