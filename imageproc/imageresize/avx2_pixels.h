// Pixel loads and stores shared by the AVX2 pixel loops. Only sources whose
// functions are compiled for AVX2 (and run only when the processor has it)
// include this. Internal to the imageresize unit.
//
// A pixel travels as one 256-bit register of doubles: blue, green, red and a
// spare lane whose value is never used.
#pragma once

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#define LM_AVX2 __attribute__((target("avx2")))

namespace resample_internal {
namespace avx2 {

// The source rows a target row reads, as local copies of their addresses
// (so the loops keep them in registers: the byte stores of the target rows
// could otherwise alias them and force reloads).
//
// Byte rows of RowBytes pixel bytes: pixel Index of row J as four doubles
// (blue, green, red, and the next byte or 0). A 4-byte load where the row
// has a byte after the pixel, three single bytes at the row's end.
template <int N>
struct TByteRows {
  const uint8_t* R[N];
  int32_t RowBytes;
  LM_AVX2 TByteRows(const uint8_t* const* Rows, int32_t Bytes) : RowBytes(Bytes) {
    for (int J = 0; J < N; ++J) R[J] = Rows[J];
  }
  LM_AVX2 __m256d Load(int J, int32_t Index) const {
    const uint8_t* P = R[J] + 3 * Index;
    uint32_t Bits;
    if (3 * Index + 4 <= RowBytes)
      std::memcpy(&Bits, P, 4);
    else
      Bits = P[0] | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16;
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(Bits))));
  }
};

// Converted rows (TConvertedRows): pixel Index of row J, four doubles in
// place.
template <int N>
struct TDoubleRows {
  const double* R[N];
  LM_AVX2 explicit TDoubleRows(const double* const* Rows) {
    for (int J = 0; J < N; ++J) R[J] = Rows[J];
  }
  LM_AVX2 __m256d Load(int J, int32_t Index) const { return _mm256_loadu_pd(R[J] + 4 * static_cast<int64_t>(Index)); }
};

// The channels rounded to nearest with ties to even (as MXCSR rounds) and
// limited to 0..255: DoubleToByte lane by lane, for values of magnitude
// below 2^31 (a larger one or NaN would give the integer conversion's
// 0x80000000, limited to 0). Every value these loops store is a sum of
// bytes times weights, a few hundred at most in magnitude, far inside that
// range.
LM_AVX2 inline __m128i RoundedChannels(__m256d Value) { return _mm256_cvtpd_epi32(Value); }

// One pixel: blue, green, red at Out.
LM_AVX2 inline void StorePixel(__m256d Value, uint8_t* Out) {
  const __m128i Ints = RoundedChannels(Value);
  const __m128i Bytes = _mm_packus_epi16(_mm_packs_epi32(Ints, Ints), _mm_setzero_si128());
  const uint32_t Bits = static_cast<uint32_t>(_mm_cvtsi128_si32(Bytes));
  Out[0] = static_cast<uint8_t>(Bits);
  Out[1] = static_cast<uint8_t>(Bits >> 8);
  Out[2] = static_cast<uint8_t>(Bits >> 16);
}

// Four neighbouring pixels: 12 bytes at Out. The saturating packs limit
// each channel to 0..255 as StorePixel does.
LM_AVX2 inline void StoreFourPixels(__m256d A, __m256d B, __m256d C, __m256d D, uint8_t* Out) {
  const __m128i Words0 = _mm_packs_epi32(RoundedChannels(A), RoundedChannels(B));
  const __m128i Words1 = _mm_packs_epi32(RoundedChannels(C), RoundedChannels(D));
  const __m128i Bytes = _mm_packus_epi16(Words0, Words1);  // b g r s for each pixel
  const __m128i Packed = _mm_shuffle_epi8(Bytes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), Packed);
  const uint32_t Last = static_cast<uint32_t>(_mm_extract_epi32(Packed, 2));
  std::memcpy(Out + 8, &Last, 4);
}

// Stores Pixel(x) for x = From .. To - 1 of the target row Out, four at a
// time (independent sums for the out-of-order core, one packed store).
template <typename TPixel>
LM_AVX2 inline void StoreRow(int32_t From, int32_t To, uint8_t* Out, const TPixel& Pixel) {
  int32_t X = From;
  for (; X + 4 <= To; X += 4) {
    const __m256d A = Pixel(X), B = Pixel(X + 1), C = Pixel(X + 2), D = Pixel(X + 3);
    StoreFourPixels(A, B, C, D, Out + 3 * X);
  }
  for (; X < To; ++X) StorePixel(Pixel(X), Out + 3 * X);
}

}  // namespace avx2
}  // namespace resample_internal
