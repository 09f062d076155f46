// Pointillism's interior rows and dab bits with AVX2: two rows of sums
// compared per instruction, eight draws tested at a time, and a window's dab
// bits spread over its brighter positions by a bit deposit (BMI2: the k-th
// bit goes to the k-th set bit of the window's mask).
#include <immintrin.h>

#include <cstring>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/pointillism_dabs.h"

#define LM_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace {

// Dabs written without a branch: a window of 24 brighter positions has
// more than six dabs less than once in a hundred, on a photograph-like
// picture about one window in thirty has.
constexpr int32_t PointFixedDabs = 6;

// Eight sums from each of two rows, in the low and the high half.
LM_AVX2 inline __m256i Load2(const uint16_t* Low, const uint16_t* High) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(High), reinterpret_cast<const __m128i*>(Low));
}

// Bit 8I + J: the sum at row I, column J of the window whose top-left sum
// is Row lies above S. Rows I and I + 2 share a register, I + 1 and I + 3
// another; packing the two compare results in each half gives the bytes of
// rows I, I + 1, I + 2, I + 3 in order. Rows past the window repeat one
// inside it and are masked off with column 7 (the eighth lane loaded).
template <int32_t Side>
LM_AVX2 inline uint64_t BrighterMask(const uint16_t* Row, size_t Stride, int32_t S) {
  constexpr uint64_t Keep = ((1u << Side) - 1u) * (Side == 3 ? 0x010101ull : Side == 5 ? 0x0101010101ull
                                                                                         : 0x01010101010101ull);
  const __m256i Ref = _mm256_set1_epi16(static_cast<int16_t>(S));
  const __m256i A = _mm256_cmpgt_epi16(Load2(Row, Row + 2 * Stride), Ref);
  const __m256i B = _mm256_cmpgt_epi16(Load2(Row + Stride, Row + (Side > 3 ? 3 : 1) * Stride), Ref);
  uint64_t Mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(A, B)));
  if constexpr (Side == 5) {
    const __m128i E = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + 4 * Stride)),
                                      _mm256_castsi256_si128(Ref));
    Mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(E, E)))) << 32;
  } else if constexpr (Side == 7) {
    const __m256i C = _mm256_cmpgt_epi16(Load2(Row + 4 * Stride, Row + 6 * Stride), Ref);
    const __m256i D = _mm256_cmpgt_epi16(Load2(Row + 5 * Stride, Row + 5 * Stride), Ref);
    Mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(C, D)))) << 32;
  }
  return Mask & Keep;
}

// The interior centres of one row: a window's mask (sums 0..765 compare as
// signed 16-bit values), its N dab bits from the stream, and the k-th bit
// deposited at the k-th brighter position in forward visiting order.
template <int32_t Side, bool Forward>
LM_AVX2 void InteriorRow(TPointRow& Row) {
  constexpr int32_t R = Side / 2;
  const uint16_t* const Sums = Row.Sums;
  const size_t Stride = Row.Stride;
  const uint8_t* const Colours = Row.Colours;
  const uint8_t Range = Row.Range;
  const bool Every = Row.Every;
  intptr_t Targets[65];
  std::memcpy(Targets, Row.Targets, 64 * sizeof(intptr_t));
  TPointStream& Stream = *Row.Stream;
  int32_t Q = Row.Q;
  uint8_t Spare[3];
  const int32_t X0 = Row.X0, X1 = Row.X1;
  for (int32_t K = 0; K < X1 - X0; ++K) {
    const int32_t X = Forward ? X0 + K : X1 - 1 - K;
    const uint8_t* C = Colours + 3 * X;
    if (!Every && !PixelInRange(C, Range)) continue;
    const uint64_t Mask = BrighterMask<Side>(Sums + (X - R) - R * Stride, Stride, Sums[X]);
    const int32_t N = static_cast<int32_t>(_mm_popcnt_u64(Mask));
    const uint64_t Bits = Forward ? Stream.TakeForward(Q, N) : Stream.TakeBackward(Q, N);
    // The deposit takes only the low N bits.
    uint64_t Dabs = _pdep_u64(Bits, Mask);
    // The colour is read once: the writes go to another bitmap.
    const uint8_t C0 = C[0], C1 = C[1], C2 = C[2];
    const intptr_t X3 = 3 * static_cast<intptr_t>(X);
    // A window's dab count varies too much to predict: the first few dabs
    // are written without a branch, those that are not there to a spare
    // pixel (the trailing-zero count of no bits is 64).
    Targets[64] = reinterpret_cast<intptr_t>(Spare) - X3;
    for (int32_t Slot = 0; Slot < PointFixedDabs; ++Slot, Dabs = _blsr_u64(Dabs)) {
      uint8_t* P = reinterpret_cast<uint8_t*>(Targets[_tzcnt_u64(Dabs)] + X3);
      P[0] = C0;
      P[1] = C1;
      P[2] = C2;
    }
    for (; Dabs != 0; Dabs = _blsr_u64(Dabs)) {
      uint8_t* P = reinterpret_cast<uint8_t*>(Targets[_tzcnt_u64(Dabs)] + X3);
      P[0] = C0;
      P[1] = C1;
      P[2] = C2;
    }
  }
  Row.Q = Q;
}

}  // namespace

LM_AVX2 void PointRowAvx2(TPointRow& Job) {
  switch (Job.Radius) {
    case 1: return Job.Forward ? InteriorRow<3, true>(Job) : InteriorRow<3, false>(Job);
    case 2: return Job.Forward ? InteriorRow<5, true>(Job) : InteriorRow<5, false>(Job);
    default: return Job.Forward ? InteriorRow<7, true>(Job) : InteriorRow<7, false>(Job);
  }
}

// Eight lanes a vector, eight vectors a word. Packing the compare results
// of vectors 0..3 (and 4..7) to bytes and taking their sign bits gives, in
// each half of the word, lanes 0..3 of the four vectors and then lanes
// 4..7; the lanes are placed so that bit B tests Lanes[B].
LM_AVX2 void PointFillAvx2(uint64_t* First, ptrdiff_t Step, int32_t Count, uint32_t* Lanes) {
  alignas(32) uint32_t Placed[64];
  for (int32_t V = 0; V < 8; ++V)
    for (int32_t L = 0; L < 8; ++L) Placed[8 * V + L] = Lanes[32 * (V / 4) + 16 * (L / 4) + 4 * (V % 4) + L % 4];
  __m256i Lane[8];
  for (int32_t V = 0; V < 8; ++V) Lane[V] = _mm256_load_si256(reinterpret_cast<const __m256i*>(Placed + 8 * V));
  const __m256i Mul = _mm256_set1_epi32(static_cast<int32_t>(PointLaneJump64.Mul));
  const __m256i Add = _mm256_set1_epi32(static_cast<int32_t>(PointLaneJump64.Add));
  const __m256i Below = _mm256_set1_epi32(PointLaneDabBelow);
  for (int32_t C = 0; C < Count; ++C, First += Step) {
    __m256i Hit[8];
    for (int32_t V = 0; V < 8; ++V) {
      Hit[V] = _mm256_cmpgt_epi32(Below, Lane[V]);
      Lane[V] = _mm256_add_epi32(_mm256_mullo_epi32(Lane[V], Mul), Add);
    }
    const __m256i Low = _mm256_packs_epi16(_mm256_packs_epi32(Hit[0], Hit[1]), _mm256_packs_epi32(Hit[2], Hit[3]));
    const __m256i High = _mm256_packs_epi16(_mm256_packs_epi32(Hit[4], Hit[5]), _mm256_packs_epi32(Hit[6], Hit[7]));
    *First = static_cast<uint32_t>(_mm256_movemask_epi8(Low)) |
             static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(High))) << 32;
  }
  for (int32_t V = 0; V < 8; ++V) _mm256_store_si256(reinterpret_cast<__m256i*>(Placed + 8 * V), Lane[V]);
  for (int32_t V = 0; V < 8; ++V)
    for (int32_t L = 0; L < 8; ++L) Lanes[32 * (V / 4) + 16 * (L / 4) + 4 * (V % 4) + L % 4] = Placed[8 * V + L];
}

namespace {

bool Allowed = true;

}  // namespace

bool PointWindowAvx2Available() {
  static const bool Available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                                !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
  return Available;
}

void SetPointWindowAvx2Allowed(bool Value) { Allowed = Value; }

bool PointWindowAvx2Allowed() { return Allowed; }
