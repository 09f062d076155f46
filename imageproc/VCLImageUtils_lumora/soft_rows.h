// Internal to the soft blend: the fixed-point plan that its whole-row forms
// share (built and checked in soft.cpp), and the AVX-512 BW row form
// (soft_avx512.cpp), chosen at run time over the AVX2 one. Every form gives
// the bytes of the straightforward rule.
#pragma once

#include <cstdint>

// One fixed-point plan (see soft.cpp): T from the window in 16-bit lanes,
// P = T Q / 2^16 (+ Off), R = P >> K, unsure when P's fraction lies within
// Delta of 0.
struct TSoftPlan {
  bool Valid = false;
  bool Offset = false;  // the offset form: v + R - Z
  bool TwoMul = false;
  int16_t Scale = 0, CentreM = 0, CentreK = 0;  // s, (m - 9/2) s, k
  int16_t Z = 0;
  uint16_t Qh = 0, Ql = 0;
  uint16_t Off = 0;
  int32_t Shift = 0;  // K
  int32_t Delta = 0;
  double Cost = 0;
};

// Whether the processor has AVX-512 F, BW, VL and DQ.
bool SoftAvx512Available();
// true (the default) lets the soft blend take its AVX-512 form where the
// processor has it; false leaves it the AVX2 and SSE2 forms. For tests.
void SetSoftAvx512Allowed(bool Allowed);
// Allowed and available.
bool SoftAvx512();

// A whole row by the plan (Rows: the padded copies of the window rows, with
// 32 bytes of slack), written to To; lists the unsure bytes (List: room for
// Bytes + 64 entries) and returns their count. Ahead, when not null, is
// fetched into the cache meanwhile.
int32_t SoftRowAvx512(const uint8_t* const Rows[3], uint8_t* To, int32_t Bytes, const TSoftPlan& Plan,
                      int32_t* List, const uint8_t* Ahead);
// The exact blends of the channel bytes at Index[0 .. Count - 1] of a row,
// written to Out, sixteen at a time in double lanes (g the single factor);
// Index needs room for Count + 16 entries (the last step's spare lanes).
void SoftResolveAvx512(const uint8_t* const Rows[3], uint8_t* Out, int32_t* Index, int32_t Count, long double G,
                       bool PowerOfTwo);
