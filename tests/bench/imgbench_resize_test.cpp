// imgbench resize: every kernel the peer jobs name runs and writes a picture
// of the asked size; a kernel or size it does not take fails cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/imgbench_commands.h"
#include "platform/graphics.h"

namespace {

namespace fs = std::filesystem;

class ImgbenchResizeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrently running test binaries apart.
    Dir = fs::temp_directory_path() / ("imgbench_resize_" + std::to_string(getpid()));
    fs::create_directories(Dir);
    TBitmap Source;
    Source.SetPixelFormat(pf24bit);
    Source.SetSize(9, 6);
    // The source is 9 pixels wide at 3 bytes a pixel, so each scan line holds 27 bytes; X counts
    // bytes, not pixels, and X * 9 + Y * 40 wraps in uint8_t (26 * 9 + 5 * 40 = 434 becomes 178),
    // giving the bytes varied values.
    for (int32_t Y = 0; Y < 6; ++Y)
      for (int32_t X = 0; X < 27; ++X) Source.ScanLine(Y)[X] = static_cast<uint8_t>(X * 9 + Y * 40);
    Source.SaveToFile((Dir / "in.bmp").string());
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
};

TEST_F(ImgbenchResizeCommand, EveryKernelWritesAPictureOfTheAskedSize) {
  // Each kernel is tried shrinking the 9 x 6 source to 4 x 3 and enlarging it to 20 x 13; both
  // sizes write the same file for a kernel, so the second run overwrites the first.
  for (const char* Kernel : {"lanczos", "cubic", "bilinear", "area"})
    for (auto [W, H] : {std::pair{4, 3}, std::pair{20, 13}}) {
      const std::string Out = (Dir / (std::string(Kernel) + ".bmp")).string();
      std::ostringstream Err;
      ASSERT_EQ(ImgbenchRun({"resize", Kernel, (Dir / "in.bmp").string(), Out, std::to_string(W), std::to_string(H)}, Err),
                ImgbenchOk)
          << Kernel << ": " << Err.str();
      TBitmap Result;
      Result.LoadFromFile(Out);
      EXPECT_EQ(Result.Width(), W) << Kernel;
      EXPECT_EQ(Result.Height(), H) << Kernel;
      EXPECT_EQ(Result.PixelFormat(), pf24bit) << Kernel;
    }
}

TEST_F(ImgbenchResizeCommand, AnUnknownKernelOrASizeBelowOneFails) {
  const std::vector<std::vector<std::string>> Cases = {
      {"resize", "nearest", (Dir / "in.bmp").string(), (Dir / "o.bmp").string(), "4", "4"},
      {"resize", "cubic", (Dir / "in.bmp").string(), (Dir / "o.bmp").string(), "0", "4"},
      {"resize", "area", (Dir / "in.bmp").string(), (Dir / "o.bmp").string(), "4", "-1"},
  };
  for (const auto& Args : Cases) {
    std::ostringstream Err;
    EXPECT_EQ(ImgbenchRun(Args, Err), ImgbenchFailed) << Args[1] << " " << Args[4] << "x" << Args[5];
    EXPECT_FALSE(Err.str().empty());
    // All cases share o.bmp, so a file left behind by one case also fails the checks of every case
    // after it.
    EXPECT_FALSE(fs::exists(Dir / "o.bmp"));
  }
}

}  // namespace
