// The process-wide pseudo-random generator: one 32-bit linear congruential
// state shared by every caller, seeded from the clock by Randomize or set
// directly by tests through RandSeed.
#pragma once

#include <cstdint>

// The generator's state. Each draw advances it as
// RandSeed = RandSeed x 134775813 + 1 (mod 2^32).
extern uint32_t RandSeed;

// Seeds the generator from the clock.
void Randomize();
// For tests: while set, Randomize leaves RandSeed as it is, so a routine
// that seeds from the clock gives the same result from a seed the test set.
extern bool RandomizeKeepsSeed;
// A uniform integer in 0 .. N - 1 (the high 32 bits of state x N); 0 for N <= 0.
int32_t Random(int32_t N);
// A uniform real in [0, 1).
long double RandomReal();
// min(A, B) plus a uniform integer in 0 .. |B - A| - 1.
int32_t RandomRange(int32_t A, int32_t B);
