// Pixel storage: zero-filled blocks from the heap and from the kernel alike.
#include "platform/pixelbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

class PixelBufferSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(PixelBufferSizes, ZeroFilledCloneIndependentAndMovable) {
  const size_t n = GetParam();
  TPixelBuffer a(n);
  ASSERT_EQ(a.size(), n);
  EXPECT_TRUE(std::all_of(a.data(), a.data() + n, [](uint8_t b) { return b == 0; }));
  a.data()[0] = 7;
  a.data()[n - 1] = 9;
  TPixelBuffer b = a.Clone();
  b.data()[0] = 1;
  EXPECT_EQ(a.data()[0], 7);
  EXPECT_EQ(b.data()[n - 1], 9);
  TPixelBuffer c = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(c.data()[0], 7);
  c = std::move(b);
  EXPECT_EQ(c.data()[0], 1);
}

// Below, at and above the size from which blocks are mapped.
INSTANTIATE_TEST_SUITE_P(HeapAndMapped, PixelBufferSizes,
                         ::testing::Values(size_t{2}, size_t{4096}, size_t{1} << 20, (size_t{3} << 20) + 5));

TEST(PixelBuffer, LargeBlocksStartOnAHugePageBoundary) {
  for (size_t n : {size_t{1} << 20, (size_t{5} << 20) + 3, size_t{40} << 20}) {
    TPixelBuffer a(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % (uintptr_t{2} << 20), 0u) << n;
    a.data()[n - 1] = 1;  // the whole block is writable
  }
}

TEST(PixelBuffer, ALargeBlockLetGoOfComesBackClearedForTheNextOfItsSize) {
  ReleaseKeptBlocks();
  const size_t n = (size_t{6} << 20) + 11;
  const uint8_t* first = nullptr;
  {
    TPixelBuffer a(n);
    std::fill(a.data(), a.data() + n, uint8_t{0xAB});
    first = a.data();
  }
  TPixelBuffer b(n);
  EXPECT_EQ(b.data(), first);
  EXPECT_TRUE(std::all_of(b.data(), b.data() + n, [](uint8_t v) { return v == 0; }));
  // A clone made in a kept block holds exactly the source's bytes.
  for (size_t i = 0; i < n; ++i) b.data()[i] = static_cast<uint8_t>(i * 7 + 1);
  { TPixelBuffer scratch = b.Clone(); }
  const TPixelBuffer copy = b.Clone();
  EXPECT_TRUE(std::equal(b.data(), b.data() + n, copy.data()));
  // A block of another size is not handed out for it.
  TPixelBuffer other(n + (size_t{4} << 20));
  EXPECT_TRUE(std::all_of(other.data(), other.data() + other.size(), [](uint8_t v) { return v == 0; }));
  ReleaseKeptBlocks();
}

TEST(PixelBuffer, EmptyBufferHasNoStorage) {
  TPixelBuffer empty(0);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_TRUE(empty.Clone().empty());
}

}  // namespace
