// Byte streams: the abstract TStream with 32-bit positions, a growable
// memory stream and a file stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pixelbuffer.h"

// Seek origins.
constexpr uint16_t soFromBeginning = 0;
constexpr uint16_t soFromCurrent = 1;
constexpr uint16_t soFromEnd = 2;

class TStream {
 public:
  virtual ~TStream() = default;

  // Copies up to Count bytes from the position; returns how many were read.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Writes up to Count bytes at the position; returns how many were written.
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Moves the position (origin soFromBeginning, soFromCurrent or soFromEnd)
  // and returns the new one.
  virtual int32_t Seek(int32_t Offset, uint16_t Origin) = 0;

  int32_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t Pos) { Seek(Pos, soFromBeginning); }
  virtual int32_t Size();
  virtual void SetSize(int32_t NewSize);

  // Read or write exactly Count bytes; a short transfer raises EReadError or
  // EWriteError. A negative Count is a short transfer too.
  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);

  // Copies Count bytes from Source's position (Count 0: all of Source from its
  // start). Returns the count copied.
  int32_t CopyFrom(TStream& Source, int32_t Count);
};

// A stream over a block of memory that it owns and grows on writes. The
// block is pixel storage (large ones mapped from the kernel, already zero,
// with huge pages): a stream of a whole picture costs a few dozen page
// faults and no fill pass. Shrinking keeps the block, so a stream that is
// emptied and written again at the same size takes no fresh memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Seek(int32_t Offset, uint16_t Origin) override;
  int32_t Size() override { return FSize; }
  // New bytes are zero.
  void SetSize(int32_t NewSize) override;

  // Empties the stream and gives its block back.
  void Clear();
  uint8_t* Memory() { return FBlock.data(); }
  const uint8_t* Memory() const { return FBlock.data(); }
  // Replaces the content by all of Stream (from its start); position 0.
  void LoadFromStream(TStream& Stream);
  // Writes the whole content to Stream at its position.
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

 private:
  // Makes the content Size bytes long, the bytes from the old end on zero;
  // a block too small is replaced by one of at least Capacity bytes.
  void Resize(int64_t Size, int64_t Capacity);

  TPixelBuffer FBlock;  // its size is the capacity
  int32_t FSize = 0;
  int32_t FPosition = 0;
};

// File open modes.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmShareDenyWrite = 0x0020;

// A stream over a file. A file that cannot be opened or created raises
// EFOpenError naming it.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Seek(int32_t Offset, uint16_t Origin) override;
  void SetSize(int32_t NewSize) override;
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FFd; }

 private:
  std::string FFileName;
  int FFd = -1;
};
