// Pointillism's draws and its interior rows, shared by the SSE2 form
// (beside the routine) and an AVX2 + BMI2 form chosen at run time, and the
// switch that lets tests run each.
//
// The number of draws a window takes (one per brighter position) follows
// from the unchanged picture alone, never from earlier draws; so the draws
// need not be made as the windows are visited. They are formed ahead as a
// stream of dab bits (bit k: draw k gives Random(10) = 1), 64 at a time, and
// each window takes its next N bits and spreads them over its brighter
// positions in visiting order.
//
// The backward pass visits exactly the positions of the forward pass in the
// reverse order (the same windows, each reversed), so over the whole picture
// with T draws a pass, forward visit u (0 .. T - 1) is met by draw u in the
// forward pass and by draw 2T - 1 - u in the backward one. Its stream is
// formed in that order: bit u holds draw 2T - 1 - u, so a backward window
// again reads its bits in the forward visiting order of its positions, from
// a read position that moves down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The generator advances as s = s x 134775813 + 1 and Random(10) is the
// high half of s x 10; it is 1 exactly when 2^32 <= 10 s < 2^33, that is
// for s in 429496730 .. 858993459.
constexpr uint32_t PointDabLow = 429496730u;
constexpr uint32_t PointDabSpan = 429496730u;  // 858993459 - 429496730 + 1
constexpr uint32_t PointLcgMultiplier = 134775813u;

// The generator's step s -> s x 134775813 + 1 (mod 2^32) taken N times is
// again affine: s -> Mul s + Add. Its period is 2^32 (the increment is odd
// and the multiplier is 1 modulo 4), so N counts modulo 2^32, and a step
// back by K is the step forward by 2^32 - K.
struct TLcgJump {
  uint32_t Mul = 1, Add = 0;
  constexpr uint32_t Apply(uint32_t S) const { return Mul * S + Add; }
};
constexpr TLcgJump LcgThen(TLcgJump First, TLcgJump Second) {
  return {Second.Mul * First.Mul, Second.Mul * First.Add + Second.Add};
}
constexpr TLcgJump LcgPower(uint32_t N) {
  TLcgJump Result, Square{PointLcgMultiplier, 1u};
  for (; N != 0; N >>= 1) {
    if (N & 1u) Result = LcgThen(Result, Square);
    Square = LcgThen(Square, Square);
  }
  return Result;
}

// The lanes that form the dab bits hold the state plus 2^31 - 429496730,
// so that the dab test s - 429496730 < 429496730 (unsigned) becomes one
// signed compare: (int32) lane < 429496730 - 2^31. In that form the step
// s -> Mul s + Add reads lane -> Mul lane + Add + Offset - Mul Offset.
constexpr uint32_t PointLaneOffset = 0x80000000u - PointDabLow;
constexpr int32_t PointLaneDabBelow = static_cast<int32_t>(PointDabSpan ^ 0x80000000u);
constexpr TLcgJump PointLaneJump(TLcgJump Jump) {
  return {Jump.Mul, Jump.Add + PointLaneOffset - Jump.Mul * PointLaneOffset};
}
constexpr TLcgJump PointLaneJump64 = PointLaneJump(LcgPower(64));

// Forms Count words of dab bits into First, First + Step, ...: bit B of a
// word tests Lanes[B], and after each word every lane moves on by 64 draws.
using TPointFill = void (*)(uint64_t* First, ptrdiff_t Step, int32_t Count, uint32_t* Lanes);

// A window of Words stream words, with one more word so that an 8-byte read
// at any bit position inside stays within the buffer. Q is the read position
// in bits from Word[0]; the bits a read returns beyond the N asked for are
// the caller's to mask off (a bit deposit does it by itself).
struct TPointStream {
  static constexpr int32_t Words = 64;
  static constexpr int32_t SlideBits = 64 * (Words - 1);

  alignas(64) uint64_t Word[Words + 1] = {};
  alignas(32) uint32_t Lanes[64] = {};  // the lanes (offset states) that the next word formed tests
  TPointFill Fill = nullptr;
  int64_t Slid = 0;  // bits slid past on the way forward

  // At least 57 bits from bit Q on.
  uint64_t Peek(int32_t Q) const {
    uint64_t V;
    std::memcpy(&V, reinterpret_cast<const uint8_t*>(Word) + (Q >> 3), sizeof V);
    return V >> (Q & 7);
  }
  // The forward stream: draw k is stream bit k. Q stays at most SlideBits
  // before a read, so the N <= 49 bits read lie in formed words.
  void StartForward(TPointFill Filler, uint32_t Seed) {
    Fill = Filler;
    for (uint32_t B = 0; B < 64; ++B) Lanes[B] = LcgPower(B + 1).Apply(Seed) + PointLaneOffset;
    Fill(&Word[0], 1, Words, Lanes);
  }
  uint64_t TakeForward(int32_t& Q, int32_t N) {
    if (Q > SlideBits) Q = SlideForward(Q);
    const uint64_t Bits = Peek(Q);
    Q += N;
    return Bits;
  }
  int32_t SlideForward(int32_t Q) {
    Word[0] = Word[Words - 1];
    Fill(&Word[1], 1, Words - 1, Lanes);
    Slid += SlideBits;
    return Q - SlideBits;
  }
  // The backward stream of a picture with T draws a pass: bit u is draw
  // 2T - 1 - u (the state after 2T - u steps from the seed), read from bit T
  // down. The first word formed is that of bit T.
  int32_t StartBackward(TPointFill Filler, uint32_t Seed, int64_t T) {
    Fill = Filler;
    const int64_t Top = T >> 6;
    for (int64_t B = 0; B < 64; ++B)
      Lanes[B] = LcgPower(static_cast<uint32_t>(static_cast<uint64_t>(2 * T - 64 * Top - B))).Apply(Seed) +
                 PointLaneOffset;
    Fill(&Word[Words - 1], -1, Words, Lanes);
    Word[Words] = 0;
    return SlideBits + static_cast<int32_t>(T & 63);
  }
  uint64_t TakeBackward(int32_t& Q, int32_t N) {
    Q -= N;
    if (Q < 0) Q = SlideBackward(Q);
    return Peek(Q);
  }
  int32_t SlideBackward(int32_t Q) {
    Word[Words - 1] = Word[0];
    Fill(&Word[Words - 2], -1, Words - 1, Lanes);
    return Q + SlideBits;
  }
};

// One row of interior centres (every window inside the picture), visited
// left to right (Forward) or right to left.
struct TPointRow {
  const uint16_t* Sums;    // the centre row's pixel sums; rows Stride apart, readable 16 entries past any window
  size_t Stride;
  const uint8_t* Colours;  // the centre row of the unchanged picture
  // For window row I, column J (mask bit 8I + J): the address (as an
  // integer) of the target pixel there for the centre at column 0; a centre
  // at column X adds 3X. 64 entries.
  const intptr_t* Targets;
  int32_t X0, X1;  // the interior columns X0 .. X1 - 1
  int32_t Radius;
  uint8_t Range;
  bool Every;  // the range passes every pixel
  bool Forward;
  TPointStream* Stream;
  int32_t Q;  // the stream's read position, carried from row to row
};

void PointRowAvx2(TPointRow& Row);
void PointFillAvx2(uint64_t* First, ptrdiff_t Step, int32_t Count, uint32_t* Lanes);
// Whether the processor has AVX2 and a fast BMI2 bit deposit (not the
// first two Zen generations, which microcode it).
bool PointWindowAvx2Available();
// Which form Pointillism uses: true (the default) takes AVX2 + BMI2 where
// available, false always the SSE2 form.
void SetPointWindowAvx2Allowed(bool Allowed);
bool PointWindowAvx2Allowed();
