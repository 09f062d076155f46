// The plug-in record list: growth, out-of-range reads, clearing, copying.
#include "susiehost/susieinfoList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The whole record, padding included, is zeroed first so the byte-wise Same and AllZero are exact;
// Ext ".N" and Module 0x1000 + N make every record differ.
Tsusieinfo Record(int32_t N) {
  Tsusieinfo r;
  std::memset(&r, 0, sizeof r);
  const std::string ext = "." + std::to_string(N);
  std::memcpy(r.Ext, ext.data(), ext.size());
  r.Module = 0x1000 + static_cast<uintptr_t>(N);
  return r;
}

bool AllZero(const Tsusieinfo& R) {
  const auto* p = reinterpret_cast<const unsigned char*>(&R);
  for (size_t i = 0; i < sizeof R; ++i)
    if (p[i] != 0) return false;
  return true;
}

bool Same(const Tsusieinfo& A, const Tsusieinfo& B) { return std::memcmp(&A, &B, sizeof A) == 0; }

// A capacity of 0 becomes 16 and a step of 0 becomes 1, so (0, 0) gives 16 and 1 while (1, 0)
// gives 1 and 1; LastIndex is -1 when empty.
TEST(TsusieinfoList, CreateReplacesZeroCapacityAndGrowthStep) {
  struct {
    int32_t Init, Delta, Capacity, Step;
  } cases[] = {{0, 0, 16, 1}, {0, 1, 16, 1}, {4, 3, 4, 3}, {1, 0, 1, 1}};
  for (const auto& c : cases) {
    TsusieinfoList list(c.Init, c.Delta);
    EXPECT_EQ(list.Capacity(), c.Capacity);
    EXPECT_EQ(list.InitialCapacity(), c.Capacity);
    EXPECT_EQ(list.Delta(), c.Step);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.LastIndex(), -1);
  }
}

// The 17th record grows 16 by step 1 to 17; below, the third record grows 2 by step 3 to 5.
TEST(TsusieinfoList, GrowsByDeltaWhenFullAndKeepsEveryRecord) {
  TsusieinfoList list(0, 0);
  for (int32_t i = 0; i < 16; ++i) list.Add(Record(i));
  EXPECT_EQ(list.Capacity(), 16);
  list.Add(Record(16));
  EXPECT_EQ(list.Capacity(), 17);
  EXPECT_EQ(list.Count(), 17);
  Tsusieinfo r;
  for (int32_t i = 0; i < 17; ++i) {
    list.Get(i, r);
    EXPECT_TRUE(Same(r, Record(i))) << i;
  }

  TsusieinfoList stepped(2, 3);
  for (int32_t i = 0; i < 3; ++i) stepped.Add(Record(i));
  EXPECT_EQ(stepped.Capacity(), 5);
}

TEST(TsusieinfoList, AddTakesARecordOfItsOwnBlockWhileTheBlockMoves) {
  TsusieinfoList list(1, 1);
  list.Add(Record(7));
  // The block is full, so this Add reallocates it while Rec points into it.
  list.Add(list.Items()[0]);
  ASSERT_EQ(list.Count(), 2);
  Tsusieinfo r;
  list.Get(1, r);
  EXPECT_TRUE(Same(r, Record(7)));
}

// 0xAB fills r first, so only a Get that overwrites r with zeros passes, for an empty list and for
// -1, 1 and 1000 alike.
TEST(TsusieinfoList, GetOutsideTheRecordsGivesAnAllZeroRecord) {
  TsusieinfoList list(0, 1);
  Tsusieinfo r;
  std::memset(&r, 0xAB, sizeof r);
  list.Get(0, r);
  EXPECT_TRUE(AllZero(r));
  list.Add(Record(1));
  for (int32_t index : {-1, 1, 1000}) {
    std::memset(&r, 0xAB, sizeof r);
    list.Get(index, r);
    EXPECT_TRUE(AllZero(r)) << index;
  }
  list.Get(0, r);
  EXPECT_TRUE(Same(r, Record(1)));
}

// Clear shrinks back to the initial 2, not the grown 5.
TEST(TsusieinfoList, ClearAfterGrowthReturnsToTheInitialCapacity) {
  TsusieinfoList list(2, 1);
  for (int32_t i = 0; i < 5; ++i) list.Add(Record(i));
  ASSERT_EQ(list.Capacity(), 5);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 2);
  list.Add(Record(9));
  Tsusieinfo r;
  list.Get(0, r);
  EXPECT_TRUE(Same(r, Record(9)));
}

TEST(TsusieinfoList, AssignCopiesInOrderAndKeepsTheTargetsOwnSizes) {
  TsusieinfoList source(0, 1);
  for (int32_t i = 0; i < 20; ++i) source.Add(Record(i));
  TsusieinfoList target(3, 2);
  // The target's own record 99 is dropped: Assign replaces, so the count is 20, not 21.
  target.Add(Record(99));
  target.Assign(source);
  ASSERT_EQ(target.Count(), 20);
  EXPECT_EQ(target.InitialCapacity(), 3);
  EXPECT_EQ(target.Delta(), 2);
  EXPECT_EQ(target.Capacity(), 21);  // 3 grown by 2 until 20 fit
  Tsusieinfo r;
  for (int32_t i = 0; i < 20; ++i) {
    target.Get(i, r);
    EXPECT_TRUE(Same(r, Record(i))) << i;
  }
}

TEST(TsusieinfoList, AssignOfAListToItselfLeavesItEmpty) {
  TsusieinfoList list(0, 1);
  list.Add(Record(1));
  list.Add(Record(2));
  // The list ends empty, as if cleared before the copy read its own records.
  list.Assign(list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(TsusieinfoList, AFullWidthTextKeepsAllItsBytesWithoutNul) {
  Tsusieinfo r = Record(0);
  // Ext is filled to its full width with no NUL, and Description, right after it, holds text that
  // an unbounded read would run into.
  std::memcpy(r.Ext, ".abcde", 6);
  std::memcpy(r.Description, "next field", 10);
  TsusieinfoList list(0, 1);
  list.Add(r);
  Tsusieinfo out;
  list.Get(0, out);
  // A reader takes at most the field's width, so the next field never
  // joins the text.
  EXPECT_EQ(std::string(out.Ext, strnlen(out.Ext, sizeof out.Ext)), ".abcde");
}

}  // namespace
