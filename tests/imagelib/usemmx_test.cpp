// Processor feature tests against injected and real identification.
#include "imagelib/usemmx/usemmx.h"

#include <gtest/gtest.h>

namespace {

// What the injected processor reports: its highest leaf and EDX of leaf 1.
// Leaf 0 reports every EDX bit set, so reading the wrong leaf shows up.
uint32_t FakeHighestLeaf = 0;
uint32_t FakeLeaf1Edx = 0;

void FakeCpuid(uint32_t Leaf, uint32_t Regs[4]) {
  Regs[0] = Regs[1] = Regs[2] = Regs[3] = 0;
  if (Leaf == 0) {
    Regs[0] = FakeHighestLeaf;
    Regs[3] = 0xFFFFFFFFu;
  } else if (Leaf == 1 && FakeHighestLeaf >= 1) {
    Regs[3] = FakeLeaf1Edx;
  } else {
    Regs[0] = Regs[1] = Regs[2] = Regs[3] = 0xFFFFFFFFu;  // a leaf that should not be asked
  }
}

class FeatureTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCpuidFunction(FakeCpuid); }
  void TearDown() override { SetCpuidFunction(nullptr); }
};

TEST_F(FeatureTest, NoLeafOneMeansNoFeatures) {
  FakeHighestLeaf = 0;
  FakeLeaf1Edx = 0xFFFFFFFFu;
  EXPECT_FALSE(HasMMX());
  EXPECT_FALSE(HasSSE());
  EXPECT_FALSE(HasSSE2());
}

TEST_F(FeatureTest, EachFeatureReadsItsOwnEdxBitOfLeafOne) {
  struct {
    uint32_t Edx;
    bool Mmx, Sse, Sse2;
  } cases[] = {
      {1u << 23, true, false, false},
      {1u << 25, false, true, false},
      {1u << 26, false, false, true},
      {(1u << 23) | (1u << 25) | (1u << 26), true, true, true},
      {~((1u << 23) | (1u << 25) | (1u << 26)), false, false, false},
  };
  for (uint32_t highest : {1u, 0x16u}) {
    FakeHighestLeaf = highest;
    for (const auto& c : cases) {
      FakeLeaf1Edx = c.Edx;
      EXPECT_EQ(HasMMX(), c.Mmx) << std::hex << c.Edx;
      EXPECT_EQ(HasSSE(), c.Sse) << std::hex << c.Edx;
      EXPECT_EQ(HasSSE2(), c.Sse2) << std::hex << c.Edx;
    }
  }
}

#if defined(__x86_64__)
// Every x86-64 processor has MMX, SSE and SSE2; nullptr brings the real
// identification back after an injected one.
TEST(RealProcessor, ReportsTheBaselineFeaturesOfX86_64) {
  FakeHighestLeaf = 0;
  SetCpuidFunction(FakeCpuid);
  ASSERT_FALSE(HasSSE2());
  SetCpuidFunction(nullptr);
  EXPECT_TRUE(HasMMX());
  EXPECT_TRUE(HasSSE());
  EXPECT_TRUE(HasSSE2());
}
#endif

}  // namespace
