// The process-wide generator: exact sequence from a seed, ranges, edges.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace {

// Restores the shared state so the order of tests does not matter.
class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = RandSeed; }
  void TearDown() override { RandSeed = saved_; }
  uint32_t saved_ = 0;
};

TEST_F(RandomTest, SeedZeroGivesTheKnownSequence) {
  // States of x' = x * 134775813 + 1 (mod 2^32) from 0, and the matching
  // draws of Random(1000) (high 32 bits of state * 1000).
  const struct {
    uint32_t state;
    int32_t draw;
  } expected[] = {{1u, 0}, {134775814u, 31}, {3698175007u, 861}, {870078620u, 202}, {1172187917u, 272}};
  RandSeed = 0;
  for (const auto& e : expected) {
    EXPECT_EQ(Random(1000), e.draw);
    EXPECT_EQ(RandSeed, e.state);
  }
}

TEST_F(RandomTest, SameSeedRepeatsTheSequence) {
  RandSeed = 987654321u;
  int32_t first[50];
  for (auto& v : first) v = Random(1 << 20);
  RandSeed = 987654321u;
  for (int32_t v : first) EXPECT_EQ(Random(1 << 20), v);
}

TEST_F(RandomTest, DrawsStayInRange) {
  RandSeed = 42;
  for (int32_t n : {1, 2, 7, 1000, INT32_MAX}) {
    for (int i = 0; i < 5000; ++i) {
      const int32_t v = Random(n);
      ASSERT_GE(v, 0) << "N=" << n;
      ASSERT_LT(v, n) << "N=" << n;
    }
  }
}

TEST_F(RandomTest, NonPositiveCountGivesZeroButStillAdvances) {
  for (int32_t n : {0, -1, INT32_MIN}) {
    RandSeed = 0;
    EXPECT_EQ(Random(n), 0) << "N=" << n;
    EXPECT_EQ(RandSeed, 1u) << "N=" << n;
  }
}

TEST_F(RandomTest, RandomRangeTakesTheLowerBoundAndExcludesTheUpper) {
  // RandomRange(5, 2) and (2, 5) both give 2, 3 or 4.
  for (auto [a, b] : {std::pair{5, 2}, std::pair{2, 5}}) {
    RandSeed = 7;
    std::set<int32_t> seen;
    for (int i = 0; i < 300; ++i) {
      const int32_t v = RandomRange(a, b);
      ASSERT_GE(v, 2);
      ASSERT_LE(v, 4);
      seen.insert(v);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4}));
  }
  // From seed 12345, 2 + high bits of state * 3.
  RandSeed = 12345;
  for (int32_t v : {3, 2, 2, 3, 3, 3}) EXPECT_EQ(RandomRange(5, 2), v);
}

TEST_F(RandomTest, RandomRangeEdges) {
  RandSeed = 1;
  EXPECT_EQ(RandomRange(3, 3), 3);
  // The span of the whole 32-bit range does not fit in 32 bits.
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = RandomRange(INT32_MAX, INT32_MIN);
    ASSERT_LT(v, INT32_MAX);
  }
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = RandomRange(-10, INT32_MAX);
    ASSERT_GE(v, -10);
    ASSERT_LT(v, INT32_MAX);
  }
}

TEST_F(RandomTest, RandomRealIsTheStateOverTwoToThe32) {
  RandSeed = 0;
  EXPECT_EQ(RandomReal(), 1.0L / 4294967296.0L);
  // This seed advances to 0xFFFFFFFF: the largest value is still below 1.
  RandSeed = 0x4D60AE66u;
  const long double r = RandomReal();
  EXPECT_EQ(RandSeed, 0xFFFFFFFFu);
  EXPECT_LT(r, 1.0L);
  EXPECT_EQ(r, 4294967295.0L / 4294967296.0L);
}

TEST_F(RandomTest, RandomizeSetsASeedFromTheClock) {
  std::set<uint32_t> seeds;
  for (int i = 0; i < 3; ++i) {
    Randomize();
    seeds.insert(RandSeed);
  }
  EXPECT_GT(seeds.size(), 1u);
}

}  // namespace
