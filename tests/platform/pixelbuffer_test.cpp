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

TEST(PixelBuffer, EmptyBufferHasNoStorage) {
  TPixelBuffer empty(0);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_TRUE(empty.Clone().empty());
}

}  // namespace
