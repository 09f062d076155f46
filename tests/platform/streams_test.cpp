// Streams: exact transfers and their errors, the memory stream's position
// and size rules, the file stream over real files, copying between streams.
#include "platform/streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>
#include <numeric>

#include "platform/errors.h"

namespace {

// Byte i is (i * 7 + 3) mod 256, so the first bytes are 3, 10, 17, 24, and a misplaced or missing
// byte shows up as a mismatch against the same call.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// Fills a fresh stream through WriteBuffer and then rewinds to 0, so reads start at the first
// byte; a test that wants to append must seek to the end itself.
TMemoryStream MemoryWith(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

// Hands out at most Chunk bytes per call and takes at most Capacity bytes
// in all: a stream whose transfers come in pieces and which fills up.
class PieceStream : public TStream {
 public:
  // data_ is what reads hand out and written_ collects what writes take; chunk caps each call and
  // capacity caps the total written, so a capacity of 0 makes every write take nothing.
  PieceStream(std::vector<uint8_t> data, int32_t chunk, int32_t capacity)
      : data_(std::move(data)), chunk_(chunk), capacity_(capacity) {}
  int32_t Read(void* buffer, int32_t count) override {
    // With 100 bytes, chunk 3 and pos_ at 99, n = min(count, 3, 1) = 1; at or past the end the
    // last term is zero or negative and the call returns 0.
    const int32_t n = std::min({count, chunk_, static_cast<int32_t>(data_.size()) - pos_});
    if (n <= 0) return 0;
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int32_t Write(const void* buffer, int32_t count) override {
    // The room left is capacity_ less what was already taken: with capacity 5, an 8-byte
    // WriteBuffer gets 5 bytes and then 0.
    const int32_t n = std::min({count, chunk_, capacity_ - static_cast<int32_t>(written_.size())});
    if (n <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    written_.insert(written_.end(), p, p + n);
    return n;
  }
  // Origins other than the three leave pos_ as it was; nothing bounds pos_, and a position past
  // the data makes Read return 0.
  int32_t Seek(int32_t offset, uint16_t origin) override {
    if (origin == soFromBeginning) pos_ = offset;
    if (origin == soFromCurrent) pos_ += offset;
    if (origin == soFromEnd) pos_ = static_cast<int32_t>(data_.size()) + offset;
    return pos_;
  }
  // Public so tests can compare it directly with what they wrote.
  std::vector<uint8_t> written_;

 private:
  std::vector<uint8_t> data_;
  int32_t chunk_, capacity_;
  int32_t pos_ = 0;
};

// ---- exact transfers ----

TEST(StreamBuffers, ShortOrNegativeReadRaisesReadError) {
  TMemoryStream s = MemoryWith(Pattern(10));
  uint8_t buf[16];
  EXPECT_THROW(s.ReadBuffer(buf, 11), EReadError);
  // The failed read may have moved the position, so the next case starts again from 0.
  s.SetPosition(0);
  EXPECT_THROW(s.ReadBuffer(buf, -1), EReadError);
  s.SetPosition(10);
  // A zero count at the end succeeds: only falling short of the request is an error.
  EXPECT_NO_THROW(s.ReadBuffer(buf, 0));
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
  // The same failing read is repeated only to check the exception's text.
  try {
    s.ReadBuffer(buf, 1);
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(StreamBuffers, ShortOrNegativeWriteRaisesWriteError) {
  // Capacity 5 against an 8-byte request: 5 bytes go in, the next call takes none, and the
  // shortfall throws.
  PieceStream full({}, 100, 5);
  const auto data = Pattern(8);
  EXPECT_THROW(full.WriteBuffer(data.data(), 8), EWriteError);
  // A fresh stream, so the later 5-byte write proves the negative count took none of the capacity.
  PieceStream other({}, 100, 5);
  EXPECT_THROW(other.WriteBuffer(data.data(), -3), EWriteError);
  EXPECT_NO_THROW(other.WriteBuffer(data.data(), 5));
}

TEST(StreamBuffers, TransfersInPiecesStillComplete) {
  const auto data = Pattern(100);
  // Chunk 3 hands out 100 bytes in 34 calls (33 of 3, then 1), so ReadBuffer must keep calling
  // until the count is met; chunk 7 does the same for the write in 15 calls.
  PieceStream in(data, 3, 0);
  std::vector<uint8_t> got(100);
  in.ReadBuffer(got.data(), 100);
  EXPECT_EQ(got, data);
  PieceStream out({}, 7, 1000);
  out.WriteBuffer(data.data(), 100);
  EXPECT_EQ(out.written_, data);
}

// PieceStream overrides neither Size nor SetSize, so these are the base stream's: Size still
// reports 40 with the position back at 13, and SetSize raises EStreamError.
TEST(StreamBuffers, BaseSizeKeepsThePositionAndBaseSetSizeRaises) {
  PieceStream s(Pattern(40), 100, 0);
  s.Seek(13, soFromBeginning);
  EXPECT_EQ(s.Size(), 40);
  EXPECT_EQ(s.Position(), 13);
  EXPECT_THROW(s.SetSize(10), EStreamError);
}

// ---- memory stream ----

TEST(MemoryStream, ReadsReturnWhatIsLeftAndNothingOutsideTheData) {
  TMemoryStream s = MemoryWith(Pattern(10));
  uint8_t buf[20] = {};
  s.SetPosition(6);
  // From position 6 of 10, a request for 20 gets the 4 bytes left and stops the position at the
  // end.
  EXPECT_EQ(s.Read(buf, 20), 4);
  EXPECT_EQ(buf[0], Pattern(10)[6]);
  EXPECT_EQ(s.Position(), 10);
  // Each case is at or past the end, before the start (down to INT32_MIN) or a count of zero or
  // less: each reads nothing and leaves the position where SetPosition put it, so SetPosition
  // accepts positions outside the data.
  const struct {
    int32_t position, count;
  } nothing[] = {{10, 5}, {15, 5}, {-1, 5}, {INT32_MIN, 5}, {0, -1}, {0, 0}};
  for (const auto& c : nothing) {
    s.SetPosition(c.position);
    EXPECT_EQ(s.Read(buf, c.count), 0) << "position " << c.position << " count " << c.count;
    EXPECT_EQ(s.Position(), c.position);
  }
}

TEST(MemoryStream, SeekOrigins) {
  TMemoryStream s = MemoryWith(Pattern(10));
  // From position 4 in 10 bytes: soFromEnd -3 gives 7 and +5 gives 15 (past the end is allowed),
  // soFromCurrent -9 gives -5, origin 7 leaves 4, and INT32_MAX + 10 is held at INT32_MAX rather
  // than wrapping negative.
  const struct {
    int32_t start, offset;
    uint16_t origin;
    int32_t expected;
  } cases[] = {
      {4, 3, soFromBeginning, 3}, {4, 3, soFromCurrent, 7},   {4, -3, soFromEnd, 7},
      {4, 5, soFromEnd, 15},      {4, -9, soFromCurrent, -5}, {4, 1, 7, 4},  // unknown origin: stays
      {INT32_MAX, 10, soFromCurrent, INT32_MAX},                            // held at the 32-bit limit
  };
  for (const auto& c : cases) {
    s.SetPosition(c.start);
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.start << " " << c.offset << " " << c.origin;
    EXPECT_EQ(s.Position(), c.expected);
  }
}

TEST(MemoryStream, WritePastTheEndFillsTheGapWithZeros) {
  TMemoryStream s = MemoryWith(Pattern(4));
  // 4 bytes past the end of a 4-byte stream is position 8, so the 2-byte write makes the size 10
  // with bytes 4 to 7 zero.
  s.Seek(4, soFromEnd);
  const uint8_t tail[2] = {0xAA, 0xBB};
  EXPECT_EQ(s.Write(tail, 2), 2);
  ASSERT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 10);
  const uint8_t expected[10] = {3, 10, 17, 24, 0, 0, 0, 0, 0xAA, 0xBB};
  EXPECT_EQ(std::memcmp(s.Memory(), expected, 10), 0);
  // Overwriting inside keeps the size.
  s.SetPosition(1);
  // Writing at 1 replaces bytes 1 and 2, so byte 2 becomes 0xBB.
  EXPECT_EQ(s.Write(tail, 2), 2);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Memory()[2], 0xBB);
}

// A stream cut short keeps its block: what lay beyond the cut must read as
// zero when the stream grows again, by a seek and write or by SetSize, for
// small blocks and for mapped ones.
TEST(MemoryStream, RegrowingAfterACutShowsZerosNotOldContent) {
  // 3 << 20 is 3,145,728 bytes, against 16 for the small case.
  for (int32_t size : {16, 3 << 20}) {
    SCOPED_TRACE(size);
    TMemoryStream s;
    const std::vector<uint8_t> full(static_cast<size_t>(size), 0x5A);
    s.WriteBuffer(full.data(), size);
    // After the cut byte 3 still holds 0x5A, but bytes 4 up to size - 3 held 0x5A before the cut
    // and must come back as zero when the write at size - 2 regrows the stream.
    s.SetSize(4);
    s.SetPosition(size - 2);
    const uint8_t tail[2] = {1, 2};
    s.WriteBuffer(tail, 2);
    ASSERT_EQ(s.Size(), size);
    EXPECT_EQ(s.Memory()[3], 0x5A);
    for (int32_t i = 4; i < size - 2; ++i) ASSERT_EQ(s.Memory()[i], 0) << i;
    EXPECT_EQ(s.Memory()[size - 1], 2);
    // A second cut to 2 and a regrow through SetSize alone must clear byte 3 and the tail written
    // above as well.
    s.SetSize(2);
    s.SetSize(size);
    for (int32_t i = 2; i < size; ++i) ASSERT_EQ(s.Memory()[i], 0) << i;
  }
}

TEST(MemoryStream, WritesThatCannotLandWriteNothing) {
  TMemoryStream s = MemoryWith(Pattern(4));
  const uint8_t b[4] = {1, 2, 3, 4};
  s.SetPosition(-2);
  EXPECT_EQ(s.Write(b, 4), 0);
  s.SetPosition(0);
  EXPECT_EQ(s.Write(b, -4), 0);
  // The end would pass 2^31 - 1: refused before anything is allocated.
  s.SetPosition(INT32_MAX - 2);
  // The same request gives 0 through Write and EWriteError through WriteBuffer, and the size stays
  // 4 after both.
  EXPECT_EQ(s.Write(b, 4), 0);
  EXPECT_THROW(s.WriteBuffer(b, 4), EWriteError);
  EXPECT_EQ(s.Size(), 4);
}

TEST(MemoryStream, SetSizeKeepsContentAndPullsThePositionBack) {
  TMemoryStream s = MemoryWith(Pattern(10));
  s.SetPosition(8);
  // Cutting to 5 pulls position 8 back to the new end 5; growing to 8 later keeps position 2 and
  // adds zero bytes 5 to 7.
  s.SetSize(5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(std::memcmp(s.Memory(), Pattern(5).data(), 5), 0);
  s.SetPosition(2);
  s.SetSize(8);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Memory()[4], Pattern(5)[4]);
  EXPECT_EQ(s.Memory()[7], 0);
  // A negative size raises; Clear empties the stream and rewinds it.
  EXPECT_THROW(s.SetSize(-1), EStreamError);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

// Reports more bytes than it holds, so a load from it runs short.
class OverstatedStream : public TMemoryStream {
 public:
  // LoadFromStream takes the count it reads from the virtual Size, so 10 bytes more than are held
  // make its read fall short.
  int32_t Size() override { return TMemoryStream::Size() + 10; }
};

TEST(MemoryStream, LoadFromStreamReplacesAllOrNothing) {
  TMemoryStream source = MemoryWith(Pattern(300));
  source.SetPosition(123);
  TMemoryStream s = MemoryWith(Pattern(5));
  s.SetPosition(3);
  // The source's position 123 is ignored: the whole source is taken from its start, and the target
  // ends at position 0 with size 300.
  s.LoadFromStream(source);
  EXPECT_EQ(s.Size(), 300);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(std::memcmp(s.Memory(), Pattern(300).data(), 300), 0);

  OverstatedStream bad;
  bad.WriteBuffer(Pattern(20).data(), 20);
  // bad holds 20 bytes but reports 30.
  EXPECT_THROW(s.LoadFromStream(bad), EReadError);
  EXPECT_EQ(s.Size(), 300) << "a failed load keeps the old content";
}

// ---- copying ----

TEST(CopyFrom, CountZeroCopiesAllOfTheSourceFromItsStart) {
  // Larger than one copy buffer, so the copy runs in several blocks.
  const auto data = Pattern(200000);
  TMemoryStream source = MemoryWith(data);
  source.SetPosition(5000);
  TMemoryStream target = MemoryWith(Pattern(3));
  target.Seek(0, soFromEnd);
  // With count 0 the source's position 5000 is ignored and all 200000 bytes are copied; the return
  // value is the number copied, and they land after the target's 3 bytes because the target was
  // moved to its end.
  EXPECT_EQ(target.CopyFrom(source, 0), 200000);
  ASSERT_EQ(target.Size(), 200003);
  EXPECT_EQ(std::memcmp(target.Memory() + 3, data.data(), data.size()), 0);
}

TEST(CopyFrom, CountCopiesFromTheSourcePosition) {
  TMemoryStream source = MemoryWith(Pattern(50));
  source.SetPosition(10);
  TMemoryStream target;
  // Bytes 10 to 29 are copied and the source is left at 30.
  EXPECT_EQ(target.CopyFrom(source, 20), 20);
  EXPECT_EQ(source.Position(), 30);
  EXPECT_EQ(std::memcmp(target.Memory(), Pattern(50).data() + 10, 20), 0);
}

TEST(CopyFrom, ShortSourceRaisesReadError) {
  TMemoryStream source = MemoryWith(Pattern(50));
  source.SetPosition(40);
  TMemoryStream target;
  // Only 10 bytes remain after position 40; a negative count also raises, unlike 0, which means
  // the whole source.
  EXPECT_THROW(target.CopyFrom(source, 20), EReadError);
  EXPECT_THROW(target.CopyFrom(source, -1), EReadError);
}

// ---- file stream ----

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "lm_streams_XXXXXX").string();
    // mkdtemp fills in the XXXXXX within templ's own buffer, so templ then names the new folder,
    // which TearDown removes with all it holds.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string PathOf(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(FileStreamTest, CreateWriteReopenRead) {
  const std::string path = PathOf("a.bin");
  const auto data = Pattern(70000);
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(f.Size(), 70000);
    EXPECT_EQ(f.Position(), 70000);
    // Reading back through the same handle.
    f.SetPosition(100);
    uint8_t b[3];
    f.ReadBuffer(b, 3);
    EXPECT_EQ(b[2], data[102]);
  }
  TFileStream f(path, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(f.FileName(), path);
  EXPECT_EQ(f.Size(), 70000);
  // 70000 - 10 = 69990.
  EXPECT_EQ(f.Seek(-10, soFromEnd), 69990);
  std::vector<uint8_t> got(70000);
  f.SetPosition(0);
  f.ReadBuffer(got.data(), 70000);
  EXPECT_EQ(got, data);
  uint8_t extra;
  // At the end Read reports 0 bytes, while ReadBuffer turns the same shortfall into EReadError.
  EXPECT_EQ(f.Read(&extra, 1), 0);
  EXPECT_THROW(f.ReadBuffer(&extra, 1), EReadError);
  // A read-only file takes no writes.
  EXPECT_EQ(f.Write(&extra, 1), 0);
  EXPECT_THROW(f.WriteBuffer(&extra, 1), EWriteError);
}

TEST_F(FileStreamTest, OpenModes) {
  const std::string path = PathOf("m.bin");
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer(Pattern(10).data(), 10);
  }
  {
    // Open for writing overwrites in place, keeping the rest.
    TFileStream f(path, fmOpenWrite | fmShareDenyNone);
    const uint8_t z[2] = {0, 0};
    f.WriteBuffer(z, 2);
    uint8_t b;
    EXPECT_EQ(f.Read(&b, 1), 0) << "write-only";
  }
  {
    // After reading 3 bytes the position is 3, so the write replaces bytes 3 to 5 and the size
    // stays 10.
    TFileStream f(path, fmOpenReadWrite);
    EXPECT_EQ(f.Size(), 10);
    uint8_t b[3];
    f.ReadBuffer(b, 3);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[2], Pattern(10)[2]);
    f.WriteBuffer(b, 3);
    EXPECT_EQ(f.Size(), 10);
  }
  {
    // Creating again empties the file.
    TFileStream f(path, fmCreate);
    EXPECT_EQ(f.Size(), 0);
  }
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(FileStreamTest, SeekBeyondEndThenWriteLeavesZeros) {
  const std::string path = PathOf("g.bin");
  TFileStream f(path, fmCreate);
  // A seek past the end of an empty file is allowed; the write there leaves bytes 0 to 4 zero.
  EXPECT_EQ(f.Seek(5, soFromBeginning), 5);
  const uint8_t b = 9;
  f.WriteBuffer(&b, 1);
  EXPECT_EQ(f.Size(), 6);
  f.SetPosition(0);
  uint8_t got[6];
  f.ReadBuffer(got, 6);
  const uint8_t expected[6] = {0, 0, 0, 0, 0, 9};
  EXPECT_EQ(std::memcmp(got, expected, 6), 0);
  // A refused seek returns -1 and leaves the position at 6, where the full read left it.
  EXPECT_EQ(f.Seek(-1, soFromBeginning), -1) << "before the start is refused";
  EXPECT_EQ(f.Position(), 6);
}

TEST_F(FileStreamTest, SetSizeCutsAndPullsThePositionBack) {
  const std::string path = PathOf("s.bin");
  TFileStream f(path, fmCreate);
  f.WriteBuffer(Pattern(20).data(), 20);
  // Cutting to 8 pulls position 20 back to 8; growing to 12 later keeps position 3 and the file on
  // disk grows too.
  f.SetSize(8);
  EXPECT_EQ(f.Size(), 8);
  EXPECT_EQ(f.Position(), 8);
  f.SetPosition(3);
  f.SetSize(12);
  EXPECT_EQ(f.Position(), 3);
  EXPECT_EQ(std::filesystem::file_size(path), 12u);
}

TEST_F(FileStreamTest, OpenFailuresNameTheFile) {
  const std::string missing = PathOf("missing.bin");
  const std::string noFolder = PathOf("no/such/folder.bin");
  // Each message quotes the name, says open or, for fmCreate, create, and ends with the system's
  // text for the error; a folder opened for reading fails with EISDIR.
  const struct {
    std::string name;
    uint16_t mode;
    std::string message;
  } cases[] = {
      {missing, fmOpenRead, "Cannot open file \"" + missing + "\". " + std::strerror(ENOENT)},
      {missing, fmOpenReadWrite, "Cannot open file \"" + missing + "\". " + std::strerror(ENOENT)},
      {noFolder, fmCreate, "Cannot create file \"" + noFolder + "\". " + std::strerror(ENOENT)},
      {dir_.string(), fmOpenRead, "Cannot open file \"" + dir_.string() + "\". " + std::strerror(EISDIR)},
  };
  for (const auto& c : cases) {
    try {
      TFileStream f(c.name, c.mode);
      // Reached only if the constructor did not throw.
      ADD_FAILURE() << "opened " << c.name;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST_F(FileStreamTest, MemoryStreamFileRoundTrip) {
  const std::string path = PathOf("r.bin");
  TMemoryStream s = MemoryWith(Pattern(1000));
  s.SaveToFile(path);
  TMemoryStream back;
  back.LoadFromFile(path);
  ASSERT_EQ(back.Size(), 1000);
  EXPECT_EQ(std::memcmp(back.Memory(), Pattern(1000).data(), 1000), 0);
  // The failed load from a missing file keeps the 1000 bytes already held.
  EXPECT_THROW(back.LoadFromFile(PathOf("none")), EFOpenError);
  EXPECT_EQ(back.Size(), 1000);
}

}  // namespace
