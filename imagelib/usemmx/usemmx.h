// Processor feature tests run once at start-up: MMX, SSE and SSE2 support as
// the processor identification reports it.
#pragma once

#include <cstdint>

// One processor identification query: fills Regs with EAX, EBX, ECX, EDX as
// the processor returns them for Leaf (sub-leaf 0).
using TCpuidFunction = void (*)(uint32_t Leaf, uint32_t Regs[4]);

// Replaces the identification query the feature tests use (tests inject a
// processor this way); nullptr restores the processor's own.
void SetCpuidFunction(TCpuidFunction F);

// Each test queries leaf 0 first; a highest leaf below 1 gives false.
// Otherwise the result is a bit of EDX of leaf 1: 23 (MMX), 25 (SSE),
// 26 (SSE2).
bool HasMMX();
bool HasSSE();
bool HasSSE2();
