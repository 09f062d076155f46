// Transferred pictures: the message framing, and the checks on the bytes of
// another program before and while its picture is read.
#include "editor/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/streams.h"
#include "tests/common/pixels.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An 8-bit picture with a grey table, pixel (x, y) = 10 x + y, as a BMP file.
Bytes Bmp8(int32_t W, int32_t H) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(10 * x + y);
  TMemoryStream s;
  // The stream receives a whole BMP file, file header included, so the bytes begin with 'B', 'M'
  // and the info header starts at offset 14.
  b.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// Overwrites the four bytes at offset At with V's bytes as they lie in memory; B must already hold
// At + 4 bytes. The tests use it for the framing's byte count at offset 4 and for the BMP header
// fields at 14, 18 and 22.
void Put32At(Bytes& B, size_t At, uint32_t V) { std::memcpy(B.data() + At, &V, 4); }

TEST(Transfer, MessagesArriveInAnyPieces) {
  const Bytes body = {'B', 'M', 3, 4, 5, 6, 7};
  // The framing puts 8 bytes before the body, with the byte count at offset 4, so this 7-byte body
  // gives 15 bytes.
  const Bytes framed = FrameCopyData(0x1234, body.data(), static_cast<uint32_t>(body.size()));
  ASSERT_EQ(framed.size(), 8 + body.size());
  // Pieces of 3 split the 8-byte framing across feeds, 8 delivers exactly the framing and then the
  // body, and the last size sends everything in one call.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{8}, framed.size()}) {
    SCOPED_TRACE(piece);
    TCopyDataReader reader;
    size_t at = 0;
    while (at < framed.size()) {
      // This clamps the last piece; with 15 bytes and pieces of 8, the second feed passes 7.
      const size_t n = std::min(piece, framed.size() - at);
      EXPECT_EQ(reader.Feed(framed.data() + at, n), n);
      at += n;
      if (at < framed.size()) {
        EXPECT_NE(reader.State(), TCopyDataReader::csDone);
      }
    }
    EXPECT_EQ(reader.State(), TCopyDataReader::csDone);
    EXPECT_EQ(reader.DwData(), 0x1234u);
    EXPECT_EQ(reader.Data(), body);
  }
  // Bytes after the message are not taken; an empty message is complete at once.
  TCopyDataReader reader;
  Bytes more = framed;
  more.push_back(99);
  // Feed returns the bytes it consumed: 15 of the 16, with the trailing 99 left to the caller.
  EXPECT_EQ(reader.Feed(more.data(), more.size()), framed.size());
  const Bytes empty = FrameCopyData(0, nullptr, 0);
  TCopyDataReader none;
  none.Feed(empty.data(), empty.size());
  EXPECT_EQ(none.State(), TCopyDataReader::csDone);
  EXPECT_TRUE(none.Data().empty());
}

TEST(Transfer, AByteCountOverTheLimitIsRefusedBeforeAnyDataIsKept) {
  Bytes header = FrameCopyData(0, nullptr, 0);
  Put32At(header, 4, kMaxCopyDataBytes + 1);
  header.resize(header.size() + 100, 7);
  TCopyDataReader reader;
  // Only the 8 framing bytes are consumed and the 100 trailing bytes are ignored; a capacity of 0
  // shows nothing was allocated for the refused count.
  EXPECT_EQ(reader.Feed(header.data(), header.size()), 8u);
  EXPECT_EQ(reader.State(), TCopyDataReader::csRefused);
  EXPECT_EQ(reader.Error(), "HandleCopyData: Too Much Data");
  EXPECT_TRUE(reader.Data().empty());
  EXPECT_EQ(reader.Data().capacity(), 0u);
  // The limit itself is taken.
  Put32At(header, 4, kMaxCopyDataBytes);
  TCopyDataReader atLimit;
  atLimit.Feed(header.data(), 8);
  EXPECT_EQ(atLimit.State(), TCopyDataReader::csBody);
}

TEST(Transfer, TheBufferGrowsWithTheBytesReceivedAndNeverPastTheCount) {
  // An announcement of 1 GiB with its first bytes holds one small buffer.
  Bytes header = FrameCopyData(0, nullptr, 0);
  Put32At(header, 4, kMaxCopyDataBytes);
  header.push_back('B');
  header.push_back('M');
  TCopyDataReader huge;
  huge.Feed(header.data(), header.size());
  EXPECT_EQ(huge.State(), TCopyDataReader::csBody);
  // Only 2 body bytes have arrived, yet the first buffer is already 64 KiB.
  EXPECT_EQ(huge.Held(), size_t{64} << 10);
  const Bytes piece(50 << 10, 7);
  // This adds 8 x 50 KiB = 409600 bytes, 409602 with 'BM'. The buffer doubles 64 to 128 to 256 to
  // 512 KiB, since 256 KiB = 262144 is too small.
  for (int i = 0; i < 8; ++i) huge.Feed(piece.data(), piece.size());
  EXPECT_EQ(huge.Data().size(), 2 + 8 * piece.size());
  EXPECT_EQ(huge.Held(), size_t{512} << 10);  // doubled as the bytes came
  huge.Release();
  EXPECT_EQ(huge.Held(), 0u);

  // A message of 100 KiB and a little holds its count and no more, in
  // whatever pieces it comes.
  Bytes body(100 * 1024 + 10, 9);
  body[0] = 'B';
  body[1] = 'M';
  const Bytes framed = FrameCopyData(1, body.data(), static_cast<uint32_t>(body.size()));
  // A piece of 70000 splits the 102418-byte message in two. Doubling from 64 KiB would reach 128
  // KiB, so staying at or below 102410 shows growth is capped at the announced count.
  for (size_t pieceSize : {size_t{1000}, size_t{70000}, framed.size()}) {
    SCOPED_TRACE(pieceSize);
    TCopyDataReader reader;
    for (size_t at = 0; at < framed.size(); at += pieceSize) {
      reader.Feed(framed.data() + at, std::min(pieceSize, framed.size() - at));
      EXPECT_LE(reader.Held(), body.size());
    }
    ASSERT_EQ(reader.State(), TCopyDataReader::csDone);
    EXPECT_EQ(reader.Data(), body);
    EXPECT_EQ(reader.Held(), body.size());
  }
}

TEST(Transfer, AMessageIsRefusedAsSoonAsItsBytesShowItIsNoPictureOrTooMuchToHold) {
  struct Case {
    const char* name;
    Bytes body;        // the first bytes of a message announcing 1 MiB
    size_t maxHeld;    // what the buffer may take
    const char* error;  // empty: still being received
  };
  const Case cases[] = {
      {"BM", {'B', 'M'}, SIZE_MAX, ""},
      {"B alone", {'B'}, SIZE_MAX, ""},
      {"first byte", {'X'}, SIZE_MAX, "HandleCopyData: Not a BMP Image"},
      {"second byte", {'B', 'X', 0, 0}, SIZE_MAX, "HandleCopyData: Not a BMP Image"},
      {"a BMP file's bytes without the framing", {0, 0, 0, 0, 54, 0}, SIZE_MAX, "HandleCopyData: Not a BMP Image"},
      {"no room for the first buffer", {'B', 'M'}, (64 << 10) - 1, "HandleCopyData: Too Much Data Held"},
      {"room for the first buffer", {'B', 'M'}, 64 << 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes message = FrameCopyData(0, nullptr, 0);
    // Every case announces 1 << 20 bytes but supplies only its own few, so a reader that accepts
    // them stays in csBody.
    Put32At(message, 4, 1 << 20);
    message.insert(message.end(), c.body.begin(), c.body.end());
    TCopyDataReader reader;
    // The third argument caps what the buffer may hold; 64 KiB - 1 cannot take the first 64 KiB
    // buffer and is refused.
    reader.Feed(message.data(), message.size(), c.maxHeld);
    EXPECT_EQ(reader.Error(), c.error);
    // A non-empty expected error marks a case that must end refused with its buffer released.
    if (*c.error) {
      EXPECT_EQ(reader.State(), TCopyDataReader::csRefused);
      EXPECT_EQ(reader.Held(), 0u);
    } else {
      EXPECT_EQ(reader.State(), TCopyDataReader::csBody);
    }
  }
}

TEST(Transfer, An8BitImageBecomesABitmapOfTheSameSizeAndPixels) {
  const Bytes file = Bmp8(9, 5);
  const std::unique_ptr<TBitmap> picture = LoadTransferredPicture(file.data(), file.size());
  ASSERT_EQ(picture->Width(), 9);
  ASSERT_EQ(picture->Height(), 5);
  // After conversion to 24 bits each grey entry becomes three bytes per pixel, so pixel 8 starts
  // at byte 24.
  picture->SetPixelFormat(pf24bit);
  EXPECT_EQ(picture->ScanLine(4)[3 * 8], 84);  // grey 10 x 8 + 4
  EXPECT_EQ(picture->ScanLine(0)[0], 0);
}

TEST(Transfer, HostileBytesAreRefusedWithTheirReason) {
  const Bytes good = Bmp8(9, 5);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
    const char* message;
  };
  // Offsets follow the BMP info header: 14 holds its size (40 expected), 18 the width, 22 the
  // height (negative for top-down, counted by magnitude), 28 the bit count. The 9-pixel 8-bit rows
  // pad to 12 bytes, so 5 rows need 60 bytes and a height of 500 needs 6000.
  const Case cases[] = {
      {"nothing", [](Bytes& b) { b.clear(); }, "HandleCopyData: Too Short Data"},
      {"a file header alone", [](Bytes& b) { b.resize(20); }, "HandleCopyData: Too Short Data"},
      {"info header cut", [](Bytes& b) { b.resize(40); }, "HandleCopyData: Too Short Data"},
      {"not BM", [](Bytes& b) { b[0] = 'X'; }, "HandleCopyData: Not a BMP Image"},
      {"header size 20", [](Bytes& b) { Put32At(b, 14, 20); }, "HandleCopyData: Invalid Bitmap Header Size"},
      {"2^28 + 1 pixels", [](Bytes& b) { Put32At(b, 18, 16385); Put32At(b, 22, 16384); }, "HandleCopyData: Too Many Pixels"},
      {"top-down with too many pixels",
       [](Bytes& b) { Put32At(b, 18, 1u << 20); Put32At(b, 22, static_cast<uint32_t>(-(1 << 20))); },
       "HandleCopyData: Too Many Pixels"},
      {"no pixels", [](Bytes& b) { Put32At(b, 18, 0); }, "HandleCopyData: Empty Picture"},
      // The reader's own checks: every row must be in the bytes.
      {"rows cut", [](Bytes& b) { b.erase(b.end() - 3, b.end()); }, "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"taller than its rows", [](Bytes& b) { Put32At(b, 22, 500); }, "LoadDIBFromStream: Invalid Pixel Data Size"},
      {"bit count 7", [](Bytes& b) { b[28] = 7; }, "LoadDIBFromStream: Invalid BitCout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils its own copy, so cases do not affect each other.
    Bytes bytes = good;
    c.spoil(bytes);
    try {
      // Each case must throw; a normal return is reported as a failure.
      LoadTransferredPicture(bytes.data(), bytes.size());
      ADD_FAILURE() << "accepted";
    } catch (const Exception& E) {
      EXPECT_EQ(std::string(E.what()), c.message);
    }
  }
}

}  // namespace
