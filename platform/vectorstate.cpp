// Clearing the upper halves of the vector registers (see vectorstate.h).
#include "platform/vectorstate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#include <cstdint>

namespace {

// The register state XGETBV reports: index 0 what the system saves
// (XCR0), index 1 what is in use now.
__attribute__((target("xsave"))) uint64_t ReadXcr(uint32_t Index) { return _xgetbv(Index); }

// AVX usable: the processor has it and the system saves the SSE and the
// upper register halves (XCR0 bits 1 and 2).
bool HasAvx() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool osxsave = (c & (1u << 27)) != 0, avx = (c & (1u << 28)) != 0;
    return osxsave && avx && (ReadXcr(0) & 6u) == 6u;
  }();
  return has;
}

// XGETBV with index 1 (the state in use), leaf 0Dh sub-leaf 1, EAX bit 2.
bool HasXgetbv1() {
  static const bool has = [] {
    if (!HasAvx()) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(0x0D, 1, &a, &b, &c, &d)) return false;
    return (a & (1u << 2)) != 0;
  }();
  return has;
}

__attribute__((target("avx"))) void ZeroUpper() { _mm256_zeroupper(); }

}  // namespace

void ClearUpperVectorState() {
  if (HasAvx()) ZeroUpper();
}

bool CanTellUpperVectorState() { return HasXgetbv1(); }

// Bit 2 of the state in use: the upper halves of YMM0-15.
bool UpperVectorStateInUse() { return HasXgetbv1() && (ReadXcr(1) & 4u) != 0; }

#else
void ClearUpperVectorState() {}
bool CanTellUpperVectorState() { return false; }
bool UpperVectorStateInUse() { return false; }
#endif
