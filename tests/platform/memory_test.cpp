// Global and local memory handles: the same rules for both tables, run
// over each of them.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/localmem.h"
#include "platform/types.h"

// These do not compile unless LocalAlloc and LocalFree both return HLOCAL.
static_assert(std::is_same_v<decltype(LocalAlloc(0, 0)), HLOCAL>);
static_assert(std::is_same_v<decltype(LocalFree(0)), HLOCAL>);

namespace {

// One row per handle table. The lambdas in kGlobal and kLocal fit each family to the same
// signatures, so every TEST_P runs unchanged on both. movableZeroed is the flag set each family
// uses for a movable, zeroed block.
struct HandleApi {
  const char* name;
  uintptr_t (*alloc)(UINT, size_t);
  void* (*lock)(uintptr_t);
  bool (*unlock)(uintptr_t);
  size_t (*size)(uintptr_t);
  uintptr_t (*free)(uintptr_t);
  int32_t (*count)();
  void (*failNextAlloc)();
  void (*failNextLock)();
  UINT movableZeroed;
};

// gtest calls PrintTo to show the parameter, so a failure names the table instead of dumping its
// bytes.
void PrintTo(const HandleApi& api, std::ostream* os) { *os << api.name; }

const HandleApi kGlobal{"Global",
                        [](UINT f, size_t n) { return GlobalAlloc(f, n); },
                        [](uintptr_t h) { return GlobalLock(h); },
                        [](uintptr_t h) { return GlobalUnlock(h); },
                        [](uintptr_t h) { return GlobalSize(h); },
                        [](uintptr_t h) { return GlobalFree(h); },
                        [] { return GlobalHandleCount(); },
                        [] { GlobalFailNextAlloc(); },
                        [] { GlobalFailNextLock(); },
                        GHND};

// LocalUnlock is compared with 0 to fit the bool slot, while GlobalUnlock is passed through as it
// is.
const HandleApi kLocal{"Local",
                       [](UINT f, size_t n) { return LocalAlloc(f, n); },
                       [](uintptr_t h) { return LocalLock(h); },
                       [](uintptr_t h) { return LocalUnlock(h) != 0; },
                       [](uintptr_t h) { return LocalSize(h); },
                       [](uintptr_t h) { return LocalFree(h); },
                       [] { return LocalHandleCount(); },
                       [] { LocalFailNextAlloc(); },
                       [] { LocalFailNextLock(); },
                       LHND};

// SetUp records the live handle count and TearDown checks it again, so any test that leaves a
// handle allocated fails.
class MemoryHandles : public ::testing::TestWithParam<HandleApi> {
 protected:
  void SetUp() override { start_ = GetParam().count(); }
  // Every test gives back what it took.
  void TearDown() override { EXPECT_EQ(GetParam().count(), start_); }
  int32_t start_ = 0;
};

TEST_P(MemoryHandles, AllocLockUnlockSizeFree) {
  const HandleApi& m = GetParam();
  // One 100-byte alloc raises the count by one, and size reports exactly 100. free returns 0 on
  // success and, as the refusal test shows, returns its argument when it refuses.
  const uintptr_t h = m.alloc(m.movableZeroed, 100);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(m.count(), start_ + 1);
  EXPECT_EQ(m.size(h), 100u);
  auto* p = static_cast<uint8_t*>(m.lock(h));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5C, 100);
  EXPECT_TRUE(m.unlock(h));
  // The block keeps its bytes between locks.
  p = static_cast<uint8_t*>(m.lock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0x5C);
  EXPECT_EQ(p[99], 0x5C);
  EXPECT_TRUE(m.unlock(h));
  EXPECT_EQ(m.free(h), 0u);
  EXPECT_EQ(m.count(), start_);
}

TEST_P(MemoryHandles, BlocksAreZeroFilledWhateverTheFlags) {
  const HandleApi& m = GetParam();
  // Dirty a block and free it first, so a reused heap chunk would show.
  for (UINT flags : {0u, m.movableZeroed}) {
    const uintptr_t dirty = m.alloc(flags, 64);
    ASSERT_NE(dirty, 0u);
    std::memset(m.lock(dirty), 0xFF, 64);
    m.unlock(dirty);
    m.free(dirty);
    const uintptr_t h = m.alloc(flags, 64);
    ASSERT_NE(h, 0u);
    const auto* p = static_cast<const uint8_t*>(m.lock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << "byte " << i << " flags " << flags;
    m.unlock(h);
    m.free(h);
  }
}

TEST_P(MemoryHandles, LocksAreCounted) {
  const HandleApi& m = GetParam();
  const uintptr_t h = m.alloc(m.movableZeroed, 8);
  ASSERT_NE(h, 0u);
  // unlock returns true only when it releases a held lock. Here it is false at count 0, true twice
  // after two locks, then false again. Both locks of one block return the same address.
  EXPECT_FALSE(m.unlock(h)) << "unlock of a block never locked";
  void* a = m.lock(h);
  void* b = m.lock(h);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(m.unlock(h));
  EXPECT_TRUE(m.unlock(h));
  EXPECT_FALSE(m.unlock(h));
  // A locked block can still be freed.
  m.lock(h);
  EXPECT_EQ(m.free(h), 0u);
  EXPECT_EQ(m.lock(h), nullptr);
}

TEST_P(MemoryHandles, EmptyBlockIsAValidHandle) {
  const HandleApi& m = GetParam();
  // A size of zero still gives a real handle and a non-null lock pointer.
  const uintptr_t h = m.alloc(m.movableZeroed, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(m.size(h), 0u);
  EXPECT_NE(m.lock(h), nullptr);
  EXPECT_TRUE(m.unlock(h));
  EXPECT_EQ(m.free(h), 0u);
}

TEST_P(MemoryHandles, OversizedRequestsAreRefused) {
  const HandleApi& m = GetParam();
  // Requests of 2^31 + 1 bytes, 2^40 bytes and SIZE_MAX each return 0 and leave no entry in the
  // table.
  for (size_t n : {(size_t{1} << 31) + 1, size_t{1} << 40, SIZE_MAX}) {
    EXPECT_EQ(m.alloc(m.movableZeroed, n), 0u) << n;
  }
  EXPECT_EQ(m.count(), start_);
}

TEST_P(MemoryHandles, ForeignStaleAndNullHandlesAreRefused) {
  const HandleApi& m = GetParam();
  const uintptr_t stale = m.alloc(m.movableZeroed, 16);
  ASSERT_NE(stale, 0u);
  m.free(stale);
  const uintptr_t live = m.alloc(m.movableZeroed, 16);
  ASSERT_NE(live, 0u);
  // A handle of the other table.
  const HandleApi& other = std::strcmp(m.name, kGlobal.name) == 0 ? kLocal : kGlobal;
  const uintptr_t otherKind = other.alloc(other.movableZeroed, 16);
  ASSERT_NE(otherKind, 0u);
  int onStack = 0;
  // Every value must be refused: null, small integers, a stack address, the locked block's data
  // pointer (which is not its handle), a freed handle, the live handle plus one or with its top
  // bit flipped, a handle from the other table, and all ones.
  const uintptr_t values[] = {0,
                              1,
                              0x1000,
                              reinterpret_cast<uintptr_t>(&onStack),
                              reinterpret_cast<uintptr_t>(m.lock(live)),
                              stale,
                              live + 1,
                              live ^ (uintptr_t{1} << 63),
                              otherKind,
                              UINTPTR_MAX};
  // Unlocks the live block before the loop, so its lock count is back to zero for the checks that
  // follow.
  m.unlock(live);
  for (uintptr_t v : values) {
    SCOPED_TRACE(testing::Message() << std::hex << "value 0x" << v);
    EXPECT_EQ(m.lock(v), nullptr);
    EXPECT_FALSE(m.unlock(v));
    EXPECT_EQ(m.size(v), 0u);
    EXPECT_EQ(m.free(v), v);
  }
  // The refusals touched nothing live.
  EXPECT_EQ(m.size(live), 16u);
  EXPECT_EQ(other.size(otherKind), 16u);
  EXPECT_EQ(m.free(live), 0u);
  EXPECT_EQ(other.free(otherKind), 0u);
}

TEST_P(MemoryHandles, FreedHandlesAreNeverHandedOutAgain) {
  const HandleApi& m = GetParam();
  std::set<uintptr_t> seen;
  // Over 2000 rounds of alloc and free, no freed handle value comes back, so a stale handle can
  // never reach a later block.
  for (int i = 0; i < 2000; ++i) {
    const uintptr_t h = m.alloc(m.movableZeroed, 4);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(seen.insert(h).second) << "handle reused after " << i << " frees";
    m.free(h);
  }
}

TEST_P(MemoryHandles, FailureHooksFailOnceThenRecover) {
  const HandleApi& m = GetParam();
  // Each hook fails only the next call. A failed lock is not counted, so the unlock after it
  // returns false.
  m.failNextAlloc();
  EXPECT_EQ(m.alloc(m.movableZeroed, 4), 0u);
  const uintptr_t h = m.alloc(m.movableZeroed, 4);
  ASSERT_NE(h, 0u);
  m.failNextLock();
  EXPECT_EQ(m.lock(h), nullptr);
  EXPECT_FALSE(m.unlock(h)) << "a failed lock is not counted";
  EXPECT_NE(m.lock(h), nullptr);
  EXPECT_TRUE(m.unlock(h));
  m.free(h);
}

// Four threads each run 500 rounds of alloc, lock, write the last byte, unlock and free.
// TearDown's count check then shows that no entry was lost or left behind.
TEST_P(MemoryHandles, ConcurrentUseKeepsTheTableConsistent) {
  const HandleApi& m = GetParam();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < 500; ++i) {
        const uintptr_t h = m.alloc(m.movableZeroed, 32);
        auto* p = static_cast<uint8_t*>(m.lock(h));
        EXPECT_NE(p, nullptr);
        if (p) p[31] = static_cast<uint8_t>(t);
        EXPECT_TRUE(m.unlock(h));
        EXPECT_EQ(m.free(h), 0u);
      }
    });
  }
  for (auto& th : threads) th.join();
}

// The name generator gives each instance a test name ending in Global or Local.
INSTANTIATE_TEST_SUITE_P(Kinds, MemoryHandles, ::testing::Values(kGlobal, kLocal),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
