// imgbench's sub-command table: exit codes the peer script relies on, and a
// copy that keeps a 24-bit picture's pixels, rows and padding intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/imgbench_commands.h"

namespace {

namespace fs = std::filesystem;

void Put16(std::vector<uint8_t>& B, uint32_t V) {
  B.push_back(static_cast<uint8_t>(V));
  B.push_back(static_cast<uint8_t>(V >> 8));
}
void Put32(std::vector<uint8_t>& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}
uint32_t Get32(const std::vector<uint8_t>& B, size_t At) {
  return B[At] | B[At + 1] << 8 | B[At + 2] << 16 | static_cast<uint32_t>(B[At + 3]) << 24;
}

// The pixel (X, Y), Y = 0 the top row, as blue, green, red: distinct in every
// channel so a swapped channel, row or column shows.
uint8_t Channel(int32_t X, int32_t Y, int32_t C) { return static_cast<uint8_t>(X * 37 + Y * 101 + C * 53 + 1); }

// A bottom-up 24-bit BMP file image with rows padded to 4 bytes (the pad
// bytes 0xEE, which no reader should take for pixels).
std::vector<uint8_t> MakeBmp24(int32_t W, int32_t H) {
  const uint32_t Row = (static_cast<uint32_t>(W) * 3 + 3) / 4 * 4;
  const uint32_t Pixels = Row * static_cast<uint32_t>(H);
  std::vector<uint8_t> B;
  B.push_back('B');
  B.push_back('M');
  Put32(B, 54 + Pixels);
  Put32(B, 0);
  Put32(B, 54);
  Put32(B, 40);
  Put32(B, static_cast<uint32_t>(W));
  Put32(B, static_cast<uint32_t>(H));
  Put16(B, 1);
  Put16(B, 24);
  Put32(B, 0);  // BI_RGB
  Put32(B, Pixels);
  Put32(B, 2835);
  Put32(B, 2835);
  Put32(B, 0);
  Put32(B, 0);
  for (int32_t FileRow = 0; FileRow < H; ++FileRow) {
    const int32_t Y = H - 1 - FileRow;
    for (int32_t X = 0; X < W; ++X)
      for (int32_t C = 0; C < 3; ++C) B.push_back(Channel(X, Y, C));
    for (uint32_t P = static_cast<uint32_t>(W) * 3; P < Row; ++P) B.push_back(0xEE);
  }
  return B;
}

std::vector<uint8_t> ReadFile(const fs::path& Path) {
  std::ifstream F(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream F(Path, std::ios::binary);
  F.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

class ImgbenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("imgbench_test_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  int Run(const std::vector<std::string>& Args) {
    Err.str("");
    return ImgbenchRun(Args, Err);
  }

  fs::path Dir;
  std::ostringstream Err;
};

TEST_F(ImgbenchTest, ExitCodesFollowThePeerProtocol) {
  struct Case {
    std::vector<std::string> Args;
    int Expected;
  };
  const Case Cases[] = {
      {{}, ImgbenchUsage},
      {{"nonsense"}, ImgbenchUsage},
      {{"copy"}, ImgbenchUsage},
      {{"copy", "in.bmp"}, ImgbenchUsage},
      {{"copy", "in.bmp", "out.bmp", "extra"}, ImgbenchUsage},
  };
  for (const Case& C : Cases) {
    std::string Joined;
    for (const std::string& A : C.Args) Joined += A + " ";
    EXPECT_EQ(Run(C.Args), C.Expected) << "args: " << Joined;
    EXPECT_FALSE(Err.str().empty()) << "args: " << Joined;
  }
}

// Every job line of the peer adapter has the argument count its sub-command
// takes: with an input that does not exist, an offered job fails (1) and one
// not offered yet answers 64; neither is a usage error.
TEST_F(ImgbenchTest, AdapterJobLinesMatchTheSubCommands) {
  const std::string Missing = (Dir / "missing.bmp").string(), Out = (Dir / "out.bmp").string();
  const std::vector<std::vector<std::string>> Jobs = {
      {"decode", Missing},
      {"resize", "lanczos", Missing, Out, "1500", "1000"},
      {"resize", "cubic", Missing, Out, "1500", "1000"},
      {"resize", "bilinear", Missing, Out, "1500", "1000"},
      {"resize", "area", Missing, Out, "1500", "1000"},
      {"median", Missing, Out},
      {"gaussian", Missing, Out, "2"},
      {"unsharp", Missing, Out},
      {"dither", Missing, Out},
      {"rotate", Missing, Out, "13"},
      {"oil", Missing, Out, "3"},
      {"fit", Missing, Out, "1920", "1080"},
  };
  for (const auto& Args : Jobs) {
    const int Code = Run(Args);
    EXPECT_TRUE(Code == ImgbenchFailed || Code == ImgbenchNotOffered) << Args[0] << " gave " << Code;
    EXPECT_FALSE(fs::exists(Out)) << Args[0];
  }
}

TEST_F(ImgbenchTest, CopyKeepsEveryPixelOfA24BitPicture) {
  // Widths 1, 2 and 5 need 1, 2 and 1 pad bytes a row; 4 needs none.
  const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {2, 3}, {4, 2}, {5, 3}};
  for (auto [W, H] : Sizes) {
    SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
    const fs::path In = Dir / "in.bmp", Out = Dir / "out.bmp";
    WriteFile(In, MakeBmp24(W, H));
    ASSERT_EQ(Run({"copy", In.string(), Out.string()}), ImgbenchOk) << Err.str();

    const std::vector<uint8_t> B = ReadFile(Out);
    ASSERT_GE(B.size(), 54u);
    ASSERT_EQ(B[0], 'B');
    ASSERT_EQ(B[1], 'M');
    EXPECT_EQ(static_cast<int32_t>(Get32(B, 18)), W);
    const int32_t FileHeight = static_cast<int32_t>(Get32(B, 22));
    ASSERT_EQ(FileHeight < 0 ? -FileHeight : FileHeight, H);
    EXPECT_EQ(B[28] | B[29] << 8, 24) << "bits a pixel";
    EXPECT_EQ(Get32(B, 30), 0u) << "uncompressed";
    const size_t Offset = Get32(B, 10);
    const size_t Row = (static_cast<size_t>(W) * 3 + 3) / 4 * 4;
    ASSERT_GE(B.size(), Offset + Row * static_cast<size_t>(H));
    for (int32_t Y = 0; Y < H; ++Y) {
      const size_t FileRow = FileHeight < 0 ? static_cast<size_t>(Y) : static_cast<size_t>(H - 1 - Y);
      for (int32_t X = 0; X < W; ++X)
        for (int32_t C = 0; C < 3; ++C)
          ASSERT_EQ(B[Offset + FileRow * Row + static_cast<size_t>(X) * 3 + static_cast<size_t>(C)], Channel(X, Y, C))
              << "pixel " << X << "," << Y << " channel " << C;
    }
  }
}

TEST_F(ImgbenchTest, CopyReportsUnreadableInputAndWritesNothing) {
  std::vector<uint8_t> Truncated = MakeBmp24(8, 8);
  Truncated.resize(54 + 10);  // headers announce 8 rows, 10 bytes follow
  WriteFile(Dir / "short.bmp", Truncated);
  WriteFile(Dir / "text.bmp", {'h', 'e', 'l', 'l', 'o'});
  for (const char* Name : {"missing.bmp", "short.bmp", "text.bmp"}) {
    SCOPED_TRACE(Name);
    const fs::path Out = Dir / "out.bmp";
    EXPECT_EQ(Run({"copy", (Dir / Name).string(), Out.string()}), ImgbenchFailed);
    EXPECT_NE(Err.str().find("imgbench copy: "), std::string::npos) << Err.str();
    EXPECT_FALSE(fs::exists(Out));
  }
}

// decode goes through the picture-format registry: a picture decodes, bytes
// of no known format are an error, not an empty success.
TEST_F(ImgbenchTest, DecodeReadsAPictureAndRefusesOtherBytes) {
  const fs::path Good = Dir / "page.bmp", Bad = Dir / "page.jpg";
  WriteFile(Good, MakeBmp24(5, 3));
  WriteFile(Bad, std::vector<uint8_t>(64, 0x5A));
  EXPECT_EQ(Run({"decode", Good.string()}), ImgbenchOk) << Err.str();
  EXPECT_EQ(Run({"decode", Bad.string()}), ImgbenchFailed);
}

}  // namespace
