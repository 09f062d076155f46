// Pointillism's window draws with AVX2: two rows of sums compared per
// instruction, eight draws formed at a time, and the dabs matched to their
// positions by a bit deposit (BMI2: the k-th set bit of the draw results
// goes to the k-th brighter position).
#include <immintrin.h>

#include "imageproc/VCLImageUtils_lumora/pointillism_dabs.h"

#define LM_AVX2 __attribute__((target("avx2,bmi2,popcnt")))

namespace {

// Rows I and I + 1 in the two halves: after the in-half byte pack, bits
// 0..7 of the byte mask hold row I and bits 16..23 row I + 1. Side is a
// constant so that the loop unrolls with fixed shifts.
template <int32_t Side>
LM_AVX2 inline uint64_t BrighterMask(const uint16_t* Row, size_t Stride, int32_t S) {
  const __m256i Ref = _mm256_set1_epi16(static_cast<int16_t>(S));
  constexpr uint32_t Keep = (1u << Side) - 1u;
  uint64_t Mask = 0;
  int32_t I = 0;
  for (; I + 1 < Side; I += 2, Row += 2 * Stride) {
    const __m256i V = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(Row + Stride),
                                          reinterpret_cast<const __m128i*>(Row));
    const __m256i Gt = _mm256_cmpgt_epi16(V, Ref);
    const uint32_t Bits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(Gt, Gt)));
    Mask |= static_cast<uint64_t>(Bits & Keep) << (I * Side);
    Mask |= static_cast<uint64_t>((Bits >> 16) & Keep) << ((I + 1) * Side);
  }
  const __m128i Gt = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row)), _mm256_castsi256_si128(Ref));
  const uint32_t Bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(Gt, Gt)));
  return Mask | static_cast<uint64_t>(Bits & Keep) << (I * Side);  // Side is odd: one row is left
}

}  // namespace

LM_AVX2 uint64_t PointWindowAvx2(const uint16_t* Row, size_t Stride, int32_t Side, int32_t S,
                                 const TPointTables& Tables, bool Forward, uint32_t S0, int32_t& N) {
  const uint64_t Mask = Side == 3   ? BrighterMask<3>(Row, Stride, S)
                        : Side == 5 ? BrighterMask<5>(Row, Stride, S)
                                    : BrighterMask<7>(Row, Stride, S);
  N = static_cast<int32_t>(_mm_popcnt_u64(Mask));
  if (N == 0) return 0;

  const uint32_t* Mul = Forward ? &Tables.Mul[1] : &Tables.ReverseMul[64 - N];
  const uint32_t* Add = Forward ? &Tables.Add[1] : &Tables.ReverseAdd[64 - N];
  const __m256i State0 = _mm256_set1_epi32(static_cast<int32_t>(S0));
  const __m256i Low = _mm256_set1_epi32(static_cast<int32_t>(PointDabLow));
  const __m256i Flip = _mm256_set1_epi32(INT32_MIN);
  // The unsigned test State - Low < Span as a signed one with both sign bits
  // flipped.
  const __m256i Span = _mm256_set1_epi32(static_cast<int32_t>(PointDabSpan ^ 0x80000000u));
  uint64_t Hits = 0;
  for (int32_t J = 0; J < N; J += 8) {
    const __m256i M = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Mul + J));
    const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Add + J));
    const __m256i State = _mm256_add_epi32(_mm256_mullo_epi32(M, State0), A);
    const __m256i Hit = _mm256_cmpgt_epi32(Span, _mm256_xor_si256(_mm256_sub_epi32(State, Low), Flip));
    Hits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(Hit)))) << J;
  }
  Hits &= (uint64_t{1} << N) - 1;  // N <= 49
  return _pdep_u64(Hits, Mask);
}

namespace {

bool Allowed = true;

}  // namespace

bool PointWindowAvx2Available() {
  static const bool Available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                                __builtin_cpu_supports("popcnt") && !__builtin_cpu_is("znver1") &&
                                !__builtin_cpu_is("znver2");
  return Available;
}

void SetPointWindowAvx2Allowed(bool Value) { Allowed = Value; }

bool PointWindowAvx2Allowed() { return Allowed; }
