// Clearing the upper halves of the vector registers: left in use by code
// that ran before (here, a 256-bit instruction), they are free again after
// ClearUpperVectorState, and the SSE registers keep their low halves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/vectorstate.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace {

// A 256-bit instruction that leaves YMM1's upper half in use, as foreign
// code may; written as assembly so that the compiler adds no VZEROUPPER.
void DirtyUpperHalves() { asm volatile("vpcmpeqd %%ymm1, %%ymm1, %%ymm1" ::: "xmm1"); }

TEST(VectorState, ClearingFreesTheUpperHalvesAndKeepsTheSseRegisters) {
  if (!CanTellUpperVectorState()) GTEST_SKIP() << "the processor does not tell which registers are in use";
  DirtyUpperHalves();
  if (!UpperVectorStateInUse()) GTEST_SKIP() << "the processor does not track the upper halves";
  // A value held in an SSE register across the clear.
  alignas(16) uint8_t in[16], out[16];
  for (int i = 0; i < 16; ++i) in[i] = static_cast<uint8_t>(3 * i + 1);
  __m128i held = _mm_load_si128(reinterpret_cast<const __m128i*>(in));
  asm volatile("" : "+x"(held));
  ClearUpperVectorState();
  asm volatile("" : "+x"(held));
  EXPECT_FALSE(UpperVectorStateInUse());
  _mm_store_si128(reinterpret_cast<__m128i*>(out), held);
  EXPECT_EQ(std::memcmp(in, out, 16), 0);
  // Clearing a clean state changes nothing.
  ClearUpperVectorState();
  EXPECT_FALSE(UpperVectorStateInUse());
}

}  // namespace
#endif
