// Pointillism's draws for one window inside the picture, in the SSE2 form
// (beside the routine) and in an AVX2 + BMI2 form chosen at run time, and
// the switch that lets tests run each.
//
// Each of a window's N brighter positions takes one draw of the process-wide
// generator, in visiting order (forward: rows from the top, columns from the
// left; backward: the reverse). k draws from state s end in state
// Mul[k] s + Add[k] (mod 2^32), so a window's draws can be formed all at
// once from its first state; a draw dabs when its state lies in 429496730
// .. 858993459 (Random(10) = 1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint32_t PointDabLow = 429496730u;
constexpr uint32_t PointDabSpan = 429496730u;  // 858993459 - 429496730 + 1
constexpr uint32_t PointLcgMultiplier = 134775813u;

// Mul and Add list k = 0, 1, 2, ...; ReverseMul and ReverseAdd list k = 64,
// 63, ... (entry 64 - k), so that from entry 64 - N they run N, N - 1, ...,
// 1: the draws of a backward window met in ascending bit order. All run on
// far enough for whole groups of eight lanes.
struct TPointTables {
  alignas(32) std::array<uint32_t, 128> Mul{}, Add{}, ReverseMul{}, ReverseAdd{};
  TPointTables() {
    Mul[0] = 1;
    Add[0] = 0;
    for (size_t K = 1; K < Mul.size(); ++K) {
      Mul[K] = Mul[K - 1] * PointLcgMultiplier;
      Add[K] = Add[K - 1] * PointLcgMultiplier + 1u;
    }
    for (size_t K = 1; K <= 64; ++K) {
      ReverseMul[64 - K] = Mul[K];
      ReverseAdd[64 - K] = Add[K];
    }
  }
};

// The window of Side x Side sums whose top-left entry is Row (rows Stride
// apart, each readable 16 entries on): sets N to the number of sums above S
// and returns bit I x Side + J for each position (row I, column J) whose
// draw dabs. Forward tells the visiting order; S0 is the state before the
// window's first draw.
uint64_t PointWindowAvx2(const uint16_t* Row, size_t Stride, int32_t Side, int32_t S, const TPointTables& Tables,
                         bool Forward, uint32_t S0, int32_t& N);
// Whether the processor has AVX2 and a fast BMI2 bit deposit (not the
// first two Zen generations, which microcode it).
bool PointWindowAvx2Available();
// Which form Pointillism uses: true (the default) takes AVX2 + BMI2 where
// available, false always the SSE2 form.
void SetPointWindowAvx2Allowed(bool Allowed);
bool PointWindowAvx2Allowed();
