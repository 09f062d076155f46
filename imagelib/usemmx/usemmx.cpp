// Processor feature tests: MMX, SSE and SSE2 bits of the identification.
#include "imagelib/usemmx/usemmx.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

void NativeCpuid(uint32_t Leaf, uint32_t Regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  __cpuid(Leaf, a, b, c, d);
  Regs[0] = a;
  Regs[1] = b;
  Regs[2] = c;
  Regs[3] = d;
#else
  // No identification instruction: report no leaves, so every feature is off.
  (void)Leaf;
  Regs[0] = Regs[1] = Regs[2] = Regs[3] = 0;
#endif
}

TCpuidFunction CurrentCpuid = NativeCpuid;

// Bit Bit of EDX of leaf 1, or false when leaf 1 does not exist.
bool Leaf1EdxBit(unsigned Bit) {
  uint32_t regs[4] = {0, 0, 0, 0};
  CurrentCpuid(0, regs);
  if (regs[0] < 1) return false;
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  CurrentCpuid(1, regs);
  return ((regs[3] >> Bit) & 1u) != 0;
}

}  // namespace

void SetCpuidFunction(TCpuidFunction F) { CurrentCpuid = F ? F : NativeCpuid; }

bool HasMMX() { return Leaf1EdxBit(23); }
bool HasSSE() { return Leaf1EdxBit(25); }
bool HasSSE2() { return Leaf1EdxBit(26); }
