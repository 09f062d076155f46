// The process-wide pseudo-random generator: a 32-bit linear congruential
// state, advanced before every draw.
#include "platform/random.h"

#include <chrono>
#include <cstdlib>
#include <limits>

uint32_t RandSeed = 0;

namespace {

// RandSeed = RandSeed x 134775813 + 1, wrapping modulo 2^32.
uint32_t Advance() {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed;
}

}  // namespace

bool RandomizeKeepsSeed = false;

// The wall clock's nanoseconds mixed with a steady clock, so two programs
// started in the same millisecond still differ.
void Randomize() {
  if (RandomizeKeepsSeed) return;
  const uint64_t wall = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  const uint64_t steady = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t x = wall ^ (steady * 0x9E3779B97F4A7C15ull);
  x ^= x >> 32;
  RandSeed = static_cast<uint32_t>(x);
}

// The 64-bit product of the new state and N keeps its high 32 bits: a value
// in 0 .. N - 1 with no division.
int32_t Random(int32_t N) {
  const uint32_t state = Advance();
  if (N <= 0) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(state) * static_cast<uint32_t>(N)) >> 32);
}

// The new state over 2^32: exact in long double, always below 1.
long double RandomReal() {
  const uint32_t state = Advance();
  return static_cast<long double>(state) / 4294967296.0L;
}

// |B - A| is taken in 64 bits (it can reach 2^32 - 1) and held at the
// largest count Random accepts.
int32_t RandomRange(int32_t A, int32_t B) {
  const int64_t span = std::llabs(static_cast<int64_t>(B) - static_cast<int64_t>(A));
  const int32_t count =
      span > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(span);
  const int32_t low = A < B ? A : B;
  return static_cast<int32_t>(static_cast<int64_t>(low) + Random(count));
}
