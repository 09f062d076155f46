// Pictures that other programs hand to the editor, the stand-in for the
// window message that carries a block of bytes: on a local socket, one
// message a connection, framed as
//
//   offset 0  uint32 little-endian  dwData (not looked at)
//   offset 4  uint32 little-endian  cbData, the byte count that follows
//   offset 8  cbData bytes          a whole BMP file image
//
// answered with one int32 little-endian: 1 when the picture became the
// document, 0 when it was refused. The sizes come from another process, so
// the byte count is checked before anything is kept, and the picture's own
// sizes against the bytes before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

// The most bytes one message may carry (1 GiB): the picture's rows must be
// there in full, so this also bounds what a sender can make the editor hold.
constexpr uint32_t kMaxCopyDataBytes = uint32_t{1} << 30;
// The most pixels a handed-over picture may announce.
constexpr int64_t kMaxCopyDataPixels = int64_t{1} << 28;

// Reads one message from the bytes of a connection as they arrive. The
// buffer grows with the bytes received (doubling from 64 KiB, never past the
// announced count), so an announcement alone costs nothing.
class TCopyDataReader {
 public:
  enum TState : uint8_t { csHeader, csBody, csDone, csRefused };

  // Takes the next bytes; returns how many belong to the message (the rest
  // of a connection after its message is not read). The message is refused,
  // its buffer freed, when its byte count is over kMaxCopyDataBytes (before
  // any data is kept), when the data does not begin with the "BM" of a BMP
  // file, when the buffer would grow past MaxHeld bytes, or when there is no
  // memory for it.
  size_t Feed(const uint8_t* Bytes, size_t Count, size_t MaxHeld = SIZE_MAX);

  TState State() const { return FState; }
  uint32_t DwData() const { return FDwData; }
  uint32_t CbData() const { return FCbData; }
  // The cbData bytes, complete once State() is csDone.
  const std::vector<uint8_t>& Data() const { return FData; }
  // The bytes the buffer holds (its capacity).
  size_t Held() const { return FData.capacity(); }
  // Frees the buffer (a handled message's bytes are not needed any more).
  void Release();
  // Why the message was refused.
  const std::string& Error() const { return FError; }

 private:
  void Refuse(const char* Reason);
  TState FState = csHeader;
  uint8_t FHeader[8] = {};
  size_t FHeaderBytes = 0;
  uint32_t FDwData = 0;
  uint32_t FCbData = 0;
  std::vector<uint8_t> FData;
  std::string FError;
};

// The message as a sender frames it.
std::vector<uint8_t> FrameCopyData(uint32_t DwData, const uint8_t* Data, uint32_t Size);

// Checks what a transferred BMP image announces before it is read: a file
// and an info or core header inside the bytes, the "BM" signature, and at
// most kMaxCopyDataPixels pixels. Raises EInvalidGraphic with the reason; the
// BMP reader checks the rest (header forms, colour table, every row present).
void CheckTransferImage(const uint8_t* Data, size_t Size);

// The transferred BMP image as a bitmap of its own pixel format, read by the
// large-picture reader from the bytes in place. Raises the check's, the
// reader's or EInvalidGraphic's error for an image without pixels; nothing
// is left half-made.
std::unique_ptr<TBitmap> LoadTransferredPicture(const uint8_t* Data, size_t Size);
