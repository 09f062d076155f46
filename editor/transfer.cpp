// Transferred pictures: the message framing and the checks before reading.
#include "editor/transfer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imagelib/BigBitmap/BigBitmap.h"
#include "platform/errors.h"

namespace {

uint32_t Le32(const uint8_t* P) {
  return uint32_t{P[0]} | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16) | (uint32_t{P[3]} << 24);
}
uint16_t Le16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }

void PutLe32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// The buffer's first size; it doubles from there as bytes come.
constexpr size_t kFirstBuffer = size_t{64} << 10;

[[noreturn]] void Refuse(const std::string& Reason) { throw EInvalidGraphic("HandleCopyData: " + Reason); }

}  // namespace

void TCopyDataReader::Refuse(const char* Reason) {
  FState = csRefused;
  FError = std::string("HandleCopyData: ") + Reason;
  Release();
}

void TCopyDataReader::Release() { std::vector<uint8_t>().swap(FData); }

size_t TCopyDataReader::Feed(const uint8_t* Bytes, size_t Count, size_t MaxHeld) {
  size_t used = 0;
  if (FState == csHeader) {
    const size_t take = std::min(Count, sizeof(FHeader) - FHeaderBytes);
    std::memcpy(FHeader + FHeaderBytes, Bytes, take);
    FHeaderBytes += take;
    used += take;
    if (FHeaderBytes < sizeof(FHeader)) return used;
    FDwData = Le32(FHeader);
    FCbData = Le32(FHeader + 4);
    if (FCbData > kMaxCopyDataBytes) {
      Refuse("Too Much Data");
      return used;
    }
    FState = FCbData == 0 ? csDone : csBody;
  }
  if (FState == csBody) {
    const size_t take = std::min(Count - used, size_t{FCbData} - FData.size());
    const size_t size = FData.size() + take;
    if (size > FData.capacity()) {
      // Doubling keeps the copying linear; the announced count caps it, so
      // the last step takes no more than the message needs.
      const size_t wanted = std::min<size_t>(FCbData, std::max({size, 2 * FData.capacity(), kFirstBuffer}));
      if (wanted > MaxHeld) {
        Refuse("Too Much Data Held");
        return used;
      }
      try {
        FData.reserve(wanted);
      } catch (const std::bad_alloc&) {
        Refuse("Out of Memory");
        return used;
      }
    }
    FData.insert(FData.end(), Bytes + used, Bytes + used + take);
    used += take;
    // A BMP file image begins with "BM": anything else is refused as soon
    // as its first bytes are there, not when the announced count has come.
    if ((FData.size() >= 1 && FData[0] != 'B') || (FData.size() >= 2 && FData[1] != 'M')) {
      Refuse("Not a BMP Image");
      return used;
    }
    if (FData.size() == FCbData) FState = csDone;
  }
  return used;
}

std::vector<uint8_t> FrameCopyData(uint32_t DwData, const uint8_t* Data, uint32_t Size) {
  std::vector<uint8_t> out;
  out.reserve(size_t{8} + Size);
  PutLe32(out, DwData);
  PutLe32(out, Size);
  if (Size != 0) out.insert(out.end(), Data, Data + Size);
  return out;
}

void CheckTransferImage(const uint8_t* Data, size_t Size) {
  // File header (14 bytes), then the header's size and, in an info header,
  // width and height at 18 and 22; in a core header 16-bit ones at 18, 20.
  if (Data == nullptr || Size < 14 + 12) Refuse("Too Short Data");
  if (Le16(Data) != 0x4D42) Refuse("Not a BMP Image");
  const uint32_t headerSize = Le32(Data + 14);
  int64_t width = 0;
  int64_t height = 0;
  if (headerSize == 12) {
    width = Le16(Data + 18);
    height = Le16(Data + 20);
  } else if (headerSize >= 40) {
    if (Size < 14 + 40) Refuse("Too Short Data");
    width = static_cast<int32_t>(Le32(Data + 18));
    height = static_cast<int32_t>(Le32(Data + 22));
  } else {
    Refuse("Invalid Bitmap Header Size");
  }
  if (width < 0) width = -width;
  if (height < 0) height = -height;
  if (width * height > kMaxCopyDataPixels) Refuse("Too Many Pixels");
}

std::unique_ptr<TBitmap> LoadTransferredPicture(const uint8_t* Data, size_t Size) {
  CheckTransferImage(Data, Size);
  if (Size > kMaxCopyDataBytes) Refuse("Too Much Data");
  // The stream reads the bytes where they are; nothing writes through it.
  TShiftedMemoryStream stream(nullptr, 0, const_cast<uint8_t*>(Data), static_cast<int32_t>(Size));
  TBigBitmap big;
  big.LoadFromStream(stream);
  if (big.Empty()) Refuse("Empty Picture");
  auto picture = std::make_unique<TBitmap>();
  picture->Assign(&big);
  return picture;
}
